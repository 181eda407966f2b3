#include "transfer/OutcomeJournal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace journal {

namespace {

constexpr int kVersion = 1;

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

// The folder's entry of a renamed or removed file reaches the disk too.
void syncFolder(const QString &path)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool knownTable(const QString &table, const QString &keyField)
{
    static const QList<std::pair<QString, QString>> tables = {
        {QStringLiteral("WSMESAJQUE"), QStringLiteral("WSMESAJQUEID")},
        {QStringLiteral("WSMESAJ"), QStringLiteral("WSMESAJID")},
        {QStringLiteral("IGHB"), QStringLiteral("IGHBID")},
        {QStringLiteral("FAZLAMESAI"), QStringLiteral("FAZLAMESAIID")},
        {QStringLiteral("GLOBALHESAPBASVURU"), QStringLiteral("BASVURUID")},
    };
    for (const auto &[t, k] : tables)
        if (t.compare(table, Qt::CaseInsensitive) == 0 && k.compare(keyField, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray entry(const AcceptedOutcome &o)
{
    QJsonArray rows;
    for (const OutcomeRow &r : o.rows) {
        QJsonArray values;
        for (const OutcomeRow::Value &v : r.values)
            values.append(QJsonArray{v.field, encodeValue(v.value), v.least});
        QJsonArray state;
        for (const auto &[field, text] : r.state)
            state.append(QJsonArray{field, text});
        rows.append(QJsonObject{
            {QStringLiteral("table"), r.table},
            {QStringLiteral("keyField"), r.keyField},
            {QStringLiteral("key"), encodeValue(r.key)},
            {QStringLiteral("values"), values},
            {QStringLiteral("removed"), r.removed},
            {QStringLiteral("state"), state},
            {QStringLiteral("version"), QJsonArray::fromStringList(r.versionFields)},
            {QStringLiteral("digest"), QString::fromLatin1(r.versionDigest.toHex())},
        });
    }
    QJsonArray guidList;
    for (const GuidListEntry &g : o.guidList)
        guidList.append(QJsonObject{{QStringLiteral("dosyaId"), g.dosyaId},
                                    {QStringLiteral("guid"), g.guid},
                                    {QStringLiteral("refId"), g.refId},
                                    {QStringLiteral("tur"), g.tur}});
    const QJsonObject e{{QStringLiteral("v"), kVersion},
                        {QStringLiteral("reference"), o.reference},
                        {QStringLiteral("guid"), o.guid},
                        {QStringLiteral("rows"), rows},
                        {QStringLiteral("guidList"), guidList}};
    return QJsonDocument(e).toJson(QJsonDocument::Compact);
}

bool parse(const QByteArray &line, AcceptedOutcome *out)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject e = doc.object();
    if (e.value(QStringLiteral("v")).toInt() != kVersion || !e.value(QStringLiteral("reference")).isString()
        || !e.value(QStringLiteral("guid")).isString() || !e.value(QStringLiteral("rows")).isArray())
        return false;
    AcceptedOutcome o(e.value(QStringLiteral("reference")).toString());
    o.guid = e.value(QStringLiteral("guid")).toString();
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
        if (!knownTable(r.table, r.keyField) || !decodeValue(j.value(QStringLiteral("key")), &r.key) || r.key.isNull())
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
        for (const QJsonValue &fv : j.value(QStringLiteral("version")).toArray()) {
            if (!fv.isString() || !plainName(fv.toString()))
                return false;
            r.versionFields.append(fv.toString());
        }
        r.versionDigest = QByteArray::fromHex(j.value(QStringLiteral("digest")).toString().toLatin1());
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

bool write(const QString &path, const QList<AcceptedOutcome> &outcomes, QString *error)
{
    const QByteArray target = QFile::encodeName(path);
    if (outcomes.isEmpty()) {
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return true;
        if (::unlink(target.constData()) != 0 && errno != ENOENT) {
            *error = systemError(errno);
            return false;
        }
        syncFolder(path);
        return true;
    }

    QByteArray bytes;
    for (const AcceptedOutcome &o : outcomes)
        bytes += entry(o) + '\n';
    const QString tmp = path + QStringLiteral(".yeni");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = f.errorString();
        return false;
    }
    const bool written = f.write(bytes) == bytes.size() && f.flush() && ::fsync(f.handle()) == 0;
    const QString writeError = written ? QString() : (f.error() != QFileDevice::NoError ? f.errorString() : systemError(errno));
    f.close();
    if (!written) {
        QFile::remove(tmp);
        *error = writeError;
        return false;
    }
    if (::rename(QFile::encodeName(tmp).constData(), target.constData()) != 0) {
        *error = systemError(errno);
        QFile::remove(tmp);
        return false;
    }
    syncFolder(path);
    return true;
}

ReadResult read(const QString &path)
{
    ReadResult r;
    const QFileInfo info(path);
    if (!info.exists())
        return r;
    if (info.isDir()) {
        r.readable = false;
        r.error = QStringLiteral("bir klasör");
        return r;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        r.readable = false;
        r.error = f.errorString();
        return r;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        r.readable = false;
        r.error = f.errorString();
        return r;
    }
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        AcceptedOutcome o;
        if (parse(line, &o))
            r.outcomes.append(o);
        else
            ++r.unreadableEntries;
    }
    return r;
}

QString setAside(const QString &path, QString *error)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".bozuk-") + stamp;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = path + QStringLiteral(".bozuk-") + stamp + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
        *error = systemError(errno);
        return QString();
    }
    syncFolder(path);
    return aside;
}

} // namespace journal
