/*
 * Describes how each customs service unit is reached and builds the SOAP proxy for one call. The
 * rows table gives each Unit a scheme, port and path. builtInAddress joins a row with the provider
 * host, and effectiveAddress uses that address only when the caller passes none. TransportSettings
 * copies the data module's fields, and httpOptions turns them into the options that makeProxy
 * passes on with the address. callGelenForRoot and bizTalkPortType serve port types whose
 * operations take a Gelen element and answer with a Root element.
 */
#include "GumrukWSDL/GumrukService.h"

#include "GumrukWSDL/GumrukNamespaces.h"
#include "data/DataModule1.h"

namespace gumruk {

namespace {

// serviceRow scans this table in order, and a Unit with no row here gets the first row's address.
const ServiceRow rows[] = {
    {Unit::EGE_KONTROL_WS_PROD, "EGE_KONTROL_WS_PROD", "Gumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap",
     "https", 8443, "/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS"},
    {Unit::EGE_TESCIL_WS_PROD, "EGE_TESCIL_WS_PROD", "Gumruk_Biztalk_EImzaTescil_Tescil_PortTescilSoap", "https", 8443,
     "/EXT/Gumruk/EGE/Provider/TescilWS"},
    {Unit::EGE_HAT_BILDIR_WS_PROD, "EGE_HAT_BILDIR_WS_PROD", "Gumruk_Biztalk_EImzaTescil_HatBildir_HatBildirTalepPortSoap",
     "https", 8443, "/EXT/Gumruk/EGE/Provider/HatBildirWS"},
    {Unit::EGE_GUMRUK_WS_PROD, "EGE_GUMRUK_WS_PROD", "GumrukWSSoap", "https", 8443, "/EXT/Gumruk/EGE/Provider/GumrukWS"},
    {Unit::EGE_GIN_PROD, "EGE_GIN_PROD", "Gumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlariSoap", "https", 8443,
     "/EXT/Gumruk/EGE/Provider/GumrukIdareleriNotlariWS"},
    // These two are plain http in the services' own descriptions.
    {Unit::EGE_IGHB_PROD, "EGE_IGHB_PROD", "Gumruk_Biztalk_IGHB", "http", 8443, "/EXT/Gumruk/EGE/Provider/IGHB"},
    {Unit::EGE_FAZLA_MESAI_WS_PROD, "EGE_FAZLA_MESAI_WS_PROD", "IMesaiHizmeti", "http", 8080,
     "/EXT/Gumruk/EGE/Provider/FazlaMesaiWS"},
};

} // namespace

TransportSettings TransportSettings::fromDataModule(const TDM1 &dm)
{
    TransportSettings s;
    s.WEBSERVICEGUVENLIKACIK = dm.WEBSERVICEGUVENLIKACIK;
    s.RioUser = dm.RioUser;
    s.RioPassword = dm.RioPassword;
    s.WSSPROXYKULLANILACAK = dm.WSSPROXYKULLANILACAK;
    s.WSSPROXYIP = dm.WSSPROXYIP;
    s.WSSPROXYPORT = dm.WSSPROXYPORT;
    s.ServiceTimeOut = dm.ServiceTimeOut;
    s.EGEHost = dm.settings().EGEHost;
    // Only the pointer is copied; the session object stays the data module's.
    s.client = dm.httpClient;
    return s;
}

http::HttpOptions TransportSettings::httpOptions() const
{
    http::HttpOptions o;
    // The flag alone decides: with it on, an empty user and password are still set as Basic
    // credentials.
    if (WEBSERVICEGUVENLIKACIK) {
        o.basicAuth = true;
        o.userName = RioUser;
        o.password = RioPassword;
    }
    if (WSSPROXYKULLANILACAK) {
        o.useProxy = true;
        // The parts are joined without checks, so an empty port gives text ending in a colon.
        o.proxy = WSSPROXYIP + QLatin1Char(':') + WSSPROXYPORT;
    }
    o.timeoutMs = ServiceTimeOut;
    o.client = client;
    return o;
}

QString providerHost(const QString &egeHost)
{
    const QString h = egeHost.trimmed();
    // A value made only of spaces also falls back to the default host.
    return h.isEmpty() ? QString::fromLatin1(DefaultEGEHost) : h;
}

QString TransportSettings::host() const
{
    return providerHost(EGEHost);
}

const ServiceRow &serviceRow(Unit unit)
{
    for (const ServiceRow &r : rows)
        if (r.unit == unit)
            return r;
    return rows[0];
}

QString builtInAddress(Unit unit, const QString &host)
{
    const ServiceRow &r = serviceRow(unit);
    // Each arg call fills the lowest remaining marker: scheme and host take %1 and %2, then the
    // port takes %3 and the path %4. So EGE_FAZLA_MESAI_WS_PROD gives the http scheme, the host,
    // port 8080 and its FazlaMesaiWS path.
    return QStringLiteral("%1://%2:%3%4").arg(QLatin1String(r.scheme), host).arg(r.port).arg(QLatin1String(r.path));
}

QString effectiveAddress(Unit unit, const QString &address, const TransportSettings &settings)
{
    // Only an empty string selects the built-in address; a given address is neither trimmed nor
    // checked.
    return address.isEmpty() ? builtInAddress(unit, settings.host()) : address;
}

soap::SoapProxy makeProxy(Unit unit, const soap::PortTypeDesc &portType, const QString &address,
                          const TransportSettings &settings)
{
    // The message encoding is always UTF-8 (the envelope writer's only form).
    return soap::SoapProxy(portType, effectiveAddress(unit, address, settings), settings.httpOptions());
}

soap::XmlData callGelenForRoot(const soap::SoapProxy &proxy, const QString &operation, const QString &gelenNs,
                               const soap::SoapObject &Gelen)
{
    const soap::SoapAnswer answer = proxy.call(operation, [&](soap::XmlOut &out) {
        out.startElement(proxy.portType().ns, operation);
        soap::writeObject(out, gelenNs, QStringLiteral("Gelen"), Gelen);
        out.endElement();
    });
    soap::XmlData result;
    // Without a Root element the default XmlData, which holds no node, is returned.
    if (const soap::XmlNode *root = answer.find(QStringLiteral("Root")))
        result.readFromElement(*root);
    return result;
}

soap::PortTypeDesc bizTalkPortType(const QString &name, const QString &soapAction, soap::InvokeStyle style,
                                   std::vector<soap::OperationDesc> operations)
{
    soap::PortTypeDesc pt;
    pt.name = name;
    pt.ns = QString::fromLatin1(BizTalkIntegrationNamespace);
    pt.soapAction = soapAction;
    pt.actionAppendsOperation = false;
    pt.style = style;
    pt.operations = std::move(operations);
    return pt;
}

} // namespace gumruk
