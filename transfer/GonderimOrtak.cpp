/*
 * Helpers shared by the send phases. They cover working-file paths under the data module's appDir,
 * file writing and reading that throw DovrekError with a code such as EFCreateError, and XML
 * parsing from a file, bytes or text that throws EDOMParseError. Other helpers read leaf texts out
 * of answer elements. The last ones set the message and queue rows to sent, or fill the message
 * row with an escaped error answer stored with a byte-order mark.
 */
#include "transfer/GonderimOrtak.h"

#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "platform/soap/XmlNode.h"
#include "transfer/RunContext.h"
#include "transfer/ServiceDebug.h"

#include <QDir>
#include <QFile>

namespace gonderim {

QString calismaDosyasi(const TDM1 &dm, const QString &name)
{
    // QDir::filePath joins appDir and name; an absolute name comes back unchanged.
    return QDir(dm.appDir()).filePath(name);
}

void dosyaYaz(const QString &path, const QByteArray &bytes, bool ownerOnly)
{
    QFile f(path);
    bool opened = false;
    if (ownerOnly) {
        // An older copy may have wider rights: start from a new file created owner-only.
        if (f.exists())
            QFile::remove(path);
        opened = f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (opened)
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else {
        opened = f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!opened)
        throw DovrekError(QStringLiteral("EFCreateError"),
                          QStringLiteral("\"%1\" dosyası oluşturulamadı: %2").arg(path, f.errorString()));
    // A short write or a failed flush counts as a write error.
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw DovrekError(QStringLiteral("EWriteError"),
                          QStringLiteral("\"%1\" dosyasına yazılamadı: %2").arg(path, f.errorString()));
}

QByteArray utf8Bom(const QString &text)
{
    // EF BB BF is the UTF-8 byte-order mark.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray dosyaOku(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DovrekError(QStringLiteral("EFOpenError"),
                          QStringLiteral("\"%1\" dosyası açılamadı: %2").arg(path, f.errorString()));
    return f.readAll();
}

std::unique_ptr<soap::XmlNode> xmlDosyaYukle(const QString &path)
{
    QString error;
    auto doc = soap::XmlNode::parseDocument(dosyaOku(path), &error);
    if (!doc)
        throw DovrekError(QStringLiteral("EDOMParseError"), QDir::toNativeSeparators(path) + QStringLiteral(": ") + error);
    return doc;
}

std::unique_ptr<soap::XmlNode> xmlBaytYukle(const QByteArray &bytes)
{
    QString error;
    auto doc = soap::XmlNode::parseDocument(bytes, &error);
    if (!doc)
        throw DovrekError(QStringLiteral("EDOMParseError"), error);
    return doc;
}

void kayittanSonra(RunContext &ctx, const std::function<void()> &write)
{
    // Runs work that follows saved database changes: any std::exception is shown in red on the
    // console and swallowed, so a failed file write cannot interrupt the phase or undo what was
    // already posted.
    try {
        write();
    } catch (const std::exception &e) {
        ctx.console.KonsolaYaz(QStringLiteral("HATA: ") + errorText(e), KIRMIZI);
    }
}

void kayittanSonraYaz(RunContext &ctx, const QString &name, const QByteArray &bytes)
{
    kayittanSonra(ctx, [&] { dosyaYaz(calismaDosyasi(ctx.dm, name), bytes); });
}

std::unique_ptr<soap::XmlNode> xmlMetinYukle(const QString &text)
{
    QString error;
    auto doc = soap::XmlNode::parseDocument(text, &error);
    if (!doc)
        throw DovrekError(QStringLiteral("EDOMParseError"), error);
    return doc;
}

QString yaprakMetni(const soap::XmlNode &node)
{
    // A text node yields its own text; an element yields its full text content only when it has no
    // child elements.
    if (!node.isElement())
        return node.text();
    if (!node.childElements().isEmpty())
        throw DovrekError(QStringLiteral("EXMLDocError"),
                          QStringLiteral("Element \"%1\" does not contain a single text node").arg(node.qualifiedName()));
    return node.textContent();
}

const soap::XmlNode *ilkCocuk(const soap::XmlNode &element)
{
    const QList<const soap::XmlNode *> nodes = element.significantChildren();
    return nodes.isEmpty() ? nullptr : nodes.first();
}

QString cocukMetni(const soap::XmlNode *element, const QString &name)
{
    // A null element or a missing child gives an empty string, but a child that holds elements
    // still throws EXMLDocError through yaprakMetni.
    if (!element)
        return QString();
    const soap::XmlNode *child = element->firstChildElement(name);
    return child ? yaprakMetni(*child) : QString();
}


QString hataCevabiXml(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    // Only &, < and > are escaped, since the text is element content and not an attribute value;
    // "a<b & c" becomes "a&lt;b &amp; c".
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Error>") + escaped + QStringLiteral("</Error>");
}

void gonderildiKaydet(RunContext &ctx, const QDateTime &zaman)
{
    Dataset &que = ctx.dm.DsWsMesajQue;
    Dataset &mesaj = ctx.dm.DSWsMesaj;
    // The queue row is edited and posted first, then the message row; both get the Sent status and
    // the same time.
    que.edit();
    que.setValue(QStringLiteral("WSMQSTATU"), MessageStatus::Sent);
    que.setValue(QStringLiteral("WSMQMESAJGONDERIMZAMANI"), zaman);
    que.post();
    mesaj.edit();
    mesaj.setValue(QStringLiteral("WSSTATU"), MessageStatus::Sent);
    mesaj.setValue(QStringLiteral("WSSTATUSTR"), QStringLiteral("Gönderildi (16) Cevap bekleniyor."));
    mesaj.setValue(QStringLiteral("WSMESAJGONDERIMZAMANI"), zaman);
    mesaj.post();
}

QByteArray hataCevabiBaytlari(const QString &text)
{
    return utf8Bom(hataCevabiXml(text));
}

QByteArray hataCevabiAta(Dataset &mesaj, const QString &text, const QDateTime &zaman)
{
    // The fields are set but not posted: mesaj must already be in edit mode, and the caller posts
    // it. WSMCGIDENXML receives the same bytes that are returned, byte-order mark included.
    const QByteArray bytes = hataCevabiBaytlari(text);
    mesaj.setValue(QStringLiteral("WSMCCEVAPTIPI"), 3);
    mesaj.setValue(QStringLiteral("WSSTATU"), MessageStatus::ReplyStored);
    mesaj.setValue(QStringLiteral("WSSTATUSTR"), QStringLiteral("Cevap geldi(20) ERROR"));
    mesaj.setValue(QStringLiteral("WSMCGIDENXML"), bytes);
    mesaj.setValue(QStringLiteral("WSMCALINDI"), true);
    mesaj.setValue(QStringLiteral("WSMCOKUNDU"), false);
    mesaj.setValue(QStringLiteral("WSMCCEVAPALIMZAMANI"), zaman);
    return bytes;
}

} // namespace gonderim
