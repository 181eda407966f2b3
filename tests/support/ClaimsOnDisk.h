#pragma once
// The claims of calls (DOVREKTALEP) as another program sees them in a SQLite file: read
// through a connection of its own, so only what the program has committed shows. Safe to call
// from any thread (a fake service's, while a call waits on it).
#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace claimsondisk {

// "TABLE:KEY" of every claimed row, in the order they were written; `error` says why none
// could be read.
inline QStringList claimedRows(const QString &dbPath, QString *error = nullptr)
{
    static QAtomicInt serial;
    const QString name = QStringLiteral("claims-on-disk-%1").arg(serial.fetchAndAddRelaxed(1));
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            if (error)
                *error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT TABLO, ANAHTAR FROM DOVREKTALEP ORDER BY TALEPID"))) {
                if (error)
                    *error = q.lastError().text();
            }
            while (q.next())
                rows.append(q.value(0).toString() + QLatin1Char(':') + q.value(1).toString());
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Whether a claim names the row `key` of `table`.
inline bool claimExists(const QString &dbPath, const QString &table, const QVariant &key, QString *error = nullptr)
{
    return claimedRows(dbPath, error).contains(table + QLatin1Char(':') + key.toString());
}

} // namespace claimsondisk
