/*
 * Builds and reads the JSON texts of MEDOS requests and answers, and converts MEDOS dates.
 * JsonTokenReader walks the text once by recursive descent and hands each token to a callback.
 * scan() wraps it so a reader sees only integer and string tokens, each paired with the most
 * recently read property name, at any nesting depth. The readers pick the field to fill by that
 * name. The array readers start a new element on their leading key (Id, HataKodu) and attach later
 * values to the last element. The builders join escaped strings and formatted numbers in a fixed
 * property order, and the date helpers turn invalid or unreadable dates into day 0.
 */
#include "medos/MEDOS_Fonksiyonlar.h"

#include "platform/AnsiCodec.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

// ---- token reader ---------------------------------------------------------------------

enum class Tok { StartObject, EndObject, StartArray, EndArray, PropertyName, String, Integer, Float, Bool, Null };

using TokenSink = std::function<void(Tok, const QString &text, qint64 integer)>;

// Reads a JSON text and hands over its tokens in order; nothing is kept but the nesting depth.
class JsonTokenReader
{
public:
    // The text and the sink are both held by reference, so both must outlive run(); scan() keeps
    // them as locals for that reason.
    JsonTokenReader(const QString &text, const TokenSink &sink) : m_s(text), m_sink(sink) {}

    // Reads top-level values one after another until the text ends, so a text such as "1 2" gives
    // two Integer tokens instead of an error; whitespace is skipped first so trailing blanks never
    // start a value.
    void run()
    {
        skipWs();
        while (m_pos < m_s.size()) {
            value(0);
            skipWs();
        }
    }

private:
    // A value nested more than 512 levels below the top one raises an error, which keeps the
    // recursion of value() bounded.
    static constexpr int MaxDepth = 512;

    // Always throws and reports the 1-based position (m_pos + 1); callers rely on it not returning
    // and carry on without an else.
    [[noreturn]] void fail(const QString &what) const
    {
        throw MedosJsonError(QStringLiteral("JSON okunamadı, %1. karakterde: %2").arg(m_pos + 1).arg(what));
    }

    // Only the four JSON whitespace characters are skipped; any other space character later fails
    // as an unexpected character.
    void skipWs()
    {
        while (m_pos < m_s.size()) {
            const QChar c = m_s.at(m_pos);
            if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                break;
            ++m_pos;
        }
    }

    // At the end of the text this gives a null QChar, which matches none of the characters it is
    // compared with, so the end falls through to the "expected" errors.
    QChar peek() const { return m_pos < m_s.size() ? m_s.at(m_pos) : QChar(); }

    void expect(QChar c)
    {
        skipWs();
        if (peek() != c)
            fail(m_pos < m_s.size() ? QStringLiteral("'%1' bekleniyordu, '%2' var").arg(c).arg(peek())
                                    : QStringLiteral("metnin sonunda '%1' bekleniyordu").arg(c));
        ++m_pos;
    }

    // Each container emits its Start token, its contents, then its End token, and every property
    // name is emitted just before its value; the depth grows by one per container level.
    void value(int depth)
    {
        if (depth > MaxDepth)
            fail(QStringLiteral("çok derin iç içe"));
        skipWs();
        if (m_pos >= m_s.size())
            fail(QStringLiteral("metnin sonunda değer bekleniyordu"));
        const QChar c = peek();
        if (c == QLatin1Char('{')) {
            ++m_pos;
            m_sink(Tok::StartObject, QString(), 0);
            skipWs();
            if (peek() == QLatin1Char('}')) {
                ++m_pos;
            } else {
                // After a comma another property must follow, so a trailing comma as in {"a":1,}
                // fails at the quote check below.
                for (;;) {
                    skipWs();
                    if (peek() != QLatin1Char('"'))
                        fail(QStringLiteral("özellik adı bekleniyordu"));
                    m_sink(Tok::PropertyName, string(), 0);
                    expect(QLatin1Char(':'));
                    value(depth + 1);
                    skipWs();
                    if (peek() == QLatin1Char(',')) {
                        ++m_pos;
                        continue;
                    }
                    expect(QLatin1Char('}'));
                    break;
                }
            }
            m_sink(Tok::EndObject, QString(), 0);
        } else if (c == QLatin1Char('[')) {
            ++m_pos;
            m_sink(Tok::StartArray, QString(), 0);
            skipWs();
            if (peek() == QLatin1Char(']')) {
                ++m_pos;
            } else {
                // After a comma value() is called again, so [1,] fails there with an unexpected
                // ']'.
                for (;;) {
                    value(depth + 1);
                    skipWs();
                    if (peek() == QLatin1Char(',')) {
                        ++m_pos;
                        continue;
                    }
                    expect(QLatin1Char(']'));
                    break;
                }
            }
            m_sink(Tok::EndArray, QString(), 0);
        } else if (c == QLatin1Char('"')) {
            m_sink(Tok::String, string(), 0);
        } else if (c == QLatin1Char('-') || c.isDigit()) {
            number();
        } else if (literal(QStringLiteral("true")) || literal(QStringLiteral("false"))) {
            m_sink(Tok::Bool, QString(), 0);
        } else if (literal(QStringLiteral("null"))) {
            m_sink(Tok::Null, QString(), 0);
        } else {
            fail(QStringLiteral("beklenmeyen karakter '%1'").arg(c));
        }
    }

    bool literal(const QString &word)
    {
        if (m_s.mid(m_pos, word.size()) != word)
            return false;
        m_pos += int(word.size());
        return true;
    }

    static int hexValue(QChar c)
    {
        const ushort u = c.unicode();
        if (u >= '0' && u <= '9') return u - '0';
        if (u >= 'a' && u <= 'f') return u - 'a' + 10;
        if (u >= 'A' && u <= 'F') return u - 'A' + 10;
        return -1;
    }

    // Called with m_pos on the opening quote; every character other than a backslash is copied as
    // it is, and the result is returned once the closing quote is consumed.
    QString string()
    {
        ++m_pos; // opening quote
        QString out;
        for (;;) {
            if (m_pos >= m_s.size())
                fail(QStringLiteral("metin kapanmamış"));
            const QChar c = m_s.at(m_pos++);
            if (c == QLatin1Char('"'))
                return out;
            if (c != QLatin1Char('\\')) {
                out.append(c);
                continue;
            }
            if (m_pos >= m_s.size())
                fail(QStringLiteral("metin kapanmamış"));
            const QChar e = m_s.at(m_pos++);
            switch (e.unicode()) {
            case '"': out.append(QLatin1Char('"')); break;
            case '\\': out.append(QLatin1Char('\\')); break;
            case '/': out.append(QLatin1Char('/')); break;
            case 'b': out.append(QChar(0x08)); break;
            case 'f': out.append(QChar(0x0C)); break;
            case 'n': out.append(QLatin1Char('\n')); break;
            case 'r': out.append(QLatin1Char('\r')); break;
            case 't': out.append(QLatin1Char('\t')); break;
            case 'u': {
                int v = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = m_pos < m_s.size() ? hexValue(m_s.at(m_pos)) : -1;
                    if (h < 0)
                        fail(QStringLiteral("hatalı \\u kaçışı"));
                    v = v * 16 + h;
                    ++m_pos;
                }
                out.append(QChar(char16_t(v)));
                break;
            }
            default:
                // Steps back so that the reported position is that of the bad escape letter, not
                // of the character after it.
                --m_pos;
                fail(QStringLiteral("hatalı kaçış '\\%1'").arg(e));
            }
        }
    }

    // Follows the JSON number grammar: an optional minus, either a single 0 or a run of digits, an
    // optional fraction and an optional exponent; after a leading 0 no further digits are taken.
    void number()
    {
        const int start = m_pos;
        bool integral = true;
        if (peek() == QLatin1Char('-'))
            ++m_pos;
        if (!peek().isDigit())
            fail(QStringLiteral("sayıda rakam bekleniyordu"));
        if (peek() == QLatin1Char('0')) {
            ++m_pos;
        } else {
            while (peek().isDigit())
                ++m_pos;
        }
        if (peek() == QLatin1Char('.')) {
            integral = false;
            ++m_pos;
            if (!peek().isDigit())
                fail(QStringLiteral("'.' sonrasında rakam bekleniyordu"));
            while (peek().isDigit())
                ++m_pos;
        }
        if (peek() == QLatin1Char('e') || peek() == QLatin1Char('E')) {
            integral = false;
            ++m_pos;
            if (peek() == QLatin1Char('+') || peek() == QLatin1Char('-'))
                ++m_pos;
            if (!peek().isDigit())
                fail(QStringLiteral("üste rakam bekleniyordu"));
            while (peek().isDigit())
                ++m_pos;
        }
        const QString text = m_s.mid(start, m_pos - start);
        // Only a number with no fraction or exponent that fits an int becomes an Integer token;
        // "3000000000" (above 2147483647) or "1.0" becomes a Float token, which scan() drops, so
        // the readers leave that field unchanged.
        if (integral) {
            bool ok = false;
            const qint64 v = text.toLongLong(&ok);
            if (ok && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
                m_sink(Tok::Integer, text, v);
                return;
            }
        }
        m_sink(Tok::Float, text, 0);
    }

    const QString &m_s;
    const TokenSink &m_sink;
    int m_pos = 0;
};

// The readers' loop: every integer or string token with the last property name read.
void scan(const QString &text, const std::function<void(const QString &property, Tok, const QString &, int)> &f)
{
    // Holds the last name read and is never reset when an object or array ends: in {"Id":[1,2]}
    // both 1 and 2 arrive under "Id", and a value before any property name arrives under an empty
    // name.
    QString last;
    const TokenSink sink = [&](Tok t, const QString &s, qint64 i) {
        if (t == Tok::PropertyName)
            last = s;
        else if (t == Tok::Integer || t == Tok::String)
            f(last, t, s, int(i));
    };
    JsonTokenReader(text, sink).run();
}

QString integerText(qint64 v)
{
    return QString::number(v);
}

} // namespace

// ---- builders -------------------------------------------------------------------------

QString MEDOS_JsonString(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(QLatin1Char('"'));
    for (const QChar c : text) {
        const ushort u = c.unicode();
        switch (u) {
        case '"': out.append(QLatin1String("\\\"")); break;
        case '\\': out.append(QLatin1String("\\\\")); break;
        case 0x08: out.append(QLatin1String("\\b")); break;
        case 0x0C: out.append(QLatin1String("\\f")); break;
        case '\n': out.append(QLatin1String("\\n")); break;
        case '\r': out.append(QLatin1String("\\r")); break;
        case '\t': out.append(QLatin1String("\\t")); break;
        default:
            if (u < 0x20 || u == 0x85 || u == 0x2028 || u == 0x2029)
                out.append(QStringLiteral("\\u") + QString::number(u, 16).rightJustified(4, QLatin1Char('0')).toUpper());
            else
                out.append(c);
        }
    }
    out.append(QLatin1Char('"'));
    return out;
}

QString MEDOS_JsonNumber(double v)
{
    // Non-finite values are written as the bare words NaN, Infinity and -Infinity.
    if (std::isnan(v))
        return QStringLiteral("NaN");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    // The == 0 test also catches -0.0, so it is written as "0", never "-0".
    if (v == 0)
        return QStringLiteral("0");
    // 15 significant digits, rounded once; then plain or scientific as the general format does.
    const QString e = QString::number(std::fabs(v), 'e', 14); // d.dddddddddddddde[+-]xx
    // Trace for 1234.5: e is "1.23450000000000e+03", digits become "123450000000000", then "12345"
    // once the zeros are chopped, and exp is 3, so the plain branch gives "1234" + ".5".
    const int ePos = int(e.indexOf(QLatin1Char('e')));
    QString digits = e.left(ePos);
    digits.remove(QLatin1Char('.'));
    const int exp = e.mid(ePos + 1).toInt();
    // Trailing zeros are removed but one digit always stays, so the digits of 1.0 become "1".
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    QString out = v < 0 ? QStringLiteral("-") : QString();
    // Exponents of 15 and up or below -5 use the scientific form without padding the exponent:
    // 1e20 gives "1E20", and 1.5e-6 gives "1.5E-6".
    if (exp >= 15 || exp < -5) {
        out += digits.left(1);
        if (digits.size() > 1)
            out += QLatin1Char('.') + digits.mid(1);
        out += QLatin1Char('E') + QString::number(exp);
    } else if (exp >= 0) {
        QString intPart = digits.left(exp + 1);
        // Pads the integer part when there are fewer digits than places: 12000 gives digits "12"
        // and exp 4, so "12" becomes "12000".
        while (intPart.size() < exp + 1)
            intPart += QLatin1Char('0');
        const QString frac = digits.mid(exp + 1);
        out += intPart;
        if (!frac.isEmpty())
            out += QLatin1Char('.') + frac;
    } else {
        // Small values get exp-1 zeros after "0.": 0.00012 has digits "12" and exp -4, giving "0."
        // + "000" + "12".
        out += QStringLiteral("0.") + QString(-exp - 1, QLatin1Char('0')) + digits;
    }
    return out;
}

namespace {
// The name goes in without escaping; every caller passes a fixed ASCII literal.
QString prop(const char *name, const QString &jsonValue)
{
    return QLatin1Char('"') + QLatin1String(name) + QStringLiteral("\":") + jsonValue;
}

// The item callback returns the object body without braces; the braces and the commas between
// items are added here, and an empty vector gives "[]".
template <typename T, typename F>
QString jsonArray(const QVector<T> &items, F item)
{
    QString out = QStringLiteral("[");
    for (int i = 0; i < items.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        out += QLatin1Char('{') + item(items.at(i)) + QLatin1Char('}');
    }
    return out + QLatin1Char(']');
}
} // namespace

// PaketNo and MenseKriteri are left out even when they are set; only the 325 builder below writes
// them.
QString MEDOS_MallarJSON(const MEDOS_Mallar_Array_Type &mallar)
{
    return jsonArray(mallar, [](const MEDOS_Mal_Type &m) {
        return prop("Bilgi", MEDOS_JsonString(m.Bilgi)) + QLatin1Char(',') + prop("Agirlik", MEDOS_JsonNumber(m.Agirlik))
            + QLatin1Char(',') + prop("BirimId", integerText(m.BirimId));
    });
}

QString MEDOS_MallarJSON_for325(const MEDOS_Mallar_Array_Type &mallar)
{
    return jsonArray(mallar, [](const MEDOS_Mal_Type &m) {
        return prop("PaketNo", MEDOS_JsonString(m.PaketNo)) + QLatin1Char(',')
            + prop("MenseKriteri", MEDOS_JsonString(m.MenseKriteri)) + QLatin1Char(',')
            + prop("Bilgi", MEDOS_JsonString(m.Bilgi)) + QLatin1Char(',') + prop("Agirlik", MEDOS_JsonNumber(m.Agirlik))
            + QLatin1Char(',') + prop("BirimId", integerText(m.BirimId));
    });
}

QString MEDOS_FaturalarJSON(const MEDOS_Faturalar_Array_Type &faturalar)
{
    return jsonArray(faturalar, [](const MEDOS_Fatura_Type &f) {
        // The date goes through MEDOS_DateFormat, so an invalid (NULL) invoice date is sent as
        // "0000-00-00".
        return prop("FaturaNo", MEDOS_JsonString(f.FaturaNo)) + QLatin1Char(',')
            + prop("FaturaTarihi", MEDOS_JsonString(MEDOS_DateFormat(f.FaturaTarihi))) + QLatin1Char(',')
            + prop("FaturaTutari", MEDOS_JsonNumber(f.FaturaTutari)) + QLatin1Char(',')
            + prop("FaturaDovizId", integerText(f.FaturaDovizId));
    });
}

QString MEDOS_EvraklarJSON(const MEDOS_Evraklar_Array_Type &evraklar)
{
    return jsonArray(evraklar, [](const MEDOS_Evrak_Type &e) {
        return prop("EvrakTurId", integerText(e.EvrakTurId)) + QLatin1Char(',')
            + prop("Uzanti", MEDOS_JsonString(e.Uzanti)) + QLatin1Char(',')
            + prop("EvrakBase64", MEDOS_JsonString(e.EvrakBase64));
    });
}

// ---- readers --------------------------------------------------------------------------

void MEDOS_Sonuc(const QString &sonuc, MEDOS_Sonuc_Type &out)
{
    // Only string values count, so a numeric Durum is ignored; a later occurrence at any depth
    // overwrites an earlier one.
    scan(sonuc, [&](const QString &p, Tok t, const QString &s, int) {
        if (t != Tok::String)
            return;
        if (p == QLatin1String("Durum"))
            out.Durum = s;
        else if (p == QLatin1String("Aciklama"))
            out.Aciklama = s;
    });
}

// Any integer "Id", nested or not, starts a new record, and values before the first Id are
// dropped; [{"Id":5,"Kodu":12,"Adi":"X"}] gives Id 5, Kodu "12" and Adi "X", and a field placed
// before Id in its object goes to the previous record.
void MEDOS_Veri(const QString &veri, MEDOS_Tablo_Array_Type &out)
{
    out.clear();
    scan(veri, [&](const QString &p, Tok t, const QString &s, int i) {
        if (t == Tok::Integer && p == QLatin1String("Id")) {
            MEDOS_Tablo_Type item;
            item.Id = i;
            out.append(item);
            return;
        }
        if (out.isEmpty())
            return;
        MEDOS_Tablo_Type &last = out.last();
        if (p == QLatin1String("Kodu"))
            last.Kodu = t == Tok::Integer ? QString::number(i) : s;
        else if (t != Tok::String)
            return;
        else if (p == QLatin1String("Adi"))
            last.Adi = s;
        else if (p == QLatin1String("BagliOlduguMudurlukAdi"))
            last.BagliOlduguMudurlukAdi = s;
        else if (p == QLatin1String("BagliOlduguMudurlukAdres"))
            last.BagliOlduguMudurlukAdres = s;
    });
}

void MEDOS_BelgeBilgi321_Veri(const QString &veri, MEDOS_BelgeBilgi321_Veri_Type &out)
{
    scan(veri, [&](const QString &p, Tok t, const QString &s, int i) {
        // Onay, Vize and Ret take only integers; a string or boolean under those names leaves the
        // earlier value, and an integer under a text field's name is ignored by the return below.
        if (t == Tok::Integer) {
            if (p == QLatin1String("Onay")) out.Onay = i;
            else if (p == QLatin1String("Vize")) out.Vize = i;
            else if (p == QLatin1String("Ret")) out.Ret = i;
            return;
        }
        if (p == QLatin1String("BelgeNo")) out.BelgeNo = s;
        else if (p == QLatin1String("OnayZamani")) out.OnayZamani = s;
        else if (p == QLatin1String("RetZamani")) out.RetZamani = s;
        else if (p == QLatin1String("RetGerekce")) out.RetGerekce = s;
        else if (p == QLatin1String("VizeZamani")) out.VizeZamani = s;
        else if (p == QLatin1String("GtbReferansNo")) out.GtbReferansNo = s;
        else if (p == QLatin1String("GtbGuid")) out.GtbGuid = s;
        else if (p == QLatin1String("BeyannameNo")) out.BeyannameNo = s;
        else if (p == QLatin1String("KapasiteRaporu")) out.KapasiteRaporu = s;
    });
}

void MEDOS_BelgeYazdir321_Veri(const QString &veri, MEDOS_BelgeYazdir321_Veri_Type &out)
{
    scan(veri, [&](const QString &p, Tok t, const QString &s, int) {
        // The Base64 text is stored as bytes through Ansi::fromUnicode, in the form the header's
        // comment describes.
        if (t == Tok::String && p == QLatin1String("PdfBase64"))
            out.PdfBase64 = Ansi::fromUnicode(s);
    });
}

bool MEDOS_HataVeriVar(const QString &veri)
{
    // A plain substring search, not a parse: the word anywhere, in a key or inside a string value,
    // counts, and malformed text never throws here.
    return veri.contains(QLatin1String("HataKodu"), Qt::CaseSensitive);
}

void MEDOS_Hata_Veri(const QString &veri, MEDOS_Hata_Array_Type &out)
{
    out.clear();
    // An integer HataKodu starts an entry; a HataAciklama before any code is dropped, and a second
    // one overwrites the first on the same entry.
    scan(veri, [&](const QString &p, Tok t, const QString &s, int i) {
        if (t == Tok::Integer && p == QLatin1String("HataKodu")) {
            MEDOS_Hata_Type h;
            h.HataKodu = i;
            out.append(h);
        } else if (t == Tok::String && p == QLatin1String("HataAciklama") && !out.isEmpty()) {
            out.last().HataAciklama = s;
        }
    });
}

// ---- dates ----------------------------------------------------------------------------

QDateTime MEDOS_ZeroDate()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QString MEDOS_DateFormat(const QDateTime &date)
{
    // Day 0 itself (1899-12-30) falls under the year test, so MEDOS_ZeroDate() is written as
    // "0000-00-00".
    if (!date.isValid() || date.date().year() < 1900)
        return QStringLiteral("0000-00-00");
    const QDate d = date.date();
    return QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day());
}

// The separators are never checked, only the six digit fields; "2021-03-04T05:06:07" gives 2021,
// 3, 4, 5, 6, 7.
QDateTime MEDOS_ReturnDateStrToDate(const QString &text)
{
    if (text.isEmpty())
        return MEDOS_ZeroDate();
    // 1-based positions 1-4, 6-7, 9-10, 12-13, 15-16, 18-19.
    static const int starts[6] = {0, 5, 8, 11, 14, 17};
    static const int lengths[6] = {4, 2, 2, 2, 2, 2};
    int f[6];
    for (int i = 0; i < 6; ++i) {
        const QString part = text.mid(starts[i], lengths[i]);
        bool ok = false;
        // An empty part leaves ok false, so every field must be there: a date-only text such as
        // "2021-03-04" has an empty hour part and gives day 0, not midnight.
        f[i] = part.isEmpty() ? 0 : part.toInt(&ok);
        if (!ok)
            return MEDOS_ZeroDate();
    }
    const QDate d(f[0], f[1], f[2]);
    const QTime t(f[3], f[4], f[5]);
    // Out-of-range fields such as month 13 or hour 24 make the QDate or QTime invalid and give day
    // 0.
    if (f[0] < 1 || f[0] > 9999 || !d.isValid() || !t.isValid())
        return MEDOS_ZeroDate();
    return QDateTime(d, t);
}
