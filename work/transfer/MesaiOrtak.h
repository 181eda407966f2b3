#pragma once
// What the overtime and global-account passes share: the answer log "FMSLog.txt", the send
// answer's document and its record, and the result query.
#include "GumrukWSDL/OperationResult.h"
#include "GumrukWSDL/StoredReply.h"
#include "transfer/AcceptedOutcome.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class Dataset;
struct RunContext;
namespace soap {
class XmlNode;
class SoapObject;
}

namespace mesai {

// Appends the separator line and then each text (a text with line breaks becomes several
// lines) to "FMSLog.txt" in `dir`, reading and writing the whole file: ANSI with CR LF, or
// the encoding of an existing file's byte-order mark. Throws DovrekError when the file
// cannot be written.
void FMSLogYaz(const QString &dir, const QString &separator, const QStringList &texts);
// The same, only while the run's log option is on.
void logYaz(RunContext &ctx, const QString &separator, const QStringList &texts);
// The same, the texts produced only while the option is on: a data set is written back to
// text only for the log.
void logYaz(RunContext &ctx, const QString &separator, const std::function<QStringList()> &texts);

// A send answer: the raw node's XML text as "sonuc.xml" holds it (UTF-8 with byte-order
// mark), parsed. `top` is the document's first top-level node (null when none). Its texts
// are read once, each on its own: one that cannot be read (it holds elements) is empty, with
// a red line, and the others still count.
struct SendAnswer
{
    QByteArray bytes;
    std::unique_ptr<soap::XmlNode> doc;
    const soap::XmlNode *top = nullptr;
    QString guid, durum, message; // "Guid", "Durum", "Message" of `top`
    bool guidUnreadable = false;
    bool isResponse() const; // "Response" with at least one child
    bool isError() const;    // "Error"
};
SendAnswer readSendAnswer(RunContext &ctx, const QString &xml);

// How a send leaves the row, for the claim of the call: its status and the columns the
// request is built from (`requestFields`), as recordAccepted's outcome names them.
AcceptedOutcome talep(Dataset &row, const QStringList &requestFields);

// Records what an accepted send answered, then writes the answer log (with the log option)
// and "sonuc.xml". `fill` puts the answer's values into the row's outcome, marking its least
// record; a "Response" whose GUID cannot be read is recorded at 90 instead (the request went
// out and must not go again). The outcome is guarded by the row's status and the columns the
// request was built from (`requestFields`). `lines` writes the console lines once the answer
// is recorded. A log or file that cannot be written afterwards is one red line and changes
// nothing recorded.
void recordAccepted(RunContext &ctx, Dataset &row, const QString &xml, const QString &logSeparator,
                    const QStringList &requestFields, const std::function<void(const SendAnswer &, AcceptedOutcome &)> &fill,
                    const std::function<void()> &lines);

// The raw node's XML text of an answer wrapper's Root; false without an answer or a node.
bool rootXml(const soap::SoapObject *answer, QString *xml);

// IslemSonucGetir on BeyannameSorgulamaWSAdres with a fresh proxy; failures are thrown.
gumruk::OperationResult islemSonucGetir(RunContext &ctx, const QString &guid, const QString &user,
                                        const QString &password);
// The XML text of the result's schema part ("" when none).
QString schemaXml(const gumruk::OperationResult &r);

// "Hatalar->" and " code-description" for each child of R's Hatalar; "" when it has none.
QString hataListesi(const soap::XmlNode &result);
// IslemSonucu "1", or "TRUE" in any letter case.
bool onaylandi(const soap::XmlNode &result);

} // namespace mesai
