#pragma once
// A listener on 127.0.0.1 that stands in for SQL Server before a TDS client (FreeTDS): it
// records every byte each connection sends, the TDS packets that travel in the clear and the
// statements that arrive (inside TLS too), and answers as its behaviour says. One connection
// at a time, on a thread of its own.
//
//   TdsListener server(TdsListener::Behaviour::Server);
//   ... SunucuAdi "127.0.0.1,<server.port()>" ...
//   server.statements(); // per connection, in order
#include "platform/db/SqlDialect.h"
#include "support/TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tds {

// TDS packet types.
constexpr quint8 kBatch = 0x01, kOldLogin = 0x02, kRpc = 0x03, kReply = 0x04, kAttention = 0x06,
                 kLogin7 = 0x10, kPreLogin = 0x12;

struct Packet {
    quint8 type = 0;
    bool last = false; // the last packet of its message
    QByteArray payload;
};

// The password as a login7 packet carries it: UCS-2, each byte's halves swapped, then
// XOR 0xA5 (a scramble anybody can undo).
QByteArray scrambled(const QString &password);

// TDS data types of the values a client sends (the type byte of each parameter).
constexpr quint8 kNullType = 0x1F, kInt1 = 0x30, kBit = 0x32, kInt2 = 0x34, kInt4 = 0x38, kDateTim4 = 0x3A,
                 kFlt4 = 0x3B, kMoney = 0x3C, kDateTime = 0x3D, kFlt8 = 0x3E, kMoney4 = 0x7A, kInt8 = 0x7F,
                 kGuid = 0x24, kIntN = 0x26, kDateN = 0x28, kTimeN = 0x29, kDateTime2N = 0x2A,
                 kDateTimeOffsetN = 0x2B, kBitN = 0x68, kDecimalN = 0x6A, kNumericN = 0x6C, kFltN = 0x6D,
                 kMoneyN = 0x6E, kDateTimN = 0x6F, kImage = 0x22, kText = 0x23, kNText = 0x63, kBigVarBin = 0xA5,
                 kBigVarChar = 0xA7, kBigBinary = 0xAD, kBigChar = 0xAF, kNVarChar = 0xE7, kNChar = 0xEF;

// "NVARCHAR", "BIGVARBIN", ... ("0x..." for a type not listed above).
QString typeName(quint8 type);

// Whether SQL Server takes a parameter of this TDS type into a column of the declared type
// ("varchar(80)", "ntext", "image", "int", as the schema declares them) as the value it
// means: text only as text, bytes only into binary columns, numbers, dates and bits as
// themselves. The type counts, not the value: a NULL of a type that does not fit is refused
// all the same.
bool fits(quint8 type, const QString &declared);

// One parameter of a remote procedure call as it arrived; the value decoded after its type
// (text, integer, double, date and time, bytes), a null QVariant for NULL.
struct Parameter {
    QString name; // as sent ("@P1"); empty when unnamed
    quint8 type = 0;
    QVariant value;
};

// A remote procedure call: the procedure (by name, or "sp_executesql", "sp_prepexec", ...
// for the numbered ones), the statement it runs (the procedure's name for a named one) and
// the values bound to the statement's markers, in order.
struct Call {
    QString procedure;
    QString statement;
    QList<Parameter> parameters;
};

} // namespace tds


class TdsListener
{
public:
    enum class Behaviour {
        Silent,          // answers nothing
        CloseAfterFirst, // closes after the first packet
        CloseAtOnce,     // accepts and closes before reading anything
        NoEncryption,    // answers the pre-login: encryption not supported
        EncryptionOff,   // answers the pre-login: encryption off (login only encrypted)
        Server,          // encrypts everything, takes the login and answers statements
        LoginRefused,    // as Server, but refuses the login (18456)
        SilentAfterPreLogin, // answers the pre-login (encryption on), then nothing: a TLS handshake that hangs
    };

    explicit TdsListener(Behaviour behaviour);
    ~TdsListener();
    TdsListener(const TdsListener &) = delete;
    TdsListener &operator=(const TdsListener &) = delete;

    quint16 port() const { return m_port; }
    void stop();

    // What a Server answers (any time, from the test's thread):
    // sp_getapplock's result (0 granted, -1 held by another session) ...
    void setLockResult(int result) { m_lockResult = result; }
    // ... APPLOCK_MODE's for the session ("Exclusive" while it holds the lock, "NoLock") ...
    void setLockMode(const QString &mode);
    // ... and DOVREKPROC of the one DOVREK row.
    void setRunRequest(int value) { m_runRequest = value; }

    // A table the Server keeps as the schema declares it: it answers the driver's catalogue
    // calls for it (sp_columns, sp_pkeys), a SELECT from it with its rows (every column;
    // filtered by one "WHERE <column> = <number or parameter>", unfiltered by anything
    // else), and takes an INSERT INTO it when every parameter's type fits its column
    // (tds::fits), refusing the statement as SQL Server does (257) when one does not. The
    // identity key counts from 1; "SCOPE_IDENTITY()" after the insert answers it. An
    // "UPDATE <table> SET <column> = <parameter>, ... WHERE <key> = <parameter>" is checked
    // and taken the same way, and counts the rows it changed. Results
    // carry text as NVARCHAR(4000) or VARCHAR(8000), so values stay below those. A statement
    // that carries "FAIL n ..." (as UCS-2: a batch's text or a wide text value) fails all the
    // same. The database's
    // collation is Turkish_CI_AS: single-byte text is Windows-1254.
    void addTable(const SqlTable &table);
    // Its rows as inserted, in column order (text, integer, double, date and time, bytes).
    QList<QVariantList> tableRows(const QString &table) const;
    // Every remote procedure call of every connection, in order.
    QList<tds::Call> calls() const;

    // Per connection: its bytes as received, the packets that were not inside TLS, and the
    // statements (batch texts; for a remote procedure call, the texts it carries joined by
    // " | "), in order.
    QList<QByteArray> rawConnections() const;
    QList<QList<tds::Packet>> connections() const;
    QList<QStringList> statements() const;

private:
    bool waitReadable(int fd) const;
    void run();
    void serve(int fd);
    QByteArray answer(quint8 type, const QByteArray &message) const;
    QByteArray statementAnswer(const QByteArray &message, quint8 doneToken) const;
    // The answer when the statement concerns a table of addTable(); empty when none.
    QByteArray tableAnswer(quint8 type, const QByteArray &message) const;
    void record(quint8 type, const QByteArray &message);

    const Behaviour m_behaviour;
    const TestCa m_ca{QStringLiteral("Dovrek test CA")};
    const TlsIdentity m_identity;
    int m_listen = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_lockResult{0};
    std::atomic<int> m_runRequest{0};
    QString m_lockMode = QStringLiteral("Exclusive");
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_raw;
    QList<QList<tds::Packet>> m_packets;
    QList<QStringList> m_statements;
    struct KeptTable {
        SqlTable table;
        QList<QVariantList> rows;
        qint64 lastId = 0;
    };
    mutable QList<KeptTable> m_tables; // changed by the inserts the answers take
    mutable QList<tds::Call> m_calls;
};
