/*
 * Reads the SQL script compiled into this library's Qt resources, drops its comment lines and
 * splits it into statements. Those statements are then run one by one on a Database, or on a
 * SQLite file that is opened and closed around them. tableNames scans the same statements for the
 * CREATE TABLE IF NOT EXISTS names.
 */
#include "tools/PeerTables.h"

#include "platform/Errors.h"
#include "platform/db/Database.h"

#include <QFile>
#include <QRegularExpression>

static void initPeerTablesResources()
{
    // The script lives in this static library; make sure its resource is registered.
    static const bool done = [] {
        Q_INIT_RESOURCE(tarvo_tables);
        return true;
    }();
    (void)done;
}

namespace PeerTables {

QStringList statements()
{
    initPeerTablesResources();
    QFile f(QStringLiteral(":/tools/tarvo_tables.sql"));
    if (!f.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("tarvo_tables.sql bulunamadı"));
    QString text;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        // Only lines that begin with "--" after trimming are dropped; a comment that follows SQL
        // on the same line stays.
        if (line.trimmed().startsWith(QLatin1String("--")))
            continue;
        text += line + QLatin1Char('\n');
    }
    QStringList out;
    // A statement ends at a semicolon followed by optional blanks and a line break. Since every
    // kept line got a trailing '\n', the script's last statement splits off too.
    static const QRegularExpression end(QStringLiteral(";\\s*\\n"));
    for (const QString &s : text.split(end)) {
        if (!s.trimmed().isEmpty())
            out.append(s.trimmed());
    }
    return out;
}

QStringList tableNames()
{
    QStringList names;
    // Matching ignores case; a name that is not made of word characters, such as a quoted one,
    // does not match, and its statement is skipped.
    static const QRegularExpression re(QStringLiteral("create table if not exists (\\w+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    for (const QString &s : statements()) {
        const auto m = re.match(s);
        if (m.hasMatch())
            names.append(m.captured(1));
    }
    return names;
}

void createTables(Database &db)
{
    for (const QString &s : statements())
        db.exec(s);
}

void createTables(const QString &sqliteFile)
{
    Database db;
    db.setConnection(Database::Engine::SQLite, sqliteFile);
    db.open();
    createTables(db);
    db.close();
}

} // namespace PeerTables
