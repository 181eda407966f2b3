#include "transfer/ClaimStore.h"

#include "platform/PosixFile.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"
#include "transfer/JournalLine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSysInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------- claims in the database

namespace {

const QString kClaimTable = QStringLiteral("DOVREKTALEP");

// The claims of the dataset's rows, each whole.
QList<Claim> claimsIn(Dataset &ds);

} // namespace

QString claimWhen(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QStringLiteral("bilinmeyen bir zamanda");
}

void insertClaim(Database &db, const Claim &c)
{
    Dataset ds(&db, QStringLiteral("DsTalep"), {QStringLiteral("SELECT * FROM DOVREKTALEP WHERE TALEPID = -1")});
    ds.setUpdateTable(kClaimTable, QStringLiteral("TALEPID"));
    db.beginTransaction();
    try {
        ds.open();
        for (const OutcomeRow &r : c.rows) {
            ds.append();
            ds.setValue(QStringLiteral("KAYITID"), c.id);
            ds.setValue(QStringLiteral("TABLO"), r.table);
            ds.setValue(QStringLiteral("ANAHTAR"), keyText(r.key));
            ds.setValue(QStringLiteral("SURUM"), journal::rowGuardText(r));
            ds.setValue(QStringLiteral("KURULUM"), c.installation);
            ds.setValue(QStringLiteral("ISTASYON"), c.workstation);
            ds.setValue(QStringLiteral("KLASOR"), c.folder);
            ds.setValue(QStringLiteral("ZAMAN"), c.time);
            ds.post();
        }
        ds.close();
        db.commitTransaction();
    } catch (...) {
        ds.close();
        db.rollbackTransaction();
        throw;
    }
}

void dropClaim(Database &db, const QString &id)
{
    if (id.isEmpty())
        return;
    Dataset ds(&db, QStringLiteral("DsTalepSil"), {QStringLiteral("DELETE FROM DOVREKTALEP WHERE KAYITID = :KAYITID")});
    ds.setParam(QStringLiteral("KAYITID"), id);
    ds.execSql();
}

bool claimExists(Database &db, const QString &id)
{
    Dataset ds(&db, QStringLiteral("DsTalepVar"), {QStringLiteral("SELECT TALEPID FROM DOVREKTALEP WHERE KAYITID = :KAYITID")});
    ds.setParam(QStringLiteral("KAYITID"), id);
    ds.open();
    const bool there = !ds.isEmpty();
    ds.close();
    return there;
}

QList<Claim> claimsOnRow(Database &db, const QString &table, const QVariant &key)
{
    // Every row of each claim that names this one: a claim stands or goes with all its rows.
    Dataset ds(&db, QStringLiteral("DsTalepSatir"),
               {QStringLiteral("SELECT * FROM DOVREKTALEP WHERE KAYITID IN (SELECT KAYITID FROM DOVREKTALEP"
                               " WHERE TABLO = :TABLO AND ANAHTAR = :ANAHTAR)")});
    ds.setParam(QStringLiteral("TABLO"), table);
    ds.setParam(QStringLiteral("ANAHTAR"), keyText(key));
    ds.open();
    return claimsIn(ds);
}

QList<Claim> allClaims(Database &db)
{
    Dataset ds(&db, QStringLiteral("DsTalepler"), {QStringLiteral("SELECT * FROM DOVREKTALEP")});
    ds.open();
    return claimsIn(ds);
}

namespace {

QList<Claim> claimsIn(Dataset &ds)
{
    QList<Claim> claims;
    QHash<QString, qsizetype> at;
    if (!ds.isEmpty())
        ds.first();
    for (; !ds.eof(); ds.next()) {
        const QString id = ds.asString(QStringLiteral("KAYITID"));
        if (!at.contains(id)) {
            Claim c;
            c.id = id;
            c.installation = ds.asString(QStringLiteral("KURULUM"));
            c.workstation = ds.asString(QStringLiteral("ISTASYON"));
            c.folder = ds.asString(QStringLiteral("KLASOR"));
            c.time = ds.asDateTime(QStringLiteral("ZAMAN"));
            at.insert(id, claims.size());
            claims.append(c);
        }
        OutcomeRow r;
        if (journal::rowGuardFromText(ds.asBytes(QStringLiteral("SURUM")), &r))
            claims[at.value(id)].rows.append(r);
        else
            claims[at.value(id)].rows.append(OutcomeRow{}); // compared, it never stands
    }
    ds.close();
    return claims;
}

} // namespace

// ---------------------------------------------------------------- the installation

namespace {

// What "kurulum.kimlik" says: the id, and the workstation and folder it was last started in.
struct InstallationFile
{
    QString id, workstation, folder;
};

InstallationFile readInstallationFile(const QString &path)
{
    InstallationFile f;
    // No wait on a FIFO someone put in its place.
    const int fd = posixfile::openNoFollow(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return f;
    QByteArray bytes;
    const bool read = posixfile::openedNotAFile(fd).isEmpty() && posixfile::readAll(fd, &bytes, 4096);
    ::close(fd);
    if (!read || bytes.isEmpty())
        return f;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (QUuid::fromString(lines.value(0).trimmed()).isNull())
        return f;
    f.id = lines.value(0).trimmed();
    f.workstation = lines.value(1).trimmed();
    f.folder = lines.value(2).trimmed();
    return f;
}

// Written whole under its name (a copy beside it, flushed, renamed over it); the error, or empty.
QString writeInstallationFile(const QString &path, const InstallationFile &f)
{
    const QString tmp = path + QStringLiteral(".yeni");
    posixfile::unlinkName(tmp);
    const int fd = posixfile::openNoFollow(tmp, O_WRONLY | O_CREAT | O_EXCL);
    const QByteArray bytes = (f.id + QLatin1Char('\n') + f.workstation + QLatin1Char('\n') + f.folder + QLatin1Char('\n')).toUtf8();
    bool ok = fd >= 0 && posixfile::writeAll(fd, bytes) && ::fsync(fd) == 0;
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

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa{}, sb{};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

Installation Installation::of(const QString &folder, QString *problem)
{
    Installation inst;
    inst.workstation = QSysInfo::machineHostName();
    inst.folder = QDir::toNativeSeparators(QDir(folder).absolutePath());
    const QString path = QDir(folder).filePath(kKurulumDosyasi);
    const InstallationFile found = readInstallationFile(path);
    InstallationFile wanted{found.id, inst.workstation, inst.folder};
    if (!found.id.isEmpty() && !found.workstation.isEmpty()) {
        if (found.workstation != inst.workstation) {
            // Copied to another workstation: both may run, each is an installation of its own.
            wanted.id.clear();
        } else if (found.folder != inst.folder) {
            // Moved, the folder is the same installation; copied (the first folder still holds
            // the same id in a file of its own), the copy is another.
            const QString before = QDir(QDir::fromNativeSeparators(found.folder)).filePath(kKurulumDosyasi);
            if (!sameFile(before, path) && readInstallationFile(before).id == found.id)
                wanted.id.clear();
        }
    }
    if (wanted.id.isEmpty())
        wanted.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    if (wanted.id != found.id || wanted.workstation != found.workstation || wanted.folder != found.folder)
        error = writeInstallationFile(path, wanted);
    inst.id = readInstallationFile(path).id;
    // A kept id names it even when its new folder could not be written down.
    if (inst.id == wanted.id)
        return inst;
    // A new id that could not be written: known by where it runs (a moved folder is then
    // another installation).
    inst.id = QStringLiteral("yer-")
        + QString::fromLatin1(
              QCryptographicHash::hash((inst.workstation + QLatin1Char('\n') + inst.folder).toUtf8(), QCryptographicHash::Sha256)
                  .toHex()
                  .left(32));
    if (problem)
        *problem = QStringLiteral("Kurulum kimliği dosyası (%1) yazılamadı: %2")
                       .arg(QDir::toNativeSeparators(path), error.isEmpty() ? QString::fromLocal8Bit(std::strerror(EIO)) : error);
    return inst;
}
