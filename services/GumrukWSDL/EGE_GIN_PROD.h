#pragma once
// The customs notes service.
#include "GumrukWSDL/GumrukService.h"

#include <memory>

namespace EGE_GIN_PROD {

// Port type: namespace "http://Gumruk.BizTalk.Integration", document style, one SOAPAction.
const soap::PortTypeDesc &portType();

class Gumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlariSoap
{
public:
    explicit Gumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlariSoap(soap::SoapProxy proxy) : m_proxy(std::move(proxy)) {}
    const soap::SoapProxy &proxy() const { return m_proxy; }

    // Sends the request element `Gelen` (an object of this contract's Gelen class) inside the
    // operation element. The result holds the single element inside the answer's `Root`
    // (`Response`, `Error`, ...), or no node. Errors: soap::SoapFault, soap::HttpStatusError,
    // soap::InvalidAnswerError, http::TransportError, http::TimeoutError.
    soap::XmlData GINServiceReqRes(const soap::SoapObject &Gelen);

private:
    soap::SoapProxy m_proxy;
};

// The factory: one fresh proxy per call; an empty address means the built-in one.
std::unique_ptr<Gumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlariSoap> GetGumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlariSoap(const QString &address, const gumruk::TransportSettings &settings);

} // namespace EGE_GIN_PROD
