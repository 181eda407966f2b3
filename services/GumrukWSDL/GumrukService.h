#pragma once
// What every customs contract unit shares: the service table, the transport settings taken
// from the data module, and the factory steps that make a proxy for one call.
#include "platform/http/HttpClient.h"
#include "platform/soap/SoapClient.h"

#include <QString>

class TDM1;

namespace gumruk {

// Host of the ministry's EGE provider when the setting EGEHost is empty or missing.
inline constexpr const char DefaultEGEHost[] = "ws.gtb.gov.tr";
// The provider host for the setting EGEHost: the trimmed value, or DefaultEGEHost.
QString providerHost(const QString &egeHost);

// The transport settings of a call, as the data module holds them.
struct TransportSettings
{
    bool WEBSERVICEGUVENLIKACIK = false; // HTTP Basic credentials on
    QString RioUser;
    QString RioPassword;
    bool WSSPROXYKULLANILACAK = false;   // proxy on
    QString WSSPROXYIP;
    QString WSSPROXYPORT;
    int ServiceTimeOut = 120000;         // ms: connect, send and receive
    QString EGEHost;                     // empty: DefaultEGEHost
    http::Client *client = nullptr;      // the program's kept session; null: a handle per call

    // Read at each factory call, so a changed setting applies to the next call.
    static TransportSettings fromDataModule(const TDM1 &dm);
    // The factory's HTTP settings: credentials only with the security flag, the proxy text
    // exactly IP + ":" + port with the proxy flag (no proxy otherwise), one time-out, and the
    // kept session.
    http::HttpOptions httpOptions() const;
    QString host() const;
};

enum class Unit {
    EGE_KONTROL_WS_PROD,
    EGE_TESCIL_WS_PROD,
    EGE_HAT_BILDIR_WS_PROD,
    EGE_GUMRUK_WS_PROD,
    EGE_GIN_PROD,
    EGE_IGHB_PROD,
    EGE_FAZLA_MESAI_WS_PROD,
};

struct ServiceRow
{
    Unit unit;
    const char *unitName;
    const char *portType;
    const char *scheme;
    int port;
    const char *path;
};

// The seven rows of the service table.
const ServiceRow &serviceRow(Unit unit);
// scheme://host:port/path of the unit.
QString builtInAddress(Unit unit, const QString &host);
// The address a factory calls: empty means the unit's built-in one; any other is used unchanged.
QString effectiveAddress(Unit unit, const QString &address, const TransportSettings &settings);

// What every factory builds: a fresh proxy for `portType` at the effective address, with the
// settings as they are now. The proxy checks nothing; failures come from the call.
soap::SoapProxy makeProxy(Unit unit, const soap::PortTypeDesc &portType, const QString &address,
                          const TransportSettings &settings);

// A BizTalk operation whose parameter is a request element `Gelen` (written in `gelenNs`,
// inside the operation element) and whose answer is the raw `Root` element: the result holds
// the single child node of the answer's Root, or no node (Root missing, empty, or more than one
// child node).
soap::XmlData callGelenForRoot(const soap::SoapProxy &proxy, const QString &operation, const QString &gelenNs,
                               const soap::SoapObject &Gelen);

// A port type row of the BizTalk services (document style, one fixed SOAPAction).
soap::PortTypeDesc bizTalkPortType(const QString &name, const QString &soapAction, soap::InvokeStyle style,
                                   std::vector<soap::OperationDesc> operations);

} // namespace gumruk
