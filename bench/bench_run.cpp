// One send/receive run over 1,000 queue rows at status 17 against a loopback fake of the
// query service that answers at once: each row is asked for its state (correct), then its
// result is fetched and stored (status 20). Prints the program's own time per row: the
// run's total time minus the time the fake spent serving the requests. The database has the
// program's own settings (WAL journal, a full sync at every commit).
#include "InstantFake.h"
#include "support/ConsoleCapture.h"
#include "support/FixtureDb.h"

#include "data/DataModule1.h"
#include "platform/db/Dataset.h"
#include "platform/http/HttpClient.h"
#include "transfer/Handshake.h"
#include "transfer/RunState.h"
#include "transfer/ServiceAddresses.h"
#include "transfer/TransferRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kRows = 1000;
using bench::InstantFake;

struct Host : SchedulerHost
{
    TDM1 &dm;
    ConsoleSink &console;
    CounterTexts texts;
    Host(TDM1 &d, ConsoleSink &c) : dm(d), console(c) {}
    void refreshCounters() override
    {
        dm.OpenTarvoDB(console);
        const QueueCounts c = CountQueues(dm);
        texts = {QString::number(c.gidecek), QString::number(c.guid), QString::number(c.cevap), QStringLiteral("0")};
    }
    void refreshMedosCounter() override {}
    RunChoices choices() const override { return {}; }
    void setProgressMax(int) override {}
    void setProgress(int) override {}
    void setRunLamp(bool) override {}
    QString replyCheckPeriodText() const override { return QStringLiteral("15"); }
    void runEntry() override {}
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    http::Client httpClient; // as the program holds it
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    std::unique_ptr<TDM1> dm = dir.createDataModule();
    dm->httpClient = &httpClient;
    ConsoleCapture console;

    bench::queueRowsAtStatus17(dm->TarvoDB, kRows);
    dm->TarvoDB.exec(QStringLiteral("INSERT INTO DOVREK (DOVREKPROC) VALUES (1)"));

    InstantFake fake;
    ServiceAddresses addresses;
    addresses.BeyannameSorgulamaWSAdres = QStringLiteral("http://127.0.0.1:%1/EXT/Gumruk/EGE/Provider/GumrukWS").arg(fake.port());
    RunState state;
    Host host(*dm, console);
    TransferRun run(*dm, console, host, state, addresses, [&] { return host.texts; });

    QElapsedTimer t;
    t.start();
    run.execute();
    const double total = t.nsecsElapsed() / 1e9;

    Dataset left(&dm->TarvoDB, QStringLiteral("left"), {QStringLiteral("SELECT COUNT(*) AS N FROM WSMESAJQUE")});
    left.open();
    Dataset done(&dm->TarvoDB, QStringLiteral("done"), {QStringLiteral("SELECT COUNT(*) AS N FROM WSMESAJ WHERE WSSTATU = 20")});
    done.open();
    const double own = total - fake.busySeconds();
    std::printf("rows: %d, requests: %d, results stored: %d, rows left in the queue: %d\n", kRows, fake.requests(),
                done.asInteger(QStringLiteral("N")), left.asInteger(QStringLiteral("N")));
    std::printf("total: %.3f s, fake: %.3f s, program: %.3f s\n", total, fake.busySeconds(), own);
    std::printf("program time per row: %.3f ms (limit 3 ms)\n", own * 1000.0 / kRows);
    return 0;
}
