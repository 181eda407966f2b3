/*
 * Turns a reply item of a query answer into stored column bytes and a parsed reply file.
 * storeReply encodes both XML texts, sets the two columns, writes the reply with writeAndLoad and
 * parses it back through ReplyDocument::load. The parsed document then tells callers which of its
 * first two top-level nodes names the reply.
 */
#include "GumrukWSDL/StoredReply.h"

#include "platform/AnsiCodec.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"

#include <QDir>
#include <QSaveFile>

namespace gumruk {

QString fixReplyDeclaration(const QString &text)
{
    static const QString spaced = QStringLiteral("<?xml version=\"1.0\" ?>");
    static const QString tight = QStringLiteral("<?xml version=\"1.0\"?>");
    qsizetype at = text.indexOf(spaced);
    if (at < 0)
        at = text.indexOf(tight);
    if (at < 0)
        return text;
    QString out = text;
    // 19 is the length of <?xml version="1.0", so the text goes right after the version: <?xml
    // version="1.0" ?> becomes <?xml version="1.0" encoding="utf-8" ?>.
    out.insert(at + 19, QStringLiteral(" encoding=\"utf-8\""));
    return out;
}

QByteArray replyColumnBytes(const QString &gidenXml)
{
    return fixReplyDeclaration(Ansi::roundTrip(gidenXml)).toUtf8();
}

QByteArray echoColumnBytes(const QString &gelenXml, bool reduceToAnsi)
{
    return (reduceToAnsi ? Ansi::roundTrip(gelenXml) : gelenXml).toUtf8();
}

std::unique_ptr<ReplyDocument> ReplyDocument::fromBytes(const QByteArray &bytes)
{
    QString error;
    std::unique_ptr<soap::XmlNode> doc = soap::XmlNode::parseDocument(bytes, &error);
    // Unreadable and malformed files both raise EDOMParseError, with the parser's message
    // appended.
    if (!doc)
        throw DovrekError(QStringLiteral("EDOMParseError"), QStringLiteral("XML okunamadı: ") + error);
    auto r = std::unique_ptr<ReplyDocument>(new ReplyDocument);
    r->m_doc = std::move(doc);
    return r;
}

std::unique_ptr<ReplyDocument> ReplyDocument::load(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DovrekError(QStringLiteral("EDOMParseError"),
                          QStringLiteral("%1 okunamadı: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
    return fromBytes(f.readAll());
}

const soap::XmlNode *ReplyDocument::topLevelNode(int i) const
{
    // Negative or too-large indexes give null, so topLevelName returns an empty string for them.
    return i >= 0 && i < m_doc->childCount() ? m_doc->child(i) : nullptr;
}

QString ReplyDocument::topLevelName(int i) const
{
    const soap::XmlNode *n = topLevelNode(i);
    if (!n)
        return QString();
    switch (n->type()) {
    case soap::XmlNode::Type::Declaration: return QStringLiteral("xml");
    case soap::XmlNode::Type::Element: return n->localName();
    case soap::XmlNode::Type::Comment: return QStringLiteral("#comment");
    case soap::XmlNode::Type::ProcessingInstruction: return n->qualifiedName();
    default: return QString();
    }
}

bool ReplyDocument::isErrorReply() const
{
    if (topLevelName(0).toUpper() == QLatin1String("ERROR"))
        return true;
    // The second node is checked because a declaration, when present, is node 0; upper-casing
    // makes the comparison ignore letter case.
    return topLevelCount() >= 2 && topLevelName(1).toUpper() == QLatin1String("ERROR");
}

const soap::XmlNode *ReplyDocument::findRootUpper(const QString &upperName) const
{
    // Only the first two nodes are searched, and a declaration or comment whose name matches is
    // passed over because it is not an element.
    for (int i = 0; i < 2 && i < topLevelCount(); ++i)
        if (topLevelName(i).toUpper() == upperName && topLevelNode(i)->isElement())
            return topLevelNode(i);
    return nullptr;
}

const soap::XmlNode *ReplyDocument::secondNodeNamed(const QString &name) const
{
    const soap::XmlNode *n = topLevelNode(1);
    return n && n->isElement() && n->localName() == name ? n : nullptr;
}

std::unique_ptr<ReplyDocument> writeAndLoad(const QByteArray &bytes, const QString &path)
{
    QSaveFile f(path);
    // QSaveFile writes to a temporary file and replaces path only on commit, so a failed write
    // leaves any earlier file in place; a short write also counts as a failure.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw DovrekError(QStringLiteral("EFCreateError"),
                          QStringLiteral("%1 yazılamadı: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
    return ReplyDocument::load(path);
}

std::unique_ptr<ReplyDocument> storeReply(Dataset &row, const QString &replyColumn, const QString &echoColumn,
                                          const ResultItem &item, const QString &workDir, bool reduceEchoToAnsi)
{
    // A missing field reads as empty text, so an empty column is stored rather than an error
    // raised here.
    row.setValue(echoColumn, echoColumnBytes(item.field(QStringLiteral("GelenXML")), reduceEchoToAnsi));
    const QByteArray reply = replyColumnBytes(item.field(QStringLiteral("GidenXML")));
    row.setValue(replyColumn, reply);
    // The file name is fixed, so each call overwrites the previous reply in workDir.
    return writeAndLoad(reply, QDir(workDir).filePath(QStringLiteral("gelencevap.xml")));
}

} // namespace gumruk
