#pragma once
// The overtime and global-account service (document style, literal parameters). The request
// wrappers and payload classes belong with the overtime and global-account passes; this unit
// holds the port type and the answer wrappers.
#include "GumrukWSDL/GumrukService.h"

#include <memory>

namespace EGE_FAZLA_MESAI_WS_PROD {

// Answer wrappers, ASP.NET default namespace, each with one optional raw element `Root`.
// (The two date queries' Root is read raw as well; nobody calls them.)
extern const soap::ClassDesc FazlaMesaiBasvuruResponse;
extern const soap::ClassDesc FazlaMesaiBasvuruIptalResponse;
extern const soap::ClassDesc GlobalHesapBasvuruResponse;
extern const soap::ClassDesc GlobalHesapBasvuruIptalResponse;
extern const soap::ClassDesc GlobalHesapBakiyeTransferResponse;
extern const soap::ClassDesc FazlaMesaiEslestirResponse;
extern const soap::ClassDesc FazlaMesaiSorgulaBasvuruTarihResponse;
extern const soap::ClassDesc GlobalHesapSorgulaBasvuruTarihResponse;
const soap::PortTypeDesc &portType();

class IMesaiHizmeti
{
public:
    explicit IMesaiHizmeti(soap::SoapProxy proxy) : m_proxy(std::move(proxy)) {}
    const soap::SoapProxy &proxy() const { return m_proxy; }

    // Each takes its request wrapper (a class with .literal and its XML type in the ASP.NET
    // default namespace: "MesaiBasvuru", ...), written as the body element itself, and returns
    // the answer wrapper (raw "Root": the single node inside the answer's Root, or none), null
    // when the answer body is empty.
    std::unique_ptr<soap::SoapObject> FazlaMesaiBasvuruYap(const soap::SoapObject &parameters);
    std::unique_ptr<soap::SoapObject> FazlaMesaiBasvuruIptal(const soap::SoapObject &parameters);
    std::unique_ptr<soap::SoapObject> GlobalHesapBasvuruYap(const soap::SoapObject &parameters);
    std::unique_ptr<soap::SoapObject> GlobalHesapBasvuruIptal(const soap::SoapObject &parameters);
    std::unique_ptr<soap::SoapObject> GlobalHesapBakiyeTransfer(const soap::SoapObject &parameters);
    std::unique_ptr<soap::SoapObject> FazlaMesaiEslestir(const soap::SoapObject &parameters);
    std::unique_ptr<soap::SoapObject> FazlaMesaiSorgulaBasvuruTarih(const soap::SoapObject &parameters);
    std::unique_ptr<soap::SoapObject> GlobalHesapSorgulaBasvuruTarih(const soap::SoapObject &parameters);

private:
    soap::SoapProxy m_proxy;
};

std::unique_ptr<IMesaiHizmeti> GetIMesaiHizmeti(const QString &address, const gumruk::TransportSettings &settings);

} // namespace EGE_FAZLA_MESAI_WS_PROD
