#include "transfer/OutcomeJournal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace journal {

namespace {

// 1: a whole outcome a line, the file written anew each time (no id, no database, no checksum).
constexpr int kLegacyVersion = 1;
constexpr int kVersion = 2;

bool plainName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,127}$"));
    return re.match(name).hasMatch();
}

QJsonArray encodeValue(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return {QStringLiteral("n")};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return {QStringLiteral("b"), v.toBool()};
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return {QStringLiteral("i"), QString::number(v.toLongLong())};
    case QMetaType::Double:
    case QMetaType::Float:
        return {QStringLiteral("d"), v.toDouble()};
    case QMetaType::QDateTime:
        return {QStringLiteral("t"), v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))};
    case QMetaType::QByteArray:
        return {QStringLiteral("x"), QString::fromLatin1(v.toByteArray().toBase64())};
    default:
        return {QStringLiteral("s"), v.toString()};
    }
}

bool decodeValue(const QJsonValue &j, QVariant *out)
{
    if (!j.isArray())
        return false;
    const QJsonArray a = j.toArray();
    if (a.isEmpty() || !a.at(0).isString())
        return false;
    const QString tag = a.at(0).toString();
    if (tag == QLatin1String("n") && a.size() == 1) {
        *out = QVariant();
        return true;
    }
    if (a.size() != 2)
        return false;
    const QJsonValue v = a.at(1);
    if (tag == QLatin1String("b") && v.isBool()) {
        *out = v.toBool();
    } else if (tag == QLatin1String("i") && v.isString()) {
        bool ok = false;
        const qlonglong n = v.toString().toLongLong(&ok);
        if (!ok)
            return false;
        *out = n;
    } else if (tag == QLatin1String("d") && v.isDouble()) {
        *out = v.toDouble();
    } else if (tag == QLatin1String("t") && v.isString()) {
        const QDateTime t = QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        if (!t.isValid())
            return false;
        *out = t;
    } else if (tag == QLatin1String("x") && v.isString()) {
        const auto r = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r)
            return false;
        *out = r.decoded;
    } else if (tag == QLatin1String("s") && v.isString()) {
        *out = v.toString();
    } else {
        return false;
    }
    return true;
}


QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// ---------------------------------------------------------------- outcome as JSON

QJsonObject outcomeJson(const AcceptedOutcome &o)
{
    QJsonArray rows;
    for (const OutcomeRow &r : o.rows) {
        QJsonArray values;
        for (const OutcomeRow::Value &v : r.values)
            values.append(QJsonArray{v.field, encodeValue(v.value), v.least});
        QJsonArray state;
        for (const auto &[field, text] : r.state)
            state.append(QJsonArray{field, text});
        QJsonObject row{
            {QStringLiteral("table"), r.table},
            {QStringLiteral("keyField"), r.keyField},
            {QStringLiteral("key"), encodeValue(r.key)},
            {QStringLiteral("values"), values},
            {QStringLiteral("removed"), r.removed},
            {QStringLiteral("state"), state},
        };
        if (r.legacyFields.isEmpty()) {
            QJsonArray version;
            for (const VersionFact &f : r.version)
                version.append(QJsonArray{f.name, QString::fromLatin1(f.digest.toHex())});
            row.insert(QStringLiteral("version"), version);
        } else {
            row.insert(QStringLiteral("legacyVersion"), QJsonArray::fromStringList(r.legacyFields));
            row.insert(QStringLiteral("digest"), QString::fromLatin1(r.legacyDigest.toHex()));
        }
        rows.append(row);
    }
    QJsonArray guidList;
    for (const GuidListEntry &g : o.guidList)
        guidList.append(QJsonObject{{QStringLiteral("dosyaId"), g.dosyaId},
                                    {QStringLiteral("guid"), g.guid},
                                    {QStringLiteral("refId"), g.refId},
                                    {QStringLiteral("tur"), g.tur}});
    return QJsonObject{{QStringLiteral("reference"), o.reference},
                       {QStringLiteral("guid"), o.guid},
                       {QStringLiteral("medos"), o.medos},
                       {QStringLiteral("rows"), rows},
                       {QStringLiteral("guidList"), guidList}};
}

// A digest as the journal writes it: hex, of SHA-256's length.
bool readDigest(const QJsonValue &v, QByteArray *out)
{
    if (!v.isString())
        return false;
    const QByteArray d = QByteArray::fromHex(v.toString().toLatin1());
    if (d.size() != 32)
        return false;
    *out = d;
    return true;
}

// False for anything this program does not write: every table, key and carried name must be
// of the outcome tables, every field a plain name (they are joined into SQL text).
bool outcomeFromJson(const QJsonObject &e, int version, AcceptedOutcome *out)
{
    if (!e.value(QStringLiteral("reference")).isString() || !e.value(QStringLiteral("guid")).isString()
        || !e.value(QStringLiteral("rows")).isArray())
        return false;
    AcceptedOutcome o(e.value(QStringLiteral("reference")).toString());
    o.guid = e.value(QStringLiteral("guid")).toString();
    o.medos = e.value(QStringLiteral("medos")).toBool();
    const QJsonArray rows = e.value(QStringLiteral("rows")).toArray();
    if (rows.isEmpty())
        return false;
    for (const QJsonValue &rv : rows) {
        if (!rv.isObject())
            return false;
        const QJsonObject j = rv.toObject();
        OutcomeRow r;
        r.table = j.value(QStringLiteral("table")).toString();
        r.keyField = j.value(QStringLiteral("keyField")).toString();
        const OutcomeTable *table = outcomeTable(r.table, r.keyField);
        if (!table || !decodeValue(j.value(QStringLiteral("key")), &r.key) || r.key.isNull())
            return false;
        for (const QJsonValue &vv : j.value(QStringLiteral("values")).toArray()) {
            const QJsonArray a = vv.toArray();
            OutcomeRow::Value v;
            if (a.size() != 3 || !a.at(0).isString() || !a.at(2).isBool() || !decodeValue(a.at(1), &v.value))
                return false;
            v.field = a.at(0).toString();
            v.least = a.at(2).toBool();
            if (!plainName(v.field))
                return false;
            r.values.append(v);
        }
        r.removed = j.value(QStringLiteral("removed")).toBool();
        for (const QJsonValue &sv : j.value(QStringLiteral("state")).toArray()) {
            const QJsonArray a = sv.toArray();
            if (a.size() != 2 || !a.at(0).isString() || !a.at(1).isString() || !plainName(a.at(0).toString()))
                return false;
            r.state.append({a.at(0).toString(), a.at(1).toString()});
        }
        if (version == kLegacyVersion || j.contains(QStringLiteral("legacyVersion"))) {
            const QJsonArray fields = j.value(version == kLegacyVersion ? QStringLiteral("version") : QStringLiteral("legacyVersion")).toArray();
            for (const QJsonValue &fv : fields) {
                if (!fv.isString() || !plainName(fv.toString()))
                    return false;
                r.legacyFields.append(fv.toString());
            }
            if (!readDigest(j.value(QStringLiteral("digest")), &r.legacyDigest))
                return false;
        } else {
            for (const QJsonValue &fv : j.value(QStringLiteral("version")).toArray()) {
                const QJsonArray a = fv.toArray();
                VersionFact f;
                if (a.size() != 2 || !a.at(0).isString() || !readDigest(a.at(1), &f.digest))
                    return false;
                f.name = a.at(0).toString();
                if (!plainName(f.name) && !table->carriedRows(f.name))
                    return false;
                r.version.append(f);
            }
        }
        o.rows.append(r);
    }
    for (const QJsonValue &gv : e.value(QStringLiteral("guidList")).toArray()) {
        const QJsonObject g = gv.toObject();
        if (!g.value(QStringLiteral("guid")).isString() || !g.value(QStringLiteral("refId")).isString())
            return false;
        o.guidList.append(GuidListEntry{g.value(QStringLiteral("dosyaId")).toInt(), g.value(QStringLiteral("guid")).toString(),
                                        g.value(QStringLiteral("refId")).toString(), g.value(QStringLiteral("tur")).toInt(1)});
    }
    *out = o;
    return true;
}

// ---------------------------------------------------------------- lines

// A line is {"sum":"<checksum>","kayit":<payload>}: the checksum is over the payload's bytes
// as they stand, so the line is still one JSON object.
const QByteArray kSumHead = "{\"sum\":\"";
const QByteArray kPayloadHead = "\",\"kayit\":";
constexpr int kSumLength = 32; // hex of the first 16 bytes of SHA-256

QByteArray checksum(const QByteArray &payload)
{
    return QCryptographicHash::hash(payload, QCryptographicHash::Sha256).left(kSumLength / 2).toHex();
}

QByteArray framed(const QJsonObject &payload)
{
    const QByteArray p = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    return kSumHead + checksum(p) + kPayloadHead + p + '}';
}

// The payload of a whole line; empty when the line is torn or not of this form.
QByteArray payloadOf(const QByteArray &line)
{
    const qsizetype headSize = kSumHead.size() + kSumLength + kPayloadHead.size();
    if (line.size() <= headSize + 1 || !line.startsWith(kSumHead) || !line.endsWith('}'))
        return QByteArray();
    if (line.mid(kSumHead.size() + kSumLength, kPayloadHead.size()) != kPayloadHead)
        return QByteArray();
    const QByteArray payload = line.mid(headSize, line.size() - headSize - 1);
    if (checksum(payload) != line.mid(kSumHead.size(), kSumLength))
        return QByteArray();
    return payload;
}

bool plainId(const QString &id)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9-]{1,80}$"));
    return re.match(id).hasMatch();
}

// ---------------------------------------------------------------- files

// Opens without following a link in the name's place.
int openFile(const QString &path, int flags, mode_t mode = 0600)
{
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

bool readAll(int fd, QByteArray *out)
{
    QByteArray bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        bytes.append(buf, n);
    }
    *out = bytes;
    return true;
}

// The folder's entry of a new, renamed or removed file reaches the disk too.
void syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// What is at the name, without following a link: 0 nothing, else the lstat mode.
bool lstatOf(const QString &path, struct stat *st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

QString typeProblem(const struct stat &st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("bir bağlantı (izlenmez)");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("bir klasör");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("düz bir dosya değil");
    return QString();
}

// Reads a journal file; false with the reason when it is there but cannot be read.
bool readJournalFile(const QString &path, bool *exists, QByteArray *bytes, QString *error)
{
    struct stat st;
    *exists = lstatOf(path, &st);
    if (!*exists) {
        if (errno == ENOENT)
            return true;
        *error = systemError(errno);
        return false;
    }
    if (const QString problem = typeProblem(st); !problem.isEmpty()) {
        *error = problem;
        return false;
    }
    const int fd = openFile(path, O_RDONLY);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    const bool ok = readAll(fd, bytes);
    const int readErrno = errno;
    ::close(fd);
    if (!ok)
        *error = systemError(readErrno);
    return ok;
}

} // namespace

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QByteArray entryLine(const Entry &e)
{
    QJsonObject p{{QStringLiteral("v"), kVersion},
                  {QStringLiteral("id"), e.id},
                  {QStringLiteral("db"), e.database},
                  {QStringLiteral("outcome"), outcomeJson(e.outcome)}};
    if (!e.replaces.isEmpty())
        p.insert(QStringLiteral("replaces"), e.replaces);
    return framed(p);
}

QByteArray removalLine(const QString &id)
{
    return framed(QJsonObject{{QStringLiteral("v"), kVersion}, {QStringLiteral("sil"), id}});
}

Line parseLine(const QByteArray &line)
{
    Line l;
    const QByteArray payload = payloadOf(line);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(payload.isEmpty() ? line : payload, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return l;
    const QJsonObject p = doc.object();
    if (payload.isEmpty()) {
        // An older journal's line: the whole outcome, no checksum; its id is its content.
        AcceptedOutcome o;
        if (p.value(QStringLiteral("v")).toInt() != kLegacyVersion || !outcomeFromJson(p, kLegacyVersion, &o))
            return l;
        l.kind = Line::Kept;
        l.entry.id = QStringLiteral("v1-") + QString::fromLatin1(checksum(line));
        l.entry.outcome = o;
        return l;
    }
    if (p.value(QStringLiteral("v")).toInt() != kVersion)
        return l;
    if (p.contains(QStringLiteral("sil"))) {
        l.id = p.value(QStringLiteral("sil")).toString();
        if (plainId(l.id))
            l.kind = Line::Removed;
        return l;
    }
    Entry e;
    e.id = p.value(QStringLiteral("id")).toString();
    e.database = p.value(QStringLiteral("db")).toString();
    e.replaces = p.value(QStringLiteral("replaces")).toString();
    if (!plainId(e.id) || (!e.replaces.isEmpty() && !plainId(e.replaces)) || !p.value(QStringLiteral("db")).isString()
        || !p.value(QStringLiteral("outcome")).isObject()
        || !outcomeFromJson(p.value(QStringLiteral("outcome")).toObject(), kVersion, &e.outcome))
        return l;
    l.kind = Line::Kept;
    l.entry = e;
    return l;
}

Contents parseFiles(const QList<QByteArray> &files)
{
    Contents c;
    QList<Entry> entries;
    QSet<QString> seen, gone;
    for (const QByteArray &bytes : files) {
        for (const QByteArray &raw : bytes.split('\n')) {
            if (raw.trimmed().isEmpty())
                continue;
            const Line l = parseLine(raw);
            switch (l.kind) {
            case Line::Kept:
                if (!seen.contains(l.entry.id)) {
                    seen.insert(l.entry.id);
                    entries.append(l.entry);
                }
                if (!l.entry.replaces.isEmpty())
                    gone.insert(l.entry.replaces);
                break;
            case Line::Removed:
                gone.insert(l.id);
                break;
            case Line::Bad:
                ++c.unreadableLines;
                c.unreadable += raw + '\n';
                break;
            }
        }
    }
    for (const Entry &e : std::as_const(entries))
        if (!gone.contains(e.id))
            c.entries.append(e);
    return c;
}

// ---------------------------------------------------------------- the file

File::File(const QString &path) : m_path(path) {}

File::~File()
{
    closeFile();
}

void File::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_foreign = false;
}

File::Loaded File::load(const QString &database)
{
    Loaded r;
    closeFile();
    m_live.clear();
    m_bySeq.clear();
    const QString next = m_path + QStringLiteral(".yeni");
    bool mainExists = false, nextExists = false;
    QByteArray mainBytes, nextBytes;
    QString error;
    if (!readJournalFile(m_path, &mainExists, &mainBytes, &error)) {
        r.readable = false;
        r.error = error;
        m_usable = false;
        m_unusable = error;
        return r;
    }
    // A new journal that a kill left before its rename (this program writes it whole before
    // the rename; an older one wrote its newest entry only there): its entries count too. A
    // link in its place is only a name in the way.
    struct stat st;
    if (lstatOf(next, &st) && S_ISLNK(st.st_mode))
        ::unlink(QFile::encodeName(next).constData());
    else if (!readJournalFile(next, &nextExists, &nextBytes, &error)) {
        r.readable = false;
        r.error = QDir::toNativeSeparators(next) + QStringLiteral(": ") + error;
        m_usable = false;
        m_unusable = r.error;
        return r;
    }

    const Contents contents = parseFiles({mainBytes, nextBytes});
    r.unreadableLines = contents.unreadableLines;
    const QByteArray &bad = contents.unreadable;
    for (Entry e : contents.entries) {
        if (e.database.isEmpty())
            e.database = database;
        r.entries.append(e);
        keepLine(e.id, entryLine(e));
    }

    if (!bad.isEmpty()) {
        // Set aside before the journal is written anew, so a kill in between loses nothing.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        int fd = -1;
        for (int n = 1; fd < 0 && n < 1000; ++n) {
            r.aside = m_path + QStringLiteral(".bozuk-") + stamp + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString());
            fd = openFile(r.aside, O_WRONLY | O_CREAT | O_EXCL);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        const bool written = fd >= 0 && writeAll(fd, bad) && ::fdatasync(fd) == 0;
        const int writeErrno = errno;
        if (fd >= 0)
            ::close(fd);
        if (!written) {
            r.asideError = systemError(writeErrno);
            if (fd >= 0)
                ::unlink(QFile::encodeName(r.aside).constData());
            r.aside.clear();
            // The journal stays as it was; this life keeps its outcomes in memory.
            m_usable = false;
            m_unusable = r.asideError;
            return r;
        }
        syncFolder(r.aside);
    }

    if (m_live.isEmpty()) {
        for (const auto &[p, there] : {std::pair{m_path, mainExists}, std::pair{next, nextExists}})
            if (there && ::unlink(QFile::encodeName(p).constData()) != 0 && errno != ENOENT && r.compactError.isEmpty())
                r.compactError = systemError(errno);
        if (mainExists || nextExists)
            syncFolder(m_path);
    } else if (!rewrite(QByteArray(), &error)) {
        r.compactError = error;
        // Appends go on in the journal as it is; a new journal beside it stays for the next
        // start, which reads it again.
        if (mainExists && !attach(&error)) {
            m_usable = false;
            m_unusable = error;
        }
    }
    return r;
}

void File::keepLine(const QString &id, const QByteArray &line)
{
    const quint64 seq = m_nextSeq++;
    m_live.insert(id, {seq, line});
    m_bySeq.emplace(seq, id);
}

QByteArray File::liveLines() const
{
    QByteArray bytes;
    for (const auto &[seq, id] : m_bySeq)
        bytes += m_live.value(id).second + '\n';
    return bytes;
}

bool File::rewrite(const QByteArray &extra, QString *error)
{
    const QString next = m_path + QStringLiteral(".yeni");
    if (::unlink(QFile::encodeName(next).constData()) != 0 && errno != ENOENT) {
        *error = systemError(errno);
        return false;
    }
    const int fd = openFile(next, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    const QByteArray bytes = liveLines() + extra;
    const bool written = writeAll(fd, bytes) && ::fdatasync(fd) == 0
        && ::rename(QFile::encodeName(next).constData(), QFile::encodeName(m_path).constData()) == 0;
    if (!written) {
        *error = systemError(errno);
        ::close(fd);
        ::unlink(QFile::encodeName(next).constData());
        return false;
    }
    syncFolder(m_path);
    closeFile();
    m_fd = fd;
    ::fcntl(m_fd, F_SETFL, O_APPEND);
    struct stat st;
    ::fstat(m_fd, &st);
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    return true;
}

bool File::attach(QString *error)
{
    // Read too: its last byte decides whether a line break must come first.
    const int fd = openFile(m_path, O_RDWR | O_APPEND);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("düz bir dosya değil");
        ::close(fd);
        return false;
    }
    // A line torn at its end must not run into the next one.
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)
        last = '\n';
    if (last != '\n' && !writeAll(fd, QByteArray(1, '\n'))) {
        *error = systemError(errno);
        ::close(fd);
        return false;
    }
    closeFile();
    m_fd = fd;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    return true;
}

bool File::ensureOpen(const QByteArray &line, QString *error)
{
    if (!m_usable) {
        *error = m_unusable;
        return false;
    }
    struct stat st;
    const bool there = lstatOf(m_path, &st);
    if (m_fd >= 0 && there && S_ISREG(st.st_mode) && st.st_dev == m_dev && st.st_ino == m_ino)
        return append(line, error);
    if (there && S_ISREG(st.st_mode)) {
        // A journal that is not the one this program holds (put back, or replaced): whatever
        // it holds stays, and this program's entries go after it. It is never removed, since
        // its other entries are unknown here.
        const bool ours = m_fd >= 0;
        if (!attach(error))
            return false;
        m_foreign = true;
        return append((ours ? liveLines() : QByteArray()) + line, error);
    }
    if (there && !S_ISLNK(st.st_mode)) {
        *error = typeProblem(st);
        return false;
    }
    // Nothing there (taken away, or no entry left), or a link put in its place, which the
    // rename replaces and never follows: the file is written anew.
    return rewrite(line, error);
}

bool File::append(const QByteArray &bytes, QString *error)
{
    struct stat st;
    const off_t before = ::fstat(m_fd, &st) == 0 ? st.st_size : -1;
    if (writeAll(m_fd, bytes) && ::fdatasync(m_fd) == 0)
        return true;
    *error = systemError(errno);
    // A line written in part would run into the next one.
    if (before >= 0)
        ::ftruncate(m_fd, before);
    return false;
}

bool File::add(const Entry &e, QString *error)
{
    const QByteArray line = entryLine(e);
    if (!ensureOpen(line + '\n', error))
        return false;
    keepLine(e.id, line);
    return true;
}

bool File::remove(const QStringList &ids, QString *error)
{
    QByteArray lines;
    for (const QString &id : ids) {
        const auto it = m_live.constFind(id);
        if (id.isEmpty() || it == m_live.constEnd())
            continue;
        m_bySeq.erase(it->first);
        m_live.erase(it);
        lines += removalLine(id) + '\n';
    }
    if (lines.isEmpty())
        return true;
    struct stat st;
    const bool ours = m_fd >= 0 && lstatOf(m_path, &st) && st.st_dev == m_dev && st.st_ino == m_ino;
    if (m_live.isEmpty() && ours && !m_foreign) {
        // The last entry is in: the file goes (a removal lost with the disk's cache is found
        // recorded at the next start).
        closeFile();
        if (::unlink(QFile::encodeName(m_path).constData()) != 0 && errno != ENOENT) {
            *error = systemError(errno);
            return false;
        }
        return true;
    }
    if (!ours) {
        // Taken away or replaced: what is still kept is written anew, the removals with it.
        return m_live.isEmpty() || ensureOpen(QByteArray(), error);
    }
    // Removals need no flush: one lost with the disk's cache leaves an entry that the next
    // start finds recorded.
    if (writeAll(m_fd, lines))
        return true;
    *error = systemError(errno);
    return false;
}

} // namespace journal
