/*
 * Binds the customs control operation to a proxy. The port type is built once and declares only
 * the operation name and its return element Root, with no request or response class.
 */
#include "GumrukWSDL/EGE_KONTROL_WS_PROD.h"

#include "GumrukWSDL/GumrukNamespaces.h"

namespace EGE_KONTROL_WS_PROD {

const soap::PortTypeDesc &portType()
{
    static const soap::PortTypeDesc pt = gumruk::bizTalkPortType(
        QStringLiteral("Gumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap"),
        QStringLiteral("http://Gumruk.BizTalk.Integration/Gumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPort/Kontrol"), soap::InvokeStyle::Document,
        {soap::OperationDesc{.name = QStringLiteral("Kontrol"), .returnName = QStringLiteral("Root")}});
    return pt;
}

soap::XmlData Gumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap::Kontrol(const soap::SoapObject &Gelen)
{
    // Passes the KontrolGelen namespace, the same namespace the Gelen class in the model file
    // uses, so the request element and its class agree.
    return gumruk::callGelenForRoot(m_proxy, QStringLiteral("Kontrol"), QString::fromLatin1(gumruk::KontrolGelenNamespace), Gelen);
}

std::unique_ptr<Gumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap> GetGumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap(const QString &address, const gumruk::TransportSettings &settings)
{
    return std::make_unique<Gumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap>(gumruk::makeProxy(gumruk::Unit::EGE_KONTROL_WS_PROD, portType(), address, settings));
}

} // namespace EGE_KONTROL_WS_PROD
