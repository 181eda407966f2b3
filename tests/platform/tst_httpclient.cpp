// The HTTP layer's session: one kept libcurl handle and one certificate store read once; TLS
// peers and host names verified as before, each call on a connection of its own.
#include "platform/http/HttpClient.h"
#include "platform/StopRequest.h"
#include "support/FakeSoapServer.h"
#include "support/TestCertificates.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <optional>
#include <thread>

namespace {

http::HttpOptions withCa(const QString &caFile, http::Client *client = nullptr)
{
    http::HttpOptions o;
    o.client = client;
    o.timeoutMs = 5000;
    o.caFile = caFile;
    return o;
}

// One POST: its status, or the error's text.
struct Outcome
{
    bool ok = false;
    int status = 0;
    QString error;
};

Outcome call(const QString &url, const http::HttpOptions &options, const QList<http::Header> &headers = {},
             const QByteArray &body = "<x/>")
{
    try {
        return {true, http::post(url, body, headers, options).status, {}};
    } catch (const http::CallError &e) {
        return {false, 0, e.message()};
    }
}

// The whole file written anew beside it and renamed over it, as a bundle update does.
void replaceFile(const QString &path, const QByteArray &content)
{
    QSaveFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    QVERIFY(f.commit());
}

void rewriteInPlace(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

} // namespace

class TestHttpClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void peerVerified_data();
    void peerVerified();
    void changedCaFileSeen_data();
    void changedCaFileSeen();
    void storeReadOnceADay();
    void storeReadAgainAfterVerificationFailure();
    void connectionOfItsOwnPerCall_data();
    void connectionOfItsOwnPerCall();
    void nothingCarriedOverBetweenCalls();
    void clientsServeTheirOwnCalls();
    void clientsDestroyedInCreationOrder();
    void otherThreadMakesItsOwnHandle();
    void stopLetsTheCallOnTheWireFinish();

private:
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
    TestCa m_ca{QStringLiteral("Dovrek test CA")};
    TestCa m_otherCa{QStringLiteral("Another CA")};
    QString m_caFile; // holds m_ca only
};

void TestHttpClient::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_caFile = file(QStringLiteral("ca.pem"));
    replaceFile(m_caFile, m_ca.certificatePem());
}

void TestHttpClient::peerVerified_data()
{
    QTest::addColumn<bool>("throughClient");
    QTest::addColumn<QString>("server"); // whose certificate the fake presents
    QTest::addColumn<bool>("caFileThere");
    QTest::addColumn<QString>("error"); // a part of the error text; empty: the call succeeds
    for (const bool client : {true, false}) {
        const char *how = client ? "client" : "no client";
        QTest::addRow("%s: signed by the CA", how) << client << "ours" << true << "";
        QTest::addRow("%s: signed by another CA", how) << client << "other CA" << true << "certificate";
        QTest::addRow("%s: for another host name", how) << client << "other name" << true << "127.0.0.1";
        QTest::addRow("%s: CA file missing", how) << client << "ours" << false << "missing.pem";
    }
}

// Verification stays as strict with the shared store as with libcurl's own: the peer's chain
// up to a trusted authority and the host name. A refused peer gets nothing of the request.
void TestHttpClient::peerVerified()
{
    QFETCH(bool, throughClient);
    QFETCH(QString, server);
    QFETCH(bool, caFileThere);
    QFETCH(QString, error);
    const TlsIdentity identity = server == QLatin1String("other CA")     ? m_otherCa.issue({QStringLiteral("127.0.0.1")})
                                 : server == QLatin1String("other name") ? m_ca.issue({QStringLiteral("other.example")})
                                                                         : m_ca.issue({QStringLiteral("127.0.0.1")});
    FakeSoapServer fake(identity);
    fake.enqueue(FakeReply::empty());
    std::optional<http::Client> client;
    if (throughClient)
        client.emplace();

    const Outcome out = call(fake.url(), withCa(caFileThere ? m_caFile : file(QStringLiteral("missing.pem")),
                                                client ? &*client : nullptr));
    if (error.isEmpty()) {
        QVERIFY2(out.ok, qPrintable(out.error));
        QCOMPARE(out.status, 200);
        QCOMPARE(fake.requestCount(), 1);
    } else {
        QVERIFY(!out.ok);
        QVERIFY2(out.error.contains(error), qPrintable(out.error));
        QCOMPARE(fake.requestCount(), 0);
    }
}

void TestHttpClient::changedCaFileSeen_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("replaced") << false;
    QTest::newRow("rewritten in place") << true;
}

// A CA file that changes is read again at the next call: the new authority is trusted, the
// one it no longer holds is not.
void TestHttpClient::changedCaFileSeen()
{
    QFETCH(bool, inPlace);
    const QString caFile = file(QStringLiteral("changing.pem"));
    replaceFile(caFile, m_ca.certificatePem());
    FakeSoapServer ours(m_ca.issue({QStringLiteral("127.0.0.1")}));
    FakeSoapServer theirs(m_otherCa.issue({QStringLiteral("127.0.0.1")}));
    http::Client client;

    QVERIFY(call(ours.url(), withCa(caFile, &client)).ok);
    QVERIFY(!call(theirs.url(), withCa(caFile, &client)).ok);
    QCOMPARE(client.storeLoads(), 1);
    if (inPlace)
        rewriteInPlace(caFile, m_otherCa.certificatePem());
    else
        replaceFile(caFile, m_otherCa.certificatePem());
    const Outcome out = call(theirs.url(), withCa(caFile, &client));
    QVERIFY2(out.ok, qPrintable(out.error));
    QVERIFY(!call(ours.url(), withCa(caFile, &client)).ok);
    QCOMPARE(client.storeLoads(), 2);
}

// The point of the store: the bundle is read once, not at every call; plain http reads none.
void TestHttpClient::storeReadOnceADay()
{
    FakeSoapServer tls(m_ca.issue({QStringLiteral("127.0.0.1")}));
    FakeSoapServer plain;
    http::Client client;
    QVERIFY(call(plain.url(), withCa(m_caFile, &client)).ok);
    QCOMPARE(client.storeLoads(), 0);
    for (int i = 0; i < 3; ++i)
        QVERIFY(call(tls.url(), withCa(m_caFile, &client)).ok);
    QCOMPARE(client.storeLoads(), 1);
    // A store older than its age limit is read again.
    client.setStoreMaxAge(std::chrono::milliseconds(0));
    QVERIFY(call(tls.url(), withCa(m_caFile, &client)).ok);
    QVERIFY(call(tls.url(), withCa(m_caFile, &client)).ok);
    QCOMPARE(client.storeLoads(), 3);
}

// A verification failure drops the store, so that the next call reads it again (once); the
// failed call itself is not repeated.
void TestHttpClient::storeReadAgainAfterVerificationFailure()
{
    FakeSoapServer ours(m_ca.issue({QStringLiteral("127.0.0.1")}));
    FakeSoapServer theirs(m_otherCa.issue({QStringLiteral("127.0.0.1")}));
    http::Client client;
    QVERIFY(call(ours.url(), withCa(m_caFile, &client)).ok);
    QCOMPARE(client.storeLoads(), 1);

    QVERIFY(!call(theirs.url(), withCa(m_caFile, &client)).ok);
    QCOMPARE(theirs.connectionCount(), 1);
    QCOMPARE(theirs.requestCount(), 0);

    QVERIFY(call(ours.url(), withCa(m_caFile, &client)).ok);
    QCOMPARE(client.storeLoads(), 2);
    QVERIFY(call(ours.url(), withCa(m_caFile, &client)).ok);
    QCOMPARE(client.storeLoads(), 2);
}

void TestHttpClient::connectionOfItsOwnPerCall_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("http") << false;
    QTest::newRow("https") << true;
}

// A server that keeps its connections open still sees one connection per call, and a full TLS
// handshake on each: nothing is reused, neither a connection nor a TLS session.
void TestHttpClient::connectionOfItsOwnPerCall()
{
    QFETCH(bool, tls);
    std::optional<FakeSoapServer> fake;
    if (tls)
        fake.emplace(m_ca.issue({QStringLiteral("127.0.0.1")}));
    else
        fake.emplace();
    fake->setKeepAlive(true);
    http::Client client;
    for (int i = 0; i < 3; ++i) {
        fake->enqueue(FakeReply::empty());
        const Outcome out = call(fake->url(), withCa(m_caFile, &client));
        QVERIFY2(out.ok, qPrintable(out.error));
        QCOMPARE(out.status, 200);
    }
    QCOMPARE(fake->requestCount(), 3);
    QCOMPARE(fake->connectionCount(), 3);
    QCOMPARE(fake->resumedSessions(), 0);
}

// The kept handle starts every call from its defaults: credentials, headers, proxy and body of
// one call never reach the next, and a failed call leaves it usable.
void TestHttpClient::nothingCarriedOverBetweenCalls()
{
    FakeSoapServer server;
    FakeSoapServer proxy;
    http::Client client;

    http::HttpOptions first = withCa(QString(), &client);
    first.basicAuth = true;
    first.userName = QStringLiteral("user");
    first.password = QStringLiteral("secret");
    first.useProxy = true;
    first.proxy = proxy.hostPort();
    proxy.enqueue(FakeReply::empty());
    QVERIFY(call(server.url(QStringLiteral("/a")), first, {{"X-First", "1"}}, "<first-and-longer/>").ok);
    QCOMPARE(proxy.requestCount(), 1);

    QVERIFY(!call(FakeSoapServer::closedPortUrl(), withCa(QString(), &client)).ok);

    server.enqueue(FakeReply::empty());
    QVERIFY(call(server.url(QStringLiteral("/b")), withCa(QString(), &client), {}, "<second/>").ok);
    QCOMPARE(proxy.requestCount(), 1);
    QCOMPARE(server.requestCount(), 1);
    const RecordedRequest r = server.lastRequest();
    QCOMPARE(r.target, QByteArray("/b"));
    QVERIFY(!r.hasHeader("Authorization"));
    QVERIFY(!r.hasHeader("X-First"));
    QVERIFY(!r.hasHeader("Expect"));
    QCOMPARE(r.body, QByteArray("<second/>"));
}

// Each client serves the calls that name it, whichever others live; a call that names none
// makes a handle of its own, which reads the CA file itself.
void TestHttpClient::clientsServeTheirOwnCalls()
{
    FakeSoapServer tls(m_ca.issue({QStringLiteral("127.0.0.1")}));
    http::Client outer;
    {
        http::Client inner;
        QVERIFY(call(tls.url(), withCa(m_caFile, &inner)).ok);
        QCOMPARE(inner.storeLoads(), 1);
        QVERIFY(call(tls.url(), withCa(m_caFile)).ok);
        QCOMPARE(inner.storeLoads(), 1);
        QCOMPARE(inner.calls(), 1);
    }
    QCOMPARE(outer.storeLoads(), 0);
    QVERIFY(call(tls.url(), withCa(m_caFile, &outer)).ok);
    QCOMPARE(outer.storeLoads(), 1);
    QCOMPARE(outer.calls(), 1);
    QCOMPARE(tls.requestCount(), 3);
}

// Clients need not end in the reverse order of their making: none leaves a later call
// pointing at one that is gone.
void TestHttpClient::clientsDestroyedInCreationOrder()
{
    FakeSoapServer tls(m_ca.issue({QStringLiteral("127.0.0.1")}));
    std::optional<http::Client> first;
    std::optional<http::Client> second;
    first.emplace();
    second.emplace();
    QVERIFY(call(tls.url(), withCa(m_caFile, &*first)).ok);
    first.reset();
    QVERIFY(call(tls.url(), withCa(m_caFile, &*second)).ok);
    QCOMPARE(second->storeLoads(), 1);
    QCOMPARE(second->calls(), 1);
    second.reset();
    const Outcome out = call(tls.url(), withCa(m_caFile));
    QVERIFY2(out.ok, qPrintable(out.error));
    QCOMPARE(tls.requestCount(), 3);
}

// The kept handle serves the thread that made the client only; a call from another thread
// makes a handle of its own.
void TestHttpClient::otherThreadMakesItsOwnHandle()
{
    FakeSoapServer tls(m_ca.issue({QStringLiteral("127.0.0.1")}));
    http::Client client;
    Outcome out;
    std::thread other([&] { out = call(tls.url(), withCa(m_caFile, &client)); });
    other.join();
    QVERIFY2(out.ok, qPrintable(out.error));
    QCOMPARE(client.storeLoads(), 0);
    QCOMPARE(client.calls(), 0);
    QVERIFY(call(tls.url(), withCa(m_caFile, &client)).ok);
    QCOMPARE(client.storeLoads(), 1);
    QCOMPARE(client.calls(), 1);
}

// A stop that comes while a call waits for its answer (as the signal handler sets it, from
// outside the call) is said at once, on the calling thread, and the call gets its answer; the
// next call does not leave.
void TestHttpClient::stopLetsTheCallOnTheWireFinish()
{
    FakeSoapServer fake;
    fake.enqueue(FakeReply::empty().delayed(1200));
    fake.enqueue(FakeReply::empty());
    QStringList said;
    int saidDuringTheCall = -1;
    stop::setNotice([&](const QString &line) {
        said.append(line);
        saidDuringTheCall = fake.requestCount();
    });
    http::Client client;
    std::thread signal([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop::requestFromSignal(SIGTERM);
    });
    const Outcome out = call(fake.url(), withCa(m_caFile, &client));
    signal.join();
    QVERIFY2(out.ok, qPrintable(out.error));
    QCOMPARE(out.status, 200);
    QCOMPARE(said, QStringList{stop::stoppingLine()});
    QCOMPARE(saidDuringTheCall, 1);
    QVERIFY(said.first().contains(QLatin1String("(SIGTERM)")));

    bool stopped = false;
    try {
        http::HttpOptions options;
        options.client = &client;
        http::post(fake.url(), "x", {}, options);
    } catch (const StopRequested &) {
        stopped = true;
    }
    QVERIFY(stopped);
    QCOMPARE(fake.requestCount(), 1);
    QCOMPARE(said.size(), 1); // said once
    stop::setNotice({});
    stop::clearForTests();
}

QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
