/*
 * Binds the line-notification port, in the same way as the other BizTalk ports. A static port type
 * is built once through the shared helper, the single HatBildir operation passes the caller's
 * Gelen object to the shared call helper, and a factory wraps a proxy made for the
 * EGE_HAT_BILDIR_WS_PROD unit.
 */
#include "GumrukWSDL/EGE_HAT_BILDIR_WS_PROD.h"

#include "GumrukWSDL/GumrukNamespaces.h"

namespace EGE_HAT_BILDIR_WS_PROD {

const soap::PortTypeDesc &portType()
{
    // Built on the first call and then returned by reference. The one operation reads its answer
    // from the Root element, which is named as the return element here.
    static const soap::PortTypeDesc pt = gumruk::bizTalkPortType(
        QStringLiteral("Gumruk_Biztalk_EImzaTescil_HatBildir_HatBildirTalepPortSoap"),
        QStringLiteral("http://Gumruk.BizTalk.Integration/Gumruk_Biztalk_EImzaTescil_HatBildir_HatBildirTalepPort/HatBildir"), soap::InvokeStyle::Document,
        {soap::OperationDesc{.name = QStringLiteral("HatBildir"), .returnName = QStringLiteral("Root")}});
    return pt;
}

soap::XmlData Gumruk_Biztalk_EImzaTescil_HatBildir_HatBildirTalepPortSoap::HatBildir(const soap::SoapObject &Gelen)
{
    // The HatBildir Gelen namespace is passed in explicitly because Gelen belongs to this
    // contract's own namespace, not to the port's namespace.
    return gumruk::callGelenForRoot(m_proxy, QStringLiteral("HatBildir"), QString::fromLatin1(gumruk::HatBildirGelenNamespace), Gelen);
}

// makeProxy gets the shared port type and the unit tag, so every client made here shares the one
// descriptor built above.
std::unique_ptr<Gumruk_Biztalk_EImzaTescil_HatBildir_HatBildirTalepPortSoap> GetGumruk_Biztalk_EImzaTescil_HatBildir_HatBildirTalepPortSoap(const QString &address, const gumruk::TransportSettings &settings)
{
    return std::make_unique<Gumruk_Biztalk_EImzaTescil_HatBildir_HatBildirTalepPortSoap>(gumruk::makeProxy(gumruk::Unit::EGE_HAT_BILDIR_WS_PROD, portType(), address, settings));
}

} // namespace EGE_HAT_BILDIR_WS_PROD
