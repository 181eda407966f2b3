/*
 * Holds shared steps of the send and query phases. FMSLogYaz appends lines to FMSLog.txt in the
 * application directory, keeping whatever text encoding the file already has, and logYaz calls it
 * only when fazlaMesaiLog is set. readSendAnswer and recordAccepted turn a service's XML answer
 * into an accepted outcome for a queue row: they post it, then run the console lines, then log the
 * XML and write sonuc.xml. The remaining functions call IslemSonucGetir and pick its root XML, its
 * schema, its error list and its approval flag out of the result.
 */
#include "transfer/MesaiOrtak.h"

#include "GumrukWSDL/EGE_GUMRUK_WS_PROD.h"
#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/AnsiCodec.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "platform/soap/XmlNode.h"
#include "transfer/GonderimOrtak.h"
#include "transfer/OutcomePost.h"
#include "transfer/RunContext.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace mesai {

namespace {
enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Splits on \r, \n or \r\n, counting each as one break. No empty line is added after a final
// break. For example, "a\r\nb\n" gives ["a","b"], and "a\n\nb" gives ["a","","b"].
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}
}

// The whole file is read, extended and rewritten. A file that does not exist yet is written as
// Ansi with no byte-order mark.
void FMSLogYaz(const QString &dir, const QString &separator, const QStringList &texts)
{
    const QString path = QDir(dir).filePath(QStringLiteral("FMSLog.txt"));
    Encoding enc = Encoding::Ansi;
    QStringList lines;
    QFile in(path);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            throw DovrekError(QStringLiteral("EFOpenError"),
                              QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(path), in.errorString()));
        QByteArray bytes = in.readAll();
        in.close();
        QString text;
        // The encoding is taken from the byte-order mark, which is stripped before decoding. A
        // file with no mark is decoded as Ansi.
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            enc = Encoding::Utf8;
            text = QString::fromUtf8(bytes.mid(3));
        } else if (bytes.startsWith("\xFF\xFE")) {
            enc = Encoding::Utf16LE;
            QStringDecoder d(QStringDecoder::Utf16LE);
            text = d(bytes.mid(2));
        } else if (bytes.startsWith("\xFE\xFF")) {
            enc = Encoding::Utf16BE;
            QStringDecoder d(QStringDecoder::Utf16BE);
            text = d(bytes.mid(2));
        } else {
            text = Ansi::toUnicode(bytes);
        }
        lines = splitLines(text);
    }
    // The separator comes first, then each text's lines. A text with no lines still adds one empty
    // line.
    lines.append(separator);
    for (const QString &t : texts)
        lines.append(splitLines(t).isEmpty() ? QStringList{QString()} : splitLines(t));

    QString out;
    for (const QString &l : std::as_const(lines))
        out += l + QStringLiteral("\r\n");
    QByteArray bytes;
    // The file is written back with the encoding it was read in, and the same mark is put back in
    // front.
    switch (enc) {
    case Encoding::Ansi: bytes = Ansi::fromUnicode(out); break;
    case Encoding::Utf8: bytes = QByteArray("\xEF\xBB\xBF") + out.toUtf8(); break;
    case Encoding::Utf16LE: {
        QStringEncoder e(QStringEncoder::Utf16LE);
        bytes = QByteArray("\xFF\xFE") + QByteArray(e(out));
        break;
    }
    case Encoding::Utf16BE: {
        QStringEncoder e(QStringEncoder::Utf16BE);
        bytes = QByteArray("\xFE\xFF") + QByteArray(e(out));
        break;
    }
    }
    gonderim::dosyaYaz(path, bytes);
}

void logYaz(RunContext &ctx, const QString &separator, const QStringList &texts)
{
    logYaz(ctx, separator, [&] { return texts; });
}

// texts is called only when logging is on, so the lines are not built at all otherwise.
void logYaz(RunContext &ctx, const QString &separator, const std::function<QStringList()> &texts)
{
    if (ctx.options.fazlaMesaiLog)
        FMSLogYaz(ctx.dm.appDir(), separator, texts());
}

bool SendAnswer::isResponse() const
{
    // Counts as a Response only if the top element named Response also has a first child for
    // gonderim::ilkCocuk to return.
    return top && top->isElement() && top->localName() == QLatin1String("Response") && gonderim::ilkCocuk(*top);
}

bool SendAnswer::isError() const
{
    return top && top->isElement() && top->localName() == QLatin1String("Error");
}

SendAnswer readSendAnswer(RunContext &ctx, const QString &xml)
{
    SendAnswer a;
    a.bytes = gonderim::utf8Bom(xml);
    a.doc = gonderim::xmlBaytYukle(a.bytes);
    // top stays null when the parsed document has no children. SendAnswer's checks test for this
    // before using it.
    a.top = a.doc->childCount() > 0 ? a.doc->child(0) : nullptr;
    a.guid = gonderim::cevapMetni(ctx, a.top, QStringLiteral("Guid"), &a.guidUnreadable);
    a.durum = gonderim::cevapMetni(ctx, a.top, QStringLiteral("Durum"));
    a.message = gonderim::cevapMetni(ctx, a.top, QStringLiteral("Message"));
    return a;
}

AcceptedOutcome talep(Dataset &row, const QStringList &requestFields)
{
    AcceptedOutcome o(row.asString(QStringLiteral("REFID")));
    o.addRow(row, {QStringLiteral("STATU")}, requestFields);
    return o;
}

void recordAccepted(RunContext &ctx, Dataset &row, const QString &xml, const QString &logSeparator,
                    const QStringList &requestFields, const std::function<void(const SendAnswer &, AcceptedOutcome &)> &fill,
                    const std::function<void()> &lines)
{
    const SendAnswer a = readSendAnswer(ctx, xml);
    AcceptedOutcome o = talep(row, requestFields);
    o.guid = a.guid;
    // A Response whose Guid could not be read only has STATU set to ApplicationStatus::Error. fill
    // is skipped, and so are the console lines.
    const bool unreadable = a.isResponse() && a.guidUnreadable;
    if (unreadable)
        o.set(row, QStringLiteral("STATU"), ApplicationStatus::Error, Part::Least);
    else
        fill(a, o);
    // The outcome is posted before the lines run. The XML log and sonuc.xml are handed to
    // gonderim::kayittanSonra and kayittanSonraYaz after that.
    postAccepted(ctx, std::move(o));
    if (!unreadable)
        lines();
    gonderim::kayittanSonra(ctx, [&] { logYaz(ctx, logSeparator, {xml}); });
    gonderim::kayittanSonraYaz(ctx, QStringLiteral("sonuc.xml"), a.bytes);
}

// Returns false, leaving *xml untouched, when there is no answer, no Root value, or a Root with no
// node.
bool rootXml(const soap::SoapObject *answer, QString *xml)
{
    if (!answer)
        return false;
    const soap::XmlData *root = answer->rawValue(QStringLiteral("Root"));
    if (!root || !root->hasNode())
        return false;
    *xml = root->xml();
    return true;
}

gumruk::OperationResult islemSonucGetir(RunContext &ctx, const QString &guid, const QString &user,
                                        const QString &password)
{
    // Each call builds a new proxy with the data module's current transport settings.
    auto ws = EGE_GUMRUK_WS_PROD::GetGumrukWSSoap(ctx.options.BeyannameSorgulamaWSAdres,
                                                  gumruk::TransportSettings::fromDataModule(ctx.dm));
    return ws->IslemSonucGetir(guid, user, password);
}

QString schemaXml(const gumruk::OperationResult &r)
{
    const soap::SoapObject *res = r.result();
    // Returns empty when there is no result, when its class description does not mention "schema",
    // or when it holds no schema value.
    if (!res || res->classDesc().indexOf(QStringLiteral("schema")) < 0)
        return QString();
    const soap::XmlData *schema = res->rawValue(QStringLiteral("schema"));
    return schema ? schema->xml() : QString();
}

// Returns empty when there is no Hatalar element or it has no child elements. For two errors it
// gives " Hatalar-> K1-A1 K2-A2", with each code and description joined by a hyphen.
QString hataListesi(const soap::XmlNode &result)
{
    const soap::XmlNode *hatalar = result.firstChildElement(QStringLiteral("Hatalar"));
    if (!hatalar)
        return QString();
    const QList<const soap::XmlNode *> errors = hatalar->childElements();
    if (errors.isEmpty())
        return QString();
    QString s = QStringLiteral(" Hatalar->");
    for (const soap::XmlNode *e : errors)
        s += QLatin1Char(' ') + gonderim::cocukMetni(e, QStringLiteral("HataKodu")) + QLatin1Char('-')
            + gonderim::cocukMetni(e, QStringLiteral("HataAciklamasi"));
    return s;
}

bool onaylandi(const soap::XmlNode &result)
{
    const QString s = gonderim::cocukMetni(&result, QStringLiteral("IslemSonucu"));
    // IslemSonucu counts as approval when it is "1" or "true" in any letter case, such as "True".
    // "0" and an empty value do not.
    return s == QLatin1String("1") || s.toUpper() == QLatin1String("TRUE");
}

} // namespace mesai
