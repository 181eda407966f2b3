/*
 * Binds the customs notes port. A port type descriptor is built once through the shared BizTalk
 * helper. A thin client class hands the caller's Gelen object to the shared call helper, and a
 * factory wraps a proxy made for the EGE_GIN_PROD unit.
 */
#include "GumrukWSDL/EGE_GIN_PROD.h"

#include "GumrukWSDL/GumrukNamespaces.h"

namespace EGE_GIN_PROD {

const soap::PortTypeDesc &portType()
{
    // This function-local static is initialised once, even under concurrent first calls, and every
    // later call returns the same descriptor. Its single operation names Root as the return
    // element the answer is read from.
    static const soap::PortTypeDesc pt = gumruk::bizTalkPortType(
        QStringLiteral("Gumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlariSoap"),
        QStringLiteral("http://Gumruk.BizTalk.Integration/Gumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlari/GINServiceReqRes"), soap::InvokeStyle::Document,
        {soap::OperationDesc{.name = QStringLiteral("GINServiceReqRes"), .returnName = QStringLiteral("Root")}});
    return pt;
}

soap::XmlData Gumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlariSoap::GINServiceReqRes(const soap::SoapObject &Gelen)
{
    // The Gelen namespace is passed in explicitly because the Gelen element lives in the GIN
    // contract's own namespace, not in the port's namespace.
    return gumruk::callGelenForRoot(m_proxy, QStringLiteral("GINServiceReqRes"), QString::fromLatin1(gumruk::GINGelenNamespace), Gelen);
}

// The unit tag EGE_GIN_PROD and the shared port type go to makeProxy, so the proxy and
// GINServiceReqRes describe the same port.
std::unique_ptr<Gumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlariSoap> GetGumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlariSoap(const QString &address, const gumruk::TransportSettings &settings)
{
    return std::make_unique<Gumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlariSoap>(gumruk::makeProxy(gumruk::Unit::EGE_GIN_PROD, portType(), address, settings));
}

} // namespace EGE_GIN_PROD
