/*
 * Opens the current message row and calls one of three query services: result by GUID, result by
 * reference id, or registration query. The choice comes from the row's flags and the queue status.
 * Status items in the answer refresh the row's status text, and reply items go to storeAndParse.
 * storeAndParse stores the echo and reply XML, writes the reply to gelencevap.xml, and parses it
 * by WSTIPI to set the reply kind and registration fields, then posts the message and queue rows.
 * An already-registered error hands over to requery, which lists the reference's operations and
 * adopts one that carries a declaration number. Every call, failed or not, ends with the matching
 * counter raised and the message row posted and closed.
 */
#include "transfer/ResultPhase.h"

#include "GumrukWSDL/StoredReply.h"
#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "platform/soap/XmlNode.h"
#include "transfer/GuardedCall.h"
#include "transfer/GuidStatusPhases.h"
#include "transfer/GumrukQuery.h"
#include "transfer/MessageCredentials.h"
#include "transfer/QueryDay.h"
#include "transfer/ServiceDebug.h"

#include <QDir>
#include <QFile>

namespace {

// Exactly 30 characters long and compared with the first 30 characters of an error description, so
// any longer description that starts with this text chooses requery.
const QString kOncedenTescil = QStringLiteral("Bu referans numarasi daha önce");

// "Hatalar" counts when it holds at least one element; the first of them is the first error.
const soap::XmlNode *firstError(const soap::XmlNode &root)
{
    const soap::XmlNode *hatalar = root.firstChildElement(QStringLiteral("Hatalar"));
    if (!hatalar)
        return nullptr;
    const QList<const soap::XmlNode *> errors = hatalar->childElements();
    return errors.isEmpty() ? nullptr : errors.first();
}

QString replyFile(const TDM1 &dm)
{
    // Resolved against the application directory on every call, so each reply lands in the same
    // file.
    return QDir(dm.appDir()).filePath(QStringLiteral("gelencevap.xml"));
}

// "gelencevap.xml" is a working file overwritten by every reply: a plain write, no sync.
std::unique_ptr<gumruk::ReplyDocument> writeAndLoad(const QByteArray &bytes, const QString &path)
{
    QFile f(path);
    // Truncate drops a longer earlier reply; a short write counts as a failure just like a failed
    // open, and both throw EFCreateError naming the native path.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw DovrekError(QStringLiteral("EFCreateError"),
                          QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), f.errorString()));
    // Closed before the load, so the written bytes are in the file when ReplyDocument reads it by
    // path.
    f.close();
    return gumruk::ReplyDocument::load(path);
}

// Does not call edit(): the message row must already be in edit. Callers pair kind 1 with
// ReplyText, kind 2 with ReplyWithErrorsText and kind 3 with ErrorReplyText.
void setReplyKind(Dataset &mesaj, int kind, const QString &text)
{
    mesaj.setValue(QStringLiteral("WSMCCEVAPTIPI"), kind);
    mesaj.setValue(QStringLiteral("WSSTATU"), MessageStatus::ReplyStored);
    mesaj.setValue(QStringLiteral("WSSTATUSTR"), text);
}

void clearQueueFlags(Dataset &que)
{
    // Unlike the message row, which callers leave in edit, the queue row is edited and posted here
    // on its own.
    que.edit();
    que.setValue(QStringLiteral("WSMQTESCILSORGULA"), false);
    que.setValue(QStringLiteral("WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL"), false);
    que.post();
}

// The message was registered earlier under another operation: look for the correct operation
// of the reference that carries a registration number and adopt it.
void requery(RunContext &ctx, std::unique_ptr<gumruk::ReplyDocument> &doc)
{
    TDM1 &dm = ctx.dm;
    Dataset &que = dm.DsWsMesajQue;
    Dataset &mesaj = dm.DSWsMesaj;
    const QString address = ctx.options.BeyannameSorgulamaWSAdres;
    const MessageCredentials login = MessageCredentials::of(mesaj);

    ctx.console.KonsolaYaz(QStringLiteral("Önceden tescil edildi cevabı. Tekrar işlem sorgulama servisi çağrılıyor."),
                           SIYAH);
    // found becomes true only when a candidate yields a declaration number; otherwise the row ends
    // as kind 2 at the bottom.
    bool found = false;
    const QString day = QueryDay::chosen(que);
    QueryResult list;
    bool listOk = false;
    // listOk is set only when the list call returns normally inside the lambda, so a throw before
    // that leaves it false.
    guardedCall(ctx.console, GuardedCallKind::Requery, [&] {
        ctx.console.KonsolaYaz(QStringLiteral("Mesaj Gidiş Zamanı: ") + day + QLatin1Char('(')
                                   + QueryDay::dateTimeText(que.asDateTime(QStringLiteral("WSMQMESAJGONDERIMZAMANI")))
                                   + QStringLiteral(")(") + que.asString(QStringLiteral("WSMESAJQUEID")) + QLatin1Char(')'),
                               SIYAH);
        list = GumrukQuery::IslemSorgula3(dm, address, login.ediKodu, login.password,
                                          mesaj.asString(QStringLiteral("WSREFID")), day);
        listOk = list.usable;
    });
    if (listOk) {
        ctx.console.KonsolaYaz(QStringLiteral("Tekrar işlem sorgulama yapıldı"), SIYAH);
        // An empty list, or one whose first item is named HATA, is an error answer, and no
        // candidate is tried.
        if (!list.items.isEmpty() && list.items.first().name != QLatin1String("HATA")) {
            // A database that refuses work ends the run; any other failure is the operation's,
            // and the next one is tried.
            const auto runEnding = [](const std::exception &e) {
                // The bare throw rethrows the exception being handled, so a run-ending error
                // leaves guardedCall; returning false lets the loop try the next GUID.
                if (endsRun(e))
                    throw;
                return false;
            };
            // Walks from the last item back and stops at the first adoption, so later entries win.
            // With eligible items A, B, C, C is fetched first, and B and A only if C yields no
            // number.
            for (int i = int(list.items.size()) - 1; i >= 0 && !found; --i) {
                const QueryItem &item = list.items.at(i);
                const QString guid = item.field(QStringLiteral("GUID"));
                ctx.console.KonsolaYaz(QStringLiteral("İşlemdeki GUID: ") + guid, SIYAH);
                // Only items whose Durum is "1" after trimming are candidates; the GUID the
                // message already carries is skipped.
                if (item.field(QStringLiteral("Durum")).trimmed() != QLatin1String("1")
                    || guid == mesaj.asString(QStringLiteral("WSGUID")))
                    continue;
                guardedCall(ctx.console, GuardedCallKind::Requery, [&] {
                    ctx.console.KonsolaYaz(QStringLiteral("GUID: ") + guid + QStringLiteral(" için işlem sonuç getiriliyor."),
                                           SIYAH);
                    const QueryResult r = GumrukQuery::IslemSonucGetir(dm, address, guid, login.ediKodu, login.password);
                    // An unusable or empty result skips this GUID without touching the row.
                    if (!r.usable || r.items.isEmpty())
                        return;
                    ctx.console.KonsolaYaz(guid + QStringLiteral(" GUID için işlem sonuç getir yapıldı."), SIYAH);
                    const QueryItem &reply = r.items.first();
                    const QByteArray bytes = gumruk::replyColumnBytes(reply.field(QStringLiteral("GidenXML")));
                    // The column keeps the newest reply even when this attempt does not succeed.
                    mesaj.setValue(QStringLiteral("WSMCGIDENXML"), bytes);
                    // Replaces both the caller's document and the file on disk with this
                    // candidate's reply.
                    doc = writeAndLoad(bytes, replyFile(dm));
                    const soap::XmlNode *root = doc->document().documentElement();
                    // Thrown inside guardedCall, where runEnding either ends the run or lets the
                    // loop go on to the next GUID.
                    if (!root || root->localName() != QLatin1String("sonuc"))
                        throw DovrekError(QStringLiteral("EXMLDocError"),
                                          QStringLiteral("Cevabın kök elemanı \"sonuc\" değil"));
                    const QString beyannameNo = root->childText(QStringLiteral("Beyanname_no"));
                    // A reply without Beyanname_no is not adopted; its GidenXML stays in the
                    // column, and the next GUID is tried.
                    if (beyannameNo.isEmpty())
                        return;
                    found = true;
                    ctx.console.KonsolaYaz(QStringLiteral("Tescil GUID: ") + guid
                                               + QStringLiteral(" noda bulundu. Beyanname No: ") + beyannameNo,
                                           SIYAH);
                    // Adopting sets this GUID, its echo and its registration fields with reply
                    // kind 1, then clears the queue's request flags in their own post.
                    mesaj.setValue(QStringLiteral("WSGUID"), guid);
                    mesaj.setValue(QStringLiteral("WSMCGELENXML"), reply.field(QStringLiteral("GelenXML")).toUtf8());
                    mesaj.setValue(QStringLiteral("WSMCALINDI"), true);
                    mesaj.setValue(QStringLiteral("WSMCOKUNDU"), false);
                    mesaj.setValue(QStringLiteral("WSTESCILSORGULA"), false);
                    mesaj.setValue(QStringLiteral("WSSONUCLANMAMISISLEMDEKIMESAJIPTAL"), false);
                    setReplyKind(mesaj, 1, MessageStatus::ReplyText);
                    mesaj.setValue(QStringLiteral("WSMCTESCILTARIHI"), root->childText(QStringLiteral("Tescil_tarihi")));
                    mesaj.setValue(QStringLiteral("WSMCTESCILNO"), beyannameNo);
                    clearQueueFlags(que);
                    ctx.console.KonsolaYaz(QStringLiteral("GUID değiştirildi: ") + mesaj.asString(QStringLiteral("WSGUID"))
                                               + QStringLiteral(" Sonuç getirildi"),
                                           SIYAH);
                }, runEnding);
            }
        }
    }
    // Reached with found false when the list call failed, its first item was HATA, or no candidate
    // gave a number.
    if (!found)
        setReplyKind(mesaj, 2, MessageStatus::ReplyWithErrorsText);
}

// On success both rows are posted and KayitiKuyruktanCikart is set; when the reply cannot be
// written or loaded, the message edit is cancelled and only the queue flags are cleared.
void storeAndParse(RunContext &ctx, const QueryItem &item)
{
    TDM1 &dm = ctx.dm;
    Dataset &que = dm.DsWsMesajQue;
    Dataset &mesaj = dm.DSWsMesaj;

    ctx.console.KonsolaYaz(QStringLiteral("GUID: ") + mesaj.asString(QStringLiteral("WSGUID"))
                               + QStringLiteral(" sonuç getirildi"),
                           SIYAH);
    mesaj.edit();
    // The answer time is the database server's time, not the workstation's.
    mesaj.setValue(QStringLiteral("WSMCCEVAPALIMZAMANI"), dm.TarvoDB.serverTime());
    // Kind 0 remains when a WSTIPI branch below finds no expected node, and then WSSTATU is left
    // as it was.
    mesaj.setValue(QStringLiteral("WSMCCEVAPTIPI"), 0);

    // The first storage reduces the echo, too, to the ANSI code page.
    mesaj.setValue(QStringLiteral("WSMCGELENXML"), gumruk::echoColumnBytes(item.field(QStringLiteral("GelenXML")), true));
    const QByteArray bytes = gumruk::replyColumnBytes(item.field(QStringLiteral("GidenXML")));
    mesaj.setValue(QStringLiteral("WSMCGIDENXML"), bytes);
    mesaj.setValue(QStringLiteral("WSMCALINDI"), true);
    mesaj.setValue(QStringLiteral("WSMCOKUNDU"), false);
    mesaj.setValue(QStringLiteral("WSTESCILSORGULA"), false);
    mesaj.setValue(QStringLiteral("WSSONUCLANMAMISISLEMDEKIMESAJIPTAL"), false);

    std::unique_ptr<gumruk::ReplyDocument> doc;
    try {
        doc = writeAndLoad(bytes, replyFile(dm));
    } catch (const DovrekError &e) {
        // The answer came, but its reply cannot be read: the message row keeps its state and
        // its result is fetched again, while the request flags count as answered, so the
        // registration query is not asked again for it.
        mesaj.cancel();
        ctx.console.KonsolaYaz(QStringLiteral("HATA: ") + e.message(), KIRMIZI);
        clearQueueFlags(que);
        return;
    }
    // An error reply is marked kind 3 first; the WSTIPI branch below overwrites that whenever it
    // finds its node.
    if (doc->isErrorReply())
        setReplyKind(mesaj, 3, MessageStatus::ErrorReplyText);

    const int tipi = mesaj.asInteger(QStringLiteral("WSTIPI"));
    // Types 0 and 1 look for an upper-case SONUC root. With no error they take the registration
    // date and number; an already-registered error goes to requery, which may replace doc.
    if (tipi == 0 || tipi == 1) {
        if (const soap::XmlNode *root = doc->findRootUpper(QStringLiteral("SONUC"))) {
            if (const soap::XmlNode *err = firstError(*root)) {
                if (err->childText(QStringLiteral("Hata_aciklamasi")).left(30) == kOncedenTescil)
                    requery(ctx, doc);
                else
                    setReplyKind(mesaj, 2, MessageStatus::ReplyWithErrorsText);
            } else {
                setReplyKind(mesaj, 1, MessageStatus::ReplyText);
                mesaj.setValue(QStringLiteral("WSMCTESCILTARIHI"), root->childText(QStringLiteral("Tescil_tarihi")));
                mesaj.setValue(QStringLiteral("WSMCTESCILNO"), root->childText(QStringLiteral("Beyanname_no")));
            }
        }
    } else if (tipi == 2) {
        // Type 2 reads the second TescilSonuc node. An error counts only when no Beyanname_no came
        // with it, so a number that arrives with errors still gives kind 1. The date element here
        // is Tescil_Tarihi.
        if (const soap::XmlNode *root = doc->secondNodeNamed(QStringLiteral("TescilSonuc"))) {
            const QString no = root->childText(QStringLiteral("Beyanname_no"));
            if (firstError(*root) && no.isEmpty()) {
                setReplyKind(mesaj, 2, MessageStatus::ReplyWithErrorsText);
            } else {
                setReplyKind(mesaj, 1, MessageStatus::ReplyText);
                mesaj.setValue(QStringLiteral("WSMCTESCILTARIHI"), root->childText(QStringLiteral("Tescil_Tarihi")));
                mesaj.setValue(QStringLiteral("WSMCTESCILNO"), no);
            }
        }
    } else if (tipi == 3) {
        // Type 3 reads the second hatSonuc node. The delivery date is cut to its first 20
        // characters.
        if (const soap::XmlNode *root = doc->secondNodeNamed(QStringLiteral("hatSonuc"))) {
            if (firstError(*root)) {
                setReplyKind(mesaj, 2, MessageStatus::ReplyWithErrorsText);
            } else {
                setReplyKind(mesaj, 1, MessageStatus::ReplyText);
                mesaj.setValue(QStringLiteral("WSHSTESLIMTARIHI"), root->childText(QStringLiteral("Teslim_tarihi")).left(20));
                mesaj.setValue(QStringLiteral("WSHSHATSONUCU"), root->childText(QStringLiteral("Hat_sonucu")));
            }
        }
    } else if (tipi == 4) {
        // Type 4 reads the second ginSonuc node and stores Gin_sonucu in the same column that type
        // 3 uses.
        if (const soap::XmlNode *root = doc->secondNodeNamed(QStringLiteral("ginSonuc"))) {
            if (firstError(*root)) {
                setReplyKind(mesaj, 2, MessageStatus::ReplyWithErrorsText);
            } else {
                setReplyKind(mesaj, 1, MessageStatus::ReplyText);
                mesaj.setValue(QStringLiteral("WSHSHATSONUCU"), root->childText(QStringLiteral("Gin_sonucu")));
            }
        }
    }
    // The document is freed before the posts; nothing below reads it.
    doc.reset();
    mesaj.post();
    // The queue row's flags go with its status, in one post.
    que.edit();
    que.setValue(QStringLiteral("WSMQTESCILSORGULA"), false);
    que.setValue(QStringLiteral("WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL"), false);
    // The queue status copies the message's final WSSTATU, which is still the earlier status when
    // no branch set a kind.
    que.setValue(QStringLiteral("WSMQSTATU"), mesaj.asInteger(QStringLiteral("WSSTATU")));
    que.post();
    // Set only on this path; after a write failure the early return leaves the record in the
    // queue.
    ctx.KayitiKuyruktanCikart = true;
}
} // namespace


void ResultPhase(RunContext &ctx)
{
    TDM1 &dm = ctx.dm;
    Dataset &que = dm.DsWsMesajQue;
    Dataset &mesaj = dm.DSWsMesaj;
    // When the row cannot be opened nothing is called and nothing is counted.
    if (!OpenMessageRow(dm))
        return;

    const QString address = ctx.options.BeyannameSorgulamaWSAdres;
    const QString guid = mesaj.asString(QStringLiteral("WSGUID"));
    const MessageCredentials login = MessageCredentials::of(mesaj);
    const QString gumrukKodu = mesaj.asString(QStringLiteral("WSGUMRUKKODU"));
    const QString musavirRef = mesaj.asString(QStringLiteral("WSMUSAVIRREFERANSI"));
    // Kind 1 (registration query) needs the WSTESCILSORGULA flag and both the customs office code
    // and the broker reference; for example, the flag with an empty reference gives kind 0, a
    // result fetch.
    const int fetchKind = mesaj.asBoolean(QStringLiteral("WSTESCILSORGULA")) && !gumrukKodu.isEmpty()
            && !musavirRef.isEmpty()
        ? 1
        : 0;
    const int queueStatus = que.asInteger(QStringLiteral("WSMQSTATU"));

    QueryResult r;
    const bool called = guardedCall(ctx.console, GuardedCallKind::Query, [&] {
        // With kind 0, a queue status of ResultByReference fetches by WSREFID through
        // IslemSonucGetir1, and any other status fetches by GUID; kind 1 calls TescilSorgula.
        if (fetchKind == 0 && queueStatus != MessageStatus::ResultByReference) {
            ctx.console.KonsolaYaz(QStringLiteral("İşlem sonuç getir servisi çağrılıyor."), SIYAH);
            r = GumrukQuery::IslemSonucGetir(dm, address, guid, login.ediKodu, login.password);
        } else if (fetchKind == 0) {
            ctx.console.KonsolaYaz(QStringLiteral("RefID'den işlem sonuç getir servisi çağrılıyor."), SIYAH);
            r = GumrukQuery::IslemSonucGetir1(dm, address, mesaj.asString(QStringLiteral("WSREFID")), login.ediKodu,
                                              login.password);
        } else {
            ctx.console.KonsolaYaz(QStringLiteral("TESCİL SORGU YAPILDI GUID: ") + guid + QLatin1Char(' '), SIYAH);
            r = GumrukQuery::TescilSorgula(dm, address, login.ediKodu, login.password, guid, gumrukKodu, musavirRef);
        }
    });

    // Items are handled only when guardedCall reports that the call went through and the result is
    // usable.
    if (called && r.usable) {
        // The debug dump is named by GUID for a result fetch, and by GUID, office code and
        // reference for a registration query; the data-set XML is built only inside the lambda
        // passed.
        if (fetchKind == 0)
            GumrukServisDebug(ctx, QStringLiteral("IslemSonucGetir_"), guid, [&] { return r.dataSetXml(); });
        else
            GumrukServisDebug(ctx, QStringLiteral("TescilSorgula_"), guid + QLatin1Char('_') + gumrukKodu + QLatin1Char('_') + musavirRef,
                              [&] { return r.dataSetXml(); });
        ctx.console.KonsolaYaz(QStringLiteral("Servis çağrıldı."), SIYAH);
        for (const QueryItem &item : r.items) {
            // A status item only rewrites the status text, putting the prefix of the row's current
            // WSSTATU before the operation name; a status outside these four leaves the text alone
            // but still posts.
            if (item.isStatus()) {
                mesaj.edit();
                QString prefix;
                switch (mesaj.asInteger(QStringLiteral("WSSTATU"))) {
                case MessageStatus::InProcess: prefix = MessageStatus::InProcessPrefix; break;
                case MessageStatus::Correct: prefix = MessageStatus::CorrectPrefix; break;
                case MessageStatus::Faulty: prefix = MessageStatus::FaultyPrefix; break;
                case MessageStatus::Cancelled: prefix = MessageStatus::CancelledPrefix; break;
                default: break;
                }
                if (!prefix.isEmpty())
                    mesaj.setValue(QStringLiteral("WSSTATUSTR"), prefix + item.field(QStringLiteral("Islem")));
                mesaj.post();
            } else if (item.isReply()) {
                const int tipi = mesaj.asInteger(QStringLiteral("WSTIPI"));
                // Reply items of a type outside 0 to 4 are ignored; each reply item in range goes
                // through storeAndParse in turn.
                if (tipi >= 0 && tipi <= 4)
                    storeAndParse(ctx, item);
            }
        }
    }

    // Counted after every call, also a failed one.
    mesaj.edit();
    // Kind 0 raises the query counter. Kind 1 clears the registration-query flag on both rows and
    // raises its own counter instead.
    if (fetchKind == 0) {
        mesaj.setValue(QStringLiteral("WSSORGUSAYAC"), mesaj.asInteger(QStringLiteral("WSSORGUSAYAC")) + 1);
    } else {
        mesaj.setValue(QStringLiteral("WSTESCILSORGULA"), false);
        mesaj.setValue(QStringLiteral("WSTESCILSORGULASAYAC"), mesaj.asInteger(QStringLiteral("WSTESCILSORGULASAYAC")) + 1);
        // The queue row is posted on its own, before the message row's post.
        que.edit();
        que.setValue(QStringLiteral("WSMQTESCILSORGULA"), false);
        que.post();
    }
    mesaj.post();
    mesaj.close();
}
