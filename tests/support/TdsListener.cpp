#include "support/TdsListener.h"

#include <QtEndian>

#include <algorithm>
#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tds;

namespace {

// Takes the first whole TDS packet off the front of `bytes`.
std::optional<Packet> takePacket(QByteArray &bytes)
{
    if (bytes.size() < 8)
        return std::nullopt;
    const int length = qFromBigEndian<quint16>(bytes.constData() + 2);
    if (length < 8 || bytes.size() < length)
        return std::nullopt;
    Packet p{quint8(bytes.at(0)), (bytes.at(1) & 0x01) != 0, bytes.mid(8, length - 8)};
    bytes.remove(0, length);
    return p;
}

QByteArray packet(quint8 type, const QByteArray &payload)
{
    QByteArray p(8, '\0');
    p[0] = char(type);
    p[1] = 0x01; // end of message
    qToBigEndian<quint16>(quint16(payload.size() + 8), p.data() + 2);
    p[6] = 1;
    return p + payload;
}

QByteArray le16(quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, b.data()); return b; }
QByteArray le32(quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; }
QByteArray ucs2(const QString &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

// VERSION and ENCRYPTION options, then the terminator.
QByteArray preLoginAnswer(char encryption)
{
    QByteArray b;
    b += '\x00'; b += QByteArray("\x00\x0B\x00\x06", 4);
    b += '\x01'; b += QByteArray("\x00\x11\x00\x01", 4);
    b += '\xFF';
    b += QByteArray("\x0A\x32\x06\x40\x00\x00", 6); // 10.50.1600
    b += encryption;
    return b;
}

QByteArray loginAck()
{
    const QString name = QStringLiteral("Microsoft SQL Server");
    QByteArray body;
    body += '\x01';                              // T-SQL
    body += QByteArray("\x73\x0B\x00\x03", 4);   // TDS 7.3
    body += char(name.size()) + ucs2(name);
    body += QByteArray("\x0A\x32\x06\x40", 4);
    return '\xAD' + le16(quint16(body.size())) + body;
}

QByteArray done(quint8 token, quint16 status)
{
    return char(token) + le16(status) + le16(0) + QByteArray(8, '\0');
}

// An error (class 16 or 14) or, for 3621, an informational message (class 0), as SQL Server
// sends them.
QByteArray serverMessage(int number)
{
    const bool info = number == 3621;
    QString text = info ? QStringLiteral("The statement has been terminated.") : QStringLiteral("Statement failed (%1).").arg(number);
    if (number == 18456)
        text = QStringLiteral("Login failed for user 'sa'.");
    const QString server = QStringLiteral("FAKE");
    QByteArray body = le32(quint32(number));
    body += char(1);                                      // state
    body += char(info ? 0 : number == 18456 ? 14 : 16); // class
    body += le16(quint16(text.size())) + ucs2(text);
    body += char(server.size()) + ucs2(server);
    body += char(0);                 // procedure name
    body += le32(1);                 // line
    return char(info ? 0xAB : 0xAA) + le16(quint16(body.size())) + body;
}

// One row of NVARCHAR columns, as the server sends a result: COLMETADATA, ROW, DONE with
// its count.
QByteArray rows(const QList<std::pair<QString, QString>> &columns, quint8 doneToken)
{
    QByteArray meta = '\x81' + le16(quint16(columns.size()));
    QByteArray row = "\xD1";
    for (const auto &[name, value] : columns) {
        meta += le32(0) + le16(0x0001);                                       // user type, nullable
        meta += '\xE7' + le16(256) + QByteArray("\x09\x04\xD0\x00\x34", 5); // NVARCHAR(128), a collation
        meta += char(name.size()) + ucs2(name);
        row += value.isNull() ? le16(0xFFFF) : le16(quint16(value.size() * 2)) + ucs2(value);
    }
    QByteArray d = done(doneToken, 0x0010);
    qToLittleEndian<quint32>(1, d.data() + 5); // the row count
    return meta + row + d;
}

// The texts of a statement: a batch is its text after the headers; a remote procedure call
// carries its text (and its parameters' declarations and values) among binary fields, so
// every run of printable UCS-2 in it counts.
QString statementText(quint8 type, const QByteArray &message)
{
    if (type == kBatch) {
        const qsizetype headers = message.size() >= 4 ? qFromLittleEndian<quint32>(message.constData()) : 0;
        const QByteArray text = message.mid(headers <= message.size() ? headers : 0);
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(text.constData()), text.size() / 2);
    }
    // Fields of odd length come before the texts: both alignments count, in message order.
    QList<std::pair<qsizetype, QString>> runs;
    for (qsizetype start = 0; start < 2; ++start) {
        QString run;
        qsizetype at = start;
        for (qsizetype i = start; i + 1 < message.size(); i += 2) {
            const char16_t c = char16_t(quint8(message.at(i)) | (quint8(message.at(i + 1)) << 8));
            if (c >= 0x20 && c < 0x7F) {
                if (run.isEmpty())
                    at = i;
                run += QChar(c);
                continue;
            }
            if (run.size() >= 6)
                runs.append({at, run});
            run.clear();
        }
        if (run.size() >= 6)
            runs.append({at, run});
    }
    std::sort(runs.begin(), runs.end());
    QStringList texts;
    for (const auto &r : std::as_const(runs))
        texts.append(r.second);
    return texts.join(QStringLiteral(" | "));
}

} // namespace

QByteArray tds::scrambled(const QString &password)
{
    QByteArray b(reinterpret_cast<const char *>(password.utf16()), password.size() * 2);
    for (char &c : b) {
        const auto u = quint8(c);
        c = char(quint8((u << 4) | (u >> 4)) ^ 0xA5);
    }
    return b;
}

// The server side of TLS over memory buffers: the bytes go where the protocol puts them
// (inside pre-login packets during the handshake, bare afterwards). TLS 1.2 without session
// tickets, so nothing comes after the handshake that the client would not expect.
class TlsServer
{
public:
    explicit TlsServer(const TlsIdentity &identity)
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_max_proto_version(m_ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(m_ctx, SSL_OP_NO_TICKET);
        BIO *cert = BIO_new_mem_buf(identity.certificatePem.constData(), int(identity.certificatePem.size()));
        BIO *key = BIO_new_mem_buf(identity.keyPem.constData(), int(identity.keyPem.size()));
        X509 *x509 = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
        EVP_PKEY *pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
        if (!x509 || !pkey || SSL_CTX_use_certificate(m_ctx, x509) != 1 || SSL_CTX_use_PrivateKey(m_ctx, pkey) != 1)
            qFatal("TLS identity refused");
        X509_free(x509);
        EVP_PKEY_free(pkey);
        BIO_free(cert);
        BIO_free(key);
        m_ssl = SSL_new(m_ctx);
        m_in = BIO_new(BIO_s_mem());
        m_out = BIO_new(BIO_s_mem());
        SSL_set_bio(m_ssl, m_in, m_out);
        SSL_set_accept_state(m_ssl);
    }
    ~TlsServer()
    {
        SSL_free(m_ssl);
        SSL_CTX_free(m_ctx);
    }
    TlsServer(const TlsServer &) = delete;
    TlsServer &operator=(const TlsServer &) = delete;

    bool established() const { return SSL_is_init_finished(m_ssl); }
    // The client's handshake bytes in, the server's answer out.
    QByteArray handshake(const QByteArray &in)
    {
        BIO_write(m_in, in.constData(), int(in.size()));
        SSL_do_handshake(m_ssl);
        return drain();
    }
    QByteArray decrypt(const QByteArray &in)
    {
        BIO_write(m_in, in.constData(), int(in.size()));
        QByteArray clear;
        char buffer[4096];
        int n;
        while ((n = SSL_read(m_ssl, buffer, sizeof buffer)) > 0)
            clear.append(buffer, n);
        return clear;
    }
    QByteArray encrypt(const QByteArray &clear)
    {
        SSL_write(m_ssl, clear.constData(), int(clear.size()));
        return drain();
    }

private:
    QByteArray drain()
    {
        QByteArray out;
        char buffer[4096];
        int n;
        while ((n = BIO_read(m_out, buffer, sizeof buffer)) > 0)
            out.append(buffer, n);
        return out;
    }

    SSL_CTX *m_ctx = nullptr;
    SSL *m_ssl = nullptr;
    BIO *m_in = nullptr;  // owned by m_ssl
    BIO *m_out = nullptr; // owned by m_ssl
};

TdsListener::TdsListener(Behaviour behaviour)
    : m_behaviour(behaviour), m_identity(m_ca.issue({QStringLiteral("127.0.0.1")}))
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::listen(m_listen, 8) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        qFatal("loopback listener: %s", strerror(errno));
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { run(); });
}

TdsListener::~TdsListener()
{
    stop();
}

void TdsListener::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TdsListener::setLockMode(const QString &mode)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_lockMode = mode;
}

QList<QByteArray> TdsListener::rawConnections() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_raw;
}

QList<QList<Packet>> TdsListener::connections() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_packets;
}

QList<QStringList> TdsListener::statements() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_statements;
}

bool TdsListener::waitReadable(int fd) const
{
    while (!m_stop) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
    return false;
}

void TdsListener::run()
{
    while (waitReadable(m_listen)) {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_raw.append(QByteArray());
            m_packets.append(QList<Packet>());
            m_statements.append(QStringList());
        }
        serve(fd);
        ::close(fd);
    }
    ::close(m_listen);
}

static bool sendAll(int fd, const QByteArray &bytes)
{
    return bytes.isEmpty() || ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

void TdsListener::record(quint8 type, const QByteArray &message)
{
    if (type != kBatch && type != kRpc)
        return;
    std::lock_guard<std::mutex> g(m_mutex);
    m_statements.last().append(statementText(type, message));
}

void TdsListener::serve(int fd)
{
    std::unique_ptr<TlsServer> tls; // from the pre-login answer on (Server)
    QByteArray wire;                // received, not yet taken
    QByteArray clear;               // decrypted, not yet taken
    QByteArray message;             // the packets of one message, up to its last
    char chunk[4096];
    const bool server = m_behaviour == Behaviour::Server || m_behaviour == Behaviour::LoginRefused;
    if (m_behaviour == Behaviour::CloseAtOnce)
        return;
    bool answered = false; // SilentAfterPreLogin: one answer, then none
    while (waitReadable(fd)) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        wire.append(chunk, n);
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_raw.last().append(chunk, n);
        }
        for (;;) {
            if (tls && tls->established()) { // TLS records carry the packets
                clear += tls->decrypt(wire);
                wire.clear();
                while (const std::optional<Packet> p = takePacket(clear)) {
                    message += p->payload;
                    if (!p->last)
                        continue;
                    record(p->type, message);
                    if (!sendAll(fd, tls->encrypt(packet(kReply, answer(p->type, message)))))
                        return;
                    message.clear();
                }
                break;
            }
            const std::optional<Packet> p = takePacket(wire);
            if (!p)
                break;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                m_packets.last().append(*p);
            }
            if (m_behaviour == Behaviour::CloseAfterFirst)
                return;
            if (tls) { // the handshake travels in pre-login packets
                const QByteArray out = tls->handshake(p->payload);
                if (!out.isEmpty() && !sendAll(fd, packet(kPreLogin, out)))
                    return;
                continue;
            }
            message += p->payload;
            if (!p->last)
                continue;
            const QByteArray reply = answered ? QByteArray() : answer(p->type, message);
            message.clear();
            if (!reply.isEmpty() && !sendAll(fd, packet(kReply, reply)))
                return;
            answered = answered || (m_behaviour == Behaviour::SilentAfterPreLogin && !reply.isEmpty());
            if (server && p->type == kPreLogin)
                tls = std::make_unique<TlsServer>(m_identity);
        }
    }
}

QByteArray TdsListener::answer(quint8 type, const QByteArray &message) const
{
    switch (m_behaviour) {
    case Behaviour::Silent:
    case Behaviour::CloseAfterFirst:
    case Behaviour::CloseAtOnce:
        return {};
    case Behaviour::SilentAfterPreLogin:
        return type == kPreLogin ? preLoginAnswer(0x01) : QByteArray();
    case Behaviour::NoEncryption:
    case Behaviour::EncryptionOff:
        return type == kPreLogin ? preLoginAnswer(m_behaviour == Behaviour::NoEncryption ? 0x02 : 0x00) : QByteArray();
    case Behaviour::Server:
    case Behaviour::LoginRefused:
        break;
    }
    switch (type) {
    case kPreLogin:
        return preLoginAnswer(0x01);
    case kLogin7:
        if (m_behaviour == Behaviour::LoginRefused)
            return serverMessage(18456) + done(0xFD, 0x0002);
        return loginAck() + done(0xFD, 0);
    case kAttention:
        return done(0xFD, 0x0020);
    case kBatch:
    case kRpc:
        return statementAnswer(message, type == kRpc ? 0xFE : 0xFD);
    default:
        return done(0xFD, 0);
    }
}

// The server's names, the work lock's result and mode and the run request are answered as
// set; a statement whose text holds "FAIL n m ..." gets a message for each number and a DONE
// with the error flag; any other succeeds without rows.
QByteArray TdsListener::statementAnswer(const QByteArray &message, quint8 doneToken) const
{
    if (message.contains(ucs2(QStringLiteral("@@SERVERNAME"))))
        return rows({{QStringLiteral("SUNUCU"), QStringLiteral("FAKE")},
                     {QStringLiteral("VERITABANI"), QStringLiteral("TARVO")},
                     {QStringLiteral("GRUPVERITABANI"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")}},
                    doneToken);
    if (message.contains(ucs2(QStringLiteral("sp_getapplock"))))
        return rows({{QStringLiteral("SONUC"), QString::number(m_lockResult)}}, doneToken);
    if (message.contains(ucs2(QStringLiteral("APPLOCK_MODE")))) {
        std::lock_guard<std::mutex> g(m_mutex);
        return rows({{QStringLiteral("KIP"), m_lockMode}}, doneToken);
    }
    if (message.contains(ucs2(QStringLiteral("DOVREKPROC"))) && message.contains(ucs2(QStringLiteral("SELECT"))))
        return rows({{QStringLiteral("DOVREKID"), QStringLiteral("1")}, {QStringLiteral("DOVREKPROC"), QString::number(m_runRequest)}},
                    doneToken);
    const QByteArray marker = ucs2(QStringLiteral("FAIL "));
    int at = message.indexOf(marker);
    if (at < 0)
        return done(doneToken, 0);
    at += marker.size();
    QString numbers;
    while (at + 1 < message.size() && message.at(at + 1) == '\0'
           && (QChar::fromLatin1(message.at(at)).isDigit() || message.at(at) == ' ')) {
        numbers += QChar::fromLatin1(message.at(at));
        at += 2;
    }
    QByteArray out;
    for (const QString &n : numbers.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out += serverMessage(n.toInt());
    return out + done(doneToken, 0x0002);
}
