#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QTemporaryDir>
#include <memory>

class Database;
class TDM1;

// Reading rows back in tests (the tables themselves come from tools/PeerTables).
namespace FixtureDb {
// One row by its key, every column by name; empty when there is no such row.
QVariantMap row(Database &db, const QString &table, const QString &key, int id);
} // namespace FixtureDb

// A temporary application folder for tests: dovrek.ini for the embedded SQLite database
// "tarvo.db" in it, and data modules on it. The database starts
//   Nothing:       absent (a start creates it);
//   Fixture:       with the declaration application's tables only (a first start);
//   CurrentSchema: as a first start leaves it (fixture and schema step), copied from a
//                  template built once per test process, since a fresh schema step takes
//                  seconds of disk syncs.
class TempAppDir
{
public:
    enum class Contents { Nothing, Fixture, CurrentSchema };
    explicit TempAppDir(Contents contents = Contents::Fixture);
    explicit TempAppDir(bool withFixture) : TempAppDir(withFixture ? Contents::Fixture : Contents::Nothing) {}
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString dbPath() const;
    QString iniPath() const;
    // Replaces dovrek.ini.
    void writeIni(const QString &text) const;
    static QString defaultIni();

    // A data module on this folder, settings read, not yet created.
    std::unique_ptr<TDM1> newDataModule() const;
    // A data module after DataModuleCreate (connection open, schema step done).
    std::unique_ptr<TDM1> createDataModule() const;

private:
    QTemporaryDir m_dir;
};
