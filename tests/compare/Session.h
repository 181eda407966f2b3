#pragma once
// One scenario of the comparison: a build of the program (any build: it is driven only from
// outside) copied into a folder of its own with a fresh database, dovrek.ini and
// ServisAdresleri.ini naming one loopback fake per service; one or more lives of it without
// a display, each driven over its UDP command channel; and what they left, written into the
// record with the session's own texts masked:
//   every life: its exit, standard output, standard error, the status datagrams, the journal;
//   at the end: the requests each fake received, the working files, the database (its
//   schema, every table, every row, sorted).
// Each command is followed by "CLR", whose empty "KON:" datagram says that the command has
// been handled (the channel takes one datagram after the other, and a run first), so a life
// waits on the program itself rather than on time.
#include "Masking.h"

#include "support/FakeSoapServer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>

// The console client's end: the status datagrams on 127.0.0.1:44444, for the whole tool.
class StatusDatagrams
{
public:
    StatusDatagrams();
    bool bound() const { return m_bound; }
    const QList<QByteArray> &received() const { return m_received; }
    void clear() { m_received.clear(); }

private:
    QUdpSocket m_socket;
    bool m_bound = false;
    QList<QByteArray> m_received;
};

// The lines of a record, masked as they come.
class Record
{
public:
    explicit Record(Masking &masking) : m_masking(masking) {}
    Masking &masking() { return m_masking; }
    void heading(const QString &text);
    // `text` as lines, each under `indent`; control characters but the line feed escaped.
    void text(const QString &text, const QString &indent = QStringLiteral("  "));
    void bytes(const QByteArray &bytes, const QString &indent = QStringLiteral("  "));
    // Already masked, as given.
    void raw(const QString &line) { m_lines.append(line); }
    const QStringList &lines() const { return m_lines; }
    // The database schema of the record's first session, which the later ones are compared with.
    const QString &firstSchema() const { return m_schema; }
    const QString &firstSchemaSession() const { return m_schemaSession; }
    void setFirstSchema(const QString &schema, const QString &session)
    {
        m_schema = schema;
        m_schemaSession = session;
    }

private:
    Masking &m_masking;
    QStringList m_lines;
    QString m_schema, m_schemaSession;
};

enum class Service { Kontrol, Tescil, Gumruk, HatBildir, Gin, Ighb, FazlaMesai, Medos, BeyannameApi };

class Session
{
public:
    struct Options
    {
        int lockWaitMs = 0;        // KilitBeklemeSuresi; 0: none set
        int serviceTimeOutMs = 0;  // ServiceTimeOut; 0: none set
    };

    Session(const QString &exe, const QString &fixtureDb, StatusDatagrams &status, Record &record,
            const QString &name, const Options &options);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    QString folder() const { return m_dir.path(); }
    QString database() const;

    FakeSoapServer &fake(Service service);
    void reply(Service service, const FakeReply &reply) { fake(service).enqueue(reply); }

    // A statement through a connection of the tool's own (the program may be running).
    void sql(const QString &statement);
    // A whole-number value; -1 when none.
    int value(const QString &query);

    // A life: started, the console client registered ("SET"); false when it did not come up.
    bool start();
    // A command, handled when this returns (or after `ms` without its "KON:").
    void command(const QString &komut, int ms = 60000);
    // The life ends (SIGTERM, or SIGKILL when it does not end within 30 s) and is written.
    void stop();
    // What the lives left: the fakes' requests, the working files and the database.
    void finish();

private:
    void send(const QString &komut);
    bool waitForDatagram(const QByteArray &exact, qsizetype from, int ms);
    void writeLife(int exitCode, bool ended);
    void writeFiles();
    void writeDatabase();

    QString m_exe;
    StatusDatagrams &m_status;
    Record &m_record;
    QString m_name;
    QTemporaryDir m_dir;
    QString m_instance;
    QString m_error;
    QMap<Service, std::shared_ptr<FakeSoapServer>> m_fakes;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_out, m_err;
    int m_port = 0;
    int m_life = 0;
    qint64 m_lifeStarted = 0;
};
