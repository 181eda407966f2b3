#pragma once
// SOAP 1.1 calls over the HTTP client: the envelope, the SOAPAction, and the answer checks.
#include "platform/Errors.h"
#include "platform/http/HttpClient.h"
#include "platform/soap/SoapObject.h"
#include "platform/soap/XmlNode.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace soap {

inline constexpr const char Soap11EnvelopeNamespace[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char Soap12EnvelopeNamespace[] = "http://www.w3.org/2003/05/soap-envelope";

// The answer held a SOAP Fault (whatever the HTTP status). message(): the fault string.
class SoapFault : public DovrekError
{
public:
    SoapFault(const QString &faultString, const QString &faultCode, const QString &detail)
        : DovrekError(QStringLiteral("ERemotableException"), faultString), m_code(faultCode), m_detail(detail) {}
    QString faultCode() const { return m_code; }
    QString detail() const { return m_detail; }

private:
    QString m_code;
    QString m_detail;
};

// A non-2xx HTTP status without a SOAP Fault.
class HttpStatusError : public DovrekError
{
public:
    HttpStatusError(int status, const QString &message)
        : DovrekError(QStringLiteral("ESOAPHTTPException"), message), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

// A 2xx answer that is not a SOAP envelope (empty, HTML, not well-formed, no Body).
class InvalidAnswerError : public DovrekError
{
public:
    explicit InvalidAnswerError(const QString &message) : DovrekError(QStringLiteral("EInvalidSoapAnswer"), message) {}
};

// True when a failed call had reached the service and been answered with a 2xx status that
// is no SOAP Fault, though the answer could not be read (not an envelope, not XML, cut off,
// larger than the cap): the service has the request.
bool answeredWith2xx(const std::exception &e);

// How a port type is invoked.
enum class InvokeStyle {
    Document,        // body: element {port namespace}operation holding the parameters
    DocumentLiteral, // body: the operation's single wrapper object itself
};

// One operation as registered: its name and its answer element.
struct OperationDesc
{
    QString name{};
    QString returnName{};                  // answer element ("Root", "IslemSorgulaResult"); empty: none
    const ClassDesc *request = nullptr;    // parameters (Document) or request wrapper (DocumentLiteral)
    const ClassDesc *response = nullptr;   // response wrapper read from the answer body; null: not read
};

// One port type as registered.
struct PortTypeDesc
{
    QString name{};
    QString ns{};
    QString soapAction{};     // fixed action, or the prefix of the operation name
    bool actionAppendsOperation = false;
    InvokeStyle style = InvokeStyle::Document;
    std::vector<OperationDesc> operations{};

    const OperationDesc *operation(const QString &name) const; // null when unknown
    QString actionFor(const QString &operation) const;
};

// A parsed answer envelope (never a fault).
class SoapAnswer
{
public:
    explicit SoapAnswer(std::unique_ptr<XmlNode> document);
    const XmlNode &document() const { return *m_doc; }
    const XmlNode *body() const { return m_body; }
    XmlNode *body() { return m_body; }
    // The body's first element (the response wrapper); null when the body is empty.
    const XmlNode *responseElement() const;
    XmlNode *responseElement();
    // An answer element by local name: the response wrapper itself when it has that name,
    // else its first child of that name, else a body child of that name; null when none.
    const XmlNode *find(const QString &localName) const;

private:
    std::unique_ptr<XmlNode> m_doc;
    XmlNode *m_body = nullptr;
};

// The envelope text around a body written by `writeBody`.
QByteArray buildEnvelope(const std::function<void(XmlOut &)> &writeBody);

// Checks an HTTP answer and parses it: a Fault is a SoapFault whatever the status; another
// non-2xx status an HttpStatusError; a 2xx answer that is no envelope an InvalidAnswerError.
// The body is let go as soon as it is parsed, before the answer is read.
SoapAnswer parseAnswer(http::Response &&response, const QString &displayUrl);

// A proxy for one port type at one address, with the transport options fixed when it is
// made. Made for one call and dropped; proxies share nothing but the kept HTTP session that
// their options may name.
class SoapProxy
{
public:
    SoapProxy(const PortTypeDesc &portType, const QString &url, const http::HttpOptions &options);

    const PortTypeDesc &portType() const { return *m_portType; }
    QString url() const { return m_url; }
    const http::HttpOptions &options() const { return m_options; }

    // Sends a request whose body content `writeBody` writes; returns the answer.
    SoapAnswer call(const QString &operation, const std::function<void(XmlOut &)> &writeBody) const;
    // Sends `request` by the port type's invoke style: Document writes the element
    // {port namespace}operation with the object's properties as its children; DocumentLiteral
    // writes the object as the element named by its class's XML type in its class's namespace.
    SoapAnswer call(const QString &operation, const SoapObject &request) const;
    // As above, and reads the answer into the operation's response class (null when the
    // answer body holds no element). Raw request properties get the read-back: an answer
    // element of the property's name is read into the request's raw element.
    std::unique_ptr<SoapObject> invoke(const QString &operation, SoapObject &request) const;
    // The same without the read-back (the request stays untouched).
    std::unique_ptr<SoapObject> invoke(const QString &operation, const SoapObject &request) const;
    // Reads an answer into the operation's response class (null: no element or no class).
    std::unique_ptr<SoapObject> readResponse(const QString &operation, const SoapAnswer &answer) const;
    // The same for an answer that is spent afterwards: raw elements take their nodes out of
    // it instead of copies.
    std::unique_ptr<SoapObject> readResponse(const QString &operation, SoapAnswer &&answer) const;

private:
    const PortTypeDesc *m_portType;
    QString m_url;
    http::HttpOptions m_options;
};

} // namespace soap
