/*
 * Tests the UDP command channel against a fake window. Commands are encrypted with Scrypt under
 * the shared key, turned into ANSI bytes and sent to a listener that the test binds; the channel
 * then calls FakeHost's handlers, which record events. Status datagrams that the channel sends
 * back to the local StatusPort are collected in m_received by the socket set up in initTestCase,
 * and takeStatus reads them from there. init builds a fresh host, channel and listener for each
 * test, and cleanup closes and deletes them. KolonGetir, KarakterDuzelt and fitStatusDatagram are
 * tested directly, without sockets.
 */
#include "app/UdpBinding.h"
#include "app/UdpCommandChannel.h"
#include "platform/AnsiCodec.h"
#include "platform/Errors.h"
#include "util/Kripto.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QUdpSocket>
#include <QtTest>
#include <functional>

namespace {
// The key used by every channel built here and by send's default; ignoredDatagrams checks that a
// datagram under another key is dropped.
const QString kKey = QStringLiteral("73519");

// The window as the channel sees it: records what the commands asked for.
class FakeHost : public UdpCommandHost
{
public:
    // Set only after the channel is constructed, because the channel takes the host first;
    // writeLine and the clear and refresh handlers call it, so it must be set before any of them
    // runs.
    UdpCommandChannel *channel = nullptr;
    QStringList events;
    int clears = 0;
    // runDepth counts BitBtn2Click calls in progress and maxRunDepth keeps the highest count seen;
    // a value of 1 means a command never started a second run inside the first.
    int runDepth = 0, maxRunDepth = 0;
    // What RunExecuting reports; a test can set it directly to stand for a run started elsewhere.
    bool running = false;
    // One-shot hooks: each one is moved out and cleared before it is called, so a command sent
    // from inside a hook cannot trigger that hook again.
    std::function<void()> onRun;
    std::function<void()> onDelete;
    QString remoteKod, remoteSifre, remoteNo;
    // Texts returned by the Edit...Text getters; with these defaults the counters datagram reads
    // "CNT:3:0:2:".
    QString gidecek = QStringLiteral("3"), guid = QStringLiteral("0"), cevap = QStringLiteral("2");
    QString port = QStringLiteral("40410");
    // Joined with "\n" here; the SER datagram carries the same text with "\r\n" breaks.
    QString servis = QStringLiteral("KontrolHizmetiWSAdres\nhttps://ege:8443/K\n---------------------");
    // The Turkish capitals in the second line make the KON datagram show their single ANSI bytes.
    QStringList konsol{QStringLiteral("ilk satır"), QStringLiteral("İKİNCİ ŞĞÜ")};

    // Appends a console line and tells the channel the console changed; while the console is
    // registered, this sends the port, addresses and console datagrams.
    void writeLine(const QString &line)
    {
        konsol.append(line);
        channel->Konsol1Change();
    }

    void BitBtn2Click() override
    {
        ++runDepth;
        maxRunDepth = qMax(maxRunDepth, runDepth);
        events << QStringLiteral("run-begin");
        running = true;
        if (onRun) {
            auto hook = std::move(onRun);
            onRun = nullptr;
            // On a throw, running and runDepth are reset before the exception is passed on, so the
            // channel's next command sees no run in progress; "run-end" is never recorded in that
            // case.
            try {
                hook();
            } catch (...) {
                running = false;
                --runDepth;
                throw;
            }
        }
        running = false;
        events << QStringLiteral("run-end");
        --runDepth;
    }
    void BitBtn3Click() override
    {
        events << QStringLiteral("refresh");
        channel->SendCounters();
    }
    void BitBtn5Click() override
    {
        ++clears;
        events << QStringLiteral("clear");
        konsol.clear();
        channel->Konsol1Change();
    }
    void SetRemoteGeciciTescil(const QString &kod, const QString &sifre, const QString &no) override
    {
        remoteKod = kod;
        remoteSifre = sifre;
        remoteNo = no;
    }
    void lemdeKalmGeiciTescilNoSil1Click() override
    {
        // Records the credentials as they stand while the deletion runs; the tests later expect
        // the channel to have emptied them.
        events << QStringLiteral("delete:%1|%2|%3").arg(remoteKod, remoteSifre, remoteNo);
        if (onDelete) {
            auto hook = std::move(onDelete);
            onDelete = nullptr;
            hook();
        }
    }
    bool RunExecuting() const override { return running; }
    QString EditGidecekSayisiText() const override { return gidecek; }
    QString EditGUIDAlinacakText() const override { return guid; }
    QString EditCevapAlinacakText() const override { return cevap; }
    QString EditPortText() const override { return port; }
    QString MemoServisAdresleriText() const override { return servis; }
    QString Konsol1Text() const override { return konsol.join(QLatin1Char('\n')); }
};
}

class TestUdpChannel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void kolonGetir_data();
    void kolonGetir();
    void karakterDuzelt_data();
    void karakterDuzelt();
    void fitStatusDatagram_data();
    void fitStatusDatagram();

    void commands_data();
    void commands();
    void ignoredDatagrams_data();
    void ignoredDatagrams();
    void statusDatagrams();
    void longConsoleCutToNewestLines();
    void passwordAndKeyNeverInStatus();
    void commandDuringRunWaitsForIt();
    void runStartedElsewhereHoldsCommands();
    void errorEndsOnlyThatDatagram();
    void listenFallsBackToNextPort();

private:
    void send(const QString &command, const QString &key = kKey, const KriptoParams &p = KriptoParams::defaults());
    void sendRaw(const QByteArray &bytes);
    // A "CLR" behind the datagrams sent so far: once it is handled, so are they.
    void syncWithSentinel(int clearsBefore = 0);
    QList<QByteArray> takeStatus(int count);
    bool noStatusFor(int ms);

    QUdpSocket m_status;
    QList<QByteArray> m_received;
    QUdpSocket m_peer;
    FakeHost *m_host = nullptr;
    UdpCommandChannel *m_channel = nullptr;
    QUdpSocket *m_listener = nullptr;
    quint16 m_port = 0;
};

void TestUdpChannel::initTestCase()
{
    // DontShareAddress makes the bind fail when another socket already holds the status port,
    // instead of splitting the datagrams with it.
    QVERIFY2(m_status.bind(QHostAddress(QHostAddress::LocalHost), UdpCommandChannel::StatusPort,
                           QAbstractSocket::DontShareAddress),
             "127.0.0.1:44444 must be free for the status datagrams");
    // One readyRead can stand for several datagrams, so all pending ones are drained; each is cut
    // to the byte count actually read.
    connect(&m_status, &QUdpSocket::readyRead, this, [this] {
        while (m_status.hasPendingDatagrams()) {
            QByteArray buf(int(m_status.pendingDatagramSize()), Qt::Uninitialized);
            const qint64 n = m_status.readDatagram(buf.data(), buf.size());
            if (n >= 0)
                m_received.append(buf.left(n));
        }
    });
}

void TestUdpChannel::init()
{
    m_host = new FakeHost;
    m_channel = new UdpCommandChannel(*m_host, kKey, KriptoParams::defaults());
    m_host->channel = m_channel;
    m_listener = new QUdpSocket;
    // Binds with an empty port list and returns the bound port, which must be nonzero; the host's
    // port text is set to it so the PRT datagram names the real port.
    m_port = bindUdpListener(*m_listener, {});
    m_channel->setListener(m_listener);
    QVERIFY(m_port != 0);
    m_host->port = QString::number(m_port);
    m_received.clear();
}

void TestUdpChannel::cleanup()
{
    // The channel is closed and deleted before the listener and the host it refers to; the short
    // wait lets late status datagrams arrive so that clear() drops them.
    m_channel->Close();
    delete m_channel;
    delete m_listener;
    delete m_host;
    m_channel = nullptr;
    m_listener = nullptr;
    m_host = nullptr;
    QTest::qWait(20);
    m_received.clear();
}

void TestUdpChannel::send(const QString &command, const QString &key, const KriptoParams &p)
{
    // Encrypts the command under the given key and parameters and converts it to ANSI bytes, the
    // form the channel reads from the socket.
    sendRaw(Ansi::fromUnicode(Scrypt(command, key, true, p)));
}

void TestUdpChannel::sendRaw(const QByteArray &bytes)
{
    // Fails unless the whole datagram was written; even the 8,193-byte rows go out as a single
    // datagram.
    QCOMPARE(m_peer.writeDatagram(bytes, QHostAddress(QHostAddress::LocalHost), m_port), qint64(bytes.size()));
}

void TestUdpChannel::syncWithSentinel(int clearsBefore)
{
    // clearsBefore: clearings the datagrams sent before the sentinel ask for themselves.
    const int before = m_host->clears + clearsBefore;
    send(QStringLiteral("CLR"));
    QTRY_COMPARE_WITH_TIMEOUT(m_host->clears, before + 1, 5000);
}

QList<QByteArray> TestUdpChannel::takeStatus(int count)
{
    // On a time-out the list is filled up with empty datagrams, so the caller's checks fail.
    if (!QTest::qWaitFor([&] { return m_received.size() >= count; }, 5000))
        qWarning("only %d of %d status datagrams arrived", int(m_received.size()), count);
    // Padding keeps indexes such as got[3] in range after a time-out.
    while (m_received.size() < count)
        m_received.append(QByteArray());
    QList<QByteArray> out = m_received.mid(0, count);
    // Datagrams beyond count stay behind for the next call.
    m_received = m_received.mid(count);
    return out;
}

bool TestUdpChannel::noStatusFor(int ms)
{
    // Only datagrams that arrive within ms are noticed; a later one goes unseen here.
    QTest::qWait(ms);
    return m_received.isEmpty();
}

// ---------------------------------------------------------------- pure routines

void TestUdpChannel::kolonGetir_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kolon");
    QTest::addColumn<QString>("expected");
    const QString gct = QStringLiteral("GCT:kod:sifre:24P0001:");
    QTest::newRow("field 1") << gct << 1 << "GCT";
    QTest::newRow("field 2") << gct << 2 << "kod";
    QTest::newRow("field 3") << gct << 3 << "sifre";
    QTest::newRow("field 4") << gct << 4 << "24P0001";
    // Field n is the text that ends at the n-th colon, so a last field with no closing colon,
    // field 0, or any field past the last colon gives an empty string.
    QTest::newRow("field past the last colon") << gct << 5 << "";
    QTest::newRow("unclosed last field") << "GCT:kod:sifre:24P0001" << 4 << "";
    QTest::newRow("no colon at all") << "GCT" << 1 << "";
    QTest::newRow("empty field") << "a::b:" << 2 << "";
    QTest::newRow("after empty field") << "a::b:" << 3 << "b";
    QTest::newRow("field 0") << gct << 0 << "";
    QTest::newRow("empty text") << "" << 1 << "";
}

void TestUdpChannel::kolonGetir()
{
    QFETCH(QString, text);
    QFETCH(int, kolon);
    QFETCH(QString, expected);
    QCOMPARE(KolonGetir(text, kolon), expected);
}

void TestUdpChannel::karakterDuzelt_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // Ð Ý Þ ð ý þ are the Latin-1 letters at the code points where Windows-1254 has Ğ İ Ş ğ ı ş;
    // each one is mapped to its Turkish letter.
    QTest::newRow("six western letters") << QString::fromUtf16(u"\u00D0\u00DD\u00DE\u00F0\u00FD\u00FE")
                                         << QString::fromUtf16(u"\u011E\u0130\u015E\u011F\u0131\u015F");
    QTest::newRow("others unchanged") << QStringLiteral("GCT:ÇÖÜçöü:aZ\t\r\n:") << QStringLiteral("GCT:ÇÖÜçöü:aZ\t\r\n:");
    QTest::newRow("in a command") << QString::fromUtf16(u"GCT:\u00DDZ\u00FDN:") << QStringLiteral("GCT:İZıN:");
}

void TestUdpChannel::karakterDuzelt()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(KarakterDuzelt(in), out);
}

void TestUdpChannel::fitStatusDatagram_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("max");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("fits") << QByteArray("a\r\nb\r\n") << 20 << QByteArray("KON:a\r\nb\r\n");
    QTest::newRow("exactly fits") << QByteArray("123456") << 10 << QByteArray("KON:123456");
    // Worked example: the prefix takes 4 of the 11 bytes, leaving 7; the last 7 of the 14 body
    // bytes are "bbb\r\ncc", which starts mid-line, so only "cc" is kept. With max 12, the 8 bytes
    // "bbbb\r\ncc" start at a line and are kept whole.
    QTest::newRow("cut inside a line starts at the next") << QByteArray("aaaa\r\nbbbb\r\ncc") << 11 << QByteArray("KON:cc");
    QTest::newRow("cut at a line start keeps that line") << QByteArray("aaaa\r\nbbbb\r\ncc") << 12 << QByteArray("KON:bbbb\r\ncc");
    // The 6 bytes left after the prefix, "456789", contain no line start, so the newest line's
    // tail is kept as it is.
    QTest::newRow("newest line alone too long keeps its end") << QByteArray("aa\r\n0123456789") << 10 << QByteArray("KON:456789");
    QTest::newRow("too long last line ending in a break") << QByteArray("aa\r\n0123456789\r\n") << 10 << QByteArray("KON:6789\r\n");
}

void TestUdpChannel::fitStatusDatagram()
{
    QFETCH(QByteArray, body);
    QFETCH(int, max);
    QFETCH(QByteArray, expected);
    const QByteArray got = UdpCommandChannel::fitStatusDatagram("KON:", body, max);
    QCOMPARE(got, expected);
    // The result never exceeds max in any row.
    QVERIFY(got.size() <= max);
}

// ---------------------------------------------------------------- commands over the socket

void TestUdpChannel::commands_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("expected");
    const QString run1[] = {QStringLiteral("run-begin"), QStringLiteral("run-end")};
    // MSJ is matched at the start of the command, case-sensitively, and text after it is ignored.
    QTest::newRow("MSJ") << "MSJ" << QStringList(std::begin(run1), std::end(run1));
    QTest::newRow("MSJ followed by text") << "MSJ lütfen gönder" << QStringList(std::begin(run1), std::end(run1));
    QTest::newRow("lower case msj") << "msj" << QStringList();
    QTest::newRow("MSJ not at the start") << "XMSJ" << QStringList();
    QTest::newRow("REF") << "REF" << QStringList{"refresh"};
    QTest::newRow("CLR") << "CLR" << QStringList{"clear"};
    QTest::newRow("GCT complete") << "GCT:kod:sifre:24P0001:" << QStringList{"delete:kod|sifre|24P0001"};
    QTest::newRow("GCT without closing colon") << "GCT:kod:sifre:24P0001" << QStringList{"delete:kod|sifre|"};
    // Split at the ":", the number would be a piece of the password, and the deletion
    // writes the number to the console: such a command is not carried out.
    QTest::newRow("GCT password with colon") << "GCT:kod:a:b:24P1:" << QStringList();
    QTest::newRow("GCT with text after the number") << "GCT:kod:sifre:24P1:x" << QStringList{"delete:kod|sifre|24P1"};
    QTest::newRow("GCT turkish letters") << QStringLiteral("GCT:ÖZGÜR:şİfre:24İĞ:")
                                         << QStringList{QStringLiteral("delete:ÖZGÜR|şİfre|24İĞ")};
    QTest::newRow("GCT word without colon") << "GCT" << QStringList();
    QTest::newRow("empty command") << "" << QStringList();
    QTest::newRow("unknown word") << "XYZ:1:2:" << QStringList();
    QTest::newRow("SET and OUT call nothing on the window") << "SET" << QStringList();
}

void TestUdpChannel::commands()
{
    QFETCH(QString, command);
    QFETCH(QStringList, expected);
    send(command);
    // The sentinel's clearing plus any "clear" that the command itself causes.
    syncWithSentinel(int(expected.count(QStringLiteral("clear"))));
    QCOMPARE(m_host->events, expected + QStringList{"clear"});
    // The remote request is used once: nothing is left for a later menu use.
    QVERIFY(m_host->remoteKod.isEmpty());
    QVERIFY(m_host->remoteSifre.isEmpty());
    QVERIFY(m_host->remoteNo.isEmpty());
}

void TestUdpChannel::ignoredDatagrams_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("runs");
    const QString msj = QStringLiteral("MSJ");
    // Not a key next to ours: the cipher maps some neighbouring keys to the same state.
    const QString wrongKey = QStringLiteral("11111");
    // The row only means something if this key really encrypts the sample differently from kKey.
    QVERIFY(Crypt2(QStringLiteral("123456789MSJ"), wrongKey) != Crypt2(QStringLiteral("123456789MSJ"), kKey));
    QTest::newRow("wrong key") << Ansi::fromUnicode(Scrypt(msj, wrongKey, true)) << false;
    QTest::newRow("other cipher parameters")
        << Ansi::fromUnicode(Scrypt(msj, kKey, true, KriptoParams{0x0FFFFFFFu, 7u, 0x3Cu, 65535u})) << false;
    QTest::newRow("plain text") << QByteArray("MSJMSJMSJMSJMSJMSJ") << false;
    QTest::newRow("too short") << QByteArray("MSJ") << false;
    QTest::newRow("empty datagram") << QByteArray() << false;
    // 9 random digits + "MSJ" + padding: 8,192 bytes in all is the largest command.
    QTest::newRow("8192 bytes") << Ansi::fromUnicode(Scrypt(msj + QString(8192 - 12, QLatin1Char('x')), kKey, true)) << true;
    // Only the size differs from the 8,192 row: the key and parameters are right, yet the datagram
    // is still ignored.
    QTest::newRow("8193 bytes") << Ansi::fromUnicode(Scrypt(msj + QString(8193 - 12, QLatin1Char('x')), kKey, true)) << false;
    QTest::newRow("30000 bytes") << Ansi::fromUnicode(Scrypt(msj + QString(30000 - 12, QLatin1Char('x')), kKey, true)) << false;
}

void TestUdpChannel::ignoredDatagrams()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, runs);
    sendRaw(datagram);
    // None of these datagrams clears the console, so the default of 0 applies.
    syncWithSentinel();
    QCOMPARE(m_host->events.contains(QStringLiteral("run-begin")), runs);
}

// ---------------------------------------------------------------- status datagrams

void TestUdpChannel::statusDatagrams()
{
    send(QStringLiteral("SET"));
    QList<QByteArray> got = takeStatus(4);
    // Built from gidecek, guid and cevap in that order, each followed by a colon.
    QCOMPARE(got[0], QByteArray("CNT:3:0:2:"));
    QCOMPARE(got[1], "PRT:" + QByteArray::number(m_port));
    QCOMPARE(got[2], QByteArray("SER:KontrolHizmetiWSAdres\r\nhttps://ege:8443/K\r\n---------------------"));
    // ANSI bytes: "ı" 0xFD, "İ" 0xDD, "Ş" 0xDE, "Ğ" 0xD0.
    QCOMPARE(got[3], QByteArray("KON:ilk sat\xFDr\r\n\xDDK\xDDNC\xDD \xDE\xD0\xDC"));
    // SET registers the console, so later console changes send status.
    QVERIFY(m_channel->ConsoleRunning());

    // Each console line while registered: port, addresses, console.
    m_host->writeLine(QStringLiteral("yeni"));
    // Three datagrams, not four: a console line sends no counters.
    got = takeStatus(3);
    QVERIFY(got[0].startsWith("PRT:"));
    QVERIFY(got[1].startsWith("SER:"));
    QVERIFY(got[2].endsWith("\r\nyeni"));

    // A counters refresh sends the counters.
    m_host->gidecek = QStringLiteral("12");
    send(QStringLiteral("REF"));
    // REF sends only the counters, now carrying the new gidecek.
    QCOMPARE(takeStatus(1)[0], QByteArray("CNT:12:0:2:"));

    // "SET" again repeats all four.
    send(QStringLiteral("SET"));
    got = takeStatus(4);
    QVERIFY(got[0].startsWith("CNT:"));
    QVERIFY(got[3].startsWith("KON:"));

    // After "OUT" nothing leaves: not a line, not a clearing, not a refresh.
    send(QStringLiteral("OUT"));
    syncWithSentinel(); // a clearing, itself silent now
    QVERIFY(!m_channel->ConsoleRunning());
    m_host->writeLine(QStringLiteral("sessiz"));
    m_host->BitBtn3Click();
    // A 300 ms quiet window covers both the new line and the refresh.
    QVERIFY(noStatusFor(300));

    send(QStringLiteral("SET"));
    // A new SET registers again, and the counters still carry 12.
    QCOMPARE(takeStatus(4)[0], QByteArray("CNT:12:0:2:"));
}

void TestUdpChannel::longConsoleCutToNewestLines()
{
    m_host->konsol.clear();
    // Each line is 42 characters, or 44 ANSI bytes with "\r\n", and 4,000 of them exceed one
    // datagram by far.
    for (int i = 0; i < 4000; ++i)
        m_host->konsol.append(QStringLiteral("satır %1 ").arg(i, 5, 10, QLatin1Char('0')) + QString(30, QLatin1Char('-')));
    send(QStringLiteral("SET"));
    const QByteArray kon = takeStatus(4)[3];
    QVERIFY(kon.startsWith("KON:"));
    QVERIFY(kon.size() <= UdpCommandChannel::MaxStatusDatagram);
    // Because the cut falls at a line start, it loses less than one 44-byte line.
    QVERIFY(kon.size() > UdpCommandChannel::MaxStatusDatagram - 50); // cut as little as a line
    QVERIFY(kon.endsWith(Ansi::fromUnicode(m_host->konsol.last())));
    // Begins with a whole line.
    const QList<QByteArray> lines = kon.mid(4).split('\n');
    QVERIFY(lines.first().startsWith(Ansi::fromUnicode(QStringLiteral("satır "))));
    // Every line has the same length, so konsol.first() serves as a measure for whichever line
    // comes first; split at '\n', a line keeps its trailing CR.
    QCOMPARE(lines.first().size(), Ansi::fromUnicode(m_host->konsol.first()).size() + 1); // + CR
}

void TestUdpChannel::passwordAndKeyNeverInStatus()
{
    send(QStringLiteral("SET"));
    takeStatus(4);
    const QString secret = QStringLiteral("Gizli$ifre9");
    // The deletion writes its console line, as the real one does.
    m_host->onDelete = [this] {
        // The console line uses remoteNo as the channel set it for this deletion.
        m_host->writeLine(QStringLiteral("GEÇİCİ TESCİL SİLİNDİ. BEYANNAME NO: %1 ").arg(m_host->remoteNo));
    };
    send(QStringLiteral("GCT:EDI01:%1:24P000777:").arg(secret));
    const QList<QByteArray> got = takeStatus(3);
    // The number reaches the status datagrams; only the password and key must not.
    QVERIFY(got[2].contains("24P000777"));
    syncWithSentinel();
    takeStatus(3); // the sentinel's clearing
    // Checks the deletion's datagrams and anything still queued.
    for (const QByteArray &d : got + m_received) {
        QVERIFY(!d.contains(secret.toLatin1()));
        QVERIFY(!d.contains(kKey.toLatin1()));
    }
    QCOMPARE(m_host->events.first(), QStringLiteral("delete:EDI01|%1|24P000777").arg(secret));

    // A password with ":" would come apart into the number field; nothing of it goes out.
    m_host->events.clear();
    m_received.clear();
    m_host->onDelete = [this] {
        m_host->writeLine(QStringLiteral("GEÇİCİ TESCİL SİLİNDİ. BEYANNAME NO: %1 ").arg(m_host->remoteNo));
    };
    // Split at colons, this password would yield "P24parca" as the number.
    send(QStringLiteral("GCT:EDI01:Gizli:P24parca:24P000777:"));
    syncWithSentinel();
    // Only the sentinel's clearing ran; no deletion took place.
    QCOMPARE(m_host->events, QStringList{"clear"});
    // The sentinel's clearing sends port, addresses and console; none of them carries the
    // fragment.
    for (const QByteArray &d : takeStatus(3))
        QVERIFY(!d.contains("P24parca"));
}

// ---------------------------------------------------------------- runs and errors

void TestUdpChannel::commandDuringRunWaitsForIt()
{
    // The run shows a modal box: the event loop turns while a datagram is being handled.
    m_host->onRun = [this] {
        // Sent while the first run's handler is still on the stack, so they arrive during the
        // nested event loop.
        send(QStringLiteral("MSJ"));
        send(QStringLiteral("REF"));
        QEventLoop nested;
        QTimer::singleShot(400, &nested, &QEventLoop::quit);
        nested.exec();
        m_host->events << QStringLiteral("box-closed");
    };
    send(QStringLiteral("MSJ"));
    QTRY_COMPARE_WITH_TIMEOUT(m_host->events.size(), 6, 5000);
    // The inner MSJ and REF wait until the first run ends and are then handled in the order they
    // were sent.
    QCOMPARE(m_host->events, (QStringList{"run-begin", "box-closed", "run-end", "run-begin", "run-end", "refresh"}));
    QCOMPARE(m_host->maxRunDepth, 1);
}

void TestUdpChannel::runStartedElsewhereHoldsCommands()
{
    m_host->running = true; // the poll timer's run, with its own box open
    send(QStringLiteral("REF"));
    send(QStringLiteral("MSJ"));
    // While running is set, neither command is handled, even as the event loop turns.
    QTest::qWait(500);
    QVERIFY(m_host->events.isEmpty());
    m_host->running = false;
    // Once the run ends, the held commands are handled in the order they arrived.
    QTRY_COMPARE_WITH_TIMEOUT(m_host->events, (QStringList{"refresh", "run-begin", "run-end"}), 5000);
}

void TestUdpChannel::errorEndsOnlyThatDatagram()
{
    m_host->onRun = [] { throw DovrekError(QStringLiteral("EDatabaseError"), QStringLiteral("bağlantı koptu")); };
    m_host->onDelete = [] { throw DovrekError(QStringLiteral("ESOAPHTTPException"), QStringLiteral("zaman aşımı")); };
    send(QStringLiteral("MSJ"));
    send(QStringLiteral("GCT:kod:sifre:24P1:"));
    syncWithSentinel();
    // The thrown run leaves no "run-end"; the deletion is recorded before it throws; the
    // sentinel's CLR still comes through.
    QCOMPARE(m_host->events, (QStringList{"run-begin", "delete:kod|sifre|24P1", "clear"}));
    // A failed deletion leaves no credentials behind either.
    QVERIFY(m_host->remoteKod.isEmpty());
    QVERIFY(m_host->remoteSifre.isEmpty());
    QVERIFY(m_host->remoteNo.isEmpty());
    // The channel goes on.
    send(QStringLiteral("MSJ"));
    // A later MSJ completes a full run, so the channel still accepts commands after the errors.
    QTRY_VERIFY_WITH_TIMEOUT(m_host->events.endsWith(QStringLiteral("run-end")), 5000);
}

void TestUdpChannel::listenFallsBackToNextPort()
{
    const QList<quint16> ports = defaultListenerPorts();
    QUdpSocket taken[3];
    if (!taken[0].bind(QHostAddress::AnyIPv4, ports[0], QAbstractSocket::DontShareAddress))
        QSKIP("port 40410 is in use on this machine");

    FakeHost host;
    UdpCommandChannel second(host, kKey, KriptoParams::defaults());
    host.channel = &second;
    QUdpSocket listener;
    // With the first default port taken, the next one in the list is bound.
    QCOMPARE(bindUdpListener(listener), ports[1]);
    second.setListener(&listener);
    QCOMPARE(second.listenerPort(), ports[1]);
    second.Close();

    QVERIFY(taken[1].bind(QHostAddress::AnyIPv4, ports[1], QAbstractSocket::DontShareAddress));
    QVERIFY(taken[2].bind(QHostAddress::AnyIPv4, ports[2], QAbstractSocket::DontShareAddress));
    QUdpSocket anyListener;
    // With the first three default ports taken, the returned port is nonzero and outside the list.
    const quint16 any = bindUdpListener(anyListener);
    second.setListener(&anyListener);
    QVERIFY(any != 0);
    QVERIFY(!ports.contains(any));

    // The listener bound last is the one that serves.
    QUdpSocket peer;
    const QByteArray d = Ansi::fromUnicode(Scrypt(QStringLiteral("REF"), kKey, true));
    // REF is sent only to the newest port, so a refresh proves that listener is the one handled.
    peer.writeDatagram(d, QHostAddress(QHostAddress::LocalHost), any);
    QTRY_COMPARE_WITH_TIMEOUT(host.events, QStringList{"refresh"}, 5000);
}

QTEST_GUILESS_MAIN(TestUdpChannel)
#include "tst_udpchannel.moc"
