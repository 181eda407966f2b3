// Start-up on the embedded database: how long the data module's creation takes (settings,
// connection and the whole schema step) on a database that is already current.
#include "data/DataModule1.h"
#include "platform/Errors.h"
#include "support/FixtureDb.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = 15;
    try {
        TempAppDir dir; // the declaration application's tables only
        QElapsedTimer t;
        t.start();
        {
            auto dm = dir.newDataModule();
            dm->DataModuleCreate(); // the first start creates and upgrades everything
        }
        const qint64 firstMs = t.elapsed();

        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            t.restart();
            auto dm = dir.newDataModule();
            dm->DataModuleCreate();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            dm->DataModuleDestroy();
        }
        std::sort(ms.begin(), ms.end());
        const double median = ms[ms.size() / 2];
        std::printf("first start (new schema):        %lld ms\n", static_cast<long long>(firstMs));
        std::printf("start on a current database:     median %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n",
                    median, ms.front(), ms.back(), runs);
        std::printf("target: under 500 ms -> %s\n", ms.back() < 500.0 ? "met" : "NOT met");
        return ms.back() < 500.0 ? 0 : 1;
    } catch (const DovrekError &e) {
        std::fprintf(stderr, "HATA|%s\n", e.message().toUtf8().constData());
        return 2;
    }
}
