/*
 * Keeps every accepted call's outcome that is not yet in the database, as a Pending in m_outcomes
 * with a mark unique to this run, and mirrors each one into a journal::File so that it survives a
 * kill. record and holdBack add an outcome before its post, posted or refused settle it, postAll
 * later writes the Kept ones through writeKept, and leaveJournal removes journal entries only once
 * their post is in. The same object manages the database claims (DOVREKTALEP rows) that guard a
 * call's rows: claim before the call and claimEnded after it, both through CallClaim. mayWork
 * checks kept outcomes and claims before a row is worked, using the row caches that reportOthers
 * fills through readClaims.
 */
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
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <utility>

// An empty path means no journal: readJournal returns at once, and add keeps every outcome in
// memory only, with an empty id.
PendingOutcomes::PendingOutcomes(const QString &journalPath) : m_path(journalPath) {}

// An empty id means the outcome never reached the journal, because there was no path, the file
// could not be read, or its append failed. It dies with the program, so each one is named on the
// error output.
PendingOutcomes::~PendingOutcomes()
{
    for (const Pending &k : std::as_const(m_outcomes))
        if (k.id.isEmpty())
            writeErrorText(QStringLiteral("HATA: ") + k.outcome.named()
                           + QStringLiteral(" veritabanına yazılamadan program kapandı; kayıt dosyaya da yazılamamıştı."));
}

void PendingOutcomes::load(ConsoleSink &console, const DatabaseIdentity &database)
{
    // What belongs to other databases is said by reportOthers, once.
    readJournal(console, database);
}

void PendingOutcomes::readJournal(ConsoleSink &console, const DatabaseIdentity &database)
{
    if (m_path.isEmpty())
        return;
    auto fail = [&](const QString &text) {
        console.KonsolaYaz(QStringLiteral("HATA: ") + text, KIRMIZI);
        writeErrorText(text);
    };
    // Created once and reused, so the file's open descriptor and live lines carry over from the
    // load to later adds and removes.
    if (!m_file)
        m_file = std::make_unique<journal::File>(m_path);
    const journal::File::Loaded r = m_file->load(database);
    const QString path = QDir::toNativeSeparators(m_path);
    // While m_unreadable is set, add writes nothing, postAll reads the file again first, and
    // claimFate holds this installation's own claims, because their answers may be in the file.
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
    // The file reads again: the unreadable reason is forgotten, so a later failure with the same
    // text is reported anew.
    if (m_unreadable) {
        console.KonsolaYaz(QStringLiteral("Bekleyen kayıt dosyası (%1) artık okunuyor.").arg(path), SIYAH);
        m_reportedError.clear();
    }
    m_unreadable = false;
    // Ahead of anything kept since: the journal's outcomes are older. What this life kept in
    // memory meanwhile goes into the file now.
    QList<Pending> loaded;
    // Journal entries take marks from the same counter as in-memory ones, so marks never repeat.
    // They start as Kept, and postAll writes them.
    for (const journal::Entry &e : r.entries)
        loaded.append(Pending{Pending::Kept, e.outcome, m_nextMark++, e.id, e.database, QString()});
    // Outcomes kept in memory while the file could not be read go into it now. A failed append
    // leaves the id empty, and the destructor then names the outcome.
    for (Pending &k : m_outcomes) {
        if (!k.id.isEmpty())
            continue;
        const journal::Entry e{journal::newId(), k.database, k.replacesId, k.outcome};
        QString error;
        if (m_file->add(e, &error))
            k.id = e.id;
    }
    // The loaded entries go in front, because postAll and mayWork walk the list from the front and
    // the journal's outcomes are older.
    m_outcomes = loaded + m_outcomes;
    if (r.unreadableLines > 0) {
        // An empty aside means the unreadable lines could not be moved out of the way, and the
        // journal was then left as it was.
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
    // Reported through journalFailed, so the same compaction reason is not repeated.
    if (!r.compactError.isEmpty())
        journalFailed(console, r.compactError);
}

// m_reportedError is shared with readJournal's unreadable reason. A successful add clears it, so a
// failure after a success is reported again even when its text is the same.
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

// A linear search by mark. The result is -1 once the outcome has been posted, replaced or taken
// out by postAll.
qsizetype PendingOutcomes::indexOf(quint64 mark) const
{
    for (qsizetype i = 0; i < m_outcomes.size(); ++i)
        if (m_outcomes.at(i).mark == mark)
            return i;
    return -1;
}

// state decides the outcome's phase: InFlight for a post now, HeldBack for one its phase still
// decides, Kept for postAll. The returned mark is the caller's handle for posted, refused and
// release.
quint64 PendingOutcomes::add(AcceptedOutcome &outcome, const DatabaseIdentity &database, Pending::State state,
                             ConsoleSink &console, quint64 replaces)
{
    // The first outcome of a claimed call takes the claim, and its entry the claim's id; an
    // outcome that decides a held one carries the held one's claim.
    QString entryId;
    // Only the first outcome of a claimed call, and only one without a claim of its own, takes the
    // active claim. Its journal entry then bears the claim's id, and the claim is dropped with its
    // record.
    if (!m_active.id.isEmpty() && !m_active.taken && outcome.claim.isEmpty()) {
        outcome.claim = m_active.id;
        entryId = m_active.id;
        m_active.taken = true;
    }
    // k is a copy. Its rows lose their dataset pointers because the pass's datasets do not outlive
    // the pass, while the caller's outcome keeps them for the post.
    Pending k{state, outcome, m_nextMark++, QString(), database, QString()};
    for (OutcomeRow &r : k.outcome.rows)
        r.live = nullptr;
    // A replaced held outcome leaves memory at once, but its journal entry stays until posted
    // removes both ids. Example: held mark 5 with id A, then record(..., replaces = 5) adds an
    // entry whose replacesId is A, and posted removes the new id and A together.
    if (const qsizetype held = replaces ? indexOf(replaces) : -1; held >= 0) {
        const Pending h = m_outcomes.takeAt(held);
        k.replacesId = h.id;
        // The claim is written back into the caller's outcome too, so that writePassRecord drops
        // the held call's claim with the record.
        if (k.outcome.claim.isEmpty())
            outcome.claim = k.outcome.claim = h.outcome.claim;
    }
    if (!m_path.isEmpty() && !m_unreadable) {
        if (!m_file)
            m_file = std::make_unique<journal::File>(m_path);
        const journal::Entry e{entryId.isEmpty() ? journal::newId() : entryId, database, k.replacesId, k.outcome};
        QString error;
        // On success the reported reason is cleared. On failure the id stays empty and the outcome
        // lives in memory only.
        if (m_file->add(e, &error)) {
            k.id = e.id;
            m_reportedError.clear();
        } else {
            journalFailed(console, error);
        }
    } else if (m_unreadable) {
        journalFailed(console, QStringLiteral("dosya okunamıyor (%1)").arg(m_reportedError));
    }
    // Appended last, so a later postAll writes it after every older kept outcome.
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

// Only a HeldBack outcome becomes Kept, and from then on postAll writes it and mayWork holds its
// rows. An unknown mark does nothing.
void PendingOutcomes::release(quint64 mark)
{
    if (const qsizetype i = indexOf(mark); i >= 0 && m_outcomes.at(i).state == Pending::HeldBack)
        m_outcomes[i].state = Pending::Kept;
}

// The outcome becomes Kept whatever its state. The result tells postOutcome whether it is on disk
// (it has an id), which picks the red line it writes. An unknown mark gives false.
bool PendingOutcomes::refused(quint64 mark)
{
    const qsizetype i = indexOf(mark);
    if (i < 0)
        return false;
    m_outcomes[i].state = Pending::Kept;
    return !m_outcomes.at(i).id.isEmpty();
}

// Empty ids stand for outcomes never written or for no replaced entry. A failure is reported only
// when a console is given, and the entries then stay in the file for the next start.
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

// Memory lets go of the outcome whether or not its journal entries can be removed.
void PendingOutcomes::posted(quint64 mark, ConsoleSink &console)
{
    const qsizetype i = indexOf(mark);
    if (i < 0)
        return;
    const Pending k = m_outcomes.takeAt(i);
    leaveJournal({k.id, k.replacesId}, &console);
}

// Resets the active claim first, so nothing of an earlier call carries over. Without an
// installation id no claim is made, and mayWork then checks kept outcomes alone.
void PendingOutcomes::claim(TDM1 &dm, ConsoleSink &console, const AcceptedOutcome &guard)
{
    m_active = ActiveClaim{};
    if (m_installation.id.isEmpty())
        return;
    // Every row the call writes must be free: a row held by another call is not sent.
    for (const OutcomeRow &r : guard.rows)
        if (!mayWork(dm, console, r.table, r.key, guard.medos))
            throw RowPassEnded(QStringLiteral("%1 %2 gönderilmedi").arg(r.table, keyText(r.key)));
    // The claim records who made the call and where, with the rows stripped of values and dataset
    // pointers: a claim names rows, it does not carry a record.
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
    c.reference = guard.reference;
    c.machine = m_installation.machine;
    for (OutcomeRow r : guard.rows) {
        r.values.clear();
        r.live = nullptr;
        c.rows.append(r);
    }
    // The rows join m_claimedRows, so mayWork's fast path sees this run's own claim without
    // reading the table again.
    insertClaim(dm.TarvoDB, c);
    for (const OutcomeRow &r : c.rows)
        m_claimedRows.insert(rowKey(r.table, keyText(r.key)));
    // taken stays false until add hands the claim to an outcome. The console is kept because
    // claimEnded has none of its own.
    m_active = ActiveClaim{c.id, c.time, false, guard.medos};
    m_claimConsole = &console;
}

// A claim that an outcome took is dropped with that outcome's record. Only a call that ended
// without one deletes its claim here.
void PendingOutcomes::claimEnded(TDM1 &dm)
{
    const ActiveClaim a = std::exchange(m_active, ActiveClaim{});
    if (a.id.isEmpty() || a.taken)
        return;
    // If the delete fails, the claim stays and its id goes into m_undropped, so claimFate drops it
    // later without a second line.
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

// The stop check comes before the claim, so a call that a stop keeps back leaves no claim row
// behind. The destructor ends the claim when the call's scope closes.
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

// The table is upper-cased, so names that differ only in case meet. Example: table "tescil" and
// key "12" give "TESCIL\n12".
QString PendingOutcomes::rowKey(const QString &table, const QString &key)
{
    return table.toUpper() + QLatin1Char('\n') + key;
}

// Tells whether an outcome belongs to the connected database. An entry that names a database id,
// or one without a claim, is decided by identity alone.
bool PendingOutcomes::isHere(TDM1 &dm, Pending &k)
{
    const DatabaseIdentity &here = dm.TarvoDB.identity();
    if (k.database.sameAs(here))
        return true;
    if (!k.database.databaseId().isEmpty() || k.outcome.claim.isEmpty())
        return false;
    // An older entry names its database by a file or a server's names alone: where the file
    // is still there, that file is its database; where it is gone (a renamed or moved
    // folder), the database that holds its claim is.
    for (const QString &key : std::as_const(k.database.keys))
        if (key.startsWith(QLatin1String("sqlite:")) && QFileInfo(key.mid(7)).isFile())
            return false;
    // When the claim cannot be read, the entry is not adopted. When it is adopted, its database is
    // rewritten in memory, so the next check matches by identity.
    try {
        if (!claimExists(dm.TarvoDB, k.outcome.claim))
            return false;
    } catch (const DatabaseError &) {
        return false;
    }
    k.database = here;
    return true;
}

// One red line for each other database, in the order of first appearance, with its count. A
// database without a shown name is named by its keys joined.
void PendingOutcomes::reportOtherDatabases(TDM1 &dm, ConsoleSink &console)
{
    QStringList others;
    QHash<QString, int> counts;
    for (Pending &k : m_outcomes) {
        if (isHere(dm, k))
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

// Clears the caches first. m_claimsRead is set only after the whole table is read, so if the read
// throws, mayWork asks the database for each row.
void PendingOutcomes::readClaims(TDM1 &dm)
{
    m_claimedRows.clear();
    m_heldRows.clear();
    m_reportedClaims.clear();
    m_claimsRead = false;
    if (m_installation.id.isEmpty())
        return;
    Dataset ds(&dm.TarvoDB, QStringLiteral("DsTalepSatirlari"), {QStringLiteral("SELECT TABLO, ANAHTAR FROM DOVREKTALEP")});
    ds.open();
    if (!ds.isEmpty())
        ds.first();
    for (; !ds.eof(); ds.next())
        m_claimedRows.insert(rowKey(ds.asString(QStringLiteral("TABLO")), ds.asString(QStringLiteral("ANAHTAR"))));
    ds.close();
    m_claimsRead = true;
}

// Runs in this order: other databases, then the claim cache, then every claim judged once.
// claimFate may drop stale claims or this installation's own claims on the way.
void PendingOutcomes::reportOthers(TDM1 &dm, ConsoleSink &console)
{
    reportOtherDatabases(dm, console);
    readClaims(dm);
    if (m_installation.id.isEmpty())
        return;
    // Another installation's claims: one line for each installation, however many rows.
    struct Held
    {
        Claim first;
        int count = 0;
        QStringList named;
    };
    QList<QString> order;
    QHash<QString, Held> held;
    const QList<Claim> claims = allClaims(dm.TarvoDB);
    // The rows of all readable claims are read in one RowsRead, so judging each claim costs no
    // query of its own.
    QList<OutcomeRow> rows;
    for (const Claim &c : claims)
        if (!c.unreadable)
            rows += c.rows;
    RowsRead read(dm.TarvoDB, rows);
    for (const Claim &c : claims) {
        if (c.rows.isEmpty())
            continue;
        const ClaimFate fate = claimFate(dm, &console, c, false, &read);
        // Every other fate writes its own line inside claimFate. Only claims held by another
        // installation are gathered here, one line for each installation.
        if (fate != ClaimFate::HeldOther)
            continue;
        for (const OutcomeRow &r : c.rows)
            m_heldRows.insert(rowKey(r.table, keyText(r.key)));
        m_reportedClaims.insert(c.id);
        Held &h = held[c.installation];
        if (h.count == 0) {
            order.append(c.installation);
            h.first = c;
        }
        ++h.count;
        // At most three claims are named for each installation. heldByOtherLine adds "; ..." when
        // the count is larger.
        if (h.named.size() < 3)
            h.named.append(heldClaimNamed(c));
    }
    for (const QString &inst : std::as_const(order)) {
        const Held &h = held.value(inst);
        console.KonsolaYaz(heldByOtherLine(h.first, h.count, h.named), KIRMIZI);
    }
}

QString PendingOutcomes::heldClaimNamed(const Claim &c)
{
    return QStringLiteral("%1 (%2, KAYITID '%3')").arg(c.named(), claimWhen(c.time), c.id);
}

// Example: a count of 5 with 3 names lists the three names and then "; ...". With a count of 1 and
// one name, nothing is added.
QString PendingOutcomes::heldByOtherLine(const Claim &first, int count, const QStringList &named)
{
    return QStringLiteral("HATA: Başka bir Dovrek kurulumu (kimlik %1, bilgisayar %2, son klasörü %3) %4 satırın çağrısını"
                          " yaptı, cevapları bu veritabanına henüz yazılmadı: %5%6. Bu satırlar gönderilmeyecek. Cevapları o"
                          " kurulumun klasöründeki bekleyenkayitlar.jsonl dosyasında olabilir: o kurulumu kendi bilgisayarında"
                          " ve klasöründe başlatın, kayıtları yazar. Bir talebi silmek (DOVREKTALEP tablosunda KAYITID ile)"
                          " satırı yeniden gönderir: yalnızca Bakanlığa ulaşmadığı Bakanlıkla doğrulanan bir çağrının talebini"
                          " silin.")
        .arg(first.installation, first.workstation, first.folder)
        .arg(count)
        .arg(named.join(QStringLiteral("; ")), count > named.size() ? QStringLiteral("; ...") : QString());
}

// The checks run in order: unreadable claim, a pending record of this run holding the claim, rows
// that cannot be compared, rows changed since the claim, this installation, an earlier identity of
// this folder, and otherwise another installation.
PendingOutcomes::ClaimFate PendingOutcomes::claimFate(TDM1 &dm, ConsoleSink *console, const Claim &c, bool medos,
                                                      RowsRead *read)
{
    // once is computed before red records the id, so each claim's red line is written at most
    // once, even when no console was given the first time.
    const bool once = !m_reportedClaims.contains(c.id);
    const auto red = [&](const QString &line, ClaimFate fate) {
        if (console && once)
            console->write(medos, line, KIRMIZI);
        m_reportedClaims.insert(c.id);
        return fate;
    };
    const QString where = c.named();
    if (c.unreadable)
        return red(QStringLiteral("HATA: %1: %2 tarihli çağrının gönderim talebi (DOVREKTALEP, KAYITID '%3') okunamıyor;"
                                  " satır gönderilmeyecek. Çağrının sonucunu Bakanlıkla denetleyin: ulaştıysa cevabı"
                                  " bekleniyor, ulaşmadıysa talebi silin (satır yeniden gönderilir).")
                       .arg(where, claimWhen(c.time), c.id),
                   ClaimFate::HeldUnreadableClaim);
    const RowsStand stand = read ? judgeRows(dm.TarvoDB, c.rows, nullptr, *read) : judgeRows(dm.TarvoDB, c.rows, nullptr);
    const auto recorded =
        std::find_if(m_outcomes.cbegin(), m_outcomes.cend(), [&](const Pending &x) { return x.outcome.claim == c.id; });
    // The rows stand as the call left them and an outcome held here carries this claim: that
    // outcome will write them, so the row waits for it.
    if (stand.verdict == RowsStand::AsLeft && recorded != m_outcomes.cend())
        return red(QStringLiteral("HATA: ") + recorded->outcome.named()
                       + QStringLiteral(" bekleyen kayıt dosyasında kaydedilmeyi bekliyor, satır işlenmedi."),
                   ClaimFate::HeldOwnRecord);
    if (stand.verdict == RowsStand::Unreadable)
        return red(QStringLiteral("HATA: %1: %2 tarihli çağrının gönderim talebi (DOVREKTALEP, KAYITID '%3') bu programın"
                                  " tanımadığı bir satırı adlandırıyor; satır gönderilmeyecek.")
                       .arg(where, claimWhen(c.time), c.id),
                   ClaimFate::HeldUnreadableClaim);
    // Rows that changed or were deleted make the claim stale. It is dropped, and the row is worked
    // in its new state. A drop that fails throws out of claimFate.
    if (stand.verdict != RowsStand::AsLeft) {
        dropClaim(dm.TarvoDB, c.id);
        if (console)
            console->write(medos,
                           QStringLiteral("%1: %2 tarihli çağrının talebi kaldırıldı, satır o zamandan beri değişmiş (%3); satır"
                                          " yeni haliyle işlenecek.")
                               .arg(where, claimWhen(c.time), stand.change),
                           SIYAH);
        return ClaimFate::Free;
    }
    // This installation's claim with no outcome holding it. It is held only while the journal,
    // which may hold the answer, cannot be read.
    if (c.installation == m_installation.id) {
        if (m_unreadable)
            return red(QStringLiteral("HATA: %1: %2 tarihli çağrının cevabı bekleyen kayıt dosyasında olabilir, dosya"
                                      " okunamıyor; satır gönderilmeyecek.")
                           .arg(where, claimWhen(c.time)),
                       ClaimFate::HeldUnreadableJournal);
        // This very installation's, its journal read and holding nothing for it: the call
        // ended without an answer (its claim could not be deleted then), or the program ended
        // while it was on the wire; the row goes again.
        dropClaim(dm.TarvoDB, c.id);
        // A claim whose delete failed earlier in this run was already reported by claimEnded, so
        // it is freed without another line.
        if (m_undropped.removeAll(c.id) > 0)
            return ClaimFate::Free;
        if (console)
            console->write(medos,
                           QStringLiteral("HATA: %1: %2 tarihli çağrının cevabı gelmeden program kapanmış; satır yeniden"
                                          " gönderilecek.")
                               .arg(where, claimWhen(c.time)),
                           KIRMIZI);
        return ClaimFate::Free;
    }
    // This folder under an earlier id (a lost kurulum.kimlik, a copy, a move to another file
    // system): its former ids, or its own folder on this very machine. The same path on
    // another workstation is another installation.
    const bool thisMachine = c.machine.isEmpty() ? c.workstation == m_installation.workstation : c.machine == m_installation.machine;
    const bool thisFolder = thisMachine && QDir::fromNativeSeparators(c.folder) == QDir::fromNativeSeparators(m_installation.folder);
    if (m_installation.formerIds.contains(c.installation) || thisFolder)
        return red(QStringLiteral("HATA: %1: %2 tarihli çağrıyı bu klasör (%3) önceki kurulum kimliğiyle (%4) yaptı ya da"
                                  " klasör o kurulumun bir kopyası; cevabı bu klasörün bekleyen kayıt dosyasında yok ve satır"
                                  " gönderilmeyecek. Kopyaysa asıl klasörü başlatın, cevabı o yazar. Çağrının Bakanlığa"
                                  " ulaşmadığını Bakanlıkla doğruladıysanız talebi silin (DOVREKTALEP tablosunda KAYITID ="
                                  " '%5'); satır yeniden gönderilir.")
                       .arg(where, claimWhen(c.time), c.folder, c.installation, c.id),
                   ClaimFate::HeldFormer);
    return ClaimFate::HeldOther;
}

// A row past the end, or a dataset without a key field, names nothing to check, so it may be
// worked.
bool PendingOutcomes::mayWork(TDM1 &dm, ConsoleSink &console, const Dataset &row, bool medos)
{
    if (row.eof() || row.keyField().isEmpty())
        return true;
    return mayWork(dm, console, row.updateTable(), row.value(row.keyField()), medos);
}

// Kept outcomes are checked first, then claims. Only Kept outcomes hold a row, because in-flight
// and held-back ones belong to the pass that made them.
bool PendingOutcomes::mayWork(TDM1 &dm, ConsoleSink &console, const QString &table, const QVariant &key, bool medos)
{
    const auto red = [&](const QString &line) {
        console.write(medos, line, KIRMIZI);
        return false;
    };
    const QString k = keyText(key);
    // The table matches case-insensitively and the key by its text, in the same way rowKey does.
    const auto names = [&](const OutcomeRow &r) { return r.table.compare(table, Qt::CaseInsensitive) == 0 && keyText(r.key) == k; };
    for (Pending &kept : m_outcomes) {
        if (kept.state != Pending::Kept || std::none_of(kept.outcome.rows.cbegin(), kept.outcome.rows.cend(), names))
            continue;
        if (isHere(dm, kept))
            return red(QStringLiteral("HATA: ") + kept.outcome.named()
                       + QStringLiteral(" bekleyen kayıt dosyasında kaydedilmeyi bekliyor, satır işlenmedi."));
        // Another database's: the ministry is the same whichever copy of the row asks.
        const RowsStand stand = judgeRows(dm.TarvoDB, kept.outcome.rows, &kept.outcome);
        // Another database's outcome holds the row only while the row here still stands as that
        // outcome left it.
        if (stand.verdict == RowsStand::AsLeft)
            return red(QStringLiteral("HATA: ") + kept.outcome.named() + QStringLiteral(" başka bir veritabanında (")
                       + kept.database.shown + QStringLiteral(") kaydedilmeyi bekliyor; bu satır gönderilmeyecek."));
    }
    if (m_installation.id.isEmpty())
        return true;
    const QString rk = rowKey(table, k);
    // Reported in this run's line of its installation: held without a line of its own.
    if (m_heldRows.contains(rk))
        return false;
    // Fast path: with the claims read at the start and the row not among them, no further query is
    // made.
    if (m_claimsRead && !m_claimedRows.contains(rk))
        return true;
    // The loop runs on after the first holding claim, so every claim on the row meets its fate,
    // and stale ones get dropped.
    bool free = true;
    for (const Claim &c : claimsOnRow(dm.TarvoDB, table, key)) {
        const ClaimFate fate = claimFate(dm, &console, c, medos);
        if (fate == ClaimFate::HeldOther) {
            if (!m_reportedClaims.contains(c.id))
                red(heldByOtherLine(c, 1, {heldClaimNamed(c)}));
            m_reportedClaims.insert(c.id);
            m_heldRows.insert(rk);
        }
        if (fate != ClaimFate::Free)
            free = false;
    }
    return free;
}

// Writes each Kept outcome of this database in list order. i advances only when an outcome stays.
// When one is taken out, the next slides into place i.
void PendingOutcomes::postAll(TDM1 &dm, ConsoleSink &console, Refusal refusal)
{
    const DatabaseIdentity &database = dm.TarvoDB.identity();
    if (m_unreadable)
        readJournal(console, database);
    for (qsizetype i = 0; i < m_outcomes.size();) {
        // A held or unposted one is its phase's; another database's waits for that database.
        if (m_outcomes.at(i).state != Pending::Kept || !isHere(dm, m_outcomes[i])) {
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
                // Errors other than row data go to the outer catch as a refusal. A row-data error
                // is tried again with the least record alone, row by row.
                if (!e.rowData())
                    throw;
                f = writeKept(dm, o, true);
                if (f.verdict == RowsFound::AsLeft) {
                    line = leastOnlyLine(o, e.message());
                    colour = KIRMIZI;
                }
            }
            // Unreadable rows keep the outcome and its rows held, and the loop moves on without
            // taking it out.
            if (f.verdict == RowsFound::Unreadable) {
                // Rows this program cannot compare: the record stays, its rows held.
                o.say(console, QStringLiteral("HATA: ") + o.named() + QStringLiteral(" yazılamıyor (") + f.change
                          + QStringLiteral("), satır yeniden gönderilmeyecek."), KIRMIZI);
                ++i;
                continue;
            }
            switch (f.verdict) {
            case RowsFound::AsLeft:
                if (line.isEmpty())
                    line = o.named() + QStringLiteral(" önceki çalışmadan kalan kaydıyla yazıldı.");
                done = true;
                break;
            // Recorded, Gone and Changed are not written, but the outcome still leaves memory and
            // the journal below, with its line.
            case RowsFound::Recorded:
                line = o.named() + QStringLiteral(" zaten yazılmış; kayıt bırakıldı.");
                break;
            case RowsFound::Gone:
                line = QStringLiteral("HATA: ") + o.named() + QStringLiteral(" yazılmadı: satır silinmiş (") + f.change
                    + QLatin1Char(')');
                colour = KIRMIZI;
                break;
            case RowsFound::Unreadable:
            case RowsFound::Changed:
                line = QStringLiteral("HATA: ") + o.named() + QStringLiteral(" yazılmadı: satır değişmiş (") + f.change
                    + QLatin1Char(')');
                colour = KIRMIZI;
                break;
            }
        } catch (const DatabaseError &e) {
            dm.TarvoDB.cancelEdits();
            // A refusal stops the whole pass. With EndsRun it ends the run, otherwise the
            // remaining outcomes simply wait for the next call.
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
        // Reached only after writeKept returned, so its transaction has committed before the
        // journal entries are removed.
        const Pending k = m_outcomes.takeAt(i);
        o.say(console, line, colour);
        if (done && !o.doneLine.isEmpty())
            o.say(console, o.doneLine, o.doneColour);
        // The journal follows once the post has committed.
        leaveJournal({k.id, k.replacesId}, &console);
    }
}

// The active claim's time while a claim is active, so the record carries the time read before the
// call. Otherwise the local clock is used.
QDateTime kayitZamani(const RunContext &ctx)
{
    if (ctx.pending && ctx.pending->claimTime().isValid())
        return ctx.pending->claimTime();
    return QDateTime::currentDateTime();
}
