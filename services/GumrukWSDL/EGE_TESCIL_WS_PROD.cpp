/*
 * Sends a raw XML document to the registration operation and replaces it with the answer in place.
 * Tescil fills a temporary TescilParameters object, invokes, and copies Root back out, so the
 * caller's XmlData is both input and output.
 */
#include "GumrukWSDL/EGE_TESCIL_WS_PROD.h"

#include "GumrukWSDL/GumrukNamespaces.h"

namespace EGE_TESCIL_WS_PROD {

const soap::ClassDesc TescilParameters{
    .name = "Tescil",
    .ns = gumruk::BizTalkIntegrationNamespace,
    .props = {soap::raw("Root", soap::Required, gumruk::BizTalkAnyNamespace)},
};

const soap::PortTypeDesc &portType()
{
    static const soap::PortTypeDesc pt = gumruk::bizTalkPortType(
        QStringLiteral("Gumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap"),
        QStringLiteral("http://Gumruk.BizTalk.Integration/Gumruk_Biztalk_EImzaTescil_Tescil_PortTescil/Tescil"),
        soap::InvokeStyle::Document,
        {soap::OperationDesc{.name = QStringLiteral("Tescil"), .request = &TescilParameters}});
    return pt;
}

void Gumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap::Tescil(soap::XmlData &Root)
{
    soap::SoapObject request(TescilParameters);
    request.setRaw(QStringLiteral("Root"), Root);
    m_proxy.invoke(QStringLiteral("Tescil"), request); // reads the answer's Root back into the parameter
    // If invoke throws, this line is not reached and the caller's Root keeps its request value.
    // The request object is local, so the value is copied out before it is destroyed.
    Root = *request.rawValue(QStringLiteral("Root"));
}

std::unique_ptr<Gumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap>
GetGumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap(const QString &address, const gumruk::TransportSettings &settings)
{
    return std::make_unique<Gumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap>(
        gumruk::makeProxy(gumruk::Unit::EGE_TESCIL_WS_PROD, portType(), address, settings));
}

} // namespace EGE_TESCIL_WS_PROD
