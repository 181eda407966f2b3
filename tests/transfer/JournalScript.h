#pragma once
// One life of the journal as a script that a driver process runs (killed at one file operation
// of it) and the test follows: entries added and removed one by one past the limits at which
// the file is written anew while it runs, a held entry replaced, everything removed at last
// (the file emptied), one more entry and its removal before the end. Every entry's id is its
// reference's, so that the test knows what each step leaves.
#include "transfer/AcceptedOutcome.h"
#include "transfer/OutcomeJournal.h"

#include <QCryptographicHash>
#include <QSet>
#include <QStringList>

namespace journalscript {

// Small limits, so that a few dozen calls pass them more than once.
inline journal::Limits limits()
{
    journal::Limits l;
    l.emptiedAbove = 4096;
    l.compactedAbove = 8192;
    l.growth = 4;
    return l;
}

inline journal::Entry entry(const QString &ref, const QString &replaces = QString())
{
    AcceptedOutcome o(ref);
    o.guid = QStringLiteral("G-") + ref;
    OutcomeRow r;
    r.table = QStringLiteral("WSMESAJQUE");
    r.keyField = QStringLiteral("WSMESAJQUEID");
    int key = 1;
    for (const QChar c : ref)
        key = key * 31 % 100003 + c.unicode();
    r.key = key;
    r.values.append({QStringLiteral("DURUM"), 17, true});
    r.values.append({QStringLiteral("CEVAP"), QByteArray("<a>ç</a>"), false});
    r.state.append({QStringLiteral("DURUM"), QStringLiteral("10")});
    r.version.append({QStringLiteral("SURUM"), QCryptographicHash::hash(ref.toUtf8(), QCryptographicHash::Sha256)});
    o.rows.append(r);
    return journal::Entry{QStringLiteral("kayit-") + ref, DatabaseIdentity::fromLegacy(QStringLiteral("sqlite:/veri/tarvo.db")),
                          replaces.isEmpty() ? QString() : QStringLiteral("kayit-") + replaces, o};
}

// What the folder holds before the life: a journal an earlier life left, and beside it the
// copy an older program wrote and was killed before renaming (its newest entry only there).
inline QByteArray initialJournal()
{
    return journal::entryLine(entry(QStringLiteral("Q1"))) + '\n' + journal::entryLine(entry(QStringLiteral("Q2"))) + '\n';
}
inline QByteArray initialCopy()
{
    return initialJournal() + journal::entryLine(entry(QStringLiteral("Q3"))) + '\n';
}

struct Step
{
    enum Kind { Load, Add, Remove } kind = Load;
    QString ref;        // Add
    QString replaces;   // Add
    QStringList refs;   // Remove
};

inline QList<Step> steps()
{
    QList<Step> s{{Step::Load, {}, {}, {}}, {Step::Add, QStringLiteral("P1"), {}, {}}, {Step::Add, QStringLiteral("P2"), {}, {}}};
    for (int i = 1; i <= 30; ++i) {
        const QString e = QStringLiteral("E%1").arg(i);
        if (i == 10)
            s.append({Step::Add, QStringLiteral("H"), {}, {}});
        if (i == 20)
            s.append({Step::Add, QStringLiteral("D"), QStringLiteral("H"), {}});
        if (i == 25)
            s.append({Step::Remove, {}, {}, {QStringLiteral("D"), QStringLiteral("H")}});
        s.append({Step::Add, e, {}, {}});
        s.append({Step::Remove, {}, {}, {e}});
    }
    s.append({Step::Remove, {}, {}, {QStringLiteral("Q1"), QStringLiteral("Q2"), QStringLiteral("Q3"), QStringLiteral("P1"), QStringLiteral("P2")}});
    s.append({Step::Add, QStringLiteral("Z"), {}, {}});
    s.append({Step::Remove, {}, {}, {QStringLiteral("Z")}});
    return s;
}

// The references live once the first `done` steps are through.
inline QSet<QString> liveAfter(int done)
{
    QSet<QString> live{QStringLiteral("Q1"), QStringLiteral("Q2"), QStringLiteral("Q3")};
    const QList<Step> all = steps();
    for (int i = 0; i < done && i < all.size(); ++i) {
        const Step &s = all.at(i);
        if (s.kind == Step::Add) {
            live.insert(s.ref);
            live.remove(s.replaces);
        } else if (s.kind == Step::Remove) {
            for (const QString &r : s.refs)
                live.remove(r);
        }
    }
    return live;
}

} // namespace journalscript
