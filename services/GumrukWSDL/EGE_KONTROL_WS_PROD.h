#pragma once
// The customs control service (the declaration check). Its message classes are in
// EGE_KONTROL_WS_PROD_Model.h.
#include "GumrukWSDL/GumrukService.h"

#include <memory>

namespace EGE_KONTROL_WS_PROD {

// Port type: namespace "http://Gumruk.BizTalk.Integration", document style, one SOAPAction.
const soap::PortTypeDesc &portType();

class Gumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap
{
public:
    explicit Gumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap(soap::SoapProxy proxy) : m_proxy(std::move(proxy)) {}
    const soap::SoapProxy &proxy() const { return m_proxy; }

    // Sends the request element `Gelen` (an object of this contract's Gelen class) inside the
    // operation element. The result holds the single element inside the answer's `Root`
    // (`Response`, `Error`, ...), or no node. Errors: soap::SoapFault, soap::HttpStatusError,
    // soap::InvalidAnswerError, http::TransportError, http::TimeoutError.
    soap::XmlData Kontrol(const soap::SoapObject &Gelen);

private:
    soap::SoapProxy m_proxy;
};

// The factory: one fresh proxy per call; an empty address means the built-in one.
std::unique_ptr<Gumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap> GetGumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap(const QString &address, const gumruk::TransportSettings &settings);

} // namespace EGE_KONTROL_WS_PROD
