/*
 * Wrappers over the generated EGE_GUMRUK_WS_PROD SOAP client: each GumrukQuery function builds a
 * client for the given address with transport settings from the data module, makes one call, and
 * converts the gumruk::OperationResult into a QueryResult. convert moves the result into a shared
 * pointer held by the QueryResult and by each of its QueryItems, so the answer an item's element
 * came from lives as long as any of them holds it. The QueryItem accessors wrap that element in a
 * gumruk::ResultItem on each call, so nothing is cached.
 */
#include "transfer/GumrukQuery.h"

#include "GumrukWSDL/EGE_GUMRUK_WS_PROD.h"
#include "data/DataModule1.h"

namespace {
std::unique_ptr<EGE_GUMRUK_WS_PROD::GumrukWSSoap> service(TDM1 &dm, const QString &address)
{
    // A new client is made for each call; none is kept between calls.
    return EGE_GUMRUK_WS_PROD::GetGumrukWSSoap(address, gumruk::TransportSettings::fromDataModule(dm));
}

QueryResult convert(gumruk::OperationResult result)
{
    QueryResult out;
    out.usable = result.usable();
    // An unusable result gives usable false, no items and no answer, so dataSetXml then returns an
    // empty string.
    if (!out.usable)
        return out;
    // The result is moved, not copied, into the shared answer.
    const auto kept = std::make_shared<const gumruk::OperationResult>(std::move(result));
    out.answer = kept;
    const gumruk::OperationResult &r = *kept;
    out.items.reserve(r.itemCount());
    // Items keep the service's order, which StatusPhase relies on when it reads the first item and
    // walks from the last.
    for (int k = 0; k < r.itemCount(); ++k) {
        const gumruk::ResultItem item = r.item(k);
        QueryItem qi;
        qi.name = item.name();
        qi.element = item.element();
        qi.answer = kept;
        out.items.append(std::move(qi));
    }
    return out;
}
}

QString QueryResult::dataSetXml() const
{
    // A result with no answer, as after an unusable call, gives an empty string.
    return answer ? answer->dataSetXml() : QString();
}

QString QueryItem::field(const QString &fieldName) const
{
    return gumruk::ResultItem(element).field(fieldName);
}

QStringList QueryItem::fieldNames() const
{
    return gumruk::ResultItem(element).fieldNames();
}

bool QueryItem::isStatus() const { return gumruk::ResultItem(element).isStatus(); }
bool QueryItem::isError() const { return gumruk::ResultItem(element).isError(); }
bool QueryItem::isReply() const { return gumruk::ResultItem(element).isReply(); }

namespace GumrukQuery {

QueryResult IslemSorgula(TDM1 &dm, const QString &address, const QString &KullaniciAdi, const QString &KullaniciSifre,
                         const QString &IslemTipi, const QString &IslemSonucu, const QString &BasIslemGunu)
{
    // The client is a temporary that lives until the end of the full expression, so it outlasts
    // both the call and convert.
    return convert(service(dm, address)->IslemSorgula(KullaniciAdi, KullaniciSifre, IslemTipi, IslemSonucu, BasIslemGunu));
}

QueryResult IslemSorgula3(TDM1 &dm, const QString &address, const QString &KullaniciAdi, const QString &KullaniciSifre,
                          const QString &RefID, const QString &BasIslemGunu)
{
    return convert(service(dm, address)->IslemSorgula3(KullaniciAdi, KullaniciSifre, RefID, BasIslemGunu));
}

QueryResult IslemSonucGetir(TDM1 &dm, const QString &address, const QString &GUIDof, const QString &KullaniciAdi,
                            const QString &KullaniciSifre)
{
    return convert(service(dm, address)->IslemSonucGetir(GUIDof, KullaniciAdi, KullaniciSifre));
}

QueryResult IslemSonucGetir1(TDM1 &dm, const QString &address, const QString &RefID, const QString &KullaniciAdi,
                             const QString &KullaniciSifre)
{
    return convert(service(dm, address)->IslemSonucGetir1(RefID, KullaniciAdi, KullaniciSifre));
}

QueryResult IslemSonucGetir4(TDM1 &dm, const QString &address, const QString &KullaniciAdi, const QString &KullaniciSifre,
                             const QString &GUIDof)
{
    return convert(service(dm, address)->IslemSonucGetir4(KullaniciAdi, KullaniciSifre, GUIDof));
}

QueryResult TescilSorgula(TDM1 &dm, const QString &address, const QString &KullaniciAdi, const QString &KullaniciSifre,
                          const QString &GUID, const QString &Gumruk, const QString &MusavirReferansi)
{
    return convert(service(dm, address)->TescilSorgula(KullaniciAdi, KullaniciSifre, GUID, Gumruk, MusavirReferansi));
}

}
