#pragma once
// The keeper of accepted outcomes until their post has committed (PendingOutcomes), and the
// claim of a call for the time it is under way (CallClaim).
#include "platform/db/Database.h"
#include "transfer/AcceptedOutcome.h"
#include "transfer/ClaimStore.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

class ConsoleSink;
class Dataset;
class TDM1;
struct RunContext;

namespace journal {
class File;
}

// The outcomes of accepted calls from the moment they are read from the answer until their
// post has committed, oldest first, with their journal: each is on disk before its post can
// wait on anybody, so a program killed at any moment finds it at its next start. One whose
// post the database refused is kept and posted as soon as the database takes it, before
// anything is sent, and only into its own database, over the row as the call left it.
class PendingOutcomes
{
public:
    // `journalPath` empty: outcomes are kept in memory only.
    explicit PendingOutcomes(const QString &journalPath = QString());
    // Outcomes that never reached the journal are lost with the program: an HATA| line each.
    ~PendingOutcomes();
    PendingOutcomes(const PendingOutcomes &) = delete;
    PendingOutcomes &operator=(const PendingOutcomes &) = delete;

    const QString &journalPath() const { return m_path; }
    // Who claims the calls (the installation's identity); without one nothing is claimed.
    void setInstallation(const Installation &installation) { m_installation = installation; }
    const Installation &installation() const { return m_installation; }
    // Reads the journal at start-up; entries of an older journal that name no database are
    // `database`'s (the one the program works). A journal that cannot be read gives a red
    // line and an HATA| line and is left as it is (read again before every later post, and
    // until then every claimed row of this installation is held); unreadable lines are set
    // aside under a new name (red line and HATA| line) and the whole entries are kept.
    void load(ConsoleSink &console, const DatabaseIdentity &database);
    bool isEmpty() const { return m_outcomes.isEmpty(); }

    // Before a call that a service can accept leaves: commits the claim of `guard`'s rows
    // (how the call leaves them), with the server's time, which is the record's time. A row
    // that a claim or a kept outcome still holds is not sent: its red line, and RowPassEnded.
    // The claim is taken by the outcome recorded next; else claimEnded() deletes it.
    void claim(TDM1 &dm, ConsoleSink &console, const AcceptedOutcome &guard);
    // The call is over: a claim that no outcome took goes (the call was not accepted, or its
    // answer was not one to record).
    void claimEnded(TDM1 &dm);
    // The time read with the claim of the call under way; invalid without one.
    QDateTime claimTime() const { return m_active.time; }

    // An accepted outcome of `database`, before its first post: in the journal, flushed, when
    // this returns (else in memory, with a red line once for each reason). `replaces`: the
    // mark of a held outcome this one decides. Returns its mark.
    quint64 record(AcceptedOutcome &outcome, const DatabaseIdentity &database, ConsoleSink &console, quint64 replaces = 0);
    // Its post has committed (or its row was gone): it leaves the journal (with the outcome
    // it replaces).
    void posted(quint64 mark, ConsoleSink &console);
    // Its post was refused: it is kept for the next try. True when it is on disk.
    bool refused(quint64 mark);

    // An outcome held back while a call's further steps decide the record (the operation-list
    // query after a registration's error answer); the program that dies meanwhile posts it at
    // its next start. Released when the phase leaves: when nothing decided it by then (the
    // phase failed), it is kept and posted as it stands. Returns its mark.
    quint64 holdBack(AcceptedOutcome &outcome, const DatabaseIdentity &database, ConsoleSink &console);
    void release(quint64 mark);

    // Posts the kept outcomes of `dm`'s database, oldest first, each over its row as the call
    // left it (else nothing is written, with a red line that names the change), each leaving
    // the journal once its post has committed. An outcome whose values its row cannot take
    // stays kept, with a red line. A database that still refuses keeps the rest, with a red
    // line, and then ends the run (EndsRun: RunEndedError) or leaves them for the next try
    // (Waits). Outcomes of another database are neither posted nor dropped.
    enum class Refusal { EndsRun, Waits };
    void postAll(TDM1 &dm, ConsoleSink &console, Refusal refusal);
    // A red line for every other database that kept outcomes belong to, and for every call
    // that another installation claimed and whose row still stands as the call left it.
    void reportOthers(TDM1 &dm, ConsoleSink &console);
    // False, with a red line, when the row must not be worked: a kept outcome (of any
    // database) or a claim of a call holds it while the row stands as the call left it. A
    // claim whose row has changed since, or one of this installation whose call left no
    // record (a kill while it was on the wire), goes, with a line.
    bool mayWork(TDM1 &dm, ConsoleSink &console, const Dataset &row, bool medos = false);

private:
    // An outcome from its record until its post has committed.
    struct Pending
    {
        // InFlight: its post is under way; HeldBack: its phase still decides it (holdBack);
        // Kept: posted by postAll (its post was refused, its phase failed, or a start read it
        // from the journal).
        enum State { InFlight, HeldBack, Kept } state = InFlight;
        AcceptedOutcome outcome;
        quint64 mark = 0;
        QString id;       // its journal entry; empty when it is not on disk
        DatabaseIdentity database;
        QString replacesId;
    };
    struct ActiveClaim
    {
        QString id;
        QDateTime time;
        bool taken = false;
        bool medos = false;
    };
    qsizetype indexOf(quint64 mark) const;
    quint64 add(AcceptedOutcome &outcome, const DatabaseIdentity &database, Pending::State state, ConsoleSink &console,
                quint64 replaces);
    void leaveJournal(const QStringList &ids, ConsoleSink *console);
    void journalFailed(ConsoleSink &console, const QString &error);
    void readJournal(ConsoleSink &console, const DatabaseIdentity &database);
    void reportOtherDatabases(TDM1 &dm, ConsoleSink &console);
    // Whether the outcome belongs to the database `dm` works: by the id the database holds;
    // an older entry by the file it names or, where that is gone, by its claim there.
    bool isHere(TDM1 &dm, Pending &k);
    // Whether the row (`table` and `key`) may be worked; see mayWork.
    bool mayWork(TDM1 &dm, ConsoleSink &console, const QString &table, const QVariant &key, bool medos);
    // What becomes of a claim whose row is to be worked: Free (it went, the row may be
    // worked), else the row is held, with its line (once a run) unless `quiet`.
    enum class ClaimFate { Free, HeldOwnRecord, HeldUnreadableClaim, HeldUnreadableJournal, HeldFormer, HeldOther };
    ClaimFate claimFate(TDM1 &dm, ConsoleSink *console, const Claim &c, bool medos, RowsRead *read = nullptr);
    // The claims as the run began, by row: a row none names is not asked about again.
    void readClaims(TDM1 &dm);
    static QString rowKey(const QString &table, const QString &key);
    // The line of rows held by another installation's claims: `count` of them, the first few
    // `named` (heldClaimNamed).
    static QString heldByOtherLine(const Claim &first, int count, const QStringList &named);
    static QString heldClaimNamed(const Claim &c);

    QString m_path;
    Installation m_installation;
    std::unique_ptr<journal::File> m_file;
    bool m_unreadable = false; // the journal could not be read: what it holds is unknown
    QList<Pending> m_outcomes;
    quint64 m_nextMark = 1;
    QString m_reportedError; // the journal's last write error, reported once
    ActiveClaim m_active;
    ConsoleSink *m_claimConsole = nullptr;
    QStringList m_undropped; // claims of calls that ended without an outcome, not yet deleted
    // The rows claims named when the run's report read them (readClaims): the database's
    // claims change only through this program while it holds the database's lock, and
    // through a person deleting one, which frees nothing that is not asked again next run.
    bool m_claimsRead = false;
    QSet<QString> m_claimedRows;
    QSet<QString> m_heldRows;      // rows held by another installation's claim, reported this run
    QSet<QString> m_reportedClaims; // claims whose line this run has written
};

// The claim of one call, for the time it is under way: made before the call leaves, and gone
// with it unless an outcome recorded meanwhile took it.
class CallClaim
{
public:
    CallClaim(TDM1 &dm, ConsoleSink &console, PendingOutcomes *pending, const AcceptedOutcome &guard);
    CallClaim(RunContext &ctx, const AcceptedOutcome &guard);
    ~CallClaim();
    CallClaim(const CallClaim &) = delete;
    CallClaim &operator=(const CallClaim &) = delete;

private:
    TDM1 &m_dm;
    PendingOutcomes *m_pending;
};

// The time of an accepted call's record: the server's time read with its claim, before the
// call went out (so nothing is read between the answer and the journal); the workstation's
// when there is no claim.
QDateTime kayitZamani(const RunContext &ctx);
