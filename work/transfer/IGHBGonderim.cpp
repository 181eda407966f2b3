/*
 * Works through the DsIGHB rows one at a time. A row waiting to be sent has its request built from
 * the row, its sender's credentials and its declaration rows; it is claimed and sent, and the
 * answer's GUID or error message is posted as an accepted outcome. A row that has been sent and
 * holds a GUID then has its result fetched with the query service, and each reply item is stored
 * in the row and decides its final status. Every step reads and writes the current row of
 * dm.DsIGHB, so the cursor has to stay on that row while the row is handled.
 */
#include "transfer/IGHBGonderim.h"

#include "GumrukWSDL/EGE_IGHB_PROD.h"
#include "GumrukWSDL/StoredReply.h"
#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "platform/soap/XmlNode.h"
#include "transfer/ClaimedCall.h"
#include "transfer/GonderimOrtak.h"
#include "transfer/GuardedCall.h"
#include "transfer/GumrukQuery.h"
#include "transfer/OutcomePost.h"
#include "util/MD_5.h"
#include "util/fonksiyonlar.h"

namespace {

// What the request notifies, from the row and from other rows: a row whose values differ is
// another notification. The sender's login is not among them.
const QStringList kIstekAlanlari = {QStringLiteral("REFID"), QStringLiteral("TESISKODU"), QStringLiteral("GUMRUKKODU"),
                                    QStringLiteral("PLAKABILGISI")};
// These qualified field names are passed to carriedFacts and recorded with both outcomes of a
// send.
const QStringList kTasinanlar = {QStringLiteral("ADRES.VERGINO"), QStringLiteral("IGHBBEYANNAME.TESCILNO")};

struct Kimlik
{
    QString kullaniciAdi;
    QString sifre; // MD5 of the stored password; the password itself is never sent
};

// The sending user's service credentials; empty when MESAJIGONDEREN names no user.
Kimlik gonderenKimligi(TDM1 &dm)
{
    Kimlik k;
    Dataset &kul = dm.DsKullaniciTek;
    kul.close();
    // The user is looked up by the current IGHB row's MESAJGONDEREN. When no user row matches,
    // both fields stay empty and the request goes out with an empty login.
    kul.setParam(QStringLiteral("KULLANICIID"), dm.DsIGHB.asInteger(QStringLiteral("MESAJIGONDEREN")));
    kul.open();
    if (!kul.isEmpty()) {
        k.kullaniciAdi = kul.asString(QStringLiteral("WSKULLANICI"));
        k.sifre = MD5(kul.asString(QStringLiteral("WSSIFRE")));
    }
    kul.close();
    return k;
}

std::unique_ptr<soap::SoapObject> istekOlustur(TDM1 &dm)
{
    Dataset &row = dm.DsIGHB;
    auto istek = std::make_unique<soap::SoapObject>(EGE_IGHB_PROD::IGHB);
    soap::SoapObject &gelen = istek->newObject(QStringLiteral("IGHBGelen"));
    gelen.set(QStringLiteral("RefID"), row.asString(QStringLiteral("REFID")));
    const Kimlik k = gonderenKimligi(dm);
    gelen.set(QStringLiteral("KullaniciAdi"), k.kullaniciAdi);
    gelen.set(QStringLiteral("Sifre"), k.sifre);

    soap::SoapObject &bildirim = gelen.newObject(QStringLiteral("IGHB"));
    bildirim.set(QStringLiteral("TesisKodu"), row.asString(QStringLiteral("TESISKODU")));
    bildirim.set(QStringLiteral("IzinliGondericiVergiNo"), VergiNoGetir(dm.QryGenelForAdres, row.asString(QStringLiteral("ADRESID"))));
    bildirim.set(QStringLiteral("GumrukKodu"), row.asString(QStringLiteral("GUMRUKKODU")));
    bildirim.set(QStringLiteral("PlakaBilgisi"), row.asString(QStringLiteral("PLAKABILGISI")));

    Dataset &bey = dm.DSIGHBBeyanname;
    bey.close();
    bey.setParam(QStringLiteral("IGHBID"), row.asInteger(QStringLiteral("IGHBID")));
    bey.open();
    // Each TESCILNO of the notification's declaration rows becomes one TCGBBilgi. With no rows,
    // the list element is left out of the request altogether.
    soap::SoapObject::Items liste;
    if (!bey.isEmpty())
        bey.first();
    for (; !bey.eof(); bey.next()) {
        auto tcgb = std::make_unique<soap::SoapObject>(EGE_IGHB_PROD::TCGBBilgi);
        tcgb->set(QStringLiteral("TCGBNumarasi"), bey.asString(QStringLiteral("TESCILNO")));
        liste.push_back(std::move(tcgb));
    }
    bey.close();
    if (!liste.empty())
        bildirim.setList(QStringLiteral("TCGBBilgiListesi"), std::move(liste));
    return istek;
}

void gonder(RunContext &ctx)
{
    TDM1 &dm = ctx.dm;
    Dataset &row = dm.DsIGHB;
    // Read with the request, before it goes out: nothing waits between the answer and its record.
    const VersionFacts tasinanlar = carriedFacts(dm.TarvoDB, row, kTasinanlar);
    const std::unique_ptr<soap::SoapObject> istek = istekOlustur(dm);

    ctx.console.KonsolaYaz(QStringLiteral("İGHB Gönderim Web service çağırılıyor.(") + row.asString(QStringLiteral("REFID"))
                               + QLatin1Char(')'),
                           SIYAH);
    // Known to the database before it leaves; gone again unless its answer is recorded.
    AcceptedOutcome talep(row.asString(QStringLiteral("REFID")));
    talep.addRow(row, {QStringLiteral("STATU")}, kIstekAlanlari, tasinanlar);
    // The claim is made before the service is called, from the same fields as the outcome posted
    // after the answer.
    const CallClaim claim(ctx, talep);
    claimBeforeCall(ctx, CustomsOp::ReadyNotification);
    std::unique_ptr<soap::SoapObject> cevap;
    if (!guardedCall(ctx.console, GuardedCallKind::Send, [&] {
            auto ws = EGE_IGHB_PROD::GetGumruk_Biztalk_IGHB(ctx.options.IGHBWSAdres,
                                                            gumruk::TransportSettings::fromDataModule(dm));
            cevap = ws->IzinliGondericiHazirBildirimiYap(*istek);
        }))
        return;
    const soap::XmlData *root = cevap ? cevap->rawValue(QStringLiteral("Root")) : nullptr;
    // An answer without a Root node is left unrecorded as well.
    if (!root || !root->hasNode())
        return;

    // The ministry has the notification: its answer is read and posted before "sonuc.xml"
    // is written, so a file that cannot be written never drops the GUID it returned.
    ctx.console.KonsolaYaz(QStringLiteral("İGHB Gönderim Web service çağrıldı."), SIYAH);
    // The answer gets a UTF-8 BOM and is parsed from these bytes, and the same bytes are the ones
    // later written to sonuc.xml.
    const QByteArray bytes = gonderim::utf8Bom(root->xml());
    const std::unique_ptr<soap::XmlNode> doc = gonderim::xmlBaytYukle(bytes);

    // Only the document's first child is looked at: a Response element carries Guid and Durum, and
    // an Error element carries Message.
    const soap::XmlNode *ilk = doc->childCount() > 0 ? doc->child(0) : nullptr;
    const bool response = ilk && ilk->isElement() && ilk->localName() == QLatin1String("Response");
    const bool error = ilk && ilk->isElement() && ilk->localName() == QLatin1String("Error");
    const QString guid = response && !ilk->significantChildren().isEmpty() ? ilk->childText(QStringLiteral("Guid"))
                                                                            : QString();
    AcceptedOutcome o(row.asString(QStringLiteral("REFID")));
    o.guid = guid;
    o.addRow(row, {QStringLiteral("STATU")}, kIstekAlanlari, tasinanlar);
    // When there is neither a GUID nor an Error (for example, a Response without children), the
    // outcome sets neither STATU nor CEVAPSTR; only the send time is set.
    if (!guid.isEmpty()) {
        o.set(row, QStringLiteral("MESAJGUID"), guid, Part::Least);
        o.set(row, QStringLiteral("CEVAPSTR"), ilk->childText(QStringLiteral("Durum")));
        o.set(row, QStringLiteral("STATU"), ReadyNotificationStatus::Sent, Part::Least);
    } else if (error) {
        o.set(row, QStringLiteral("CEVAPSTR"), ilk->childText(QStringLiteral("Message")));
        o.set(row, QStringLiteral("STATU"), ReadyNotificationStatus::Error, Part::Least);
    }
    o.set(row, QStringLiteral("MESAJGONDERIMZAMANI"), kayitZamani(ctx), Part::Least);
    postAccepted(ctx, std::move(o));

    ctx.console.KonsolaYaz(QStringLiteral("Dönen Mesaj: \"") + row.asString(QStringLiteral("CEVAPSTR")) + QLatin1Char('"'),
                           SIYAH);
    ctx.console.KonsolaYaz(QStringLiteral("Mesaj gönderildi"), YESIL);
    gonderim::kayittanSonraYaz(ctx, QStringLiteral("sonuc.xml"), bytes);
}

void sonucuIsle(RunContext &ctx, const QueryItem &item)
{
    TDM1 &dm = ctx.dm;
    Dataset &row = dm.DsIGHB;
    ctx.console.KonsolaYaz(QStringLiteral("GUID: ") + row.asString(QStringLiteral("MESAJGUID"))
                               + QStringLiteral(" sonuç getirildi"),
                           SIYAH);
    // One edit covers the stored XMLs and the status, and it is posted only at the end. An
    // exception on the way, such as a reply that is not XML or gelencevap.xml not being written,
    // leaves the edit unposted for rowGuarded to drop.
    row.edit();
    // The reply passes through the ANSI code page once, as the column always held it, and
    // gets the encoding its bytes now have.
    const QByteArray cevapXml = gumruk::replyColumnBytes(item.field(QStringLiteral("GidenXML")));
    row.setValue(QStringLiteral("MESAJXML"), gumruk::echoColumnBytes(item.field(QStringLiteral("GelenXML"))));
    row.setValue(QStringLiteral("CEVAPXML"), cevapXml);
    std::unique_ptr<gumruk::ReplyDocument> doc =
        gumruk::writeAndLoad(cevapXml, gonderim::calismaDosyasi(dm, QStringLiteral("gelencevap.xml")));
    // An error reply sets Error first. An IGHBSonuc node found below it then overrides that with
    // its own outcome, since it is checked afterwards.
    if (doc->isErrorReply()) {
        row.setValue(QStringLiteral("STATU"), ReadyNotificationStatus::Error);
        row.setValue(QStringLiteral("CEVAPSTR"), ReadyNotificationStatus::ErrorText);
    }
    if (const soap::XmlNode *sonuc = doc->secondNodeNamed(QStringLiteral("IGHBSonuc"))) {
        const soap::XmlNode *hatalar = sonuc->firstChildElement(QStringLiteral("Hatalar"));
        // A Hatalar element with any significant child marks the result as an error. An absent or
        // empty one concludes the notification.
        if (hatalar && !hatalar->significantChildren().isEmpty()) {
            row.setValue(QStringLiteral("STATU"), ReadyNotificationStatus::Error);
            row.setValue(QStringLiteral("CEVAPSTR"), ReadyNotificationStatus::ErrorListText);
        } else {
            row.setValue(QStringLiteral("STATU"), ReadyNotificationStatus::Concluded);
            row.setValue(QStringLiteral("CEVAPSTR"), ReadyNotificationStatus::ConcludedText);
        }
    }
    doc.reset();
    row.post();
}

void sonucGetir(RunContext &ctx)
{
    TDM1 &dm = ctx.dm;
    Dataset &row = dm.DsIGHB;
    ctx.console.KonsolaYaz(QStringLiteral("İşlem sonuç getir servisi çağrılıyor."), SIYAH);
    const Kimlik k = gonderenKimligi(dm);

    QueryResult r;
    if (!guardedCall(ctx.console, GuardedCallKind::Query, [&] {
            r = GumrukQuery::IslemSonucGetir(dm, ctx.options.BeyannameSorgulamaWSAdres,
                                             row.asString(QStringLiteral("MESAJGUID")), k.kullaniciAdi, k.sifre);
        }))
        return;
    // An unusable answer changes nothing: the row stays at Sent with its GUID and is queried again
    // in a later pass.
    if (!r.usable)
        return;

    ctx.console.KonsolaYaz(QStringLiteral("Servis çağrıldı."), SIYAH);
    // Items are handled in answer order. Each status item posts its Islem text in its own edit,
    // and each reply item goes through sonucuIsle; any other item, such as an error item, is
    // skipped.
    for (const QueryItem &item : r.items) {
        if (item.isStatus()) {
            row.edit();
            row.setValue(QStringLiteral("CEVAPSTR"), item.field(QStringLiteral("Islem")));
            row.post();
        } else if (item.isReply()) {
            sonucuIsle(ctx, item);
        }
    }
}

void satiriIsle(RunContext &ctx)
{
    Dataset &row = ctx.dm.DsIGHB;
    if (row.asInteger(QStringLiteral("STATU")) == ReadyNotificationStatus::ToSend)
        gonder(ctx);
    // The status is read again after gonder, so a row sent just now that got a GUID is queried in
    // the same pass.
    if (row.asInteger(QStringLiteral("STATU")) == ReadyNotificationStatus::Sent
        && !row.asString(QStringLiteral("MESAJGUID")).isEmpty())
        sonucGetir(ctx);
}
} // namespace

void IGHBGonderim(RunContext &ctx)
{
    TDM1 &dm = ctx.dm;
    Dataset &ighb = dm.DsIGHB;
    ighb.close();
    // The dataset is reopened so that the pass sees the table as it is now.
    ighb.open();
    if (!ighb.isEmpty())
        ighb.first();
    // One notification whose answer cannot be handled holds up neither the others nor the
    // rest of the run; its unposted edit is dropped, so it is taken up again.
    for (; !ighb.eof(); ighb.next())
        rowGuarded(ctx, ighb, [&] { satiriIsle(ctx); });
    ighb.close();
}
