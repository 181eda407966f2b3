// dovrek-fixture <file>: creates the declaration application's tables in a SQLite file, so
// the program can start on an embedded database that looks like the shared one.
#include "support/FixtureDb.h"

#include "platform/Errors.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "kullanım: dovrek-fixture <veritabanı dosyası>\n");
        return 2;
    }
    try {
        FixtureDb::createTables(args.at(1));
    } catch (const DovrekError &e) {
        std::fprintf(stderr, "HATA|%s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
