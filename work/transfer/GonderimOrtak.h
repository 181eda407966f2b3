#pragma once
// What the send phase and the signed registration send share: the working files beside the
// executable, the answer texts read out of a returned element, and the error answer stored
// for the declaration application.
#include "transfer/AcceptedOutcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

class Dataset;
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
std::unique_ptr<soap::XmlNode> xmlMetinYukle(const QString &text);
// Parses the bytes a reply file gets, before it is written: an answer is read and its
// outcome posted first, so no working file stands between a call and its record.
std::unique_ptr<soap::XmlNode> xmlBaytYukle(const QByteArray &bytes);

// Runs a write that follows a posted outcome (a working file, the answer log): its failure
// is one red "HATA: " line and changes nothing recorded, so the call is never sent again
// for it.
void kayittanSonra(RunContext &ctx, const std::function<void()> &write);
// kayittanSonra of one working file beside the executable.
void kayittanSonraYaz(RunContext &ctx, const QString &name, const QByteArray &bytes);

// The text of a leaf element (or of a text node). An element that holds elements has no
// text of its own: DovrekError "EXMLDocError", as reading it as a value is a malformed reply.
QString yaprakMetni(const soap::XmlNode &node);
// The first node inside the element that counts as a node (whitespace between elements does
// not); null when there is none.
const soap::XmlNode *ilkCocuk(const soap::XmlNode &element);
// Text of the child element `name` of `element`; "" when the element or the child is missing.
QString cocukMetni(const soap::XmlNode *element, const QString &name);
// The same for an accepted answer, each text read on its own: a child that holds elements
// has no text to read and reads as empty, with a red line, so that the answer's other texts
// (its GUID above all) still count. `okunamadi` (when given) is set then.
QString cevapMetni(RunContext &ctx, const soap::XmlNode *element, const QString &name, bool *okunamadi = nullptr);
// The text of the first node inside `element`, read the same way.
QString ilkCocukCevapMetni(RunContext &ctx, const soap::XmlNode &element, bool *okunamadi = nullptr);

// The error answer as the declaration application reads it:
// <?xml version="1.0" encoding="utf-8"?><Error>text</Error>. The text is escaped, so that a
// "<" or "&" in the ministry's text does not make the stored reply unreadable.
QString hataCevabiXml(const QString &text);
// The versions of a message that a call sends: the declaration XML, or the signed file.
inline const QString kMesajXml = QStringLiteral("WSMESAJXML");
inline const QString kImzaliDosya = QStringLiteral("WSIMZALANMISXML");
// The outcome of a call for the pass's queue row and message row, with how the call leaves
// them: their statuses, and the message it sent (`surumAlani`).
AcceptedOutcome mesajSonucu(RunContext &ctx, const QString &surumAlani);
// The least record into both rows: `statu` with `statuStr`, the GUID when there is one, and
// the send time when it is valid.
void durumKaydi(AcceptedOutcome &o, RunContext &ctx, int statu, const QString &statuStr, const QString &guid,
                const QDateTime &gonderim);
// Records the pass's queue row and message row as sent (16 with its text, the database
// server's time as the send time), the record of a call the service answered (see
// postAccepted). Returns the send time.
QDateTime gonderildiKaydet(RunContext &ctx, const QString &surumAlani);

// The bytes of "gelencevap.xml" for the error answer (UTF-8 with byte-order mark), which
// also go into WSMCGIDENXML.
QByteArray hataCevabiBaytlari(const QString &text);
// The error answer into the message row's record: status 20 with its error text (the least
// record), answer kind 3, the stored error answer, received at `zaman`. Returns the
// bytes "gelencevap.xml" is to hold once the record is posted.
QByteArray hataCevabiKaydi(AcceptedOutcome &o, Dataset &mesaj, const QString &text, const QDateTime &zaman);

} // namespace gonderim
