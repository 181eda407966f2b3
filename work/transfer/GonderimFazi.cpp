#include "transfer/GonderimFazi.h"

#include "GumrukWSDL/EGE_GIN_PROD.h"
#include "GumrukWSDL/EGE_GIN_PROD_Model.h"
#include "GumrukWSDL/EGE_HAT_BILDIR_WS_PROD.h"
#include "GumrukWSDL/EGE_HAT_BILDIR_WS_PROD_Model.h"
#include "GumrukWSDL/EGE_KONTROL_WS_PROD.h"
#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "platform/soap/XmlNode.h"
#include "transfer/BeyannameMapping.h"
#include "transfer/ClaimedCall.h"
#include "transfer/GonderimOrtak.h"
#include "transfer/GuardedCall.h"
#include "transfer/GuidStatusPhases.h"
#include "transfer/OutcomePost.h"
#include "transfer/ServiceDebug.h"

#include <QFile>
#include <QRegularExpression>

using namespace gonderim;

namespace {


// Closes the message row however the phase ends.
struct MesajKapat
{
    Dataset &mesaj;
    ~MesajKapat()
    {
        try {
            mesaj.close();
        } catch (...) {
        }
    }
};

// The element at root/child/... of the message XML; null when the root is named otherwise
// or a step is missing (its fields then read as empty).
const soap::XmlNode *yol(const soap::XmlNode &doc, const QString &root, const QString &child)
{
    const soap::XmlNode *top = doc.documentElement();
    if (!top || top->localName() != root)
        return nullptr;
    return top->firstChildElement(child);
}

const soap::XmlNode *altEleman(const soap::XmlNode *parent, const QString &name)
{
    return parent ? parent->firstChildElement(name) : nullptr;
}

// A decimal text of the notes query as an XML decimal (blanks around it are allowed, as the
// type collapses them); anything else does not convert.
QString xmlDecimal(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    const QString t = text.trimmed();
    if (!re.match(t).hasMatch())
        throw ConvertError::notDecimal(text.left(64));
    return t;
}

std::unique_ptr<soap::SoapObject> hatSorguIstegi(const soap::XmlNode &doc, bool kalanlarAcik)
{
    const soap::XmlNode *gelenXml = yol(doc, QStringLiteral("Hat"), QStringLiteral("Gelen"));
    const soap::XmlNode *bilgiXml = altEleman(gelenXml, QStringLiteral("hatBilgi"));
    auto gelen = std::make_unique<soap::SoapObject>(EGE_HAT_BILDIR_WS_PROD::Gelen);
    for (const char *f : {"RefID", "KullaniciAdi", "Sifre"})
        gelen->set(QLatin1String(f), cocukMetni(gelenXml, QLatin1String(f)));
    soap::SoapObject &bilgi = gelen->newObject(QStringLiteral("hatBilgi"));
    for (const char *f : {"Gumruk_idaresi", "Kullanici_kodu", "Beyanname_no", "GuidOf"})
        bilgi.set(QLatin1String(f), cocukMetni(bilgiXml, QLatin1String(f)));
    if (kalanlarAcik) {
        for (const char *f : {"EsyaGumrukSahasinda", "MesaiUcretiIslemleriTamamlandi"})
            bilgi.set(QLatin1String(f), cocukMetni(bilgiXml, QLatin1String(f)));
    }
    return gelen;
}

std::unique_ptr<soap::SoapObject> ginSorguIstegi(const soap::XmlNode &doc)
{
    const soap::XmlNode *gelenXml = yol(doc, QStringLiteral("GINServiceReqRes"), QStringLiteral("Gelen"));
    const soap::XmlNode *bilgiXml = altEleman(gelenXml, QStringLiteral("ginBilgi"));
    auto gelen = std::make_unique<soap::SoapObject>(EGE_GIN_PROD::Gelen);
    for (const char *f : {"RefID", "KullaniciAdi", "Sifre"})
        gelen->set(QLatin1String(f), cocukMetni(gelenXml, QLatin1String(f)));
    soap::SoapObject &bilgi = gelen->newObject(QStringLiteral("ginBilgi"));
    for (const char *f : {"Gumruk_idaresi", "Kullanici_kodu", "Beyanname_no", "Asil_sorumlu_vergino", "Aciklama"})
        bilgi.set(QLatin1String(f), cocukMetni(bilgiXml, QLatin1String(f)));
    for (const char *f : {"Muhur_no", "Muhur_sayisi"}) {
        const QString t = cocukMetni(bilgiXml, QLatin1String(f));
        if (!t.isEmpty())
            bilgi.setDecimal(QLatin1String(f), xmlDecimal(t));
    }
    const QString cikis = cocukMetni(bilgiXml, QStringLiteral("Cikis_suresi"));
    if (!cikis.isEmpty())
        bilgi.setInt(QStringLiteral("Cikis_suresi"), beyanname::integerValue(cikis));
    return gelen;
}

// A "Response" answer: status 17 with its GUID, else 16, in both rows.
void responseIsle(RunContext &ctx, const QString &guid, const QString &durum)
{
    Dataset &que = ctx.dm.DsWsMesajQue;
    Dataset &mesaj = ctx.dm.DSWsMesaj;
    const int statu = guid.isEmpty() ? MessageStatus::Sent : MessageStatus::InProcess;
    const QString statuStr = guid.isEmpty() ? MessageStatus::SentText : MessageStatus::InProcessText;
    AcceptedOutcome o = mesajSonucu(ctx, kMesajXml);
    durumKaydi(o, ctx, statu, statuStr, guid, kayitZamani(ctx));
    o.set(mesaj, QStringLiteral("WSGONDERIMSONUCMESAJI"), durum);
    // Without a GUID the message takes the queue row's, as it stands.
    if (guid.isEmpty())
        o.set(mesaj, QStringLiteral("WSGUID"), que.asString(QStringLiteral("WSMQGUID")));
    postAccepted(ctx, std::move(o));

    ctx.console.KonsolaYaz(QStringLiteral("Dönen Mesaj: \"") + mesaj.asString(QStringLiteral("WSGONDERIMSONUCMESAJI"))
                               + QLatin1Char('"'),
                           SIYAH);
    ctx.console.KonsolaYaz(QStringLiteral("Mesaj gönderildi"), YESIL);
}

// Each text of the answer is read on its own: a GUID that can be read is recorded whatever
// becomes of "Durum".
void responseOku(RunContext &ctx, const soap::XmlNode &response)
{
    const QString guid = cevapMetni(ctx, &response, QStringLiteral("Guid"));
    const QString durum = cevapMetni(ctx, &response, QStringLiteral("Durum"));
    responseIsle(ctx, guid, durum);
}

// Answer of the line and notes queries. Only a "Response" counts as sent: any other answer
// (the services' "Error") would otherwise mark the row sent with an empty status text, so
// it is shown in red and the row stays queued. The answer is read and posted before
// "sonuc.xml" is written.
void sorguCevabiIsle(RunContext &ctx, const soap::XmlData &cevap)
{
    const QByteArray bytes = utf8Bom(cevap.xml());
    const auto doc = xmlBaytYukle(bytes);
    const soap::XmlNode *top = doc->documentElement();
    if (top && top->localName() == QLatin1String("Response"))
        responseOku(ctx, *top);
    else
        ctx.console.KonsolaYaz(QStringLiteral("Dönen Mesaj: \"") + (top ? top->textContent().trimmed() : QString())
                                   + QLatin1Char('"'),
                               KIRMIZI);
    kayittanSonraYaz(ctx, QStringLiteral("sonuc.xml"), bytes);
}

// The line and notes queries, sent the same way: `gonder` makes the call through a fresh
// proxy. Without a request (a new-system message) nothing is sent and the row stays queued.
void sorguGonder(RunContext &ctx, CustomsOp op, const QString &sorgu, std::unique_ptr<soap::SoapObject> gelen,
                 const std::function<soap::XmlData(const soap::SoapObject &)> &gonder)
{
    ctx.console.KonsolaYaz(sorgu + QStringLiteral(" Web service çağırılıyor."), SIYAH);
    if (!gelen)
        return;
    const CallClaim claim(ctx, mesajSonucu(ctx, kMesajXml));
    claimBeforeCall(ctx, op);
    soap::XmlData cevap;
    if (!guardedCall(ctx.console, GuardedCallKind::LineQuery, [&] { cevap = gonder(*gelen); }))
        return;
    gelen.reset();
    if (!cevap.hasNode())
        return;
    ctx.console.KonsolaYaz(sorgu + QStringLiteral(" Web service çağrıldı."), SIYAH);
    sorguCevabiIsle(ctx, cevap);
}

void hatSorgu(RunContext &ctx, const soap::XmlNode &doc, bool yeniSistem)
{
    sorguGonder(ctx, CustomsOp::LineQuery, QStringLiteral("Hat Sorgu"), yeniSistem ? nullptr : hatSorguIstegi(doc, ctx.dm.HBEKALANLARACIK),
                [&](const soap::SoapObject &gelen) {
                    return EGE_HAT_BILDIR_WS_PROD::GetGumruk_Biztalk_EImzaTescil_HatBildir_HatBildirTalepPortSoap(
                               ctx.options.HatBildirWSAdres, gumruk::TransportSettings::fromDataModule(ctx.dm))
                        ->HatBildir(gelen);
                });
}

void ginSorgu(RunContext &ctx, const soap::XmlNode &doc)
{
    sorguGonder(ctx, CustomsOp::NotesQuery, QStringLiteral("G.İ.N. Sorgu"), ginSorguIstegi(doc), [&](const soap::SoapObject &gelen) {
        return EGE_GIN_PROD::GetGumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlariSoap(
                   ctx.options.GumrukIdareleriNotlariWSAdres, gumruk::TransportSettings::fromDataModule(ctx.dm))
            ->GINServiceReqRes(gelen);
    });
}

// The control service's "Error": status 20 with the error answer stored for the peer; the
// queue row is finished. Returns the bytes "gelencevap.xml" is to hold.
QByteArray kontrolHatasiIsle(RunContext &ctx, const QString &hata)
{
    Dataset &que = ctx.dm.DsWsMesajQue;
    Dataset &mesaj = ctx.dm.DSWsMesaj;
    ctx.console.KonsolaYaz(QStringLiteral("Dönen Mesaj: \"") + hata + QLatin1Char('"'), KIRMIZI);
    AcceptedOutcome o = mesajSonucu(ctx, kMesajXml);
    durumKaydi(o, ctx, MessageStatus::ReplyStored, MessageStatus::ErrorReplyText, QString(), QDateTime());
    o.set(mesaj, QStringLiteral("WSGONDERIMSONUCMESAJI"), hata.left(255));
    const QByteArray cevapBaytlari = hataCevabiKaydi(o, mesaj, hata, kayitZamani(ctx));
    o.remove(que);
    postAccepted(ctx, std::move(o));
    return cevapBaytlari;
}

void kontrolGonder(RunContext &ctx, const QString &beyannameXml)
{
    Dataset &mesaj = ctx.dm.DSWsMesaj;
    // The request is complete before the call starts; a field that does not convert ends
    // this row's pass here.
    auto gelen = beyanname::KontrolGelenOlustur(beyannameXml, BeyannameFlags::fromDM(ctx.dm));

    ctx.console.KonsolaYaz(QStringLiteral("Kontrol Web service çağırılıyor."), SIYAH);
    // Known to the database before it leaves; gone again unless its answer is recorded.
    const CallClaim claim(ctx, mesajSonucu(ctx, kMesajXml));
    claimBeforeCall(ctx, CustomsOp::DeclarationControl);
    soap::XmlData cevap;
    if (!guardedCall(ctx.console, GuardedCallKind::Control, [&] {
            auto ws = EGE_KONTROL_WS_PROD::GetGumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap(
                ctx.options.KontrolHizmetiWSAdres, gumruk::TransportSettings::fromDataModule(ctx.dm));
            cevap = ws->Kontrol(*gelen);
        }))
        return;
    gelen.reset(); // one tree per message, released after its call
    if (!cevap.hasNode())
        return;

    // The service has the message: its answer is read and posted before any file is written.
    ctx.console.KonsolaYaz(QStringLiteral("Kontrol Web service çağrıldı."), SIYAH);
    const QString xml = cevap.xml();
    const QByteArray bytes = utf8Bom(xml);
    const auto doc = xmlBaytYukle(bytes);
    const soap::XmlNode *top = doc->documentElement();
    QByteArray hataCevabi;
    if (top && top->localName() == QLatin1String("Response")) {
        responseOku(ctx, *top);
    } else if (top && top->localName() == QLatin1String("Error")) {
        bool okunamadi = false;
        const QString hata = ilkCocukCevapMetni(ctx, *top, &okunamadi);
        if (!hata.isEmpty())
            hataCevabi = kontrolHatasiIsle(ctx, hata);
        else if (okunamadi)
            gonderildiKaydet(ctx, kMesajXml); // answered all the same: not sent again, the queries follow it up
    }
    // Any other answer changes nothing: the row is sent again by the next run.
    kayittanSonraYaz(ctx, QStringLiteral("sonuc.xml"), bytes);
    GumrukServisDebug(ctx, QStringLiteral("Kontrol_"), mesaj.asString(QStringLiteral("WSREFID")), xml);
    if (!hataCevabi.isEmpty())
        kayittanSonraYaz(ctx, QStringLiteral("gelencevap.xml"), hataCevabi);
}
} // namespace

void GonderimFazi(RunContext &ctx)
{
    TDM1 &dm = ctx.dm;
    Dataset &que = dm.DsWsMesajQue;
    Dataset &mesaj = dm.DSWsMesaj;
    ctx.console.KonsolaYaz(que.asString(QStringLiteral("WSMQREFID")) + QStringLiteral(" nolu mesaj gönderilecek..."), SIYAH);
    if (!OpenMessageRow(dm))
        return;
    MesajKapat kapat{mesaj};

    const QString path = calismaDosyasi(dm, QStringLiteral("tempgidecek.xml"));
    dosyaYaz(path, mesaj.asBytes(QStringLiteral("WSMESAJXML")), true);
    if (!QFile::exists(path))
        return;

    const int tipi = mesaj.asInteger(QStringLiteral("WSTIPI"));
    const int yeniSistem = mesaj.asInteger(QStringLiteral("WSYENISISTEMMESAJTIPI"));
    // The file holds the column's bytes; the document is read from the column's text, which
    // the database layer has already decoded (the bytes may be in the ANSI code page).
    const QString xml = mesaj.asString(QStringLiteral("WSMESAJXML"));
    if (tipi == 0 && yeniSistem == 0) {
        kontrolGonder(ctx, xml); // the mapping reads the declaration itself
        return;
    }
    const auto doc = xmlMetinYukle(xml);
    if (tipi == 3)
        hatSorgu(ctx, *doc, yeniSistem == 1);
    else if (tipi == 4)
        ginSorgu(ctx, *doc);
}
