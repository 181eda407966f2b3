/*
 * Asks the declaration information service about each row of the DsDosyaSorgu dataset and writes
 * the answer back into that row. run reopens the dataset, reads the credentials and address once
 * for the pass, and calls queryRow for each row, pausing before every call but the first. queryRow
 * posts the JSON body built by requestBody and routes the reply by the words it contains: a reply
 * with "beyannameNo" goes through mapAnswer, which writes each kFields entry to its column and
 * then calls updateInspectionLine; a reply with "hataKodu" records the first listed error;
 * anything else leaves the row unchanged. Other errors are written into the row as a failed
 * status, except those for which endsRun holds.
 */
#include "transfer/BeyannameSorgu.h"

#include "GumrukWSDL/GumrukService.h"
#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/AnsiCodec.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/StopRequest.h"
#include "platform/db/Dataset.h"
#include "platform/http/HttpClient.h"
#include "util/fonksiyonlar.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

namespace {

const QString kSiyah = SIYAH;
const QString kKirmizi = KIRMIZI;
// Appended to the host and port in builtInAddress when no address is configured.
const char kPath[] = "/BeyannameAPI/Beyanname/BeyannameBilgiGetir";

// The answer text could not be parsed where an object was needed.
class JsonParseError : public DovrekError
{
public:
    // Raised by parseObject when the reply is not JSON, or not a JSON object, where an object is
    // needed.
    explicit JsonParseError(const QString &message) : DovrekError(QStringLiteral("EJSONParseError"), message) {}
};

// A value of "beyannameBilgi" is missing or of the wrong kind.
class JsonMappingError : public DovrekError
{
public:
    // Raised by mapAnswer, isoDateTime and the error branch of queryRow for a missing member or a
    // member of the wrong kind.
    explicit JsonMappingError(const QString &message) : DovrekError(QStringLiteral("EJSONException"), message) {}
};

// How mapAnswer checks a member and turns it into a column value. GuardedDateTime differs from
// DateTime in allowing null and skipping empty and placeholder values, and JsonText keeps the
// reply's own text.
enum class Kind { Text, DateTime, GuardedDateTime, Amount, Boolean, JsonText };

// One reply member: key is looked up in the "beyannameBilgi" object, and column names the
// DsDosyaSorgu column it fills.
struct Field
{
    const char *key;
    const char *column;
    Kind kind;
};

// The answer's fields in the order they are written.
const Field kFields[] = {
    {"beyannameNo", "RS_BEYANNAMENO", Kind::Text},
    {"rejim", "RS_REJIM", Kind::Text},
    {"tescilTarihi", "RS_TESCILTARIHI", Kind::DateTime},
    {"kabulTarihi", "RS_KABULTARIHI", Kind::DateTime},
    {"kapanmaTarihi", "RS_KAPANMATARIHI", Kind::GuardedDateTime},
    {"imzaSahibi", "RS_IMZASAHIBI", Kind::Text},
    {"gumruk", "RS_GUMRUK", Kind::Text},
    {"tahsilatBankaAdi", "RS_TAHSILATBANKAADI", Kind::Text},
    {"tahsilatZamani", "RS_TAHSILATZAMANI", Kind::GuardedDateTime},
    {"tahsilatTutari", "RS_TAHSILATTUTARI", Kind::Amount},
    {"gonderici", "RS_GONDERICI", Kind::Text},
    {"alici", "RS_ALICI", Kind::Text},
    {"ekCeza", "RS_EKCEZA", Kind::Text},
    {"tahakkukEdilen", "RS_TAHAKKUKEDILEN", Kind::Amount},
    {"beyannameOzetBilgi", "RS_BEYANNAMEOZETBILGI", Kind::Text},
    {"muayeneDurum", "RS_MUAYENEDURUM", Kind::Text},
    {"statu", "RS_STATU", Kind::Text},
    {"muayeneTarihi", "RS_MUAYENETARIHI", Kind::GuardedDateTime},
    {"gumrukBitisTarihi", "RS_GUMRUKBITISTARIHI", Kind::GuardedDateTime},
    {"hat1", "RS_HAT1", Kind::Text},
    {"muayeneMemuru", "RS_MUAYENEMEMURU", Kind::Text},
    {"teslimSekli", "RS_TESLIMSEKLI", Kind::Text},
    {"odemeSekli", "RS_ODEMESEKLI", Kind::Text},
    {"toplamIstKiymet", "RS_TOPLAMISTKIYMET", Kind::Amount},
    {"faturaBedeli", "RS_FATURABEDELI", Kind::Amount},
    {"faturaDovizi", "RS_FATURADOVIZI", Kind::Text},
    {"navlun", "RS_NAVLUN", Kind::Amount},
    {"navlunDovizi", "RS_NAVLUNDOVIZI", Kind::Text},
    {"sigorta", "RS_SIGORTA", Kind::Amount},
    {"sigortaDovizi", "RS_SIGORTADOVIZI", Kind::Text},
    {"hat2", "RS_HAT2", Kind::Text},
    {"vergiler", "RS_VERGILER", Kind::Text},
    {"aciklama", "RS_ACIKLAMA", Kind::Text},
    {"iptalTarihi", "RS_IPTALTARIHI", Kind::GuardedDateTime},
    {"rejimBitisTarihi", "RS_REJIMBITISTARIHI", Kind::GuardedDateTime},
    {"duzeltmeVarmi", "RS_DUZELTMEVARMI", Kind::Boolean},
    {"sevkBildirimNo", "RS_SEVKBILDIRIMNO", Kind::Text},
    {"mesaiBilgileri", "RS_MESAIBILGILERI", Kind::Text},
    {"ekTahakkukCezaKarariBilgileri", "RS_EKTAHAKKUKCEZAKARARIBILGILERI", Kind::Text},
    {"dogrulamaUrl", "RS_DOGRULAMAURL", Kind::Text},
    {"basitlestirilmisUsulKodu", "RS_BASITLESTIRILMISUSULKODU", Kind::Text},
    {"kalemAcmaMiktarBilgileri", "RS_KALEMACMAMIKTARBILGILERI", Kind::JsonText},
};

void appendEscape(QByteArray &out, char16_t u)
{
    out += "\\u";
    out += QByteArray::number(int(u), 16).toUpper().rightJustified(4, '0');
}

// JSON text that stays ASCII: control characters and everything above U+007F as \u escapes
// (one per UTF-16 code unit), so no code page can spoil it on the way.
QByteArray asciiString(const QString &s)
{
    // The reserve covers the two quotes and one byte per character, so escapes can only make the
    // buffer grow.
    QByteArray out;
    out.reserve(s.size() + 2);
    out += '"';
    // Characters outside the Basic Multilingual Plane are two UTF-16 code units, so they come out
    // as two escapes that together form the JSON surrogate pair. U+007F itself is above the cutoff
    // test and is written as it stands.
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u == '"')
            out += "\\\"";
        else if (u == '\\')
            out += "\\\\";
        else if (u < 0x20 || u > 0x7F)
            appendEscape(out, u);
        else
            out += char(u);
    }
    out += '"';
    return out;
}

// Where a member's value stands in an answer text that QJsonDocument has accepted (Qt gives
// no source positions). It follows the text's structure as leniently as Qt reads it, and of a
// name that stands twice in one object takes the last, the one QJsonDocument keeps.
class JsonSpan
{
public:
    // Only a view is held, so the text must outlive the JsonSpan. mapAnswer builds one from
    // answerText for a single lookup.
    explicit JsonSpan(QStringView text) : m_text(text) {}

    // The value reached from the top-level object through `path`; empty when it is missing.
    std::optional<QStringView> member(std::initializer_list<QLatin1String> path)
    {
        // Every lookup starts again from the top of the text, so one object can serve several
        // member calls.
        m_pos = 0;
        if (m_pos < m_text.size() && m_text[m_pos] == QChar(0xFEFF)) // byte-order mark
            ++m_pos;
        skipSpace();
        qsizetype start = m_pos, end = m_text.size();
        // Each name is searched inside the value found for the name before it. For the path
        // beyannameBilgi, kalemAcmaMiktarBilgileri, the second search starts at the first
        // character of the beyannameBilgi value. If a value on the path is not an object, the
        // search fails.
        for (const QLatin1String name : path) {
            m_pos = start;
            const std::optional<std::pair<qsizetype, qsizetype>> found = lastMember(name);
            if (!found)
                return std::nullopt;
            std::tie(start, end) = *found;
        }
        // The slice runs from the value's first character to just past its last one, with no
        // surrounding space, so it is exactly the text the reply wrote.
        return m_text.sliced(start, end - start);
    }

private:
    static bool isSpace(QChar c)
    {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    }
    bool at(char c) const { return m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(c); }
    void skipSpace()
    {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
            ++m_pos;
    }

    // The span of the last member `name` of the object at the position.
    std::optional<std::pair<qsizetype, qsizetype>> lastMember(QLatin1String name)
    {
        // Fails unless the position stands on an opening brace. An empty object yields no member
        // but is not an error.
        if (!at('{'))
            return std::nullopt;
        ++m_pos;
        skipSpace();
        std::optional<std::pair<qsizetype, qsizetype>> found;
        if (at('}'))
            return found;
        for (;;) {
            QString key;
            if (!string(&key))
                return std::nullopt;
            skipSpace();
            if (!at(':'))
                return std::nullopt;
            ++m_pos;
            skipSpace();
            const qsizetype start = m_pos;
            if (!value())
                return std::nullopt;
            // A later member with the same name overwrites found, which matches the value
            // QJsonDocument keeps for a repeated name.
            if (key == name)
                found = std::make_pair(start, m_pos);
            skipSpace();
            if (at('}'))
                return found;
            if (!at(','))
                return std::nullopt;
            ++m_pos;
            skipSpace();
        }
    }

    // Steps over a string; `decoded` (when given) gets its text.
    bool string(QString *decoded = nullptr)
    {
        // Only the key strings are decoded, so that they can be compared with the searched name.
        // Value strings are only skipped over.
        if (!at('"'))
            return false;
        for (++m_pos; m_pos < m_text.size(); ++m_pos) {
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char('"')) {
                ++m_pos;
                return true;
            }
            if (c != QLatin1Char('\\')) {
                if (decoded)
                    decoded->append(c);
                continue;
            }
            // A backslash at the very end of the text leaves the string unterminated.
            if (++m_pos >= m_text.size())
                return false;
            const QChar e = m_text[m_pos];
            if (!decoded)
                continue;
            switch (e.unicode()) {
            case 'b': decoded->append(QChar(0x08)); break;
            case 'f': decoded->append(QChar(0x0C)); break;
            case 'n': decoded->append(QLatin1Char('\n')); break;
            case 'r': decoded->append(QLatin1Char('\r')); break;
            case 't': decoded->append(QLatin1Char('\t')); break;
            // Takes up to four hex digits after the u. If they parse and the text continues past
            // them, the position moves onto the last digit and the loop's increment steps past it.
            // Otherwise only the letter is consumed and nothing is appended.
            case 'u': {
                bool ok = false;
                const ushort u = m_text.sliced(m_pos + 1, qMin<qsizetype>(4, m_text.size() - m_pos - 1)).toUShort(&ok, 16);
                if (ok && m_pos + 4 < m_text.size()) {
                    decoded->append(QChar(u));
                    m_pos += 4;
                }
                break;
            }
            default: decoded->append(e); // \" \\ \/, and any other as the letter itself
            }
        }
        return false;
    }

    // Steps over any value: a string, an object or array with all inside it, or a number or
    // word (up to the next delimiter).
    bool value()
    {
        if (at('"'))
            return string();
        // Brackets are counted by depth without checking that each closer matches its opener.
        // Strings are stepped over as a whole, so a brace or bracket inside a string does not
        // change the depth.
        if (at('{') || at('[')) {
            int depth = 0;
            while (m_pos < m_text.size()) {
                const QChar c = m_text[m_pos];
                if (c == QLatin1Char('"')) {
                    if (!string())
                        return false;
                    continue;
                }
                if (c == QLatin1Char('{') || c == QLatin1Char('['))
                    ++depth;
                else if ((c == QLatin1Char('}') || c == QLatin1Char(']')) && --depth == 0) {
                    ++m_pos;
                    return true;
                }
                ++m_pos;
            }
            return false;
        }
        const qsizetype start = m_pos;
        // A number, true, false or null ends at space or at any of , : ] }. An empty run, such as
        // a value missing before a comma, counts as failure.
        while (m_pos < m_text.size() && !isSpace(m_text[m_pos]) && !QStringView(u",:]}").contains(m_text[m_pos]))
            ++m_pos;
        return m_pos > start;
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

// A JSON text as a varchar column keeps it under the code-page rule, without loss: a
// character that the code page lacks becomes its \u escape (such a character can only stand
// inside a string, where the escape means the same).
QString codePageJson(QStringView json)
{
    QString out;
    out.reserve(json.size());
    for (const QChar c : json) {
        if (Ansi::canEncode(c)) {
            out.append(c);
        } else {
            QByteArray e;
            appendEscape(e, c.unicode());
            out.append(QLatin1String(e));
        }
    }
    return out;
}

QJsonObject parseObject(const QString &text)
{
    QJsonParseError err;
    // The error offset refers to the UTF-8 bytes of the text, not to its characters.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        throw JsonParseError(QStringLiteral("Cevap geçerli bir JSON değil: %1 (%2. baytta)")
                                 .arg(err.errorString())
                                 .arg(err.offset));
    if (!doc.isObject())
        throw JsonParseError(QStringLiteral("Cevap bir JSON nesnesi değil"));
    return doc.object();
}

// ISO 8601 date-time as the ministry writes it; an offset, when given, is not applied: the
// stored times are the declaration's local times.
QDateTime isoDateTime(const QString &key, const QString &text)
{
    // Accepts a date alone or a date with hours and minutes, optional seconds and an optional
    // fraction after a dot or comma. A T or a space may separate date and time. A trailing Z or
    // offset is matched only so that it can be ignored.
    static const QRegularExpression re(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?)?(?:Z|[+-]\\d{2}(?::?\\d{2})?)?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // The fraction becomes milliseconds by keeping its first three digits and padding on the
        // right: ".5" gives 500, and ".12345" gives 123.
        const QString ms = m.captured(7).left(3).leftJustified(3, QLatin1Char('0'));
        const QTime t(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                      m.captured(7).isEmpty() ? 0 : ms.toInt());
        // A text that matches the pattern can still name an impossible day or hour. That case
        // fails the same way as a text that does not match.
        if (d.isValid() && t.isValid())
            return QDateTime(d, t);
    }
    throw JsonMappingError(QStringLiteral("\"%1\" is not a valid ISO 8601 date-time: '%2'").arg(key, text));
}

void defaultWait(int ms)
{
    // Blocks the calling thread for the whole pause.
    QThread::msleep(ulong(ms));
}

} // namespace

// m_wait starts as the blocking sleep. When it is empty, queryRow skips the pause and only prints
// the message.
BeyannameSorgu::BeyannameSorgu(RunContext &ctx) : m_ctx(ctx), m_wait(defaultWait) {}

QString BeyannameSorgu::builtInAddress(const QString &egeHost)
{
    // Used only when no address is configured. The host comes from gumruk::providerHost, fixed to
    // port 8443 and the service path.
    return QStringLiteral("https://") + gumruk::providerHost(egeHost) + QStringLiteral(":8443") + QLatin1String(kPath);
}

QString BeyannameSorgu::address(const TDM1 &dm)
{
    // Surrounding space in the setting is ignored. A setting that is only blanks counts as unset.
    const QString configured = dm.settings().BeyannameAPIAdres.trimmed();
    return configured.isEmpty() ? builtInAddress(dm.settings().EGEHost) : configured;
}

// Every value goes through asciiString, so the body is pure ASCII whatever the input holds.
QByteArray BeyannameSorgu::requestBody(const QString &musavirTC, const QString &musavirSifre,
                                       const QString &beyannameNo)
{
    return QByteArray("{\"musavirTC\":") + asciiString(musavirTC) + ",\"musavirSifre\":" + asciiString(musavirSifre)
        + ",\"beyannameNo\":" + asciiString(beyannameNo) + '}';
}

// Both the ASCII and the dotted Turkish spelling of two of the colours are accepted. The
// comparison is exact and case-sensitive, and any other text, empty included, gives 0.
int BeyannameSorgu::hatDurumu(const QString &renk)
{
    if (renk == QLatin1String("SARI"))
        return 1;
    if (renk == QLatin1String("MAVI") || renk == QStringLiteral("MAVİ"))
        return 2;
    if (renk == QLatin1String("KIRMIZI"))
        return 3;
    if (renk == QLatin1String("YESIL") || renk == QStringLiteral("YEŞİL"))
        return 4;
    return 0;
}

bool BeyannameSorgu::isHatRengi(const QString &renk)
{
    return hatDurumu(renk) != 0;
}

void BeyannameSorgu::run()
{
    TDM1 &dm = m_ctx.dm;
    // The credentials and the address as they are at the start of this pass.
    m_user = dm.KullaniciAdi;
    m_password = dm.Sifre;
    m_address = address(dm);

    Dataset &ds = dm.DsDosyaSorgu;
    // Closing and reopening refetches the rows. Rows whose status a previous pass changed can then
    // drop out, depending on the dataset's query.
    ds.close();
    ds.open();
    if (ds.isEmpty()) {
        ds.close();
        return;
    }
    ds.first();
    // Lets queryRow skip the pause before the first call only.
    bool first = true;
    while (!ds.eof()) {
        queryRow(first);
        first = false;
        ds.next();
    }
    ds.close();
}

void BeyannameSorgu::queryRow(bool first)
{
    ConsoleSink &console = m_ctx.console;
    Dataset &ds = m_ctx.dm.DsDosyaSorgu;

    // After a stop no further declaration is asked for.
    stop::throwIfRequested();
    if (!first) {
        console.KonsolaYaz(QStringLiteral("1 saniye bekleniyor..."), kSiyah);
        if (m_wait)
            m_wait(PauseMs);
    }
    const QString beyannameNo = ds.asString(QStringLiteral("BEYANNAMENO"));
    console.KonsolaYaz(QStringLiteral("Dosya sorgulama servisi çağrılıyor -> ") + beyannameNo, kSiyah);

    const QByteArray body = requestBody(ds.asString(QStringLiteral("MUSAVIRTC")),
                                        ds.asString(QStringLiteral("MUSAVIRSIFRE")), beyannameNo);

    try {
        // The HTTP request uses basic authentication with the data module's user and password,
        // while the adviser's credentials from the row travel in the body.
        http::HttpOptions options;
        options.client = m_ctx.dm.httpClient;
        options.basicAuth = true;
        options.userName = m_user;
        options.password = m_password;
        options.useProxy = false;
        options.timeoutMs = m_timeoutMs;
        const http::Response response =
            http::post(m_address, body,
                       {{"Content-Type", "application/json"}, {"Accept", "application/json"}}, options);
        // Both branches below look for a word in the text before anything is parsed. A reply that
        // contains both words goes through both, and the error branch then overwrites the error
        // fields.
        const QString text = QString::fromUtf8(response.body);
        bool recognised = false;

        if (!text.isEmpty() && text.contains(QLatin1String("beyannameNo"))) {
            recognised = true;
            ds.edit();
            // A reply that contains the word but does not parse throws here, before the inner try,
            // so the outer catch writes the error into the row that is already in edit.
            const QJsonObject answer = parseObject(text);
            // The raw reply is stored before mapping. It stays in the row, together with any
            // columns mapAnswer filled before it failed, because the row is posted after the inner
            // catch as well.
            ds.setValue(QStringLiteral("SONUCJSON"), text);
            ds.setValue(QStringLiteral("RS_HATAKODU"), QString());
            ds.setValue(QStringLiteral("RS_HATAACIKLAMASI"), QString());
            try {
                const QJsonValue bilgi = answer.value(QLatin1String("beyannameBilgi"));
                if (!bilgi.isObject())
                    throw JsonMappingError(QStringLiteral("\"beyannameBilgi\" is missing or not an object"));
                mapAnswer(bilgi.toObject(), text);
            } catch (const std::exception &) {
                const QString hata = QStringLiteral("JSON Parsing error. Check the JSON content");
                ds.setValue(QStringLiteral("MESAJSTATU"), DeclarationQueryStatus::Failed);
                ds.setValue(QStringLiteral("RS_HATAKODU"), DeclarationQueryStatus::FailedCode);
                ds.setValue(QStringLiteral("RS_HATAACIKLAMASI"), hata);
                console.KonsolaYaz(QStringLiteral("HATA: ") + hata, kKirmizi);
            }
            ds.post();
        }

        if (!text.isEmpty() && text.contains(QLatin1String("hataKodu"))) {
            recognised = true;
            ds.edit();
            const QJsonObject answer = parseObject(text);
            const QJsonValue hatalar = answer.value(QLatin1String("hatalar"));
            // Only the first entry of "hatalar" is read. A missing, empty or non-object list
            // throws to the outer catch with the row still in edit.
            if (!hatalar.isArray() || hatalar.toArray().isEmpty() || !hatalar.toArray().first().isObject())
                throw JsonMappingError(QStringLiteral("\"hatalar\" is missing, empty or not an array of objects"));
            const QJsonObject ilk = hatalar.toArray().first().toObject();
            const auto textOf = [](const QJsonValue &v) {
                // A numeric error code is written as text with up to 15 significant digits, so
                // that an integer code keeps all of its digits.
                return v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble(), 'g', 15) : QString();
            };
            ds.setValue(QStringLiteral("RS_HATAKODU"), textOf(ilk.value(QLatin1String("hataKodu"))));
            ds.setValue(QStringLiteral("RS_HATAACIKLAMASI"), textOf(ilk.value(QLatin1String("hataAciklamasi"))));
            ds.setValue(QStringLiteral("MESAJSTATU"), DeclarationQueryStatus::Failed);
            console.KonsolaYaz(QStringLiteral("HATA: ") + ds.asString(QStringLiteral("RS_HATAKODU")) + QStringLiteral(" - ")
                                   + ds.asString(QStringLiteral("RS_HATAACIKLAMASI")),
                               kKirmizi);
            ds.post();
        }

        if (!recognised) {
            // Neither an answer nor an error: the row stays at 0 and is asked again next run.
            const QString status = QStringLiteral("HTTP %1").arg(response.status)
                + (response.reason.isEmpty() ? QString() : QLatin1Char(' ') + QString::fromLatin1(response.reason));
            console.KonsolaYaz(QStringLiteral("HATA: Dosya sorgulama servisinden beyanname bilgisi gelmedi (") + status
                                   + QStringLiteral("), sonraki çalışmada tekrar sorulacak -> ") + beyannameNo,
                               kKirmizi);
        }
    } catch (const std::exception &e) {
        // A database that refuses work ends the run: no further declaration is asked for.
        if (endsRun(e))
            throw;
        const QString hata = QStringLiteral("Hata Sınıfı = ") + errorClassName(e) + QStringLiteral(" Hata Mesajı = ")
            + errorText(e);
        console.KonsolaYaz(hata, kSiyah);
        // Values still pending (a post that failed) would fail again; only the error values go in.
        if (ds.state() == Dataset::State::Edit || ds.state() == Dataset::State::Insert)
            ds.cancel();
        ds.edit();
        ds.setValue(QStringLiteral("MESAJSTATU"), DeclarationQueryStatus::Failed);
        ds.setValue(QStringLiteral("RS_HATAKODU"), DeclarationQueryStatus::FailedCode);
        ds.setValue(QStringLiteral("RS_HATAACIKLAMASI"), hata);
        ds.post();
        console.KonsolaYaz(QStringLiteral("HATA: ") + hata, kKirmizi);
    }
}

void BeyannameSorgu::mapAnswer(const QJsonObject &bilgi, const QString &answerText)
{
    Dataset &ds = m_ctx.dm.DsDosyaSorgu;
    // Members are checked in table order. At the first missing or wrong member the function
    // throws, and the columns written before it keep their new values.
    for (const Field &f : kFields) {
        const QString key = QString::fromLatin1(f.key);
        const QString column = QString::fromLatin1(f.column);
        // Every member must be present, even with a null value. Only the Text, GuardedDateTime and
        // JsonText kinds accept null.
        if (!bilgi.contains(key))
            throw JsonMappingError(QStringLiteral("\"%1\" is missing").arg(key));
        const QJsonValue v = bilgi.value(key);
        const auto wrongKind = [&key](const char *kind) {
            return JsonMappingError(QStringLiteral("\"%1\" is not a %2").arg(key, QLatin1String(kind)));
        };
        switch (f.kind) {
        case Kind::Text:
            // A null reads as empty text.
            if (!v.isString() && !v.isNull())
                throw wrongKind("string");
            ds.setValue(column, v.toString());
            break;
        case Kind::DateTime:
            if (!v.isString())
                throw wrongKind("date-time text");
            ds.setValue(column, isoDateTime(key, v.toString()));
            break;
        case Kind::GuardedDateTime: {
            if (!v.isString() && !v.isNull())
                throw wrongKind("date-time text");
            const QString text = v.toString();
            // An empty text and the service's zero placeholder leave the column as it was, instead
            // of storing a date.
            if (!text.isEmpty() && text != QLatin1String("0001-01-01T00:00:00"))
                ds.setValue(column, isoDateTime(key, text));
            break;
        }
        case Kind::Amount:
            if (!v.isDouble())
                throw wrongKind("number");
            // A currency value: four decimals.
            ds.setValue(column, std::round(v.toDouble() * 10000.0) / 10000.0);
            break;
        case Kind::Boolean:
            if (!v.isBool())
                throw wrongKind("Boolean");
            ds.setValue(column, v.toBool());
            break;
        case Kind::JsonText:
            // An array, object or number as the answer wrote it: re-serialising would sort the
            // members and change numbers (2.50, 1e2, integers above 2^53).
            if (v.isArray() || v.isObject() || v.isDouble()) {
                // The span comes from the raw reply, so it is the same text the reply sent. If
                // JsonSpan cannot locate it, the mapping fails.
                const std::optional<QStringView> own =
                    JsonSpan(answerText).member({QLatin1String("beyannameBilgi"), QLatin1String(f.key)});
                if (!own)
                    throw JsonMappingError(QStringLiteral("Cevapta \"%1\" metni bulunamadı").arg(key));
                ds.setValue(column, codePageJson(*own));
            } else if (v.isBool())
                ds.setValue(column, v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
            else
                ds.setValue(column, v.toString());
            break;
        }
    }
    // The number printed is the row's BEYANNAMENO column, not the "beyannameNo" member of the
    // reply.
    const QString beyannameNo = ds.asString(QStringLiteral("BEYANNAMENO"));
    ds.setValue(QStringLiteral("MESAJSTATU"), DeclarationQueryStatus::Answered);
    m_ctx.console.KonsolaYaz(QStringLiteral("Beyanname bilgileri getirildi -> ") + beyannameNo, kSiyah);
    // Runs only after every field has been set and while the row is still in edit, so it reads the
    // line values just written.
    updateInspectionLine(ds.asString(QStringLiteral("RS_HAT1")), ds.asString(QStringLiteral("RS_HAT2")));
}

void BeyannameSorgu::updateInspectionLine(const QString &hat1, const QString &hat2)
{
    // Nothing is written unless the first line value is one of the colours that hatDurumu knows.
    if (!isHatRengi(hat1))
        return;
    TDM1 &dm = m_ctx.dm;
    const QVariant dosyaId = dm.DsDosyaSorgu.value(QStringLiteral("DOSYAID"));
    std::unique_ptr<Dataset> q;
    const bool open = OpenADOQuery(dm.TarvoDB, q,
                                   QStringLiteral("SELECT FAALIYETRAPOREKID,DOSYAID,HATDURUMU FROM FAALIYETRAPOREK "
                                                  "WHERE DOSYAID = :DOSYAID"),
                                   {{QStringLiteral("DOSYAID"), dosyaId}});
    if (!open) {
        CloseADOQuery(q);
        throw DatabaseError(QStringLiteral("FAALIYETRAPOREK okunamadı"));
    }
    try {
        if (!q->isEmpty()) {
            q->first();
            q->edit();
        } else {
            q->append();
            q->setValue(QStringLiteral("DOSYAID"), dosyaId);
        }
        // The second line wins when it is not empty. With hat1 "SARI", an empty hat2 gives 1, hat2
        // "KIRMIZI" gives 3, and an unknown hat2 gives 0.
        const int code = hatDurumu(hat2.isEmpty() ? hat1 : hat2);
        // An empty HATDURUMU reads as 0; an unchanged code leaves the row (an appended one is dropped).
        if (q->asInteger(QStringLiteral("HATDURUMU")) == code) {
            q->cancel();
        } else {
            q->setValue(QStringLiteral("HATDURUMU"), code);
            q->post();
        }
    } catch (...) {
        // Closes the query on any failure before the error goes on to queryRow's handler.
        CloseADOQuery(q);
        throw;
    }
    CloseADOQuery(q);
}

void GumrukDosyaSorgulamaYap(RunContext &ctx)
{
    // A new object per call, so each pass reads the credentials, the address and the default wait
    // afresh.
    BeyannameSorgu(ctx).run();
}
