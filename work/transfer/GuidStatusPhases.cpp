/*
 * Two queue-walk phases that ask the customs query service about a message already sent, and their
 * helpers. Each phase reopens DSWsMesaj for the queue row with OpenMessageRow, makes its call
 * through guardedCall so a failed call only writes console lines, and on a matching answer edits
 * and posts the message row before the queue row. GuidPhase fills in the GUID of a WSTIPI 1
 * message from the day's operation list; StatusPhase maps the operation's Durum onto the message
 * status and may mark the row for removal from the queue. Both close DSWsMesaj on each return.
 */
#include "transfer/GuidStatusPhases.h"

#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "transfer/GuardedCall.h"
#include "transfer/GumrukQuery.h"
#include "transfer/MessageCredentials.h"
#include "transfer/OutcomeWrite.h"
#include "transfer/QueryDay.h"
#include "transfer/ServiceDebug.h"

namespace {

// The message row's request flags go now; the queue row's go with its next post (one post
// of the row instead of two: every post is a commit with a sync to disk).
void clearRequestFlags(Dataset &mesaj, bool &clearQueueFlags)
{
    mesaj.setValue(QStringLiteral("WSTESCILSORGULA"), false);
    mesaj.setValue(QStringLiteral("WSSONUCLANMAMISISLEMDEKIMESAJIPTAL"), false);
    clearQueueFlags = true;
}
}

bool OpenMessageRow(TDM1 &dm)
{
    Dataset &mesaj = dm.DSWsMesaj;
    // Closing first lets the new parameter take effect on open; the id is read from the queue
    // row's current record.
    mesaj.close();
    mesaj.setParam(QStringLiteral("WSMESAJID"), dm.DsWsMesajQue.asInteger(QStringLiteral("WSMQWSMESAJID")));
    mesaj.open();
    // On no row the dataset is left closed, so a caller that gets false has nothing to clean up.
    if (mesaj.isEmpty()) {
        mesaj.close();
        return false;
    }
    mesaj.first();
    return true;
}

QString IslemSorgula_ve_GUIDGetir(RunContext &ctx, const QString &EDIKODU, const QString &PASSWORD,
                                  const QString &MesajRefID, const QDateTime &MesajTarihi, int TIPI)
{
    // The service's operation type is the message type plus one, as text: WSTIPI 1, the only type
    // GuidPhase passes, asks for "2".
    const QString kind = QString::number(TIPI + 1);
    const QString day = QueryDay::text(MesajTarihi);
    ctx.console.KonsolaYaz(QStringLiteral("İşlem sorgulama servisi çağrılıyor.(IS)"), SIYAH);
    QueryResult r;
    if (!guardedCall(ctx.console, GuardedCallKind::Query, [&] {
            r = GumrukQuery::IslemSorgula(ctx.dm, ctx.options.BeyannameSorgulamaWSAdres, EDIKODU, PASSWORD, kind,
                                          QStringLiteral("0"), day);
        }))
        return QString();
    // A call that returned but whose answer is not usable is reported in black and gives no GUID.
    if (!r.usable) {
        ctx.console.KonsolaYaz(QStringLiteral("Servis çağrıldı. İçerik boş (IS)! RefID: ") + MesajRefID, SIYAH);
        return QString();
    }
    // The answer's XML is passed as a lambda, so building it is left to GumrukServisDebug.
    GumrukServisDebug(ctx, QStringLiteral("IslemSorgula_") + EDIKODU + QLatin1Char('_'), MesajRefID, [&] { return r.dataSetXml(); });
    // Items are searched in list order and the first one whose RefID matches wins; an item that
    // throws while read is reported in red and skipped, and the search goes on.
    for (const QueryItem &item : r.items) {
        try {
            if (item.field(QStringLiteral("RefID")) == MesajRefID) {
                const QString guid = item.field(QStringLiteral("GUID"));
                ctx.console.KonsolaYaz(QStringLiteral("IS ile GUID getirildi. RefID: ") + MesajRefID
                                           + QStringLiteral(" GUID: ") + guid,
                                       SIYAH);
                return guid;
            }
        } catch (const std::exception &) {
            ctx.console.KonsolaYaz(QStringLiteral("İşlem Sorgula dönen liste hatası!"), KIRMIZI);
        }
    }
    return QString();
}

QString IslemSonucGetirDort(RunContext &ctx, const QString &EDIKODU, const QString &Sifre, const QString &GUID)
{
    ctx.dm.SabitDegerleriOku();
    // This call is not guarded, so a failure goes to the caller.
    const QueryResult r = GumrukQuery::IslemSonucGetir4(ctx.dm, ctx.options.BeyannameSorgulamaWSAdres, EDIKODU, Sifre, GUID);
    QString answer;
    if (!r.usable)
        return answer;
    // Each status item overwrites the answer, so the last one's Islem is returned; with none the
    // answer stays empty.
    for (const QueryItem &item : r.items) {
        if (item.isStatus())
            answer = item.field(QStringLiteral("Islem"));
    }
    return answer;
}

void GuidPhase(RunContext &ctx)
{
    TDM1 &dm = ctx.dm;
    Dataset &que = dm.DsWsMesajQue;
    Dataset &mesaj = dm.DSWsMesaj;
    if (!OpenMessageRow(dm))
        return;
    // Only WSTIPI 1 is looked up here; any other type leaves both rows unchanged.
    if (mesaj.asInteger(QStringLiteral("WSTIPI")) != 1) {
        mesaj.close();
        return;
    }
    const MessageCredentials login = MessageCredentials::of(mesaj);
    const QString guid = IslemSorgula_ve_GUIDGetir(
        ctx, login.ediKodu, login.password,
        mesaj.asString(QStringLiteral("WSREFID")), que.asDateTime(QStringLiteral("WSMQMESAJGONDERIMZAMANI")),
        mesaj.asInteger(QStringLiteral("WSTIPI")));
    if (!guid.isEmpty()) {
        // The queue row is posted first, and its new status (InProcess) is then copied into the
        // message row's WSSTATU.
        que.edit();
        que.setValue(QStringLiteral("WSMQGUID"), guid);
        que.setValue(QStringLiteral("WSMQSTATU"), MessageStatus::InProcess);
        que.post();

        mesaj.edit();
        mesaj.setValue(QStringLiteral("WSGONDERIMSONUCMESAJI"), MessageStatus::GuidFromListMessage);
        mesaj.setValue(QStringLiteral("WSGUID"), guid);
        mesaj.setValue(QStringLiteral("WSSTATU"), que.asInteger(QStringLiteral("WSMQSTATU")));
        mesaj.setValue(QStringLiteral("WSSTATUSTR"), MessageStatus::InProcessFromListText);
        // Both conditions hold at this point, as WSTIPI was checked as 1 and guid is non-empty, so
        // MesajGuidListEkle gets DOSYAID, the GUID, the reference and kind 1.
        if (mesaj.asInteger(QStringLiteral("WSTIPI")) == 1 && !mesaj.asString(QStringLiteral("WSGUID")).isEmpty())
            MesajGuidListEkle(dm, mesaj.asInteger(QStringLiteral("DOSYAID")), mesaj.asString(QStringLiteral("WSGUID")),
                              mesaj.asString(QStringLiteral("WSREFID")), 1);
        mesaj.post();
    }
    mesaj.close();
}

void StatusPhase(RunContext &ctx)
{
    TDM1 &dm = ctx.dm;
    Dataset &que = dm.DsWsMesajQue;
    Dataset &mesaj = dm.DSWsMesaj;
    if (!OpenMessageRow(dm))
        return;

    const QString day = QueryDay::chosen(que);
    ctx.console.KonsolaYaz(QStringLiteral("İşlem sorgulama servisi çağrılıyor.(IS3)"), SIYAH);
    ctx.console.KonsolaYaz(QStringLiteral("Mesaj Gidiş Zamanı: ") + day + QLatin1Char('(')
                               + QueryDay::dateTimeText(que.asDateTime(QStringLiteral("WSMQMESAJGONDERIMZAMANI")))
                               + QStringLiteral(")(") + que.asString(QStringLiteral("WSMESAJQUEID")) + QLatin1Char(')'),
                           SIYAH);

    const QString refId = mesaj.asString(QStringLiteral("WSREFID"));
    const MessageCredentials login = MessageCredentials::of(mesaj);
    QueryResult r;
    if (!guardedCall(ctx.console, GuardedCallKind::Query, [&] {
            r = GumrukQuery::IslemSorgula3(ctx.dm, ctx.options.BeyannameSorgulamaWSAdres, login.ediKodu,
                                           login.password, refId, day);
        })) {
        mesaj.close();
        return;
    }
    if (!r.usable) {
        ctx.console.KonsolaYaz(QStringLiteral("Servis çağrıldı. İçerik boş! (IS3) RefID: ") + refId, KIRMIZI);
        mesaj.close();
        return;
    }
    ctx.console.KonsolaYaz(QStringLiteral("İşlem sorgula servisi çağrıldı."), SIYAH);
    GumrukServisDebug(ctx, QStringLiteral("IslemSorgula3_"), refId, [&] { return r.dataSetXml(); });

    // An empty item list leaves both rows as they are.
    if (r.items.isEmpty()) {
        mesaj.close();
        return;
    }
    // A first item named HATA is taken as an error answer for the whole list, and no item is read.
    if (r.items.first().name == QLatin1String("HATA")) {
        ctx.console.KonsolaYaz(QStringLiteral("Servis <HATA> döndü."), KIRMIZI);
        mesaj.close();
        return;
    }

    const int queueStatus = que.asInteger(QStringLiteral("WSMQSTATU"));
    // Items are walked from last to first, and the break after the posts means only the last
    // matching item is applied; with matching items at positions 0 and 2, position 2 is used.
    for (int i = int(r.items.size()) - 1; i >= 0; --i) {
        const QueryItem &item = r.items.at(i);
        const QString itemGuid = item.field(QStringLiteral("GUID"));
        if (item.field(QStringLiteral("RefID")) != refId)
            continue;
        // An item counts when the queue row is Sent, whatever its GUID, or InProcess with the GUID
        // already stored; any other queue status matches nothing.
        if (!(queueStatus == MessageStatus::Sent
              || (queueStatus == MessageStatus::InProcess && itemGuid == mesaj.asString(QStringLiteral("WSGUID")))))
            continue;

        const QString durumText = item.field(QStringLiteral("Durum"));
        ctx.console.KonsolaYaz(item.field(QStringLiteral("RefID")) + QStringLiteral(" Durum: ") + durumText, SIYAH);
        mesaj.edit();
        // The item's GUID is taken when the row was Sent or has no GUID yet; an InProcess row with
        // a stored GUID got here only through a matching one, so it keeps it.
        if ((queueStatus == MessageStatus::Sent || mesaj.asString(QStringLiteral("WSGUID")).trimmed().isEmpty())
            && !itemGuid.trimmed().isEmpty()) {
            ctx.console.KonsolaYaz(QStringLiteral("GUID getirildi: ") + itemGuid, YESIL);
            mesaj.setValue(QStringLiteral("WSGUID"), itemGuid.trimmed());
            if (mesaj.asInteger(QStringLiteral("WSTIPI")) == 1 && !mesaj.asString(QStringLiteral("WSGUID")).isEmpty())
                MesajGuidListEkle(dm, mesaj.asInteger(QStringLiteral("DOSYAID")), mesaj.asString(QStringLiteral("WSGUID")),
                                  refId, 1);
        }

        // Durum is compared as trimmed text: 0 and 1 need a GUID, while 2 and 3 do not; any other
        // value changes only the GUID and its copy into the queue row.
        const QString durum = durumText.trimmed();
        const QString guid = mesaj.asString(QStringLiteral("WSGUID")).trimmed();
        bool clearQueueFlags = false;
        if (durum == QLatin1String("0") && !guid.isEmpty()) {
            mesaj.setValue(QStringLiteral("WSSTATU"), MessageStatus::InProcess);
            mesaj.setValue(QStringLiteral("WSSTATUSTR"), MessageStatus::InProcessText);
            // WSSORGUSAYAC counts in-process answers, and the provider's text is asked for from
            // the second one on: a stored 1 becomes 2 and triggers the call, whose non-empty
            // answer replaces the status text.
            mesaj.setValue(QStringLiteral("WSSORGUSAYAC"), mesaj.asInteger(QStringLiteral("WSSORGUSAYAC")) + 1);
            if (mesaj.asInteger(QStringLiteral("WSSORGUSAYAC")) >= 2) {
                // Outside guardedCall, an exception here leaves StatusPhase with the message row
                // edited and not posted.
                const QString answer = IslemSonucGetirDort(ctx, login.ediKodu, login.password, guid);
                if (!answer.isEmpty()) {
                    const QString text = MessageStatus::InProcessPrefix + answer;
                    mesaj.setValue(QStringLiteral("WSSTATUSTR"), text);
                    ctx.console.KonsolaYaz(text, SIYAH);
                }
            }
        } else if (durum == QLatin1String("1") && !guid.isEmpty()) {
            mesaj.setValue(QStringLiteral("WSSTATU"), MessageStatus::Correct);
            mesaj.setValue(QStringLiteral("WSSTATUSTR"), MessageStatus::CorrectText);
            clearRequestFlags(mesaj, clearQueueFlags);
        } else if (durum == QLatin1String("2")) {
            mesaj.setValue(QStringLiteral("WSSTATU"), MessageStatus::Faulty);
            mesaj.setValue(QStringLiteral("WSSTATUSTR"), MessageStatus::FaultyText);
            clearRequestFlags(mesaj, clearQueueFlags);
        } else if (durum == QLatin1String("3")) {
            mesaj.setValue(QStringLiteral("WSSTATU"), MessageStatus::Cancelled);
            mesaj.setValue(QStringLiteral("WSSTATUSTR"), MessageStatus::CancelledText);
            clearRequestFlags(mesaj, clearQueueFlags);
            // A cancelled message is marked for removal from the queue through
            // ctx.KayitiKuyruktanCikart.
            ctx.KayitiKuyruktanCikart = true;
        }
        mesaj.post();

        // The queue row takes its GUID and status from the message row just posted, so both rows
        // agree; its request flags are cleared only when the message row's were.
        que.edit();
        if (clearQueueFlags) {
            que.setValue(QStringLiteral("WSMQTESCILSORGULA"), false);
            que.setValue(QStringLiteral("WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL"), false);
        }
        que.setValue(QStringLiteral("WSMQGUID"), mesaj.asString(QStringLiteral("WSGUID")));
        que.setValue(QStringLiteral("WSMQSTATU"), mesaj.asInteger(QStringLiteral("WSSTATU")));
        que.post();
        break;
    }
    mesaj.close();
}
