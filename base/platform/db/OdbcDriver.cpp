#include "platform/db/OdbcDriver.h"

#include <QFileInfo>
#include <QList>
#include <QStringList>

#include <sql.h>
#include <sqlext.h>

namespace {

OdbcDriver::Kind kindOfFileName(const QString &fileName)
{
    const QString base = QFileInfo(fileName).fileName();
    if (base.startsWith(QLatin1String("libtdsodbc"), Qt::CaseInsensitive))
        return OdbcDriver::Kind::FreeTds;
    if (base.startsWith(QLatin1String("libmsodbcsql"), Qt::CaseInsensitive))
        return OdbcDriver::Kind::Microsoft;
    return OdbcDriver::Kind::Unknown;
}

struct Registered
{
    QString name;
    QString library;
};

// Every driver the driver manager knows, with its library. SQLDrivers gives the attributes
// of each as "key=value" pairs, each ended by a NUL, the list by a second one.
QList<Registered> registeredDrivers()
{
    QList<Registered> drivers;
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return drivers;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR description[512] = {};
        SQLCHAR attributes[4096] = {};
        SQLSMALLINT descriptionLength = 0, attributesLength = 0;
        const SQLRETURN r = SQLDrivers(env, direction, description, SQLSMALLINT(sizeof description), &descriptionLength,
                                       attributes, SQLSMALLINT(sizeof attributes), &attributesLength);
        if (!SQL_SUCCEEDED(r))
            break;
        direction = SQL_FETCH_NEXT;
        Registered d;
        d.name = QString::fromUtf8(reinterpret_cast<const char *>(description));
        QString driver, driver64;
        const char *p = reinterpret_cast<const char *>(attributes);
        const char *end = p + qMin<qsizetype>(qMax<SQLSMALLINT>(attributesLength, 0), qsizetype(sizeof attributes));
        while (p < end && *p) {
            const QString pair = QString::fromUtf8(p);
            p += qstrlen(p) + 1;
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            const QString key = pair.left(eq).trimmed();
            if (key.compare(QLatin1String("Driver64"), Qt::CaseInsensitive) == 0)
                driver64 = pair.mid(eq + 1).trimmed();
            else if (key.compare(QLatin1String("Driver"), Qt::CaseInsensitive) == 0)
                driver = pair.mid(eq + 1).trimmed();
        }
        d.library = driver64.isEmpty() ? driver : driver64;
        drivers.append(d);
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return drivers;
}

} // namespace

OdbcDriver::Kind OdbcDriver::kindOfLibrary(const QString &library)
{
    if (library.isEmpty())
        return Kind::Unknown;
    // A link named like one driver that reaches another is the other: the file decides.
    const QString file = QFileInfo(library).canonicalFilePath();
    if (!file.isEmpty()) {
        const Kind k = kindOfFileName(file);
        if (k != Kind::Unknown)
            return k;
    }
    return kindOfFileName(library);
}

OdbcDriver OdbcDriver::lookUp(const QString &name)
{
    OdbcDriver d;
    d.name = name.trimmed();
    if (d.name.isEmpty())
        return d;
    const Registered *found = nullptr;
    QList<Registered> drivers;
    if (!d.name.contains(QLatin1Char('/'))) {
        drivers = registeredDrivers();
        for (const Registered &r : std::as_const(drivers))
            if (r.name == d.name) {
                found = &r;
                break;
            }
        if (!found)
            for (const Registered &r : std::as_const(drivers))
                if (r.name.compare(d.name, Qt::CaseInsensitive) == 0) {
                    found = &r;
                    break;
                }
    }
    if (found) {
        d.library = found->library;
        d.kind = kindOfLibrary(found->library);
        return d;
    }
    // The driver manager loads a name it has not registered as a library: a path, or a bare
    // name the loader finds. Only a library the program knows, or a path that is there, counts.
    d.library = d.name;
    const Kind k = kindOfLibrary(d.name);
    if (k != Kind::Unknown)
        d.kind = k;
    else if (d.name.contains(QLatin1Char('/')) && QFileInfo(d.name).isFile())
        d.kind = Kind::Unknown;
    else
        d.kind = Kind::NotRegistered;
    return d;
}
