#pragma once
// A fake service for tests: a loopback HTTP server (127.0.0.1, a free port) on a thread of
// the test process. It records every request and answers each from a queue of scripted
// replies, one reply per request, in order; with the queue empty it answers HTTP 500.
//
//   FakeSoapServer server;
//   server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer("KontrolResponse",
//                                      FakeAnswers::rootResponse("guid-1", "Kontrol Edildi"))));
//   auto ws = EGE_KONTROL_WS_PROD::GetGumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPortSoap(
//       server.url("/kontrol"), settings);
//   ... one call ...
//   QCOMPARE(server.lastRequest().header("SOAPAction"), "\"http://...\"");
//
// Given a TLS identity (support/TestCertificates.h) it serves https instead.
#include "support/TestCertificates.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

struct RecordedRequest
{
    QByteArray method;  // "POST"
    QByteArray target;  // the request target as sent: "/path", or the full address through a proxy
    QByteArray version; // "HTTP/1.1"
    QList<QPair<QByteArray, QByteArray>> headers; // in order, as sent
    QByteArray body;    // raw bytes

    QByteArray header(const QByteArray &name) const; // case-insensitive; "" when missing
    bool hasHeader(const QByteArray &name) const;
    QString bodyText() const { return QString::fromUtf8(body); }
};

struct FakeReply
{
    int status = 200;
    QByteArray reason;       // empty: the usual text of the status
    QByteArray contentType = "text/xml; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // further headers
    int delayMs = 0;         // wait this long before answering
    bool drop = false;       // close the connection without any answer

    // 200 with a SOAP 1.1 envelope around `bodyContent` (the XML inside soap:Body).
    static FakeReply envelope(const QString &bodyContent);
    // 500 with a SOAP fault.
    static FakeReply fault(const QString &faultString, const QString &faultCode = QStringLiteral("soap:Server"));
    // Any status with any body (an HTML error page by default).
    static FakeReply httpStatus(int code, const QByteArray &body = QByteArray(),
                            const QByteArray &contentType = "text/html; charset=utf-8");
    // 200 with an empty body.
    static FakeReply empty();
    // The connection is closed after the request, without an answer.
    static FakeReply dropConnection();
    // This reply, sent only after `ms` milliseconds.
    FakeReply delayed(int ms) const;
};

class FakeSoapServer
{
public:
    FakeSoapServer();
    // An https fake that presents `identity`.
    explicit FakeSoapServer(const TlsIdentity &identity);
    ~FakeSoapServer();
    FakeSoapServer(const FakeSoapServer &) = delete;
    FakeSoapServer &operator=(const FakeSoapServer &) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port>" + path ("https://" for a TLS fake)
    QString url(const QString &path = QStringLiteral("/")) const;
    // "127.0.0.1:<port>", for use as a proxy text.
    QString hostPort() const;

    void enqueue(const FakeReply &reply);
    int pendingReplies() const;

    int requestCount() const;
    QList<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const; // an empty one when none came
    void clearRequests();

    // Runs `hook` for every request once it has arrived whole, on the fake's thread, before
    // its reply goes out: it sees what the caller had committed when its call left. An empty
    // hook removes it.
    void setOnRequest(std::function<void(const RecordedRequest &)> hook);

    // Every answer closes its connection unless keep-alive is on: then the connection stays
    // open for further requests until the client closes it.
    void setKeepAlive(bool on);
    // Connections accepted (also those whose TLS handshake failed), and TLS handshakes that
    // resumed an earlier session.
    int connectionCount() const;
    int resumedSessions() const;

    // An address on 127.0.0.1 where nothing listens.
    static QString closedPortUrl(const QString &path = QStringLiteral("/"));

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Builders of the answers the customs services give.
namespace FakeAnswers {

inline const char BizTalkIntegrationNs[] = "http://Gumruk.BizTalk.Integration";
inline const char BizTalkAnyNs[] = "http://schemas.microsoft.com/BizTalk/2003/Any";
inline const char AspNetNs[] = "http://tempuri.org/";

// The full envelope text around `bodyContent`.
QString envelope(const QString &bodyContent);
// "<Response><Guid>g</Guid><Durum>d</Durum></Response>"
QString rootResponse(const QString &guid, const QString &durum);
// "<Error><Message>m</Message></Error>"
QString rootError(const QString &message);
// The BizTalk answer: <wrapper xmlns=wrapperNs><ns0:Root xmlns:ns0=Any>rootContent</ns0:Root></wrapper>.
// An empty wrapper name puts Root straight into the body.
QString rootAnswer(const QString &wrapper, const QString &rootContent,
                   const QString &wrapperNs = QString::fromLatin1(BizTalkIntegrationNs),
                   const QString &rootNs = QString::fromLatin1(BizTalkAnyNs));

// One item of a data set: its element name and its fields in order.
struct Item
{
    QString name = QStringLiteral("Table");
    QList<QPair<QString, QString>> fields; // name, text (escaped when written)
};
Item statusItem(const QString &islem);
Item errorItem(const QString &hata);
Item replyItem(const QString &gidenXml, const QString &gelenXml);
Item listItem(const QString &refId, const QString &guid, const QString &durum, const QString &optime);

// "<xs:schema .../><diffgr:diffgram ...><NewDataSet>items</NewDataSet></diffgr:diffgram>";
// with `extraDiffgramContent` after the data-set element (a diffgr:before, ...).
QString dataSet(const QList<Item> &items, const QString &extraDiffgramContent = QString());
// A diffgram without any data-set element.
QString emptyDataSet();
// <opResponse xmlns=tempuri><resultElement>content</resultElement></opResponse>; resultElement
// empty: operation + "Result".
QString queryAnswer(const QString &operation, const QString &resultContent, const QString &resultElement = QString());
// A data-set answer of the query service with these items.
QString dataSetAnswer(const QString &operation, const QList<Item> &items);

QString escape(const QString &text);

} // namespace FakeAnswers
