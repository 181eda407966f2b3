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

#include <memory>
#include <vector>

namespace {

QByteArray digestOf(const Dataset &ds, const QStringList &fields)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const QString &f : fields) {
        const QByteArray name = f.toUpper().toUtf8();
        h.addData(name);
        h.addData(QByteArrayView("\0", 1));
        if (ds.isNull(f)) {
            h.addData(QByteArrayView("N"));
        } else {
            const QByteArray bytes = ds.asBytes(f);
            h.addData(QByteArrayView("V"));
            h.addData(QByteArray::number(bytes.size()));
            h.addData(QByteArrayView(":"));
            h.addData(bytes);
        }
    }
    return h.result();
}

QString keyText(const QVariant &key) { return key.toString(); }

QString named(const AcceptedOutcome &o)
{
    return o.reference + QStringLiteral(" nolu mesajın servis cevabı (GUID: ")
        + (o.guid.isEmpty() ? QStringLiteral("yok") : o.guid) + QLatin1Char(')');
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

// Puts the record's values into the rows' datasets and posts them, with the GUID-list rows of
// the whole record.
void writeRows(TDM1 &dm, const AcceptedOutcome &o, bool leastOnly, const std::function<Dataset &(qsizetype)> &rowAt)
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
}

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

// Datasets of their own on a kept outcome's rows, by key.
struct OwnRows
{
    std::vector<std::unique_ptr<Dataset>> rows;

    // Each row must be as the call left it: there, the same version, the status it had then
    // or the least record's own (a least record that a row took before its other row
    // refused it). Every row holding the least record (a removed one gone): it is in already.
    Found open(TDM1 &dm, const AcceptedOutcome &o)
    {
        rows.clear();
        bool allRecorded = true, seenRecorded = false;
        QString gone, changed;
        for (const OutcomeRow &r : o.rows) {
            // The journal names only tables of the program's own list (they are joined into the text).
            if (!journal::knownTable(r.table, r.keyField))
                throw DatabaseError(QStringLiteral("%1: kaydın tablosu tanınmıyor").arg(r.table), DatabaseError::Cause::RowData);
            auto ds = std::make_unique<Dataset>(&dm.TarvoDB, QStringLiteral("DsKabulKaydi"),
                                                QStringList{QStringLiteral("SELECT * FROM %1 WHERE %2 = :KEY").arg(r.table, r.keyField)});
            ds->setUpdateTable(r.table, r.keyField);
            ds->setParam(QStringLiteral("KEY"), r.key);
            ds->open();
            const QString where = r.table + QLatin1Char(' ') + keyText(r.key);
            Dataset &row = *ds;
            rows.push_back(std::move(ds));
            if (row.isEmpty()) {
                // A row the record removes is gone once the record is in, else the peer took it.
                allRecorded = allRecorded && r.removed;
                if (gone.isEmpty())
                    gone = where;
                continue;
            }
            row.first();
            if (digestOf(row, r.versionFields) != r.versionDigest) {
                allRecorded = false;
                if (changed.isEmpty())
                    changed = where + QStringLiteral(": ") + r.versionFields.join(QStringLiteral(", "));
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
            for (const auto &[field, text] : r.state) {
                const QString now = row.asString(field);
                if (now != text && changed.isEmpty())
                    changed = where + QStringLiteral(": ") + field + QLatin1Char(' ') + text + QStringLiteral(" -> ") + now;
            }
        }
        Found f;
        if (allRecorded && seenRecorded) {
            f.verdict = Found::Recorded;
        } else if (!gone.isEmpty()) {
            f.verdict = Found::Gone;
            f.change = gone;
        } else if (!changed.isEmpty()) {
            f.verdict = Found::Changed;
            f.change = changed;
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
        writeRows(dm, o, leastOnly, [&](qsizetype i) -> Dataset & { return *own.rows.at(size_t(i)); });
        for (size_t i = 0; i < own.rows.size(); ++i)
            if (o.rows.at(qsizetype(i)).removed && !own.rows.at(i)->isEmpty())
                own.rows.at(i)->deleteRecord();
    });
    return f;
}

} // namespace

void AcceptedOutcome::addRow(Dataset &ds, const QStringList &stateFields, const QStringList &versionFields)
{
    OutcomeRow r;
    r.table = ds.updateTable();
    r.keyField = ds.keyField();
    r.key = r.keyField.isEmpty() ? QVariant() : ds.value(r.keyField);
    for (const QString &f : stateFields)
        r.state.append({f, ds.asString(f)});
    r.versionFields = versionFields;
    r.versionDigest = digestOf(ds, versionFields);
    r.live = &ds;
    rows.append(r);
}

AcceptedOutcome &AcceptedOutcome::set(Dataset &ds, const QString &field, const QVariant &value, Part part)
{
    for (OutcomeRow &r : rows) {
        if (r.live != &ds)
            continue;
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
    throw DatabaseError(QStringLiteral("%1: kaydın satırı eklenmemiş").arg(ds.name()));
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

// ---------------------------------------------------------------- kept outcomes

PendingOutcomes::PendingOutcomes(const QString &journalPath) : m_path(journalPath) {}

PendingOutcomes::~PendingOutcomes()
{
    for (const Kept &k : std::as_const(m_kept))
        if (!k.onDisk && k.mark == 0)
            writeErrorText(QStringLiteral("HATA: ") + named(k.outcome)
                           + QStringLiteral(" veritabanına yazılamadan program kapandı; kayıt dosyaya da yazılamamıştı."));
}

void PendingOutcomes::load(ConsoleSink &console)
{
    if (m_path.isEmpty())
        return;
    auto fail = [&](const QString &text) {
        console.KonsolaYaz(QStringLiteral("HATA: ") + text, KIRMIZI);
        writeErrorText(text);
    };
    const journal::ReadResult r = journal::read(m_path);
    if (!r.readable) {
        fail(QStringLiteral("Bekleyen kayıt dosyası okunamadı (%1): %2").arg(QDir::toNativeSeparators(m_path), r.error));
        return;
    }
    // Ahead of anything kept since: the journal's outcomes are older.
    QList<Kept> loaded;
    for (const AcceptedOutcome &o : r.outcomes)
        loaded.append(Kept{o, r.unreadableEntries == 0, 0});
    m_kept = loaded + m_kept;
    if (r.unreadableEntries > 0) {
        QString error;
        const QString aside = journal::setAside(m_path, &error);
        if (aside.isEmpty()) {
            fail(QStringLiteral("Bekleyen kayıt dosyasında okunamayan %1 kayıt var (%2) ve dosya kenara alınamadı: %3")
                     .arg(r.unreadableEntries)
                     .arg(QDir::toNativeSeparators(m_path), error));
            return;
        }
        fail(QStringLiteral("Bekleyen kayıt dosyasında okunamayan %1 kayıt var; dosya %2 adıyla kenara alındı, okunan %3 kayıt"
                            " yazılacak.")
                 .arg(r.unreadableEntries)
                 .arg(QDir::toNativeSeparators(aside))
                 .arg(r.outcomes.size()));
        if (!m_kept.isEmpty())
            writeJournal(console);
    }
}

bool PendingOutcomes::writeJournal(ConsoleSink &console)
{
    if (m_path.isEmpty())
        return false;
    QString error;
    QList<AcceptedOutcome> outcomes;
    for (const Kept &k : std::as_const(m_kept))
        outcomes.append(k.outcome);
    if (!journal::write(m_path, outcomes, &error)) {
        console.KonsolaYaz(QStringLiteral("HATA: Bekleyen kayıt dosyası (%1) yazılamadı: %2")
                               .arg(QDir::toNativeSeparators(m_path), error),
                           KIRMIZI);
        return false;
    }
    for (Kept &k : m_kept)
        k.onDisk = true;
    return true;
}

void PendingOutcomes::append(const AcceptedOutcome &outcome, quint64 mark)
{
    Kept k{outcome, false, mark};
    for (OutcomeRow &r : k.outcome.rows)
        r.live = nullptr;
    m_kept.append(k);
}

bool PendingOutcomes::keep(AcceptedOutcome outcome, ConsoleSink &console)
{
    append(outcome, 0);
    return writeJournal(console);
}

quint64 PendingOutcomes::hold(const AcceptedOutcome &outcome, ConsoleSink &console)
{
    if (m_path.isEmpty())
        return 0;
    const quint64 mark = m_nextMark++;
    append(outcome, mark);
    if (writeJournal(console))
        return mark;
    m_kept.removeLast();
    return 0;
}

void PendingOutcomes::release(quint64 mark, ConsoleSink &console)
{
    if (mark == 0)
        return;
    const auto held = [mark](const Kept &k) { return k.mark == mark; };
    if (m_kept.removeIf(held) > 0)
        writeJournal(console);
}

void PendingOutcomes::postAll(TDM1 &dm, ConsoleSink &console, Refusal refusal)
{
    for (qsizetype i = 0; i < m_kept.size();) {
        if (m_kept.at(i).mark != 0) {
            ++i; // its phase decides it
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
                console.KonsolaYaz(QStringLiteral("HATA: ") + named(o)
                                       + QStringLiteral(" hâlâ veritabanına yazılamıyor, hiçbir mesaj gönderilmeyecek: ")
                                       + e.message(),
                                   KIRMIZI);
                if (refusal == Refusal::EndsRun)
                    throw RunEndedError(e.message());
                return;
            }
            // The row cannot take it: it stays kept, and its row is not sent again.
            console.KonsolaYaz(QStringLiteral("HATA: ") + named(o)
                                   + QStringLiteral(" yazılamıyor, satır yeniden gönderilmeyecek: ") + e.message(),
                               KIRMIZI);
            ++i;
            continue;
        }
        const bool wasOnDisk = m_kept.takeAt(i).onDisk;
        console.KonsolaYaz(line, colour);
        // The journal follows once the post has committed.
        if (wasOnDisk || !m_kept.isEmpty())
            writeJournal(console);
    }
}

bool PendingOutcomes::holds(const Dataset &row) const
{
    if (m_kept.isEmpty() || row.eof())
        return false;
    const QString table = row.updateTable();
    const QString keyField = row.keyField();
    if (keyField.isEmpty())
        return false;
    const QString key = keyText(row.value(keyField));
    for (const Kept &k : m_kept) {
        if (k.mark != 0)
            continue;
        for (const OutcomeRow &r : k.outcome.rows)
            if (r.table.compare(table, Qt::CaseInsensitive) == 0 && keyText(r.key) == key)
                return true;
    }
    return false;
}

// ---------------------------------------------------------------- in the run

void postAccepted(RunContext &ctx, AcceptedOutcome outcome)
{
    TDM1 &dm = ctx.dm;
    const auto live = [&](qsizetype i) -> Dataset & { return *outcome.rows.at(i).live; };
    // The walk takes a finished queue row out at the end of the pass.
    const auto recorded = [&] {
        for (const OutcomeRow &r : outcome.rows)
            if (r.removed && r.live == &dm.DsWsMesajQue)
                ctx.KayitiKuyruktanCikart = true;
    };
    QString failure;
    try {
        writeTogether(dm, true, [&] { writeRows(dm, outcome, false, live); });
        recorded();
        return;
    } catch (const DatabaseError &e) {
        dm.TarvoDB.cancelEdits();
        failure = e.message();
        if (e.rowData() && outcome.hasLeast()) {
            try {
                writeRows(dm, outcome, true, live);
                recorded();
                ctx.console.KonsolaYaz(leastOnlyLine(outcome, failure), KIRMIZI);
                return;
            } catch (const DatabaseError &again) {
                dm.TarvoDB.cancelEdits();
                failure = again.message();
            }
        }
    }
    // Kept (on disk before the red line says so), and the run ends: nothing more goes out
    // while nothing can be recorded.
    const bool onDisk = ctx.pending && ctx.pending->keep(outcome, ctx.console);
    const QString where = onDisk
        ? QStringLiteral("kayıt %1 dosyasında tutuluyor, veritabanı yazılabilir olunca yazılacak")
              .arg(QDir::toNativeSeparators(ctx.pending->journalPath()))
        : QStringLiteral("kayıt yalnızca bellekte tutuluyor (program kapanırsa kaybolur), veritabanı yazılabilir olunca yazılacak");
    const QString text = named(outcome) + QStringLiteral(" veritabanına yazılamadı; çalışma durduruldu, ") + where
        + QStringLiteral(": ") + failure;
    ctx.console.KonsolaYaz(QStringLiteral("HATA: ") + text, KIRMIZI);
    throw OutcomeNotRecorded(text);
}

bool rowGuarded(RunContext &ctx, const Dataset &rows, const std::function<void()> &steps)
{
    if (ctx.pending && ctx.pending->holds(rows)) {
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
