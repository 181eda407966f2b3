#pragma once
#include "platform/db/SqlDialect.h"

#include <QList>
#include <QString>
#include <QVariant>

// A statement run on an ODBC connection's own handle, each value bound by the program. Qt's
// ODBC driver binds every QString for FreeTDS as single-byte text in the server's code page,
// never as wide text, so what the code page lacks would be lost on the way to an nvarchar or
// ntext column. Here text goes as wide text (NVARCHAR on the wire; the server converts what
// goes to a varchar or text column to its code page, as for Qt's binding with Microsoft's
// driver), so no client locale comes between; bytes go as binary, and numbers, bits and dates
// and times as themselves; a NULL as its marked kind.
namespace odbc {

// Text is for varchar and text columns, WideText for nvarchar and ntext: both go as wide text.
enum class Kind { Auto, WideText, Text, Binary, DateTime };

struct BoundValue {
    QVariant value;
    Kind kind = Kind::Auto; // Auto: after the value's own type
};

struct DirectOutcome {
    bool ok = false;
    qint64 rowsAffected = -1; // of the statement that changed rows
    QVariant firstValue;      // the first column of the first row of the first result set, if any
    QString errorText;        // the driver's messages, joined as Qt joins them
    QList<SqlDiagnostic> records;
};

// `connection` is the SQLHDBC as QSqlDriver::handle() gives it; `sql` has '?' markers.
DirectOutcome execute(const QVariant &connection, const QString &sql, const QList<BoundValue> &values);

} // namespace odbc
