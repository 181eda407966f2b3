// The SQL Server path with the FreeTDS driver (Debian's tdsodbc) against loopback listeners
// that stand in for a server: what goes on the wire at login, and what the driver's
// diagnostic records make of a failed statement.
#include "data/DataModule1.h"
#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"
#include "support/FixtureDb.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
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
    QByteArray payload;
};

// A listener on 127.0.0.1 that records every byte each connection sends, split into TDS
// packets, and answers as its behaviour says. One connection at a time, on a thread of its own.
class TdsListener
{
public:
    enum class Behaviour {
        Silent,          // answers nothing
        CloseAfterFirst, // closes after the first packet
        NoEncryption,    // answers the pre-login: encryption not supported
        EncryptionOff,   // answers the pre-login: encryption off (login only encrypted)
        Server,          // takes a login without encryption and answers batches (see answer())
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
    // Per connection: its bytes as received, and its packets.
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

    void serve(int fd)
    {
        QByteArray buffer;
        QByteArray message; // the packets of one message, up to the one that ends it
        char chunk[4096];
        while (waitReadable(fd)) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return;
            buffer.append(chunk, n);
            {
                std::lock_guard<std::mutex> g(m_mutex);
                m_raw.last().append(chunk, n);
            }
            while (buffer.size() >= 8) {
                const int length = qFromBigEndian<quint16>(buffer.constData() + 2);
                if (length < 8 || buffer.size() < length)
                    break;
                Packet p{quint8(buffer.at(0)), buffer.mid(8, length - 8)};
                const bool last = buffer.at(1) & 0x01;
                buffer.remove(0, length);
                {
                    std::lock_guard<std::mutex> g(m_mutex);
                    m_packets.last().append(p);
                }
                if (m_behaviour == Behaviour::CloseAfterFirst)
                    return;
                message += p.payload;
                if (!last)
                    continue;
                const QByteArray reply = answer(p.type, message);
                message.clear();
                if (!reply.isEmpty() && ::send(fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL) < 0)
                    return;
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
            return type == kPreLogin ? reply(preLoginAnswer(m_behaviour == Behaviour::NoEncryption ? 0x02 : 0x00))
                                     : QByteArray();
        case Behaviour::Server:
            break;
        }
        switch (type) {
        case kPreLogin:
            return reply(preLoginAnswer(0x02));
        case kLogin7:
            return reply(loginAck() + done(0xFD, 0));
        case kAttention:
            return reply(done(0xFD, 0x0020));
        case kBatch:
        case kRpc:
            return reply(statementAnswer(message, type == kRpc ? 0xFE : 0xFD));
        default:
            return reply(done(0xFD, 0));
        }
    }

    static QByteArray reply(const QByteArray &payload)
    {
        QByteArray p(8, '\0');
        p[0] = char(kReply);
        p[1] = 0x01; // end of message
        qToBigEndian<quint16>(quint16(payload.size() + 8), p.data() + 2);
        p[6] = 1;
        return p + payload;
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

    // A statement whose text holds "FAIL n m ..." gets a message for each number and a DONE
    // with the error flag; any other succeeds without rows.
    static QByteArray statementAnswer(const QByteArray &message, quint8 doneToken)
    {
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
    QTest::newRow("closes after the first packet") << TdsListener::Behaviour::CloseAfterFirst;
    QTest::newRow("encryption not supported") << TdsListener::Behaviour::NoEncryption;
    QTest::newRow("encryption off") << TdsListener::Behaviour::EncryptionOff;
    // Last: FreeTDS left to find out the version falls back to an old login here and then
    // waits without end; with the version fixed the login time-out ends it.
    QTest::newRow("answers nothing") << TdsListener::Behaviour::Silent;
}

// With the program's connection string, whatever the listener does, FreeTDS opens one
// connection with a TDS 7 pre-login, never sends an old-style login or an unencrypted
// login7, and no byte of the password goes out in clear or scrambled.
void TstSqlServerPath::freeTdsLogin()
{
    QFETCH(TdsListener::Behaviour, behaviour);
    TdsListener listener(behaviour);

    TempAppDir dir(false);
    auto dm = dir.newDataModule();
    DovrekSettings s;
    s.Surucu = QStringLiteral("FreeTDS");
    s.SunucuAdi = QStringLiteral("127.0.0.1,%1").arg(listener.port());
    s.DatabaseAdi = QStringLiteral("TARVO");
    s.DatabaseKullanici = QStringLiteral("sa");
    s.DatabaseSifre = kPassword;
    dm->setSettings(s);

    QElapsedTimer timer;
    timer.start();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("wire"));
        db.setDatabaseName(dm->odbcConnectionString());
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=3"));
        QVERIFY(!db.open());
        QVERIFY(!db.lastError().text().isEmpty());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wire"));
    listener.stop();
    qInfo("login failed after %lld ms", timer.elapsed());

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

// The records come from the driver's own statement handle: FreeTDS against a listener that
// takes the login (unencrypted here, as the test cannot serve TLS) and answers the
// statement with SQL Server's messages. 3621 comes last, so Qt's own error holds only it.
void TstSqlServerPath::recordsOfTheDriver()
{
    QFETCH(QString, numbers);
    QFETCH(bool, parameters);
    QFETCH(bool, rowData);
    TdsListener listener(TdsListener::Behaviour::Server);
    Database db;
    db.setConnection(Database::Engine::SqlServer,
                     QStringLiteral("DRIVER={FreeTDS};SERVER={127.0.0.1,%1};DATABASE={TARVO};UID={sa};PWD={x};"
                                    "ClientCharset=UTF-8;TDS_Version=7.3;Encryption=off")
                         .arg(listener.port()));
    try {
        db.open();
    } catch (const DovrekError &e) {
        QFAIL(qPrintable(e.message()));
    }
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
