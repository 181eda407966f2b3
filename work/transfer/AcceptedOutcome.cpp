/*
 * Keeps a record of the rows an accepted call wrote, and later judges whether those rows in the
 * database still stand as the call left them. addRow and addKeyedRow take a snapshot of a row: its
 * key, its state fields as text, and a SHA-256 digest for each version column and each carried set
 * of rows. set and remove then note the values the record will write, and which of them are least.
 * judgeRows reads the rows back, either one at a time or in batches through RowsRead. It compares
 * them with the snapshot and returns Recorded, Gone or Changed, or Unreadable when a row names a
 * table outside outcomeTables.
 */
#include "transfer/AcceptedOutcome.h"

#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"

#include <QCryptographicHash>
#include <QSet>

#include <algorithm>

namespace {

// A value as the version digests take it: NULL apart from every text.
QByteArray valueBytes(const Dataset &ds, const QString &field)
{
    // A length prefix and a separate marker for NULL keep NULL apart from an empty text and stop
    // neighbouring values from running together: the text "AB" becomes "V2:AB", and NULL becomes
    // "N".
    if (ds.isNull(field))
        return QByteArrayLiteral("N");
    const QByteArray bytes = ds.asBytes(field);
    return QByteArrayLiteral("V") + QByteArray::number(bytes.size()) + ':' + bytes;
}

QByteArray digestOfColumn(const Dataset &ds, const QString &field)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    // The name is upper-cased before hashing, so the same column spelt in another case gives the
    // same digest; the NUL byte separates the name from the value.
    h.addData(field.toUpper().toUtf8());
    h.addData(QByteArrayView("\0", 1));
    h.addData(valueBytes(ds, field));
    return h.result();
}

// The digest an older journal kept: all the fields in one.
QByteArray legacyDigestOf(const Dataset &ds, const QStringList &fields)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    // Fields are hashed in the order given, so a later check must pass the same list in the same
    // order to match.
    for (const QString &f : fields) {
        h.addData(f.toUpper().toUtf8());
        h.addData(QByteArrayView("\0", 1));
        h.addData(valueBytes(ds, f));
    }
    return h.result();
}

// A column is named as it is; a carried set by its name, which no column has (it holds a dot).
bool isCarried(const QString &name)
{
    return name.contains(QLatin1Char('.'));
}

// The key as the rows' own column compares it: the text of a whole number as that number.
QVariant linkValue(const QVariant &v)
{
    // For example, " 42 " becomes the number 42, while "4a" does not parse and is passed on
    // unchanged as text.
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const qlonglong n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return v;
}

QByteArray digestOfCarried(Database &db, const CarriedRows &c, const Dataset &row)
{
    // Table, column and link names are spliced into the statement; only the value is bound, as :V,
    // taken from the parent row's parentField.
    Dataset q(&db, QStringLiteral("DsKabulSurumu"),
              {QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :V").arg(c.columns.join(QStringLiteral(", ")), c.table, c.link)});
    q.setParam(QStringLiteral("V"), linkValue(row.value(c.parentField)));
    q.open();
    // The order the rows come in is the engine's: the set is what counts.
    QList<QByteArray> tuples;
    if (!q.isEmpty())
        q.first();
    for (; !q.eof(); q.next()) {
        QByteArray t;
        for (const QString &col : c.columns)
            t += valueBytes(q, col);
        tuples.append(t);
    }
    q.close();
    // Sorting the serialized tuples makes the digest independent of the order the rows come back
    // in. A parent with no linked rows still digests its set name alone.
    std::sort(tuples.begin(), tuples.end());
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(c.name.toUtf8());
    h.addData(QByteArrayView("\0", 1));
    for (const QByteArray &t : std::as_const(tuples)) {
        // Each tuple is length-prefixed, so the split between rows cannot shift without changing
        // the digest.
        h.addData(QByteArray::number(t.size()) + ':');
        h.addData(t);
    }
    return h.result();
}

} // namespace

const QList<OutcomeTable> &outcomeTables()
{
    // Every table an outcome writes is here, from the operations that record one, and what
    // its requests carry from other rows; an outcome of any other is refused when it is made,
    // so none is ever written that the journal would not read back.
    static const QList<OutcomeTable> tables = [] {
        // Built once on first use from allOutcomeTables; the returned reference stays valid for
        // the rest of the run.
        QList<OutcomeTable> out;
        for (const OperationTable *t : allOutcomeTables())
            out.append({t->table, t->keyField, t->carried});
        return out;
    }();
    return tables;
}

const CarriedRows *OutcomeTable::carriedRows(const QString &name) const
{
    // The name is matched case-insensitively and the first match is returned; nullptr means the
    // table carries no set of that name.
    for (const CarriedRows &c : carried)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

const OutcomeTable *outcomeTable(const QString &table, const QString &keyField)
{
    // Both the table and the key field have to match, ignoring case.
    for (const OutcomeTable &t : outcomeTables())
        if (t.table.compare(table, Qt::CaseInsensitive) == 0 && t.keyField.compare(keyField, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

const OutcomeTable &outcomeTableOf(const Dataset &row)
{
    const OutcomeTable *t = outcomeTable(row.updateTable(), row.keyField());
    // A dataset whose update table and key are not listed cannot have an outcome, so the error is
    // thrown at recording time rather than when the journal is read.
    if (!t)
        throw DatabaseError(QStringLiteral("%1: kabul edilen bir çağrının kaydı bu tabloya yazılmaz").arg(row.updateTable()),
                            DatabaseError::Cause::RowData);
    return *t;
}

VersionFacts carriedFacts(Database &db, const Dataset &row, const QStringList &names)
{
    const OutcomeTable &table = outcomeTableOf(row);
    VersionFacts facts;
    // Each name must be a carried set of the row's own table, or a DatabaseError is thrown; the
    // facts come back in the order of names.
    for (const QString &name : names) {
        const CarriedRows *c = table.carriedRows(name);
        if (!c)
            throw DatabaseError(QStringLiteral("%1: %2 kaydın sürümüne girmez").arg(table.table, name),
                                DatabaseError::Cause::RowData);
        facts.append({c->name, digestOfCarried(db, *c, row)});
    }
    return facts;
}

void AcceptedOutcome::addRow(Dataset &ds, const QStringList &stateFields, const QStringList &versionFields,
                             const VersionFacts &carried)
{
    const OutcomeTable &table = outcomeTableOf(ds);
    OutcomeRow r;
    r.table = table.table;
    r.keyField = table.keyField;
    // The snapshot holds state fields as their text and version fields only as digests; the values
    // to write stay empty until set is called.
    r.key = ds.value(r.keyField);
    for (const QString &f : stateFields)
        r.state.append({f, ds.asString(f)});
    for (const QString &f : versionFields)
        r.version.append({f, digestOfColumn(ds, f)});
    r.version += carried;
    // live lets set(Dataset&) and remove find this entry again by the dataset's address.
    r.live = &ds;
    rows.append(r);
}

AcceptedOutcome &AcceptedOutcome::set(Dataset &ds, const QString &field, const QVariant &value, Part part)
{
    // The first entry added from this dataset is the one used. A dataset never passed to addRow is
    // refused with an error.
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows.at(i).live == &ds)
            return set(i, field, value, part);
    throw DatabaseError(QStringLiteral("%1: kaydın satırı eklenmemiş").arg(ds.name()));
}

qsizetype AcceptedOutcome::addKeyedRow(const Dataset &ds)
{
    const OutcomeTable &table = outcomeTableOf(ds);
    OutcomeRow r;
    r.table = table.table;
    r.keyField = table.keyField;
    // This entry has no live dataset, so it can be reached only through the index this method
    // returns.
    r.key = ds.value(r.keyField);
    rows.append(r);
    return rows.size() - 1;
}

AcceptedOutcome &AcceptedOutcome::set(qsizetype row, const QString &field, const QVariant &value, Part part)
{
    OutcomeRow &r = rows[row];
    for (OutcomeRow::Value &v : r.values) {
        // Setting the same field twice, ignoring case, overwrites both the value and its least
        // flag rather than adding a second entry.
        if (v.field.compare(field, Qt::CaseInsensitive) == 0) {
            v.value = value;
            v.least = part == Part::Least;
            return *this;
        }
    }
    r.values.append({field, value, part == Part::Least});
    return *this;
}

AcceptedOutcome &AcceptedOutcome::remove(Dataset &ds)
{
    for (OutcomeRow &r : rows)
        if (r.live == &ds)
            r.removed = true;
    return *this;
}

bool AcceptedOutcome::hasLeast() const
{
    for (const OutcomeRow &r : rows) {
        // Removing a row counts as a least fact on its own, even when no value is marked least.
        if (r.removed)
            return true;
        for (const OutcomeRow::Value &v : r.values)
            if (v.least)
                return true;
    }
    return false;
}

QString AcceptedOutcome::named() const
{
    // MEDOS gives no GUID: a certificate is known by its number.
    if (medos)
        return reference + QStringLiteral(" nolu belgenin MEDOS cevabı");
    // With no GUID the name reads "(GUID: yok)".
    return reference + QStringLiteral(" nolu mesajın servis cevabı (GUID: ")
        + (guid.isEmpty() ? QStringLiteral("yok") : guid) + QLatin1Char(')');
}

void AcceptedOutcome::say(ConsoleSink &console, const QString &line, const QString &colour) const
{
    console.write(medos, line, colour);
}

QString keyText(const QVariant &key)
{
    return key.toString();
}

// ---------------------------------------------------------------- the row as the call left it

std::unique_ptr<Dataset> openByKey(Database &db, const OutcomeRow &r)
{
    // The table and key names are spliced into the SQL, so only pairs listed in outcomeTables are
    // let through.
    if (!outcomeTable(r.table, r.keyField))
        throw DatabaseError(QStringLiteral("%1: kaydın tablosu tanınmıyor").arg(r.table), DatabaseError::Cause::RowData);
    auto ds = std::make_unique<Dataset>(&db, QStringLiteral("DsKabulKaydi"),
                                        QStringList{QStringLiteral("SELECT * FROM %1 WHERE %2 = :KEY").arg(r.table, r.keyField)});
    ds->setUpdateTable(r.table, r.keyField);
    ds->setParam(QStringLiteral("KEY"), r.key);
    ds->open();
    // A missing key leaves an empty dataset, which judge reads as a gone row.
    if (!ds->isEmpty())
        ds->first();
    return ds;
}

QStringList changedFacts(Database &db, const OutcomeRow &r, const Dataset &row)
{
    // An older journal entry can only say that something changed, so on a mismatch it reports all
    // of its fields.
    if (!r.legacyFields.isEmpty())
        return legacyDigestOf(row, r.legacyFields) == r.legacyDigest ? QStringList() : r.legacyFields;
    const OutcomeTable &table = outcomeTableOf(row);
    QStringList changed;
    for (const VersionFact &f : r.version) {
        // A name containing a dot is recomputed as a carried set of the row's table; any other
        // name is recomputed as a single column.
        const QByteArray now = isCarried(f.name) ? digestOfCarried(db, *table.carriedRows(f.name), row)
                                                 : digestOfColumn(row, f.name);
        if (now != f.digest)
            changed.append(f.name);
    }
    return changed;
}

QStringList rowChanges(Database &db, const OutcomeRow &r, const Dataset &row)
{
    QStringList here = changedFacts(db, r, row);
    for (const auto &[field, text] : r.state) {
        const QString now = row.asString(field);
        // Each differing state field is reported like "STATU 10 -> 15", with the recorded text
        // first and the current one after.
        if (now != text)
            here.append(field + QLatin1Char(' ') + text + QStringLiteral(" -> ") + now);
    }
    return here;
}

namespace {

// The values a least record is known by: statuses, flags, GUIDs, status texts; a time is not
// one (the column keeps whole seconds).
bool comparable(const QVariant &value)
{
    // A time or a double is left out of the comparison, so a least record made only of such values
    // is never taken as held.
    return value.typeId() != QMetaType::QDateTime && value.typeId() != QMetaType::Double;
}

// The value as Dataset::asString gives it back.
bool sameText(const QVariant &value, const Dataset &row, const QString &field)
{
    QString text;
    // Bool is spelt "True"/"False" to match what asString returns; a null value compares equal to
    // an empty text.
    if (value.isNull())
        text = QString();
    else if (value.typeId() == QMetaType::Bool)
        text = value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    else
        text = value.toString();
    return row.asString(field) == text;
}

} // namespace

namespace {

QString rowName(const QString &table, const QString &key)
{
    // For example, table "medos_x" with key "7" gives "MEDOS_X\n7". Upper-casing lets keys
    // recorded with different spellings of a table share one entry.
    return table.toUpper() + QLatin1Char('\n') + key;
}

RowsStand judge(Database &db, const QList<OutcomeRow> &rows, const AcceptedOutcome *record,
                std::vector<std::unique_ptr<Dataset>> *opened, RowsRead *read);

} // namespace

RowsRead::RowsRead(Database &db, const QList<OutcomeRow> &rows)
{
    // By table, a few hundred keys a statement; the names come from the outcome tables alone.
    QHash<QString, QList<const OutcomeRow *>> byTable;
    QList<QString> tables;
    QSet<QString> asked;
    for (const OutcomeRow &r : rows) {
        const OutcomeTable *t = outcomeTable(r.table, r.keyField);
        // Rows from unknown tables, rows with a null key and repeated table-and-key pairs are
        // skipped, so each row is asked for once.
        if (!t || r.key.isNull() || asked.contains(rowName(t->table, keyText(r.key))))
            continue;
        asked.insert(rowName(t->table, keyText(r.key)));
        if (!byTable.contains(t->table))
            tables.append(t->table);
        byTable[t->table].append(&r);
    }
    // For example, 950 keys of one table are read as three statements of 400, 400 and 150 bound
    // parameters.
    constexpr qsizetype kChunk = 400;
    for (const QString &table : std::as_const(tables)) {
        const QList<const OutcomeRow *> &all = byTable.value(table);
        const QString keyField = all.first()->keyField;
        for (qsizetype from = 0; from < all.size(); from += kChunk) {
            const qsizetype n = std::min(kChunk, all.size() - from);
            QStringList names;
            for (qsizetype i = 0; i < n; ++i)
                names << QStringLiteral(":K%1").arg(i);
            auto ds = std::make_unique<Dataset>(
                &db, QStringLiteral("DsTalepSatirlari"),
                QStringList{QStringLiteral("SELECT * FROM %1 WHERE %2 IN (%3)").arg(table, keyField, names.join(QLatin1Char(',')))});
            ds->setUpdateTable(table, keyField);
            for (qsizetype i = 0; i < n; ++i)
                ds->setParam(QStringLiteral("K%1").arg(i), all.at(from + i)->key);
            ds->open();
            if (!ds->isEmpty())
                ds->first();
            for (int at = 0; !ds->eof(); ds->next(), ++at)
                m_at.insert(rowName(table, ds->asString(keyField)), {ds.get(), at});
            m_reads.push_back(std::move(ds));
        }
    }
}

RowsRead::~RowsRead() = default;

Dataset *RowsRead::at(const OutcomeRow &r)
{
    const OutcomeTable *t = outcomeTable(r.table, r.keyField);
    if (!t)
        return nullptr;
    const QString name = rowName(t->table, keyText(r.key));
    const auto found = m_at.constFind(name);
    if (found == m_at.constEnd())
        return nullptr; // not there when read: asked again by itself
    // The shared dataset is moved to the row's position, so the pointer returned is only valid
    // until the next at call on the same dataset.
    found->first->moveTo(found->second);
    return found->first;
}

RowsStand judgeRows(Database &db, const QList<OutcomeRow> &rows, const AcceptedOutcome *record, RowsRead &read)
{
    // Rows that were read in the batch are served from it; any row that was not is opened by
    // itself in judge.
    return judge(db, rows, record, nullptr, &read);
}

RowsStand judgeRows(Database &db, const QList<OutcomeRow> &rows, const AcceptedOutcome *record,
                    std::vector<std::unique_ptr<Dataset>> *opened)
{
    // Here read is null, so every row is opened on its own, and each dataset is handed to opened
    // so the caller can keep using it.
    return judge(db, rows, record, opened, nullptr);
}

namespace {

RowsStand judge(Database &db, const QList<OutcomeRow> &rows, const AcceptedOutcome *record,
                std::vector<std::unique_ptr<Dataset>> *opened, RowsRead *read)
{
    RowsStand f;
    for (const OutcomeRow &r : rows)
        if (r.table.isEmpty() || !outcomeTable(r.table, r.keyField)) {
            f.verdict = RowsStand::Unreadable;
            f.change = QStringLiteral("talep okunamıyor");
            return f;
        }
    bool allRecorded = true, seenRecorded = false;
    // Every row there that the GUID was to go into holds it (the least record is posted row by
    // row, so one row alone may).
    int guidRows = 0, guidHeld = 0;
    QString gone;
    QStringList changed;
    for (const OutcomeRow &r : rows) {
        std::unique_ptr<Dataset> own;
        Dataset *readOne = read ? read->at(r) : nullptr;
        if (!readOne)
            own = openByKey(db, r);
        Dataset &row = readOne ? *readOne : *own;
        if (opened)
            opened->push_back(std::move(own));
        const QString where = r.table + QLatin1Char(' ') + keyText(r.key);
        // A missing row breaks Recorded unless it is one the record removes, and the first such
        // row is kept as the Gone text.
        if (row.isEmpty()) {
            // A row the record removes is gone once the record is in, else the peer took it.
            allRecorded = allRecorded && r.removed && record;
            if (gone.isEmpty())
                gone = where;
            continue;
        }
        bool holdsLeast = false;
        if (record) {
            // A row holds the record only if it has at least one comparable least value and every
            // such value matches. For example, a Statu of 15 and the record's GUID must both read
            // back as written.
            bool anyLeast = false, guidHere = false, guidHeldHere = true;
            holdsLeast = true;
            for (const OutcomeRow::Value &v : r.values) {
                if (!v.least || !comparable(v.value))
                    continue;
                anyLeast = true;
                holdsLeast = holdsLeast && sameText(v.value, row, v.field);
                // A least value equal to the record's GUID marks a row the GUID was to go into;
                // that row counts as held only if the column really holds the GUID now.
                if (!record->guid.isEmpty() && v.value.typeId() == QMetaType::QString && v.value.toString() == record->guid) {
                    guidHere = true;
                    guidHeldHere = guidHeldHere && row.asString(v.field) == record->guid;
                }
            }
            guidRows += guidHere ? 1 : 0;
            guidHeld += guidHere && guidHeldHere ? 1 : 0;
            holdsLeast = holdsLeast && anyLeast;
        }
        // A row the record removes that is still present blocks Recorded.
        allRecorded = allRecorded && holdsLeast && !r.removed;
        seenRecorded = seenRecorded || holdsLeast;
        if (holdsLeast)
            continue;
        if (const QStringList here = rowChanges(db, r, row); !here.isEmpty())
            changed.append(where + QStringLiteral(": ") + here.join(QStringLiteral(", ")));
    }
    // A status moved on or another version is a fact too, that the row is no longer the
    // call's (Changed): the record is not written over it, and says so.
    if (record && ((allRecorded && seenRecorded) || (guidRows > 0 && guidHeld == guidRows))) {
        f.verdict = RowsStand::Recorded;
    } else if (!gone.isEmpty()) {
        f.verdict = RowsStand::Gone;
        f.change = gone;
    } else if (!changed.isEmpty()) {
        f.verdict = RowsStand::Changed;
        f.change = changed.join(QStringLiteral("; "));
    }
    // When nothing was gone or changed and the record does not stand, f is returned as it was
    // constructed.
    return f;
}

} // namespace
