#pragma once
#include <QString>

// The ODBC driver that a driver name (dovrek.ini Surucu) reaches through the driver manager
// (unixODBC, whose odbcinst.ini registers each name with its library), and which driver that
// library is. What the connection needs (FreeTDS's protocol version and encryption,
// Microsoft's reconnect and certificate keys) belongs to the library, whatever the name or
// the file name: the library's own ELF headers tell which it is, read from the file, never
// loaded (an unknown library's code does not run in the program).
struct OdbcDriver
{
    enum class Kind {
        FreeTds,       // FreeTDS's ODBC driver (libtdsodbc)
        Microsoft,     // Microsoft's ODBC Driver 17 or 18 for SQL Server (libmsodbcsql)
        Other,         // not identified, taken as another vendor's driver on the administrator's word
        Unknown,       // registered, but a library the program cannot identify (or cannot find)
        NotRegistered, // the driver manager has no driver of that name
    };
    // dovrek.ini [Veritabani] SurucuTuru: the kind the administrator names for a library the
    // program cannot identify.
    enum class Declared { FromLibrary, FreeTds, Microsoft, Other };

    QString name;    // as dovrek.ini gives it, trimmed
    QString library; // the registered library (Driver64=, else Driver=), or the name itself when it is a path
    QString file;    // the file read for it (links followed); empty when none was found
    Kind identified = Kind::NotRegistered; // what the library is, as read
    Kind kind = Kind::NotRegistered;       // what the connection takes it for: identified, else declared
    Declared declared = Declared::FromLibrary;

    // A driver that gets no connection: one that could send the password unencrypted.
    bool refused() const { return kind == Kind::Unknown || kind == Kind::NotRegistered; }
    // The kind comes from SurucuTuru, not from the library.
    bool byDeclaration() const { return kind != identified; }
    // SurucuTuru names another kind than the library is (the library's kind is taken).
    bool declarationContradicted() const;

    // Asks the driver manager (SQLDrivers) for the driver of that name: the exact name first,
    // then the same name in another letter case. A name holding '/' is a library path, as
    // the driver manager takes it in DRIVER=; an unregistered name, a library the loader may
    // find by it.
    static OdbcDriver lookUp(const QString &name, Declared declared = Declared::FromLibrary);
    // The file the driver manager loads for a registered library: a path as it is, a bare
    // name where the loader looks (LD_LIBRARY_PATH, the folders of ld.so.conf, the system's
    // own) and then the driver manager's folder of drivers. Empty when none is there.
    static QString libraryFile(const QString &library);
    // Which driver an ELF file is: its DT_SONAME first (FreeTDS "libtdsodbc.so.0", Microsoft
    // "libmsodbcsql-18.3.so.2.1"), else what it exports (FreeTDS's own tds_ functions, in
    // builds that export them) and the prefix its messages carry ("[FreeTDS][SQL Server]").
    // Unknown for anything else, a file that is no ELF shared object, or one that cannot be
    // read.
    static Kind kindOfFile(const QString &file);
};
