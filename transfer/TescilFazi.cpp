/*
 * Sends the signed registration message of the current queue row to the customs registration
 * service and records the answer. TescilFazi opens the message row and writes the signed XML to an
 * owner-only file, then sends it base64-encoded inside a <Root> element. cevabiIsle then posts
 * both rows as sent, reads the answer into the message row through sekilleriOku, and writes the
 * reply files. Temizlik removes the file and closes the message row however the phase ends. An
 * error answer first triggers an operation-list lookup for a GUID; only when none is found is it
 * stored as the reply.
 */
#include "transfer/TescilFazi.h"

#include "GumrukWSDL/EGE_TESCIL_WS_PROD.h"
#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "platform/soap/XmlData.h"
#include "platform/soap/XmlNode.h"
#include "transfer/GonderimOrtak.h"
#include "transfer/GuidStatusPhases.h"
#include "transfer/MessageCredentials.h"
#include "transfer/ServiceDebug.h"
#include "util/fonksiyonlar.h"

#include <QFile>

using namespace gonderim;

namespace {

// Status texts written to WSSTATUSTR, chosen by which way the answer went.
const QString kGonderildi = QStringLiteral("Gönderildi (16) Cevap bekleniyor.");
const QString kIslemKodu = QStringLiteral("İşlem Kodu alındı (17)");
const QString kIslemKoduIS = QStringLiteral("İşlem Kodu alındı (17) IS ile");
const QString kImzaGecersiz = QStringLiteral("İmza dosyası geçersiz(20) ERROR");
const QString kBosDosyaHatasi = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><Error>Imzalanmis dosya icerigi bos. Mesaji silip, yeniden "
    "imzalayip, yeniden gönderin.</Error>");
// Exactly 11 characters long, matching the left(11) comparisons in sekilleriOku.
const QString kHataOlustu = QStringLiteral("Hata Oluştu");

// However the phase ends: the signed file goes, the message row is closed.
struct Temizlik
{
    QString dimPath;
    Dataset &mesaj;
    // Runs on every return or exception once the row is open; a failure to close is swallowed,
    // because a destructor that throws during unwinding would end the program.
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
    mesaj.setValue(QStringLiteral("WSSTATUSTR"), kImzaGecersiz);
    // The fixed answer is stored as it stands, without the byte-order mark that hataCevabiAta
    // adds.
    mesaj.setValue(QStringLiteral("WSMCGIDENXML"), kBosDosyaHatasi);
    mesaj.setValue(QStringLiteral("WSMCALINDI"), true);
    mesaj.setValue(QStringLiteral("WSMCOKUNDU"), false);
    mesaj.setValue(QStringLiteral("WSMCCEVAPALIMZAMANI"), ctx.dm.TarvoDB.serverTime());
    mesaj.post();
    que.edit();
    que.setValue(QStringLiteral("WSMQSTATU"), MessageStatus::ReplyStored);
    que.post();
    // The message row is posted before the queue row, and the row is then flagged to leave the
    // queue.
    ctx.KayitiKuyruktanCikart = true;
}

// The text of the first node inside `element`, "" when it has none.
QString ilkCocukMetni(const soap::XmlNode &element)
{
    const soap::XmlNode *first = ilkCocuk(element);
    return first ? yaprakMetni(*first) : QString();
}

// The answer's shapes, read into the message row that is in edit mode; the queue row is
// posted as they say. Throws EXMLDocError when a text is read from an element that holds
// elements. Returns the bytes "gelencevap.xml" is to hold ("" when the answer is no error).
QByteArray sekilleriOku(RunContext &ctx, const soap::XmlNode *top, const QDateTime &gonderim)
{
    TDM1 &dm = ctx.dm;
    Dataset &que = dm.DsWsMesajQue;
    Dataset &mesaj = dm.DSWsMesaj;
    // The answer is read in one of three shapes: a Response with Guid and Durum children, an
    // ns0:Root, or an Error whose first inner node has text. A null or unrecognised top element
    // sets nothing and counts as no error.
    const QString refId = mesaj.asString(QStringLiteral("WSREFID"));
    const int dosyaId = mesaj.asInteger(QStringLiteral("DOSYAID"));
    QString cevapMetni;
    bool hataCevabi = false;
    if (top && top->localName() == QLatin1String("Response")) {
        const QString guid = cocukMetni(top, QStringLiteral("Guid"));
        cevapMetni = cocukMetni(top, QStringLiteral("Durum"));
        // A Guid means the registration was accepted: the queue row is posted as in process at
        // once, while the message row's fields wait for the caller's post.
        if (!guid.isEmpty()) {
            que.edit();
            que.setValue(QStringLiteral("WSMQGUID"), guid);
            que.setValue(QStringLiteral("WSMQSTATU"), MessageStatus::InProcess);
            que.setValue(QStringLiteral("WSMQMESAJGONDERIMZAMANI"), gonderim);
            que.post();
            mesaj.setValue(QStringLiteral("WSGONDERIMSONUCMESAJI"), cevapMetni);
            mesaj.setValue(QStringLiteral("WSGUID"), guid);
            mesaj.setValue(QStringLiteral("WSSTATU"), MessageStatus::InProcess);
            mesaj.setValue(QStringLiteral("WSSTATUSTR"), kIslemKodu);
            MesajGuidListEkle(dm, dosyaId, guid, refId, 1);
        }
        // A Durum starting with "Hata Oluştu" marks the answer as an error even when a Guid was
        // also present.
        hataCevabi = cevapMetni.left(11) == kHataOlustu;
    } else if (top && top->qualifiedName() == QLatin1String("ns0:Root") && !ilkCocukMetni(*top).isEmpty()) {
        cevapMetni = ilkCocukMetni(*top);
        // The result message is cut to 255 characters here and in the Error shape, but not in the
        // Response shape.
        mesaj.setValue(QStringLiteral("WSGONDERIMSONUCMESAJI"), cevapMetni.left(255));
        hataCevabi = cevapMetni.left(11) == kHataOlustu;
    } else if (top && top->localName() == QLatin1String("Error") && !ilkCocukMetni(*top).isEmpty()) {
        cevapMetni = ilkCocukMetni(*top);
        mesaj.setValue(QStringLiteral("WSGONDERIMSONUCMESAJI"), cevapMetni.left(255));
        // An Error element is always an error answer, whatever its text says.
        hataCevabi = true;
    }
    if (!hataCevabi)
        return QByteArray();

    // The registration may have gone through all the same: ask the operation list.
    const MessageCredentials login = MessageCredentials::of(mesaj);
    // The lookup uses the row's credentials, its reference and type, and the send time that
    // gonderildiKaydet has just posted on the queue row.
    const QString guid = IslemSorgula_ve_GUIDGetir(
        ctx, login.ediKodu, login.password, refId,
        que.asDateTime(QStringLiteral("WSMQMESAJGONDERIMZAMANI")), mesaj.asInteger(QStringLiteral("WSTIPI")));
    if (!guid.isEmpty()) {
        que.edit();
        que.setValue(QStringLiteral("WSMQGUID"), guid);
        que.setValue(QStringLiteral("WSMQSTATU"), MessageStatus::InProcess);
        que.post();
        mesaj.setValue(QStringLiteral("WSGONDERIMSONUCMESAJI"), QStringLiteral("İşlem Sorgula ile GUID getirildi."));
        mesaj.setValue(QStringLiteral("WSGUID"), guid);
        mesaj.setValue(QStringLiteral("WSSTATU"), MessageStatus::InProcess);
        mesaj.setValue(QStringLiteral("WSSTATUSTR"), kIslemKoduIS);
        MesajGuidListEkle(dm, dosyaId, guid, refId, 1);
        return QByteArray();
    }
    // No GUID was found, so the error answer is stored on the message row, the queue row is set to
    // ReplyStored and the row leaves the queue; the returned bytes become gelencevap.xml.
    const QByteArray cevapBaytlari = hataCevabiAta(mesaj, cevapMetni, gonderim);
    que.edit();
    que.setValue(QStringLiteral("WSMQSTATU"), MessageStatus::ReplyStored);
    que.post();
    ctx.KayitiKuyruktanCikart = true;
    return cevapBaytlari;
}

void cevabiIsle(RunContext &ctx, const soap::XmlData &root)
{
    TDM1 &dm = ctx.dm;
    Dataset &mesaj = dm.DSWsMesaj;

    ctx.console.KonsolaYaz(QStringLiteral("Tescil Web Service gönderimi çağırıldı."), SIYAH);
    // This one server time serves as the send time for both rows, for the GUID entry and for any
    // stored error answer.
    const QDateTime gonderim = dm.TarvoDB.serverTime();
    // Sent, whatever the answer says next: both rows are posted at 16 before the answer is
    // read, so an answer that cannot be read is never a reason to send the file again (the
    // GUID phase finds the row's operation).
    gonderildiKaydet(ctx, gonderim);

    const QString refId = mesaj.asString(QStringLiteral("WSREFID"));
    const QString xml = root.xml();
    const QByteArray bytes = utf8Bom(xml);
    // The answer's own serialisation is parsed; an EDOMParseError here escapes before the edit
    // begins, when both rows are already posted as sent.
    const auto doc = xmlBaytYukle(bytes);
    // Holds a reading failure so the reply files below are still written before it is rethrown.
    std::exception_ptr okunamadi;
    QByteArray hataCevabi;
    // The message row stays in edit mode across sekilleriOku, so all of its field changes land in
    // the single post below.
    mesaj.edit();
    try {
        hataCevabi = sekilleriOku(ctx, doc->documentElement(), gonderim);
        mesaj.post();
        ctx.console.KonsolaYaz(QStringLiteral("Mesaj: \"") + mesaj.asString(QStringLiteral("WSGONDERIMSONUCMESAJI"))
                                   + QLatin1Char('"'),
                               SIYAH);
        ctx.console.KonsolaYaz(QStringLiteral("Mesaj gönderildi"), YESIL);
    } catch (const std::exception &) {
        // Cancel only while still editing, because the failure may have come from the post itself.
        if (mesaj.state() == Dataset::State::Edit)
            mesaj.cancel();
        okunamadi = std::current_exception();
    }

    // Both files go through kayittanSonra, so a failed write is only logged and cannot hide the
    // reading failure rethrown below.
    kayittanSonraYaz(ctx, QStringLiteral("tescilsonuc.xml"), bytes);
    GumrukServisDebug(ctx, QStringLiteral("Tescil_"), refId, xml);
    if (!hataCevabi.isEmpty())
        kayittanSonraYaz(ctx, QStringLiteral("gelencevap.xml"), hataCevabi);
    if (okunamadi)
        std::rethrow_exception(okunamadi);
}
} // namespace

void TescilFazi(RunContext &ctx)
{
    TDM1 &dm = ctx.dm;
    Dataset &que = dm.DsWsMesajQue;
    Dataset &mesaj = dm.DSWsMesaj;
    ctx.console.KonsolaYaz(que.asString(QStringLiteral("WSMQREFID")) + QStringLiteral(" nolu imzalı tescil mesajı gönderilecek."),
                           SIYAH);
    // Returning here happens before Temizlik exists, so there is no file to remove and no row to
    // close.
    if (!OpenMessageRow(dm))
        return;
    const QString dimPath = calismaDosyasi(dm, QStringLiteral("tempgidecek.dim"));
    Temizlik temizlik{dimPath, mesaj};

    QFile::remove(dimPath);
    // The signed XML holds the declaration with its password, so the file is written readable by
    // its owner only.
    dosyaYaz(dimPath, mesaj.asBytes(QStringLiteral("WSIMZALANMISXML")), true);
    if (!QFile::exists(dimPath))
        return;

    QByteArray base64 = EncodeFile(dimPath);
    // Five base64 characters or fewer are treated as an empty signed file; for example, a
    // zero-byte file encodes to an empty string.
    if (base64.size() <= 5) {
        bosImzaDosyasi(ctx);
        return;
    }
    // Removing CR LF leaves one unbroken base64 run inside <Root>.
    base64.replace("\r\n", "");
    soap::XmlData root;
    root.loadFromXml(QStringLiteral("<Root>") + QString::fromLatin1(base64) + QStringLiteral("</Root>"));
    const soap::XmlNode *first = root.node() ? ilkCocuk(*root.node()) : nullptr;
    // The text of the first node inside <Root>, followed by CR LF, is kept in
    // lastmessage_base64.txt, also owner-only.
    dosyaYaz(calismaDosyasi(dm, QStringLiteral("lastmessage_base64.txt")),
             (first ? yaprakMetni(*first) : QString()).toLatin1() + "\r\n", true);

    // A new-system message is not sent. Going on would read the unsent request as the answer
    // and mark the row sent (16): it stays queued at 12 instead.
    if (mesaj.asInteger(QStringLiteral("WSYENISISTEMMESAJTIPI")) == 1)
        return;

    ctx.console.KonsolaYaz(QStringLiteral("Tescil Web Service gönderimi çağırılıyor."), SIYAH);
    try {
        // An empty address field takes the service's built-in address; proxy and other transport
        // settings come from the data module.
        auto ws = EGE_TESCIL_WS_PROD::GetGumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap(
            ctx.options.TescilHizmetiWSAdres, gumruk::TransportSettings::fromDataModule(dm));
        // The answer comes back in root itself, which cevabiIsle then reads as the reply.
        ws->Tescil(root);
    } catch (const std::exception &e) {
        ctx.console.KonsolaYaz(QStringLiteral("Tescil mesajı gönderilemedi"), KIRMIZI);
        ctx.console.KonsolaYaz(errorClassName(e) + QStringLiteral(" hatası oluştu, mesaj : ") + errorText(e), SIYAH);
        return;
    }
    cevabiIsle(ctx, root);
}
