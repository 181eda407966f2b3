/*
 * Turns entries of the accepted-outcome journal, and removals of them, into single lines of
 * compact JSON, and reads such lines back. Each line wraps its payload with a checksum, and each
 * payload carries a version number. Lines of version 1, with no checksum, are still read. The
 * readers reject anything the writers could not have produced: unknown tables, names that are not
 * plain, malformed digests and ids, and values whose tag and JSON type disagree. Each writer has a
 * matching reader: rowJson with rowFromJson, outcomeJson with outcomeFromJson, encodeValue with
 * decodeValue. The row-guard text uses the same row form, but without values or the removed flag.
 */
#include "transfer/JournalLine.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

namespace journal {

namespace {

// 1: a whole outcome a line, the file written anew each time (no id, no database, no checksum).
constexpr int kLegacyVersion = 1;
// Written into every new line as "v". parseLine accepts a checksummed line only with this number,
// and an unchecksummed line only with kLegacyVersion.
constexpr int kVersion = 2;

// A name must start with a letter or underscore and be 1 to 128 ASCII letters, digits or
// underscores in all. For example, "WSMQSTATU" passes, and "1A" or "a-b" fail.
bool plainName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,127}$"));
    return re.match(name).hasMatch();
}

// An id is 1 to 80 letters, digits or hyphens. A braceless UUID from newId is 36 characters, and a
// legacy "v1-" id is 3 + 32 = 35, so both pass.
bool plainId(const QString &id)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9-]{1,80}$"));
    return re.match(id).hasMatch();
}

// Encodes a value as a tagged array: ["n"] for null or invalid, otherwise [tag, value]. The tag
// lets decodeValue restore the type, which plain JSON would lose for dates, bytes and integers.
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
        // Every integer type is written as decimal text from toLongLong, so decodeValue always
        // gives back a qlonglong, whatever the original width.
        return {QStringLiteral("i"), QString::number(v.toLongLong())};
    case QMetaType::Double:
    case QMetaType::Float:
        return {QStringLiteral("d"), v.toDouble()};
    case QMetaType::QDateTime:
        // Dates are written as local text to the millisecond, with no zone. decodeValue parses
        // them back with the same pattern.
        return {QStringLiteral("t"), v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))};
    case QMetaType::QByteArray:
        return {QStringLiteral("x"), QString::fromLatin1(v.toByteArray().toBase64())};
    // Any other type is stored as its toString text and read back as a QString.
    default:
        return {QStringLiteral("s"), v.toString()};
    }
}

// Returns true only when the array's tag and the JSON type of its value agree. On false, *out may
// or may not have been set.
bool decodeValue(const QJsonValue &j, QVariant *out)
{
    if (!j.isArray())
        return false;
    const QJsonArray a = j.toArray();
    if (a.isEmpty() || !a.at(0).isString())
        return false;
    const QString tag = a.at(0).toString();
    // A null is exactly ["n"]. ["n", x] falls through to the size check below and then matches no
    // tag.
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
        // With AbortOnBase64DecodingErrors, malformed base64 makes the decode fail instead of
        // giving partial bytes.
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

// ---------------------------------------------------------------- outcome as JSON

QJsonObject rowJson(const OutcomeRow &r, bool withValues)
{
    // State pairs are written as [field, text] arrays, in their stored order.
    QJsonArray state;
    for (const auto &[field, text] : r.state)
        state.append(QJsonArray{field, text});
    QJsonObject row{
        {QStringLiteral("table"), r.table},
        {QStringLiteral("keyField"), r.keyField},
        {QStringLiteral("key"), encodeValue(r.key)},
        {QStringLiteral("state"), state},
    };
    // Only journal entries carry values and the removed flag. The row-guard text leaves them out.
    if (withValues) {
        QJsonArray values;
        for (const OutcomeRow::Value &v : r.values)
            values.append(QJsonArray{v.field, encodeValue(v.value), v.least});
        row.insert(QStringLiteral("values"), values);
        row.insert(QStringLiteral("removed"), r.removed);
    }
    // A row carries either per-name version facts under "version", or the older form under
    // "legacyVersion" plus one "digest". rowFromJson tells the two apart by which key is present.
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

// "claim" and "line" are written only when they are set, so outcomeFromJson treats them as
// optional.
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
    // A SHA-256 digest is 32 bytes, so any other decoded length is rejected.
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
    // The table is looked up by both the table name and the key field. An unknown pair, a key that
    // does not decode, or a null key all reject the row.
    const OutcomeTable *table = outcomeTable(r.table, r.keyField);
    if (!table || !decodeValue(j.value(QStringLiteral("key")), &r.key) || r.key.isNull())
        return false;
    // The names as the table list spells them.
    r.table = table->table;
    r.keyField = table->keyField;
    if (withValues) {
        // A missing "values" key gives an empty array, so a row with no values is accepted.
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
        // An absent "removed" reads as false.
        r.removed = j.value(QStringLiteral("removed")).toBool();
    }
    for (const QJsonValue &sv : j.value(QStringLiteral("state")).toArray()) {
        const QJsonArray a = sv.toArray();
        if (a.size() != 2 || !a.at(0).isString() || !a.at(1).isString() || !plainName(a.at(0).toString()))
            return false;
        r.state.append({a.at(0).toString(), a.at(1).toString()});
    }
    // In a version-1 line, the field list sits under "version". In a version-2 line, it appears
    // only when the row was written with the legacy form, under "legacyVersion".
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
            // A version fact's name must be a plain name or one the table reports through
            // carriedRows. Anything else rejects the row.
            if (!plainName(f.name) && !table->carriedRows(f.name))
                return false;
            r.version.append(f);
        }
    }
    *out = r;
    return true;
}

// An outcome needs a string reference, a string guid and at least one valid row. A single bad row
// or guid-list entry rejects the whole outcome.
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
        // A missing dosyaId reads as 0, and a missing tur as 1.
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
    // A plain string is the older form of the identity and is converted by
    // DatabaseIdentity::fromLegacy. An object needs "shown" as a string. Its "keys" must all be
    // strings but may be absent, which gives an empty list.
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
// SHA-256 gives 32 bytes. The first 16 are kept, and 16 bytes are 32 hex characters, which matches
// the checksum slot in the line.
constexpr int kSumLength = 32; // hex of the first 16 bytes of SHA-256

QByteArray checksum(const QByteArray &payload)
{
    return QCryptographicHash::hash(payload, QCryptographicHash::Sha256).left(kSumLength / 2).toHex();
}

// Example: the payload {} becomes {"sum":"<32 hex>","kayit":{}}. The checksum covers exactly the
// compact payload bytes placed after the head.
QByteArray framed(const QJsonObject &payload)
{
    const QByteArray p = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    return kSumHead + checksum(p) + kPayloadHead + p + '}';
}

// The payload of a whole line; empty when the line is torn or not of this form.
QByteArray payloadOf(const QByteArray &line)
{
    // The head is 8 + 32 + 10 = 50 bytes, so a line needs more than 51 bytes: at least one payload
    // byte plus the closing brace. The 53-byte line for the payload {} passes this check.
    const qsizetype headSize = kSumHead.size() + kSumLength + kPayloadHead.size();
    if (line.size() <= headSize + 1 || !line.startsWith(kSumHead) || !line.endsWith('}'))
        return QByteArray();
    if (line.mid(kSumHead.size() + kSumLength, kPayloadHead.size()) != kPayloadHead)
        return QByteArray();
    // The payload runs from byte 50 to just before the final brace. For a 53-byte line, that is
    // line.mid(50, 2).
    const QByteArray payload = line.mid(headSize, line.size() - headSize - 1);
    // A mismatch returns empty. parseLine then tries the whole line as a version-1 line, and that
    // fails, because the wrapper has no "v" of 1.
    if (checksum(payload) != line.mid(kSumHead.size(), kSumLength))
        return QByteArray();
    return payload;
}

} // namespace

// A random UUID without braces, which plainId accepts.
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
    // "replaces" is written only when the entry takes another's place.
    if (!e.replaces.isEmpty())
        p.insert(QStringLiteral("replaces"), e.replaces);
    return framed(p);
}

QByteArray removalLine(const QString &id)
{
    return framed(QJsonObject{{QStringLiteral("v"), kVersion}, {QStringLiteral("sil"), id}});
}

// Optional ref and makine keys are added to the row's JSON only when they are non-empty.
// rowGuardFromText reads them back as empty strings when absent.
QByteArray rowGuardText(const OutcomeRow &r, const QString &reference, const QString &machine)
{
    QJsonObject o = rowJson(r, false);
    if (!reference.isEmpty())
        o.insert(QStringLiteral("ref"), reference);
    if (!machine.isEmpty())
        o.insert(QStringLiteral("makine"), machine);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool rowGuardFromText(const QByteArray &text, OutcomeRow *out, QString *reference, QString *machine)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    // Guard text is always read as version 2 and without values, the same form rowGuardText
    // writes.
    if (err.error != QJsonParseError::NoError || !doc.isObject() || !rowFromJson(doc.object(), kVersion, false, out))
        return false;
    if (reference)
        *reference = doc.object().value(QStringLiteral("ref")).toString();
    if (machine)
        *machine = doc.object().value(QStringLiteral("makine")).toString();
    return true;
}

// Returns a Line of kind Bad for anything that is not a whole, valid line. A Bad line may still
// have some fields filled.
Line parseLine(const QByteArray &line)
{
    Line l;
    const QByteArray payload = payloadOf(line);
    QJsonParseError err;
    // With no valid checksummed payload, the whole line is parsed as a possible version-1 line.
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
        // The id is "v1-" plus the 32-character checksum of the whole line, so two identical
        // version-1 lines get the same id.
        l.entry.id = QStringLiteral("v1-") + QString::fromLatin1(checksum(line));
        l.entry.outcome = o;
        return l;
    }
    if (p.value(QStringLiteral("v")).toInt() != kVersion)
        return l;
    // A removal line is kept only when its "sil" is a valid id. Otherwise l.id is filled but the
    // kind stays Bad.
    if (p.contains(QStringLiteral("sil"))) {
        l.id = p.value(QStringLiteral("sil")).toString();
        if (plainId(l.id))
            l.kind = Line::Removed;
        return l;
    }
    Entry e;
    e.id = p.value(QStringLiteral("id")).toString();
    e.replaces = p.value(QStringLiteral("replaces")).toString();
    // The entry is rejected if its id is invalid, if a non-empty replaces is invalid, if the
    // identity does not read, or if the outcome is missing or invalid.
    if (!plainId(e.id) || (!e.replaces.isEmpty() && !plainId(e.replaces))
        || !identityFromJson(p.value(QStringLiteral("db")), &e.database) || !p.value(QStringLiteral("outcome")).isObject()
        || !outcomeFromJson(p.value(QStringLiteral("outcome")).toObject(), kVersion, &e.outcome))
        return l;
    l.kind = Line::Kept;
    l.entry = e;
    return l;
}

} // namespace journal
