#pragma once
// The port the real program published in its database once its start-up ran, read through a
// connection of the bench's own; 0 before then, or while the program holds the database.
#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"

#include <QString>

namespace bench {

inline int publishedPort(const QString &dbFile)
{
    try {
        Database db;
        db.setConnection(Database::Engine::SQLite, dbFile);
        db.open(Database::OpenMode::ExistingOnly);
        Dataset ds(&db, QStringLiteral("p"), {QStringLiteral("SELECT DOVREKIPPORT FROM DOVREK")});
        ds.open();
        const int port = ds.isEmpty() || ds.isNull(QStringLiteral("DOVREKIPPORT")) ? 0 : ds.asInteger(QStringLiteral("DOVREKIPPORT"));
        ds.close();
        return port;
    } catch (const DovrekError &) {
        return 0;
    }
}

} // namespace bench
