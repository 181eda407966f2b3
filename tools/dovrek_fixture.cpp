// dovrek-fixture: creates the declaration application's tables that a SQLite file lacks, so
// the program can start on an embedded database that looks like the shared one (a new file,
// or one that a start made without them).
#include "tools/PeerTables.h"

#include "platform/Errors.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <sys/stat.h>

namespace {
const char kUsage[] =
    "kullanım: dovrek-fixture <veritabanı dosyası>\n"
    "  Tarvo'nun Dovrek'in okuduğu tablolarını (DOSYALAR, ADRES, KULLANICI, SABITLER, ...)\n"
    "  SQLite dosyasında, eksik olanlarını oluşturur; dosya yoksa yaratılır.\n"
    "  --help  bu açıklamayı gösterir\n";
}

int main(int argc, char **argv)
{
    // A new database file (and its -wal and -shm files) is its user's alone, as the program's.
    ::umask(0077);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 1 && (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // An option is never taken for a file name: "--help" once made a database of that name.
    if (args.size() != 1 || args.first().startsWith(QLatin1Char('-'))) {
        if (!args.isEmpty() && args.first().startsWith(QLatin1Char('-')))
            std::fprintf(stderr, "bilinmeyen seçenek: %s\n", args.first().toLocal8Bit().constData());
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        PeerTables::createTables(args.first());
    } catch (const DovrekError &e) {
        std::fprintf(stderr, "HATA|%s\n", e.message().toUtf8().constData());
        return 1;
    }
    return 0;
}
