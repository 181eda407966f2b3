#include "transfer/TescilFazi.h"

#include "GumrukWSDL/EGE_TESCIL_WS_PROD.h"
#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "platform/soap/SoapClient.h"
#include "platform/soap/XmlData.h"
#include "platform/soap/XmlNode.h"
#include "transfer/ClaimedCall.h"
#include "transfer/GonderimOrtak.h"
#include "transfer/GuardedCall.h"
#include "transfer/GuidStatusPhases.h"
#include "transfer/MessageCredentials.h"
#include "transfer/OutcomePost.h"
#include "transfer/ServiceDebug.h"
#include "util/fonksiyonlar.h"

#include <QFile>

using namespace gonderim;

namespace {

const QString kBosDosyaHatasi = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><Error>Imzalanmis dosya icerigi bos. Mesaji silip, yeniden "
    "imzalayip, yeniden gönderin.</Error>");
const QString kHataOlustu = QStringLiteral("Hata Oluştu");

// However the phase ends: the signed file goes, the message row is closed.
struct Temizlik
{
    QString dimPath;
    Dataset &mesaj;
    ~Temizlik()
    {
        QFile::remove(dimPath);
        try {
            mesaj.close();
        } catch (...) {
        }
    }
};

// The signed file holds fewer bytes than a signature can: status 20, the fixed error answer.
void bosImzaDosyasi(RunContext &ctx)
{
    Dataset &que = ctx.dm.DsWsMesajQue;
    Dataset &mesaj = ctx.dm.DSWsMesaj;
    mesaj.edit();
    mesaj.setValue(QStringLiteral("WSMCCEVAPTIPI"), 3);
    mesaj.setValue(QStringLiteral("WSSTATU"), MessageStatus::ReplyStored);
    mesaj.setValue(QStringLiteral("WSSTATUSTR"), MessageStatus::InvalidSignatureText);
    mesaj.setValue(QStringLiteral("WSMCGIDENXML"), kBosDosyaHatasi);
    mesaj.setValue(QStringLiteral("WSMCALINDI"), true);
    mesaj.setValue(QStringLiteral("WSMCOKUNDU"), false);
    mesaj.setValue(QStringLiteral("WSMCCEVAPALIMZAMANI"), ctx.dm.TarvoDB.serverTime());
    mesaj.post();
    que.edit();
    que.setValue(QStringLiteral("WSMQSTATU"), MessageStatus::ReplyStored);
    que.post();
    ctx.KayitiKuyruktanCikart = true;
}

// What the answer's shape says, each text read on its own.
struct TescilCevabi
{
    QString guid;        // "Response" / "Guid"
    QString metin;       // the answer text ("Durum", or the first child's text)
    bool sonucMetni = false; // the text goes into WSGONDERIMSONUCMESAJI (255 characters)
    bool hata = false;   // an error answer: the operation list is asked
};

TescilCevabi sekilleriOku(RunContext &ctx, const soap::XmlNode *top)
{
    TescilCevabi c;
    if (top && top->localName() == QLatin1String("Response")) {
        c.guid = cevapMetni(ctx, top, QStringLiteral("Guid"));
        c.metin = cevapMetni(ctx, top, QStringLiteral("Durum"));
        c.hata = c.metin.left(11) == kHataOlustu;
    } else if (top && (top->qualifiedName() == QLatin1String("ns0:Root") || top->localName() == QLatin1String("Error"))) {
        // Either shape counts only with a text in its first child; "Error" is always an error.
        c.metin = ilkCocukCevapMetni(ctx, *top);
        c.sonucMetni = !c.metin.isEmpty();
        c.hata = c.sonucMetni
            && (top->qualifiedName() != QLatin1String("ns0:Root") || c.metin.left(11) == kHataOlustu);
    }
    return c;
}

// Both rows at 17 with the GUID, which the declaration's GUID list records too.
void guidKaydi(AcceptedOutcome &o, RunContext &ctx, const QString &guid, const QString &sonucMesaji, const QString &statuStr,
               const QDateTime &gonderim)
{
    Dataset &mesaj = ctx.dm.DSWsMesaj;
    durumKaydi(o, ctx, MessageStatus::InProcess, statuStr, guid, gonderim);
    o.set(mesaj, QStringLiteral("WSGONDERIMSONUCMESAJI"), sonucMesaji);
    o.guidList.append(GuidListEntry{mesaj.asInteger(QStringLiteral("DOSYAID")), guid, mesaj.asString(QStringLiteral("WSREFID")), 1});
}

// The whole record of the answer, read before anything is posted; an error answer first asks
// the operation list whether the registration went through all the same. Returns the bytes
// "gelencevap.xml" is to hold ("" when it is no error).
QByteArray cevabiKaydet(RunContext &ctx, const TescilCevabi &c, const QDateTime &gonderim)
{
    TDM1 &dm = ctx.dm;
    Dataset &que = dm.DsWsMesajQue;
    Dataset &mesaj = dm.DSWsMesaj;
    AcceptedOutcome o = mesajSonucu(ctx, kImzaliDosya);
    // Sent, whatever the answer says next.
    durumKaydi(o, ctx, MessageStatus::Sent, MessageStatus::SentText, QString(), gonderim);
    if (!c.guid.isEmpty())
        guidKaydi(o, ctx, c.guid, c.metin, MessageStatus::InProcessText, gonderim);
    else if (c.sonucMetni)
        o.set(mesaj, QStringLiteral("WSGONDERIMSONUCMESAJI"), c.metin.left(255));

    QByteArray cevapBaytlari;
    // Until the operation list has answered an error answer, the record of the call is that
    // it went out: a program that dies during the query posts that at its next start, and a
    // query that fails leaves it kept, posted as it stands.
    struct Hold
    {
        RunContext &ctx;
        quint64 mark = 0;
        ~Hold()
        {
            if (ctx.pending)
                ctx.pending->release(mark);
        }
    } hold{ctx};
    if (c.hata) {
        if (ctx.pending)
            hold.mark = ctx.pending->holdBack(o, dm.TarvoDB.identity(), ctx.console);
        const MessageCredentials login = MessageCredentials::of(mesaj);
        const QString guid = IslemSorgula_ve_GUIDGetir(ctx, login.ediKodu, login.password,
                                                       mesaj.asString(QStringLiteral("WSREFID")), gonderim,
                                                       mesaj.asInteger(QStringLiteral("WSTIPI")));
        if (!guid.isEmpty()) {
            guidKaydi(o, ctx, guid, MessageStatus::GuidFromListMessage, MessageStatus::InProcessFromListText, gonderim);
        } else {
            durumKaydi(o, ctx, MessageStatus::ReplyStored, MessageStatus::ErrorReplyText, QString(), gonderim);
            cevapBaytlari = hataCevabiKaydi(o, mesaj, c.metin, gonderim);
            o.remove(que);
        }
    }
    postAccepted(ctx, std::move(o), hold.mark);
    return cevapBaytlari;
}

void cevabiIsle(RunContext &ctx, const soap::XmlData &root)
{
    TDM1 &dm = ctx.dm;
    Dataset &mesaj = dm.DSWsMesaj;

    ctx.console.KonsolaYaz(QStringLiteral("Tescil Web Service gönderimi çağırıldı."), SIYAH);
    const QDateTime gonderim = kayitZamani(ctx);
    const QString refId = mesaj.asString(QStringLiteral("WSREFID"));
    const QString xml = root.xml();
    const QByteArray bytes = utf8Bom(xml);
    QByteArray hataCevabi;
    TescilCevabi c;
    try {
        const auto doc = xmlBaytYukle(bytes);
        c = sekilleriOku(ctx, doc->documentElement());
    } catch (const std::exception &) {
        // Sent, whatever the answer holds: an answer that cannot be read is never a reason to
        // send the file again (the GUID phase finds the row's operation).
        gonderildiKaydet(ctx, kImzaliDosya);
        throw;
    }
    hataCevabi = cevabiKaydet(ctx, c, gonderim);
    ctx.console.KonsolaYaz(QStringLiteral("Mesaj: \"") + mesaj.asString(QStringLiteral("WSGONDERIMSONUCMESAJI"))
                               + QLatin1Char('"'),
                           SIYAH);
    ctx.console.KonsolaYaz(QStringLiteral("Mesaj gönderildi"), YESIL);

    kayittanSonraYaz(ctx, QStringLiteral("tescilsonuc.xml"), bytes);
    GumrukServisDebug(ctx, QStringLiteral("Tescil_"), refId, xml);
    if (!hataCevabi.isEmpty())
        kayittanSonraYaz(ctx, QStringLiteral("gelencevap.xml"), hataCevabi);
}
} // namespace

void TescilFazi(RunContext &ctx)
{
    TDM1 &dm = ctx.dm;
    Dataset &que = dm.DsWsMesajQue;
    Dataset &mesaj = dm.DSWsMesaj;
    ctx.console.KonsolaYaz(que.asString(QStringLiteral("WSMQREFID")) + QStringLiteral(" nolu imzalı tescil mesajı gönderilecek."),
                           SIYAH);
    if (!OpenMessageRow(dm))
        return;
    const QString dimPath = calismaDosyasi(dm, QStringLiteral("tempgidecek.dim"));
    Temizlik temizlik{dimPath, mesaj};

    QFile::remove(dimPath);
    dosyaYaz(dimPath, mesaj.asBytes(QStringLiteral("WSIMZALANMISXML")), true);
    if (!QFile::exists(dimPath))
        return;

    QByteArray base64 = EncodeFile(dimPath);
    if (base64.size() <= 5) {
        bosImzaDosyasi(ctx);
        return;
    }
    base64.replace("\r\n", "");
    soap::XmlData root;
    root.loadFromXml(QStringLiteral("<Root>") + QString::fromLatin1(base64) + QStringLiteral("</Root>"));
    const soap::XmlNode *first = root.node() ? ilkCocuk(*root.node()) : nullptr;
    dosyaYaz(calismaDosyasi(dm, QStringLiteral("lastmessage_base64.txt")),
             (first ? yaprakMetni(*first) : QString()).toLatin1() + "\r\n", true);

    // A new-system message is not sent. Going on would read the unsent request as the answer
    // and mark the row sent (16): it stays queued at 12 instead.
    if (mesaj.asInteger(QStringLiteral("WSYENISISTEMMESAJTIPI")) == 1)
        return;

    ctx.console.KonsolaYaz(QStringLiteral("Tescil Web Service gönderimi çağırılıyor."), SIYAH);
    // Known to the database before it leaves; gone again unless its answer is recorded.
    const CallClaim claim(ctx, mesajSonucu(ctx, kImzaliDosya));
    claimBeforeCall(ctx, CustomsOp::SignedRegistration);
    const bool sent = guardedCall(
        ctx.console, GuardedCallKind::Registration,
        [&] {
            auto ws = EGE_TESCIL_WS_PROD::GetGumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap(
                ctx.options.TescilHizmetiWSAdres, gumruk::TransportSettings::fromDataModule(dm));
            ws->Tescil(root);
        },
        [&](const std::exception &e) {
            if (!soap::answeredWith2xx(e))
                return false;
            // The service took the file and answered 2xx, but the answer cannot be read: the
            // file may well be registered, so it is not sent again; the GUID phase asks.
            ctx.console.KonsolaYaz(QStringLiteral("HATA: Tescil cevabı okunamadı, mesaj gönderildi sayıldı (16): ")
                                       + errorText(e),
                                   KIRMIZI);
            gonderildiKaydet(ctx, kImzaliDosya);
            return true;
        });
    if (sent)
        cevabiIsle(ctx, root);
}
