// The program as an administrator of a Debian workstation meets it: installed into a folder of
// its own and started from there, its service unit verified and rated, whatever the folder is
// called; the program run with what of the unit's confinement can be had without the service
// manager; the data of an earlier layout moved into the folder, its kept records posted once,
// and the move refused where it would lose a file; the dependencies' script for a user without
// root's rights; every file it and its fixture tool make readable by its user only; and the run
// command on a database that a start made without the declaration application's tables, which
// that start names.
#include "KeptFixture.h"
#include "support/JournalFiles.h"
#include "support/LockingPeer.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>

using namespace kept;

namespace {

const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The permission bits of a file as the system has them (not Qt's view of the user's rights).
QString mode(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("<none>");
    return QString::number(st.st_mode & 07777, 8);
}

struct Result
{
    int code = -1;
    QByteArray out, err;
};

Result run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
           int ms = 60000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(ms))
        p.kill();
    p.waitForFinished(5000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(), p.readAllStandardError()};
}

// The program's environment without a display, and an instance name of the test's own.
QProcessEnvironment headless()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DOVREK_INSTANCE_NAME"), uniqueName());
    return env;
}

void startChild(QProcess &p, const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    p.setProcessEnvironment(env);
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    p.start(program, args);
    QVERIFY(p.waitForStarted());
}

Result install(const QString &prefix)
{
    return run(QStringLiteral(DOVREK_CMAKE),
               {QStringLiteral("--install"), QStringLiteral(DOVREK_BUILD_DIR), QStringLiteral("--prefix"), prefix});
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The values of a key of the unit, in their order.
QStringList unitValues(const QByteArray &unit, const QString &key)
{
    QStringList values;
    for (const QString &line : QString::fromUtf8(unit).split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char('=')))
            values << line.mid(key.size() + 1);
    return values;
}

QString ownerOf(const QString &path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("<none>");
    const struct passwd *pw = ::getpwuid(st.st_uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(st.st_uid);
}

// A system user of the test's own, made as the README makes "dovrek" and removed at the end;
// empty where users cannot be made (not root, or root of a user namespace only).
class ServiceUser
{
public:
    ServiceUser() = default;
    ServiceUser(const ServiceUser &) = delete;
    ServiceUser &operator=(const ServiceUser &) = delete;
    ~ServiceUser()
    {
        const Serialized one;
        // Another program may hold the user database's lock for a moment here too.
        for (int i = 0; i < 20 && !m_name.isEmpty(); ++i) {
            if (run(QStringLiteral("userdel"), {m_name}).code == 0)
                break;
            QTest::qWait(250);
        }
    }
    QString name()
    {
        if (m_tried)
            return m_name;
        m_tried = true;
        if (::geteuid() != 0 || ::access("/etc/passwd", W_OK) != 0 || QStandardPaths::findExecutable(QStringLiteral("useradd")).isEmpty())
            return {};
        const QString name = QStringLiteral("dovrektest%1").arg(::getpid());
        const Serialized one;
        // Another program may hold the user database's lock for a moment.
        for (int i = 0; i < 20 && m_name.isEmpty(); ++i) {
            const Result r = run(QStringLiteral("useradd"), {QStringLiteral("--system"), QStringLiteral("--user-group"),
                                                           QStringLiteral("--no-create-home"), QStringLiteral("--home-dir"),
                                                           QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
                                                           QStringLiteral("/usr/sbin/nologin"), name});
            if (r.code == 0)
                m_name = name;
            else
                QTest::qWait(250);
        }
        return m_name;
    }

private:
    // Two useradd side by side may give two new groups one id: the tests make and remove their
    // users one at a time.
    struct Serialized
    {
        int fd = ::open("/tmp/dovrektest-users.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        Serialized()
        {
            if (fd >= 0)
                ::flock(fd, LOCK_EX);
        }
        Serialized(const Serialized &) = delete;
        Serialized &operator=(const Serialized &) = delete;
        ~Serialized()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };
    bool m_tried = false;
    QString m_name;
};

// A folder in `in` that other users may pass through.
std::unique_ptr<QTemporaryDir> sharedBase(const QString &in)
{
    auto base = std::make_unique<QTemporaryDir>(QDir(in).filePath(QStringLiteral("tst_workstation-XXXXXX")));
    if (!base->isValid()
        || !QFile::setPermissions(base->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                    | QFileDevice::ExeOther))
        return nullptr;
    return base;
}

// What of the unit's confinement a process can give itself, in the child before the program:
// no memory made writable and executable (MemoryDenyWriteExecute, where the kernel has it) and
// sockets of the unit's address families only (RestrictAddressFamilies), refused as the
// service manager refuses them. False when it could not be had.
#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#define PR_GET_MDWE 66
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif
#if defined(__x86_64__)
constexpr quint32 kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr quint32 kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr quint32 kAuditArch = 0;
#endif

bool confineInChild()
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    if (::prctl(PR_GET_MDWE, 0, 0, 0, 0) >= 0 && ::prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0) != 0)
        return false;
    if (kAuditArch == 0)
        return true;
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socketpair, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EAFNOSUPPORT & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog prog = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
}

// The system calls the unit allows (its SystemCallFilter lines: the calls and groups of one
// allowed, of one that starts with "~" taken away), as systemd-analyze lists the groups, as a
// filter that refuses the others with EPERM (SystemCallErrorNumber) and every call of another
// architecture (SystemCallArchitectures=native); empty where it cannot be made. The numbers are
// libseccomp's, as systemd's own filter has them.
QByteArray systemCallFilter(const QString &analyze, const QStringList &unitLines)
{
    void *lib = ::dlopen("libseccomp.so.2", RTLD_NOW);
    if (!lib || kAuditArch == 0)
        return {};
    using Resolve = int (*)(const char *);
    const auto resolve = reinterpret_cast<Resolve>(::dlsym(lib, "seccomp_syscall_resolve_name"));
    if (!resolve)
        return {};
    std::function<QSet<QString>(const QString &)> expand = [&](const QString &group) {
        QSet<QString> names;
        const Result listed = run(analyze, {QStringLiteral("syscall-filter"), group});
        for (const QString &raw : QString::fromUtf8(listed.out).split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line == group)
                continue;
            if (line.startsWith(QLatin1Char('@')))
                names += expand(line);
            else
                names += line;
        }
        return names;
    };
    QSet<QString> allowed;
    for (const QString &line : unitLines) {
        const bool taken = line.startsWith(QLatin1Char('~'));
        for (const QString &item : line.mid(taken ? 1 : 0).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QSet<QString> names = item.startsWith(QLatin1Char('@')) ? expand(item) : QSet<QString>{item};
            if (taken)
                allowed -= names;
            else
                allowed += names;
        }
    }
    if (allowed.size() < 100)
        return {};
    QList<struct sock_filter> filter{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
    };
    for (const QString &name : allowed) {
        const int nr = resolve(name.toLatin1().constData());
        if (nr < 0)
            continue; // not a call of this architecture
        filter.append(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, quint32(nr), 0, 1));
        filter.append(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    filter.append(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    return QByteArray(reinterpret_cast<const char *>(filter.constData()), filter.size() * qsizetype(sizeof(struct sock_filter)));
}

// The last step of the confined start, in this test's own executable: the filter of a file
// taken on, then the program. Its arguments: the file, the program.
constexpr char kExecFiltered[] = "--exec-filtered";

int execFiltered(const char *filterFile, const char *program)
{
    std::vector<struct sock_filter> filter(4096);
    const int fd = ::open(filterFile, O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd < 0 ? -1 : ::read(fd, filter.data(), filter.size() * sizeof(struct sock_filter));
    if (n <= 0 || n % ssize_t(sizeof(struct sock_filter)) != 0)
        return 126;
    struct sock_fprog prog = {static_cast<unsigned short>(size_t(n) / sizeof(struct sock_filter)), filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) != 0)
        return 126;
    char *const args[] = {const_cast<char *>(program), nullptr};
    ::execv(program, args);
    return 127;
}

// In a mount namespace of its own, the file system as the unit leaves it to the program: all
// of it read-only (ProtectSystem=strict, ProtectKernelTunables, ProtectControlGroups) but the
// folder (ReadWritePaths), an empty /tmp of its own (PrivateTmp), no homes (ProtectHome), a
// /dev of the harmless devices (PrivateDevices), no other user's processes in /proc
// (ProtectProc=invisible); then the unit's user without capabilities,
// its umask, folder and environment. Arguments: the folder, the private /tmp, the user, the
// umask, then env's arguments (the variables and the program).
const char *const kConfinedStart = R"(set -eu
dir=$1 tmp=$2 user=$3 mask=$4; shift 4
mount --make-rprivate /
mount --bind "$dir" "$dir"
mount --bind "$tmp" /tmp
mount -t proc -o hidepid=invisible,nosuid,nodev,noexec proc /proc
mount --bind /proc/sys /proc/sys
mount -o remount,bind,ro /
findmnt -rno TARGET | while read -r t; do
  t=$(printf '%b' "$t")
  case "$t" in /|/dev|/dev/*|/proc|/tmp|"$dir") continue;; esac
  mount -o remount,bind,ro "$t"
done
for h in /home /root /run/user; do
  if [ -d "$h" ]; then mount -t tmpfs -o ro,mode=000 tmpfs "$h"; fi
done
mount -t tmpfs -o mode=755,nosuid,noexec tmpfs /dev
mknod -m 666 /dev/null c 1 3; mknod -m 666 /dev/zero c 1 5; mknod -m 666 /dev/full c 1 7
mknod -m 666 /dev/random c 1 8; mknod -m 666 /dev/urandom c 1 9; mknod -m 666 /dev/tty c 5 0
mkdir -m 1777 /dev/shm; ln -s /proc/self/fd /dev/fd
cd "$dir"
umask "$mask"
exec setpriv --reuid="$user" --regid="$user" --init-groups --inh-caps=-all --bounding-set=-all -- env -i "$@"
)";

QString missingTables(const QString &file, bool created)
{
    return QStringLiteral("HATA|Veritabanında Tarvo'nun tabloları yok: DOSYALAR, ADRES, KULLANICI, SABITLER, PROGRAMSTATUS, "
                          "FAALIYETRAPOREK (%1%2). Gömülü veritabanına eksik tabloları dovrek-fixture aracı ekler "
                          "(\"dovrek-fixture <dosya>\"; bash scripts/run.sh bunu her başlatmada yapar).\n")
        .arg(file, created ? QStringLiteral("; dosya şimdi oluşturuldu, DatabaseAdi yanlış yazılmış olabilir") : QString());
}

} // namespace

class TestWorkstation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "cmake --install" into a folder of its own: the program, its tool and the service unit
    // for that folder; from there the tool gives a new database the declaration application's
    // tables and the program starts on it, its files its user's alone, and ends on SIGTERM.
    void installedIntoAFolderOfItsOwn()
    {
        QTemporaryDir tmp;
        const QString prefix = QDir(tmp.path()).filePath(QStringLiteral("dovrek kurulum"));
        const Result install = run(QStringLiteral(DOVREK_CMAKE),
                                   {QStringLiteral("--install"), QStringLiteral(DOVREK_BUILD_DIR), QStringLiteral("--prefix"), prefix});
        QVERIFY2(install.code == 0, (install.out + install.err).constData());
        const QDir folder(prefix);
        QCOMPARE(folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name),
                 QStringList({QStringLiteral("dovrek"), QStringLiteral("dovrek-fixture"), QStringLiteral("dovrek.service")}));
        QCOMPARE(mode(folder.filePath(QStringLiteral("dovrek"))), QStringLiteral("755"));
        QCOMPARE(mode(folder.filePath(QStringLiteral("dovrek-fixture"))), QStringLiteral("755"));
        QCOMPARE(mode(folder.filePath(QStringLiteral("dovrek.service"))), QStringLiteral("644"));

        QFile unitFile(folder.filePath(QStringLiteral("dovrek.service")));
        QVERIFY(unitFile.open(QIODevice::ReadOnly));
        const QByteArray unit = unitFile.readAll();
        for (const QByteArray &line : {QByteArray("ExecStart=\":") + prefix.toUtf8() + "/dovrek\"",
                                       QByteArray("WorkingDirectory=") + prefix.toUtf8(), QByteArray("User=dovrek"),
                                       QByteArray("Environment=QT_QPA_PLATFORM=offscreen"), QByteArray("Restart=always"),
                                       QByteArray("RestartSec=10"), QByteArray("StartLimitIntervalSec=0"),
                                       QByteArray("StandardOutput=journal"), QByteArray("StandardError=journal")})
            QVERIFY2(unit.split('\n').contains(line), line.constData());

        // An installation over this one keeps what the program keeps there.
        const QString db = folder.filePath(QStringLiteral("tarvo.db"));
        const Result fixture = run(folder.filePath(QStringLiteral("dovrek-fixture")), {db});
        QVERIFY2(fixture.code == 0, fixture.err.constData());
        QCOMPARE(mode(db), QStringLiteral("600"));
        QProcess p;
        startChild(p, folder.filePath(QStringLiteral("dovrek")), {}, headless());
        QVERIFY2(waitForPublishedPort(db, p), p.readAllStandardError().constData());
        for (const char *name : {"tarvo.db", "tarvo.db-wal", "tarvo.db-shm", "dovrek.lock"})
            QCOMPARE(mode(folder.filePath(QLatin1String(name))), QStringLiteral("600"));
        QCOMPARE(endBySignal(p), 0);
        const Result again = run(QStringLiteral(DOVREK_CMAKE),
                                 {QStringLiteral("--install"), QStringLiteral(DOVREK_BUILD_DIR), QStringLiteral("--prefix"), prefix});
        QCOMPARE(again.code, 0);
        QVERIFY(QFileInfo(db).size() > 0);
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("dovrek.lock"))));

        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed here: the unit was not verified");
        // Warnings (an unknown key, a value it cannot read) leave the status 0: nothing may be said.
        const Result verify = run(analyze, {QStringLiteral("verify"), folder.filePath(QStringLiteral("dovrek.service"))});
        QVERIFY2(verify.code == 0 && verify.err.isEmpty() && verify.out.isEmpty(), (verify.out + verify.err).constData());
    }

    // The unit for folders whose names a unit file would read otherwise ("%" starts a specifier,
    // "$" a variable, a blank ends a word): systemd-analyze finds nothing to say of it, finds the
    // program where it names it, and rates its exposure at 5.0 or less.
    void unitForTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("dovrek");
        QTest::newRow("a blank") << QStringLiteral("dovrek kurulum");
        QTest::newRow("a percent sign") << QStringLiteral("dovrek%kurulum");
        QTest::newRow("specifiers") << QStringLiteral("%h%%n%");
        QTest::newRow("variables") << QStringLiteral("kurulum$HOME ${USER}");
        QTest::newRow("non-ASCII") << QStringLiteral("gümrük işlemleri");
    }

    void unitForTheFolder()
    {
        QFETCH(QString, name);
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is not installed here (bash scripts/deps.sh installs it): the unit was not verified");
        QTemporaryDir tmp;
        const QString prefix = QDir(tmp.path()).filePath(name);
        const Result installed = install(prefix);
        QVERIFY2(installed.code == 0, (installed.out + installed.err).constData());
        const QString unitPath = QDir(prefix).filePath(QStringLiteral("dovrek.service"));
        const QByteArray unit = readAll(unitPath);
        const QString escaped = QString(prefix).replace(QLatin1Char('%'), QStringLiteral("%%"));
        QCOMPARE(unitValues(unit, QStringLiteral("WorkingDirectory")), QStringList{escaped});
        QCOMPARE(unitValues(unit, QStringLiteral("ExecStart")), QStringList{QStringLiteral("\":%1/dovrek\"").arg(escaped)});
        QCOMPARE(unitValues(unit, QStringLiteral("ReadWritePaths")), QStringList{QStringLiteral("\"%1\"").arg(escaped)});

        // Warnings (an unknown key, a value it cannot read, a program it cannot find) leave the
        // status 0: nothing may be said.
        const Result verify = run(analyze, {QStringLiteral("verify"), unitPath});
        QVERIFY2(verify.code == 0 && verify.err.isEmpty() && verify.out.isEmpty(), (verify.out + verify.err).constData());
        const Result security = run(analyze, {QStringLiteral("security"), QStringLiteral("--offline=yes"), unitPath});
        const QRegularExpression overall(QStringLiteral("Overall exposure level for dovrek\\.service: (\\d+\\.\\d+)"));
        const QRegularExpressionMatch level = overall.match(QString::fromUtf8(security.out));
        QVERIFY2(security.code == 0 && level.hasMatch(), (security.out + security.err).constData());
        QVERIFY2(level.captured(1).toDouble() <= 5.0, security.out.constData());
    }

    // A folder whose name systemd takes in no program's path gets no unit, and the installation
    // says why instead of leaving a unit that systemd would refuse.
    void noUnitForTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a quote") << QStringLiteral("dovrek\"kurulum");
        QTest::newRow("an apostrophe") << QStringLiteral("dovrek'kurulum");
        QTest::newRow("a tab") << QStringLiteral("dovrek\tkurulum");
    }

    void noUnitForTheFolder()
    {
        QFETCH(QString, name);
        QTemporaryDir tmp;
        const QString prefix = QDir(tmp.path()).filePath(name);
        const Result installed = install(prefix);
        QVERIFY2(installed.code != 0 && installed.err.contains("A service unit cannot name a folder"),
                 (installed.out + installed.err).constData());
        QVERIFY(!QFile::exists(QDir(prefix).filePath(QStringLiteral("dovrek.service"))));
    }

    // The installed program as the unit starts it, with what of the unit's confinement can be
    // had without the service manager: it starts, sends a queued declaration to a loopback
    // service, writes its record and ends on SIGTERM, having written only in its folder (the
    // rest is read-only to it) and its own /tmp, every file there its user's alone.
    void runsConfinedAsTheUnitSays()
    {
        ServiceUser user;
        const QString name = user.name();
        if (name.isEmpty())
            QSKIP("only root can make the service's user: the confined start was not tried");
        for (const char *tool : {"unshare", "setpriv", "findmnt", "mknod"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed here: the confined start was not tried").arg(QLatin1String(tool))));
        const auto base = sharedBase(QStringLiteral("/var/tmp"));
        QVERIFY(base);
        const QString folder = QDir(base->path()).filePath(QStringLiteral("dovrek"));
        const Result installed = install(folder);
        QVERIFY2(installed.code == 0, (installed.out + installed.err).constData());

        Prog prog;
        queueDeclaration(prog.db(), 1, QStringLiteral("R-1"));
        prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-1"))));
        const QStringList data{QStringLiteral("dovrek.ini"), QStringLiteral("ServisAdresleri.ini"), QStringLiteral("tarvo.db")};
        QStringList chown{name + QLatin1Char(':') + name, folder};
        for (const QString &file : data) {
            QVERIFY(QFile::copy(QDir(prog.dir.path()).filePath(file), QDir(folder).filePath(file)));
            QVERIFY(QFile::setPermissions(QDir(folder).filePath(file), kOwnerOnly));
            chown << QDir(folder).filePath(file);
        }
        QCOMPARE(run(QStringLiteral("chown"), chown).code, 0);
        QVERIFY(QFile::setPermissions(folder, kOwnerOnly | QFileDevice::ExeOwner));

        // The start as the unit names it.
        const QByteArray unit = readAll(QDir(folder).filePath(QStringLiteral("dovrek.service")));
        QString exe = unitValues(unit, QStringLiteral("ExecStart")).value(0);
        QVERIFY2(exe.startsWith(QStringLiteral("\":")) && exe.endsWith(QLatin1Char('"')), unit.constData());
        exe = exe.mid(2).chopped(1).replace(QStringLiteral("%%"), QStringLiteral("%"));
        const QString workDir =
            unitValues(unit, QStringLiteral("WorkingDirectory")).value(0).replace(QStringLiteral("%%"), QStringLiteral("%"));
        const QString umask = unitValues(unit, QStringLiteral("UMask")).value(0);
        QVERIFY2(!umask.isEmpty(), unit.constData());
        QStringList env{QStringLiteral("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"),
                        QStringLiteral("HOME=") + workDir, QStringLiteral("USER=") + name, QStringLiteral("LOGNAME=") + name,
                        QStringLiteral("SHELL=/usr/sbin/nologin")};
        env += unitValues(unit, QStringLiteral("Environment"));
        QTemporaryDir ownTmp;
        QCOMPARE(::chmod(QFile::encodeName(ownTmp.path()).constData(), 01777), 0);
        // The system call filter last, taken on by a copy of this test where the program will
        // find it (its own /tmp).
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        const QByteArray callFilter =
            analyze.isEmpty() ? QByteArray() : systemCallFilter(analyze, unitValues(unit, QStringLiteral("SystemCallFilter")));
        const QStringList helpers{QStringLiteral("confine"), QStringLiteral("calls.bpf")};
        QStringList last{exe};
        if (analyze.isEmpty()) {
            qWarning("systemd-analyze is not installed here: the program runs without the unit's system call filter");
        } else {
            QVERIFY2(!callFilter.isEmpty(), "the unit's system call filter could not be made (libseccomp.so.2 missing?)");
            QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), QDir(ownTmp.path()).filePath(helpers[0])));
            QFile bpf(QDir(ownTmp.path()).filePath(helpers[1]));
            QVERIFY(bpf.open(QIODevice::WriteOnly) && bpf.write(callFilter) == callFilter.size());
            bpf.close();
            QVERIFY(bpf.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadOther));
            last = QStringList{QStringLiteral("/tmp/confine"), QLatin1String(kExecFiltered), QStringLiteral("/tmp/calls.bpf"), exe};
        }

        QProcess p;
        p.setChildProcessModifier([] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (!confineInChild())
                ::_exit(111);
        });
        p.start(QStringLiteral("unshare"), QStringList{QStringLiteral("-m"), QStringLiteral("bash"), QStringLiteral("-c"),
                                                       QLatin1String(kConfinedStart), QStringLiteral("bash"), workDir,
                                                       ownTmp.path(), name, umask}
                                               + env + last);
        QVERIFY(p.waitForStarted());
        QByteArray said;
        const auto heard = [&] {
            said += p.readAllStandardOutput() + p.readAllStandardError();
            return said;
        };
        const QString db = QDir(folder).filePath(QStringLiteral("tarvo.db"));
        const int port = waitForPublishedPort(db, p);
        QVERIFY2(port > 0, heard().constData());
        sendCommand(quint16(port), QStringLiteral("MSJ"));
        QVERIFY2(QTest::qWaitFor([&] { return query(db, QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = 1"
                                                                         " AND WSSTATU = 17 AND WSGUID = 'G-1'"))
                                              == 1; },
                                 30000),
                 heard().constData());
        QVERIFY(QTest::qWaitFor([&] { return query(db, QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")) == 0; },
                                15000));
        QCOMPARE(requestsFor(prog.sends, kKontrolPath, QStringLiteral("R-1")), 1);
        QCOMPARE(endBySignal(p), 0);
        // A write anywhere else would have failed, and said so.
        heard();
        QVERIFY2(!said.contains("Read-only file system") && !said.contains("Permission denied"), said.constData());

        const QStringList installedFiles{QStringLiteral("dovrek"), QStringLiteral("dovrek-fixture"), QStringLiteral("dovrek.service")};
        const QFileInfoList made = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
            + QDir(ownTmp.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QFileInfo &fi : made) {
            if (fi.absolutePath() == folder ? installedFiles.contains(fi.fileName()) : helpers.contains(fi.fileName()))
                continue;
            QVERIFY2(ownerOf(fi.filePath()) == name, qPrintable(fi.filePath()));
            // Beside the program's own files, the offscreen platform's font cache in its home
            // (.cache/fontconfig, which fontconfig makes readable to all, in a private folder).
            if (fi.absolutePath() == folder && fi.fileName() != QStringLiteral(".cache"))
                QVERIFY2(mode(fi.filePath()) == (fi.isDir() ? QStringLiteral("700") : QStringLiteral("600")),
                         qPrintable(fi.filePath() + QLatin1Char(' ') + mode(fi.filePath())));
        }
    }

    // The data of the earlier layout (build/, the program run there by root) moved into the
    // installation's folder by the README's step, then the program started there as the
    // service's user: the record the earlier program kept, stopped or killed while the
    // declaration application held the database, is posted, once, and nothing is sent again.
    void dataMovedIntoTheInstallation_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("stopped") << int(SIGTERM) << 0;
        QTest::newRow("killed") << int(SIGKILL) << -1;
    }

    void dataMovedIntoTheInstallation()
    {
        QFETCH(int, signo);
        QFETCH(int, exitCode);
        ServiceUser user;
        const QString name = user.name();
        if (name.isEmpty())
            QSKIP("only root can make the service's user: the move was not tried");
        Prog prog;
        queueDeclaration(prog.db(), 1, QStringLiteral("R-1"));
        prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-1"))).delayed(1000));
        QVERIFY2(prog.start(), prog.all().constData());
        {
            LockingPeer peer(prog.db(), prog.sends);
            sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
            QVERIFY2(prog.waitOut("HATA: R-1 nolu mesajın servis cevabı (GUID: G-1) veritabanına yazılamadı"), prog.all().constData());
            QCOMPARE(prog.journalEntries(), 1);
            QCOMPARE(endBySignal(prog.p, signo), exitCode);
            peer.release();
        }
        exec(prog.db(), QStringLiteral("UPDATE DOVREK SET DOVREKIPPORT = NULL"));
        const QString from = prog.dir.path();
        QCOMPARE(ownerOf(prog.db()), QStringLiteral("root"));

        // Beside the build folder, as /opt is beside the source tree.
        const auto base = sharedBase(QFileInfo(from).absolutePath());
        QVERIFY(base);
        const QString to = QDir(base->path()).filePath(QStringLiteral("dovrek kurulum"));
        const Result installed = install(to);
        QVERIFY2(installed.code == 0, (installed.out + installed.err).constData());
        const Result moved = run(QStringLiteral("bash"), {QStringLiteral(DOVREK_SOURCE_DIR "/packaging/move-data.sh"), from, to, name});
        QVERIFY2(moved.code == 0, (moved.out + moved.err).constData());
        QCOMPARE(mode(to), QStringLiteral("700"));
        QCOMPARE(ownerOf(to), name);
        for (const char *file : {"dovrek.ini", "ServisAdresleri.ini", "kurulum.kimlik", "tarvo.db", "bekleyenkayitlar.jsonl"}) {
            const QString at = QDir(to).filePath(QLatin1String(file));
            QVERIFY2(mode(at) == QStringLiteral("600") && ownerOf(at) == name, file);
            QVERIFY2(!QFile::exists(QDir(from).filePath(QLatin1String(file))), file);
        }

        prog.database = QDir(to).filePath(QStringLiteral("tarvo.db"));
        ProgramDir::Start how;
        how.from = to;
        how.prefix = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=") + name, QStringLiteral("--regid=") + name,
                                 QStringLiteral("--init-groups"), QStringLiteral("--inh-caps=-all"),
                                 QStringLiteral("--bounding-set=-all"), QStringLiteral("--")};
        QVERIFY2(prog.start(how), prog.all().constData());
        QVERIFY2(prog.waitFor(QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE q JOIN WSMESAJ m ON m.WSMESAJID = q.WSMQWSMESAJID"
                                             " WHERE q.WSMESAJQUEID = 1 AND q.WSMQGUID = 'G-1' AND m.WSGUID = 'G-1'"
                                             " AND q.WSMQSTATU = 17 AND m.WSSTATU = 17"),
                              1, 10000),
                 prog.all().constData());
        QVERIFY2(prog.waitOut("R-1 nolu mesajın servis cevabı (GUID: G-1) önceki çalışmadan kalan kaydıyla yazıldı."),
                 prog.all().constData());
        sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
        QVERIFY(prog.waitIdle());
        QVERIFY(journalfiles::holdsNothing(QDir(to).filePath(kJournal)));
        QCOMPARE(prog.sends.requestCount(), 1);
        QCOMPARE(endBySignal(prog.p), 0);
        QCOMPARE(ownerOf(QDir(to).filePath(QStringLiteral("dovrek.lock"))), name);
    }

    // The move stands back, moving nothing, where a file would be lost or a program works the
    // files: a database or a lone log already in the folder, the program running in the
    // build folder, the declaration application with the database open.
    void moveRefused_data()
    {
        QTest::addColumn<QString>("inTheFolder");
        QTest::addColumn<bool>("programRunning");
        QTest::addColumn<bool>("databaseOpen");
        QTest::newRow("a database in the folder") << QStringLiteral("tarvo.db") << false << false;
        QTest::newRow("a lone log in the folder") << QStringLiteral("tarvo.db-wal") << false << false;
        QTest::newRow("settings in the folder") << QStringLiteral("dovrek.ini") << false << false;
        QTest::newRow("the program running") << QString() << true << false;
        QTest::newRow("the database open") << QString() << false << true;
    }

    void moveRefused()
    {
        QFETCH(QString, inTheFolder);
        QFETCH(bool, programRunning);
        QFETCH(bool, databaseOpen);
        TempAppDir from(TempAppDir::Contents::CurrentSchema);
        QTemporaryDir base;
        const QString to = QDir(base.path()).filePath(QStringLiteral("dovrek"));
        QVERIFY(QDir().mkpath(to));
        const QDir source(from.path());
        {
            QFile journal(source.filePath(kJournal));
            QVERIFY(journal.open(QIODevice::WriteOnly));
            journal.write("{}\n");
        }
        const QStringList kept = source.entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
        QVERIFY(kept.contains(QStringLiteral("tarvo.db")) && kept.contains(QStringLiteral("dovrek.ini")));
        if (!inTheFolder.isEmpty()) {
            QFile planted(QDir(to).filePath(inTheFolder));
            QVERIFY(planted.open(QIODevice::WriteOnly));
            planted.write("eski");
        }
        int lockFd = -1;
        if (programRunning) {
            lockFd = ::open(QFile::encodeName(source.filePath(QStringLiteral("dovrek.lock"))).constData(), O_RDWR | O_CREAT, 0600);
            QVERIFY(lockFd >= 0);
            QCOMPARE(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
        }
        const QString connection = uniqueName();
        if (databaseOpen) {
            QSqlDatabase peer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            peer.setDatabaseName(from.dbPath());
            QVERIFY(peer.open());
            QSqlQuery q(peer);
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) && q.next());
        }
        const struct passwd *me = ::getpwuid(::geteuid());
        QVERIFY(me);
        const Result moved = run(QStringLiteral("bash"), {QStringLiteral(DOVREK_SOURCE_DIR "/packaging/move-data.sh"), from.path(), to,
                                                          QString::fromLocal8Bit(me->pw_name)});
        if (lockFd >= 0)
            ::close(lockFd);
        QSqlDatabase::removeDatabase(connection);
        QVERIFY2(moved.code != 0 && moved.err.contains("Nothing was moved."), (moved.out + moved.err).constData());
        for (const QString &file : kept)
            QVERIFY2(source.exists(file), qPrintable(file));
        QCOMPARE(QDir(to).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden),
                 inTheFolder.isEmpty() ? QStringList() : QStringList{inTheFolder});
    }

    // scripts/deps.sh for a user who cannot have root's rights says so in its own words, with
    // what to install and how; through a sudo that may, it installs. dpkg-query is made to find
    // every package missing; sudo is a stand-in.
    void depsWithoutRootRights_data()
    {
        QTest::addColumn<QString>("sudo"); // the stand-in's script; empty: no sudo
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        QTest::newRow("no sudo") << QString() << 1 << QStringLiteral("there is no sudo here");
        QTest::newRow("sudo refuses") << QStringLiteral("echo \"sudo: $(id -un) is not in the sudoers file.\" >&2; exit 1") << 1
                                      << QStringLiteral("could not have root's rights through sudo");
        QTest::newRow("sudo may") << QStringLiteral("[ \"$1\" = -v ] || echo \"$*\" >>\"$(dirname \"$0\")/asked\"; exit 0") << 0
                                  << QString();
    }

    void depsWithoutRootRights()
    {
        QFETCH(QString, sudo);
        QFETCH(int, code);
        QFETCH(QString, said);
        QStringList as;
        if (::geteuid() == 0) {
            if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                QSKIP("setpriv is not installed here: no user without root's rights to run it as");
            as = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                             QStringLiteral("--clear-groups"), QStringLiteral("--")};
        }
        QTemporaryDir tmp;
        QVERIFY(QFile::setPermissions(tmp.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
        const QDir bin(tmp.path());
        const auto script = [&](const QString &name, const QString &body) {
            QFile f(bin.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\n" + body.toUtf8() + "\n");
            f.close();
            QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther));
        };
        script(QStringLiteral("dpkg-query"), QStringLiteral("exit 1"));
        if (!sudo.isEmpty())
            script(QStringLiteral("sudo"), sudo);
        // Only what the script needs besides, so that no sudo of the machine answers.
        for (const char *tool : {"grep", "id", "env", "dirname"})
            QVERIFY(QFile::link(QStandardPaths::findExecutable(QLatin1String(tool)), bin.filePath(QLatin1String(tool))));
        QVERIFY(QFile::copy(QStringLiteral(DOVREK_SOURCE_DIR "/scripts/deps.sh"), bin.filePath(QStringLiteral("deps.sh"))));
        QVERIFY(QFile::setPermissions(bin.filePath(QStringLiteral("deps.sh")), QFileDevice::ReadOwner | QFileDevice::ReadOther));

        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), tmp.path());
        const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        const QStringList command = as + QStringList{bash, bin.filePath(QStringLiteral("deps.sh"))};
        const Result r = run(command.first(), command.mid(1), env);
        QVERIFY2(r.code == code, (r.out + r.err).constData());
        if (code != 0) {
            const QString err = QString::fromUtf8(r.err);
            QVERIFY2(err.contains(said) && err.contains(QStringLiteral("apt-get install")) && err.contains(QStringLiteral(" tdsodbc "))
                         && !err.contains(QStringLiteral("sudoers")),
                     r.err.constData());
        } else {
            const QByteArray asked = readAll(bin.filePath(QStringLiteral("asked")));
            QVERIFY2(asked.contains("apt-get install -y -q --no-install-recommends g++ "), asked.constData());
        }
    }

    // What an accepted call leaves in the folder while its post waits for the declaration
    // application's lock, and after: the journal and the working files are the user's alone,
    // like the database's side files.
    void journalAndWorkingFiles()
    {
        Prog prog;
        queueDeclaration(prog.db(), 1, QStringLiteral("R-1"));
        prog.sends.enqueue(FakeReply::envelope(acceptedAnswer(Kind::Control, QStringLiteral("G-1"))).delayed(1000));
        QVERIFY2(prog.start(), prog.all().constData());
        {
            LockingPeer peer(prog.db(), prog.sends);
            sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
            QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(prog.journal()); }, 20000), prog.all().constData());
            QCOMPARE(mode(prog.journal()), QStringLiteral("600"));
            QVERIFY(peer.locked());
            peer.release();
        }
        QVERIFY2(prog.waitFor(QStringLiteral("SELECT WSSTATU FROM WSMESAJ WHERE WSMESAJID = 1"), 17), prog.all().constData());
        QVERIFY(prog.waitIdle());
        const QDir folder(prog.dir.path());
        for (const char *name : {"tempgidecek.xml", "sonuc.xml", "tarvo.db-wal", "tarvo.db-shm"})
            QCOMPARE(mode(folder.filePath(QLatin1String(name))), QStringLiteral("600"));
        QCOMPARE(endBySignal(prog.p), 0);
    }

    // A start before the run command (or with a mistyped DatabaseAdi) makes an empty database
    // and says which tables it lacks, in which file; it creates none of its own there. The run
    // command then gives that file the declaration application's tables, and the program
    // starts. The run command's build step stands aside: the program and the tool are copies.
    void runCommandOnADatabaseWithoutTheTables()
    {
        QTemporaryDir tree;
        const QDir root(tree.path());
        QVERIFY(root.mkpath(QStringLiteral("scripts")) && root.mkpath(QStringLiteral("build/tools")));
        QVERIFY(QFile::copy(QStringLiteral(DOVREK_SOURCE_DIR "/scripts/run.sh"), root.filePath(QStringLiteral("scripts/run.sh"))));
        QFile build(root.filePath(QStringLiteral("scripts/build.sh")));
        QVERIFY(build.open(QIODevice::WriteOnly));
        build.write("#!/usr/bin/env bash\nexit 0\n");
        build.close();
        for (const auto &[from, to] : {std::pair{QStringLiteral(DOVREK_EXE), QStringLiteral("build/dovrek")},
                                       std::pair{QStringLiteral(DOVREK_FIXTURE_EXE), QStringLiteral("build/tools/dovrek-fixture")}}) {
            QVERIFY(QFile::copy(from, root.filePath(to)));
            QVERIFY(QFile::setPermissions(root.filePath(to), QFile::permissions(from)));
        }
        const QString db = root.filePath(QStringLiteral("build/tarvo.db"));
        const QProcessEnvironment env = headless();

        for (const bool created : {true, false}) {
            const Result start = run(root.filePath(QStringLiteral("build/dovrek")), {}, env, 30000);
            QCOMPARE(start.code, 1);
            QVERIFY2(start.err.contains(missingTables(db, created).toUtf8()), start.err.constData());
        }
        QCOMPARE(mode(db), QStringLiteral("600"));
        {
            Database check;
            check.setConnection(Database::Engine::SQLite, db);
            check.open(Database::OpenMode::ExistingOnly);
            QVERIFY(!check.tableInfo(QStringLiteral("WSMESAJ")).exists);
        }

        QProcess p;
        startChild(p, QStringLiteral("bash"), {root.filePath(QStringLiteral("scripts/run.sh"))}, env);
        QVERIFY2(waitForPublishedPort(db, p), p.readAllStandardError().constData());
        QCOMPARE(endBySignal(p), 0);
        QCOMPARE(mode(db), QStringLiteral("600"));
    }
};

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], kExecFiltered) == 0)
        return execFiltered(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    TestWorkstation tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_workstation.moc"
