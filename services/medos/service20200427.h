#pragma once
// TOBB's MEDOS certificate-of-origin service: SOAP 1.1 document/literal, port type
// TobbMedosPortType in "urn:TobbMedos". Every request is a flat record of text and integer
// members; every answer carries the two JSON texts Sonuc and Veri.
#include "GumrukWSDL/GumrukService.h"
#include "platform/http/HttpClient.h"
#include "platform/soap/SoapClient.h"
#include "platform/soap/SoapObject.h"

#include <QString>
#include <QStringList>
#include <memory>

class TDM1;

namespace service20200427 {

inline constexpr const char TobbMedosNamespace[] = "urn:TobbMedos";
inline constexpr const char EndpointPath[] = "/services/service20200427.php";
// Host of the built-in endpoint (the setting MEDOSAdres, a full address, overrides it).
inline constexpr const char DefaultMedosHost[] = "medos.tobb.org.tr";

// The built-in endpoint: https on the default port.
QString builtInAddress();

// The port type with its 75 operations, in the port type's order. Built once, read-only.
const soap::PortTypeDesc &TobbMedosPortTypeDesc();
QStringList operationNames();
// Request member names of an operation in wire order (empty for an unknown operation).
QStringList requestMembers(const QString &operation);
// "urn:TobbMedos#" + operation (sent without surrounding quotes).
QString soapActionFor(const QString &operation);

// A new request element of the operation ("IYO321" gives an object of class IYO321, derived
// from IYO321RequestType). Every member starts empty / 0. Unknown operation: DovrekError.
std::unique_ptr<soap::SoapObject> newRequest(const QString &operation);

// The answer element's two members (a missing element leaves its text empty).
struct MedosResponse
{
    QString Sonuc;
    QString Veri;
};

// What a MEDOS port takes from the data module at the moment it is made.
struct MedosTransport
{
    gumruk::TransportSettings transport; // credentials, proxy, time-out, kept session
    QString MEDOSAdres;                  // full address; empty: builtInAddress()

    static MedosTransport fromDataModule(const TDM1 &dm);
    // The MEDOS host never gets HTTP Basic credentials. With the security flag and a proxy,
    // the customs user and password are the proxy's credentials (unless the proxy address
    // carries its own). An empty user name with an empty password sends none at all.
    http::HttpOptions httpOptions() const;
    QString address() const;
};

// One port: made for one call and dropped.
class TobbMedosPortType
{
public:
    TobbMedosPortType(const QString &url, const http::HttpOptions &options);

    QString url() const { return m_url; }
    const http::HttpOptions &options() const { return m_options; }

    // Sends `parameters` (an object made by newRequest(operation)) and returns the answer.
    // Failures: http::TransportError / TimeoutError, soap::HttpStatusError, soap::SoapFault,
    // soap::InvalidAnswerError (not an envelope, no answer element, text/html or text/plain).
    MedosResponse call(const QString &operation, const soap::SoapObject &parameters) const;

    // The request envelope exactly as call() sends it (for logs of the caller and tests).
    static QByteArray envelopeFor(const QString &operation, const soap::SoapObject &parameters);

private:
    QString m_url;
    http::HttpOptions m_options;
};

// The factory: a fresh port set up from the transport settings, which the caller reads from
// the data module at the moment of the call. Addr empty: the MEDOSAdres setting, else the
// built-in endpoint. Working from the service description (UseWSDL) is not offered: it
// throws DovrekError.
std::unique_ptr<TobbMedosPortType> GetTobbMedosPortType(const MedosTransport &settings, const QString &Addr = QString(),
                                                        bool UseWSDL = false);

} // namespace service20200427
