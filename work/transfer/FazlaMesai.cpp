/*
 * Works the overtime applications of the send/receive run: each row of the overtime dataset is
 * sent as an application or a cancellation when its status asks for one, and a row that was sent
 * and holds a GUID has its result fetched. The request builders in the FazlaMesai namespace turn a
 * row into the SOAP request, mapping coded text columns to the service's numbers. A send is
 * claimed before its call leaves, and its answer is written through an accepted outcome. A result
 * query instead edits and posts the row itself. The status is read again after each step, so what
 * one step writes decides the next.
 */
#include "transfer/FazlaMesai.h"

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
#include "util/fonksiyonlar.h"

#include <QDate>
#include <cmath>
#include <QRegularExpression>

namespace {

QString s(const Dataset &row, const char *field)
{
    return row.asString(QString::fromLatin1(field));
}

// An empty date column sends the zero date.
QDateTime zamanVeyaSifir(const Dataset &row, const char *field)
{
    // An invalid date, which is what an empty column gives, becomes 30 December 1899 at midnight.
    const QDateTime t = row.asDateTime(QString::fromLatin1(field));
    return t.isValid() ? t : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

// The computed fee: every "," and "." becomes the decimal separator; a text that then is not
// one plain number (two separators, letters) does not convert.
double tutarOku(const QString &text)
{
    const QString t = OndalikNoktaToStytem(text, QStringLiteral(".")).trimmed();
    // Accepts an optional sign, then digits with at most one point, or a leading point: "-12.5",
    // "12." and ".5" match, but "1.2.3" and "12a" do not.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    bool ok = number.match(t).hasMatch();
    const double v = ok ? t.toDouble(&ok) : 0.0;
    if (!ok)
        throw ConvertError::notNumber(text);
    // Rounds to four decimals, so 12.345678 becomes 12.3457.
    return std::round(v * 10000.0) / 10000.0;
}

// The columns that say what each request applies for: a row whose values differ is another
// request. The login and the address it is sent from are not among them.
const QStringList kBasvuruAlanlari = {
    QStringLiteral("REFID"), QStringLiteral("ISLEMTIPI"), QStringLiteral("DIGERNO"), QStringLiteral("BEYANNAMENO"),
    QStringLiteral("IRTIBATADSOYAD"), QStringLiteral("IRTIBATTELEFONNO"), QStringLiteral("GUMRUKSAHASINDA"), QStringLiteral("BASLANGICZAMANI"),
    QStringLiteral("ADRES"), QStringLiteral("UZAKLIK"), QStringLiteral("GLOBALHESAPTANODEME"), QStringLiteral("GLOBALHESAPID"),
    QStringLiteral("GUMRUKKODU"), QStringLiteral("ESYANINBULUNDUGUYER"), QStringLiteral("ESYANINBULUNDUGUYERKODU"),
    QStringLiteral("ESYANINBULUNDUGUYERADI"), QStringLiteral("FIRMAVERGINO"), QStringLiteral("ODEMEYAPACAKFIRMAVERGINO"),
    QStringLiteral("OZBYSAYISI"), QStringLiteral("NCTSSAYISI"), QStringLiteral("ARACADEDI")};
// A cancellation is told apart from another only by its reference and the overtime ID the ministry
// gave.
const QStringList kIptalAlanlari = {QStringLiteral("REFID"), QStringLiteral("MESAIID")};

// Sends one application: it builds the request, claims it, calls the service and records the
// answer as an accepted outcome keyed by the request's columns.
void basvuruAdimi(RunContext &ctx, Dataset &row)
{
    const auto istek = FazlaMesai::basvuruIstegi(row, ctx.dm.GLOBALHESAPISLEMLERIAKTIF);
    ctx.console.KonsolaYaz(QStringLiteral("Fazla Mesai Gönderim Web service çağırılıyor.(") + s(row, "REFID")
                               + QLatin1Char(')'),
                           SIYAH);
    // Known to the database before it leaves; gone again unless its answer is recorded.
    const CallClaim claim(ctx, mesai::talep(row, kBasvuruAlanlari));
    // The claim is committed before the call so that a send that reaches the service is already
    // known to the database.
    claimBeforeCall(ctx, CustomsOp::OvertimeApplication);
    std::unique_ptr<soap::SoapObject> cevap;
    // guardedCall returns false when the call fails. That case and an answer with no readable root
    // both fall into the error branch below.
    const bool called = guardedCall(ctx.console, GuardedCallKind::Send, [&] {
        auto ws = EGE_FAZLA_MESAI_WS_PROD::GetIMesaiHizmeti(ctx.options.FazlaMesaiWSAdres,
                                                            gumruk::TransportSettings::fromDataModule(ctx.dm));
        cevap = ws->FazlaMesaiBasvuruYap(*istek);
    });
    QString xml;
    if (!called || !mesai::rootXml(cevap.get(), &xml)) {
        // An application whose send may have reached the ministry is not sent twice.
        AcceptedOutcome o = mesai::talep(row, kBasvuruAlanlari);
        o.set(row, QStringLiteral("STATU"), OvertimeStatus::Error, Part::Least);
        postAccepted(ctx, std::move(o));
        return;
    }
    ctx.console.KonsolaYaz(QStringLiteral("FAZLA MESAİ Gönderim Web service çağrıldı."), SIYAH);
    mesai::recordAccepted(
        ctx, row, xml, QStringLiteral("------------ SonucFAZLAMESAI -----------------"), kBasvuruAlanlari,
        [&](const mesai::SendAnswer &a, AcceptedOutcome &o) {
            // A response with a GUID marks the row Sent, and an error marks it Error. A response
            // without a GUID leaves STATU as it was. The application time is written in every
            // case.
            if (a.isResponse() && !a.guid.isEmpty()) {
                o.set(row, QStringLiteral("MESAJGUID"), a.guid, Part::Least);
                o.set(row, QStringLiteral("MESAJDURUM"), a.durum);
                o.set(row, QStringLiteral("STATU"), OvertimeStatus::Sent, Part::Least);
            } else if (a.isError()) {
                o.set(row, QStringLiteral("HATALAR"), a.message);
                o.set(row, QStringLiteral("STATU"), OvertimeStatus::Error, Part::Least);
            }
            o.set(row, QStringLiteral("BASVURUZAMANI"), kayitZamani(ctx), Part::Least);
        },
        [&] {
            // Prints the MESAJDURUM read back from the row after the outcome is recorded.
            ctx.console.KonsolaYaz(QStringLiteral("Dönen Mesaj: \"") + s(row, "MESAJDURUM") + QLatin1Char('"'), SIYAH);
            ctx.console.KonsolaYaz(QStringLiteral("Mesaj gönderildi"), YESIL);
        });
}

// Sends one cancellation the same way as an application, except that a failed call or an
// unreadable answer returns without recording anything, so the row keeps its status.
void iptalAdimi(RunContext &ctx, Dataset &row)
{
    const auto istek = FazlaMesai::iptalIstegi(row);
    ctx.console.KonsolaYaz(QStringLiteral("Fazla Mesai İptal web service çağırılıyor.(") + s(row, "REFID")
                               + QLatin1Char(')'),
                           SIYAH);
    const CallClaim claim(ctx, mesai::talep(row, kIptalAlanlari));
    claimBeforeCall(ctx, CustomsOp::OvertimeCancellation);
    std::unique_ptr<soap::SoapObject> cevap;
    if (!guardedCall(ctx.console, GuardedCallKind::Send, [&] {
            auto ws = EGE_FAZLA_MESAI_WS_PROD::GetIMesaiHizmeti(ctx.options.FazlaMesaiWSAdres,
                                                                gumruk::TransportSettings::fromDataModule(ctx.dm));
            cevap = ws->FazlaMesaiBasvuruIptal(*istek);
        }))
        return;
    QString xml;
    if (!mesai::rootXml(cevap.get(), &xml))
        return;
    ctx.console.KonsolaYaz(QStringLiteral("Fazla Mesai İptal web service çağrıldı."), SIYAH);
    mesai::recordAccepted(
        ctx, row, xml, QStringLiteral("------------ SonucFAZLAMESAIIPTAL -----------------"), kIptalAlanlari,
        [&](const mesai::SendAnswer &a, AcceptedOutcome &o) {
            // On a response, the GUID and the state are written only when not empty, and the
            // status becomes CancellationSent even without a GUID.
            if (a.isResponse()) {
                if (!a.guid.isEmpty())
                    o.set(row, QStringLiteral("MESAJIPTALGUID"), a.guid, Part::Least);
                if (!a.durum.isEmpty())
                    o.set(row, QStringLiteral("MESAJDURUM"), a.durum);
                // The cancellation time is the machine's current time, where the application uses
                // kayitZamani.
                o.set(row, QStringLiteral("IPTALBASVURUZAMANI"), QDateTime::currentDateTime(), Part::Least);
                o.set(row, QStringLiteral("STATU"), OvertimeStatus::CancellationSent, Part::Least);
            } else if (a.isError()) {
                o.set(row, QStringLiteral("HATALAR"), a.message);
                o.set(row, QStringLiteral("STATU"), OvertimeStatus::Error, Part::Least);
            }
        },
        [&] { ctx.console.KonsolaYaz(QStringLiteral("Mesai iptal mesajı gönderildi"), YESIL); });
}

// Writes a fetched result into the row in one edit. The reply is stored in CEVAPXML and MESAJXML,
// an error reply first marks the row Error, and then the reply's second top-level node, if any,
// decides the final status.
void sonucuSonuclandir(RunContext &ctx, Dataset &row, const gumruk::ResultItem &item)
{
    ctx.console.KonsolaYaz(QStringLiteral("GUID: ") + s(row, "MESAJGUID") + QStringLiteral(" sonuç getirildi"), SIYAH);
    row.edit();
    const auto doc = gumruk::storeReply(row, QStringLiteral("CEVAPXML"), QStringLiteral("MESAJXML"), item, ctx.dm.appDir());
    // A known result node below sets STATU and HATALAR again, replacing what an error reply set
    // here.
    if (doc->isErrorReply() || doc->findRootUpper(QStringLiteral("HATA"))) {
        row.setValue(QStringLiteral("STATU"), OvertimeStatus::Error);
        row.setValue(QStringLiteral("HATALAR"), OvertimeStatus::ErrorText);
    }
    if (doc->topLevelCount() >= 2) {
        // Index 1 is the second top-level node. The node's name chooses which of the three kinds
        // of result it is.
        const QString name = doc->topLevelName(1);
        const soap::XmlNode *r = doc->topLevelNode(1);
        QString hatalar;
        bool known = true;
        // A node counts as approved only if it is an element that mesai::onaylandi accepts.
        // Otherwise the rejected branch of its kind is taken.
        const bool ok = r->isElement() && mesai::onaylandi(*r);
        if (name == QLatin1String("MesaiBasvuruSonuc") || name == QLatin1String("FazlaMesaiBasvuruSonuc")) {
            // For example, an approved FazlaMesaiBasvuruSonuc sets Approved, ONAYLANDI, MESAIID
            // and, if given, the fee rounded to four decimals.
            if (ok) {
                row.setValue(QStringLiteral("STATU"), OvertimeStatus::Approved);
                row.setValue(QStringLiteral("ONAYLANDI"), true);
                hatalar = OvertimeStatus::ApprovedText;
                row.setValue(QStringLiteral("MESAIID"), gonderim::cocukMetni(r, QStringLiteral("FazlaMesaiID")));
                const QString tutar = gonderim::cocukMetni(r, QStringLiteral("HesaplananTutar"));
                // An empty fee leaves the column unchanged. A fee that is not a number throws from
                // tutarOku before the row is posted.
                if (!tutar.isEmpty())
                    row.setValue(QStringLiteral("HESAPLANANTUTAR"), tutarOku(tutar));
            } else {
                row.setValue(QStringLiteral("STATU"), OvertimeStatus::NotApproved);
                hatalar = OvertimeStatus::NotApprovedText;
            }
        } else if (name == QLatin1String("MesaiBasvuruIptalSonuc") || name == QLatin1String("FazlaMesaiBasvuruIptalSonuc")) {
            if (ok) {
                row.setValue(QStringLiteral("STATU"), OvertimeStatus::CancellationApproved);
                row.setValue(QStringLiteral("IPTALEDILDI"), true);
                hatalar = OvertimeStatus::CancellationApprovedText;
            } else {
                row.setValue(QStringLiteral("STATU"), OvertimeStatus::CancellationRejected);
                hatalar = OvertimeStatus::CancellationRejectedText;
            }
        } else if (name == QLatin1String("FazlaMesaiEslestirSonuc")) {
            if (ok) {
                row.setValue(QStringLiteral("STATU"), OvertimeStatus::MatchApproved);
                row.setValue(QStringLiteral("MESAIESLESTIRILDI"), true);
                hatalar = OvertimeStatus::MatchApprovedText;
            } else {
                row.setValue(QStringLiteral("STATU"), OvertimeStatus::MatchRejected);
                hatalar = OvertimeStatus::MatchRejectedText;
            }
        } else {
            // An unknown node name leaves HATALAR as the error branch, or the stored row, had it.
            known = false;
        }
        if (known)
            row.setValue(QStringLiteral("HATALAR"), hatalar + mesai::hataListesi(*r));
    }
    row.post();
}

// Asks the service for the result of the row's last send and applies each item it returns to the
// row.
void sonucAdimi(RunContext &ctx, Dataset &row)
{
    ctx.console.KonsolaYaz(QStringLiteral("İşlem sonuç getir servisi çağrılıyor. (FAZLA MESAİ)"), SIYAH);
    const QString user = s(row, "KULLANICIADI");
    // The password is sent as its MD5 hash, as in the requests.
    const QString password = MD5(s(row, "SIFRE"));
    // A row in Sent is asked about by its application GUID. The only other status that reaches
    // here is CancellationSent, which is asked about by its cancellation GUID.
    const QString guid =
        row.asInteger(QStringLiteral("STATU")) == OvertimeStatus::Sent ? s(row, "MESAJGUID") : s(row, "MESAJIPTALGUID");
    gumruk::OperationResult r;
    if (!guardedCall(ctx.console, GuardedCallKind::Query, [&] { r = mesai::islemSonucGetir(ctx, guid, user, password); }))
        return;
    // An unusable answer changes nothing, so a later run asks again.
    if (!r.usable())
        return;
    ctx.console.KonsolaYaz(QStringLiteral("Fazla mesai işlem sonuc getir servisi çağrıldı."), SIYAH);
    if (r.itemCount() == 0)
        ctx.console.KonsolaYaz(QStringLiteral("Henüz işlem tamamlanmamıştır."), SIYAH);
    mesai::logYaz(ctx, QStringLiteral("------------ FAZLAMESAI IslemSonucGetir -----------------"),
                  [&] { return QStringList{mesai::schemaXml(r), r.dataSetXml()}; });
    // With no items the row is left unchanged until a later run finds the operation completed.
    const int n = r.itemCount();
    for (int k = 0; k < n; ++k) {
        const gumruk::ResultItem item = r.item(k);
        switch (item.kind()) {
        case gumruk::ItemKind::Status:
            // A status item only updates MESAJDURUM.
            row.edit();
            row.setValue(QStringLiteral("MESAJDURUM"), item.field(QStringLiteral("Islem")));
            row.post();
            break;
        // An error item marks the row Error, with the service's text both as the state and after
        // the error text.
        case gumruk::ItemKind::Error: {
            const QString hata = item.field(QStringLiteral("Hata"));
            row.edit();
            row.setValue(QStringLiteral("MESAJDURUM"), hata);
            row.setValue(QStringLiteral("STATU"), OvertimeStatus::Error);
            row.setValue(QStringLiteral("HATALAR"), OvertimeStatus::ErrorText + QStringLiteral(": ") + hata);
            row.post();
            break;
        }
        case gumruk::ItemKind::Reply:
            sonucuSonuclandir(ctx, row, item);
            break;
        // List items are skipped.
        case gumruk::ItemKind::List:
            break;
        }
    }
}
} // namespace

namespace FazlaMesai {

// Compares the trimmed value but returns the value as given when no code matches: " IHR " gives
// "1", while "XYZ " stays "XYZ ".
QString islemTipiKodu(const QString &value)
{
    const QString t = value.trimmed();
    if (t == QLatin1String("IHR"))
        return QStringLiteral("1");
    if (t == QLatin1String("NCTSCIK"))
        return QStringLiteral("2");
    if (t == QLatin1String("OZBYCIK"))
        return QStringLiteral("3");
    if (t == QLatin1String("IRB"))
        return QStringLiteral("4");
    return value;
}

// Maps the place of the goods to its code in the same way, returning the value unchanged when it
// is not one of the four names.
QString esyaYeriKodu(const QString &value)
{
    const QString t = value.trimmed();
    if (t == QLatin1String("ANTREPO"))
        return QStringLiteral("1");
    if (t == QLatin1String("GDY"))
        return QStringLiteral("2");
    if (t == QLatin1String("LIMAN"))
        return QStringLiteral("3");
    if (t == QLatin1String("DIGER"))
        return QStringLiteral("4");
    return value;
}

// Builds the application request from the row's columns. The caller owns the result.
std::unique_ptr<soap::SoapObject> basvuruIstegi(const Dataset &row, bool globalHesapIslemleriAktif)
{
    using namespace EGE_FAZLA_MESAI_WS_PROD;
    auto w = std::make_unique<soap::SoapObject>(MesaiBasvuru);
    soap::SoapObject &p = w->newObject(QStringLiteral("GelenBasvuruBilgisi"), GelenBasvuruBilgisi);
    const bool globalden = row.asBoolean(QStringLiteral("GLOBALHESAPTANODEME"));
    p.set(QStringLiteral("KullaniciAdi"), s(row, "KULLANICIADI"));
    p.set(QStringLiteral("Sifre"), MD5(s(row, "SIFRE")));
    p.set(QStringLiteral("RefID"), s(row, "REFID"));
    // IP is left out of the request when the column is empty.
    if (!s(row, "IP").isEmpty())
        p.set(QStringLiteral("IP"), s(row, "IP"));
    p.set(QStringLiteral("IslemTipi"), islemTipiKodu(s(row, "ISLEMTIPI")));
    p.set(QStringLiteral("DigerNo"), s(row, "DIGERNO"));
    p.set(QStringLiteral("BeyannameNo"), s(row, "BEYANNAMENO"));
    p.set(QStringLiteral("IrtibatAdSoyad"), s(row, "IRTIBATADSOYAD"));
    p.set(QStringLiteral("IrtibatTelefonNo"), s(row, "IRTIBATTELEFONNO"));
    // Only "GICI" gives 1. Any other value, empty included, gives 2.
    p.set(QStringLiteral("GumrukSahasinda"),
          s(row, "GUMRUKSAHASINDA").trimmed() == QLatin1String("GICI") ? QStringLiteral("1") : QStringLiteral("2"));
    p.setDateTime(QStringLiteral("BaslangicZamani"), zamanVeyaSifir(row, "BASLANGICZAMANI"));
    p.set(QStringLiteral("Adres"), s(row, "ADRES"));
    p.storeInt(QStringLiteral("Uzaklik"), row.asInteger(QStringLiteral("UZAKLIK")));
    p.set(QStringLiteral("GlobalHesaptanOdeme"), globalden ? QStringLiteral("1") : QStringLiteral("2"));
    // The global account ID goes only when both the setting and the row's own column ask for
    // payment from the global account. Otherwise the request still says 1 or 2 for that column,
    // but carries no ID.
    if (globalHesapIslemleriAktif && globalden)
        p.set(QStringLiteral("GlobalHesapID"), s(row, "GLOBALHESAPID"));
    p.set(QStringLiteral("GumrukKodu"), s(row, "GUMRUKKODU"));
    p.set(QStringLiteral("EsyaninBulunduguYer"), esyaYeriKodu(s(row, "ESYANINBULUNDUGUYER")));
    p.set(QStringLiteral("EsyaninBulunduguYerKodu"), s(row, "ESYANINBULUNDUGUYERKODU"));
    p.set(QStringLiteral("EsyaninBulunduguYerAdi"), s(row, "ESYANINBULUNDUGUYERADI"));
    p.set(QStringLiteral("FirmaVergiNo"), s(row, "FIRMAVERGINO"));
    p.set(QStringLiteral("OdemeYapacakFirmaVergiNo"), s(row, "ODEMEYAPACAKFIRMAVERGINO"));
    p.storeInt(QStringLiteral("OZBYSayisi"), row.asInteger(QStringLiteral("OZBYSAYISI")));
    p.storeInt(QStringLiteral("NCTSSayisi"), row.asInteger(QStringLiteral("NCTSSAYISI")));
    p.storeInt(QStringLiteral("AracAdedi"), row.asInteger(QStringLiteral("ARACADEDI")));
    return w;
}

// Builds the cancellation request. It carries only the login, the reference, the IP when given,
// and the overtime ID the approval wrote into MESAIID.
std::unique_ptr<soap::SoapObject> iptalIstegi(const Dataset &row)
{
    using namespace EGE_FAZLA_MESAI_WS_PROD;
    auto w = std::make_unique<soap::SoapObject>(MesaiBasvuruIptal);
    soap::SoapObject &p = w->newObject(QStringLiteral("GelenBasvuruIptalBilgisi"), GelenBasvuruIptalBilgisi);
    p.set(QStringLiteral("KullaniciAdi"), s(row, "KULLANICIADI"));
    p.set(QStringLiteral("Sifre"), MD5(s(row, "SIFRE")));
    p.set(QStringLiteral("RefID"), s(row, "REFID"));
    if (!s(row, "IP").isEmpty())
        p.set(QStringLiteral("IP"), s(row, "IP"));
    p.set(QStringLiteral("MesaiID"), s(row, "MESAIID"));
    return w;
}

} // namespace FazlaMesai

// Walks every row of the overtime dataset once. Closing and reopening first selects the rows
// afresh.
void FazlaMesaiIslemleri(RunContext &ctx)
{
    Dataset &ds = ctx.dm.DsFazlaMesai;
    ds.close();
    ds.open();
    ds.first();
    while (!ds.eof()) {
        // rowGuarded wraps each row's steps, so the walk goes on to the next row after them.
        rowGuarded(ctx, ds, [&] {
            // A row just sent as an application is not also cancelled here, since the status is
            // read again before each test.
            if (ds.asInteger(QStringLiteral("STATU")) == OvertimeStatus::ToSend)
                basvuruAdimi(ctx, ds);
            if (ds.asInteger(QStringLiteral("STATU")) == OvertimeStatus::CancellationToSend)
                iptalAdimi(ctx, ds);
            // Status 30 (match with a declaration) is never selected: no match step.
            const int statu = ds.asInteger(QStringLiteral("STATU"));
            // The result is fetched only when the matching GUID is present. A Sent row without a
            // GUID waits.
            if ((statu == OvertimeStatus::Sent && !s(ds, "MESAJGUID").isEmpty())
                || (statu == OvertimeStatus::CancellationSent && !s(ds, "MESAJIPTALGUID").isEmpty()))
                sonucAdimi(ctx, ds);
        });
        ds.next();
    }
    // Closes the dataset once all rows are walked, so the next call reopens it from the start.
    ds.close();
}
