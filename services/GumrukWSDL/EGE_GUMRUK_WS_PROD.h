#pragma once
// The customs query service: port type GumrukWSSoap and its result classes.
#include "GumrukWSDL/GumrukService.h"
#include "GumrukWSDL/OperationResult.h"

#include <QDateTime>
#include <QStringList>
#include <memory>

namespace EGE_GUMRUK_WS_PROD {

// Port type, its 23 operations (parameters, answer element, result class) and their SOAPAction.
const soap::PortTypeDesc &portType();

// The 21 result classes (schema, diffgram), by name ("IslemSorgulaResult", ...); null when unknown.
const soap::ClassDesc *resultClass(const QString &name);

class GumrukWSSoap
{
public:
    explicit GumrukWSSoap(soap::SoapProxy proxy) : m_proxy(std::move(proxy)) {}
    const soap::SoapProxy &proxy() const { return m_proxy; }

    gumruk::OperationResult IslemSorgula(const QString &KullaniciAdi, const QString &KullaniciSifre,
                                         const QString &IslemTipi, const QString &IslemSonucu,
                                         const QString &BasIslemGunu);
    gumruk::OperationResult IslemSorgula3(const QString &KullaniciAdi, const QString &KullaniciSifre,
                                          const QString &RefID, const QString &BasIslemGunu);
    gumruk::OperationResult IslemSonucGetir(const QString &GUIDof, const QString &KullaniciAdi,
                                            const QString &KullaniciSifre);
    gumruk::OperationResult IslemSonucGetir1(const QString &RefID, const QString &KullaniciAdi,
                                             const QString &KullaniciSifre);
    gumruk::OperationResult IslemSonucGetir4(const QString &KullaniciAdi, const QString &KullaniciSifre,
                                             const QString &GUIDof);
    gumruk::OperationResult TescilSorgula(const QString &KullaniciAdi, const QString &KullaniciSifre,
                                          const QString &GUID, const QString &Gumruk,
                                          const QString &Musavir_referansi);
    // Text results ("" when the answer carries no result element).
    QString SonuclanmamisIslemdekiMesajiIptalet(const QString &KullaniciAdi, const QString &KullaniciSifre,
                                                const QString &GUID);
    QString IslemdeKalmisGeciciNumaraSil(const QString &KullaniciAdi, const QString &KullaniciSifre,
                                         const QString &Beyanname_No, const QString &GUID);

    // Any operation of the port type: the text parameters in order (the two dates of
    // MesaiBasvuruSorgula as XML dateTime texts). A data-set operation's answer.
    gumruk::OperationResult callDataSet(const QString &operation, const QStringList &values);
    QString callText(const QString &operation, const QStringList &values);

private:
    std::unique_ptr<soap::SoapObject> invoke(const QString &operation, const QStringList &values);
    soap::SoapProxy m_proxy;
};

// The factory: one fresh proxy per call; an empty address means the built-in one.
std::unique_ptr<GumrukWSSoap> GetGumrukWSSoap(const QString &address, const gumruk::TransportSettings &settings);

} // namespace EGE_GUMRUK_WS_PROD
