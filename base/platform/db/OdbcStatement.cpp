/*
 * Runs one SQL statement on a raw ODBC connection handle carried in a QVariant. The SQL text is
 * prepared as wide characters, and each value is bound by bind into its own Slot, whose storage
 * must outlive SQLExecute. After executing, every result is walked to keep the first row count and
 * the first column of the first row. On failure the driver's diagnostic records are copied into
 * the outcome. Once allocated, the statement handle is freed on every path that returns a result.
 */
#include "platform/db/OdbcStatement.h"

#include <QDateTime>

#include <sql.h>
#include <sqlext.h>

#include <vector>

namespace odbc {

namespace {

// Longer than this, text and bytes go as their long types (ntext, text, image on the wire
// when the server has no (max) types).
constexpr qsizetype kLongBytes = 8000;

// Copies UTF-16 code units one for one and adds a trailing zero, so the buffer also works with
// SQL_NTS: "ab" gives {'a','b',0}, size 3.
std::vector<SQLWCHAR> wide(const QString &s)
{
    std::vector<SQLWCHAR> w(size_t(s.size()) + 1, 0);
    for (qsizetype i = 0; i < s.size(); ++i)
        w[size_t(i)] = SQLWCHAR(s.at(i).unicode());
    return w;
}

void readDiagnostics(SQLSMALLINT type, SQLHANDLE h, DirectOutcome *out)
{
    QStringList texts;
    // Diagnostic records are numbered from 1. The loop ends at the first number that yields
    // neither success code, which is normally the SQL_NO_DATA past the last record.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLWCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN r = SQLGetDiagRecW(type, h, i, state, &native, text, SQLSMALLINT(std::size(text)), &length);
        if (r != SQL_SUCCESS && r != SQL_SUCCESS_WITH_INFO)
            break;
        out->records.append({QString::fromUtf16(reinterpret_cast<const char16_t *>(state)), int(native)});
        // length is the message's full size even when the buffer cut it short, so it is clamped to
        // 1023 characters to stay inside text.
        texts.append(QString::fromUtf16(reinterpret_cast<const char16_t *>(text),
                                        std::min<qsizetype>(length, qsizetype(std::size(text)) - 1)));
    }
    out->errorText = texts.join(QLatin1Char(' '));
}

// The storage each bound value points into, kept until the statement has run.
struct Slot {
    QByteArray bytes;
    std::vector<SQLWCHAR> text;
    qint64 integer = 0;
    double real = 0;
    unsigned char bit = 0;
    SQL_TIMESTAMP_STRUCT time = {};
    // Holds SQL_NULL_DATA for a NULL or the byte length of text and binary. The driver reads it
    // through the pointer given at bind time, so it must live as long as the data fields.
    SQLLEN indicator = 0;
};

// The effective kind comes from the marked kind, then the QVariant's type. Text-like kinds are
// bound here; Auto falls through to the numeric switch below. Every buffer passed to
// SQLBindParameter points into s.
SQLRETURN bind(SQLHSTMT h, SQLUSMALLINT n, const BoundValue &b, Slot &s)
{
    const QVariant &v = b.value;
    Kind kind = b.kind;
    if (kind == Kind::Auto) {
        switch (v.typeId()) {
        case QMetaType::QString: kind = Kind::Text; break;
        case QMetaType::QByteArray: kind = Kind::Binary; break;
        case QMetaType::QDateTime: case QMetaType::QDate: kind = Kind::DateTime; break;
        default: break;
        }
    }
    // A DateTime mark on a value that is neither QDateTime nor QDate drops back to Auto. A string
    // then goes as text, and a number goes by its own type.
    if (kind == Kind::DateTime && v.typeId() != QMetaType::QDateTime && v.typeId() != QMetaType::QDate && !v.isNull())
        kind = Kind::Auto; // text into a datetime column: the server reads it
    if (kind == Kind::Auto && v.typeId() == QMetaType::QString)
        kind = Kind::Text;
    // A NULL still goes through its kind's case, so the server sees a typed NULL such as NVARCHAR
    // or VARBINARY.
    const bool null = v.isNull();
    s.indicator = null ? SQL_NULL_DATA : 0;
    switch (kind) {
    case Kind::WideText:
    case Kind::Text: {
        s.text = wide(null ? QString() : v.toString());
        // chars excludes the terminator. 5000 characters make 10000 bytes, which is above
        // kLongBytes, so the type is SQL_WLONGVARCHAR; 4000 characters make exactly 8000 bytes and
        // stay SQL_WVARCHAR. An empty or NULL text still declares a column size of 1.
        const SQLULEN chars = SQLULEN(s.text.size() - 1);
        if (!null)
            s.indicator = SQLLEN(chars * sizeof(SQLWCHAR));
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_WCHAR,
                                qsizetype(chars) * 2 > kLongBytes ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                                std::max<SQLULEN>(chars, 1), 0, s.text.data(), SQLLEN(s.text.size() * sizeof(SQLWCHAR)),
                                &s.indicator);
    }
    case Kind::Binary: {
        // The same 8000-byte boundary applies, counted in bytes: 8001 bytes go as
        // SQL_LONGVARBINARY.
        s.bytes = null ? QByteArray() : v.toByteArray();
        if (!null)
            s.indicator = SQLLEN(s.bytes.size());
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_BINARY,
                                s.bytes.size() > kLongBytes ? SQL_LONGVARBINARY : SQL_VARBINARY,
                                std::max<SQLULEN>(SQLULEN(s.bytes.size()), 1), 0, s.bytes.data(), SQLLEN(s.bytes.size()),
                                &s.indicator);
    }
    case Kind::DateTime: {
        // A QDate becomes midnight of that day. The fields are read as the QDateTime holds them,
        // with no time-zone conversion.
        const QDateTime t = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
        s.time.year = SQLSMALLINT(t.date().year());
        s.time.month = SQLUSMALLINT(t.date().month());
        s.time.day = SQLUSMALLINT(t.date().day());
        s.time.hour = SQLUSMALLINT(t.time().hour());
        s.time.minute = SQLUSMALLINT(t.time().minute());
        s.time.second = SQLUSMALLINT(t.time().second());
        // The ODBC fraction counts nanoseconds, so 250 ms becomes 250000000. Column size 23 with 3
        // decimal digits declares millisecond precision.
        s.time.fraction = SQLUINTEGER(t.time().msec()) * 1000000u;
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &s.time, 0,
                                &s.indicator);
    }
    case Kind::Auto:
        break;
    }
    // Only Auto reaches this switch. Every integer width goes as a signed 64-bit value.
    switch (v.typeId()) {
    case QMetaType::Bool:
        s.bit = v.toBool() ? 1 : 0;
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 0, 0, &s.bit, 0, &s.indicator);
    case QMetaType::Double:
    case QMetaType::Float:
        s.real = v.toDouble();
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &s.real, 0, &s.indicator);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        s.integer = v.toLongLong();
        return SQLBindParameter(h, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &s.integer, 0, &s.indicator);
    default:
        // Anything else as its text.
        return bind(h, n, BoundValue{null ? QVariant() : QVariant(v.toString()), Kind::Text}, s);
    }
}

} // namespace

DirectOutcome execute(const QVariant &connection, const QString &sql, const QList<BoundValue> &values)
{
    DirectOutcome out;
    // The variant must hold exactly an SQLHANDLE, as a driver handle gives it. Anything else fails
    // without touching ODBC.
    if (connection.metaType() != QMetaType::fromType<SQLHANDLE>()) {
        out.errorText = QStringLiteral("ODBC bağlantısı yok");
        return out;
    }
    const SQLHDBC dbc = *static_cast<const SQLHANDLE *>(connection.constData());
    SQLHSTMT h = SQL_NULL_HSTMT;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h))) {
        // No statement handle exists yet, so the reasons are read from the connection handle.
        readDiagnostics(SQL_HANDLE_DBC, dbc, &out);
        return out;
    }
    // The vector is sized once and never resized, so the addresses handed to SQLBindParameter stay
    // valid through SQLExecute.
    std::vector<Slot> slots(size_t(values.size()));
    std::vector<SQLWCHAR> text = wide(sql);
    bool ok = SQL_SUCCEEDED(SQLPrepareW(h, text.data(), SQL_NTS));
    // ODBC numbers parameters from 1. Binding stops at the first value that fails.
    for (qsizetype i = 0; ok && i < values.size(); ++i)
        ok = SQL_SUCCEEDED(bind(h, SQLUSMALLINT(i + 1), values.at(i), slots[size_t(i)]));
    SQLRETURN r = ok ? SQLExecute(h) : SQLRETURN(SQL_ERROR);
    // SQL_NO_DATA from SQLExecute counts as success; for example, an UPDATE that matched no rows.
    ok = ok && (SQL_SUCCEEDED(r) || r == SQL_NO_DATA);
    // Each result in turn: the count of the one that changed rows, the first value of the
    // first that has columns.
    while (ok) {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(h, &columns);
        if (columns > 0) {
            // Only the first fetched row of the first result set with columns is read, as a 64-bit
            // integer. A NULL there gives a valid but null qlonglong, so later result sets are not
            // read either.
            if (!out.firstValue.isValid() && SQL_SUCCEEDED(SQLFetch(h))) {
                SQLBIGINT v = 0;
                SQLLEN ind = 0;
                if (SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_SBIGINT, &v, 0, &ind)))
                    out.firstValue = ind == SQL_NULL_DATA ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(qlonglong(v));
            }
        } else if (out.rowsAffected < 0) {
            SQLLEN rows = -1;
            if (SQL_SUCCEEDED(SQLRowCount(h, &rows)) && rows >= 0)
                out.rowsAffected = rows;
        }
        // Moving on also discards unread rows of the current result. SQL_NO_DATA means no results
        // are left.
        r = SQLMoreResults(h);
        if (r == SQL_NO_DATA)
            break;
        ok = SQL_SUCCEEDED(r);
    }
    // Diagnostics must be read before SQLFreeHandle, since they belong to the statement handle.
    if (!ok)
        readDiagnostics(SQL_HANDLE_STMT, h, &out);
    out.ok = ok;
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return out;
}

} // namespace odbc
