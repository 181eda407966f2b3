#include "transfer/PendingOutcomes.h"

#include "data/DataModule1.h"
#include "platform/ConsoleSink.h"
#include "platform/ConsoleStream.h"
#include "platform/StopRequest.h"
#include "platform/db/Dataset.h"
#include "transfer/OutcomeJournal.h"
#include "transfer/OutcomeWrite.h"
#include "transfer/RunContext.h"
#include "transfer/RunEnded.h"

#include <QDir>
#include <QHash>

#include <algorithm>
#include <utility>

PendingOutcomes::PendingOutcomes(const QString &journalPath) : m_path(journalPath) {}

PendingOutcomes::~PendingOutcomes()
{
    for (const Pending &k : std::as_const(m_outcomes))
        if (k.id.isEmpty())
            writeErrorText(QStringLiteral("HATA: ") + k.outcome.named()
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
    QList<Pending> loaded;
    for (const journal::Entry &e : r.entries)
        loaded.append(Pending{Pending::Kept, e.outcome, m_nextMark++, e.id, e.database, QString()});
    for (Pending &k : m_outcomes) {
        if (!k.id.isEmpty())
            continue;
        const journal::Entry e{journal::newId(), k.database, k.replacesId, k.outcome};
        QString error;
        if (m_file->add(e, &error))
            k.id = e.id;
    }
    m_outcomes = loaded + m_outcomes;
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
    for (qsizetype i = 0; i < m_outcomes.size(); ++i)
        if (m_outcomes.at(i).mark == mark)
            return i;
    return -1;
}

quint64 PendingOutcomes::add(AcceptedOutcome &outcome, const DatabaseIdentity &database, Pending::State state,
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
    Pending k{state, outcome, m_nextMark++, QString(), database, QString()};
    for (OutcomeRow &r : k.outcome.rows)
        r.live = nullptr;
    if (const qsizetype held = replaces ? indexOf(replaces) : -1; held >= 0) {
        const Pending h = m_outcomes.takeAt(held);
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
    m_outcomes.append(k);
    return k.mark;
}

quint64 PendingOutcomes::record(AcceptedOutcome &outcome, const DatabaseIdentity &database, ConsoleSink &console,
                                quint64 replaces)
{
    return add(outcome, database, Pending::InFlight, console, replaces);
}

quint64 PendingOutcomes::holdBack(AcceptedOutcome &outcome, const DatabaseIdentity &database, ConsoleSink &console)
{
    return add(outcome, database, Pending::HeldBack, console, 0);
}

void PendingOutcomes::release(quint64 mark)
{
    if (const qsizetype i = indexOf(mark); i >= 0 && m_outcomes.at(i).state == Pending::HeldBack)
        m_outcomes[i].state = Pending::Kept;
}

bool PendingOutcomes::refused(quint64 mark)
{
    const qsizetype i = indexOf(mark);
    if (i < 0)
        return false;
    m_outcomes[i].state = Pending::Kept;
    return !m_outcomes.at(i).id.isEmpty();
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
    const Pending k = m_outcomes.takeAt(i);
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
        if (m_claimConsole)
            m_claimConsole->write(a.medos, line, KIRMIZI);
    }
}

CallClaim::CallClaim(TDM1 &dm, ConsoleSink &console, PendingOutcomes *pending, const AcceptedOutcome &guard)
    : m_dm(dm), m_pending(pending)
{
    // Nothing is claimed for a call that a stop keeps from leaving.
    stop::throwIfRequested();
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
    for (const Pending &k : m_outcomes) {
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
        console.write(medos, line, KIRMIZI);
        return false;
    };
    const auto black = [&](const QString &line) { console.write(medos, line, SIYAH); };
    const QString k = keyText(key);
    const DatabaseIdentity &here = dm.TarvoDB.identity();
    const auto names = [&](const OutcomeRow &r) { return r.table.compare(table, Qt::CaseInsensitive) == 0 && keyText(r.key) == k; };
    for (const Pending &kept : std::as_const(m_outcomes)) {
        if (kept.state != Pending::Kept || std::none_of(kept.outcome.rows.cbegin(), kept.outcome.rows.cend(), names))
            continue;
        if (kept.database.sameAs(here))
            return red(QStringLiteral("HATA: Bu satırın servis cevabı kaydedilmeyi bekliyor, satır işlenmedi."));
        // Another database's: the ministry is the same whichever copy of the row asks.
        if (guardChange(dm.TarvoDB, kept.outcome.rows).isEmpty())
            return red(QStringLiteral("HATA: ") + kept.outcome.named() + QStringLiteral(" başka bir veritabanında (")
                       + kept.database.shown + QStringLiteral(") kaydedilmeyi bekliyor; bu satır gönderilmeyecek."));
    }
    if (m_installation.id.isEmpty())
        return true;
    for (const Claim &c : claimsOnRow(dm.TarvoDB, table, key)) {
        const QString where = table + QLatin1Char(' ') + k;
        const bool recorded =
            std::any_of(m_outcomes.cbegin(), m_outcomes.cend(), [&](const Pending &x) { return x.outcome.claim == c.id; });
        const QString change = guardChange(dm.TarvoDB, c.rows);
        if (recorded && change.isEmpty())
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
    for (qsizetype i = 0; i < m_outcomes.size();) {
        // A held or unposted one is its phase's; another database's waits for that database.
        if (m_outcomes.at(i).state != Pending::Kept || !m_outcomes.at(i).database.sameAs(database)) {
            ++i;
            continue;
        }
        const AcceptedOutcome o = m_outcomes.at(i).outcome;
        QString line;
        QString colour = SIYAH;
        bool done = false;
        try {
            RowsFound f;
            try {
                f = writeKept(dm, o, false);
            } catch (const DatabaseError &e) {
                dm.TarvoDB.cancelEdits();
                if (!e.rowData())
                    throw;
                f = writeKept(dm, o, true);
                if (f.verdict == RowsFound::AsLeft) {
                    line = leastOnlyLine(o, e.message());
                    colour = KIRMIZI;
                }
            }
            switch (f.verdict) {
            case RowsFound::AsLeft:
                if (line.isEmpty())
                    line = o.named() + QStringLiteral(" önceki çalışmadan kalan kaydıyla yazıldı.");
                done = true;
                break;
            case RowsFound::Recorded:
                line = o.named() + QStringLiteral(" zaten yazılmış; kayıt bırakıldı.");
                break;
            case RowsFound::Gone:
                line = QStringLiteral("HATA: ") + o.named() + QStringLiteral(" yazılmadı: satır silinmiş (") + f.change
                    + QLatin1Char(')');
                colour = KIRMIZI;
                break;
            case RowsFound::Changed:
                line = QStringLiteral("HATA: ") + o.named() + QStringLiteral(" yazılmadı: satır değişmiş (") + f.change
                    + QLatin1Char(')');
                colour = KIRMIZI;
                break;
            }
        } catch (const DatabaseError &e) {
            dm.TarvoDB.cancelEdits();
            if (!e.rowData()) {
                o.say(console,
                      QStringLiteral("HATA: ") + o.named()
                          + QStringLiteral(" hâlâ veritabanına yazılamıyor, hiçbir mesaj gönderilmeyecek: ") + e.message(),
                      KIRMIZI);
                if (refusal == Refusal::EndsRun)
                    throw RunEndedError(e.message());
                return;
            }
            // The row cannot take it: it stays kept, and its row is not sent again.
            o.say(console,
                  QStringLiteral("HATA: ") + o.named() + QStringLiteral(" yazılamıyor, satır yeniden gönderilmeyecek: ")
                      + e.message(),
                  KIRMIZI);
            ++i;
            continue;
        }
        const Pending k = m_outcomes.takeAt(i);
        o.say(console, line, colour);
        if (done && !o.doneLine.isEmpty())
            o.say(console, o.doneLine, o.doneColour);
        // The journal follows once the post has committed.
        leaveJournal({k.id, k.replacesId}, &console);
    }
}

QDateTime kayitZamani(const RunContext &ctx)
{
    if (ctx.pending && ctx.pending->claimTime().isValid())
        return ctx.pending->claimTime();
    return QDateTime::currentDateTime();
}
