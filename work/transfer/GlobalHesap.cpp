/*
 * Runs the global-account pass over DsGlobalHesapBasvuru. GlobalHesapIslemleri checks each row's
 * STATU and sends an application, a cancellation or a balance transfer through the overtime
 * service; if the row then holds a sent status and that kind's GUID, it asks for the operation's
 * result. Tur picks the columns (bilgi), the operation (islem) and the identifying fields
 * (istekAlanlari) for each kind. gonderimAdimi builds the request, claims the call and records the
 * accepted answer. sonucAdimi queries the result by GUID and passes each reply item to
 * sonucuSonuclandir, which writes the final status.
 */
#include "transfer/GlobalHesap.h"

#include "GumrukWSDL/EGE_FAZLA_MESAI_WS_PROD.h"
#include "GumrukWSDL/EGE_FAZLA_MESAI_WS_PROD_Model.h"
#include "GumrukWSDL/StoredReply.h"
#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "platform/soap/SoapObject.h"
#include "platform/soap/XmlNode.h"
#include "transfer/ClaimedCall.h"
#include "transfer/GonderimOrtak.h"
#include "transfer/GuardedCall.h"
#include "transfer/MesaiOrtak.h"
#include "transfer/OutcomePost.h"
#include "transfer/RunContext.h"
#include "util/MD_5.h"

#include <cmath>

namespace {

QString s(const Dataset &row, const char *field)
{
    // The field name goes through Latin-1, so only plain column names like the ones used here read
    // correctly.
    return row.asString(QString::fromLatin1(field));
}

// The three request kinds of a row; each has its own to-send, sent and result statuses.
enum class Tur { Basvuru, Iptal, Transfer };

struct TurBilgisi
{
    QString guidKolonu, durumKolonu, cevapKolonu, istekKolonu;
};

// Application and cancellation share the status, answer and request columns and differ only in the
// GUID column. Transfer has its own TRANSFER-prefixed set.
TurBilgisi bilgi(Tur t)
{
    switch (t) {
    case Tur::Basvuru:
        return {QStringLiteral("MESAJGUID"), QStringLiteral("MESAJDURUM"), QStringLiteral("CEVAPXML"), QStringLiteral("MESAJXML")};
    case Tur::Iptal:
        return {QStringLiteral("IPTALGUID"), QStringLiteral("MESAJDURUM"), QStringLiteral("CEVAPXML"), QStringLiteral("MESAJXML")};
    case Tur::Transfer:
        break;
    }
    // Reached for Transfer and for any value outside the enum, so the transfer columns are the
    // default.
    return {QStringLiteral("TRANSFERMESAJGUID"), QStringLiteral("TRANSFERMESAJDURUM"), QStringLiteral("TRANSFERCEVAPXML"),
            QStringLiteral("TRANSFERMESAJXML")};
}

// The kind's entry of the operations' table.
CustomsOp islem(Tur t)
{
    switch (t) {
    case Tur::Basvuru:
        return CustomsOp::GlobalAccountApplication;
    case Tur::Iptal:
        return CustomsOp::GlobalAccountCancellation;
    case Tur::Transfer:
        break;
    }
    // As in bilgi, Transfer and any unlisted value both fall through to the transfer operation.
    return CustomsOp::GlobalAccountTransfer;
}

// The columns that say what each request applies for (ortakAlanlar's reference and the kind's
// own): a row whose values differ is another request. The login and the address it is sent
// from are not among them.
QStringList istekAlanlari(Tur t)
{
    // REFID always comes first, because ortakAlanlar sends it with every kind.
    QStringList f{QStringLiteral("REFID")};
    switch (t) {
    case Tur::Basvuru:
        f << QStringLiteral("ADRES") << QStringLiteral("MIKTAR") << QStringLiteral("ODEMEYAPACAKFIRMAVERGINO")
          << QStringLiteral("GUMRUKKODU");
        break;
    case Tur::Iptal:
        f << QStringLiteral("HESAPID") << QStringLiteral("ODEMEYAPACAKFIRMAVERGINO");
        break;
    case Tur::Transfer:
        f << QStringLiteral("ODEMEYAPACAKFIRMAVERGINO") << QStringLiteral("HESAPID") << QStringLiteral("TRANSFERHESAPID");
        break;
    }
    return f;
}

// Sets the fields every kind of request carries. The password goes out as the MD5 of SIFRE, not as
// stored. An empty IP column leaves the IP element out rather than sending it empty.
void ortakAlanlar(soap::SoapObject &p, const Dataset &row)
{
    p.set(QStringLiteral("KullaniciAdi"), s(row, "KULLANICIADI"));
    p.set(QStringLiteral("Sifre"), MD5(s(row, "SIFRE")));
    p.set(QStringLiteral("RefID"), s(row, "REFID"));
    if (!s(row, "IP").isEmpty())
        p.set(QStringLiteral("IP"), s(row, "IP"));
}

// Sends one request of the given kind for the current row. Each step that fails returns without
// recording anything: the guarded call, or an answer with no root XML. Otherwise the answer's
// fields are written through recordAccepted, and the console lines follow.
void gonderimAdimi(RunContext &ctx, Dataset &row, Tur tur)
{
    std::unique_ptr<soap::SoapObject> istek;
    QString baslangic, cagrildi, ayirici;
    switch (tur) {
    case Tur::Basvuru:
        istek = GlobalHesap::basvuruIstegi(row);
        baslangic = QStringLiteral("Global Hesap Başvuru Gönderim Web service çağırılıyor.(");
        cagrildi = QStringLiteral("GLOBAL HESAP BAŞVURU Gönderim Web service çağrıldı.");
        ayirici = QStringLiteral("------------ SonucGLOBALHESAPBASVURU -----------------");
        break;
    case Tur::Iptal:
        istek = GlobalHesap::iptalIstegi(row);
        baslangic = QStringLiteral("Global Hesap Başvuru İptal web service çağırılıyor.(");
        cagrildi = QStringLiteral("Global Hesap Başvuru İptal web service çağrıldı.");
        ayirici = QStringLiteral("------------ SonucGLOBALHESAPBASVURUIPTAL -----------------");
        break;
    case Tur::Transfer:
        istek = GlobalHesap::transferIstegi(row);
        baslangic = QStringLiteral("Global Hesap Bakiye Transfer web service çağırılıyor.(");
        cagrildi = QStringLiteral("Global Hesap Bakiye Transfer web service çağrıldı.");
        ayirici = QStringLiteral("------------ SonucGLOBALHESAPBAKIYETRANSFER -----------------");
        break;
    }
    // The log line closes the parenthesis that baslangic opens, around the row's REFID.
    ctx.console.KonsolaYaz(baslangic + s(row, "REFID") + QLatin1Char(')'), SIYAH);
    // Known to the database before it leaves; gone again unless its answer is recorded.
    const CallClaim claim(ctx, mesai::talep(row, istekAlanlari(tur)));
    claimBeforeCall(ctx, islem(tur));
    std::unique_ptr<soap::SoapObject> cevap;
    // The proxy is built inside the guarded lambda, so creating it falls under the same guard as
    // the call itself.
    if (!guardedCall(ctx.console, GuardedCallKind::Send, [&] {
            auto ws = EGE_FAZLA_MESAI_WS_PROD::GetIMesaiHizmeti(ctx.options.FazlaMesaiWSAdres,
                                                                gumruk::TransportSettings::fromDataModule(ctx.dm));
            switch (tur) {
            case Tur::Basvuru: cevap = ws->GlobalHesapBasvuruYap(*istek); break;
            case Tur::Iptal: cevap = ws->GlobalHesapBasvuruIptal(*istek); break;
            case Tur::Transfer: cevap = ws->GlobalHesapBakiyeTransfer(*istek); break;
            }
        }))
        return;
    QString xml;
    // An answer without a root XML leaves the row as it was; by the claim's own comment, the claim
    // is then gone again.
    if (!mesai::rootXml(cevap.get(), &xml))
        return;
    ctx.console.KonsolaYaz(cagrildi, SIYAH);
    const TurBilgisi b = bilgi(tur);
    mesai::recordAccepted(
        ctx, row, xml, ayirici, istekAlanlari(tur),
        [&](const mesai::SendAnswer &a, AcceptedOutcome &o) {
            // For an application, a Response changes the GUID, status text and STATU only when a
            // GUID came back. Without one, STATU stays at to-send, so the next run sends the row
            // again.
            if (a.isResponse()) {
                if (tur == Tur::Basvuru) {
                    if (!a.guid.isEmpty()) {
                        o.set(row, QStringLiteral("MESAJGUID"), a.guid, Part::Least);
                        o.set(row, QStringLiteral("MESAJDURUM"), a.durum);
                        o.set(row, QStringLiteral("STATU"), GlobalAccountStatus::Sent, Part::Least);
                    }
                } else {
                    // Cancellation and transfer move to their sent status even when the GUID or
                    // status text is empty. Each of those two is written only when present.
                    if (!a.guid.isEmpty())
                        o.set(row, b.guidKolonu, a.guid, Part::Least);
                    if (!a.durum.isEmpty())
                        o.set(row, b.durumKolonu, a.durum);
                    o.set(row, QStringLiteral("STATU"),
                          tur == Tur::Iptal ? GlobalAccountStatus::CancellationSent : GlobalAccountStatus::TransferSent,
                          Part::Least);
                    // These kinds stamp the current clock time, while the application below uses
                    // kayitZamani.
                    o.set(row, tur == Tur::Iptal ? QStringLiteral("IPTALBASVURUZAMANI") : QStringLiteral("TRANSFERGONDERIMZAMANI"),
                          QDateTime::currentDateTime(), Part::Least);
                }
            } else if (a.isError()) {
                // An error answer puts its message in the kind's status column and marks the row
                // Error, for every kind.
                o.set(row, b.durumKolonu, a.message);
                o.set(row, QStringLiteral("STATU"), GlobalAccountStatus::Error, Part::Least);
            }
            // The application's send time is set whatever the answer was, even one that is neither
            // a Response nor an Error.
            if (tur == Tur::Basvuru)
                o.set(row, QStringLiteral("GONDERIMZAMANI"), kayitZamani(ctx), Part::Least);
        },
        [&] {
            switch (tur) {
            case Tur::Basvuru:
                ctx.console.KonsolaYaz(QStringLiteral("Dönen Mesaj: \"") + s(row, "MESAJDURUM") + QLatin1Char('"'), SIYAH);
                ctx.console.KonsolaYaz(QStringLiteral("Mesaj gönderildi"), YESIL);
                break;
            case Tur::Iptal:
                ctx.console.KonsolaYaz(QStringLiteral("Global Hesap Başvuru İptal mesajı gönderildi"), YESIL);
                break;
            case Tur::Transfer:
                ctx.console.KonsolaYaz(QStringLiteral("Dönen Mesaj: \"") + s(row, "TRANSFERMESAJDURUM") + QLatin1Char('"'),
                                       SIYAH);
                ctx.console.KonsolaYaz(QStringLiteral("Global Hesap Bakiye Transfer mesajı gönderildi"), YESIL);
                break;
            }
        });
}

// Stores one reply item in the kind's answer and request columns and sets the outcome, all between
// one edit and one post. An error reply, or a root named HATA, first sets Error. A second
// top-level node then decides by its own name, whatever the step's kind. So a HATA document whose
// second node is an approved GlobalHesapBasvuruSonuc ends as Approved.
void sonucuSonuclandir(RunContext &ctx, Dataset &row, const TurBilgisi &b, const gumruk::ResultItem &item)
{
    ctx.console.KonsolaYaz(QStringLiteral("GUID: ") + row.asString(b.guidKolonu) + QStringLiteral(" sonuç getirildi"), SIYAH);
    row.edit();
    const auto doc = gumruk::storeReply(row, b.cevapKolonu, b.istekKolonu, item, ctx.dm.appDir());
    if (doc->isErrorReply() || doc->findRootUpper(QStringLiteral("HATA"))) {
        row.setValue(b.durumKolonu, GlobalAccountStatus::ErrorText);
        row.setValue(QStringLiteral("STATU"), GlobalAccountStatus::Error);
    }
    if (doc->topLevelCount() >= 2) {
        const QString name = doc->topLevelName(1);
        const soap::XmlNode *r = doc->topLevelNode(1);
        // The second node counts as approved only when it is an element and mesai::onaylandi
        // accepts it.
        const bool ok = r->isElement() && mesai::onaylandi(*r);
        if (name == QLatin1String("GlobalHesapBasvuruSonuc")) {
            QString metin;
            if (ok) {
                row.setValue(QStringLiteral("STATU"), GlobalAccountStatus::Approved);
                row.setValue(QStringLiteral("AKTIF"), true);
                metin = GlobalAccountStatus::ApprovedText;
                // The account id is taken from the reply only on approval; a rejection leaves
                // HESAPID as it was.
                row.setValue(QStringLiteral("HESAPID"), gonderim::cocukMetni(r, QStringLiteral("HesapID")));
            } else {
                row.setValue(QStringLiteral("STATU"), GlobalAccountStatus::NotApproved);
                metin = GlobalAccountStatus::NotApprovedText;
            }
            // The status text is the fixed approval or rejection text followed by the reply's
            // error list.
            row.setValue(QStringLiteral("MESAJDURUM"), metin + mesai::hataListesi(*r));
        } else if (name == QLatin1String("GlobalHesapBasvuruIptalSonuc")) {
            QString metin;
            if (ok) {
                row.setValue(QStringLiteral("STATU"), GlobalAccountStatus::CancellationApproved);
                row.setValue(QStringLiteral("IPTALEDILDI"), true);
                metin = GlobalAccountStatus::CancellationApprovedText;
            } else {
                row.setValue(QStringLiteral("STATU"), GlobalAccountStatus::CancellationRejected);
                metin = GlobalAccountStatus::CancellationRejectedText;
            }
            row.setValue(QStringLiteral("MESAJDURUM"), metin + mesai::hataListesi(*r));
        } else if (name == QLatin1String("GlobalHesapBakiyeTransferSonuc")) {
            QString metin;
            if (ok) {
                row.setValue(QStringLiteral("STATU"), GlobalAccountStatus::TransferDone);
                row.setValue(QStringLiteral("TRANSFEREDILDI"), true);
                metin = GlobalAccountStatus::TransferDoneText;
            } else {
                row.setValue(QStringLiteral("STATU"), GlobalAccountStatus::TransferRejected);
                metin = GlobalAccountStatus::TransferRejectedText;
            }
            // The transfer result writes to TRANSFERMESAJDURUM, matching bilgi's transfer column.
            row.setValue(QStringLiteral("TRANSFERMESAJDURUM"), metin + mesai::hataListesi(*r));
        }
    }
    row.post();
}

// Queries the result of the kind's GUID with the row's login and the MD5 of its password. A failed
// call or an unusable result returns with the row unchanged.
void sonucAdimi(RunContext &ctx, Dataset &row, Tur tur)
{
    const TurBilgisi b = bilgi(tur);
    ctx.console.KonsolaYaz(QStringLiteral("İşlem sonuç getir servisi çağrılıyor. (GHB)"), SIYAH);
    gumruk::OperationResult r;
    if (!guardedCall(ctx.console, GuardedCallKind::Query, [&] {
            r = mesai::islemSonucGetir(ctx, row.asString(b.guidKolonu), s(row, "KULLANICIADI"), MD5(s(row, "SIFRE")));
        }))
        return;
    if (!r.usable())
        return;
    ctx.console.KonsolaYaz(QStringLiteral("Global Hesap Başvuru işlem sonuc getir servisi çağrıldı."), SIYAH);
    // With no items the loop below does nothing, so the row keeps its sent status and the next run
    // asks again.
    if (r.itemCount() == 0)
        ctx.console.KonsolaYaz(QStringLiteral("Henüz işlem tamamlanmamıştır."), SIYAH);
    // The logged texts are the schema, only when there is one, followed by the dataset XML.
    mesai::logYaz(ctx, QStringLiteral("------------ GLOBALHESAP BASVURU IslemSonucGetir -----------------"), [&] {
        QStringList texts;
        const QString schema = mesai::schemaXml(r);
        if (!schema.isEmpty())
            texts.append(schema);
        texts.append(r.dataSetXml());
        return texts;
    });
    const int n = r.itemCount();
    for (int k = 0; k < n; ++k) {
        const gumruk::ResultItem item = r.item(k);
        switch (item.kind()) {
        case gumruk::ItemKind::Status:
            // A status item only updates the kind's status text and leaves STATU alone, so the row
            // is queried again.
            row.edit();
            row.setValue(b.durumKolonu, item.field(QStringLiteral("Islem")));
            row.post();
            break;
        case gumruk::ItemKind::Error:
            row.edit();
            // An error item prefixes its Hata text with the error text and sets STATU to Error,
            // which ends further queries for the row.
            row.setValue(b.durumKolonu, GlobalAccountStatus::ErrorText + QStringLiteral(": ") + item.field(QStringLiteral("Hata")));
            row.setValue(QStringLiteral("STATU"), GlobalAccountStatus::Error);
            row.post();
            break;
        case gumruk::ItemKind::Reply:
            sonucuSonuclandir(ctx, row, b, item);
            break;
        // List items are skipped.
        case gumruk::ItemKind::List:
            break;
        }
    }
}
} // namespace

namespace GlobalHesap {

// Worked example: 1500.50 becomes round(15005000.0)/10000 = 1500.5, and 'g' with 15 digits gives
// "1500.5". For 1e16, 'g' gives "1e+16", so the fixed form "10000000000000000.0000" is used and
// trimmed.
QString tutarMetni(double value)
{
    // Through a four-decimal fixed-point value, then a double of 15 significant digits.
    const double fixed = std::round(value * 10000.0) / 10000.0;
    QString t = QString::number(fixed, 'g', 15);
    if (t.contains(QLatin1Char('e')) || t.contains(QLatin1Char('E'))) {
        t = QString::number(fixed, 'f', 4);
        // The check for '.' stops the trimming at the decimal point, so zeros of the integer part
        // are kept. In the example the result is "10000000000000000".
        while (t.contains(QLatin1Char('.')) && (t.endsWith(QLatin1Char('0')) || t.endsWith(QLatin1Char('.'))))
            t.chop(1);
    }
    return t;
}

std::unique_ptr<soap::SoapObject> basvuruIstegi(const Dataset &row)
{
    using namespace EGE_FAZLA_MESAI_WS_PROD;
    // The outer object carries the operation's type; the fields go into its
    // GelenGlobalHesapBasvuruBilgisi child.
    auto w = std::make_unique<soap::SoapObject>(GlobalHesapBasvuru);
    soap::SoapObject &p = w->newObject(QStringLiteral("GelenGlobalHesapBasvuruBilgisi"), GelenGlobalHesapBasvuruBilgisi);
    ortakAlanlar(p, row);
    p.set(QStringLiteral("Adres"), s(row, "ADRES"));
    // MIKTAR is read as a float and sent as decimal text through tutarMetni.
    p.setDecimal(QStringLiteral("Tutar"), tutarMetni(row.asFloat(QStringLiteral("MIKTAR"))));
    p.set(QStringLiteral("OdemeYapacakFirmaVergiNo"), s(row, "ODEMEYAPACAKFIRMAVERGINO"));
    p.set(QStringLiteral("GumrukKodu"), s(row, "GUMRUKKODU"));
    return w;
}

std::unique_ptr<soap::SoapObject> iptalIstegi(const Dataset &row)
{
    using namespace EGE_FAZLA_MESAI_WS_PROD;
    auto w = std::make_unique<soap::SoapObject>(GlobalHesapBasvuruIptal);
    soap::SoapObject &p = w->newObject(QStringLiteral("GelenGlobalHesapIptalBilgisi"), GelenGlobalHesapIptalBilgisi);
    ortakAlanlar(p, row);
    p.set(QStringLiteral("HesapID"), s(row, "HESAPID"));
    p.set(QStringLiteral("OdemeYapacakFirmaVergiNo"), s(row, "ODEMEYAPACAKFIRMAVERGINO"));
    return w;
}

std::unique_ptr<soap::SoapObject> transferIstegi(const Dataset &row)
{
    using namespace EGE_FAZLA_MESAI_WS_PROD;
    // The child has the operation's name but the GlobalHesapBakiyeTransfer2 type. The paying
    // company's tax number goes out as the account holder's, HESAPID as the source account and
    // TRANSFERHESAPID as the target.
    auto w = std::make_unique<soap::SoapObject>(EGE_FAZLA_MESAI_WS_PROD::GlobalHesapBakiyeTransfer);
    soap::SoapObject &p = w->newObject(QStringLiteral("GlobalHesapBakiyeTransfer"), GlobalHesapBakiyeTransfer2);
    ortakAlanlar(p, row);
    p.set(QStringLiteral("HesapSahibiFirmaVergiNo"), s(row, "ODEMEYAPACAKFIRMAVERGINO"));
    p.set(QStringLiteral("KaynakHesapID"), s(row, "HESAPID"));
    p.set(QStringLiteral("HedefHesapID"), s(row, "TRANSFERHESAPID"));
    return w;
}

} // namespace GlobalHesap

// Closing and reopening re-reads the dataset, so each run sees the current rows.
void GlobalHesapIslemleri(RunContext &ctx)
{
    Dataset &ds = ctx.dm.DsGlobalHesapBasvuru;
    ds.close();
    ds.open();
    ds.first();
    while (!ds.eof()) {
        // Each row runs inside rowGuarded. STATU is read again before every check, so a row sent
        // in this pass can have its result queried in the same pass once it holds the sent status
        // and a GUID.
        rowGuarded(ctx, ds, [&] {
            if (ds.asInteger(QStringLiteral("STATU")) == GlobalAccountStatus::ToSend)
                gonderimAdimi(ctx, ds, Tur::Basvuru);
            if (ds.asInteger(QStringLiteral("STATU")) == GlobalAccountStatus::CancellationToSend)
                gonderimAdimi(ctx, ds, Tur::Iptal);
            if (ds.asInteger(QStringLiteral("STATU")) == GlobalAccountStatus::TransferToSend)
                gonderimAdimi(ctx, ds, Tur::Transfer);
            const int statu = ds.asInteger(QStringLiteral("STATU"));
            if (statu == GlobalAccountStatus::Sent && !s(ds, "MESAJGUID").isEmpty())
                sonucAdimi(ctx, ds, Tur::Basvuru);
            else if (statu == GlobalAccountStatus::CancellationSent && !s(ds, "IPTALGUID").isEmpty())
                sonucAdimi(ctx, ds, Tur::Iptal);
            else if (statu == GlobalAccountStatus::TransferSent && !s(ds, "TRANSFERMESAJGUID").isEmpty())
                sonucAdimi(ctx, ds, Tur::Transfer);
        });
        // Advances after every row, whatever happened inside rowGuarded.
        ds.next();
    }
    ds.close();
}
