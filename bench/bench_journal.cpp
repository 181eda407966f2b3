// What the journal of accepted outcomes costs an accepted call: the entry appended and
// flushed before the post, its removal once the post is in, for the record of a control
// send, with the journal empty and with 10,000 entries kept. Prints the time per call.
//   bench_journal [calls]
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

    for (const int kept : {0, 10000}) {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("bekleyenkayitlar-%1.jsonl").arg(kept));
        journal::File file(path);
        file.load(identity);
        QString error;
        for (int i = 0; i < kept; ++i)
            file.add(journal::Entry{journal::newId(), identity, QString(), o}, &error);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < calls; ++i) {
            const journal::Entry e{journal::newId(), identity, QString(), o};
            if (!file.add(e, &error) || !file.remove({e.id}, &error)) {
                std::printf("journal: %s\n", qPrintable(error));
                return 1;
            }
        }
        std::printf("journal holding %d entries: %.3f ms per accepted call (%d calls)\n", kept,
                    t.nsecsElapsed() / 1e6 / calls, calls);
    }
    return 0;
}
