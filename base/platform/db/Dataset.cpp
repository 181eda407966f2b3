#include "platform/db/Dataset.h"

#include "platform/AnsiCodec.h"
#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/OdbcStatement.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The table after the first FROM, without schema prefix or brackets.
QString tableFromSql(const QString &sql)
{
    static const QRegularExpression re(QStringLiteral("\\bFROM\\s+([\\w\\[\\]\\.\"]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return {};
    QString t = m.captured(1).section(QLatin1Char('.'), -1);
    t.remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1Char('"'));
    return t;
}

QString quoteName(const QString &name)
{
    QString n = name;
    n.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + n + QLatin1Char(']');
}

bool isValidUtf8(const QByteArray &bytes)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() only converts when its result is taken as a string.
    const QString text = dec.decode(bytes);
    return !dec.hasError();
}

// UTF-8 bytes as text, a leading byte-order mark kept: reply columns store the file's bytes.
QString utf8KeepingBom(const QByteArray &bytes)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return dec.decode(bytes);
}

// A field the program reads or writes and the result lacks: a column renamed or dropped in the
// table that the query reads, named so that whoever keeps the database sees which.
QString notFound(const QString &ds, const QString &field, const QString &table)
{
    if (table.isEmpty())
        return QStringLiteral("%1: %2 alanı bulunamadı").arg(ds, field);
    return QStringLiteral("%1: %2 alanı bulunamadı (%3 tablosunda bu sütun yok)").arg(ds, field, table);
}

// How the program binds a value for the column when it binds it itself.
odbc::Kind odbcKind(const Database::ColumnInfo *c)
{
    switch (c ? c->kind : Database::ColumnKind::Unknown) {
    case Database::ColumnKind::WideText:
        return odbc::Kind::WideText;
    case Database::ColumnKind::VarChar:
    case Database::ColumnKind::Text:
        return odbc::Kind::Text;
    case Database::ColumnKind::Binary:
        return odbc::Kind::Binary;
    case Database::ColumnKind::DateTime:
        return odbc::Kind::DateTime;
    default:
        return odbc::Kind::Auto;
    }
}

} // namespace

struct Dataset::Impl {
    QString table;             // where edits go
    QString keyField;          // its key column (as named in the result)
    bool tableSet = false;     // setUpdateTable was called
    bool tableResolved = false;
    bool keyResolved = false;
    QHash<QString, int> fieldIndex; // upper-case name -> column
    State state = State::Inactive;
    QVector<QVariant> buffer;  // the row being edited or appended
    QVector<bool> modified;
    QVector<bool> wide;        // the result's Unicode text columns (nvarchar, nchar, ntext)
};

Dataset::Dataset(Database *db, const QString &name, const QStringList &sqlLines)
    : d(new Impl), m_db(db), m_name(name), m_sql(sqlLines)
{
    if (m_db)
        m_db->attach(this);
}

Dataset::~Dataset()
{
    if (m_db)
        m_db->detach(this);
    delete d;
}

void Dataset::setSql(const QString &text)
{
    setSql(QStringList{text});
}

void Dataset::setSql(const QStringList &lines)
{
    if (m_active)
        close();
    m_sql = lines;
    d->tableSet = false;
    d->tableResolved = false;
}

void Dataset::setParam(const QString &name, const QVariant &value)
{
    QString n = name;
    if (n.startsWith(QLatin1Char(':')))
        n.remove(0, 1);
    m_params.insert(n.toUpper(), value);
}

void Dataset::setUpdateTable(const QString &table, const QString &keyField)
{
    d->table = table;
    d->keyField = keyField;
    d->tableSet = true;
    d->tableResolved = true;
    d->keyResolved = true;
}

QString Dataset::updateTable() const
{
    const_cast<Dataset *>(this)->resolveTable();
    return d->table;
}

QString Dataset::keyField() const
{
    const_cast<Dataset *>(this)->resolveKey();
    return d->keyField;
}

void Dataset::resolveTable()
{
    if (!d->tableResolved) {
        d->table = tableFromSql(sqlText());
        d->keyField.clear();
        d->keyResolved = false;
        d->tableResolved = true;
    }
}

void Dataset::resolveKey()
{
    resolveTable();
    // The key comes from the catalogue only when an edit needs it, so plain reads cost no
    // catalogue round trip on SQL Server.
    if (!d->keyResolved && m_db && !d->table.isEmpty() && m_db->connected()) {
        d->keyField = m_db->tableInfo(d->table).primaryKey;
        d->keyResolved = true;
    }
}

void Dataset::open()
{
    if (m_active)
        return;
    if (!m_db)
        throw DatabaseError(QStringLiteral("%1: bağlantı yok").arg(m_name));
    m_db->ensureOpen();

    StatementUse use(*m_db, sqlText());
    use.exec(boundValues(use.names()));
    QSqlQuery &q = use.query();
    if (!q.isSelect())
        throw DatabaseError(QStringLiteral("%1: komut satır döndürmüyor").arg(m_name));

    const QSqlRecord rec = q.record();
    m_fields.clear();
    d->fieldIndex.clear();
    for (int i = 0; i < rec.count(); ++i) {
        m_fields.append(rec.fieldName(i));
        const QString key = rec.fieldName(i).toUpper();
        if (!d->fieldIndex.contains(key)) // the first of two equal names wins
            d->fieldIndex.insert(key, i);
    }

    // SQLite hands datetime and bit columns back as text and integers; make them what the
    // SQL Server driver gives, after the declared types of the table read from.
    d->tableResolved = d->tableSet;
    resolveTable();
    // A computed column (the server time, for one) has no declared type: its text counts as
    // a date and time when it has exactly the stored form.
    const bool sqlite = m_db->engine() == Database::Engine::SQLite;
    QVector<Database::ColumnKind> kinds(m_fields.size(), Database::ColumnKind::Unknown);
    if (sqlite && !d->table.isEmpty()) {
        const Database::TableInfo ti = m_db->tableInfo(d->table);
        for (int i = 0; i < m_fields.size(); ++i)
            if (const Database::ColumnInfo *c = ti.column(m_fields.at(i)))
                kinds[i] = c->kind;
    }
    static const QRegularExpression storedDateTime(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));

    // Unicode text columns, told by the result on SQL Server (ODBC's wide character types)
    // and by the declared type on SQLite.
    d->wide = QVector<bool>(m_fields.size(), false);
    for (int i = 0; i < m_fields.size(); ++i) {
        const int odbcType = rec.field(i).typeID();
        d->wide[i] = sqlite ? kinds.at(i) == Database::ColumnKind::WideText
                            : odbcType == -8 || odbcType == -9 || odbcType == -10;
    }

    m_rows.clear();
    const int n = int(m_fields.size());
    while (q.next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i) {
            QVariant v = q.value(i);
            if (v.isNull()) {
                v = QVariant();
            } else if (sqlite) {
                const Database::ColumnKind k = kinds.at(i);
                if (v.typeId() == QMetaType::QString
                    && (k == Database::ColumnKind::DateTime
                        || (k == Database::ColumnKind::Unknown && storedDateTime.match(v.toString()).hasMatch()))) {
                    const QDateTime t = Database::dateTimeFromText(v.toString());
                    if (t.isValid())
                        v = t;
                } else if (k == Database::ColumnKind::Bit && v.typeId() != QMetaType::QString) {
                    v = v.toLongLong() != 0;
                }
            }
            row[i] = std::move(v);
        }
        m_rows.append(std::move(row));
    }
    if (q.lastError().isValid())
        throw m_db->error(q);
    q.finish();
    if (sqlite) {
        QList<int> textColumns;
        for (int i = 0; i < kinds.size(); ++i) {
            const Database::ColumnKind k = kinds.at(i);
            if (k == Database::ColumnKind::Text || k == Database::ColumnKind::VarChar
                || k == Database::ColumnKind::WideText)
                textColumns.append(i);
        }
        rereadAnsiText(textColumns);
    }

    m_cursor = 0;
    m_active = true;
    d->state = State::Browse;
}

// SQLite's driver reads a TEXT value as UTF-8 and makes something of its own of bytes that
// are not UTF-8 (a peer that writes the ANSI code page): U+FFFD for some, a C1 control for a
// lone byte 0x80-0x9F (so "€" and "“" of Windows-1254), another character for a sequence cut
// short. So no reading beyond ASCII tells how the value is stored: such a value is read again
// as its bytes, by the row's key, and read as Windows-1254 when the bytes are not UTF-8.
void Dataset::rereadAnsiText(const QList<int> &textColumns)
{
    const auto beyondAscii = [](const QVariant &v) {
        if (v.typeId() != QMetaType::QString)
            return false;
        const QString s = v.toString();
        return std::any_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() >= 0x80; });
    };
    QList<int> columns;
    for (const int i : textColumns) {
        for (const QVector<QVariant> &row : std::as_const(m_rows)) {
            if (beyondAscii(row.at(i))) {
                columns.append(i);
                break;
            }
        }
    }
    if (columns.isEmpty() || d->table.isEmpty())
        return;
    resolveKey();
    const int k = d->keyField.isEmpty() ? -1 : fieldIndex(d->keyField);
    if (k < 0)
        return;
    const Database::TableInfo ti = m_db->tableInfo(d->table);
    for (const int i : std::as_const(columns)) {
        if (!ti.column(m_fields.at(i)))
            continue; // a computed column has no stored bytes to read
        StatementUse use(*m_db, QStringLiteral("SELECT CAST(%1 AS BLOB) FROM %2 WHERE %3 = ?")
                                    .arg(quoteName(m_fields.at(i)), quoteName(d->table), quoteName(m_fields.at(k))));
        for (QVector<QVariant> &row : m_rows) {
            if (!beyondAscii(row.at(i)) || row.at(k).isNull())
                continue;
            use.exec({m_db->toStorage(row.at(k), ti.column(m_fields.at(k)))});
            QSqlQuery &q = use.query();
            if (q.next()) {
                const QByteArray bytes = q.value(0).toByteArray();
                if (!isValidUtf8(bytes))
                    row[i] = Ansi::toUnicode(bytes);
            }
            q.finish();
        }
    }
}

void Dataset::close()
{
    m_active = false;
    m_rows.clear();
    m_cursor = 0;
    d->state = State::Inactive;
    d->buffer.clear();
    d->modified.clear();
}

void Dataset::closedByConnection()
{
    close();
    if (!d->tableSet)
        d->tableResolved = false;
}

int Dataset::execSql()
{
    if (!m_db)
        throw DatabaseError(QStringLiteral("%1: bağlantı yok").arg(m_name));
    m_db->ensureOpen();
    const QString text = sqlText();
    // Anything but a plain row change may change the schema.
    static const QRegularExpression rowChange(QStringLiteral("^\\s*(INSERT|UPDATE|DELETE)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!rowChange.match(text).hasMatch())
        m_db->forgetCatalog();
    StatementUse use(*m_db, text);
    use.exec(boundValues(use.names()));
    return use.query().numRowsAffected();
}

QVariantList Dataset::boundValues(const QStringList &names) const
{
    QVariantList values;
    values.reserve(names.size());
    for (const QString &n : names)
        values.append(m_db->toStorage(m_params.value(n), nullptr));
    return values;
}

void Dataset::checkActive() const
{
    if (!m_active)
        throw DatabaseError(QStringLiteral("%1: veri kümesi kapalıyken bu işlem yapılamaz").arg(m_name));
}

void Dataset::checkBrowse()
{
    if (m_active && (d->state == State::Edit || d->state == State::Insert))
        post();
}

bool Dataset::eof() const
{
    return !m_active || m_cursor >= m_rows.size();
}

bool Dataset::bof() const
{
    return !m_active || m_cursor <= 0 || m_rows.isEmpty();
}

void Dataset::first()
{
    checkActive();
    checkBrowse();
    m_cursor = 0;
}

void Dataset::next()
{
    checkActive();
    checkBrowse();
    if (m_cursor < m_rows.size())
        ++m_cursor;
}

void Dataset::prior()
{
    checkActive();
    checkBrowse();
    if (m_cursor > 0)
        m_cursor = std::min(m_cursor, int(m_rows.size())) - 1;
}

void Dataset::moveTo(int recNo)
{
    checkActive();
    checkBrowse();
    m_cursor = recNo < 0 ? 0 : (recNo > m_rows.size() ? int(m_rows.size()) : recNo);
}

void Dataset::last()
{
    checkActive();
    checkBrowse();
    m_cursor = m_rows.isEmpty() ? 0 : int(m_rows.size()) - 1;
}

int Dataset::currentRow() const
{
    if (m_rows.isEmpty())
        return -1;
    return std::min(m_cursor, int(m_rows.size()) - 1);
}

int Dataset::fieldIndex(const QString &field) const
{
    const auto it = d->fieldIndex.constFind(field.toUpper());
    return it == d->fieldIndex.constEnd() ? -1 : *it;
}

bool Dataset::hasField(const QString &field) const
{
    return fieldIndex(field) >= 0;
}

QVariant Dataset::value(const QString &field) const
{
    checkActive();
    const int i = fieldIndex(field);
    if (i < 0)
        throw DatabaseError(notFound(m_name, field, d->table));
    if (d->state == State::Edit || d->state == State::Insert)
        return d->buffer.at(i);
    const int r = currentRow();
    return r < 0 ? QVariant() : m_rows.at(r).at(i);
}

bool Dataset::isNull(const QString &field) const
{
    return value(field).isNull();
}

QString Dataset::asString(const QString &field) const
{
    const QVariant v = value(field);
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime t = v.toDateTime();
        if (t.time() == QTime(0, 0))
            return t.toString(QStringLiteral("dd.MM.yyyy"));
        return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    }
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QByteArray: {
        // SQLite keeps text as UTF-8; bytes that are not UTF-8 come from a peer that writes
        // the ANSI code page.
        const QByteArray b = v.toByteArray();
        return m_db && m_db->engine() == Database::Engine::SQLite && isValidUtf8(b) ? utf8KeepingBom(b)
                                                                                     : Ansi::toUnicode(b);
    }
    default:
        return v.toString();
    }
}

int Dataset::asInteger(const QString &field) const
{
    const QVariant v = value(field);
    if (v.isNull())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double x = std::round(v.toDouble());
        if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max())
            throw ConvertError::notInteger(v.toString());
        return int(x);
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = v.toString();
        bool ok = false;
        const int x = s.trimmed().toInt(&ok);
        if (!ok)
            throw ConvertError::notInteger(s);
        return x;
    }
    default: {
        bool ok = false;
        const qlonglong x = v.toLongLong(&ok);
        if (!ok || x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max())
            throw ConvertError::notInteger(v.toString());
        return int(x);
    }
    }
}

bool Dataset::asBoolean(const QString &field) const
{
    const QVariant v = value(field);
    if (v.isNull())
        return false;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = v.toString().trimmed().toUpper();
        if (s.isEmpty() || s == QLatin1String("0") || s == QLatin1String("F") || s == QLatin1String("FALSE")
            || s == QLatin1String("N") || s == QLatin1String("NO"))
            return false;
        if (s == QLatin1String("1") || s == QLatin1String("-1") || s == QLatin1String("T") || s == QLatin1String("TRUE")
            || s == QLatin1String("Y") || s == QLatin1String("YES"))
            return true;
        throw ConvertError::notBoolean(v.toString());
    }
    default:
        return v.toDouble() != 0.0;
    }
}

double Dataset::asFloat(const QString &field) const
{
    const QVariant v = value(field);
    if (v.isNull())
        return 0.0;
    if (v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray) {
        QString s = v.toString().trimmed();
        s.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double x = s.toDouble(&ok);
        if (!ok)
            throw ConvertError::notNumber(v.toString());
        return x;
    }
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1.0 : 0.0;
    bool ok = false;
    const double x = v.toDouble(&ok);
    if (!ok)
        throw ConvertError::notNumber(v.toString());
    return x;
}

QDateTime Dataset::asDateTime(const QString &field) const
{
    const QVariant v = value(field);
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QString s = v.toString();
    if (s.trimmed().isEmpty())
        return {};
    const QDateTime t = Database::dateTimeFromText(s);
    if (!t.isValid())
        throw ConvertError::notDateTime(s);
    return t;
}

QByteArray Dataset::asBytes(const QString &field) const
{
    const QVariant v = value(field);
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    // Text as it is stored: UTF-8 in SQLite, the code page in SQL Server's varchar and text
    // columns; Unicode text (nvarchar, ntext) as UTF-8 on both, since the code page lacks
    // most of its characters.
    const QString s = asString(field);
    if (d->wide.value(fieldIndex(field)))
        return s.toUtf8();
    return m_db && m_db->engine() == Database::Engine::SQLite ? s.toUtf8() : Ansi::fromUnicode(s);
}

Dataset::State Dataset::state() const
{
    return m_active ? d->state : State::Inactive;
}

void Dataset::edit()
{
    checkActive();
    if (d->state == State::Edit || d->state == State::Insert)
        return;
    if (m_rows.isEmpty()) {
        append();
        return;
    }
    d->buffer = m_rows.at(currentRow());
    d->modified = QVector<bool>(m_fields.size(), false);
    d->state = State::Edit;
}

void Dataset::append()
{
    checkActive();
    checkBrowse();
    d->buffer = QVector<QVariant>(m_fields.size());
    d->modified = QVector<bool>(m_fields.size(), false);
    d->state = State::Insert;
}

void Dataset::setValue(const QString &field, const QVariant &value)
{
    checkActive();
    const int i = fieldIndex(field);
    if (i < 0)
        throw DatabaseError(notFound(m_name, field, d->table));
    if (d->state != State::Edit && d->state != State::Insert)
        throw DatabaseError(QStringLiteral("%1: veri kümesi düzenlenmiyor, satır eklenmiyor").arg(m_name));

    QVariant v = value.isNull() ? QVariant() : value;
    resolveTable();
    Database::TableInfo ti;
    const Database::ColumnInfo *col = nullptr;
    int width = -1;
    if (!d->table.isEmpty()) {
        ti = m_db->tableInfo(d->table);
        col = ti.column(m_fields.at(i));
        width = m_db->varcharWidth(d->table, m_fields.at(i));
    }
    const Database::ColumnKind kind = col ? col->kind
                                          : d->wide.value(i) ? Database::ColumnKind::WideText : Database::ColumnKind::Unknown;
    const bool singleByteText = width >= 0 || kind == Database::ColumnKind::VarChar || kind == Database::ColumnKind::Text;
    const bool sqlite = m_db->engine() == Database::Engine::SQLite;

    if (!v.isNull() && singleByteText) {
        QString s;
        if (v.typeId() == QMetaType::QByteArray) {
            // Bytes (UTF-8 from a service answer) reach the column unchanged.
            const QByteArray b = v.toByteArray();
            if (sqlite && !isValidUtf8(b)) {
                v = width >= 0 ? b.left(width) : b;
                d->buffer[i] = v;
                d->modified[i] = true;
                return;
            }
            s = sqlite ? utf8KeepingBom(b) : Ansi::toUnicode(b);
        } else {
            s = Ansi::roundTrip(v.toString());
        }
        if (width >= 0 && s.size() > width)
            s.truncate(width);
        v = s;
    } else if (!v.isNull() && kind == Database::ColumnKind::WideText && v.typeId() == QMetaType::QByteArray) {
        // Bytes bound as they are reach SQL Server as varbinary, which an ntext column refuses
        // and an nvarchar one keeps as UTF-16 code units: they go as the text they encode
        // (UTF-8; bytes that are not are the code page's). SQLite keeps such bytes unchanged.
        const QByteArray b = v.toByteArray();
        if (isValidUtf8(b))
            v = utf8KeepingBom(b);
        else if (!sqlite)
            v = Ansi::toUnicode(b);
    } else if (!v.isNull() && kind == Database::ColumnKind::Binary && v.typeId() == QMetaType::QString) {
        v = Ansi::fromUnicode(v.toString());
    } else if (!v.isNull() && sqlite && v.typeId() == QMetaType::QDateTime) {
        // SQLite keeps whole seconds; the row reads back what a reopen would give.
        QDateTime t = v.toDateTime();
        t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
        v = t;
    }
    d->buffer[i] = v;
    d->modified[i] = true;
}

void Dataset::post()
{
    checkActive();
    if (d->state != State::Edit && d->state != State::Insert)
        return;
    resolveKey();
    if (d->table.isEmpty())
        throw DatabaseError(QStringLiteral("%1: yazılacak tablo bilinmiyor").arg(m_name));
    const Database::TableInfo ti = m_db->tableInfo(d->table);

    QStringList cols;
    QVariantList values;
    QList<odbc::Kind> kinds;
    bool wideText = false;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (!d->modified.at(i))
            continue;
        const Database::ColumnInfo *c = ti.column(m_fields.at(i));
        cols.append(quoteName(m_fields.at(i)));
        values.append(m_db->toStorage(d->buffer.at(i), c));
        kinds.append(c ? odbcKind(c) : d->wide.value(i) ? odbc::Kind::WideText : odbc::Kind::Auto);
        wideText = wideText || (kinds.last() == odbc::Kind::WideText && !values.last().isNull());
    }
    // On SQL Server, Unicode text goes as wide text only when the program binds it itself
    // (see OdbcStatement.h); the statement runs there then, the same text and values.
    const bool direct = wideText && m_db->engine() == Database::Engine::SqlServer;
    const auto runDirect = [&](const QString &sql, const QVariantList &vals, const QList<odbc::Kind> &ks) {
        QList<odbc::BoundValue> bound;
        for (int i = 0; i < vals.size(); ++i)
            bound.append({vals.at(i), ks.value(i, odbc::Kind::Auto)});
        const QSqlDriver *driver = m_db->m_db.driver();
        const odbc::DirectOutcome r = odbc::execute(driver ? driver->handle() : QVariant(), sql, bound);
        if (!r.ok)
            throw m_db->error(QSqlError(QString(), r.errorText, QSqlError::StatementError), r.records);
        return r;
    };

    // SQLite drops a leading byte-order mark from text bound as UTF-16; such text goes in as
    // its UTF-8 bytes, cast to text, so a reply file's bytes reach the column unchanged.
    QStringList marks;
    for (QVariant &v : values) {
        if (m_db->engine() == Database::Engine::SQLite && v.typeId() == QMetaType::QString
            && v.toString().startsWith(QChar(0xFEFF))) {
            v = v.toString().toUtf8();
            marks.append(QStringLiteral("CAST(? AS TEXT)"));
        } else {
            marks.append(QStringLiteral("?"));
        }
    }

    if (d->state == State::Edit) {
        if (cols.isEmpty()) {
            d->state = State::Browse;
            return;
        }
        const int k = d->keyField.isEmpty() ? -1 : fieldIndex(d->keyField);
        if (k < 0)
            throw DatabaseError(QStringLiteral("%1: %2 tablosunda satırı bulacak anahtar yok").arg(m_name, d->table));
        const QVariant key = m_rows.at(currentRow()).at(k);
        if (key.isNull())
            throw DatabaseError(QStringLiteral("%1: satırın anahtarı boş").arg(m_name));
        QString sql = QStringLiteral("UPDATE %1 SET ").arg(quoteName(d->table));
        for (int c = 0; c < cols.size(); ++c)
            sql += (c ? QStringLiteral(", ") : QString()) + cols.at(c) + QStringLiteral(" = ") + marks.at(c);
        sql += QStringLiteral(" WHERE %1 = ?").arg(quoteName(m_fields.at(k)));
        values.append(m_db->toStorage(key, ti.column(m_fields.at(k))));
        kinds.append(odbcKind(ti.column(m_fields.at(k))));
        qint64 changed = 0;
        if (direct) {
            changed = runDirect(sql, values, kinds).rowsAffected;
        } else {
            StatementUse use(*m_db, sql);
            use.exec(values);
            changed = use.query().numRowsAffected();
        }
        if (changed == 0)
            throw DatabaseError(QStringLiteral("%1: yazılacak satır %2 tablosunda bulunamadı; okunduğundan beri silinmiş.")
                                    .arg(m_name, d->table),
                                DatabaseError::Cause::RowData);
        m_rows[currentRow()] = d->buffer;
    } else {
        QString sql;
        if (cols.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteName(d->table));
        } else {
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoteName(d->table), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        }
        const bool sqlServer = m_db->engine() == Database::Engine::SqlServer;
        // The identity of this insert, not one a trigger made elsewhere (@@IDENTITY).
        if (sqlServer)
            sql += QStringLiteral("; SELECT CAST(SCOPE_IDENTITY() AS int) AS DOVREK_NEWID");
        QVariant id;
        if (direct) {
            id = runDirect(sql, values, kinds).firstValue;
        } else {
            StatementUse use(*m_db, sql);
            use.exec(values);
            QSqlQuery &q = use.query();
            if (sqlServer) {
                while (!q.isSelect() && q.nextResult()) {
                }
                if (q.isSelect() && q.next())
                    id = q.value(0);
            } else {
                id = q.lastInsertId();
            }
        }
        const int k = d->keyField.isEmpty() ? -1 : fieldIndex(d->keyField);
        if (k >= 0 && d->buffer.at(k).isNull() && id.isValid() && !id.isNull())
            d->buffer[k] = id.toLongLong();
        m_rows.append(d->buffer);
        m_cursor = int(m_rows.size()) - 1;
    }
    d->state = State::Browse;
    d->buffer.clear();
    d->modified.clear();
}

void Dataset::cancel()
{
    if (!m_active)
        return;
    d->state = State::Browse;
    d->buffer.clear();
    d->modified.clear();
}

void Dataset::deleteRecord()
{
    checkActive();
    if (d->state == State::Insert) {
        cancel();
        return;
    }
    cancel();
    if (m_rows.isEmpty())
        throw DatabaseError(QStringLiteral("%1: veri kümesi boşken bu işlem yapılamaz").arg(m_name));
    resolveKey();
    if (d->table.isEmpty())
        throw DatabaseError(QStringLiteral("%1: silinecek satırın tablosu bilinmiyor").arg(m_name));
    const int k = d->keyField.isEmpty() ? -1 : fieldIndex(d->keyField);
    if (k < 0)
        throw DatabaseError(QStringLiteral("%1: %2 tablosunda silinecek satırı bulacak anahtar yok").arg(m_name, d->table));
    const int r = currentRow();
    const QVariant key = m_rows.at(r).at(k);
    if (key.isNull())
        throw DatabaseError(QStringLiteral("%1: satırın anahtarı boş").arg(m_name));
    const Database::TableInfo ti = m_db->tableInfo(d->table);
    StatementUse use(*m_db, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(quoteName(d->table), quoteName(m_fields.at(k))));
    use.exec({m_db->toStorage(key, ti.column(m_fields.at(k)))});
    // A row someone else deleted already is gone all the same.
    m_rows.removeAt(r);
    m_cursor = r;
}

void Dataset::dropCurrentRow()
{
    checkActive();
    cancel();
    if (m_rows.isEmpty())
        return;
    const int r = currentRow();
    m_rows.removeAt(r);
    m_cursor = r;
}
