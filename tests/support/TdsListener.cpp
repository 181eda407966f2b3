/*
 * Plays a TDS server on a loopback port for tests: a background thread accepts one connection at a
 * time, joins packets into messages, records raw bytes, packets, statement texts and parsed RPC
 * calls under m_mutex, and answers as the chosen Behaviour says. In the Server behaviours the
 * pre-login answer is followed by a TLS handshake carried inside pre-login packets, after which
 * every packet travels in TLS records handled by TlsServer over memory buffers. Statements are
 * answered first from tables registered with addTable, which keep rows inserted and updated
 * through parameter markers and answer catalogue calls and simple SELECTs, then from fixed answers
 * matched on text and the "FAIL n" convention. The encoders below build the token streams the
 * client reads, and the decoders read parameters back out of RPC messages.
 */
#include "support/TdsListener.h"

#include "platform/AnsiCodec.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tds;

namespace {

// Takes the first whole TDS packet off the front of `bytes`.
std::optional<Packet> takePacket(QByteArray &bytes)
{
    // A packet is taken only once its 8-byte header and the whole length it declares are buffered;
    // otherwise the buffer is left untouched for the next recv. With 20 bytes buffered and a
    // big-endian length of 12, the payload is bytes 8 to 11 and 8 bytes remain.
    if (bytes.size() < 8)
        return std::nullopt;
    const int length = qFromBigEndian<quint16>(bytes.constData() + 2);
    // The declared length counts the header, so a length under 8 is never taken.
    if (length < 8 || bytes.size() < length)
        return std::nullopt;
    // Bit 0 of the status byte marks the last packet of a message; serve joins payloads until it
    // sees it.
    Packet p{quint8(bytes.at(0)), (bytes.at(1) & 0x01) != 0, bytes.mid(8, length - 8)};
    bytes.remove(0, length);
    return p;
}

QByteArray packet(quint8 type, const QByteArray &payload)
{
    // Every reply goes out as one packet flagged as the end of its message; the 16-bit big-endian
    // length holds payload plus 8, as takePacket reads it.
    QByteArray p(8, '\0');
    p[0] = char(type);
    p[1] = 0x01; // end of message
    qToBigEndian<quint16>(quint16(payload.size() + 8), p.data() + 2);
    p[6] = 1;
    return p + payload;
}

// Fixed-width little-endian encoders used by every token builder below.
QByteArray le16(quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, b.data()); return b; }
QByteArray le32(quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; }
// Copies the string's UTF-16 code units as they lie in memory, two bytes each; statementAnswer
// also uses it to search the raw message for UCS-2 text.
QByteArray ucs2(const QString &s)
{
    return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
}

// VERSION and ENCRYPTION options, then the terminator.
QByteArray preLoginAnswer(char encryption)
{
    // Each option entry is a token byte, a 2-byte offset and a 2-byte length, offsets counted from
    // the start of the payload: 5 + 5 + 1 header bytes put the version at 11 (0x0B), and its 6
    // bytes put the encryption byte at 17 (0x11).
    QByteArray b;
    b += '\x00'; b += QByteArray("\x00\x0B\x00\x06", 4);
    b += '\x01'; b += QByteArray("\x00\x11\x00\x01", 4);
    b += '\xFF';
    b += QByteArray("\x0A\x32\x06\x40\x00\x00", 6); // 10.50.1600
    // The caller's encryption byte is the only part that differs between behaviours.
    b += encryption;
    return b;
}

// The five collation bytes that loginAck announces and resultSet attaches to every character
// column.
const QByteArray kTurkish = QByteArray("\x1F\x04\xD0\x00\x00", 5);

QByteArray loginAck()
{
    const QString name = QStringLiteral("Microsoft SQL Server");
    // Two tokens: the acknowledgement (0xAD) and the collation token (0xE3), each with a 16-bit
    // length over its body only; answer appends the final DONE.
    QByteArray body;
    body += '\x01';                              // T-SQL
    body += QByteArray("\x73\x0B\x00\x03", 4);   // TDS 7.3
    // The name is prefixed by its length in characters: 20 for this name, followed by 40 bytes.
    body += char(name.size()) + ucs2(name);
    body += QByteArray("\x0A\x32\x06\x40", 4);
    // The database's collation, Turkish_CI_AS (code page 1254): FreeTDS converts the text it
    // sends as single-byte text to it, as before a real server.
    const QByteArray collation = '\x07' + QByteArray(1, 5) + kTurkish + QByteArray(1, 0);
    // The collation is preceded by its own length byte (5) and followed by a zero length byte,
    // hence the trailing 0.
    return '\xAD' + le16(quint16(body.size())) + body + '\xE3' + le16(quint16(collation.size())) + collation;
}

QByteArray done(quint8 token, quint16 status)
{
    // 13 bytes: the token, the 16-bit status, two zero bytes and an 8-byte count left at zero;
    // callers reporting a count write its low 32 bits at offset 5.
    return char(token) + le16(status) + le16(0) + QByteArray(8, '\0');
}

// An error (class 16 or 14) or, for 3621, an informational message (class 0), as SQL Server
// sends them.
QByteArray serverMessage(int number)
{
    // Only 3621 is informational, sent under token 0xAB; 18456 gets the login text and class 14;
    // any other number gets class 16 and "Statement failed (n).", e.g. "Statement failed (257).".
    const bool info = number == 3621;
    QString text = info ? QStringLiteral("The statement has been terminated.") : QStringLiteral("Statement failed (%1).").arg(number);
    if (number == 18456)
        text = QStringLiteral("Login failed for user 'sa'.");
    const QString server = QStringLiteral("FAKE");
    QByteArray body = le32(quint32(number));
    body += char(1);                                      // state
    body += char(info ? 0 : number == 18456 ? 14 : 16); // class
    // Lengths count characters: the 27-character login text adds 2 + 54 bytes.
    body += le16(quint16(text.size())) + ucs2(text);
    body += char(server.size()) + ucs2(server);
    body += char(0);                 // procedure name
    body += le32(1);                 // line
    return char(info ? 0xAB : 0xAA) + le16(quint16(body.size())) + body;
}

// One row of NVARCHAR columns, as the server sends a result: COLMETADATA, ROW, DONE with
// its count.
QByteArray rows(const QList<std::pair<QString, QString>> &columns, quint8 doneToken)
{
    // Every column is declared NVARCHAR(128), so callers pass numbers as text, as statementAnswer
    // does with QString::number.
    QByteArray meta = '\x81' + le16(quint16(columns.size()));
    QByteArray row = "\xD1";
    for (const auto &[name, value] : columns) {
        meta += le32(0) + le16(0x0001);                                       // user type, nullable
        meta += '\xE7' + le16(256) + QByteArray("\x09\x04\xD0\x00\x34", 5); // NVARCHAR(128), a collation
        meta += char(name.size()) + ucs2(name);
        // A null QString becomes the 0xFFFF length marking NULL, while an empty non-null one is
        // sent with length 0; "FAKE" goes as 08 00 and 8 bytes.
        row += value.isNull() ? le16(0xFFFF) : le16(quint16(value.size() * 2)) + ucs2(value);
    }
    QByteArray d = done(doneToken, 0x0010);
    // Exactly one row was sent, so the count is 1.
    qToLittleEndian<quint32>(1, d.data() + 5); // the row count
    return meta + row + d;
}

// The texts of a statement: a batch is its text after the headers; a remote procedure call
// carries its text (and its parameters' declarations and values) among binary fields, so
// every run of printable UCS-2 in it counts.
QString statementText(quint8 type, const QByteArray &message)
{
    // A batch starts with a header block whose first 4 little-endian bytes give its whole size;
    // the UCS-2 text follows. A message under 4 bytes, or a size beyond the message, makes the
    // whole message count as text; an odd trailing byte is dropped.
    if (type == kBatch) {
        const qsizetype headers = message.size() >= 4 ? qFromLittleEndian<quint32>(message.constData()) : 0;
        const QByteArray text = message.mid(headers <= message.size() ? headers : 0);
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(text.constData()), text.size() / 2);
    }
    // Fields of odd length come before the texts: both alignments count, in message order.
    QList<std::pair<qsizetype, QString>> runs;
    // Even and odd offsets are both scanned, since one odd-length field shifts everything after
    // it. Only runs of 6 or more characters in 0x20..0x7E count, so short printable-looking
    // lengths and flags are left out; a character outside that range, such as a Turkish letter,
    // splits a run.
    for (qsizetype start = 0; start < 2; ++start) {
        QString run;
        qsizetype at = start;
        for (qsizetype i = start; i + 1 < message.size(); i += 2) {
            const char16_t c = char16_t(quint8(message.at(i)) | (quint8(message.at(i + 1)) << 8));
            if (c >= 0x20 && c < 0x7F) {
                // at keeps the byte offset where the run began, so runs from both passes can be
                // merged in message order.
                if (run.isEmpty())
                    at = i;
                run += QChar(c);
                continue;
            }
            if (run.size() >= 6)
                runs.append({at, run});
            run.clear();
        }
        // A run still open at the end of the message counts as well.
        if (run.size() >= 6)
            runs.append({at, run});
    }
    // Pairs sort by offset first, so texts come out in message order, joined with " | ", e.g.
    // "SELECT * FROM T WHERE A=@P1 | @P1 int".
    std::sort(runs.begin(), runs.end());
    QStringList texts;
    for (const auto &r : std::as_const(runs))
        texts.append(r.second);
    return texts.join(QStringLiteral(" | "));
}

// ---------------------------------------------------------------- parameters of a call

// Reads little-endian fields off a message; a read past its end leaves ok false.
struct Reader {
    // A reference: the message must outlive the Reader.
    const QByteArray &bytes;
    qsizetype at = 0;
    bool ok = true;

    // A failed read returns nothing, leaves the position where it was and sets ok false for good,
    // so callers check ok once after several reads.
    QByteArray take(qsizetype n)
    {
        if (n < 0 || at + n > bytes.size()) {
            ok = false;
            return {};
        }
        const QByteArray b = bytes.mid(at, n);
        at += n;
        return b;
    }
    // Little-endian: bytes 34 12 give 0x1234; a failed read gives 0.
    quint64 number(int size)
    {
        const QByteArray b = take(size);
        quint64 v = 0;
        for (qsizetype i = b.size() - 1; i >= 0; --i)
            v = (v << 8) | quint8(b.at(i));
        return v;
    }
};

QString fromUcs2(const QByteArray &b)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
}

// Sign-extends from the top byte when fewer than 8 bytes are given: FE FF gives 0xFFFE, then every
// bit above 16 is set, giving -2. Empty input gives 0.
qint64 signedOf(const QByteArray &b)
{
    quint64 v = 0;
    for (qsizetype i = b.size() - 1; i >= 0; --i)
        v = (v << 8) | quint8(b.at(i));
    if (b.size() < 8 && !b.isEmpty() && (quint8(b.back()) & 0x80))
        v |= ~quint64(0) << (8 * b.size());
    return qint64(v);
}

quint64 unsignedOf(const QByteArray &b)
{
    // Masks the sign extension back off, so FE FF gives 65534; 8 or more bytes keep all 64 bits.
    return quint64(signedOf(b)) & (b.size() >= 8 ? ~quint64(0) : (quint64(1) << (8 * b.size())) - 1);
}

QVariant decoded(quint8 type, int scale, const QByteArray &b)
{
    switch (type) {
    case kInt1:
        // INT1 is unsigned: FF gives 255, where signedOf would give -1.
        return qint64(quint8(b.isEmpty() ? 0 : b.at(0)));
    case kInt2: case kInt4: case kInt8: case kIntN:
        return signedOf(b);
    case kBit: case kBitN:
        return !b.isEmpty() && b.at(0) != 0;
    case kFlt4: case kFlt8: case kFltN:
        // Four bytes are a float; anything else is read as a double, copying at most 8 bytes into
        // a zeroed value.
        if (b.size() == 4) {
            float f;
            std::memcpy(&f, b.constData(), 4);
            return double(f);
        } else {
            double d = 0;
            std::memcpy(&d, b.constData(), std::min<qsizetype>(8, b.size()));
            return d;
        }
    case kDateTime: case kDateTim4: case kDateTimN:
        // Four bytes hold 16-bit days since 1900-01-01 and 16-bit minutes since midnight: 90
        // minutes give 01:30.
        if (b.size() == 4) // days and minutes
            return QDateTime(QDate(1900, 1, 1).addDays(qint64(unsignedOf(b.left(2)))), QTime(0, 0).addSecs(int(unsignedOf(b.mid(2))) * 60));
        // Eight bytes hold signed 32-bit days since 1900-01-01 and ticks of 10/3 ms: 300 ticks
        // give 300 * 10 / 3 = 1000 ms.
        return QDateTime(QDate(1900, 1, 1).addDays(signedOf(b.left(4))), QTime(0, 0).addMSecs(int(unsignedOf(b.mid(4)) * 10 / 3)));
    case kDateN:
        // Days since 0001-01-01, returned as midnight of that day.
        return QDateTime(QDate(1, 1, 1).addDays(qint64(unsignedOf(b))), QTime(0, 0));
    case kDateTime2N: {
        // The last 3 bytes are the days since 0001-01-01, the bytes before them the time in units
        // of 10^-scale seconds, brought to milliseconds: at scale 7, 123456789 units lose four
        // digits and give 12345 ms; at scale 0, 5 units become 5000 ms.
        quint64 units = unsignedOf(b.left(b.size() - 3));
        for (int i = scale; i > 3; --i)
            units /= 10;
        for (int i = scale; i < 3; ++i)
            units *= 10;
        return QDateTime(QDate(1, 1, 1).addDays(qint64(unsignedOf(b.right(3)))), QTime(0, 0).addMSecs(int(units)));
    }
    case kNVarChar: case kNChar: case kNText:
        return fromUcs2(b);
    case kBigVarChar: case kBigChar: case kText:
        // Single-byte text uses the Ansi codec, the same one resultSet encodes with.
        return Ansi::toUnicode(b);
    default:
        // Other types, such as GUID, money and decimal, come back as their raw bytes.
        return b;
    }
}

// One parameter: its name, status, type and value, as RPC messages carry them.
bool readParameter(Reader &r, Parameter *p)
{
    // The name's length byte counts characters; an unnamed parameter has length 0 and an empty
    // name.
    const int nameLength = int(r.number(1));
    p->name = fromUcs2(r.take(qsizetype(nameLength) * 2));
    r.take(1); // status flags
    p->type = quint8(r.number(1));
    // Checked before the switch so a truncated header is not taken for a type.
    if (!r.ok)
        return false;
    int scale = 0;
    QByteArray value;
    bool null = false;
    switch (p->type) {
    case kNullType: case kInt1: case kBit: case kInt2: case kInt4: case kDateTim4: case kFlt4:
    case kMoney: case kDateTime: case kFlt8: case kMoney4: case kInt8: {
        // Fixed-length types carry no length byte; the NULL type carries no value and is reported
        // as null.
        static const QHash<quint8, int> sizes{{kNullType, 0}, {kInt1, 1}, {kBit, 1}, {kInt2, 2}, {kInt4, 4},
                                              {kDateTim4, 4}, {kFlt4, 4}, {kMoney, 8}, {kDateTime, 8},
                                              {kFlt8, 8}, {kMoney4, 4}, {kInt8, 8}};
        value = r.take(sizes.value(p->type));
        null = p->type == kNullType;
        break;
    }
    case kGuid: case kIntN: case kBitN: case kFltN: case kMoneyN: case kDateTimN:
    case kDecimalN: case kNumericN: case kDateN: case kTimeN: case kDateTime2N: case kDateTimeOffsetN: {
        // Decimal and numeric carry length, precision and scale, all skipped, so their value stays
        // raw bytes; the time types carry only a scale, which decoded uses; DATEN carries nothing;
        // the rest carry one maximum-length byte.
        if (p->type == kDecimalN || p->type == kNumericN)
            r.take(3); // length, precision, scale
        else if (p->type == kTimeN || p->type == kDateTime2N || p->type == kDateTimeOffsetN)
            scale = int(r.number(1));
        else if (p->type != kDateN)
            r.take(1); // length
        // The actual length follows in one byte; 0 means NULL.
        const int length = int(r.number(1));
        null = length == 0;
        value = r.take(length);
        break;
    }
    case kBigVarBin: case kBigBinary: case kBigVarChar: case kBigChar: case kNVarChar: case kNChar: {
        const quint64 maxLength = r.number(2);
        if (p->type != kBigVarBin && p->type != kBigBinary)
            r.take(5); // collation
        // Max types carry an 8-byte total, all ones meaning NULL, then 4-byte-length chunks up to
        // a zero-length one; the total is not compared with the chunks.
        if (maxLength == 0xFFFF) { // (max): chunks up to an empty one
            null = r.number(8) == ~quint64(0);
            while (!null && r.ok) {
                const quint64 chunk = r.number(4);
                if (chunk == 0)
                    break;
                value += r.take(qsizetype(chunk));
            }
        } else {
            // Otherwise a 2-byte length precedes the value, 0xFFFF meaning NULL.
            const quint64 length = r.number(2);
            null = length == 0xFFFF;
            if (!null)
                value = r.take(qsizetype(length));
        }
        break;
    }
    case kImage: case kText: case kNText: {
        // Text, ntext and image carry a 4-byte maximum, a collation for the two text kinds, then a
        // 4-byte length with 0xFFFFFFFF meaning NULL.
        r.take(4); // largest length
        if (p->type != kImage)
            r.take(5); // collation
        const quint64 length = r.number(4);
        null = length == 0xFFFFFFFF;
        if (!null)
            value = r.take(qsizetype(length));
        break;
    }
    default:
        // Returning false makes parseCall drop the whole call, since the bytes after an unknown
        // type cannot be located.
        return false; // a type these tests do not send
    }
    // Any short read above, including one inside the chunk loop, drops the parameter.
    if (!r.ok)
        return false;
    p->value = null ? QVariant() : decoded(p->type, scale, value);
    return true;
}

// The call an RPC message makes; nullopt when it cannot be read.
std::optional<Call> parseCall(const QByteArray &message)
{
    Reader r{message};
    // The header block's first 4 bytes give its size including themselves, already read. An empty
    // message reads a size of 0, asks for -4 bytes and fails the check below.
    r.take(qsizetype(r.number(4)) - 4); // the headers, their length included
    const quint64 nameLength = r.number(2);
    Call c;
    // A name length of 0xFFFF means a procedure given by number; known numbers map to names,
    // others show as "proc n".
    if (nameLength == 0xFFFF) {
        static const QHash<quint64, QString> names{{2, QStringLiteral("sp_cursoropen")},
                                                   {10, QStringLiteral("sp_executesql")}, {11, QStringLiteral("sp_prepare")},
                                                   {12, QStringLiteral("sp_execute")},    {13, QStringLiteral("sp_prepexec")},
                                                   {15, QStringLiteral("sp_unprepare")}};
        const quint64 id = r.number(2);
        c.procedure = names.value(id, QStringLiteral("proc %1").arg(id));
    } else {
        c.procedure = fromUcs2(r.take(qsizetype(nameLength) * 2));
    }
    r.take(2); // option flags
    if (!r.ok)
        return std::nullopt;
    QList<Parameter> all;
    // Only the first call of the message is read: a byte of 0x80 or more where a parameter would
    // start ends the loop.
    while (r.ok && r.at < message.size() && quint8(message.at(r.at)) < 0x80) { // 0x80, 0xFF: the next call
        Parameter p;
        if (!readParameter(r, &p))
            return std::nullopt;
        all.append(p);
    }
    // The numbered procedures' own parameters come before the statement's.
    const auto text = [&](int i) { return all.value(i).value.toString(); };
    // sp_executesql sends the statement, the parameter declarations, then the values.
    if (c.procedure == QLatin1String("sp_executesql")) {
        c.statement = text(0);
        c.parameters = all.mid(2);
    } else if (c.procedure == QLatin1String("sp_prepexec") || c.procedure == QLatin1String("sp_prepare")) {
        // sp_prepexec and sp_prepare send a handle, the declarations, then the statement; only
        // sp_prepexec sends values after it.
        c.statement = text(2);
        c.parameters = c.procedure == QLatin1String("sp_prepare") ? QList<Parameter>() : all.mid(3);
    } else if (c.procedure == QLatin1String("sp_cursoropen")) {
        // cursor, statement, scroll and concurrency options, row count, then the declarations
        c.statement = text(1);
        // mid(6) skips the five options above and the declarations, leaving the values.
        c.parameters = all.mid(6);
    } else if (c.procedure == QLatin1String("sp_execute")) {
        // sp_execute sends a handle, then the values; the statement came with an earlier prepare,
        // so none is set.
        c.parameters = all.mid(1);
    } else {
        // A procedure called by name stands as its own statement, so tableAnswer's text matching
        // sees names such as sp_columns.
        c.statement = c.procedure;
        c.parameters = all;
    }
    return c;
}

// ---------------------------------------------------------------- the kept tables

// The declared type's name ("varchar" of "varchar(80)") and its width (-1 when none).
QString baseType(const QString &declared, int *width = nullptr)
{
    // The first word is the name and a parenthesised width is optional: "VARCHAR(80)" gives
    // "varchar" and 80, "nvarchar(max)" 0x7FFFFFFF, "decimal(10,2)" 10, "int" -1. Unmatched text
    // gives an empty name and -1.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\w+)\\s*(?:\\(\\s*(\\d+|max))?"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(declared);
    if (width)
        *width = m.captured(2).isEmpty() ? -1 : m.captured(2).compare(QLatin1String("max"), Qt::CaseInsensitive) == 0
                                                   ? 0x7FFFFFFF
                                                   : m.captured(2).toInt();
    return m.captured(1).toLower();
}

enum class Family { Text, Binary, Integer, Number, DateTime, Bit, Other };

Family familyOf(const QString &declared)
{
    // Names outside these lists, such as uniqueidentifier, fall into Other, for which fits accepts
    // any parameter type.
    const QString b = baseType(declared);
    if (QStringList{QStringLiteral("varchar"), QStringLiteral("char"), QStringLiteral("text"), QStringLiteral("nvarchar"),
                    QStringLiteral("nchar"), QStringLiteral("ntext")}.contains(b))
        return Family::Text;
    if (QStringList{QStringLiteral("image"), QStringLiteral("varbinary"), QStringLiteral("binary")}.contains(b))
        return Family::Binary;
    if (QStringList{QStringLiteral("int"), QStringLiteral("smallint"), QStringLiteral("tinyint"), QStringLiteral("bigint")}.contains(b))
        return Family::Integer;
    if (QStringList{QStringLiteral("float"), QStringLiteral("real"), QStringLiteral("numeric"), QStringLiteral("decimal"),
                    QStringLiteral("money")}.contains(b))
        return Family::Number;
    if (QStringList{QStringLiteral("datetime"), QStringLiteral("smalldatetime"), QStringLiteral("date")}.contains(b))
        return Family::DateTime;
    if (b == QLatin1String("bit"))
        return Family::Bit;
    return Family::Other;
}

// ODBC's type code, size and name of a declared type, as sp_columns answers them.
struct CatalogType {
    // The ODBC type number sp_columns reports; size goes out as both precision and length.
    int code;
    int size;
};

CatalogType catalogType(const QString &declared)
{
    int width = -1;
    const QString b = baseType(declared, &width);
    static const QHash<QString, CatalogType> types{
        {QStringLiteral("varchar"), {12, 0}},        {QStringLiteral("char"), {1, 0}},
        {QStringLiteral("text"), {-1, 2147483647}},  {QStringLiteral("nvarchar"), {-9, 0}},
        {QStringLiteral("nchar"), {-8, 0}},          {QStringLiteral("ntext"), {-10, 1073741823}},
        {QStringLiteral("int"), {4, 10}},            {QStringLiteral("smallint"), {5, 5}},
        {QStringLiteral("tinyint"), {-6, 3}},        {QStringLiteral("bigint"), {-5, 19}},
        {QStringLiteral("bit"), {-7, 1}},            {QStringLiteral("datetime"), {93, 23}},
        {QStringLiteral("smalldatetime"), {93, 16}}, {QStringLiteral("date"), {91, 10}},
        {QStringLiteral("float"), {6, 53}},          {QStringLiteral("real"), {7, 24}},
        {QStringLiteral("numeric"), {2, 18}},        {QStringLiteral("decimal"), {3, 18}},
        {QStringLiteral("money"), {3, 19}},          {QStringLiteral("image"), {-4, 2147483647}},
        {QStringLiteral("varbinary"), {-3, 0}},      {QStringLiteral("binary"), {-2, 0}},
    };
    // An unknown type reports as {-9, 255}. A size of 0 in the table means the width decides:
    // varchar(80) gives 80, plain varchar 1, varchar(max) 2147483647.
    CatalogType t = types.value(b, {-9, 255});
    if (t.size == 0)
        t.size = width > 0 ? width : 1;
    return t;
}

// A result set: each column sent in a TDS type after its declared type, its rows, and a DONE
// with their count.
QByteArray resultSet(const QList<std::pair<QString, QString>> &columns, const QList<QVariantList> &rowList, quint8 doneToken)
{
    const QByteArray &turkish = kTurkish;
    // Columns are declared by family, not exact type: every integer but bigint as 4-byte INTN,
    // decimal and money as 8-byte float, date as 8-byte datetime, variable data with an 8000
    // maximum; values are sent in those forms.
    QByteArray out = '\x81' + le16(quint16(columns.size()));
    for (const auto &[name, declared] : columns) {
        out += le32(0) + le16(0x0001); // user type, nullable
        switch (familyOf(declared)) {
        case Family::Integer:
            out += char(kIntN) + QByteArray(1, baseType(declared) == QLatin1String("bigint") ? 8 : 4);
            break;
        case Family::Bit:
            out += char(kBitN) + QByteArray(1, 1);
            break;
        case Family::Number:
            out += char(kFltN) + QByteArray(1, 8);
            break;
        case Family::DateTime:
            out += char(kDateTimN) + QByteArray(1, 8);
            break;
        case Family::Binary:
            out += char(kBigVarBin) + le16(8000);
            break;
        case Family::Text:
            // Single-byte text columns carry the kTurkish collation; n-types and Other are sent as
            // UCS-2 with the same collation bytes.
            if (!baseType(declared).startsWith(QLatin1Char('n'))) {
                out += char(kBigVarChar) + le16(8000) + turkish;
                break;
            }
            [[fallthrough]];
        case Family::Other:
            out += char(kNVarChar) + le16(8000) + turkish;
            break;
        }
        out += char(name.size()) + ucs2(name);
    }
    for (const QVariantList &row : rowList) {
        out += '\xD1';
        for (int i = 0; i < columns.size(); ++i) {
            const QString &declared = columns.at(i).second;
            // A row shorter than the column list sends NULL for the rest, since QList::value gives
            // a null QVariant past its end.
            const QVariant v = row.value(i);
            const Family f = familyOf(declared);
            const bool fixed = f == Family::Integer || f == Family::Bit || f == Family::Number || f == Family::DateTime;
            if (v.isNull()) {
                // NULL is a zero length byte for the fixed families and the 0xFFFF length for the
                // others.
                out += fixed ? QByteArray(1, '\0') : le16(0xFFFF);
                continue;
            }
            switch (f) {
            case Family::Integer: {
                const bool big = baseType(declared) == QLatin1String("bigint");
                QByteArray b(big ? 8 : 4, '\0');
                const qint64 n = v.toLongLong();
                // Copies the low 4 or 8 bytes of the 64-bit value, preceded by their length byte.
                std::memcpy(b.data(), &n, size_t(b.size())); // little-endian
                out += char(b.size()) + b;
                break;
            }
            case Family::Bit:
                out += QByteArray(1, 1) + QByteArray(1, v.toBool() ? 1 : 0);
                break;
            case Family::Number: {
                const double d = v.toDouble();
                out += QByteArray(1, 8) + QByteArray(reinterpret_cast<const char *>(&d), 8);
                break;
            }
            case Family::DateTime: {
                const QDateTime t = v.toDateTime();
                // Days from 1900-01-01, then milliseconds turned to ticks by 3/10: noon,
                // 43,200,000 ms, becomes 12,960,000.
                out += QByteArray(1, 8) + le32(quint32(qint32(QDate(1900, 1, 1).daysTo(t.date()))))
                       + le32(quint32(t.time().msecsSinceStartOfDay() * 3 / 10));
                break;
            }
            case Family::Binary: {
                const QByteArray b = v.toByteArray();
                out += le16(quint16(b.size())) + b;
                break;
            }
            case Family::Text:
                if (!baseType(declared).startsWith(QLatin1Char('n'))) {
                    // Encoded with the Ansi codec decoded uses for parameters; the length counts
                    // bytes.
                    const QByteArray b = Ansi::fromUnicode(v.toString());
                    out += le16(quint16(b.size())) + b;
                    break;
                }
                [[fallthrough]];
            case Family::Other: {
                // The length counts bytes: "ABC" is sent as 06 00 and 6 bytes.
                const QByteArray b = ucs2(v.toString());
                out += le16(quint16(b.size())) + b;
                break;
            }
            }
        }
    }
    QByteArray d = done(doneToken, 0x0010);
    // The count is the number of rows sent, 0 for an empty result.
    qToLittleEndian<quint32>(quint32(rowList.size()), d.data() + 5);
    return out + d;
}

// A parameter's value as the column keeps it.
QVariant asColumnValue(const QVariant &v, const QString &declared)
{
    // Null stays null; otherwise the value takes its family's Qt type, so kept rows hold integers
    // as qlonglong and text as QString whatever type the parameter arrived in.
    if (v.isNull())
        return {};
    switch (familyOf(declared)) {
    case Family::Integer:
        return v.toLongLong();
    case Family::Bit:
        return v.toBool();
    case Family::Number:
        return v.toDouble();
    case Family::DateTime:
        return v.toDateTime();
    case Family::Binary:
        return v.toByteArray();
    default:
        return v.toString();
    }
}

// Qt hands the driver catalogue names with their terminating NUL counted in.
QString unterminated(QString name)
{
    // A name ending in one or more NUL characters then compares equal to the table's name.
    while (name.endsWith(QChar(0)))
        name.chop(1);
    return name;
}

QString unbracketed(QString name)
{
    // Brackets go wherever they are and only the part after the last dot is kept: " [dbo].[CARI] "
    // gives "CARI".
    return name.trimmed().remove(QLatin1Char('[')).remove(QLatin1Char(']')).section(QLatin1Char('.'), -1);
}

} // namespace

QString tds::typeName(quint8 type)
{
    // Names for TDS type bytes; an unknown byte shows as "0x" and two hex digits.
    static const QHash<quint8, QString> names{
        {kNullType, QStringLiteral("NULL")},       {kInt1, QStringLiteral("INT1")},
        {kBit, QStringLiteral("BIT")},             {kInt2, QStringLiteral("INT2")},
        {kInt4, QStringLiteral("INT4")},           {kDateTim4, QStringLiteral("DATETIM4")},
        {kFlt4, QStringLiteral("FLT4")},           {kMoney, QStringLiteral("MONEY")},
        {kDateTime, QStringLiteral("DATETIME")},   {kFlt8, QStringLiteral("FLT8")},
        {kMoney4, QStringLiteral("MONEY4")},       {kInt8, QStringLiteral("INT8")},
        {kGuid, QStringLiteral("GUID")},           {kIntN, QStringLiteral("INTN")},
        {kDateN, QStringLiteral("DATEN")},         {kTimeN, QStringLiteral("TIMEN")},
        {kDateTime2N, QStringLiteral("DATETIME2N")}, {kDateTimeOffsetN, QStringLiteral("DATETIMEOFFSETN")},
        {kBitN, QStringLiteral("BITN")},           {kDecimalN, QStringLiteral("DECIMALN")},
        {kNumericN, QStringLiteral("NUMERICN")},   {kFltN, QStringLiteral("FLTN")},
        {kMoneyN, QStringLiteral("MONEYN")},       {kDateTimN, QStringLiteral("DATETIMN")},
        {kImage, QStringLiteral("IMAGE")},         {kText, QStringLiteral("TEXT")},
        {kNText, QStringLiteral("NTEXT")},         {kBigVarBin, QStringLiteral("BIGVARBIN")},
        {kBigVarChar, QStringLiteral("BIGVARCHAR")}, {kBigBinary, QStringLiteral("BIGBINARY")},
        {kBigChar, QStringLiteral("BIGCHAR")},     {kNVarChar, QStringLiteral("NVARCHAR")},
        {kNChar, QStringLiteral("NCHAR")},
    };
    return names.value(type, QStringLiteral("0x%1").arg(type, 2, 16, QLatin1Char('0')));
}

bool tds::fits(quint8 type, const QString &declared)
{
    // Whether a parameter's TDS type may be stored in a column of the declared type; tableAnswer
    // answers error 257 when it may not.
    static const QList<quint8> text{kBigVarChar, kBigChar, kNVarChar, kNChar, kText, kNText};
    static const QList<quint8> binary{kBigVarBin, kBigBinary, kImage};
    static const QList<quint8> integer{kInt1, kInt2, kInt4, kInt8, kIntN, kBit, kBitN};
    static const QList<quint8> number{kInt1, kInt2, kInt4, kInt8, kIntN, kFlt4, kFlt8, kFltN, kDecimalN, kNumericN,
                                      kMoney, kMoney4, kMoneyN};
    static const QList<quint8> dateTime{kDateTime, kDateTim4, kDateTimN, kDateTime2N, kDateN};
    switch (familyOf(declared)) {
    case Family::Text:
        return text.contains(type);
    case Family::Binary:
        return binary.contains(type);
    // Bit columns accept the integer list, and integer columns accept bit values.
    case Family::Integer:
    case Family::Bit:
        return integer.contains(type);
    case Family::Number:
        return number.contains(type);
    case Family::DateTime:
        return dateTime.contains(type);
    case Family::Other:
        break;
    }
    // Other types accept any parameter type.
    return true;
}

QByteArray tds::scrambled(const QString &password)
{
    // Each byte of the UTF-16 password has its nibbles swapped and is then XORed with 0xA5: 0x41
    // becomes 0x14, then 0xB1; a zero high byte becomes 0xA5.
    QByteArray b(reinterpret_cast<const char *>(password.utf16()), password.size() * 2);
    for (char &c : b) {
        const auto u = quint8(c);
        c = char(quint8((u << 4) | (u >> 4)) ^ 0xA5);
    }
    return b;
}

// The server side of TLS over memory buffers: the bytes go where the protocol puts them
// (inside pre-login packets during the handshake, bare afterwards). TLS 1.2 without session
// tickets, so nothing comes after the handshake that the client would not expect.
class TlsServer
{
public:
    explicit TlsServer(const TlsIdentity &identity)
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_max_proto_version(m_ctx, TLS1_2_VERSION);
        SSL_CTX_set_options(m_ctx, SSL_OP_NO_TICKET);
        // Certificate and key come from PEM bytes in memory; if either fails to load or is
        // refused, qFatal stops the test process.
        BIO *cert = BIO_new_mem_buf(identity.certificatePem.constData(), int(identity.certificatePem.size()));
        BIO *key = BIO_new_mem_buf(identity.keyPem.constData(), int(identity.keyPem.size()));
        X509 *x509 = PEM_read_bio_X509(cert, nullptr, nullptr, nullptr);
        EVP_PKEY *pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
        if (!x509 || !pkey || SSL_CTX_use_certificate(m_ctx, x509) != 1 || SSL_CTX_use_PrivateKey(m_ctx, pkey) != 1)
            qFatal("TLS identity refused");
        // The context holds its own references, so the loaded objects and read buffers are
        // released at once.
        X509_free(x509);
        EVP_PKEY_free(pkey);
        BIO_free(cert);
        BIO_free(key);
        m_ssl = SSL_new(m_ctx);
        m_in = BIO_new(BIO_s_mem());
        m_out = BIO_new(BIO_s_mem());
        // SSL_set_bio hands both memory buffers to m_ssl, so SSL_free releases them; accept state
        // makes this end the server.
        SSL_set_bio(m_ssl, m_in, m_out);
        SSL_set_accept_state(m_ssl);
    }
    ~TlsServer()
    {
        SSL_free(m_ssl);
        SSL_CTX_free(m_ctx);
    }
    TlsServer(const TlsServer &) = delete;
    TlsServer &operator=(const TlsServer &) = delete;

    // Goes true once the handshake has completed; serve then switches to decrypt.
    bool established() const { return SSL_is_init_finished(m_ssl); }
    // The client's handshake bytes in, the server's answer out.
    QByteArray handshake(const QByteArray &in)
    {
        // One step per call: the client's bytes are appended, OpenSSL advances as far as they
        // allow, and whatever it queued is returned, possibly nothing while it waits for more.
        BIO_write(m_in, in.constData(), int(in.size()));
        SSL_do_handshake(m_ssl);
        return drain();
    }
    QByteArray decrypt(const QByteArray &in)
    {
        BIO_write(m_in, in.constData(), int(in.size()));
        QByteArray clear;
        char buffer[4096];
        int n;
        // Reads every whole record available; a partial record stays buffered and is completed by
        // the next call.
        while ((n = SSL_read(m_ssl, buffer, sizeof buffer)) > 0)
            clear.append(buffer, n);
        return clear;
    }
    QByteArray encrypt(const QByteArray &clear)
    {
        // The clear text goes out as records, and the queued bytes are returned for the socket.
        SSL_write(m_ssl, clear.constData(), int(clear.size()));
        return drain();
    }

private:
    QByteArray drain()
    {
        QByteArray out;
        char buffer[4096];
        int n;
        while ((n = BIO_read(m_out, buffer, sizeof buffer)) > 0)
            out.append(buffer, n);
        return out;
    }

    SSL_CTX *m_ctx = nullptr;
    SSL *m_ssl = nullptr;
    BIO *m_in = nullptr;  // owned by m_ssl
    BIO *m_out = nullptr; // owned by m_ssl
};

TdsListener::TdsListener(Behaviour behaviour)
    : m_behaviour(behaviour), m_identity(m_ca.issue({QStringLiteral("127.0.0.1")}))
{
    // Port 0 is left in the zeroed address, so the system picks a free loopback port; getsockname
    // reads it back into m_port. Any failure stops the test process.
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::listen(m_listen, 8) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        qFatal("loopback listener: %s", strerror(errno));
    m_port = ntohs(a.sin_port);
    // The serving thread starts last, once the port is known.
    m_thread = std::thread([this] { run(); });
}

TdsListener::~TdsListener()
{
    stop();
}

void TdsListener::stop()
{
    // The thread sees m_stop within one 50 ms poll, so join returns soon; a second call finds the
    // thread no longer joinable and returns.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void TdsListener::setLockMode(const QString &mode)
{
    // Under the mutex, since the serving thread reads m_lockMode when answering APPLOCK_MODE.
    std::lock_guard<std::mutex> g(m_mutex);
    m_lockMode = mode;
}

// Each accessor returns a copy taken under the mutex, so the test reads while the thread serves;
// entry i of the raw, packet and statement lists belongs to the i-th accepted connection.
QList<QByteArray> TdsListener::rawConnections() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_raw;
}

QList<QList<Packet>> TdsListener::connections() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_packets;
}

QList<QStringList> TdsListener::statements() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_statements;
}

void TdsListener::addTable(const SqlTable &table)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // A new table has no rows and lastId 0, so its first identity value is 1.
    m_tables.append(KeptTable{table, {}, 0});
}

QList<QVariantList> TdsListener::tableRows(const QString &table) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Case-insensitive; the first table with the name wins, and an unknown name gives no rows.
    for (const KeptTable &t : std::as_const(m_tables))
        if (t.table.name.compare(table, Qt::CaseInsensitive) == 0)
            return t.rows;
    return {};
}

QList<Call> TdsListener::calls() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Calls from every connection in arrival order; RPCs that parseCall cannot read are absent.
    return m_calls;
}

bool TdsListener::waitReadable(int fd) const
{
    // Polls in 50 ms slices so stop is seen promptly; an interrupted poll is retried, while any
    // other error or a stop returns false, ending run or serve.
    while (!m_stop) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
    return false;
}

void TdsListener::run()
{
    // Connections are served one at a time on this thread; the next accept waits until serve
    // returns.
    while (waitReadable(m_listen)) {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        {
            // A fresh entry per list before serving, because serve and record append to .last();
            // without it bytes would land in the previous connection's entry, or in none.
            std::lock_guard<std::mutex> g(m_mutex);
            m_raw.append(QByteArray());
            m_packets.append(QList<Packet>());
            m_statements.append(QStringList());
        }
        serve(fd);
        ::close(fd);
    }
    ::close(m_listen);
}

static bool sendAll(int fd, const QByteArray &bytes)
{
    // One send call, where a partial send counts as failure; MSG_NOSIGNAL turns a closed peer into
    // an error return instead of SIGPIPE. An empty buffer succeeds.
    return bytes.isEmpty() || ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

void TdsListener::record(quint8 type, const QByteArray &message)
{
    // Only batches and RPCs are recorded: their text under the current connection and, for RPCs
    // that parse, the call in m_calls.
    if (type != kBatch && type != kRpc)
        return;
    std::lock_guard<std::mutex> g(m_mutex);
    m_statements.last().append(statementText(type, message));
    if (type == kRpc)
        if (const std::optional<Call> c = parseCall(message))
            m_calls.append(*c);
}

void TdsListener::serve(int fd)
{
    // Before TLS, whole packets are taken from wire, recorded in m_packets and joined into
    // messages; once TLS is established, packets come from decrypted bytes and are recorded only
    // as statements and calls. Serving ends when the peer closes, stop is asked or a send fails.
    std::unique_ptr<TlsServer> tls; // from the pre-login answer on (Server)
    QByteArray wire;                // received, not yet taken
    QByteArray clear;               // decrypted, not yet taken
    QByteArray message;             // the packets of one message, up to its last
    char chunk[4096];
    // Only the two server behaviours move to TLS after pre-login.
    const bool server = m_behaviour == Behaviour::Server || m_behaviour == Behaviour::LoginRefused;
    // Returning at once lets run close the socket before anything is read.
    if (m_behaviour == Behaviour::CloseAtOnce)
        return;
    bool answered = false; // SilentAfterPreLogin: one answer, then none
    while (waitReadable(fd)) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        wire.append(chunk, n);
        {
            std::lock_guard<std::mutex> g(m_mutex);
            // Raw bytes are recorded as received, encrypted or not.
            m_raw.last().append(chunk, n);
        }
        // Keeps taking packets from what one recv brought, re-checking established each time so
        // bytes arriving right after the last handshake packet are decrypted, not read as plain
        // packets.
        for (;;) {
            if (tls && tls->established()) { // TLS records carry the packets
                clear += tls->decrypt(wire);
                wire.clear();
                while (const std::optional<Packet> p = takePacket(clear)) {
                    message += p->payload;
                    if (!p->last)
                        continue;
                    record(p->type, message);
                    // Each reply is wrapped as one packet and then encrypted whole.
                    if (!sendAll(fd, tls->encrypt(packet(kReply, answer(p->type, message)))))
                        return;
                    message.clear();
                }
                // Every whole decrypted packet is used; a partial one waits in clear for the next
                // recv.
                break;
            }
            const std::optional<Packet> p = takePacket(wire);
            if (!p)
                break;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                m_packets.last().append(*p);
            }
            // Hangs up after recording one complete packet, before any answer.
            if (m_behaviour == Behaviour::CloseAfterFirst)
                return;
            if (tls) { // the handshake travels in pre-login packets
                // During the handshake each payload is TLS data; OpenSSL's reply, if any, goes
                // back in a pre-login packet and the message buffer is left alone.
                const QByteArray out = tls->handshake(p->payload);
                if (!out.isEmpty() && !sendAll(fd, packet(kPreLogin, out)))
                    return;
                continue;
            }
            message += p->payload;
            if (!p->last)
                continue;
            // Once a SilentAfterPreLogin reply has gone out, answer is no longer asked.
            const QByteArray reply = answered ? QByteArray() : answer(p->type, message);
            message.clear();
            if (!reply.isEmpty() && !sendAll(fd, packet(kReply, reply)))
                return;
            answered = answered || (m_behaviour == Behaviour::SilentAfterPreLogin && !reply.isEmpty());
            // Made only after the plain pre-login answer is sent, so that answer is not passed
            // through TLS; the client's next pre-login packets then feed the handshake.
            if (server && p->type == kPreLogin)
                tls = std::make_unique<TlsServer>(m_identity);
        }
    }
}

QByteArray TdsListener::answer(quint8 type, const QByteArray &message) const
{
    // The first switch settles every behaviour that is not a full server; only Server and
    // LoginRefused reach the per-type answers.
    switch (m_behaviour) {
    case Behaviour::Silent:
    case Behaviour::CloseAfterFirst:
    case Behaviour::CloseAtOnce:
        return {};
    case Behaviour::SilentAfterPreLogin:
        // The pre-login answers differ only in the encryption byte: 0x01 here and for the server
        // behaviours, 0x02 for NoEncryption, 0x00 for EncryptionOff.
        return type == kPreLogin ? preLoginAnswer(0x01) : QByteArray();
    case Behaviour::NoEncryption:
    case Behaviour::EncryptionOff:
        return type == kPreLogin ? preLoginAnswer(m_behaviour == Behaviour::NoEncryption ? 0x02 : 0x00) : QByteArray();
    case Behaviour::Server:
    case Behaviour::LoginRefused:
        break;
    }
    switch (type) {
    case kPreLogin:
        return preLoginAnswer(0x01);
    case kLogin7:
        if (m_behaviour == Behaviour::LoginRefused)
            return serverMessage(18456) + done(0xFD, 0x0002);
        return loginAck() + done(0xFD, 0);
    case kAttention:
        return done(0xFD, 0x0020);
    case kBatch:
    case kRpc:
        // RPC answers end with token 0xFE, batches with 0xFD; statementAnswer derives the message
        // type back from it for tableAnswer.
        return statementAnswer(message, type == kRpc ? 0xFE : 0xFD);
    default:
        return done(0xFD, 0);
    }
}

// A kept table's statements are answered from it (tableAnswer); the server's names, the work
// lock's result and mode and the run request are answered as
// set; a statement whose text holds "FAIL n m ..." gets a message for each number and a DONE
// with the error flag; any other succeeds without rows.
QByteArray TdsListener::statementAnswer(const QByteArray &message, quint8 doneToken) const
{
    // A kept table's statements first: its columns may carry the names answered below.
    const QByteArray kept = tableAnswer(doneToken == 0xFE ? kRpc : kBatch, message);
    if (!kept.isEmpty())
        return kept;
    // These matches look for UCS-2 text anywhere in the raw message, headers and parameters
    // included, so they serve batches and RPCs alike; single-byte text is not found.
    if (message.contains(ucs2(QStringLiteral("@@SERVERNAME"))))
        return rows({{QStringLiteral("SUNUCU"), QStringLiteral("FAKE")},
                     {QStringLiteral("VERITABANI"), QStringLiteral("TARVO")},
                     {QStringLiteral("GRUPVERITABANI"), QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")}},
                    doneToken);
    if (message.contains(ucs2(QStringLiteral("sp_getapplock"))))
        return rows({{QStringLiteral("SONUC"), QString::number(m_lockResult)}}, doneToken);
    if (message.contains(ucs2(QStringLiteral("APPLOCK_MODE")))) {
        std::lock_guard<std::mutex> g(m_mutex);
        // Under the mutex, since setLockMode may change it from the test thread.
        return rows({{QStringLiteral("KIP"), m_lockMode}}, doneToken);
    }
    // A statement naming DOVREKPROC and holding SELECT gets one row with ID 1 and m_runRequest.
    if (message.contains(ucs2(QStringLiteral("DOVREKPROC"))) && message.contains(ucs2(QStringLiteral("SELECT"))))
        return rows({{QStringLiteral("DOVREKID"), QStringLiteral("1")}, {QStringLiteral("DOVREKPROC"), QString::number(m_runRequest)}},
                    doneToken);
    // Only digits and spaces after "FAIL " are read, each as a UCS-2 character with a zero high
    // byte: "FAIL 2627 3621 x" gives an error for 2627, the 3621 information message and a DONE
    // with the error status; "FAIL x" gives that DONE alone.
    const QByteArray marker = ucs2(QStringLiteral("FAIL "));
    int at = message.indexOf(marker);
    // Without the marker the statement succeeds with a bare DONE and no count.
    if (at < 0)
        return done(doneToken, 0);
    at += marker.size();
    QString numbers;
    while (at + 1 < message.size() && message.at(at + 1) == '\0'
           && (QChar::fromLatin1(message.at(at)).isDigit() || message.at(at) == ' ')) {
        numbers += QChar::fromLatin1(message.at(at));
        at += 2;
    }
    QByteArray out;
    for (const QString &n : numbers.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out += serverMessage(n.toInt());
    return out + done(doneToken, 0x0002);
}

QByteArray TdsListener::tableAnswer(quint8 type, const QByteArray &message) const
{
    // Held for the whole answer, since rows change here while the test may read them through
    // tableRows.
    std::lock_guard<std::mutex> g(m_mutex);
    // "FAIL n ..." in a value fails the statement as statementAnswer says, kept table or not.
    if (m_tables.isEmpty() || message.contains(ucs2(QStringLiteral("FAIL "))))
        return {};
    Call call;
    // RPCs are parsed for their statement and parameters, and an unreadable one is left to
    // statementAnswer; a batch has text only, so markers in it never find a parameter.
    if (type == kRpc) {
        const std::optional<Call> c = parseCall(message);
        if (!c)
            return {};
        call = *c;
    } else {
        call.statement = statementText(type, message);
    }
    const bool rpc = type == kRpc;
    // An RPC's intermediate DONE uses token 0xFF and its last 0xFE; a batch uses 0xFD for both.
    const quint8 inner = rpc ? 0xFF : 0xFD, last = rpc ? 0xFE : 0xFD;

    // The catalogue: the table named by the call's first parameter (or in a batch's text).
    const bool columns = call.procedure.compare(QLatin1String("sp_columns"), Qt::CaseInsensitive) == 0
                         || call.statement.contains(QLatin1String("sp_columns"), Qt::CaseInsensitive);
    const bool keys = call.procedure.compare(QLatin1String("sp_pkeys"), Qt::CaseInsensitive) == 0
                      || call.statement.contains(QLatin1String("sp_pkeys"), Qt::CaseInsensitive);
    KeptTable *table = nullptr;
    // Every table is tried and the last that matches is used.
    for (KeptTable &t : m_tables) {
        const QRegularExpression word(QStringLiteral("(^|[^\\w])\\[?%1\\]?($|[^\\w])").arg(QRegularExpression::escape(t.table.name)),
                                      QRegularExpression::CaseInsensitiveOption);
        // Catalogue calls name the table in their first parameter, NUL-trimmed; other statements
        // must hold the name as a whole word, bracketed or not: "FROM [CARI] WHERE" matches CARI
        // but not CARIHAR. A catalogue call in a batch has no parameters and uses the word match.
        const bool named = (columns || keys) && !call.parameters.isEmpty()
                               ? unterminated(call.parameters.first().value.toString()).compare(t.table.name, Qt::CaseInsensitive) == 0
                               : word.match(call.statement).hasMatch();
        if (named)
            table = &t;
    }
    if (!table)
        return {};
    const SqlTable &def = table->table;
    const QString nv = QStringLiteral("nvarchar(128)"), in = QStringLiteral("int");
    if (columns) {
        QList<QVariantList> rowList;
        // One row of 19 values per column, in the order of the 19 result columns below. Identity
        // columns report as not nullable with " identity" after the type name; for code 93
        // SQL_DATA_TYPE and SQL_DATETIME_SUB get 9 and 3, otherwise the code and NULL.
        for (int i = 0; i < def.columns.size(); ++i) {
            const SqlColumn &c = def.columns.at(i);
            const CatalogType t = catalogType(c.type);
            const bool nullable = !c.notNull && !c.identity;
            rowList.append({QStringLiteral("TARVO"), QStringLiteral("dbo"), def.name, c.name, t.code,
                            baseType(c.type) + (c.identity ? QStringLiteral(" identity") : QString()), t.size, t.size,
                            QVariant(), QVariant(), nullable ? 1 : 0, QVariant(), QVariant(), t.code == 93 ? 9 : t.code,
                            t.code == 93 ? 3 : QVariant(), QVariant(), i + 1,
                            nullable ? QStringLiteral("YES") : QStringLiteral("NO"), QVariant()});
        }
        return resultSet({{QStringLiteral("TABLE_QUALIFIER"), nv}, {QStringLiteral("TABLE_OWNER"), nv},
                          {QStringLiteral("TABLE_NAME"), nv},      {QStringLiteral("COLUMN_NAME"), nv},
                          {QStringLiteral("DATA_TYPE"), in},       {QStringLiteral("TYPE_NAME"), nv},
                          {QStringLiteral("PRECISION"), in},       {QStringLiteral("LENGTH"), in},
                          {QStringLiteral("SCALE"), in},           {QStringLiteral("RADIX"), in},
                          {QStringLiteral("NULLABLE"), in},        {QStringLiteral("REMARKS"), nv},
                          {QStringLiteral("COLUMN_DEF"), nv},      {QStringLiteral("SQL_DATA_TYPE"), in},
                          {QStringLiteral("SQL_DATETIME_SUB"), in}, {QStringLiteral("CHAR_OCTET_LENGTH"), in},
                          {QStringLiteral("ORDINAL_POSITION"), in}, {QStringLiteral("IS_NULLABLE"), nv},
                          {QStringLiteral("SS_DATA_TYPE"), in}},
                         rowList, last);
    }
    if (keys) {
        QList<QVariantList> rowList;
        // A table without a primary key column gets an empty result with a count of 0.
        if (!def.primaryKeyColumn.isEmpty())
            rowList.append({QStringLiteral("TARVO"), QStringLiteral("dbo"), def.name, def.primaryKeyColumn, 1, def.primaryKeyName});
        return resultSet({{QStringLiteral("TABLE_QUALIFIER"), nv}, {QStringLiteral("TABLE_OWNER"), nv},
                          {QStringLiteral("TABLE_NAME"), nv}, {QStringLiteral("COLUMN_NAME"), nv},
                          {QStringLiteral("KEY_SEQ"), in}, {QStringLiteral("PK_NAME"), nv}},
                         rowList, last);
    }

    // A marker's value: "@P<n>" is the n-th parameter of the statement.
    const auto marker = [&](const QString &text) -> const Parameter * {
        // "@P2" is the second parameter; a literal, an out-of-range number or anything else gives
        // nullptr, so the column is left alone.
        static const QRegularExpression p(QStringLiteral("^@P(\\d+)$"));
        const auto m = p.match(text.trimmed());
        const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
        return n >= 1 && n <= call.parameters.size() ? &call.parameters.at(n - 1) : nullptr;
    };
    const auto columnIndex = [&](const QString &name) {
        // Compared without brackets or prefix, ignoring case.
        for (int i = 0; i < def.columns.size(); ++i)
            if (def.columns.at(i).name.compare(unbracketed(name), Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };

    // Column and value lists are split on commas and paired by position; a value that is not a
    // marker leaves its column NULL.
    static const QRegularExpression insert(QStringLiteral("^\\s*INSERT\\s+INTO\\s+\\S+\\s*\\(([^)]*)\\)\\s*VALUES\\s*\\(([^)]*)\\)"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (const auto m = insert.match(call.statement); m.hasMatch()) {
        const QStringList names = m.captured(1).split(QLatin1Char(','));
        const QStringList values = m.captured(2).split(QLatin1Char(','));
        QVariantList row(def.columns.size());
        for (int i = 0; i < names.size(); ++i) {
            const int c = columnIndex(names.at(i));
            const Parameter *p = marker(values.value(i));
            if (c < 0 || !p)
                continue;
            // A type mismatch fails the whole statement with error 257 and the 3621 message before
            // any row is kept.
            if (!fits(p->type, def.columns.at(c).type))
                return serverMessage(257) + serverMessage(3621) + done(last, 0x0002);
            row[c] = asColumnValue(p->value, def.columns.at(c).type);
        }
        // Identity columns always take the next lastId, even when a value was given: two inserts
        // into a new table give 1 and 2.
        for (int c = 0; c < def.columns.size(); ++c)
            if (def.columns.at(c).identity)
                row[c] = ++table->lastId;
        table->rows.append(row);
        // A DONE with count 1. Without SCOPE_IDENTITY it becomes the final DONE; with it, this
        // intermediate DONE is followed by a one-row DOVREK_NEWID result holding the new lastId.
        QByteArray d = done(inner, 0x0011);
        qToLittleEndian<quint32>(1, d.data() + 5);
        if (!call.statement.contains(QLatin1String("SCOPE_IDENTITY"), Qt::CaseInsensitive)) {
            d[0] = char(last);
            d[1] = 0x10;
            return d;
        }
        return d + resultSet({{QStringLiteral("DOVREK_NEWID"), in}}, {{table->lastId}}, last);
    }

    // UPDATE <table> SET <column> = @P1, ... WHERE <key> = @Pn
    static const QRegularExpression update(QStringLiteral("^\\s*UPDATE\\s+\\S+\\s+SET\\s+(.*)\\s+WHERE\\s+(\\S+)\\s*=\\s*(@P\\d+)\\s*$"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::DotMatchesEverythingOption);
    // The WHERE must be a single key = marker at the end; assignments are split on commas as
    // column = marker, and unknown columns or literal values are skipped.
    if (const auto m = update.match(call.statement); m.hasMatch()) {
        QList<std::pair<int, QVariant>> changes;
        for (const QString &assignment : m.captured(1).split(QLatin1Char(','))) {
            const int c = columnIndex(assignment.section(QLatin1Char('='), 0, 0));
            const Parameter *p = marker(assignment.section(QLatin1Char('='), 1));
            if (c < 0 || !p)
                continue;
            // As for INSERT, a mismatch fails the statement before any row changes.
            if (!fits(p->type, def.columns.at(c).type))
                return serverMessage(257) + serverMessage(3621) + done(last, 0x0002);
            changes.append({c, asColumnValue(p->value, def.columns.at(c).type)});
        }
        const int k = columnIndex(m.captured(2));
        const Parameter *key = marker(m.captured(3));
        quint32 count = 0;
        // Rows match when the key column and the parameter have the same string form, so 3 and "3"
        // match; an unknown key column or marker matches nothing and the count stays 0.
        for (QVariantList &r : table->rows) {
            if (k < 0 || !key || r.value(k).toString() != key->value.toString())
                continue;
            for (const auto &[c, v] : std::as_const(changes))
                r[c] = v;
            ++count;
        }
        QByteArray d = done(last, 0x0010);
        qToLittleEndian<quint32>(count, d.data() + 5);
        return d;
    }

    static const QRegularExpression select(QStringLiteral("^\\s*SELECT\\b"), QRegularExpression::CaseInsensitiveOption);
    if (select.match(call.statement).hasMatch()) {
        // Only a trailing WHERE column = integer or marker filters; anything else, or an unknown
        // column, returns every row.
        static const QRegularExpression where(QStringLiteral("\\bWHERE\\s+(\\S+)\\s*=\\s*(-?\\d+|@P\\d+)\\s*$"),
                                              QRegularExpression::CaseInsensitiveOption);
        const auto w = where.match(call.statement);
        const int c = w.hasMatch() ? columnIndex(w.captured(1)) : -1;
        QVariant wanted;
        if (c >= 0) {
            const Parameter *p = marker(w.captured(2));
            // A literal is compared by string form like a parameter: WHERE ID = 3 keeps rows whose
            // ID reads "3".
            wanted = p ? p->value : QVariant(w.captured(2).toLongLong());
        }
        QList<QVariantList> rowList;
        for (const QVariantList &r : std::as_const(table->rows))
            if (c < 0 || r.value(c).toString() == wanted.toString())
                rowList.append(r);
        // Every column of the table goes out in declared order, whatever the select list names.
        QList<std::pair<QString, QString>> cols;
        for (const SqlColumn &col : def.columns)
            cols.append({col.name, col.type});
        return resultSet(cols, rowList, last);
    }
    // Other statements naming a kept table, DELETE among them, fall through to statementAnswer's
    // own rules.
    return {};
}
