#include "transfer/AcceptedOutcome.h"

#include "data/DataModule1.h"
#include "platform/ConsoleSink.h"
#include "platform/ConsoleStream.h"
#include "platform/db/Dataset.h"
#include "transfer/CustomsOperations.h"
#include "transfer/GuidStatusPhases.h"
#include "transfer/OutcomeJournal.h"
#include "transfer/RunContext.h"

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

#include <algorithm>

#include <memory>
#include <vector>

namespace {

// A value as the version digests take it: NULL apart from every text.
QByteArray valueBytes(const Dataset &ds, const QString &field)
{
    if (ds.isNull(field))
        return QByteArrayLiteral("N");
    const QByteArray bytes = ds.asBytes(field);
    return QByteArrayLiteral("V") + QByteArray::number(bytes.size()) + ':' + bytes;
}

QByteArray digestOfColumn(const Dataset &ds, const QString &field)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(field.toUpper().toUtf8());
    h.addData(QByteArrayView("\0", 1));
    h.addData(valueBytes(ds, field));
    return h.result();
}

// The digest an older journal kept: all the fields in one.
QByteArray legacyDigestOf(const Dataset &ds, const QStringList &fields)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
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

QString keyText(const QVariant &key) { return key.toString(); }

QString named(const AcceptedOutcome &o)
{
    // MEDOS gives no GUID: a certificate is known by its number.
    if (o.medos)
        return o.reference + QStringLiteral(" nolu belgenin MEDOS cevabı");
    return o.reference + QStringLiteral(" nolu mesajın servis cevabı (GUID: ")
        + (o.guid.isEmpty() ? QStringLiteral("yok") : o.guid) + QLatin1Char(')');
}

// The outcome's lines go to the console of its service.
void say(ConsoleSink &console, const AcceptedOutcome &o, const QString &line, const QString &colour)
{
    if (o.medos)
        console.MEDOSKonsolaYaz(line, colour);
    else
        console.KonsolaYaz(line, colour);
}

// The red line of an outcome whose least record alone went in.
QString leastOnlyLine(const AcceptedOutcome &o, const QString &failure)
{
    return QStringLiteral("HATA: ") + named(o) + QStringLiteral(" tam yazılamadı, yalnızca durumu ve GUID'i yazıldı: ") + failure;
}

// The values a least record is known by: statuses, flags, GUIDs, status texts; a time is not
// one (the column keeps whole seconds).
bool comparable(const QVariant &value)
{
    return value.typeId() != QMetaType::QDateTime && value.typeId() != QMetaType::Double;
}

// The value as Dataset::asString gives it back.
bool sameText(const QVariant &value, const Dataset &row, const QString &field)
{
    QString text;
    if (value.isNull())
        text = QString();
    else if (value.typeId() == QMetaType::Bool)
        text = value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    else
        text = value.toString();
    return row.asString(field) == text;
}

} // namespace

const QList<OutcomeTable> &outcomeTables()
{
    // Every table an outcome writes is here, from the operations that record one, and what
    // its requests carry from other rows; an outcome of any other is refused when it is made,
    // so none is ever written that the journal would not read back.
    static const QList<OutcomeTable> tables = [] {
        QList<OutcomeTable> out;
        for (const OperationTable *t : allOutcomeTables()) {
            OutcomeTable table{t->table, t->keyField, {}};
            for (const OperationTable::Carried &c : t->carried)
                table.carried.append({c.name, c.table, c.link, c.parentField, c.columns});
            out.append(table);
        }
        return out;
    }();
    return tables;
}

namespace {

// The key as the rows' own column compares it: the text of a whole number as that number.
QVariant linkValue(const QVariant &v)
{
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
    std::sort(tuples.begin(), tuples.end());
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(c.name.toUtf8());
    h.addData(QByteArrayView("\0", 1));
    for (const QByteArray &t : std::as_const(tuples)) {
        h.addData(QByteArray::number(t.size()) + ':');
        h.addData(t);
    }
    return h.result();
}

const OutcomeTable &tableOf(const Dataset &row)
{
    const OutcomeTable *t = outcomeTable(row.updateTable(), row.keyField());
    if (!t)
        throw DatabaseError(QStringLiteral("%1: kabul edilen bir çağrının kaydı bu tabloya yazılmaz").arg(row.updateTable()),
                            DatabaseError::Cause::RowData);
    return *t;
}

// Puts the record's values into the rows' datasets and posts them,
// with the GUID-list rows of the whole record; rows it removes leave their table with it
// unless the caller takes them out itself (the queue walk).
void writeRows(TDM1 &dm, const AcceptedOutcome &o, bool leastOnly, const std::function<Dataset &(qsizetype)> &rowAt,
               RemovedRows removed, const std::function<Dataset &(qsizetype)> &ownRowAt)
{
    for (qsizetype i = 0; i < o.rows.size(); ++i) {
        const OutcomeRow &r = o.rows.at(i);
        Dataset &ds = rowAt(i);
        if (ds.isEmpty())
            continue; // a row that is not there takes nothing
        bool any = false;
        for (const OutcomeRow::Value &v : r.values) {
            if (leastOnly && !v.least)
                continue;
            if (!any)
                ds.edit();
            any = true;
            ds.setValue(v.field, v.value);
        }
        if (any)
            ds.post();
    }
    if (!leastOnly)
        for (const GuidListEntry &g : o.guidList)
            MesajGuidListEkle(dm, g.dosyaId, g.guid, g.refId, g.tur);
    // Through a dataset of the row's own: the pass's dataset keeps its row until the record
    // is in, so a record that is rolled back leaves it as it was.
    if (removed == RemovedRows::Delete)
        for (qsizetype i = 0; i < o.rows.size(); ++i)
            if (o.rows.at(i).removed)
                if (Dataset &ds = ownRowAt(i); !ds.isEmpty())
                    ds.deleteRecord();
}

// A dataset of its own on an outcome's row, by its key.
std::unique_ptr<Dataset> openByKey(Database &db, const OutcomeRow &r)
{
    if (!outcomeTable(r.table, r.keyField))
        throw DatabaseError(QStringLiteral("%1: kaydın tablosu tanınmıyor").arg(r.table), DatabaseError::Cause::RowData);
    auto ds = std::make_unique<Dataset>(&db, QStringLiteral("DsKabulKaydi"),
                                        QStringList{QStringLiteral("SELECT * FROM %1 WHERE %2 = :KEY").arg(r.table, r.keyField)});
    ds->setUpdateTable(r.table, r.keyField);
    ds->setParam(QStringLiteral("KEY"), r.key);
    ds->open();
    if (!ds->isEmpty())
        ds->first();
    return ds;
}

// The rows of a record as the pass holds them; one added by its key alone, and one to be
// deleted, gets a dataset of its own.
struct PassRows
{
    TDM1 &dm;
    const AcceptedOutcome &o;
    std::vector<std::unique_ptr<Dataset>> own = std::vector<std::unique_ptr<Dataset>>(size_t(o.rows.size()));
    Dataset &ownRow(qsizetype i)
    {
        if (!own[size_t(i)])
            own[size_t(i)] = openByKey(dm.TarvoDB, o.rows.at(i));
        return *own[size_t(i)];
    }
    Dataset &row(qsizetype i)
    {
        const OutcomeRow &r = o.rows.at(i);
        return r.live ? *r.live : ownRow(i);
    }
    void write(bool leastOnly, RemovedRows removed)
    {
        writeRows(dm, o, leastOnly, [this](qsizetype i) -> Dataset & { return row(i); }, removed,
                  [this](qsizetype i) -> Dataset & { return ownRow(i); });
    }
    // The record is in: the pass's datasets let go of the rows it deleted.
    void deleted(RemovedRows removed)
    {
        if (removed == RemovedRows::Delete)
            for (const OutcomeRow &r : o.rows)
                if (r.removed && r.live && r.live->isActive())
                    r.live->dropCurrentRow();
    }
};

// The whole record goes in one transaction; the least record row by row, as each post commits,
// so that what a row takes stays.
void writeTogether(TDM1 &dm, bool whole, const std::function<void()> &write)
{
    if (!whole) {
        write();
        return;
    }
    dm.TarvoDB.beginTransaction();
    try {
        write();
        dm.TarvoDB.commitTransaction();
    } catch (...) {
        dm.TarvoDB.rollbackTransaction();
        throw;
    }
}

// What a kept outcome finds of its rows.
struct Found
{
    enum Verdict { AsLeft, Gone, Changed, Recorded } verdict = AsLeft;
    QString change; // what is gone or changed, for the red line
};

// What of the version the call sent the row no longer holds: the names of the facts that
// differ, each once.
QStringList changedFacts(Database &db, const OutcomeRow &r, const Dataset &row)
{
    if (!r.legacyFields.isEmpty())
        return legacyDigestOf(row, r.legacyFields) == r.legacyDigest ? QStringList() : r.legacyFields;
    const OutcomeTable &table = tableOf(row);
    QStringList changed;
    for (const VersionFact &f : r.version) {
        const QByteArray now = isCarried(f.name) ? digestOfCarried(db, *table.carriedRows(f.name), row)
                                                 : digestOfColumn(row, f.name);
        if (now != f.digest)
            changed.append(f.name);
    }
    return changed;
}

// ---------------------------------------------------------------- claims in the database

const QString kClaimTable = QStringLiteral("DOVREKTALEP");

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

// Inside the caller's transaction when one is open.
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

// The claims of the dataset's rows, each whole; a row this program did not write (a table
// or a version it does not know) makes the claim one that holds nothing it can compare.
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

QList<Claim> claimsOnRow(Database &db, const QString &table, const QVariant &key)
{
    Dataset rows(&db, QStringLiteral("DsTalepSatir"),
                 {QStringLiteral("SELECT KAYITID FROM DOVREKTALEP WHERE TABLO = :TABLO AND ANAHTAR = :ANAHTAR")});
    rows.setParam(QStringLiteral("TABLO"), table);
    rows.setParam(QStringLiteral("ANAHTAR"), keyText(key));
    rows.open();
    QStringList ids;
    if (!rows.isEmpty())
        rows.first();
    for (; !rows.eof(); rows.next())
        if (!ids.contains(rows.asString(QStringLiteral("KAYITID"))))
            ids.append(rows.asString(QStringLiteral("KAYITID")));
    rows.close();
    QList<Claim> claims;
    for (const QString &id : std::as_const(ids)) {
        Dataset ds(&db, QStringLiteral("DsTalep"), {QStringLiteral("SELECT * FROM DOVREKTALEP WHERE KAYITID = :KAYITID")});
        ds.setParam(QStringLiteral("KAYITID"), id);
        ds.open();
        claims += claimsIn(ds);
    }
    return claims;
}

QList<Claim> allClaims(Database &db)
{
    Dataset ds(&db, QStringLiteral("DsTalepler"), {QStringLiteral("SELECT * FROM DOVREKTALEP")});
    ds.open();
    return claimsIn(ds);
}

// ---------------------------------------------------------------- rows as a call left them

// What of the row as the call left it is no longer so: empty when it stands; its change
// (the version facts, the status fields) otherwise.
QStringList rowChanges(Database &db, const OutcomeRow &r, const Dataset &row)
{
    QStringList here = changedFacts(db, r, row);
    for (const auto &[field, text] : r.state) {
        const QString now = row.asString(field);
        if (now != text)
            here.append(field + QLatin1Char(' ') + text + QStringLiteral(" -> ") + now);
    }
    return here;
}

// Empty when every row stands as the call left it (it is there, with the version sent and
// the status it had); else what is gone or changed, for the line.
QString guardChange(Database &db, const QList<OutcomeRow> &rows)
{
    for (const OutcomeRow &r : rows) {
        if (r.table.isEmpty())
            return QStringLiteral("talep okunamıyor");
        const std::unique_ptr<Dataset> row = openByKey(db, r);
        const QString where = r.table + QLatin1Char(' ') + keyText(r.key);
        if (row->isEmpty())
            return where + QStringLiteral(" silinmiş");
        if (const QStringList here = rowChanges(db, r, *row); !here.isEmpty())
            return where + QStringLiteral(": ") + here.join(QStringLiteral(", "));
    }
    return QString();
}

// The first row of the outcome that is no longer there, as the line names it; empty when
// every row is.
QString goneRow(Database &db, const AcceptedOutcome &o)
{
    for (const OutcomeRow &r : o.rows)
        if (openByKey(db, r)->isEmpty())
            return r.table + QLatin1Char(' ') + keyText(r.key);
    return QString();
}

// Datasets of their own on a kept outcome's rows, by key.
struct OwnRows
{
    std::vector<std::unique_ptr<Dataset>> rows;

    // Each row must be as the call left it: there, the same version, the status it had then.
    // An outcome is in already when every row holds its least record (a removed one gone),
    // when a row holds the GUID it gave, or when its claim is gone (the post deletes it in
    // its transaction) and no row holds another version than the one sent: its post went in
    // before the journal heard of it, and the row may have moved on since.
    Found open(TDM1 &dm, const AcceptedOutcome &o)
    {
        rows.clear();
        bool allRecorded = true, seenRecorded = false, versionChanged = false;
        // Every row there that the GUID was to go into holds it (the least record is posted
        // row by row, so one row alone may).
        int guidRows = 0, guidHeld = 0;
        QString gone;
        QStringList changed;
        for (const OutcomeRow &r : o.rows) {
            rows.push_back(openByKey(dm.TarvoDB, r));
            Dataset &row = *rows.back();
            const QString where = r.table + QLatin1Char(' ') + keyText(r.key);
            if (row.isEmpty()) {
                // A row the record removes is gone once the record is in, else the peer took it.
                allRecorded = allRecorded && r.removed;
                if (gone.isEmpty())
                    gone = where;
                continue;
            }
            bool holdsLeast = true, anyLeast = false, guidHere = false, guidHeldHere = true;
            for (const OutcomeRow::Value &v : r.values) {
                if (!v.least || !comparable(v.value))
                    continue;
                anyLeast = true;
                holdsLeast = holdsLeast && sameText(v.value, row, v.field);
                if (!o.guid.isEmpty() && v.value.typeId() == QMetaType::QString && v.value.toString() == o.guid) {
                    guidHere = true;
                    guidHeldHere = guidHeldHere && row.asString(v.field) == o.guid;
                }
            }
            guidRows += guidHere ? 1 : 0;
            guidHeld += guidHere && guidHeldHere ? 1 : 0;
            holdsLeast = holdsLeast && anyLeast;
            allRecorded = allRecorded && holdsLeast && !r.removed;
            seenRecorded = seenRecorded || holdsLeast;
            if (holdsLeast)
                continue;
            const QStringList facts = changedFacts(dm.TarvoDB, r, row);
            versionChanged = versionChanged || !facts.isEmpty();
            QStringList here = rowChanges(dm.TarvoDB, r, row);
            if (!here.isEmpty())
                changed.append(where + QStringLiteral(": ") + here.join(QStringLiteral(", ")));
        }
        Found f;
        if ((allRecorded && seenRecorded) || (guidRows > 0 && guidHeld == guidRows)
            || (!o.claim.isEmpty() && !versionChanged && !claimExists(dm.TarvoDB, o.claim))) {
            f.verdict = Found::Recorded;
        } else if (!gone.isEmpty()) {
            f.verdict = Found::Gone;
            f.change = gone;
        } else if (!changed.isEmpty()) {
            f.verdict = Found::Changed;
            f.change = changed.join(QStringLiteral("; "));
        }
        return f;
    }
};

// Posts a kept outcome through datasets of its own, over its rows as the call left them;
// removed rows leave their table with the record, and its claim goes with it. An outcome
// that is not posted (its row changed or gone, or in already) takes its claim along too.
Found writeKept(TDM1 &dm, const AcceptedOutcome &o, bool leastOnly)
{
    Found f;
    writeTogether(dm, !leastOnly, [&] {
        OwnRows own;
        f = own.open(dm, o);
        if (f.verdict == Found::AsLeft) {
            const auto ownRow = [&](qsizetype i) -> Dataset & { return *own.rows.at(size_t(i)); };
            writeRows(dm, o, leastOnly, ownRow, RemovedRows::Delete, ownRow);
        }
        dropClaim(dm.TarvoDB, o.claim);
    });
    return f;
}

} // namespace

const CarriedRows *OutcomeTable::carriedRows(const QString &name) const
{
    for (const CarriedRows &c : carried)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

const OutcomeTable *outcomeTable(const QString &table, const QString &keyField)
{
    for (const OutcomeTable &t : outcomeTables())
        if (t.table.compare(table, Qt::CaseInsensitive) == 0 && t.keyField.compare(keyField, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

VersionFacts carriedFacts(Database &db, const Dataset &row, const QStringList &names)
{
    const OutcomeTable &table = tableOf(row);
    VersionFacts facts;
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
    const OutcomeTable &table = tableOf(ds);
    OutcomeRow r;
    r.table = table.table;
    r.keyField = table.keyField;
    r.key = ds.value(r.keyField);
    for (const QString &f : stateFields)
        r.state.append({f, ds.asString(f)});
    for (const QString &f : versionFields)
        r.version.append({f, digestOfColumn(ds, f)});
    r.version += carried;
    r.live = &ds;
    rows.append(r);
}

AcceptedOutcome &AcceptedOutcome::set(Dataset &ds, const QString &field, const QVariant &value, Part part)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows.at(i).live == &ds)
            return set(i, field, value, part);
    throw DatabaseError(QStringLiteral("%1: kaydın satırı eklenmemiş").arg(ds.name()));
}

qsizetype AcceptedOutcome::addKeyedRow(const Dataset &ds)
{
    const OutcomeTable &table = tableOf(ds);
    OutcomeRow r;
    r.table = table.table;
    r.keyField = table.keyField;
    r.key = ds.value(r.keyField);
    rows.append(r);
    return rows.size() - 1;
}

AcceptedOutcome &AcceptedOutcome::set(qsizetype row, const QString &field, const QVariant &value, Part part)
{
    OutcomeRow &r = rows[row];
    for (OutcomeRow::Value &v : r.values) {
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
        if (r.removed)
            return true;
        for (const OutcomeRow::Value &v : r.values)
            if (v.least)
                return true;
    }
    return false;
}

QDateTime kayitZamani(const RunContext &ctx)
{
    if (ctx.pending && ctx.pending->claimTime().isValid())
        return ctx.pending->claimTime();
    return QDateTime::currentDateTime();
}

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
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return f;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0)
        return f;
    const QStringList lines = QString::fromUtf8(buf, int(n)).split(QLatin1Char('\n'));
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
    ::unlink(QFile::encodeName(tmp).constData());
    const int fd = ::open(QFile::encodeName(tmp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const QByteArray bytes = (f.id + QLatin1Char('\n') + f.workstation + QLatin1Char('\n') + f.folder + QLatin1Char('\n')).toUtf8();
    bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
    int err = errno;
    if (fd >= 0)
        ::close(fd);
    if (ok && ::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        err = errno;
    }
    if (ok)
        return QString();
    ::unlink(QFile::encodeName(tmp).constData());
    return QString::fromLocal8Bit(std::strerror(err ? err : EIO));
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

// ---------------------------------------------------------------- outcomes until they are in

PendingOutcomes::PendingOutcomes(const QString &journalPath) : m_path(journalPath) {}

PendingOutcomes::~PendingOutcomes()
{
    for (const Kept &k : std::as_const(m_kept))
        if (k.id.isEmpty())
            writeErrorText(QStringLiteral("HATA: ") + named(k.outcome)
                           + QStringLiteral(" veritabanına yazılamadan program kapandı; kayıt dosyaya da yazılamamıştı."));
}

void PendingOutcomes::load(ConsoleSink &console, const DatabaseIdentity &database)
{
    readJournal(console, database);
    reportOtherDatabases(console, database);
}

void PendingOutcomes::readJournal(ConsoleSink &console, const DatabaseIdentity &database)
{
    if (m_path.isEmpty())
        return;
    auto fail = [&](const QString &text) {
        console.KonsolaYaz(QStringLiteral("HATA: ") + text, KIRMIZI);
        writeErrorText(text);
    };
    if (!m_file)
        m_file = std::make_unique<journal::File>(m_path);
    const journal::File::Loaded r = m_file->load(database);
    const QString path = QDir::toNativeSeparators(m_path);
    if (!r.readable) {
        // Once for each reason: it is read again before every post.
        if (!m_unreadable || r.error != m_reportedError)
            fail(QStringLiteral("Bekleyen kayıt dosyası okunamadı (%1): %2. Dosya okunana dek bu kurulumun gönderim talebi"
                                " olan satırları gönderilmeyecek.")
                     .arg(path, r.error));
        m_unreadable = true;
        m_reportedError = r.error;
        return;
    }
    if (m_unreadable) {
        console.KonsolaYaz(QStringLiteral("Bekleyen kayıt dosyası (%1) artık okunuyor.").arg(path), SIYAH);
        m_reportedError.clear();
    }
    m_unreadable = false;
    // Ahead of anything kept since: the journal's outcomes are older. What this life kept in
    // memory meanwhile goes into the file now.
    QList<Kept> loaded;
    for (const journal::Entry &e : r.entries)
        loaded.append(Kept{Kept::Waiting, e.outcome, m_nextMark++, e.id, e.database, QString()});
    for (Kept &k : m_kept) {
        if (!k.id.isEmpty())
            continue;
        const journal::Entry e{journal::newId(), k.database, k.replacesId, k.outcome};
        QString error;
        if (m_file->add(e, &error))
            k.id = e.id;
    }
    m_kept = loaded + m_kept;
    if (r.unreadableLines > 0) {
        if (r.aside.isEmpty())
            fail(QStringLiteral("Bekleyen kayıt dosyasında okunamayan %1 kayıt var (%2) ve kenara alınamadı: %3")
                     .arg(r.unreadableLines)
                     .arg(path, r.asideError));
        else
            fail(QStringLiteral("Bekleyen kayıt dosyasında okunamayan %1 kayıt var; bunlar %2 dosyasına ayrıldı, okunan %3"
                                " kayıt yazılacak.")
                     .arg(r.unreadableLines)
                     .arg(QDir::toNativeSeparators(r.aside))
                     .arg(r.entries.size()));
    }
    if (!r.compactError.isEmpty())
        journalFailed(console, r.compactError);
}

void PendingOutcomes::journalFailed(ConsoleSink &console, const QString &error)
{
    // Once for each reason: every accepted call would say it again.
    if (error == m_reportedError)
        return;
    m_reportedError = error;
    console.KonsolaYaz(QStringLiteral("HATA: Bekleyen kayıt dosyası (%1) yazılamadı: %2")
                           .arg(QDir::toNativeSeparators(m_path), error),
                       KIRMIZI);
}

qsizetype PendingOutcomes::indexOf(quint64 mark) const
{
    for (qsizetype i = 0; i < m_kept.size(); ++i)
        if (m_kept.at(i).mark == mark)
            return i;
    return -1;
}

quint64 PendingOutcomes::add(AcceptedOutcome &outcome, const DatabaseIdentity &database, Kept::State state,
                             ConsoleSink &console, quint64 replaces)
{
    // The first outcome of a claimed call takes the claim, and its entry the claim's id; an
    // outcome that decides a held one carries the held one's claim.
    QString entryId;
    if (!m_active.id.isEmpty() && !m_active.taken && outcome.claim.isEmpty()) {
        outcome.claim = m_active.id;
        entryId = m_active.id;
        m_active.taken = true;
    }
    Kept k{state, outcome, m_nextMark++, QString(), database, QString()};
    for (OutcomeRow &r : k.outcome.rows)
        r.live = nullptr;
    if (const qsizetype held = replaces ? indexOf(replaces) : -1; held >= 0) {
        const Kept h = m_kept.takeAt(held);
        k.replacesId = h.id;
        if (k.outcome.claim.isEmpty())
            outcome.claim = k.outcome.claim = h.outcome.claim;
    }
    if (!m_path.isEmpty() && !m_unreadable) {
        if (!m_file)
            m_file = std::make_unique<journal::File>(m_path);
        const journal::Entry e{entryId.isEmpty() ? journal::newId() : entryId, database, k.replacesId, k.outcome};
        QString error;
        if (m_file->add(e, &error)) {
            k.id = e.id;
            m_reportedError.clear();
        } else {
            journalFailed(console, error);
        }
    } else if (m_unreadable) {
        journalFailed(console, QStringLiteral("dosya okunamıyor (%1)").arg(m_reportedError));
    }
    m_kept.append(k);
    return k.mark;
}

quint64 PendingOutcomes::record(AcceptedOutcome &outcome, const DatabaseIdentity &database, ConsoleSink &console,
                                quint64 replaces)
{
    return add(outcome, database, Kept::InFlight, console, replaces);
}

quint64 PendingOutcomes::holdBack(AcceptedOutcome &outcome, const DatabaseIdentity &database, ConsoleSink &console)
{
    return add(outcome, database, Kept::HeldBack, console, 0);
}

void PendingOutcomes::release(quint64 mark)
{
    if (const qsizetype i = indexOf(mark); i >= 0 && m_kept.at(i).state == Kept::HeldBack)
        m_kept[i].state = Kept::Waiting;
}

bool PendingOutcomes::refused(quint64 mark)
{
    const qsizetype i = indexOf(mark);
    if (i < 0)
        return false;
    m_kept[i].state = Kept::Waiting;
    return !m_kept.at(i).id.isEmpty();
}

void PendingOutcomes::leaveJournal(const QStringList &ids, ConsoleSink *console)
{
    QStringList onDisk;
    for (const QString &id : ids)
        if (!id.isEmpty())
            onDisk.append(id);
    if (onDisk.isEmpty() || !m_file)
        return;
    QString error;
    if (!m_file->remove(onDisk, &error) && console)
        journalFailed(*console, error);
}

void PendingOutcomes::posted(quint64 mark, ConsoleSink &console)
{
    const qsizetype i = indexOf(mark);
    if (i < 0)
        return;
    const Kept k = m_kept.takeAt(i);
    leaveJournal({k.id, k.replacesId}, &console);
}

void PendingOutcomes::claim(TDM1 &dm, ConsoleSink &console, const AcceptedOutcome &guard)
{
    m_active = ActiveClaim{};
    if (m_installation.id.isEmpty())
        return;
    // Every row the call writes must be free: a row held by another call is not sent.
    for (const OutcomeRow &r : guard.rows)
        if (!mayWork(dm, console, r.table, r.key, guard.medos))
            throw RowPassEnded(QStringLiteral("%1 %2 gönderilmedi").arg(r.table, keyText(r.key)));
    Claim c;
    c.id = journal::newId();
    c.installation = m_installation.id;
    c.workstation = m_installation.workstation;
    c.folder = m_installation.folder;
    // The record's time, read now: after the answer nothing may wait before the journal.
    try {
        c.time = dm.TarvoDB.serverTime();
    } catch (const DatabaseError &) {
        c.time = QDateTime::currentDateTime();
    }
    for (OutcomeRow r : guard.rows) {
        r.values.clear();
        r.live = nullptr;
        c.rows.append(r);
    }
    insertClaim(dm.TarvoDB, c);
    m_active = ActiveClaim{c.id, c.time, false, guard.medos};
    m_claimConsole = &console;
}

void PendingOutcomes::claimEnded(TDM1 &dm)
{
    const ActiveClaim a = std::exchange(m_active, ActiveClaim{});
    if (a.id.isEmpty() || a.taken)
        return;
    try {
        dropClaim(dm.TarvoDB, a.id);
    } catch (const DovrekError &e) {
        // The claim stays: this installation's own, without an outcome, it lets the row go
        // again at the next run.
        m_undropped.append(a.id);
        const QString line = QStringLiteral("HATA: Gönderim talebi silinemedi: ") + e.message();
        if (m_claimConsole && a.medos)
            m_claimConsole->MEDOSKonsolaYaz(line, KIRMIZI);
        else if (m_claimConsole)
            m_claimConsole->KonsolaYaz(line, KIRMIZI);
    }
}

CallClaim::CallClaim(TDM1 &dm, ConsoleSink &console, PendingOutcomes *pending, const AcceptedOutcome &guard)
    : m_dm(dm), m_pending(pending)
{
    if (m_pending)
        m_pending->claim(dm, console, guard);
}

CallClaim::CallClaim(RunContext &ctx, const AcceptedOutcome &guard) : CallClaim(ctx.dm, ctx.console, ctx.pending, guard) {}

CallClaim::~CallClaim()
{
    if (m_pending)
        m_pending->claimEnded(m_dm);
}

void PendingOutcomes::reportOtherDatabases(ConsoleSink &console, const DatabaseIdentity &database) const
{
    QStringList others;
    QHash<QString, int> counts;
    for (const Kept &k : m_kept) {
        if (k.database.sameAs(database))
            continue;
        const QString name = k.database.shown.isEmpty() ? k.database.keys.join(QStringLiteral(", ")) : k.database.shown;
        if (!counts.contains(name))
            others.append(name);
        ++counts[name];
    }
    for (const QString &other : std::as_const(others))
        console.KonsolaYaz(QStringLiteral("HATA: Bekleyen kayıt dosyasında başka bir veritabanının (%1) %2 kaydı var; o"
                                          " veritabanıyla çalışılınca yazılacak, satırları bu veritabanında da"
                                          " gönderilmeyecek.")
                               .arg(other)
                               .arg(counts.value(other)),
                           KIRMIZI);
}

void PendingOutcomes::reportOthers(TDM1 &dm, ConsoleSink &console)
{
    reportOtherDatabases(console, dm.TarvoDB.identity());
    if (m_installation.id.isEmpty())
        return;
    for (const Claim &c : allClaims(dm.TarvoDB)) {
        if (c.installation == m_installation.id || c.rows.isEmpty() || !guardChange(dm.TarvoDB, c.rows).isEmpty())
            continue;
        const OutcomeRow &r = c.rows.first();
        console.KonsolaYaz(claimHeldLine(r.table + QLatin1Char(' ') + keyText(r.key), c), KIRMIZI);
    }
}

QString PendingOutcomes::claimHeldLine(const QString &where, const Claim &c)
{
    return QStringLiteral("HATA: %1: bu satırın çağrısını %2 tarihinde başka bir Dovrek kurulumu (bilgisayar %3, klasör %4)"
                          " yaptı ve cevabını henüz kaydetmedi; satır gönderilmeyecek. O kurulumu başlatın; ya da çağrının"
                          " sonucunu Bakanlıkla denetledikten sonra talebi silin (DOVREKTALEP tablosunda KAYITID = '%5').")
        .arg(where, claimWhen(c.time), c.workstation, c.folder, c.id);
}

bool PendingOutcomes::mayWork(TDM1 &dm, ConsoleSink &console, const Dataset &row, bool medos)
{
    if (row.eof() || row.keyField().isEmpty())
        return true;
    return mayWork(dm, console, row.updateTable(), row.value(row.keyField()), medos);
}

bool PendingOutcomes::mayWork(TDM1 &dm, ConsoleSink &console, const QString &table, const QVariant &key, bool medos)
{
    const auto red = [&](const QString &line) {
        if (medos)
            console.MEDOSKonsolaYaz(line, KIRMIZI);
        else
            console.KonsolaYaz(line, KIRMIZI);
        return false;
    };
    const auto black = [&](const QString &line) {
        if (medos)
            console.MEDOSKonsolaYaz(line, SIYAH);
        else
            console.KonsolaYaz(line, SIYAH);
    };
    const QString k = keyText(key);
    const DatabaseIdentity &here = dm.TarvoDB.identity();
    const auto names = [&](const OutcomeRow &r) { return r.table.compare(table, Qt::CaseInsensitive) == 0 && keyText(r.key) == k; };
    for (const Kept &kept : std::as_const(m_kept)) {
        if (kept.state != Kept::Waiting || std::none_of(kept.outcome.rows.cbegin(), kept.outcome.rows.cend(), names))
            continue;
        if (kept.database.sameAs(here))
            return red(QStringLiteral("HATA: Bu satırın servis cevabı kaydedilmeyi bekliyor, satır işlenmedi."));
        // Another database's: the ministry is the same whichever copy of the row asks.
        if (guardChange(dm.TarvoDB, kept.outcome.rows).isEmpty())
            return red(QStringLiteral("HATA: ") + named(kept.outcome) + QStringLiteral(" başka bir veritabanında (")
                       + kept.database.shown + QStringLiteral(") kaydedilmeyi bekliyor; bu satır gönderilmeyecek."));
    }
    if (m_installation.id.isEmpty())
        return true;
    for (const Claim &c : claimsOnRow(dm.TarvoDB, table, key)) {
        const QString where = table + QLatin1Char(' ') + k;
        const bool kept = std::any_of(m_kept.cbegin(), m_kept.cend(), [&](const Kept &x) { return x.outcome.claim == c.id; });
        const QString change = guardChange(dm.TarvoDB, c.rows);
        if (kept && change.isEmpty())
            return red(QStringLiteral("HATA: Bu satırın servis cevabı kaydedilmeyi bekliyor, satır işlenmedi."));
        if (!change.isEmpty()) {
            dropClaim(dm.TarvoDB, c.id);
            black(QStringLiteral("%1: %2 tarihli çağrının talebi kaldırıldı, satır o zamandan beri değişmiş (%3); satır yeni"
                                 " haliyle işlenecek.")
                      .arg(where, claimWhen(c.time), change));
            continue;
        }
        if (c.installation != m_installation.id)
            return red(claimHeldLine(where, c));
        if (m_unreadable)
            return red(QStringLiteral("HATA: %1: %2 tarihli çağrının cevabı bekleyen kayıt dosyasında olabilir, dosya okunamıyor;"
                                      " satır gönderilmeyecek.")
                           .arg(where, claimWhen(c.time)));
        // This installation's, with no outcome: the call ended without one (its claim could
        // not be deleted then), or the program ended while it was on the wire; the row goes
        // again.
        dropClaim(dm.TarvoDB, c.id);
        if (m_undropped.removeAll(c.id) > 0)
            continue;
        red(QStringLiteral("HATA: %1: %2 tarihli çağrının cevabı gelmeden program kapanmış; satır yeniden gönderilecek.")
                .arg(where, claimWhen(c.time)));
    }
    return true;
}

void PendingOutcomes::postAll(TDM1 &dm, ConsoleSink &console, Refusal refusal)
{
    const DatabaseIdentity &database = dm.TarvoDB.identity();
    if (m_unreadable)
        readJournal(console, database);
    for (qsizetype i = 0; i < m_kept.size();) {
        // A held or unposted one is its phase's; another database's waits for that database.
        if (m_kept.at(i).state != Kept::Waiting || !m_kept.at(i).database.sameAs(database)) {
            ++i;
            continue;
        }
        const AcceptedOutcome o = m_kept.at(i).outcome;
        QString line;
        QString colour = SIYAH;
        bool done = false;
        try {
            Found f;
            try {
                f = writeKept(dm, o, false);
            } catch (const DatabaseError &e) {
                dm.TarvoDB.cancelEdits();
                if (!e.rowData())
                    throw;
                f = writeKept(dm, o, true);
                if (f.verdict == Found::AsLeft) {
                    line = leastOnlyLine(o, e.message());
                    colour = KIRMIZI;
                }
            }
            switch (f.verdict) {
            case Found::AsLeft:
                if (line.isEmpty())
                    line = named(o) + QStringLiteral(" önceki çalışmadan kalan kaydıyla yazıldı.");
                done = true;
                break;
            case Found::Recorded:
                line = named(o) + QStringLiteral(" zaten yazılmış; kayıt bırakıldı.");
                break;
            case Found::Gone:
                line = QStringLiteral("HATA: ") + named(o) + QStringLiteral(" yazılmadı: satır silinmiş (") + f.change
                    + QLatin1Char(')');
                colour = KIRMIZI;
                break;
            case Found::Changed:
                line = QStringLiteral("HATA: ") + named(o) + QStringLiteral(" yazılmadı: satır değişmiş (") + f.change
                    + QLatin1Char(')');
                colour = KIRMIZI;
                break;
            }
        } catch (const DatabaseError &e) {
            dm.TarvoDB.cancelEdits();
            if (!e.rowData()) {
                say(console, o,
                    QStringLiteral("HATA: ") + named(o)
                        + QStringLiteral(" hâlâ veritabanına yazılamıyor, hiçbir mesaj gönderilmeyecek: ") + e.message(),
                    KIRMIZI);
                if (refusal == Refusal::EndsRun)
                    throw RunEndedError(e.message());
                return;
            }
            // The row cannot take it: it stays kept, and its row is not sent again.
            say(console, o,
                QStringLiteral("HATA: ") + named(o) + QStringLiteral(" yazılamıyor, satır yeniden gönderilmeyecek: ")
                    + e.message(),
                KIRMIZI);
            ++i;
            continue;
        }
        const Kept k = m_kept.takeAt(i);
        say(console, o, line, colour);
        if (done && !o.doneLine.isEmpty())
            say(console, o, o.doneLine, o.doneColour);
        // The journal follows once the post has committed.
        leaveJournal({k.id, k.replacesId}, &console);
    }
}

// ---------------------------------------------------------------- in the run

void postOutcome(TDM1 &dm, ConsoleSink &console, PendingOutcomes *pending, AcceptedOutcome outcome, quint64 replaces,
                 RemovedRows removed)
{
    // On disk before the post can wait on anybody: a program killed while it waits finds the
    // outcome at its next start.
    const quint64 mark = pending ? pending->record(outcome, dm.TarvoDB.identity(), console, replaces) : 0;
    Database &db = dm.TarvoDB;
    const auto done = [&] {
        if (pending)
            pending->posted(mark, console);
        if (!outcome.doneLine.isEmpty())
            say(console, outcome, outcome.doneLine, outcome.doneColour);
    };
    QString failure;
    try {
        PassRows rows{dm, outcome};
        writeTogether(dm, true, [&] {
            rows.write(false, removed);
            dropClaim(db, outcome.claim);
        });
        rows.deleted(removed);
        done();
        return;
    } catch (const DatabaseError &e) {
        db.cancelEdits();
        failure = e.message();
        bool refusedOnly = !e.rowData();
        // A row the declaration application deleted while the call was on the wire: nothing is
        // written, as for a kept outcome over a deleted row, and the run goes on.
        QString gone;
        try {
            gone = refusedOnly ? QString() : goneRow(db, outcome);
            if (!gone.isEmpty())
                dropClaim(db, outcome.claim);
        } catch (const DatabaseError &again) {
            gone.clear();
            refusedOnly = !again.rowData();
            failure = again.message();
        }
        if (!gone.isEmpty()) {
            if (pending)
                pending->posted(mark, console);
            const QString text = QStringLiteral("HATA: ") + named(outcome) + QStringLiteral(" yazılmadı: satır silinmiş (") + gone
                + QLatin1Char(')');
            say(console, outcome, text, KIRMIZI);
            throw RowPassEnded(text);
        }
        if (!refusedOnly && outcome.hasLeast()) {
            try {
                // Rows read again: the rolled-back transaction's own datasets are stale.
                PassRows rows{dm, outcome};
                rows.write(true, removed);
                dropClaim(db, outcome.claim);
                rows.deleted(removed);
                if (pending)
                    pending->posted(mark, console);
                say(console, outcome, leastOnlyLine(outcome, failure), KIRMIZI);
                return;
            } catch (const DatabaseError &again) {
                db.cancelEdits();
                failure = again.message();
            }
        }
    }
    // Kept, and the run ends: nothing more goes out while nothing can be recorded.
    const bool onDisk = pending && pending->refused(mark);
    const QString where = onDisk
        ? QStringLiteral("kayıt %1 dosyasında tutuluyor, veritabanı yazılabilir olunca yazılacak")
              .arg(QDir::toNativeSeparators(pending->journalPath()))
        : QStringLiteral("kayıt yalnızca bellekte tutuluyor (program kapanırsa kaybolur), veritabanı yazılabilir olunca yazılacak");
    const QString text = named(outcome) + QStringLiteral(" veritabanına yazılamadı; çalışma durduruldu, ") + where
        + QStringLiteral(": ") + failure;
    say(console, outcome, QStringLiteral("HATA: ") + text, KIRMIZI);
    throw OutcomeNotRecorded(text);
}

void postRecord(TDM1 &dm, const AcceptedOutcome &record)
{
    PassRows rows{dm, record};
    writeTogether(dm, true, [&] { rows.write(false, RemovedRows::Delete); });
    rows.deleted(RemovedRows::Delete);
}

void postAccepted(RunContext &ctx, AcceptedOutcome outcome, quint64 replaces)
{
    // The walk takes a finished queue row out at the end of the pass.
    bool removesQueueRow = false;
    for (const OutcomeRow &r : outcome.rows)
        removesQueueRow = removesQueueRow || (r.removed && r.live == &ctx.dm.DsWsMesajQue);
    postOutcome(ctx.dm, ctx.console, ctx.pending, std::move(outcome), replaces);
    if (removesQueueRow)
        ctx.KayitiKuyruktanCikart = true;
}

bool rowGuarded(RunContext &ctx, const Dataset &rows, const std::function<void()> &steps)
{
    try {
        if (ctx.pending && !ctx.pending->mayWork(ctx.dm, ctx.console, rows))
            return false;
        steps();
        return true;
    } catch (const RunEndedError &) {
        ctx.dm.TarvoDB.cancelEdits();
        throw;
    } catch (const RowPassEnded &) {
        // Its line is written.
        ctx.dm.TarvoDB.cancelEdits();
        return false;
    } catch (const std::exception &e) {
        ctx.dm.TarvoDB.cancelEdits();
        ctx.console.KonsolaYaz(QStringLiteral("HATA: ") + errorText(e), KIRMIZI);
        if (endsRun(e))
            throw RunEndedError(errorText(e));
        if (!ctx.dm.TarvoDB.connected() || !rows.isActive())
            throw;
        return false;
    }
}
