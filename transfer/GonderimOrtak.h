#pragma once
// What the send phase and the signed registration send share: the working files beside the
// executable, the answer texts read out of a returned element, and the error answer stored
// for the declaration application.
#include <QByteArray>
#include <QString>
#include <exception>
#include <memory>

class TDM1;
struct RunContext;
namespace soap {
class XmlNode;
}

namespace gonderim {

// Path of a working file in the executable's folder.
QString calismaDosyasi(const TDM1 &dm, const QString &name);

// Writes the bytes to `path`, replacing any earlier file. With `ownerOnly` the file is made
// readable by its owner only (it holds a declaration with its password) before any byte
// is written. Throws DovrekError "EFCreateError" / "EWriteError".
void dosyaYaz(const QString &path, const QByteArray &bytes, bool ownerOnly = false);
// The text as UTF-8 with a byte-order mark, the form of the reply files.
QByteArray utf8Bom(const QString &text);
QByteArray dosyaOku(const QString &path); // throws DovrekError "EFOpenError"
// Parses a reply file; throws DovrekError "EDOMParseError" when it is not XML.
std::unique_ptr<soap::XmlNode> xmlDosyaYukle(const QString &path);
std::unique_ptr<soap::XmlNode> xmlMetinYukle(const QString &text);

// The text of a leaf element (or of a text node). An element that holds elements has no
// text of its own: DovrekError "EXMLDocError", as reading it as a value is a malformed reply.
QString yaprakMetni(const soap::XmlNode &node);
// The first node inside the element that counts as a node (whitespace between elements does
// not); null when there is none.
const soap::XmlNode *ilkCocuk(const soap::XmlNode &element);
// Text of the child element `name` of `element`; "" when the element or the child is missing.
QString cocukMetni(const soap::XmlNode *element, const QString &name);

// The error answer as the declaration application reads it:
// <?xml version="1.0" encoding="utf-8"?><Error>text</Error>. The text is escaped, so that a
// "<" or "&" in the ministry's text does not make the stored reply unreadable.
QString hataCevabiXml(const QString &text);
// Writes the error answer to "gelencevap.xml" (UTF-8 with byte-order mark) and returns the
// file's bytes, which go into WSMCGIDENXML.
QByteArray hataCevabiKaydet(const TDM1 &dm, const QString &text);


} // namespace gonderim
