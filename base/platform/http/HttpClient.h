#pragma once
#include "platform/Errors.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <memory>

// Synchronous HTTP over libcurl, on the calling thread.
namespace http {

class Client;

// What a call takes from the program's settings, and the session it goes through. The layer
// keeps nothing of it after the call.
struct HttpOptions
{
    Client *client = nullptr; // the kept session that serves the call; null: a handle of its own
    bool basicAuth = false;   // send user name and password as HTTP Basic credentials
    QString userName;
    QString password;
    bool useProxy = false;    // use exactly `proxy`; otherwise no proxy at all (environment ignored)
    QString proxy;            // [http:// or https://][user[:password]@]host:port, as configured
    QString proxyUserName;    // the proxy's credentials, unless `proxy` holds its own
    QString proxyPassword;
    int timeoutMs = 120000;   // connect time-out, and the longest a transfer may stall
    qint64 maxAnswerBytes = 64ll * 1024 * 1024;
    QString caFile;           // the certificates (PEM) that verify a TLS peer; empty: libcurl's
                              // default bundle and folder. A proxy keeps libcurl's own.
};

struct Header
{
    QByteArray name;
    QByteArray value;
};

struct Response
{
    int status = 0;
    QByteArray reason;        // the status line's text ("Not Found")
    QList<Header> headers;
    QByteArray body;
    QByteArray header(const QByteArray &name) const; // case-insensitive; "" when missing
};

// A call that did not end in a whole answer. responseStatus(): the status of the answer's
// status line when one had arrived before the exchange broke off (the service then has the
// request), else 0.
class CallError : public DovrekError
{
public:
    CallError(const QString &className, const QString &message, int responseStatus)
        : DovrekError(className, message), m_status(responseStatus) {}
    int responseStatus() const { return m_status; }

private:
    int m_status;
};

// The server could not be reached or the exchange broke off (refused, DNS, TLS, reset,
// answer too large).
class TransportError : public CallError
{
public:
    explicit TransportError(const QString &message, int responseStatus = 0)
        : CallError(QStringLiteral("ETransportError"), message, responseStatus) {}
};

// Connect or transfer time-out.
class TimeoutError : public CallError
{
public:
    explicit TimeoutError(const QString &message, int responseStatus = 0)
        : CallError(QStringLiteral("ETimeoutError"), message, responseStatus) {}
};

namespace detail {
class Session;
}

// The program's HTTP session: main() owns one for the program's life, and every call whose
// options name it, on the thread that made it, goes through one libcurl easy handle, reset
// between calls, and TLS peers are verified with one certificate store, read once and handed
// to each call's TLS context. It is read again when its file or folder changes, once it is a
// day old, and at the call after a verification failure (the failed call is not repeated), so
// that an updated bundle is seen. Each call still opens a connection of its own, with a full
// handshake, and closes it after the answer: a POST sent over a kept connection that the
// server had dropped could be sent again and submit a declaration twice.
// libcurl reads the certificates itself, at each call, when its TLS backend is not OpenSSL and
// for a call through an https:// proxy. A call that names no Client (tests and tools that have
// none), or comes from another thread or from inside a call of its own, makes a handle of its
// own. Clients are independent of each other: each serves only the calls that name it, and
// must outlive them.
class Client
{
public:
    Client();
    ~Client();
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // How often the certificate store was read.
    int storeLoads() const;
    // How many calls the kept handle served.
    int calls() const;
    // The longest a store serves before it is read again (a day).
    void setStoreMaxAge(std::chrono::milliseconds age);

private:
    friend Response post(const QString &, const QByteArray &, const QList<Header> &, const HttpOptions &);
    std::unique_ptr<detail::Session> d;
};

// Sends one POST, through options.client when it serves the call. Redirects are not followed,
// TLS peers and host names are verified, HTTP/1.1, no "Expect: 100-continue"; a proxy gets its
// credentials as libcurl's proxy user name and password options. Throws TransportError or
// TimeoutError, their texts (libcurl's included) passed through cleanErrorText; any HTTP status
// is a Response (the caller decides what is an error). After a stop (stop::requested) nothing
// leaves: StopRequested is thrown instead; a stop that comes during the call is only said on
// the console, and the call runs to its answer or its time-out.
Response post(const QString &url, const QByteArray &body, const QList<Header> &headers, const HttpOptions &options);

// The address as written, without any user name or password in it: for every place an
// address is shown or sent out (error texts, the service address list, status datagrams).
// The call itself keeps the address whole.
QString displayUrl(const QString &url);

// A configured proxy address taken apart: what libcurl gets as the proxy, and the
// credentials that go with it as the proxy's own user name and password options.
struct ProxyTarget
{
    QString address;          // scheme://host:port, never any user information
    bool credentials = false; // send userName and password to the proxy
    QString userName;
    QString password;
};

// The proxy of `options`: its address trimmed, with blanks around the port's colon dropped;
// "http://" when it names no scheme. User information in the address (percent-decoded) wins
// over options.proxyUserName / proxyPassword. A scheme other than http or https, or an
// address without a host, is a TransportError that says so.
ProxyTarget proxyTarget(const HttpOptions &options);

// `text` as it may be shown: every address in it without its user information, and no
// password of the call (the address's, the proxy's, the configured ones), raw or
// percent-encoded. Every error text of this layer passes through it.
QString cleanErrorText(const QString &text, const QString &url, const HttpOptions &options);

} // namespace http
