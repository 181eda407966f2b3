/*
 * Describes the IGHB port for the generic SOAP proxy and wraps its one operation. portType builds
 * the port description once, with the answer bound to IGHBResponse. The factory gives that
 * description, the address and the transport settings to a proxy of unit EGE_IGHB_PROD, and the
 * operation forwards its parameters by name to that proxy.
 */
#include "GumrukWSDL/EGE_IGHB_PROD.h"

#include "GumrukWSDL/GumrukNamespaces.h"

namespace EGE_IGHB_PROD {

const soap::ClassDesc IGHBResponse{
    .name = "IGHBResponse",
    .ns = gumruk::BizTalkIntegrationNamespace,
    .props = {soap::raw("Root", soap::Optional, gumruk::BizTalkAnyNamespace)},
    .literal = true,
};

const soap::PortTypeDesc &portType()
{
    // A function-local static, built on the first call and shared by every proxy made afterwards.
    static const soap::PortTypeDesc pt = gumruk::bizTalkPortType(
        QStringLiteral("Gumruk_Biztalk_IGHB"), QStringLiteral("http://Gumruk.BizTalk.Integration/IzinliGondericiHazirBildirimi"),
        soap::InvokeStyle::DocumentLiteral,
        {soap::OperationDesc{.name = QStringLiteral("IzinliGondericiHazirBildirimiYap"),
                             .returnName = QStringLiteral("Root"),
                             .response = &IGHBResponse}});
    return pt;
}

std::unique_ptr<soap::SoapObject> Gumruk_Biztalk_IGHB::IzinliGondericiHazirBildirimiYap(const soap::SoapObject &parameters)
{
    return m_proxy.invoke(QStringLiteral("IzinliGondericiHazirBildirimiYap"), parameters);
}

std::unique_ptr<Gumruk_Biztalk_IGHB> GetGumruk_Biztalk_IGHB(const QString &address, const gumruk::TransportSettings &settings)
{
    return std::make_unique<Gumruk_Biztalk_IGHB>(gumruk::makeProxy(gumruk::Unit::EGE_IGHB_PROD, portType(), address, settings));
}

std::unique_ptr<Gumruk_Biztalk_IGHB> GetGumruk_Biztalk_IGHB(const QString &address)
{
    return GetGumruk_Biztalk_IGHB(address, gumruk::currentSettings());
}

} // namespace EGE_IGHB_PROD
