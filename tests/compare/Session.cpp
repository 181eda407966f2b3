/*
 * Runs one copy of the program per scenario in a temporary folder that holds a copy of the
 * program, a private copy of the fixture database, settings files pointing at one fake SOAP server
 * per service, and the key that send also uses to encrypt commands. StatusDatagrams collects every
 * datagram sent to a fixed local UDP port, and Record turns text into masked, escaped lines. The
 * constructor registers masking literals for the folder, the instance name and each fake's port,
 * so the record does not depend on them. start launches a life and waits for the program to
 * publish its port in DOVREK, and command drives one queued command to its end marker. stop ends
 * the life and writes its output, datagrams and journal, and finish adds the requests each fake
 * received, the files left in the folder and the database contents.
 */
#include "Session.h"

#include "platform/AnsiCodec.h"
#include "util/Kripto.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The same key is written into dovrek.ini as Anahtar and is used by send to encrypt every command.
const QString kKey = QStringLiteral("12345");
// The program's own lines of one life come well within this; a poll tick (every 15 s from
// the start) would add lines that depend on timing.
constexpr qint64 kQuietLifeMs = 13000;
// The customs console holding only the line a deletion without a number writes.
const QByteArray kEndMarker = "KON:" + Ansi::fromUnicode(QStringLiteral("> Geçici tescil numarası gelmedi, silme yapılmadı."));

// One entry per faked service: the masking token for its port and the URL path added to the fake's
// address in the settings.
struct ServiceInfo
{
    Service service;
    const char *name; // the token of its port in the record
    const char *path;
};

// Built once on first use. This order sets the order in which the fakes are made and the order of
// the request sections written by finish.
const QList<ServiceInfo> &services()
{
    static const QList<ServiceInfo> list = {
        {Service::Kontrol, "kontrol", "/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS"},
        {Service::Tescil, "tescil", "/EXT/Gumruk/EGE/Provider/TescilWS"},
        {Service::Gumruk, "gumruk", "/EXT/Gumruk/EGE/Provider/GumrukWS"},
        {Service::HatBildir, "hatbildir", "/EXT/Gumruk/EGE/Provider/HatBildirWS"},
        {Service::Gin, "gin", "/EXT/Gumruk/EGE/Provider/GumrukIdareleriNotlariWS"},
        {Service::Ighb, "ighb", "/EXT/Gumruk/EGE/Provider/IGHB"},
        {Service::FazlaMesai, "fazlamesai", "/EXT/Gumruk/EGE/Provider/FazlaMesaiWS"},
        {Service::Medos, "medos", "/services/service20200427.php"},
        {Service::BeyannameApi, "beyannameapi", "/BeyannameAPI/Beyanname/BeyannameBilgiGetir"},
    };
    return list;
}

// Linear search. A service missing from the list falls back to the first entry rather than
// failing.
const ServiceInfo &info(Service s)
{
    for (const ServiceInfo &i : services())
        if (i.service == s)
            return i;
    return services().first();
}

// Waits while the events go on (the datagrams, the program's output, the fakes).
bool waitFor(const std::function<bool()> &done, int ms)
{
    // Checks done before pumping any events, so a condition that is already true returns at once.
    // Each round processes events for up to 20 ms and sleeps 5 ms, which lets readyRead handlers
    // and the fake servers run. With ms = 10000 and a condition that never holds, it returns false
    // just after 10 s.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The same loop with no condition, so datagrams and output still arriving during the pause are
// delivered.
void pause(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// A connection of the tool's own to the SQLite file, for one use.
class Connection
{
public:
    // A UUID in the name keeps each Connection apart in Qt's registry of named connections. A
    // missing file counts as not open, because opening a missing file would make SQLite create an
    // empty database. The 200 ms busy time-out makes a locked file fail quickly, so the retries in
    // sql go on.
    explicit Connection(const QString &file) : m_name(QStringLiteral("compare-") + QUuid::createUuid().toString(QUuid::Id128))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=200"));
        m_open = QFileInfo(file).isFile() && db.open();
    }
    // The inner scope drops the last QSqlDatabase handle before removeDatabase, because Qt expects
    // no handle to be alive when the connection is removed.
    ~Connection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool open() const { return m_open; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
    bool m_open = false;
};

// Backslashes are doubled first so the escapes that follow cannot be confused with text. Other
// control characters and DEL become \x and two hex digits; for example, ESC (0x1B) becomes \x1b,
// and a newline left in a value becomes \x0a.
QString escaped(const QString &line)
{
    QString out;
    out.reserve(line.size());
    for (const QChar c : line) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Decodes as UTF-8. On any decoding error it reads the bytes through Ansi::toUnicode instead and
// reports utf8 = false.
QString asText(const QByteArray &bytes, bool *utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    *utf8 = !decoder.hasError();
    return *utf8 ? text : Ansi::toUnicode(bytes);
}

} // namespace

// ---------------------------------------------------------------- datagrams and the record

StatusDatagrams::StatusDatagrams()
{
    // Binds localhost port 44444 without sharing, so a second tool on the same port fails to bind
    // instead of taking some of the datagrams. A failed bind is kept in m_bound.
    m_bound = m_socket.bind(QHostAddress(QHostAddress::LocalHost), 44444, QAbstractSocket::DontShareAddress);
    // A console text of 64 KB a datagram, several of them a command: none may be dropped.
    m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 8 * 1024 * 1024);
    QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
        // Empties the whole queue on each signal. The buffer is sized to the pending datagram and
        // cut to the bytes actually read, and a failed read (n < 0) is dropped.
        while (m_socket.hasPendingDatagrams()) {
            QByteArray buf(int(m_socket.pendingDatagramSize()), Qt::Uninitialized);
            const qint64 n = m_socket.readDatagram(buf.data(), buf.size());
            if (n >= 0)
                m_received.append(buf.left(n));
        }
    });
}

void Record::heading(const QString &text)
{
    // Masked but not escaped, and kept as a single line.
    m_lines.append(m_masking.apply(text));
}

void Record::text(const QString &text, const QString &indent)
{
    // Masking runs on the whole text before it is split, then each line is escaped and indented,
    // so a \r at a line end stays visible.
    for (const QString &line : m_masking.apply(text).split(QLatin1Char('\n')))
        m_lines.append(indent + escaped(line));
}

void Record::bytes(const QByteArray &bytes, const QString &indent)
{
    bool utf8 = true;
    const QString t = asText(bytes, &utf8);
    // Writes a note line ahead of the text when the bytes are not UTF-8.
    if (!utf8)
        m_lines.append(indent + QStringLiteral("(not UTF-8; read as Windows-1254)"));
    text(t, indent);
}

// ---------------------------------------------------------------- the session

Session::Session(const QString &exe, const QString &fixtureDb, StatusDatagrams &status, Record &record,
                 const QString &name, const Options &options)
    : m_exe(exe), m_status(status), m_record(record), m_name(name),
      m_instance(QStringLiteral("DOVREK_COMPARE_") + QUuid::createUuid().toString(QUuid::Id128))
{
    Masking &masking = m_record.masking();
    // Starts fresh masking for this session, then writes a blank line and the === header that
    // opens its part of the record.
    masking.newSession();
    m_record.raw(QString());
    m_record.raw(QStringLiteral("=== ") + name);
    // On any setup failure the constructor returns early with m_error set, and later steps are
    // skipped.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    masking.addLiteral(m_dir.path(), QStringLiteral("<folder>"));
    // The canonical spelling of the folder is masked too, so a resolved path reads the same as the
    // plain one.
    masking.addLiteral(QFileInfo(m_dir.path()).canonicalFilePath(), QStringLiteral("<folder>"));
    masking.addLiteral(m_instance, QStringLiteral("<instance>"));

    const QString program = QDir(m_dir.path()).filePath(QStringLiteral("dovrek"));
    // The program runs from its own copy in the folder with the original's permissions, so it
    // finds its settings files beside it.
    if (!QFile::copy(exe, program) || !QFile::setPermissions(program, QFile::permissions(exe))) {
        m_error = QStringLiteral("cannot copy %1").arg(exe);
        return;
    }
    // The database is a private copy with owner read and write, so neither the program nor the
    // tool changes the fixture.
    if (!QFile::copy(fixtureDb, database())
        || !QFile::setPermissions(database(), QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        m_error = QStringLiteral("cannot copy the fixture database");
        return;
    }
    for (const ServiceInfo &s : services()) {
        auto server = std::make_shared<FakeSoapServer>();
        masking.addLiteral(QStringLiteral("127.0.0.1:%1").arg(server->port()),
                           QStringLiteral("127.0.0.1:<%1>").arg(QLatin1String(s.name)));
        m_fakes.insert(s.service, server);
    }

    QString ini = QStringLiteral("[Veritabani]\nSurucu=SQLITE\nDatabaseAdi=tarvo.db\n");
    // Optional keys are written only for positive values; otherwise the setting is left out.
    if (options.lockWaitMs > 0)
        ini += QStringLiteral("KilitBeklemeSuresi=%1\n").arg(options.lockWaitMs);
    ini += QStringLiteral("[Ayarlar]\nKullaniciAdi=TESTKULLANICI\nSifre=testsifre\nMyLocalIpAdress=127.0.0.1\nAnahtar=%1\n").arg(kKey);
    ini += QStringLiteral("MEDOSAdres=%1\n").arg(fake(Service::Medos).url(QLatin1String(info(Service::Medos).path)));
    ini += QStringLiteral("BeyannameAPIAdres=%1\n")
               .arg(fake(Service::BeyannameApi).url(QLatin1String(info(Service::BeyannameApi).path)));
    if (options.serviceTimeOutMs > 0)
        ini += QStringLiteral("ServiceTimeOut=%1\n").arg(options.serviceTimeOutMs);
    QString addresses = QStringLiteral("[Adresler]\n");
    // The SOAP services go into ServisAdresleri.ini, while MEDOS and BeyannameAPI were put into
    // dovrek.ini above.
    const QList<QPair<const char *, Service>> keys = {
        {"KontrolHizmetiWSAdres", Service::Kontrol},    {"TescilHizmetiWSAdres", Service::Tescil},
        {"BeyannameSorgulamaWSAdres", Service::Gumruk}, {"HatBildirWSAdres", Service::HatBildir},
        {"GumrukIdareleriNotlariWSAdres", Service::Gin}, {"IGHBWSAdres", Service::Ighb},
        {"FazlaMesaiWSAdres", Service::FazlaMesai}};
    for (const auto &[key, service] : keys)
        addresses += QLatin1String(key) + QLatin1Char('=') + fake(service).url(QLatin1String(info(service).path)) + QLatin1Char('\n');
    for (const auto &[file, content] : {std::pair{QStringLiteral("dovrek.ini"), ini},
                                        std::pair{QStringLiteral("ServisAdresleri.ini"), addresses}}) {
        // Both files are written as UTF-8. A failure on the first sets m_error but does not stop
        // the second from being written.
        QFile f(QDir(m_dir.path()).filePath(file));
        if (!f.open(QIODevice::WriteOnly) || f.write(content.toUtf8()) < 0)
            m_error = QStringLiteral("cannot write %1").arg(file);
    }
}

Session::~Session()
{
    // A life still running when the session is dropped is killed, with up to 5 s to finish.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    // The program leaves its single-instance lock file in the temporary folder, named by the
    // instance name this session made up; no other program can be using it.
    QFile::remove(QDir::tempPath() + QStringLiteral("/%1-%2.lock").arg(m_instance).arg(::getuid()));
}

QString Session::database() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("tarvo.db"));
}

FakeSoapServer &Session::fake(Service service)
{
    // The constructor inserts one fake per entry of services().
    return *m_fakes.value(service);
}

void Session::sql(const QString &statement)
{
    QString error;
    // Retries with a new connection each time for up to 10 s, so a file locked by the program only
    // delays the statement. error keeps the message of the last failed exec; if only the open
    // failed, it stays empty.
    const bool done = waitFor(
        [&] {
            Connection c(database());
            if (!c.open())
                return false;
            QSqlQuery q(c.db());
            if (q.exec(statement))
                return true;
            error = q.lastError().text();
            return false;
        },
        10000);
    if (!done) {
        m_error = QStringLiteral("%1: %2").arg(statement.left(80), error);
        m_record.raw(QStringLiteral("!!! the tool's statement failed: ") + m_error);
    }
}

int Session::value(const QString &query)
{
    Connection c(database());
    if (!c.open())
        return -1;
    QSqlQuery q(c.db());
    if (!q.exec(query) || !q.next() || q.value(0).isNull())
        return -1;
    return q.value(0).toInt();
}

void Session::send(const QString &komut)
{
    // Encrypts with kKey and sends one datagram to the port the program published. No answer is
    // awaited here.
    QUdpSocket peer;
    const QByteArray d = Ansi::fromUnicode(Scrypt(komut, kKey, true, KriptoParams::defaults()));
    peer.writeDatagram(d, QHostAddress(QHostAddress::LocalHost), quint16(m_port));
}

bool Session::waitForDatagram(const QByteArray &exact, qsizetype from, int ms)
{
    // Counts only datagrams from index from onward, so anything received before the command does
    // not count. An empty exact accepts any datagram starting with "KON:".
    return waitFor(
        [&] {
            const QList<QByteArray> &all = m_status.received();
            for (qsizetype i = from; i < all.size(); ++i)
                if (exact.isEmpty() ? all.at(i).startsWith("KON:") : all.at(i) == exact)
                    return true;
            return false;
        },
        ms);
}

bool Session::start()
{
    // The buffers and the collected datagrams are cleared, so the record of each life holds only
    // its own output.
    ++m_life;
    m_out.clear();
    m_err.clear();
    m_status.clear();
    if (m_life > 1) // the port the last life published; the next one publishes its own
        sql(QStringLiteral("UPDATE DOVREK SET DOVREKIPPORT = NULL"));

    // Display variables are removed and offscreen is forced, so the program opens no window. The
    // per-session instance name keeps its lock file apart from any other run.
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DOVREK_INSTANCE_NAME"), m_instance);
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(m_dir.path());
    // The program goes with the tool, also when the tool is killed.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // Output is collected as it arrives so the pipes do not fill up; stop reads whatever is left.
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { m_out += m_process->readAllStandardOutput(); });
    QObject::connect(m_process.get(), &QProcess::readyReadStandardError, [this] { m_err += m_process->readAllStandardError(); });
    m_process->start(QDir(m_dir.path()).filePath(QStringLiteral("dovrek")), {});
    // A life that fails to start is recorded on one line, and stop writes nothing further for it.
    if (!m_process->waitForStarted(10000)) {
        m_record.raw(QStringLiteral("--- life %1: did not start").arg(m_life));
        return false;
    }
    m_port = 0;
    // Polls for up to 60 s for the published port. While the row or value is missing, value gives
    // -1, and the wait ends early if the program exits.
    waitFor(
        [&] {
            m_port = value(QStringLiteral("SELECT DOVREKIPPORT FROM DOVREK ORDER BY DOVREKID LIMIT 1"));
            return m_port > 0 || m_process->state() == QProcess::NotRunning;
        },
        60000);
    // Set before the check below, so stop can measure this life even when the port never appeared.
    m_lifeStarted = QDateTime::currentMSecsSinceEpoch();
    if (m_port <= 0) {
        stop();
        return false;
    }
    // Both spellings of this life's port are masked.
    m_record.masking().addLiteral(QStringLiteral("PRT:%1").arg(m_port), QStringLiteral("PRT:<udp>"));
    m_record.masking().addLiteral(QStringLiteral("DOVREKIPPORT=%1").arg(m_port), QStringLiteral("DOVREKIPPORT=<udp>"));
    // Marks where this life's datagrams begin, then expects some KON: datagram after SET. A
    // missing one is noted, but the life still counts as started.
    const qsizetype from = m_status.received().size();
    send(QStringLiteral("SET"));
    if (!waitForDatagram(QByteArray(), from, 30000))
        m_record.raw(QStringLiteral("!!! no status datagram after SET"));
    return true;
}

void Session::command(const QString &komut, int ms)
{
    // Does nothing when no life is running.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    // Commands are handled one after the other. After the command: clear the customs console,
    // then ask for a deletion without a number, which (with no display to ask on) writes one
    // known line and nothing else. The console holding only that line says the command has
    // ended; the MEDOS console's lines also send the customs console's text, so an empty
    // console alone says nothing. Cleared again, the next command starts on an empty console.
    const qsizetype from = m_status.received().size();
    send(komut);
    send(QStringLiteral("CLR"));
    send(QStringLiteral("GCT:"));
    // On a time-out the console is not cleared, so the next command may start on a console that is
    // not empty.
    if (!waitForDatagram(kEndMarker, from, ms)) {
        m_record.raw(QStringLiteral("!!! %1 not handled within %2 ms").arg(komut).arg(ms));
        return;
    }
    // The empty console must show up in a datagram that arrives after the marker, not in an
    // earlier one.
    const qsizetype marked = m_status.received().size();
    send(QStringLiteral("CLR"));
    // An exact "KON:" with nothing after it is the empty console.
    if (!waitForDatagram("KON:", marked, 10000))
        m_record.raw(QStringLiteral("!!! the console was not cleared after %1").arg(komut));
}

void Session::stop()
{
    if (!m_process)
        return;
    // A lasted of 14200 ms, above 13000, writes the warning. m_lifeStarted is 0 when no life has
    // been timed, and then the check is skipped.
    const qint64 lasted = QDateTime::currentMSecsSinceEpoch() - m_lifeStarted;
    if (m_lifeStarted && lasted > kQuietLifeMs)
        m_record.raw(QStringLiteral("!!! life %1 lasted %2 ms: a poll tick may have come in").arg(m_life).arg(lasted));
    bool ended = true;
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process->processId()), SIGTERM);
        ended = waitFor([&] { return m_process->state() == QProcess::NotRunning; }, 30000);
        if (!ended) {
            m_process->kill();
            waitFor([&] { return m_process->state() == QProcess::NotRunning; }, 5000);
        }
    }
    // Reads what the pipes still hold after the exit.
    m_out += m_process->readAllStandardOutput();
    m_err += m_process->readAllStandardError();
    pause(200); // the last datagrams
    // An exit other than a normal one gives -1, which writeLife reports as crashed.
    const int exitCode = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode() : -1;
    writeLife(exitCode, ended);
    // Dropping the process lets finish skip a second stop and lets start make a new one.
    m_process.reset();
    m_lifeStarted = 0;
}

void Session::writeLife(int exitCode, bool ended)
{
    // Writes the outcome, stdout, stderr, the datagrams and the journal, in that order.
    m_record.raw(QStringLiteral("--- life %1: %2")
                     .arg(m_life)
                     .arg(!ended ? QStringLiteral("did not end on SIGTERM")
                                 : exitCode < 0 ? QStringLiteral("crashed")
                                                : QStringLiteral("exit %1").arg(exitCode)));
    m_record.raw(QStringLiteral("stdout:"));
    m_record.bytes(m_out);
    m_record.raw(QStringLiteral("stderr:"));
    m_record.bytes(m_err);
    // A datagram the same as the last one of its kind, or that only adds lines to it (the
    // console text, sent whole at every line), is written by what it adds.
    m_record.raw(QStringLiteral("datagrams:"));
    // Keyed by the 4-byte prefix, for example "KON:". With "KON:a" last and "KON:a\r\nb" now, it
    // writes "KON: (the last one, then:)" followed by "b". The size check stops a bare prefix such
    // as an empty console from counting as the start of the next datagram.
    QMap<QByteArray, QByteArray> last;
    for (const QByteArray &d : m_status.received()) {
        const QByteArray kind = d.left(4);
        const QByteArray before = last.value(kind);
        last.insert(kind, d);
        if (!before.isEmpty() && d == before)
            m_record.raw(QStringLiteral("  ") + QString::fromLatin1(kind) + QStringLiteral(" (the last one again)"));
        else if (before.size() > kind.size() && d.startsWith(before + "\r\n"))
            m_record.text(QString::fromLatin1(kind) + QStringLiteral(" (the last one, then:)\n")
                          + Ansi::toUnicode(d.mid(before.size() + 2)));
        else
            m_record.text(Ansi::toUnicode(d));
    }
    m_record.raw(QStringLiteral("journal:"));
    // The pending-record journal is read after every life; a file that cannot be opened is
    // recorded as (none).
    QFile journal(QDir(m_dir.path()).filePath(QStringLiteral("bekleyenkayitlar.jsonl")));
    if (journal.open(QIODevice::ReadOnly))
        m_record.bytes(journal.readAll());
    else
        m_record.raw(QStringLiteral("  (none)"));
}

void Session::finish()
{
    // Stops a life still running before anything is written.
    if (m_process)
        stop();
    for (const ServiceInfo &s : services()) {
        // Sections follow the order of services(), fakes with no requests are skipped, and
        // requests are numbered from 1.
        const QList<RecordedRequest> requests = fake(s.service).requests();
        if (requests.isEmpty())
            continue;
        m_record.raw(QStringLiteral("--- requests to %1: %2").arg(QLatin1String(s.name)).arg(requests.size()));
        int n = 0;
        for (const RecordedRequest &r : requests) {
            m_record.heading(QStringLiteral("  #%1 %2 %3 %4")
                                 .arg(++n)
                                 .arg(QString::fromLatin1(r.method), QString::fromLatin1(r.target), QString::fromLatin1(r.version)));
            for (const auto &[name, value] : r.headers)
                m_record.text(QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value), QStringLiteral("    "));
            m_record.raw(QStringLiteral("    body:"));
            m_record.bytes(r.body, QStringLiteral("      "));
        }
    }
    writeFiles();
    writeDatabase();
}

void Session::writeFiles()
{
    // What the program writes beside itself; its own files, the settings and the database
    // are there from the start or recorded otherwise.
    const QStringList skipped = {QStringLiteral("dovrek"), QStringLiteral("dovrek.ini"), QStringLiteral("ServisAdresleri.ini"),
                                 QStringLiteral("tarvo.db"), QStringLiteral("tarvo.db-wal"), QStringLiteral("tarvo.db-shm"),
                                 QStringLiteral("bekleyenkayitlar.jsonl")};
    const QDir dir(m_dir.path());
    QStringList files;
    // Walks subfolders and hidden and system files. Paths are made relative, so the skip list
    // matches only files at the top of the folder.
    QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = dir.relativeFilePath(it.next());
        if (!skipped.contains(rel))
            files.append(rel);
    }
    // In the order of their names (a folder's listing has none of its own).
    std::sort(files.begin(), files.end());
    m_record.raw(QStringLiteral("--- files"));
    for (const QString &rel : files) {
        QFile f(dir.filePath(rel));
        struct stat st{};
        // lstat gives the mode of a symlink itself, not of its target. The permission bits are
        // printed in octal, so 0644 shows as "644", and a failed lstat shows "?".
        const bool known = ::lstat(QFile::encodeName(f.fileName()).constData(), &st) == 0;
        m_record.heading(QStringLiteral("  %1 (%2)").arg(rel, known ? QString::number(st.st_mode & 07777, 8) : QStringLiteral("?")));
        // The lock file gets only its name and mode, and a file that cannot be opened gets only
        // its heading.
        if (rel == QLatin1String("dovrek.lock") || !f.open(QIODevice::ReadOnly))
            continue;
        m_record.bytes(f.readAll(), QStringLiteral("    "));
    }
}

void Session::writeDatabase()
{
    m_record.raw(QStringLiteral("--- database"));
    Connection c(database());
    if (!c.open()) {
        m_record.raw(QStringLiteral("  (cannot be opened)"));
        return;
    }
    QSqlQuery q(c.db());
    for (const char *pragma : {"user_version", "journal_mode", "application_id"}) {
        if (q.exec(QStringLiteral("PRAGMA %1").arg(QLatin1String(pragma))) && q.next())
            m_record.heading(QStringLiteral("  %1: %2").arg(QLatin1String(pragma), q.value(0).toString()));
    }
    // The schema once a record: a session whose schema is the first one's says so.
    QStringList tables;
    QStringList schema;
    // Ordered by type and then name so the listing is stable. Entries with NULL sql get only their
    // header line.
    q.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"));
    while (q.next()) {
        schema.append(QStringLiteral("  %1 %2 (%3)").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString()));
        if (!q.value(3).isNull())
            for (const QString &line : q.value(3).toString().split(QLatin1Char('\n')))
                schema.append(QStringLiteral("    ") + escaped(line));
        if (q.value(0).toString() == QLatin1String("table"))
            tables.append(q.value(1).toString());
    }
    const QString text = schema.join(QLatin1Char('\n'));
    // The Record is shared by all sessions. The first session to get here stores its schema, a
    // later identical one writes a single line, and a different one is written in full.
    if (m_record.firstSchema().isEmpty()) {
        m_record.setFirstSchema(text, m_name);
        for (const QString &line : std::as_const(schema))
            m_record.heading(line);
    } else if (text == m_record.firstSchema()) {
        m_record.raw(QStringLiteral("  schema: as in %1").arg(m_record.firstSchemaSession()));
    } else {
        for (const QString &line : std::as_const(schema))
            m_record.heading(line);
    }
    QStringList empty;
    for (const QString &table : std::as_const(tables)) {
        // Identifiers are quoted with their own double quotes doubled, so any table or column name
        // can be used.
        const QString quoted = QLatin1Char('"') + QString(table).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        QStringList columns;
        QSqlQuery info(c.db());
        info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted));
        while (info.next())
            columns.append(info.value(1).toString());
        QStringList selected;
        for (const QString &col : std::as_const(columns))
            selected.append(QStringLiteral("quote(\"%1\")").arg(QString(col).replace(QLatin1Char('"'), QStringLiteral("\"\""))));
        QStringList rows;
        QSqlQuery all(c.db());
        if (!selected.isEmpty() && all.exec(QStringLiteral("SELECT %1 FROM %2").arg(selected.join(QStringLiteral(", ")), quoted))) {
            while (all.next()) {
                QStringList values;
                for (int i = 0; i < columns.size(); ++i)
                    values.append(columns.at(i) + QLatin1Char('=') + all.value(i).toString());
                rows.append(escaped(m_record.masking().apply(values.join(QStringLiteral(" | ")))));
            }
        }
        // Rows are sorted because the SELECT has no ORDER BY, so their order would not be fixed.
        std::sort(rows.begin(), rows.end());
        // Tables with no rows, or whose select failed, are collected into the single "empty:" line
        // at the end.
        if (rows.isEmpty()) {
            empty.append(table);
            continue;
        }
        m_record.heading(QStringLiteral("  rows of %1: %2").arg(table).arg(rows.size()));
        for (const QString &row : std::as_const(rows))
            m_record.raw(QStringLiteral("    ") + row);
    }
    m_record.raw(QStringLiteral("  empty: ") + empty.join(QLatin1Char(' ')));
}
