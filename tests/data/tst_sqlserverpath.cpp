// The SQL Server path with the FreeTDS driver (Debian's tdsodbc) against loopback listeners
// that stand in for a server: what goes on the wire at login, and what the driver's
// diagnostic records make of a failed statement.
#include "data/DataModule1.h"
#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"
#include "support/FixtureDb.h"
#include "support/TestCertificates.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kPassword = QStringLiteral("Gizli-Parola-42");

// TDS packet types.
constexpr quint8 kBatch = 0x01, kOldLogin = 0x02, kRpc = 0x03, kReply = 0x04, kAttention = 0x06,
                 kLogin7 = 0x10, kPreLogin = 0x12;

struct Packet {
    quint8 type = 0;
    bool last = false; // the last packet of its message
    QByteArray payload;
};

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

// A listener on 127.0.0.1 that records every byte each connection sends and the TDS packets
// that travel in the clear, and answers as its behaviour says. One connection at a time, on
// a thread of its own.
class TdsListener
{
public:
    enum class Behaviour {
        Silent,          // answers nothing
        CloseAfterFirst, // closes after the first packet
        NoEncryption,    // answers the pre-login: encryption not supported
        EncryptionOff,   // answers the pre-login: encryption off (login only encrypted)
        Server,          // encrypts everything, takes the login and answers statements (see answer())
    };

    explicit TdsListener(Behaviour behaviour) : m_behaviour(behaviour)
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
    ~TdsListener() { stop(); }

    quint16 port() const { return m_port; }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Per connection: its bytes as received, and the packets that were not inside TLS.
    QList<QByteArray> rawConnections() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_raw;
    }
    QList<QList<Packet>> connections() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_packets;
    }

private:
    bool waitReadable(int fd) const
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

    void run()
    {
        while (waitReadable(m_listen)) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                m_raw.append(QByteArray());
                m_packets.append(QList<Packet>());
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

    void serve(int fd)
    {
        std::unique_ptr<TlsServer> tls; // from the pre-login answer on (Server)
        QByteArray wire;                // received, not yet taken
        QByteArray clear;               // decrypted, not yet taken
        QByteArray message;             // the packets of one message, up to its last
        char chunk[4096];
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
                const QByteArray reply = answer(p->type, message);
                message.clear();
                if (!reply.isEmpty() && !sendAll(fd, packet(kReply, reply)))
                    return;
                if (m_behaviour == Behaviour::Server && p->type == kPreLogin)
                    tls = std::make_unique<TlsServer>(m_identity);
            }
        }
    }

    QByteArray answer(quint8 type, const QByteArray &message) const
    {
        switch (m_behaviour) {
        case Behaviour::Silent:
        case Behaviour::CloseAfterFirst:
            return {};
        case Behaviour::NoEncryption:
        case Behaviour::EncryptionOff:
            return type == kPreLogin ? preLoginAnswer(m_behaviour == Behaviour::NoEncryption ? 0x02 : 0x00)
                                     : QByteArray();
        case Behaviour::Server:
            break;
        }
        switch (type) {
        case kPreLogin:
            return preLoginAnswer(0x01);
        case kLogin7:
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

    static QByteArray le16(quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, b.data()); return b; }
    static QByteArray le32(quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; }
    static QByteArray ucs2(const QString &s)
    {
        return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    }

    // VERSION and ENCRYPTION options, then the terminator.
    static QByteArray preLoginAnswer(char encryption)
    {
        QByteArray b;
        b += '\x00'; b += QByteArray("\x00\x0B\x00\x06", 4);
        b += '\x01'; b += QByteArray("\x00\x11\x00\x01", 4);
        b += '\xFF';
        b += QByteArray("\x0A\x32\x06\x40\x00\x00", 6); // 10.50.1600
        b += encryption;
        return b;
    }

    static QByteArray loginAck()
    {
        const QString name = QStringLiteral("Microsoft SQL Server");
        QByteArray body;
        body += '\x01';                              // T-SQL
        body += QByteArray("\x73\x0B\x00\x03", 4);   // TDS 7.3
        body += char(name.size()) + ucs2(name);
        body += QByteArray("\x0A\x32\x06\x40", 4);
        return '\xAD' + le16(quint16(body.size())) + body;
    }

    static QByteArray done(quint8 token, quint16 status)
    {
        return char(token) + le16(status) + le16(0) + QByteArray(8, '\0');
    }

    // An error (class 16) or, for 3621, an informational message (class 0), as SQL Server
    // sends them.
    static QByteArray message(int number)
    {
        const bool info = number == 3621;
        const QString text = info ? QStringLiteral("The statement has been terminated.")
                                  : QStringLiteral("Statement failed (%1).").arg(number);
        const QString server = QStringLiteral("FAKE");
        QByteArray body = le32(quint32(number));
        body += char(1);                 // state
        body += char(info ? 0 : 16);     // class
        body += le16(quint16(text.size())) + ucs2(text);
        body += char(server.size()) + ucs2(server);
        body += char(0);                 // procedure name
        body += le32(1);                 // line
        return char(info ? 0xAB : 0xAA) + le16(quint16(body.size())) + body;
    }

    // One row of NVARCHAR columns, as the server sends a result: COLMETADATA, ROW, DONE with
    // its count.
    static QByteArray rows(const QList<std::pair<QString, QString>> &columns, quint8 doneToken)
    {
        QByteArray meta = '\x81' + le16(quint16(columns.size()));
        QByteArray row = "\xD1";
        for (const auto &[name, value] : columns) {
            meta += le32(0) + le16(0x0001);                            // user type, nullable
            meta += '\xE7' + le16(256) + QByteArray("\x09\x04\xD0\x00\x34", 5); // NVARCHAR(128), a collation
            meta += char(name.size()) + ucs2(name);
            row += value.isNull() ? le16(0xFFFF) : le16(quint16(value.size() * 2)) + ucs2(value);
        }
        QByteArray d = done(doneToken, 0x0010);
        qToLittleEndian<quint32>(1, d.data() + 5); // the row count
        return meta + row + d;
    }

    // A statement whose text holds "FAIL n m ..." gets a message for each number and a DONE
    // with the error flag; the server's names are the server's; any other succeeds without
    // rows.
    static QByteArray statementAnswer(const QByteArray &message, quint8 doneToken)
    {
        if (message.contains(ucs2(QStringLiteral("@@SERVERNAME"))))
            return rows({{QStringLiteral("SUNUCU"), QStringLiteral("FAKE")},
                         {QStringLiteral("VERITABANI"), QStringLiteral("TARVO")},
                         {QStringLiteral("GRUPVERITABANI"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")}},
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
            out += TdsListener::message(n.toInt());
        return out + done(doneToken, 0x0002);
    }

    const Behaviour m_behaviour;
    const TestCa m_ca{QStringLiteral("Dovrek test CA")};
    const TlsIdentity m_identity = m_ca.issue({QStringLiteral("127.0.0.1")});
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_raw;
    QList<QList<Packet>> m_packets;
};

// The password as a login7 packet carries it: UCS-2, each byte's halves swapped, then
// XOR 0xA5 (a scramble anybody can undo).
QByteArray scrambled(const QString &password)
{
    QByteArray b(reinterpret_cast<const char *>(password.utf16()), password.size() * 2);
    for (char &c : b) {
        const auto u = quint8(c);
        c = char(quint8((u << 4) | (u >> 4)) ^ 0xA5);
    }
    return b;
}

// FreeTDS with the program's connection string (SunucuAdi "127.0.0.1,<port>").
std::unique_ptr<TDM1> freeTdsModule(const TempAppDir &dir, quint16 port)
{
    auto dm = dir.newDataModule();
    DovrekSettings s;
    s.Surucu = QStringLiteral("FreeTDS");
    s.SunucuAdi = QStringLiteral("127.0.0.1,%1").arg(port);
    s.DatabaseAdi = QStringLiteral("TARVO");
    s.DatabaseKullanici = QStringLiteral("sa");
    s.DatabaseSifre = kPassword;
    dm->setSettings(s);
    return dm;
}

} // namespace

class TstSqlServerPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void freeTdsLogin_data();
    void freeTdsLogin();
    void recordsOfTheDriver_data();
    void recordsOfTheDriver();
};

void TstSqlServerPath::initTestCase()
{
    QVERIFY2(QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")), "Qt's ODBC driver (libqt6sql6-odbc) is missing");
    QFile ini(QStringLiteral("/etc/odbcinst.ini"));
    QVERIFY2(ini.open(QIODevice::ReadOnly) && ini.readAll().contains("[FreeTDS]"),
             "the FreeTDS driver is not registered: install tdsodbc (scripts/deps.sh)");
}

void TstSqlServerPath::freeTdsLogin_data()
{
    QTest::addColumn<TdsListener::Behaviour>("behaviour");
    QTest::addColumn<bool>("opens");
    QTest::newRow("closes after the first packet") << TdsListener::Behaviour::CloseAfterFirst << false;
    QTest::newRow("encryption not supported") << TdsListener::Behaviour::NoEncryption << false;
    QTest::newRow("encryption off") << TdsListener::Behaviour::EncryptionOff << false;
    // Its certificate is the test's own: FreeTDS verifies none without a CA file.
    QTest::newRow("a server that encrypts") << TdsListener::Behaviour::Server << true;
    // Last: FreeTDS left to find out the version falls back to an old login here and then
    // waits without end; with the version fixed the login time-out ends it.
    QTest::newRow("answers nothing") << TdsListener::Behaviour::Silent << false;
}

// With the program's connection string, whatever the listener does, FreeTDS opens one
// connection with a TDS 7 pre-login, never sends an old-style login or a login7 outside
// TLS, and no byte of the password goes out in clear or scrambled. A server that encrypts
// takes the login.
void TstSqlServerPath::freeTdsLogin()
{
    QFETCH(TdsListener::Behaviour, behaviour);
    QFETCH(bool, opens);
    TdsListener listener(behaviour);
    TempAppDir dir(false);
    const auto dm = freeTdsModule(dir, listener.port());

    QElapsedTimer timer;
    timer.start();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("wire"));
        db.setDatabaseName(dm->odbcConnectionString());
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=3"));
        QVERIFY2(db.open() == opens, qPrintable(db.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wire"));
    listener.stop();
    qInfo("the login ended after %lld ms", timer.elapsed());

    const QList<QList<Packet>> connections = listener.connections();
    const QList<QByteArray> raw = listener.rawConnections();
    QVERIFY(!connections.isEmpty());
    for (int i = 0; i < connections.size(); ++i) {
        const QList<Packet> &packets = connections.at(i);
        QVERIFY(!packets.isEmpty());
        QCOMPARE(packets.first().type, kPreLogin);
        for (const Packet &p : packets) {
            QVERIFY2(p.type != kOldLogin, "a TDS 5.0 login went out");
            QVERIFY2(p.type != kLogin7, "a login7 packet went out unencrypted");
        }
        QVERIFY(!raw.at(i).contains(kPassword.toUtf8()));
        QVERIFY(!raw.at(i).contains(QByteArray(reinterpret_cast<const char *>(kPassword.utf16()), kPassword.size() * 2)));
        QVERIFY(!raw.at(i).contains(scrambled(kPassword)));
    }
    QCOMPARE(connections.size(), 1);
}

void TstSqlServerPath::recordsOfTheDriver_data()
{
    QTest::addColumn<QString>("numbers"); // the server's messages for the statement
    QTest::addColumn<bool>("parameters"); // prepared with a bound parameter, or run as text
    QTest::addColumn<bool>("rowData");
    QTest::newRow("truncation") << "8152 3621" << false << true;
    QTest::newRow("NULL into NOT NULL, prepared") << "515 3621" << true << true;
    QTest::newRow("primary key") << "2627 3621" << false << true;
    QTest::newRow("datetime out of range, prepared") << "242 3621" << true << true;
    QTest::newRow("lock time-out") << "1222 3621" << false << false;
    QTest::newRow("no such table") << "208" << false << false;
}

// The records come from the driver's own statement handle: FreeTDS, connected as the program
// connects, against a listener that takes the login and answers the statement with SQL
// Server's messages. 3621 comes last, so Qt's own error holds only it.
void TstSqlServerPath::recordsOfTheDriver()
{
    QFETCH(QString, numbers);
    QFETCH(bool, parameters);
    QFETCH(bool, rowData);
    TdsListener listener(TdsListener::Behaviour::Server);
    TempAppDir dir(false);
    const auto dm = freeTdsModule(dir, listener.port());
    Database &db = dm->TarvoDB;
    db.setConnection(Database::Engine::SqlServer, dm->odbcConnectionString());
    try {
        db.open();
    } catch (const DovrekError &e) {
        QFAIL(qPrintable(e.message()));
    }
    // The journal names the database as the server does, and by its availability group's
    // database, which every replica shares.
    QCOMPARE(db.identity().keys, (QStringList{QStringLiteral("mssql-ag:6F9619FF-8B86-D011-B42D-00C04FC964FF"),
                                              QStringLiteral("mssql:FAKE/TARVO")}));
    QCOMPARE(db.identity().shown, QStringLiteral("FAKE/TARVO"));
    const QString sql = QStringLiteral("UPDATE DOSYASORGU SET MESAJSTATU = 10 WHERE DOSYASORGUID = %1 /* FAIL %2 */")
                            .arg(parameters ? QStringLiteral(":ID") : QStringLiteral("7"), numbers);
    bool thrown = false;
    try {
        Dataset q(&db, QStringLiteral("q"), {sql});
        q.setParam(QStringLiteral("ID"), 7);
        q.execSql();
    } catch (const DatabaseError &e) {
        thrown = true;
        QCOMPARE(e.rowData(), rowData);
        QVERIFY2(e.message().contains(QLatin1String("(%1)").arg(numbers.section(QLatin1Char(' '), 0, 0))),
                 qPrintable(e.message()));
    }
    QVERIFY(thrown);
    // A statement that succeeds afterwards: the connection is as it was.
    db.exec(QStringLiteral("UPDATE DOSYASORGU SET MESAJSTATU = 10 WHERE DOSYASORGUID = 8"));
    db.close();
}

QTEST_GUILESS_MAIN(TstSqlServerPath)
#include "tst_sqlserverpath.moc"
