// dovrek_compare: two builds of the program side by side. Each build runs every scenario on
// the same fresh database with the same fake answers; the two records (stored data, console
// lines on standard output, standard error, the requests the fakes received, the status
// datagrams, the journal, working files), with what is bound to differ masked, are compared.
//
//   dovrek_compare [--out <folder>] [--only <scenario>,...] <dovrek A> <dovrek B>
//       exit 0: the records are equal; 1: they differ (the differences on standard output);
//       2: the comparison could not be made
//   dovrek_compare --record <dovrek> <file> [--only ...]    one build's record alone
//   dovrek_compare --list                                   the scenarios
//
// Both records stay in the output folder (A.txt, B.txt). The program's fixed ports (the
// status datagrams on 127.0.0.1:44444) must be free: scripts/compare_builds.sh runs the tool
// in a network namespace of its own where the machine allows it.
#include "Scenarios.h"
#include "Session.h"

#include "tools/PeerTables.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

int usage()
{
    say(QStringLiteral("usage: dovrek_compare [--out <folder>] [--only <scenario>,...] <dovrek A> <dovrek B>\n"
                       "       dovrek_compare --record <dovrek> <file> [--only <scenario>,...]\n"
                       "       dovrek_compare --list"));
    return 2;
}

// One build through every scenario chosen; false when it could not be driven at all.
bool record(const QString &exe, const QString &fixtureDb, StatusDatagrams &status, const QStringList &only,
            const QString &outFile, const QString &label)
{
    Masking masking(QDate::currentDate(), QDate::currentDate());
    Record rec(masking);
    rec.raw(QStringLiteral("record of one build (masked)"));
    bool driven = true;
    for (const Scenario &sc : scenarios()) {
        if (!only.isEmpty() && !only.contains(sc.name))
            continue;
        say(QStringLiteral("%1: %2").arg(label, sc.name));
        Session session(exe, fixtureDb, status, rec, sc.name, sc.options);
        if (session.ok())
            sc.play(session);
        if (session.ok())
            session.finish();
        if (!session.ok()) {
            say(QStringLiteral("%1: %2: %3").arg(label, sc.name, session.error()));
            rec.raw(QStringLiteral("!!! ") + session.error());
            driven = false;
        }
    }
    QFile f(outFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        say(QStringLiteral("cannot write %1").arg(outFile));
        return false;
    }
    f.write(rec.lines().join(QLatin1Char('\n')).toUtf8() + '\n');
    return driven;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString out, recordTo;
    QStringList only;
    QStringList exes;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--list")) {
            for (const Scenario &sc : scenarios())
                std::printf("%s\n", sc.name.toUtf8().constData());
            return 0;
        }
        if (a == QLatin1String("--record") && i + 2 < args.size()) {
            exes.append(args.at(i + 1));
            recordTo = args.at(i + 2);
            i += 2;
        } else if (a == QLatin1String("--out") && i + 1 < args.size()) {
            out = args.at(++i);
        } else if (a == QLatin1String("--only") && i + 1 < args.size()) {
            only = args.at(++i).split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            exes.append(a);
        }
    }
    const bool single = !recordTo.isEmpty();
    if ((single && exes.size() != 1) || (!single && exes.size() != 2))
        return usage();
    for (const QString &unknown : std::as_const(only)) {
        bool found = false;
        for (const Scenario &sc : scenarios())
            found = found || sc.name == unknown;
        if (!found) {
            say(QStringLiteral("no scenario %1 (--list)").arg(unknown));
            return 2;
        }
    }
    for (QString &exe : exes) {
        const QFileInfo fi(exe);
        if (!fi.isFile() || !fi.isExecutable()) {
            say(QStringLiteral("%1 is no executable").arg(exe));
            return 2;
        }
        exe = fi.absoluteFilePath();
    }

    StatusDatagrams status;
    if (!status.bound()) {
        say(QStringLiteral("127.0.0.1:44444 is taken: the status datagrams need it (run the tool in a network namespace of "
                           "its own: scripts/compare_builds.sh does)"));
        return 2;
    }

    // The same fresh database for every session of both builds: the declaration
    // application's tables, as a first start meets them.
    QTemporaryDir fixtureDir;
    const QString fixtureDb = QDir(fixtureDir.path()).filePath(QStringLiteral("tarvo.db"));
    try {
        PeerTables::createTables(fixtureDb);
    } catch (const std::exception &e) {
        say(QStringLiteral("the fixture database could not be made: %1").arg(QString::fromUtf8(e.what())));
        return 2;
    }

    if (single)
        return record(exes.first(), fixtureDb, status, only, recordTo, QStringLiteral("record")) ? 0 : 2;

    QTemporaryDir made;
    if (out.isEmpty()) {
        made.setAutoRemove(false);
        out = made.path();
    }
    if (!QDir().mkpath(out)) {
        say(QStringLiteral("cannot make %1").arg(out));
        return 2;
    }
    const QString a = QDir(out).filePath(QStringLiteral("A.txt"));
    const QString b = QDir(out).filePath(QStringLiteral("B.txt"));
    const bool drivenA = record(exes.at(0), fixtureDb, status, only, a, QStringLiteral("A"));
    const bool drivenB = record(exes.at(1), fixtureDb, status, only, b, QStringLiteral("B"));

    QProcess diff;
    diff.setProcessChannelMode(QProcess::ForwardedChannels);
    diff.start(QStringLiteral("diff"), {QStringLiteral("-u"), QStringLiteral("--label"), QStringLiteral("A ") + exes.at(0),
                                        QStringLiteral("--label"), QStringLiteral("B ") + exes.at(1), a, b});
    if (!diff.waitForFinished(-1) || diff.exitStatus() != QProcess::NormalExit || diff.exitCode() > 1) {
        say(QStringLiteral("diff could not compare %1 and %2").arg(a, b));
        return 2;
    }
    const bool equal = diff.exitCode() == 0;
    say(QStringLiteral("records in %1: %2").arg(out, equal ? QStringLiteral("equal") : QStringLiteral("they differ")));
    if (!drivenA || !drivenB)
        return 2;
    return equal ? 0 : 1;
}
