/*
 * Shared helpers for the send paths: working-file paths and writes beside the executable, XML
 * parsing that turns a parse failure into DovrekError "EDOMParseError", leaf-text readers over
 * soap::XmlNode, and AcceptedOutcome records for the queue row and message row. mesajSonucu builds
 * an outcome naming both rows, durumKaydi and hataCevabiKaydi fill it, and postAccepted posts it.
 * A file write that follows such a post goes through kayittanSonra, so its failure reaches only
 * the console. The rows read and recorded are those of ctx.dm.DsWsMesajQue and ctx.dm.DSWsMesaj.
 */
#include "transfer/GonderimOrtak.h"

#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "platform/soap/XmlNode.h"
#include "transfer/OutcomePost.h"
#include "transfer/RunContext.h"
#include "transfer/ServiceDebug.h"

#include <QDir>
#include <QFile>

namespace gonderim {

QString calismaDosyasi(const TDM1 &dm, const QString &name)
{
    // QDir::filePath joins the name to the folder, but an absolute name is returned as it is.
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
        // Permissions passed to open apply only when open creates the file, which the removal
        // above makes sure of; setPermissions then sets the same owner-only rights explicitly on
        // the open file.
        opened = f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (opened)
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else {
        opened = f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    // An open failure on either branch throws EFCreateError with QFile's error text, and no bytes
    // are written.
    if (!opened)
        throw DovrekError(QStringLiteral("EFCreateError"),
                          QStringLiteral("\"%1\" dosyası oluşturulamadı: %2").arg(path, f.errorString()));
    // A short write or a failed flush throws EWriteError; the file may then hold part of the
    // bytes.
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw DovrekError(QStringLiteral("EWriteError"),
                          QStringLiteral("\"%1\" dosyasına yazılamadı: %2").arg(path, f.errorString()));
}

QByteArray utf8Bom(const QString &text)
{
    // EF BB BF is the UTF-8 byte-order mark, so "ab" becomes five bytes.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

std::unique_ptr<soap::XmlNode> xmlBaytYukle(const QByteArray &bytes)
{
    QString error;
    auto doc = soap::XmlNode::parseDocument(bytes, &error);
    // A null document means the parse failed; the parser's message goes into the thrown error.
    if (!doc)
        throw DovrekError(QStringLiteral("EDOMParseError"), QStringLiteral("XML okunamadı: ") + error);
    return doc;
}

void kayittanSonra(RunContext &ctx, const std::function<void()> &write)
{
    try {
        // Only std::exception is caught; anything else thrown by `write` still goes on up.
        write();
    } catch (const std::exception &e) {
        ctx.console.KonsolaYaz(QStringLiteral("HATA: ") + errorText(e), KIRMIZI);
    }
}

void kayittanSonraYaz(RunContext &ctx, const QString &name, const QByteArray &bytes)
{
    // The lambda captures by reference, which is sound because kayittanSonra runs it before
    // kayittanSonraYaz returns.
    kayittanSonra(ctx, [&] { dosyaYaz(calismaDosyasi(ctx.dm, name), bytes); });
}

std::unique_ptr<soap::XmlNode> xmlMetinYukle(const QString &text)
{
    QString error;
    auto doc = soap::XmlNode::parseDocument(text, &error);
    if (!doc)
        throw DovrekError(QStringLiteral("EDOMParseError"), QStringLiteral("XML okunamadı: ") + error);
    return doc;
}

QString yaprakMetni(const soap::XmlNode &node)
{
    // A node that is not an element gives its own text without the leaf check.
    if (!node.isElement())
        return node.text();
    // Any child element makes the node a non-leaf, whatever text stands beside it.
    if (!node.childElements().isEmpty())
        throw DovrekError(QStringLiteral("EXMLDocError"),
                          QStringLiteral("\"%1\" öğesi tek bir metin içermiyor").arg(node.qualifiedName()));
    return node.textContent();
}

const soap::XmlNode *ilkCocuk(const soap::XmlNode &element)
{
    const QList<const soap::XmlNode *> nodes = element.significantChildren();
    return nodes.isEmpty() ? nullptr : nodes.first();
}

QString cocukMetni(const soap::XmlNode *element, const QString &name)
{
    // A null element reads as empty, so a lookup under a missing parent needs no check.
    if (!element)
        return QString();
    const soap::XmlNode *child = element->firstChildElement(name);
    return child ? yaprakMetni(*child) : QString();
}

namespace {
QString okunanMetin(RunContext &ctx, const soap::XmlNode &node, const QString &name, bool *okunamadi)
{
    try {
        return yaprakMetni(node);
    } catch (const DovrekError &e) {
        ctx.console.KonsolaYaz(QStringLiteral("HATA: Cevaptaki \"") + name + QStringLiteral("\" okunamadı: ") + e.message(),
                               KIRMIZI);
        if (okunamadi)
            *okunamadi = true;
        return QString();
    }
}
} // namespace

QString cevapMetni(RunContext &ctx, const soap::XmlNode *element, const QString &name, bool *okunamadi)
{
    const soap::XmlNode *child = element ? element->firstChildElement(name) : nullptr;
    // A missing element or child reads as empty without a console line and leaves okunamadi alone;
    // only a child that is present but not a leaf sets it.
    return child ? okunanMetin(ctx, *child, name, okunamadi) : QString();
}

QString ilkCocukCevapMetni(RunContext &ctx, const soap::XmlNode &element, bool *okunamadi)
{
    const soap::XmlNode *first = ilkCocuk(element);
    return first ? okunanMetin(ctx, *first, first->localName(), okunamadi) : QString();
}

QString hataCevabiXml(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    // Only &, < and > are escaped, as the text goes into element content where quotes need none;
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

AcceptedOutcome mesajSonucu(RunContext &ctx, const QString &surumAlani)
{
    Dataset &que = ctx.dm.DsWsMesajQue;
    Dataset &mesaj = ctx.dm.DSWsMesaj;
    // The outcome is keyed by the queue row's WSMQREFID; the message row is listed with WSTIPI and
    // the sent version's field (kMesajXml or kImzaliDosya).
    AcceptedOutcome o(que.asString(QStringLiteral("WSMQREFID")));
    o.addRow(que, {QStringLiteral("WSMQSTATU")}, {QStringLiteral("WSMQWSMESAJID")});
    o.addRow(mesaj, {QStringLiteral("WSSTATU")}, {QStringLiteral("WSTIPI"), surumAlani});
    return o;
}

void durumKaydi(AcceptedOutcome &o, RunContext &ctx, int statu, const QString &statuStr, const QString &guid,
                const QDateTime &gonderim)
{
    Dataset &que = ctx.dm.DsWsMesajQue;
    Dataset &mesaj = ctx.dm.DSWsMesaj;
    o.set(que, QStringLiteral("WSMQSTATU"), statu, Part::Least);
    o.set(mesaj, QStringLiteral("WSSTATU"), statu, Part::Least);
    o.set(mesaj, QStringLiteral("WSSTATUSTR"), statuStr, Part::Least);
    // An empty guid writes no GUID field and leaves o.guid as it was.
    if (!guid.isEmpty()) {
        o.guid = guid;
        o.set(que, QStringLiteral("WSMQGUID"), guid, Part::Least);
        o.set(mesaj, QStringLiteral("WSGUID"), guid, Part::Least);
    }
    // The GUID lookup and the status query ask for the day it went out.
    if (gonderim.isValid()) {
        o.set(que, QStringLiteral("WSMQMESAJGONDERIMZAMANI"), gonderim, Part::Least);
        o.set(mesaj, QStringLiteral("WSMESAJGONDERIMZAMANI"), gonderim, Part::Least);
    }
}

QDateTime gonderildiKaydet(RunContext &ctx, const QString &surumAlani)
{
    // The time is taken once and used both in the record and as the return value, so a caller's
    // later query asks for the day that was stored.
    const QDateTime zaman = kayitZamani(ctx);
    AcceptedOutcome o = mesajSonucu(ctx, surumAlani);
    // Recorded as sent with no GUID.
    durumKaydi(o, ctx, MessageStatus::Sent, MessageStatus::SentText, QString(), zaman);
    postAccepted(ctx, std::move(o));
    return zaman;
}

QByteArray hataCevabiBaytlari(const QString &text)
{
    return utf8Bom(hataCevabiXml(text));
}

QByteArray hataCevabiKaydi(AcceptedOutcome &o, Dataset &mesaj, const QString &text, const QDateTime &zaman)
{
    // WSMCGIDENXML gets the same bytes the caller is to write to "gelencevap.xml", so the stored
    // answer and the file match; only the status fields go in with Part::Least.
    const QByteArray bytes = hataCevabiBaytlari(text);
    o.set(mesaj, QStringLiteral("WSMCCEVAPTIPI"), 3);
    o.set(mesaj, QStringLiteral("WSSTATU"), MessageStatus::ReplyStored, Part::Least);
    o.set(mesaj, QStringLiteral("WSSTATUSTR"), MessageStatus::ErrorReplyText, Part::Least);
    o.set(mesaj, QStringLiteral("WSMCGIDENXML"), bytes);
    o.set(mesaj, QStringLiteral("WSMCALINDI"), true);
    o.set(mesaj, QStringLiteral("WSMCOKUNDU"), false);
    o.set(mesaj, QStringLiteral("WSMCCEVAPALIMZAMANI"), zaman);
    return bytes;
}

} // namespace gonderim
