#include "app/UdpCommandChannel.h"

#include "platform/AnsiCodec.h"

#include <QHostAddress>
#include <QUdpSocket>

QString KolonGetir(const QString &GelenStr, int KolonNo)
{
    qsizetype start = 0; // 1-based positions of the bounding ":", 0 when there is none
    qsizetype end = 0;
    int count = 0;
    for (qsizetype i = 0; i < GelenStr.size(); ++i) {
        if (GelenStr.at(i) != QLatin1Char(':'))
            continue;
        ++count;
        if (count == KolonNo - 1)
            start = i + 1;
        if (count == KolonNo)
            end = i + 1;
    }
    if (end == 0 || end <= start)
        return QString();
    return GelenStr.mid(start, end - start - 1);
}

QString KarakterDuzelt(const QString &Gelen)
{
    QString s = Gelen;
    for (QChar &c : s) {
        switch (c.unicode()) {
        case 0x00D0: c = QChar(0x011E); break;
        case 0x00DD: c = QChar(0x0130); break;
        case 0x00DE: c = QChar(0x015E); break;
        case 0x00F0: c = QChar(0x011F); break;
        case 0x00FD: c = QChar(0x0131); break;
        case 0x00FE: c = QChar(0x015F); break;
        default: break;
        }
    }
    return s;
}

namespace {
QString withCrLf(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return s;
}
} // namespace

UdpCommandChannel::UdpCommandChannel(UdpCommandHost &host, const QString &Anahtar,
                                     const KriptoParams &params, QObject *parent)
    : QObject(parent), m_host(host), m_key(Anahtar), m_params(params)
{
    m_sender = new QUdpSocket(this);
    m_retry.setSingleShot(true);
    m_retry.setInterval(200);
    connect(&m_retry, &QTimer::timeout, this, &UdpCommandChannel::processWaiting);
}

UdpCommandChannel::~UdpCommandChannel() = default;

void UdpCommandChannel::setListener(QUdpSocket *boundSocket)
{
    if (m_listener)
        disconnect(m_listener, nullptr, this, nullptr);
    m_listener = boundSocket;
    if (m_listener) {
        connect(m_listener, &QUdpSocket::readyRead, this, &UdpCommandChannel::readListener);
        // Datagrams that came before the hand-over.
        if (m_listener->hasPendingDatagrams())
            QTimer::singleShot(0, this, &UdpCommandChannel::readListener);
    }
}

quint16 UdpCommandChannel::listenerPort() const
{
    return m_listener ? m_listener->localPort() : 0;
}

void UdpCommandChannel::Close()
{
    m_retry.stop();
    if (m_listener) {
        QUdpSocket *s = m_listener;
        setListener(nullptr);
        s->close();
    }
    m_sender->close();
}

void UdpCommandChannel::readListener()
{
    while (m_listener && m_listener->hasPendingDatagrams()) {
        // One byte more than a command may have, so an oversized datagram shows as such;
        // the socket discards the rest of it.
        QByteArray buf(MaxCommandDatagram + 1, Qt::Uninitialized);
        const qint64 n = m_listener->readDatagram(buf.data(), buf.size());
        if (n < 0)
            break;
        buf.truncate(n);
        IdUDPServer1UDPRead(buf);
    }
}

void UdpCommandChannel::IdUDPServer1UDPRead(const QByteArray &datagram)
{
    if (datagram.size() > MaxCommandDatagram)
        return; // larger than the receive buffer: never a command
    if (m_waiting.size() >= MaxWaitingDatagrams)
        return;
    m_waiting.append(datagram);
    processWaiting();
}

void UdpCommandChannel::processWaiting()
{
    // A command already being handled (a modal box inside it turns the event loop): the
    // outer loop below takes the waiting datagrams when that command has returned.
    if (m_handling)
        return;
    m_handling = true;
    while (!m_waiting.isEmpty()) {
        // A run is executing (started by the timer or the window): no command may start a
        // second run or close the connection under it. Try again shortly.
        if (m_host.RunExecuting()) {
            m_retry.start();
            break;
        }
        handle(m_waiting.takeFirst());
    }
    m_handling = false;
}

void UdpCommandChannel::handle(const QByteArray &datagram)
{
    // An error of the run or the deletion ends this datagram only; the channel writes
    // nothing about it (a console line could carry the request's credentials).
    try {
        const QString komut = KarakterDuzelt(Scrypt(Ansi::toUnicode(datagram), m_key, false, m_params));
        if (komut.isEmpty())
            return;

        if (komut.startsWith(QLatin1String("MSJ")))
            m_host.BitBtn2Click();

        // "GCT:" code ":" password ":" number ":" holds four ":". More mean a password with
        // a ":" in it: the split would hand a piece of the password over as the number, which
        // the deletion writes to the console (and so to the console client). Such a password
        // can't be sent correctly anyway, so the command is left alone.
        if (komut.startsWith(QLatin1String("GCT:")) && komut.count(QLatin1Char(':')) <= 4) {
            m_host.SetRemoteGeciciTescil(KolonGetir(komut, 2), KolonGetir(komut, 3), KolonGetir(komut, 4));
            try {
                m_host.lemdeKalmGeiciTescilNoSil1Click();
            } catch (...) {
                m_host.SetRemoteGeciciTescil(QString(), QString(), QString());
                throw;
            }
            m_host.SetRemoteGeciciTescil(QString(), QString(), QString());
        }

        if (komut.startsWith(QLatin1String("CLR")))
            m_host.BitBtn5Click();

        if (komut.startsWith(QLatin1String("REF")))
            m_host.BitBtn3Click();

        if (komut.startsWith(QLatin1String("SET"))) {
            m_consoleRunning = true;
            SendCounters();
            Konsol1Change();
        }

        if (komut.startsWith(QLatin1String("OUT")))
            m_consoleRunning = false;
    } catch (...) {
    }
}

void UdpCommandChannel::SendCounters()
{
    if (!m_consoleRunning)
        return;
    const QString colon = QStringLiteral(":");
    sendStatus(QStringLiteral("CNT:"), m_host.EditGidecekSayisiText() + colon + m_host.EditGUIDAlinacakText()
                                           + colon + m_host.EditCevapAlinacakText() + colon);
}

void UdpCommandChannel::Konsol1Change()
{
    if (!m_consoleRunning)
        return;
    sendStatus(QStringLiteral("PRT:"), m_host.EditPortText());
    sendStatus(QStringLiteral("SER:"), m_host.MemoServisAdresleriText());
    sendStatus(QStringLiteral("KON:"), m_host.Konsol1Text());
}

QByteArray UdpCommandChannel::fitStatusDatagram(const QByteArray &prefix, const QByteArray &body,
                                                qsizetype maxSize)
{
    if (prefix.size() + body.size() <= maxSize)
        return prefix + body;
    const qsizetype room = maxSize - prefix.size();
    if (room <= 0)
        return prefix.left(maxSize);
    qsizetype start = body.size() - room;
    // Begin with a whole line unless the newest line alone is longer than the room.
    if (body.at(start - 1) != '\n') {
        const qsizetype lf = body.indexOf('\n', start);
        if (lf >= 0 && lf + 1 < body.size())
            start = lf + 1;
    }
    return prefix + body.mid(start);
}

void UdpCommandChannel::sendStatus(const QString &prefix, const QString &text)
{
    const QByteArray datagram = fitStatusDatagram(Ansi::fromUnicode(prefix), Ansi::fromUnicode(withCrLf(text)));
    // A failed status send is of no consequence: the console client asks again with "SET".
    m_sender->writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), StatusPort);
}
