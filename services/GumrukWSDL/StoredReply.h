#pragma once
// The one stored-reply step: how a reply item (GidenXML, GelenXML) of a query answer is kept
// in the reader's two columns, written to "gelencevap.xml" and parsed back.
#include "GumrukWSDL/OperationResult.h"
#include "platform/soap/XmlNode.h"

#include <QByteArray>
#include <QString>
#include <memory>

class Dataset;

namespace gumruk {

// Inserts ` encoding="utf-8"` after the first `<?xml version="1.0"` of the first
// `<?xml version="1.0" ?>` (else of the first `<?xml version="1.0"?>`); any other text is
// returned unchanged.
QString fixReplyDeclaration(const QString &text);
// The bytes of the reply column (ANSI-reduced, declaration fixed, UTF-8).
QByteArray replyColumnBytes(const QString &gidenXml);
// The bytes of the request-echo column (UTF-8; reduced to ANSI first when asked).
QByteArray echoColumnBytes(const QString &gelenXml, bool reduceToAnsi = false);

// A parsed reply with its top-level nodes, the XML declaration counting as the first.
class ReplyDocument
{
public:
    // Loads and parses a file; throws DovrekError("EDOMParseError") when it is not
    // well-formed XML (or cannot be read).
    static std::unique_ptr<ReplyDocument> load(const QString &path);
    static std::unique_ptr<ReplyDocument> fromBytes(const QByteArray &bytes);

    const soap::XmlNode &document() const { return *m_doc; }
    int topLevelCount() const { return m_doc->childCount(); }
    const soap::XmlNode *topLevelNode(int i) const; // null when out of range
    // "xml" for the declaration, the local name for an element, "#comment" for a comment,
    // the target for a processing instruction.
    QString topLevelName(int i) const;
    // The first node, or the second when there are at least two, is named "ERROR" in any case.
    bool isErrorReply() const;
    // The first or second top-level node whose name, upper-cased, equals `upperName`.
    const soap::XmlNode *findRootUpper(const QString &upperName) const;
    // The second top-level node when its name is exactly `name`.
    const soap::XmlNode *secondNodeNamed(const QString &name) const;

private:
    std::unique_ptr<soap::XmlNode> m_doc;
};

// The whole step for one reply item, on the reader's row in edit mode: stores GelenXML in
// `echoColumn` and the fixed GidenXML in `replyColumn` (UTF-8 bytes), writes those reply
// bytes without a byte-order mark to "gelencevap.xml" in `workDir`, and returns the file
// parsed. Throws DovrekError when the file cannot be written or the reply is not XML;
// the columns are set before that happens.
std::unique_ptr<ReplyDocument> storeReply(Dataset &row, const QString &replyColumn, const QString &echoColumn,
                                          const ResultItem &item, const QString &workDir,
                                          bool reduceEchoToAnsi = false);

// The file part of storeReply alone: writes the bytes to `path` (replacing it) and parses them back.
std::unique_ptr<ReplyDocument> writeAndLoad(const QByteArray &bytes, const QString &path);

} // namespace gumruk
