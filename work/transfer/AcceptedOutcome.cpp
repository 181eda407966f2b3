#include "transfer/AcceptedOutcome.h"

#include "data/DataModule1.h"
#include "platform/ConsoleSink.h"
#include "platform/ConsoleStream.h"
#include "platform/db/Dataset.h"
#include "transfer/GuidStatusPhases.h"
#include "transfer/OutcomeJournal.h"
#include "transfer/RunContext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>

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
    // Every table an outcome writes is here, and what its requests carry from other rows;
    // an outcome of any other is refused when it is made, so none is ever written that the
    // journal would not read back.
    static const QList<OutcomeTable> tables = {
        {QStringLiteral("WSMESAJQUE"), QStringLiteral("WSMESAJQUEID"), {}},
        {QStringLiteral("WSMESAJ"), QStringLiteral("WSMESAJID"), {}},
        {QStringLiteral("IGHB"), QStringLiteral("IGHBID"),
         {{QStringLiteral("IGHBBEYANNAME.TESCILNO"), QStringLiteral("IGHBBEYANNAME"), QStringLiteral("IGHBID"),
           QStringLiteral("IGHBID"), {QStringLiteral("TESCILNO")}},
          {QStringLiteral("ADRES.VERGINO"), QStringLiteral("ADRES"), QStringLiteral("ADRESID"), QStringLiteral("ADRESID"),
           {QStringLiteral("VERGINO")}}}},
        {QStringLiteral("FAZLAMESAI"), QStringLiteral("FAZLAMESAIID"), {}},
        {QStringLiteral("GLOBALHESAPBASVURU"), QStringLiteral("BASVURUID"), {}},
        {QStringLiteral("MEDOS_MessageQue"), QStringLiteral("QUEID"), {}},
        {QStringLiteral("MEDOS_ATRBelgesi"), QStringLiteral("ATRID"),
         {{QStringLiteral("DOSYALAR.TESCILNO"), QStringLiteral("DOSYALAR"), QStringLiteral("DOSYAID"), QStringLiteral("DOSYAID"),
           {QStringLiteral("TESCILNO")}},
          {QStringLiteral("DOSYALAR.TESCILTARIHI"), QStringLiteral("DOSYALAR"), QStringLiteral("DOSYAID"),
           QStringLiteral("DOSYAID"), {QStringLiteral("TESCILTARIHI")}},
          {QStringLiteral("MEDOS_ATR_Mallar.Mallar"), QStringLiteral("MEDOS_ATR_Mallar"), QStringLiteral("ATRID"),
           QStringLiteral("ATRID"), {QStringLiteral("Bilgi"), QStringLiteral("Agirlik"), QStringLiteral("BirimId")}},
          // Form A's goods carry two columns more.
          {QStringLiteral("MEDOS_ATR_Mallar.Mallar325"), QStringLiteral("MEDOS_ATR_Mallar"), QStringLiteral("ATRID"),
           QStringLiteral("ATRID"),
           {QStringLiteral("Bilgi"), QStringLiteral("Agirlik"), QStringLiteral("BirimId"), QStringLiteral("PaketNo"),
            QStringLiteral("MenseKriteri")}},
          {QStringLiteral("MEDOS_ATR_Faturalar.Faturalar"), QStringLiteral("MEDOS_ATR_Faturalar"), QStringLiteral("ATRID"),
           QStringLiteral("ATRID"),
           {QStringLiteral("FaturaNo"), QStringLiteral("FaturaTarihi"), QStringLiteral("FaturaTutari"),
            QStringLiteral("FaturaDovizId")}},
          {QStringLiteral("MEDOS_ATR_Evraklar.Evraklar"), QStringLiteral("MEDOS_ATR_Evraklar"), QStringLiteral("ATRID"),
           QStringLiteral("ATRID"), {QStringLiteral("EvrakTurId"), QStringLiteral("Uzanti"), QStringLiteral("EvrakBase64")}}}},
        {QStringLiteral("MEDOS_ATR_Evraklar"), QStringLiteral("EVRAKID"), {}},
    };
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
std::unique_ptr<Dataset> openByKey(TDM1 &dm, const OutcomeRow &r)
{
    if (!outcomeTable(r.table, r.keyField))
        throw DatabaseError(QStringLiteral("%1: kaydın tablosu tanınmıyor").arg(r.table), DatabaseError::Cause::RowData);
    auto ds = std::make_unique<Dataset>(&dm.TarvoDB, QStringLiteral("DsKabulKaydi"),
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
            own[size_t(i)] = openByKey(dm, o.rows.at(i));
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

// Datasets of their own on a kept outcome's rows, by key.
struct OwnRows
{
    std::vector<std::unique_ptr<Dataset>> rows;

    // Each row must be as the call left it: there, the same version, the status it had then.
    // A row that already holds the least record has it from this outcome (its post went in
    // before the journal heard of it): every row so (a removed one gone), it is in already.
    Found open(TDM1 &dm, const AcceptedOutcome &o)
    {
        rows.clear();
        bool allRecorded = true, seenRecorded = false;
        QString gone;
        QStringList changed;
        for (const OutcomeRow &r : o.rows) {
            rows.push_back(openByKey(dm, r));
            Dataset &row = *rows.back();
            const QString where = r.table + QLatin1Char(' ') + keyText(r.key);
            if (row.isEmpty()) {
                // A row the record removes is gone once the record is in, else the peer took it.
                allRecorded = allRecorded && r.removed;
                if (gone.isEmpty())
                    gone = where;
                continue;
            }
            bool holdsLeast = true, anyLeast = false;
            for (const OutcomeRow::Value &v : r.values) {
                if (!v.least || !comparable(v.value))
                    continue;
                anyLeast = true;
                holdsLeast = holdsLeast && sameText(v.value, row, v.field);
            }
            holdsLeast = holdsLeast && anyLeast;
            allRecorded = allRecorded && holdsLeast && !r.removed;
            seenRecorded = seenRecorded || holdsLeast;
            if (holdsLeast)
                continue;
            QStringList here = changedFacts(dm.TarvoDB, r, row);
            for (const auto &[field, text] : r.state) {
                const QString now = row.asString(field);
                if (now != text)
                    here.append(field + QLatin1Char(' ') + text + QStringLiteral(" -> ") + now);
            }
            if (!here.isEmpty())
                changed.append(where + QStringLiteral(": ") + here.join(QStringLiteral(", ")));
        }
        Found f;
        if (allRecorded && seenRecorded) {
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
// removed rows leave their table with the record.
Found writeKept(TDM1 &dm, const AcceptedOutcome &o, bool leastOnly)
{
    Found f;
    writeTogether(dm, !leastOnly, [&] {
        OwnRows own;
        f = own.open(dm, o);
        if (f.verdict != Found::AsLeft)
            return; // nothing written: the transaction ends empty
        const auto ownRow = [&](qsizetype i) -> Dataset & { return *own.rows.at(size_t(i)); };
        writeRows(dm, o, leastOnly, ownRow, RemovedRows::Delete, ownRow);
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

QDateTime kayitZamani(TDM1 &dm)
{
    try {
        return dm.TarvoDB.serverTime();
    } catch (const DatabaseError &) {
        return QDateTime::currentDateTime();
    }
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

void PendingOutcomes::load(ConsoleSink &console, const QString &database)
{
    if (m_path.isEmpty())
        return;
    auto fail = [&](const QString &text) {
        console.KonsolaYaz(QStringLiteral("HATA: ") + text, KIRMIZI);
        writeErrorText(text);
    };
    m_file = std::make_unique<journal::File>(m_path);
    const journal::File::Loaded r = m_file->load(database);
    const QString path = QDir::toNativeSeparators(m_path);
    if (!r.readable) {
        fail(QStringLiteral("Bekleyen kayıt dosyası okunamadı (%1): %2").arg(path, r.error));
        return;
    }
    // Ahead of anything kept since: the journal's outcomes are older.
    QList<Kept> loaded;
    for (const journal::Entry &e : r.entries)
        loaded.append(Kept{Kept::Waiting, e.outcome, m_nextMark++, e.id, e.database, QString()});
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
    reportOtherDatabases(console, database);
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

quint64 PendingOutcomes::add(const AcceptedOutcome &outcome, const QString &database, Kept::State state,
                             ConsoleSink &console, quint64 replaces)
{
    Kept k{state, outcome, m_nextMark++, QString(), database, QString()};
    for (OutcomeRow &r : k.outcome.rows)
        r.live = nullptr;
    if (const qsizetype held = replaces ? indexOf(replaces) : -1; held >= 0)
        k.replacesId = m_kept.takeAt(held).id;
    if (!m_path.isEmpty()) {
        if (!m_file)
            m_file = std::make_unique<journal::File>(m_path);
        const journal::Entry e{journal::newId(), database, k.replacesId, k.outcome};
        QString error;
        if (m_file->add(e, &error)) {
            k.id = e.id;
            m_reportedError.clear();
        } else {
            journalFailed(console, error);
        }
    }
    m_kept.append(k);
    return k.mark;
}

quint64 PendingOutcomes::record(const AcceptedOutcome &outcome, const QString &database, ConsoleSink &console,
                                quint64 replaces)
{
    return add(outcome, database, Kept::InFlight, console, replaces);
}

quint64 PendingOutcomes::hold(const AcceptedOutcome &outcome, const QString &database, ConsoleSink &console)
{
    return add(outcome, database, Kept::Held, console, 0);
}

void PendingOutcomes::release(quint64 mark)
{
    if (const qsizetype i = indexOf(mark); i >= 0 && m_kept.at(i).state == Kept::Held)
        m_kept[i].state = Kept::Waiting;
}

bool PendingOutcomes::keep(quint64 mark)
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

void PendingOutcomes::reportOtherDatabases(ConsoleSink &console, const QString &database) const
{
    QStringList others;
    QHash<QString, int> counts;
    for (const Kept &k : m_kept) {
        if (k.database == database)
            continue;
        if (!counts.contains(k.database))
            others.append(k.database);
        ++counts[k.database];
    }
    for (const QString &other : std::as_const(others))
        console.KonsolaYaz(QStringLiteral("HATA: Bekleyen kayıt dosyasında başka bir veritabanının (%1) %2 kaydı var; o"
                                          " veritabanıyla çalışılınca yazılacak.")
                               .arg(other)
                               .arg(counts.value(other)),
                           KIRMIZI);
}

void PendingOutcomes::postAll(TDM1 &dm, ConsoleSink &console, Refusal refusal)
{
    const QString database = dm.TarvoDB.identity();
    for (qsizetype i = 0; i < m_kept.size();) {
        // A held or unposted one is its phase's; another database's waits for that database.
        if (m_kept.at(i).state != Kept::Waiting || m_kept.at(i).database != database) {
            ++i;
            continue;
        }
        const AcceptedOutcome o = m_kept.at(i).outcome;
        QString line;
        QString colour = SIYAH;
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
        // The journal follows once the post has committed.
        leaveJournal({k.id, k.replacesId}, &console);
    }
}

bool PendingOutcomes::holds(const Dataset &row, const QString &database) const
{
    if (m_kept.isEmpty() || row.eof())
        return false;
    const QString table = row.updateTable();
    const QString keyField = row.keyField();
    if (keyField.isEmpty())
        return false;
    const QString key = keyText(row.value(keyField));
    for (const Kept &k : m_kept) {
        if (k.state != Kept::Waiting || k.database != database)
            continue;
        for (const OutcomeRow &r : k.outcome.rows)
            if (r.table.compare(table, Qt::CaseInsensitive) == 0 && keyText(r.key) == key)
                return true;
    }
    return false;
}

// ---------------------------------------------------------------- in the run

void postOutcome(TDM1 &dm, ConsoleSink &console, PendingOutcomes *pending, AcceptedOutcome outcome, quint64 replaces,
                 RemovedRows removed)
{
    // On disk before the post can wait on anybody: a program killed while it waits finds the
    // outcome at its next start.
    const quint64 mark = pending ? pending->record(outcome, dm.TarvoDB.identity(), console, replaces) : 0;
    QString failure;
    try {
        PassRows rows{dm, outcome};
        writeTogether(dm, true, [&] { rows.write(false, removed); });
        rows.deleted(removed);
        if (pending)
            pending->posted(mark, console);
        return;
    } catch (const DatabaseError &e) {
        dm.TarvoDB.cancelEdits();
        failure = e.message();
        if (e.rowData() && outcome.hasLeast()) {
            try {
                // Rows read again: the rolled-back transaction's own datasets are stale.
                PassRows rows{dm, outcome};
                rows.write(true, removed);
                rows.deleted(removed);
                if (pending)
                    pending->posted(mark, console);
                say(console, outcome, leastOnlyLine(outcome, failure), KIRMIZI);
                return;
            } catch (const DatabaseError &again) {
                dm.TarvoDB.cancelEdits();
                failure = again.message();
            }
        }
    }
    // Kept, and the run ends: nothing more goes out while nothing can be recorded.
    const bool onDisk = pending && pending->keep(mark);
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
    if (ctx.pending && ctx.pending->holds(rows, ctx.dm.TarvoDB.identity())) {
        ctx.console.KonsolaYaz(QStringLiteral("HATA: Bu satırın servis cevabı kaydedilmeyi bekliyor, satır işlenmedi."),
                               KIRMIZI);
        return false;
    }
    try {
        steps();
        return true;
    } catch (const RunEndedError &) {
        ctx.dm.TarvoDB.cancelEdits();
        throw;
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
