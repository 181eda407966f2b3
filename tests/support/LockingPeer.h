#pragma once
// The declaration application holding the shared SQLite file: a connection of its own, on a
// thread of the test, that takes the write lock (BEGIN IMMEDIATE) once a fake service has
// received its n-th request, and holds it until released. On release it commits the changes
// it was given (a peer that changes rows meanwhile), else rolls back.
#include "support/FakeSoapServer.h"

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

class LockingPeer
{
public:
    LockingPeer(const QString &dbPath, const FakeSoapServer &server, int atRequest = 1, int holdMs = 120000)
    {
        m_thread = std::thread([this, dbPath, &server, atRequest, holdMs] {
            const QString name = QStringLiteral("peer-") + QUuid::createUuid().toString(QUuid::Id128);
            const QDeadlineTimer deadline(holdMs);
            while (server.requestCount() < atRequest && !deadline.hasExpired() && !m_release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(dbPath);
                db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
                if (db.open()) {
                    QSqlQuery q(db);
                    m_locked = !m_release && q.exec(QStringLiteral("BEGIN IMMEDIATE"));
                    while (m_locked && !m_release && !deadline.hasExpired())
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    bool ok = true;
                    QStringList changes;
                    {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        changes = m_changes;
                    }
                    for (const QString &sql : changes) {
                        if (!q.exec(sql)) {
                            ok = false;
                            std::lock_guard<std::mutex> lock(m_mutex);
                            m_error = q.lastError().text();
                        }
                    }
                    if (m_locked)
                        q.exec(ok && !changes.isEmpty() ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
                }
            }
            QSqlDatabase::removeDatabase(name);
        });
    }
    ~LockingPeer() { release(); }
    bool locked() const { return m_locked; }
    // Lets go of the database, committing these statements first (run inside the lock).
    void release(const QStringList &changes = {})
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_changes = changes;
        }
        m_release = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    QString error() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }

private:
    std::thread m_thread;
    std::atomic<bool> m_locked{false}, m_release{false};
    mutable std::mutex m_mutex;
    QStringList m_changes;
    QString m_error;
};
