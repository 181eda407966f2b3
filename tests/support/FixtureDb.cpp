/*
 * Gives tests a throwaway application folder holding dovrek.ini and tarvo.db, plus a way to read
 * one row back by its key. TempAppDir always writes the default ini first, then fills the database
 * according to Contents: PeerTables tables, or a copy of a template. The template is built once
 * per process by creating and destroying a data module in its own temporary folder. Data modules
 * then read the folder's ini through its path.
 */
#include "support/FixtureDb.h"

#include "data/DataModule1.h"
#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"
#include "tools/PeerTables.h"

#include <QDir>
#include <QFile>

namespace FixtureDb {

QVariantMap row(Database &db, const QString &table, const QString &key, int id)
{
    // Table and key names are pasted into the SQL text; only the id is bound as a parameter.
    Dataset q(&db, QStringLiteral("r"),
              {QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ") + key + QStringLiteral(" = :ID")});
    q.setParam(QStringLiteral("ID"), id);
    q.open();
    QVariantMap m;
    // No matching row gives an empty map, not an exception.
    if (q.isEmpty())
        return m;
    for (const QString &f : q.fieldNames())
        m.insert(f, q.value(f));
    return m;
}
} // namespace FixtureDb

namespace {
// tarvo.db after the fixture and one start, built on first use and kept for the process.
QString currentSchemaTemplate()
{
    // Static, so the folder and the template inside it last until process exit. If the lambda
    // below throws, the static stays uninitialised and the next call tries again.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString db = QDir(dir.path()).filePath(QStringLiteral("tarvo.db"));
        PeerTables::createTables(db);
        QFile ini(QDir(dir.path()).filePath(QStringLiteral("dovrek.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            throw DovrekError(QStringLiteral("EInOutError"), QStringLiteral("dovrek.ini yazılamadı"));
        ini.write(TempAppDir::defaultIni().toUtf8());
        ini.close();
        // The data module reads the dovrek.ini written just above, so writing the ini must come
        // first.
        TDM1 dm(dir.path());
        dm.DataModuleCreate();
        dm.DataModuleDestroy();
        return db;
    }();
    return path;
}
} // namespace

TempAppDir::TempAppDir(Contents contents)
{
    // An unusable temporary folder leaves no ini and no database; callers check isValid().
    if (!m_dir.isValid())
        return;
    writeIni(defaultIni());
    switch (contents) {
    case Contents::Nothing:
        break;
    case Contents::Fixture:
        PeerTables::createTables(dbPath());
        break;
    case Contents::CurrentSchema:
        if (!QFile::copy(currentSchemaTemplate(), dbPath()))
            throw DovrekError(QStringLiteral("EInOutError"), QStringLiteral("tarvo.db kopyalanamadı"));
        // Sets owner read/write on the copy, whatever permission bits it came with.
        QFile::setPermissions(dbPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        break;
    }
}

QString TempAppDir::dbPath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("tarvo.db"));
}

QString TempAppDir::iniPath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("dovrek.ini"));
}

QString TempAppDir::defaultIni()
{
    return QStringLiteral("[Veritabani]\n"
                          "Surucu=SQLITE\n"
                          "DatabaseAdi=tarvo.db\n"
                          "[Ayarlar]\n"
                          "KullaniciAdi=TESTKULLANICI\n"
                          "Sifre=testsifre\n"
                          "MyLocalIpAdress=127.0.0.1\n"
                          "Anahtar=12345\n");
}

void TempAppDir::writeIni(const QString &text) const
{
    QFile f(iniPath());
    // Truncate, so a shorter text leaves nothing of the old file behind.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DovrekError(QStringLiteral("EInOutError"), QStringLiteral("dovrek.ini yazılamadı"));
    f.write(text.toUtf8());
}

std::unique_ptr<TDM1> TempAppDir::newDataModule() const
{
    return std::make_unique<TDM1>(m_dir.path());
}

std::unique_ptr<TDM1> TempAppDir::createDataModule() const
{
    auto dm = newDataModule();
    dm->DataModuleCreate();
    return dm;
}
