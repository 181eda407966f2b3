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

#include <algorithm>
#include <vector>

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

bool plainId(const QString &id)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9-]{1,80}$"));
    return re.match(id).hasMatch();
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

QJsonObject rowJson(const OutcomeRow &r, bool withValues)
{
    QJsonArray state;
    for (const auto &[field, text] : r.state)
        state.append(QJsonArray{field, text});
    QJsonObject row{
        {QStringLiteral("table"), r.table},
        {QStringLiteral("keyField"), r.keyField},
        {QStringLiteral("key"), encodeValue(r.key)},
        {QStringLiteral("state"), state},
    };
    if (withValues) {
        QJsonArray values;
        for (const OutcomeRow::Value &v : r.values)
            values.append(QJsonArray{v.field, encodeValue(v.value), v.least});
        row.insert(QStringLiteral("values"), values);
        row.insert(QStringLiteral("removed"), r.removed);
    }
    if (r.legacyFields.isEmpty()) {
        QJsonArray version;
        for (const VersionFact &f : r.version)
            version.append(QJsonArray{f.name, QString::fromLatin1(f.digest.toHex())});
        row.insert(QStringLiteral("version"), version);
    } else {
        row.insert(QStringLiteral("legacyVersion"), QJsonArray::fromStringList(r.legacyFields));
        row.insert(QStringLiteral("digest"), QString::fromLatin1(r.legacyDigest.toHex()));
    }
    return row;
}

QJsonObject outcomeJson(const AcceptedOutcome &o)
{
    QJsonArray rows;
    for (const OutcomeRow &r : o.rows)
        rows.append(rowJson(r, true));
    QJsonArray guidList;
    for (const GuidListEntry &g : o.guidList)
        guidList.append(QJsonObject{{QStringLiteral("dosyaId"), g.dosyaId},
                                    {QStringLiteral("guid"), g.guid},
                                    {QStringLiteral("refId"), g.refId},
                                    {QStringLiteral("tur"), g.tur}});
    QJsonObject j{{QStringLiteral("reference"), o.reference},
                  {QStringLiteral("guid"), o.guid},
                  {QStringLiteral("medos"), o.medos},
                  {QStringLiteral("rows"), rows},
                  {QStringLiteral("guidList"), guidList}};
    if (!o.claim.isEmpty())
        j.insert(QStringLiteral("claim"), o.claim);
    if (!o.doneLine.isEmpty())
        j.insert(QStringLiteral("line"), QJsonArray{o.doneLine, o.doneColour});
    return j;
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

// False for anything this program does not write: the table and key must be of the outcome
// tables, every field and carried name a plain name or the table's own (they are joined into
// SQL text).
bool rowFromJson(const QJsonObject &j, int version, bool withValues, OutcomeRow *out)
{
    OutcomeRow r;
    r.table = j.value(QStringLiteral("table")).toString();
    r.keyField = j.value(QStringLiteral("keyField")).toString();
    const OutcomeTable *table = outcomeTable(r.table, r.keyField);
    if (!table || !decodeValue(j.value(QStringLiteral("key")), &r.key) || r.key.isNull())
        return false;
    // The names as the table list spells them.
    r.table = table->table;
    r.keyField = table->keyField;
    if (withValues) {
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
    }
    for (const QJsonValue &sv : j.value(QStringLiteral("state")).toArray()) {
        const QJsonArray a = sv.toArray();
        if (a.size() != 2 || !a.at(0).isString() || !a.at(1).isString() || !plainName(a.at(0).toString()))
            return false;
        r.state.append({a.at(0).toString(), a.at(1).toString()});
    }
    if (version == kLegacyVersion || j.contains(QStringLiteral("legacyVersion"))) {
        const QJsonArray fields =
            j.value(version == kLegacyVersion ? QStringLiteral("version") : QStringLiteral("legacyVersion")).toArray();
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
    *out = r;
    return true;
}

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
        OutcomeRow r;
        if (!rv.isObject() || !rowFromJson(rv.toObject(), version, true, &r))
            return false;
        o.rows.append(r);
    }
    for (const QJsonValue &gv : e.value(QStringLiteral("guidList")).toArray()) {
        const QJsonObject g = gv.toObject();
        if (!g.value(QStringLiteral("guid")).isString() || !g.value(QStringLiteral("refId")).isString())
            return false;
        o.guidList.append(GuidListEntry{g.value(QStringLiteral("dosyaId")).toInt(), g.value(QStringLiteral("guid")).toString(),
                                        g.value(QStringLiteral("refId")).toString(), g.value(QStringLiteral("tur")).toInt(1)});
    }
    if (e.contains(QStringLiteral("claim"))) {
        o.claim = e.value(QStringLiteral("claim")).toString();
        if (!plainId(o.claim))
            return false;
    }
    if (e.contains(QStringLiteral("line"))) {
        const QJsonArray line = e.value(QStringLiteral("line")).toArray();
        if (line.size() != 2 || !line.at(0).isString() || !line.at(1).isString())
            return false;
        o.doneLine = line.at(0).toString();
        o.doneColour = line.at(1).toString();
    }
    *out = o;
    return true;
}

QJsonValue identityJson(const DatabaseIdentity &id)
{
    return QJsonObject{{QStringLiteral("keys"), QJsonArray::fromStringList(id.keys)}, {QStringLiteral("shown"), id.shown}};
}

// An older journal names its database by one text; this one by its names.
bool identityFromJson(const QJsonValue &v, DatabaseIdentity *out)
{
    if (v.isString()) {
        *out = DatabaseIdentity::fromLegacy(v.toString());
        return true;
    }
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    DatabaseIdentity id;
    for (const QJsonValue &k : o.value(QStringLiteral("keys")).toArray()) {
        if (!k.isString())
            return false;
        id.keys << k.toString();
    }
    if (!o.value(QStringLiteral("shown")).isString())
        return false;
    id.shown = o.value(QStringLiteral("shown")).toString();
    *out = id;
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

// ---------------------------------------------------------------- reading, a line at a time

// A line that is not whole, where it stands: never held in memory as a whole.
struct Span
{
    int file = 0;
    qint64 offset = 0;
    qint64 length = 0; // without its line break
    bool tail = false; // the file's last line, without a line break
};

// What the files hold, line by line, oldest first.
struct Scan
{
    QList<Line> lines; // the whole ones
    QList<Span> bad;
    QList<Span> whole; // where the whole entries of the first file stand
};

// Cuts the bytes of one file into lines as they come, holding one line of at most
// kMaxLineBytes at a time; a longer one is only measured.
class LineCutter
{
public:
    LineCutter(int file, Scan &scan) : m_file(file), m_scan(scan) {}

    void feed(const char *data, qint64 n)
    {
        qint64 i = 0;
        while (i < n) {
            const char *nl = static_cast<const char *>(std::memchr(data + i, '\n', size_t(n - i)));
            const qint64 end = nl ? qint64(nl - data) : n;
            const qint64 len = end - i;
            if (!m_oversize) {
                if (qint64(m_line.size()) + len > kMaxLineBytes) {
                    m_oversize = true;
                    m_line = QByteArray();
                } else {
                    m_line.append(data + i, len);
                }
            }
            m_pos += len;
            i = end;
            if (nl) {
                finish(false);
                ++m_pos;
                ++i;
                m_start = m_pos;
            }
        }
    }
    void end()
    {
        if (m_pos > m_start)
            finish(true);
    }

private:
    void finish(bool tail)
    {
        const Span span{m_file, m_start, m_pos - m_start, tail};
        const bool oversize = m_oversize;
        const QByteArray line = std::exchange(m_line, QByteArray());
        m_oversize = false;
        if (!oversize && line.trimmed().isEmpty())
            return;
        const Line l = oversize ? Line() : parseLine(line);
        if (l.kind == Line::Bad) {
            m_scan.bad.append(span);
            return;
        }
        m_scan.lines.append(l);
        if (m_file == 0 && l.kind == Line::Kept)
            m_scan.whole.append(span);
    }

    const int m_file;
    Scan &m_scan;
    QByteArray m_line;
    bool m_oversize = false;
    qint64 m_pos = 0, m_start = 0;
};

// Every whole entry that no removal or later entry has replaced, each once, oldest first.
QList<Entry> liveEntries(const QList<Line> &lines)
{
    QList<Entry> entries;
    QSet<QString> seen, gone;
    for (const Line &l : lines) {
        if (l.kind == Line::Kept) {
            if (!seen.contains(l.entry.id)) {
                seen.insert(l.entry.id);
                entries.append(l.entry);
            }
            if (!l.entry.replaces.isEmpty())
                gone.insert(l.entry.replaces);
        } else if (l.kind == Line::Removed) {
            gone.insert(l.id);
        }
    }
    QList<Entry> live;
    for (const Entry &e : std::as_const(entries))
        if (!gone.contains(e.id))
            live.append(e);
    return live;
}

// ---------------------------------------------------------------- files

// Opens without following a link in the name's place; what it creates only its user reads.
int openFile(const QString &path, int flags, mode_t mode = 0600)
{
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool writeAll(int fd, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    return writeAll(fd, bytes.constData(), bytes.size());
}

bool preadAll(int fd, char *buf, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buf + done, size_t(size - done), off_t(offset + done));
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

// The folder's entry of a new, renamed or removed file reaches the disk too.
void syncFolder(const QString &path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// What is at the name, without following a link.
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

void unlinkName(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

// Opens a journal file for reading; -1 with the reason when it is there but cannot be read,
// -1 with `exists` false when nothing is there.
int openJournalFile(const QString &path, bool *exists, QString *error)
{
    struct stat st;
    *exists = lstatOf(path, &st);
    if (!*exists) {
        if (errno != ENOENT)
            *error = systemError(errno);
        return -1;
    }
    if (const QString problem = typeProblem(st); !problem.isEmpty()) {
        *error = problem;
        return -1;
    }
    const int fd = openFile(path, O_RDONLY);
    if (fd < 0)
        *error = systemError(errno);
    return fd;
}

// Reads the file into the scan as file number `file`; false with the reason.
bool scanFile(int fd, int file, Scan &scan, QString *error)
{
    LineCutter cut(file, scan);
    std::vector<char> buf(size_t(1) << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = systemError(errno);
            return false;
        }
        if (n == 0)
            break;
        cut.feed(buf.data(), n);
    }
    cut.end();
    return true;
}

// The names the journal's new files take: "<name>.yeni" (an older program's) and
// "<name>.yeni-<random>".
QStringList newJournalNames(const QString &path)
{
    const QFileInfo fi(path);
    QStringList names;
    for (const QString &n : QDir(fi.absolutePath())
                                .entryList({fi.fileName() + QStringLiteral(".yeni*")},
                                           QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                           QDir::Name))
        names << QDir(fi.absolutePath()).filePath(n);
    return names;
}

QString freshNewName(const QString &path)
{
    return path + QStringLiteral(".yeni-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// The files unreadable lines were set aside in ("<name>.bozuk-...", not one being written).
QStringList asideNames(const QString &path)
{
    const QFileInfo fi(path);
    QStringList names;
    for (const QString &n :
         QDir(fi.absolutePath()).entryList({fi.fileName() + QStringLiteral(".bozuk-*")}, QDir::Files | QDir::Hidden, QDir::Name))
        names << QDir(fi.absolutePath()).filePath(n);
    return names;
}

const QString kWriting = QStringLiteral(".yaziliyor");

// The SHA-256 of a regular file (without following a link); empty when it cannot be read.
QByteArray fileDigest(const QString &path, qint64 *size)
{
    const int fd = openFile(path, O_RDONLY);
    if (fd < 0)
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    std::vector<char> buf(size_t(1) << 20);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            if (n < 0)
                return QByteArray();
            break;
        }
        h.addData(QByteArrayView(buf.data(), n));
        total += n;
    }
    *size = total;
    return h.result();
}

// An older journal named an embedded database by its path alone: where that path still
// reaches the file, the file itself names it too (a hard link or a moved folder reaches it).
void addFileKey(DatabaseIdentity &id)
{
    if (id.keys.size() != 1 || !id.keys.first().startsWith(QLatin1String("sqlite:")))
        return;
    struct stat st;
    if (::stat(QFile::encodeName(id.keys.first().mid(7)).constData(), &st) == 0 && S_ISREG(st.st_mode))
        id.keys.prepend(QStringLiteral("sqlite-dosya:%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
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
                  {QStringLiteral("db"), identityJson(e.database)},
                  {QStringLiteral("outcome"), outcomeJson(e.outcome)}};
    if (!e.replaces.isEmpty())
        p.insert(QStringLiteral("replaces"), e.replaces);
    return framed(p);
}

QByteArray removalLine(const QString &id)
{
    return framed(QJsonObject{{QStringLiteral("v"), kVersion}, {QStringLiteral("sil"), id}});
}

QByteArray rowGuardText(const OutcomeRow &r)
{
    return QJsonDocument(rowJson(r, false)).toJson(QJsonDocument::Compact);
}

bool rowGuardFromText(const QByteArray &text, OutcomeRow *out)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    return err.error == QJsonParseError::NoError && doc.isObject() && rowFromJson(doc.object(), kVersion, false, out);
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
    e.replaces = p.value(QStringLiteral("replaces")).toString();
    if (!plainId(e.id) || (!e.replaces.isEmpty() && !plainId(e.replaces))
        || !identityFromJson(p.value(QStringLiteral("db")), &e.database) || !p.value(QStringLiteral("outcome")).isObject()
        || !outcomeFromJson(p.value(QStringLiteral("outcome")).toObject(), kVersion, &e.outcome))
        return l;
    l.kind = Line::Kept;
    l.entry = e;
    return l;
}

Contents parseFiles(const QList<QByteArray> &files)
{
    Scan scan;
    for (int i = 0; i < files.size(); ++i) {
        LineCutter cut(i, scan);
        cut.feed(files.at(i).constData(), files.at(i).size());
        cut.end();
    }
    Contents c;
    c.entries = liveEntries(scan.lines);
    for (const Span &s : std::as_const(scan.bad)) {
        ++c.unreadableLines;
        c.unreadable += files.at(s.file).mid(s.offset, s.length) + '\n';
    }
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
    m_tornTail = false;
}

File::Loaded File::load(const DatabaseIdentity &database)
{
    Loaded r;
    closeFile();
    m_live.clear();
    m_bySeq.clear();
    m_usable = true;
    m_unusable.clear();
    const auto unreadable = [&](const QString &error) {
        r.readable = false;
        r.error = error;
        m_usable = false;
        m_unusable = error;
        return r;
    };

    // The journal first, then every new one that a kill left before its rename (this program
    // writes one whole before the rename; an older one wrote its newest entry only there):
    // their entries count too. A link in a new one's place is only a name in the way.
    QStringList files{m_path};
    for (const QString &n : newJournalNames(m_path)) {
        struct stat st;
        if (lstatOf(n, &st) && S_ISLNK(st.st_mode))
            unlinkName(n);
        else
            files << n;
    }
    QList<int> fds;
    const auto closeAll = [&] {
        for (int fd : std::as_const(fds))
            if (fd >= 0)
                ::close(fd);
    };
    Scan scan;
    bool mainExists = false;
    for (int i = 0; i < files.size(); ++i) {
        bool exists = false;
        QString error;
        const int fd = openJournalFile(files.at(i), &exists, &error);
        fds << fd;
        if (i == 0)
            mainExists = exists;
        if (fd < 0 && (exists || !error.isEmpty())) {
            closeAll();
            return unreadable(i == 0 ? error : QDir::toNativeSeparators(files.at(i)) + QStringLiteral(": ") + error);
        }
        if (fd >= 0 && !scanFile(fd, i, scan, &error)) {
            closeAll();
            return unreadable(error);
        }
    }

    // A compaction copy cut short by a kill ends in a piece of a line the journal holds
    // whole: nothing is lost there.
    QList<Span> bad;
    for (const Span &s : std::as_const(scan.bad)) {
        bool inJournal = false;
        if (s.file > 0 && s.tail && s.length <= kMaxLineBytes && !scan.whole.isEmpty()) {
            QByteArray piece(s.length, Qt::Uninitialized);
            if (preadAll(fds.at(s.file), piece.data(), s.length, s.offset)) {
                for (const Span &w : std::as_const(scan.whole)) {
                    if (w.length < s.length)
                        continue;
                    QByteArray head(s.length, Qt::Uninitialized);
                    if (preadAll(fds.at(0), head.data(), s.length, w.offset) && head == piece) {
                        inJournal = true;
                        break;
                    }
                }
            }
        }
        if (!inJournal)
            bad.append(s);
    }

    for (Entry e : liveEntries(scan.lines)) {
        if (e.database.isEmpty())
            e.database = database;
        else
            addFileKey(e.database);
        r.entries.append(e);
        keepLine(e.id, entryLine(e));
    }

    // Lines set aside by an earlier start that a kill stopped before its compaction are not
    // set aside again; a file being written when a kill came goes (its lines are still here).
    for (const QString &n : asideNames(m_path))
        if (n.endsWith(kWriting))
            unlinkName(n);
    r.unreadableLines = int(bad.size());
    if (!bad.isEmpty()) {
        // Set aside before the journal is written anew, so a kill in between loses nothing.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString writing = m_path + QStringLiteral(".bozuk-") + stamp + kWriting;
        unlinkName(writing);
        const int fd = openFile(writing, O_WRONLY | O_CREAT | O_EXCL);
        int failure = fd >= 0 ? 0 : errno;
        QCryptographicHash h(QCryptographicHash::Sha256);
        qint64 total = 0;
        std::vector<char> buf(size_t(1) << 20);
        for (const Span &s : std::as_const(bad)) {
            for (qint64 done = 0; !failure && done < s.length;) {
                const qint64 n = std::min<qint64>(qint64(buf.size()), s.length - done);
                if (!preadAll(fds.at(s.file), buf.data(), n, s.offset + done) || !writeAll(fd, buf.data(), n))
                    failure = errno;
                h.addData(QByteArrayView(buf.data(), n));
                done += n;
            }
            if (!failure && !writeAll(fd, QByteArray(1, '\n')))
                failure = errno;
            h.addData(QByteArrayView("\n", 1));
            total += s.length + 1;
        }
        if (!failure && ::fdatasync(fd) != 0)
            failure = errno;
        if (fd >= 0)
            ::close(fd);
        if (!failure) {
            const QByteArray digest = h.result();
            for (const QString &n : asideNames(m_path)) {
                qint64 size = -1;
                if (!n.endsWith(kWriting) && fileDigest(n, &size) == digest && size == total) {
                    r.aside = n;
                    break;
                }
            }
            // Under a name no other file has: the link fails where one is.
            for (int n = 1; r.aside.isEmpty() && !failure && n < 1000; ++n) {
                const QString name =
                    m_path + QStringLiteral(".bozuk-") + stamp + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString());
                if (::link(QFile::encodeName(writing).constData(), QFile::encodeName(name).constData()) == 0) {
                    r.aside = name;
                    syncFolder(r.aside);
                } else if (errno != EEXIST) {
                    failure = errno;
                }
            }
            if (r.aside.isEmpty() && !failure)
                failure = EEXIST;
        }
        unlinkName(writing);
        if (failure) {
            r.asideError = systemError(failure);
            r.aside.clear();
            closeAll();
            // The journal stays as it was; this life keeps its outcomes in memory.
            m_usable = false;
            m_unusable = r.asideError;
            return r;
        }
    }
    closeAll();

    QString error;
    const QStringList newOnes = files.mid(1);
    if (m_live.isEmpty()) {
        // Nothing to keep: the journal is emptied in place and stays for the next entry.
        if (mainExists && attach(&error)) {
            if (::ftruncate(m_fd, 0) != 0)
                r.compactError = systemError(errno);
            m_tornTail = false;
        } else if (mainExists) {
            r.compactError = error;
        }
        for (const QString &n : newOnes)
            unlinkName(n);
        if (!newOnes.isEmpty())
            syncFolder(m_path);
    } else if (rewrite(QByteArray(), &error)) {
        // Every whole line of the new ones is in the journal now, on disk.
        for (const QString &n : newOnes)
            unlinkName(n);
        if (!newOnes.isEmpty())
            syncFolder(m_path);
    } else {
        r.compactError = error;
        // Appends go on in the journal as it is; the new ones beside it stay for the next
        // start, which reads them again.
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
    // A name of its own: a new journal that an earlier life left is not touched until this
    // one has taken the journal's name.
    const QString next = freshNewName(m_path);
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
        unlinkName(next);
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
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)
        last = '\n';
    closeFile();
    m_fd = fd;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    // A line torn at its end must not run into the next one.
    m_tornTail = last != '\n';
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
        return append(line, true, error);
    if (there && S_ISREG(st.st_mode)) {
        // A journal that is not the one this program holds (put back, or replaced): whatever
        // it holds stays, and this program's entries go after it. It is never emptied, since
        // its other entries are unknown here.
        const bool ours = m_fd >= 0;
        if (!attach(error))
            return false;
        m_foreign = true;
        return append((ours ? liveLines() : QByteArray()) + line, true, error);
    }
    if (there && !S_ISLNK(st.st_mode)) {
        *error = typeProblem(st);
        return false;
    }
    // Nothing there (taken away, or never made), or a link put in its place, which the
    // rename replaces and never follows: the file is written anew.
    return rewrite(line, error);
}

bool File::append(const QByteArray &bytes, bool flush, QString *error)
{
    if (bytes.isEmpty())
        return true;
    struct stat st;
    const off_t before = ::fstat(m_fd, &st) == 0 ? st.st_size : -1;
    const QByteArray out = m_tornTail ? '\n' + bytes : bytes;
    if (writeAll(m_fd, out) && (!flush || ::fdatasync(m_fd) == 0)) {
        m_tornTail = false;
        return true;
    }
    *error = systemError(errno);
    // A line written in part would run into the next one: it is cut off, or else the next
    // line starts on a line of its own.
    if (before < 0 || ::ftruncate(m_fd, before) != 0)
        m_tornTail = true;
    return false;
}

bool File::add(const Entry &e, QString *error)
{
    const QByteArray line = entryLine(e);
    if (line.size() > kMaxLineBytes) {
        *error = QStringLiteral("kayıt dosyaya yazılamayacak kadar büyük (%1 bayt)").arg(line.size());
        return false;
    }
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
    if (!ours) {
        // Taken away or replaced: what is still kept is written anew, the removals with it.
        return m_live.isEmpty() || ensureOpen(QByteArray(), error);
    }
    // A file that holds no entry any more and has grown is emptied: a truncation lost with
    // the disk's cache leaves entries that the next start finds recorded.
    constexpr off_t kEmptiedAbove = 1 << 20;
    if (m_live.isEmpty() && !m_foreign && ::fstat(m_fd, &st) == 0 && st.st_size + lines.size() > kEmptiedAbove
        && ::ftruncate(m_fd, 0) == 0) {
        m_tornTail = false;
        return true;
    }
    // Removals need no flush: one lost with the disk's cache leaves an entry that the next
    // start finds recorded.
    return append(lines, false, error);
}

} // namespace journal
