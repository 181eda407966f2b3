// What the journal of accepted outcomes costs an accepted call: the entry appended and
// flushed before the post, its removal once the post is in, for the record of a control
// send, with the journal empty and with 10,000 entries kept; then the whole bookkeeping of
// an accepted call on the database as well: its claim committed before the call, the entry,
// the post that deletes the claim with the row's new status, the removal (and the post
// alone, as a call without claim or journal would cost). Prints the time per call; the
// syncs per call: strace -f -c -e trace=fsync,fdatasync bench_journal 1000 <section> 0, less
// those of bench_journal 0 <section> 0.
//   bench_journal [calls] [journal|call|post|all] [entries kept, comma-separated: 0,10000]
#include "support/ConsoleCapture.h"
#include "support/FixtureDb.h"

#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/db/Dataset.h"
#include "transfer/GonderimOrtak.h"
#include "transfer/OutcomeJournal.h"
#include "transfer/RunContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    const QString section = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("all");
    QList<int> keptCounts{0, 10000};
    if (argc > 3) {
        keptCounts.clear();
        for (const QString &n : QString::fromLocal8Bit(argv[3]).split(QLatin1Char(',')))
            keptCounts.append(n.toInt());
    }
    const auto runs = [&](const char *name) { return section == QLatin1String("all") || section == QLatin1String(name); };
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    std::unique_ptr<TDM1> dm = dir.createDataModule();
    dm->TarvoDB.exec(QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, DOSYAID, WSTIPI, WSREFID, WSSTATU, WSMESAJXML) VALUES"
                                    " (1, 1, 0, 'R-1', 10, '<Gelen><RefID>R-1</RefID></Gelen>')"));
    dm->TarvoDB.exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQSTATU, WSMQTIPI)"
                                    " VALUES (1, 1, 'R-1', 10, 0)"));
    ConsoleCapture console;
    const RunOptions options;
    RunContext ctx{*dm, console, options};
    dm->DsWsMesajQue.open();
    dm->DsWsMesajQue.first();
    dm->DSWsMesaj.setParam(QStringLiteral("WSMESAJID"), 1);
    dm->DSWsMesaj.open();
    AcceptedOutcome o = gonderim::mesajSonucu(ctx, gonderim::kMesajXml);
    gonderim::durumKaydi(o, ctx, MessageStatus::InProcess, MessageStatus::InProcessText, QStringLiteral("G-1"),
                         QDateTime::currentDateTime());
    const DatabaseIdentity identity = dm->TarvoDB.identity();

    for (const int kept : std::as_const(keptCounts)) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("bekleyenkayitlar-%1.jsonl").arg(kept));
        journal::File file(path);
        file.load(identity);
        QString error;
        for (int i = 0; i < kept; ++i)
            file.add(journal::Entry{journal::newId(), identity, QString(), o}, &error);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < calls && runs("journal"); ++i) {
            const journal::Entry e{journal::newId(), identity, QString(), o};
            if (!file.add(e, &error) || !file.remove({e.id}, &error)) {
                std::printf("journal: %s\n", qPrintable(error));
                return 1;
            }
        }
        if (runs("journal"))
            std::printf("journal holding %d entries: %.3f ms per accepted call (%d calls)\n", kept,
                        t.nsecsElapsed() / 1e6 / calls, calls);

        // The claim's rows as the program writes them (the queue row and the message), then the
        // post's transaction; with and without the claim and the journal.
        for (const bool bookkeeping : {true, false}) {
            if (!runs(bookkeeping ? "call" : "post"))
                continue;
            QElapsedTimer w;
            w.start();
            for (int i = 0; i < calls; ++i) {
                const journal::Entry e{journal::newId(), identity, QString(), o};
                if (bookkeeping) {
                    dm->TarvoDB.beginTransaction();
                    for (const char *table : {"WSMESAJQUE", "WSMESAJ"})
                        dm->TarvoDB.exec(QStringLiteral("INSERT INTO DOVREKTALEP (KAYITID, TABLO, ANAHTAR, SURUM, KURULUM, ISTASYON,"
                                                        " KLASOR, ZAMAN) VALUES ('%1', '%2', '1', 'WSMQSTATU=10', 'k', 'i',"
                                                        " '/opt/dovrek', CURRENT_TIMESTAMP)")
                                             .arg(e.id, QLatin1String(table)));
                    dm->TarvoDB.commitTransaction();
                    if (!file.add(e, &error)) {
                        std::printf("journal: %s\n", qPrintable(error));
                        return 1;
                    }
                }
                dm->TarvoDB.beginTransaction();
                dm->TarvoDB.exec(QStringLiteral("UPDATE WSMESAJQUE SET WSMQSTATU = %1 WHERE WSMESAJQUEID = 1").arg(i % 2 ? 17 : 10));
                dm->TarvoDB.exec(QStringLiteral("UPDATE WSMESAJ SET WSSTATU = %1, WSGUID = 'G-1' WHERE WSMESAJID = 1").arg(i % 2 ? 17 : 10));
                if (bookkeeping)
                    dm->TarvoDB.exec(QStringLiteral("DELETE FROM DOVREKTALEP WHERE KAYITID = '%1'").arg(e.id));
                dm->TarvoDB.commitTransaction();
                if (bookkeeping && !file.remove({e.id}, &error)) {
                    std::printf("journal: %s\n", qPrintable(error));
                    return 1;
                }
            }
            std::printf("journal holding %d entries, %s: %.3f ms per accepted call\n", kept,
                        bookkeeping ? "claim, entry, post with the claim's deletion, removal" : "the post alone",
                        w.nsecsElapsed() / 1e6 / calls);
        }
    }
    return 0;
}
