#include "transfer/Installation.h"

#include "platform/PosixFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QString kMachineKey = QStringLiteral("makine=");
const QString kFolderKey = QStringLiteral("klasor-kimlik=");
const QString kFormerKey = QStringLiteral("onceki=");
// A chain of copies of copies names its older ids; the file stays small.
constexpr qsizetype kMaxFormerIds = 16;

// What tells the folder itself from a copy of it: its inode (a rename or a move within the
// file system keeps it) and its birth time (a folder that got a deleted one's inode is
// another), on its file system, known by its device or, where the device number changes
// from boot to boot, by the file system's own id.
struct FolderKey
{
    quint64 dev = 0, ino = 0, fsid = 0;
    QString born; // empty where the file system keeps no birth time
    bool valid = false;

    QString text() const
    {
        return valid ? QStringLiteral("%1:%2:%3:%4").arg(dev).arg(ino).arg(born.isEmpty() ? QStringLiteral("-") : born).arg(fsid, 0, 16)
                     : QString();
    }
    static FolderKey fromText(const QString &s)
    {
        FolderKey k;
        const QStringList parts = s.split(QLatin1Char(':'));
        if (parts.size() != 4)
            return k;
        bool okDev = false, okIno = false, okFs = false;
        k.dev = parts[0].toULongLong(&okDev);
        k.ino = parts[1].toULongLong(&okIno);
        k.born = parts[2] == QLatin1String("-") ? QString() : parts[2];
        k.fsid = parts[3].toULongLong(&okFs, 16);
        k.valid = okDev && okIno && okFs;
        return k;
    }
    bool sameAs(const FolderKey &o) const
    {
        if (!valid || !o.valid || ino != o.ino)
            return false;
        if (!born.isEmpty() && !o.born.isEmpty() && born != o.born)
            return false;
        return dev == o.dev || (fsid != 0 && fsid == o.fsid);
    }
};

FolderKey folderKey(const QString &folder)
{
    FolderKey k;
    const QByteArray name = QFile::encodeName(folder);
    struct statx sx = {};
    if (::statx(AT_FDCWD, name.constData(), 0, STATX_INO | STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_INO)) {
        k.dev = (quint64(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
        k.ino = sx.stx_ino;
        if (sx.stx_mask & STATX_BTIME)
            k.born = QStringLiteral("%1.%2").arg(sx.stx_btime.tv_sec).arg(sx.stx_btime.tv_nsec);
    } else {
        // A kernel or a container's filter without statx: the inode alone.
        struct stat st = {};
        if (::stat(name.constData(), &st) != 0)
            return k;
        k.dev = (quint64(major(st.st_dev)) << 32) | minor(st.st_dev);
        k.ino = st.st_ino;
    }
    struct statfs fs = {};
    if (::statfs(name.constData(), &fs) == 0) {
        quint32 halves[2] = {};
        static_assert(sizeof(fs.f_fsid) == sizeof(halves));
        std::memcpy(halves, &fs.f_fsid, sizeof(halves));
        k.fsid = (quint64(halves[0]) << 32) | halves[1];
    }
    k.valid = true;
    return k;
}

// What "kurulum.kimlik" says: the id, the host name and folder of the last start (shown, and
// all that an older version wrote), the machine and the folder it was made in, and the ids
// the folder had before.
struct InstallationFile
{
    QString id, workstation, folder;
    bool hasPlace = false; // written by this version: the machine and folder lines are there
    QString machine;
    FolderKey key;
    QStringList former;
};

bool isUuid(const QString &s)
{
    return !QUuid::fromString(s).isNull();
}

InstallationFile readInstallationFile(const QString &path)
{
    InstallationFile f;
    // No wait on a FIFO someone put in its place.
    const int fd = posixfile::openNoFollow(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return f;
    QByteArray bytes;
    const bool read = posixfile::openedNotAFile(fd).isEmpty() && posixfile::readAll(fd, &bytes, 16384);
    ::close(fd);
    if (!read || bytes.isEmpty())
        return f;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!isUuid(lines.value(0).trimmed()))
        return f;
    f.id = lines.value(0).trimmed();
    f.workstation = lines.value(1).trimmed();
    f.folder = lines.value(2).trimmed();
    bool machine = false, place = false;
    for (qsizetype i = 3; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(kMachineKey)) {
            f.machine = line.mid(kMachineKey.size());
            machine = true;
        } else if (line.startsWith(kFolderKey)) {
            f.key = FolderKey::fromText(line.mid(kFolderKey.size()));
            place = true;
        } else if (line.startsWith(kFormerKey) && isUuid(line.mid(kFormerKey.size()))) {
            f.former.append(line.mid(kFormerKey.size()));
        }
    }
    f.hasPlace = machine && place;
    return f;
}

QByteArray fileText(const InstallationFile &f)
{
    QString s = f.id + QLatin1Char('\n') + f.workstation + QLatin1Char('\n') + f.folder + QLatin1Char('\n') + kMachineKey + f.machine
        + QLatin1Char('\n') + kFolderKey + f.key.text() + QLatin1Char('\n');
    for (const QString &id : f.former)
        s += kFormerKey + id + QLatin1Char('\n');
    return s.toUtf8();
}

// Written whole under its name (a copy beside it, flushed, renamed over it); the error, or empty.
QString writeInstallationFile(const QString &path, const InstallationFile &f)
{
    const QString tmp = path + QStringLiteral(".yeni");
    posixfile::unlinkName(tmp);
    const int fd = posixfile::openNoFollow(tmp, O_WRONLY | O_CREAT | O_EXCL);
    bool ok = fd >= 0 && posixfile::writeAll(fd, fileText(f)) && ::fsync(fd) == 0;
    int err = errno;
    if (fd >= 0)
        ::close(fd);
    if (ok && ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        err = errno;
    }
    if (ok) {
        posixfile::syncFolderOf(path);
        return QString();
    }
    posixfile::unlinkName(tmp);
    // A folder in the file's place takes no file.
    struct stat st = {};
    if (fd >= 0 && posixfile::lstatOf(path, &st) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return posixfile::notAFile(st.st_mode);
    return posixfile::systemError(err ? err : EIO);
}

// The machine's id as systemd or D-Bus keep it; empty when neither is there.
QString readMachineId()
{
    static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    for (const char *name : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const int fd = posixfile::openFollowing(QString::fromLatin1(name), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            continue;
        QByteArray bytes;
        const bool read = posixfile::openedNotAFile(fd).isEmpty() && posixfile::readAll(fd, &bytes, 128);
        ::close(fd);
        const QString id = QString::fromLatin1(bytes).trimmed();
        if (read && hex32.match(id).hasMatch())
            return id;
    }
    return QString();
}

} // namespace

Installation::Machine Installation::Machine::thisOne()
{
    return Machine{readMachineId(), QSysInfo::machineHostName()};
}

Installation Installation::of(const QString &folder, QString *problem)
{
    return of(folder, problem, Machine::thisOne());
}

Installation Installation::of(const QString &folder, QString *problem, const Machine &machine)
{
    Installation inst;
    inst.workstation = machine.hostName;
    inst.machine = machine.id;
    inst.folder = QDir::toNativeSeparators(QDir(folder).absolutePath());
    const QString path = QDir(folder).filePath(kKurulumDosyasi);
    const InstallationFile found = readInstallationFile(path);
    InstallationFile wanted = found;
    wanted.workstation = inst.workstation;
    wanted.folder = inst.folder;
    wanted.machine = inst.machine;
    wanted.key = folderKey(folder);
    wanted.hasPlace = true;
    bool same = false;
    if (found.hasPlace) {
        // Only this folder on this machine holds the file it made; whoever reads it elsewhere
        // (a copy, a backup restored, another machine) is another installation, whichever
        // starts first and whatever it can read of the first folder.
        same = found.machine == inst.machine && found.key.sameAs(wanted.key);
    } else if (!found.id.isEmpty()) {
        // An older version's file knows the folder by its path and host name alone.
        same = !found.workstation.isEmpty() && found.workstation == inst.workstation && found.folder == inst.folder;
    }
    if (!same) {
        if (!found.id.isEmpty()) {
            wanted.former.removeAll(found.id);
            wanted.former.append(found.id);
            if (wanted.former.size() > kMaxFormerIds)
                wanted.former = wanted.former.mid(wanted.former.size() - kMaxFormerIds);
        }
        wanted.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    inst.formerIds = wanted.former;
    QString error;
    if (fileText(wanted) != fileText(found) || !found.hasPlace)
        error = writeInstallationFile(path, wanted);
    inst.id = readInstallationFile(path).id;
    // A kept id names it even when its new path or host name could not be written down.
    if (inst.id == wanted.id)
        return inst;
    // A new id that could not be written: known by where it runs (a moved folder is then
    // another installation).
    const QString where = (inst.machine.isEmpty() ? inst.workstation : inst.machine) + QLatin1Char('\n') + inst.folder;
    inst.id = QStringLiteral("yer-")
        + QString::fromLatin1(QCryptographicHash::hash(where.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
    if (problem)
        *problem = QStringLiteral("Kurulum kimliği dosyası (%1) yazılamadı: %2")
                       .arg(QDir::toNativeSeparators(path), error.isEmpty() ? QString::fromLocal8Bit(std::strerror(EIO)) : error);
    return inst;
}
