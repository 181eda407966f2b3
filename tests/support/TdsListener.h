#pragma once
// A listener on 127.0.0.1 that stands in for SQL Server before a TDS client (FreeTDS): it
// records every byte each connection sends, the TDS packets that travel in the clear and the
// statements that arrive (inside TLS too), and answers as its behaviour says. One connection
// at a time, on a thread of its own.
//
//   TdsListener server(TdsListener::Behaviour::Server);
//   ... SunucuAdi "127.0.0.1,<server.port()>" ...
//   server.statements(); // per connection, in order
#include "support/TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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
};
