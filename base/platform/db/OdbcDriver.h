#pragma once
#include <QString>

// The ODBC driver that a driver name (dovrek.ini Surucu) reaches through the driver manager
// (unixODBC, whose odbcinst.ini registers each name with its library), and which driver that
// library is. What the connection needs (FreeTDS's protocol version and encryption,
// Microsoft's reconnect and certificate keys) belongs to the library, whatever the name.
struct OdbcDriver
{
    enum class Kind {
        FreeTds,       // libtdsodbc
        Microsoft,     // Microsoft's ODBC Driver 17 or 18 for SQL Server (libmsodbcsql)
        Unknown,       // registered, but a library the program does not know
        NotRegistered, // the driver manager has no driver of that name
    };

    QString name;    // as dovrek.ini gives it, trimmed
    QString library; // the registered library (Driver64=, else Driver=), or the name itself when it is a path
    Kind kind = Kind::NotRegistered;

    // Asks the driver manager (SQLDrivers) for the driver of that name: the exact name first,
    // then the same name in another letter case. A name holding '/' is a library path, as
    // the driver manager takes it in DRIVER=.
    static OdbcDriver lookUp(const QString &name);
    // Which driver a library is: the file the path reaches (links followed) decides, else the
    // name as written (a bare name that the loader finds on its own path).
    static Kind kindOfLibrary(const QString &library);
};
