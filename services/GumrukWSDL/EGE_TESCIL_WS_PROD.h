#pragma once
// The registration service: one operation, Tescil(Root), whose answer comes back in Root.
#include "GumrukWSDL/GumrukService.h"

#include <memory>

namespace EGE_TESCIL_WS_PROD {

// The parameters of Tescil: `Root`, a raw element in the BizTalk Any namespace.
extern const soap::ClassDesc TescilParameters;
const soap::PortTypeDesc &portType();

class Gumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap
{
public:
    explicit Gumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap(soap::SoapProxy proxy) : m_proxy(std::move(proxy)) {}
    const soap::SoapProxy &proxy() const { return m_proxy; }

    // Sends `Root` as the element Root (BizTalk Any namespace) holding a copy of its node.
    // The operation declares no result: when the answer holds an element named "Root" with
    // exactly one child node, `Root` takes a copy of that node; otherwise it keeps the request.
    void Tescil(soap::XmlData &Root);

private:
    soap::SoapProxy m_proxy;
};

std::unique_ptr<Gumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap>
GetGumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap(const QString &address, const gumruk::TransportSettings &settings);

} // namespace EGE_TESCIL_WS_PROD
