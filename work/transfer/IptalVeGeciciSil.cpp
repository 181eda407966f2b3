#include "transfer/IptalVeGeciciSil.h"

#include "GumrukWSDL/EGE_GUMRUK_WS_PROD.h"
#include "GumrukWSDL/GumrukService.h"
#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "transfer/ClaimedCall.h"
#include "transfer/GuardedCall.h"
#include "transfer/GuidStatusPhases.h"
#include "transfer/MessageCredentials.h"
#include "transfer/OutcomePost.h"

#include <exception>

namespace {


using EGE_GUMRUK_WS_PROD::GetGumrukWSSoap;

// A fresh proxy for one call, with the transport settings of this data module as they are now.
std::unique_ptr<EGE_GUMRUK_WS_PROD::GumrukWSSoap> gumrukWS(const TDM1 &dm, const QString &address)
{
    return GetGumrukWSSoap(address, gumruk::TransportSettings::fromDataModule(dm));
}

bool runsInMode(int runMode)
{
    return runMode == 0 || runMode == 1 || runMode == 3 || runMode == 4;
}

// Closes the message row when the phase leaves, also through an error.
struct MesajKapat
{
    Dataset &ds;
    ~MesajKapat()
    {
        try {
            if (ds.state() == Dataset::State::Edit || ds.state() == Dataset::State::Insert)
                ds.cancel();
            ds.close();
        } catch (...) {
            // closing a dataset on a lost connection: the original error is the one to report
        }
    }
};

QString statusText(const Dataset &mesaj, const QString &cevap)
{
    return QString::number(mesaj.asInteger(QStringLiteral("WSSTATU"))) + QLatin1Char('-') + cevap;
}

// The record of a call made: the queue row's request flags cleared and the message row's
// values set, with the answer as its status text, and the queue row finished. The flags say
// the call is still to be made, so they, without the text, are the least record of the call.
// How the call leaves the rows: their statuses and request flags, and what names the
// message it acts on.
AcceptedOutcome cagriSatirlari(RunContext &ctx, const QStringList &queBayraklari)
{
    Dataset &que = ctx.dm.DsWsMesajQue;
    Dataset &mesaj = ctx.dm.DSWsMesaj;
    AcceptedOutcome o(que.asString(QStringLiteral("WSMQREFID")));
    o.addRow(que, QStringList{QStringLiteral("WSMQSTATU")} + queBayraklari, {QStringLiteral("WSMQWSMESAJID")});
    o.addRow(mesaj, {QStringLiteral("WSSTATU")}, {QStringLiteral("WSGUID"), QStringLiteral("WSMCTESCILNO")});
    return o;
}

const QStringList kIptalBayraklari = {QStringLiteral("WSMQTESCILSORGULA"), QStringLiteral("WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL")};
const QStringList kGeciciSilBayraklari = {QStringLiteral("WSMQTESCILSORGULA"),
                                          QStringLiteral("WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL"),
                                          QStringLiteral("WSMQGECICITESCILIPTAL")};

void cagriKaydet(RunContext &ctx, const QString &guid, const QString &cevap, const QStringList &queBayraklari,
                 const QList<std::pair<QString, QVariant>> &mesajDegerleri)
{
    Dataset &que = ctx.dm.DsWsMesajQue;
    Dataset &mesaj = ctx.dm.DSWsMesaj;
    AcceptedOutcome o = cagriSatirlari(ctx, queBayraklari);
    o.guid = guid;
    o.set(mesaj, QStringLiteral("WSSTATUSTR"), statusText(mesaj, cevap));
    for (const auto &[alan, deger] : mesajDegerleri)
        o.set(mesaj, alan, deger, Part::Least);
    for (const QString &bayrak : queBayraklari)
        o.set(que, bayrak, false, Part::Least);
    o.remove(que);
    postAccepted(ctx, std::move(o));
}

} // namespace

bool SonuclanmamisMesajIptalFaziCalisir(const Dataset &que, int runMode)
{
    return runsInMode(runMode) && que.asInteger(QStringLiteral("WSMQSTATU")) == MessageStatus::InProcess
           && que.asBoolean(QStringLiteral("WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL"));
}

bool GeciciTescilSilFaziCalisir(const Dataset &que, int runMode)
{
    return runsInMode(runMode) && que.asInteger(QStringLiteral("WSMQSTATU")) == MessageStatus::DeleteProvisional
           && que.asBoolean(QStringLiteral("WSMQGECICITESCILIPTAL"));
}

void SonuclanmamisMesajIptalFazi(RunContext &ctx)
{
    TDM1 &dm = ctx.dm;
    ConsoleSink &console = ctx.console;
    const RunOptions &options = ctx.options;
    Dataset &que = dm.DsWsMesajQue;
    Dataset &mesaj = dm.DSWsMesaj;
    if (!SonuclanmamisMesajIptalFaziCalisir(que, options.runMode))
        return;

    MesajKapat kapat{mesaj};
    if (!OpenMessageRow(dm))
        return;

    const QString guid = mesaj.asString(QStringLiteral("WSGUID"));
    const MessageCredentials login = MessageCredentials::of(mesaj);
    // Known to the database before it leaves; gone again unless its answer is recorded.
    const CallClaim claim(ctx, cagriSatirlari(ctx, kIptalBayraklari));
    claimBeforeCall(ctx, CustomsOp::Cancellation);
    // Not guarded here: a failure leaves before anything is written, and the run decides.
    const QString cevap = gumrukWS(dm, options.BeyannameSorgulamaWSAdres)
                              ->SonuclanmamisIslemdekiMesajiIptalet(login.ediKodu, login.password, guid);

    console.KonsolaYaz(QStringLiteral("SONUÇLANMAMIŞ İŞLEMDEKİ MESAJ İPTAL EDİLDİ. GUID: ") + guid + QLatin1Char(' '), SIYAH);
    console.KonsolaYaz(QStringLiteral("SONUÇ: ") + cevap + QLatin1Char(' '), SIYAH);

    cagriKaydet(ctx, guid, cevap, kIptalBayraklari,
                {{QStringLiteral("WSTESCILSORGULA"), false},
                 {QStringLiteral("WSSONUCLANMAMISISLEMDEKIMESAJIPTAL"), false},
                 {QStringLiteral("WSSIMESAJIPTALEDILDI"), true}});
}

void GeciciTescilSilFazi(RunContext &ctx)
{
    TDM1 &dm = ctx.dm;
    ConsoleSink &console = ctx.console;
    const RunOptions &options = ctx.options;
    Dataset &que = dm.DsWsMesajQue;
    Dataset &mesaj = dm.DSWsMesaj;
    if (!GeciciTescilSilFaziCalisir(que, options.runMode))
        return;

    MesajKapat kapat{mesaj};
    if (!OpenMessageRow(dm))
        return;

    const QString tescilNo = mesaj.asString(QStringLiteral("WSMCTESCILNO"));
    // Only a provisional number ("P", capital) is deleted by the run; the row waits otherwise.
    if (!tescilNo.contains(QLatin1Char('P')))
        return;

    const MessageCredentials login = MessageCredentials::of(mesaj);
    const CallClaim claim(ctx, cagriSatirlari(ctx, kGeciciSilBayraklari));
    claimBeforeCall(ctx, CustomsOp::ProvisionalDeletion);
    const QString cevap = gumrukWS(dm, options.BeyannameSorgulamaWSAdres)
                              ->IslemdeKalmisGeciciNumaraSil(login.ediKodu, login.password, tescilNo,
                                                             mesaj.asString(QStringLiteral("WSGUID")));

    console.KonsolaYaz(QStringLiteral("GEÇİCİ TESCİL SİLİNDİ. BEYANNAME NO: ") + tescilNo + QLatin1Char(' '), SIYAH);
    console.KonsolaYaz(QStringLiteral("SONUÇ: ") + cevap + QLatin1Char(' '), SIYAH);

    cagriKaydet(ctx, mesaj.asString(QStringLiteral("WSGUID")), cevap, kGeciciSilBayraklari,
                {{QStringLiteral("WSTESCILSORGULA"), false},
                 {QStringLiteral("WSSONUCLANMAMISISLEMDEKIMESAJIPTAL"), false},
                 {QStringLiteral("WSGECICITESCILIPTAL"), false}});
}

void lemdeKalmGeiciTescilNoSil(TDM1 &dm, ConsoleSink &console, const QString &BeyannameSorgulamaWSAdres,
                               const GeciciTescilUzakIstek &remote, const std::function<void()> &askDialog)
{
    // The request holds credentials: it lives only while the command runs, however it ends.
    struct IstekTemizle
    {
        TDM1 &dm;
        ~IstekTemizle()
        {
            dm.GeciciEDIKodu.clear();
            dm.GeciciSifre.clear();
            dm.GeciciTescilNo.clear();
        }
    } temizle{dm};

    if (!remote.REMOTE_GeciciTescilNo.isEmpty()) {
        dm.GeciciEDIKodu = remote.REMOTE_GeciciEDIKodu;
        dm.GeciciSifre = remote.REMOTE_GeciciEDISifre;
        dm.GeciciTescilNo = remote.REMOTE_GeciciTescilNo;
    } else if (askDialog) {
        askDialog();
    }

    const QString tescilNo = dm.GeciciTescilNo;
    if (tescilNo.isEmpty() || !(tescilNo.contains(QLatin1Char('P')) || tescilNo.contains(QLatin1Char('L'))))
        return;

    dm.SabitDegerleriOku();
    dm.SetServiceUserAndPassword();

    QString cevap;
    if (!guardedCall(console, GuardedCallKind::Command, [&] {
            cevap = gumrukWS(dm, BeyannameSorgulamaWSAdres)
                        ->IslemdeKalmisGeciciNumaraSil(dm.GeciciEDIKodu, dm.GeciciSifre, tescilNo, QString());
            console.KonsolaYaz(QStringLiteral("GEÇİCİ TESCİL SİLİNDİ. BEYANNAME NO: ") + tescilNo + QLatin1Char(' '),
                               SIYAH);
        }))
        cevap.clear();
    console.KonsolaYaz(QStringLiteral("SONUÇ: ") + cevap + QLatin1Char(' '), SIYAH);
}
