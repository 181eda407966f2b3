// HTTPS calls through the program's HTTP layer against a loopback TLS fake on a thread of this
// process. The CA file holds the system bundle and the fake's own test CA, so that reading it
// costs what reading the system bundle costs. Two ways, in alternating rounds of one run:
//   per call  no http::Client: a new libcurl handle for each call, which reads the CA file
//   client    the calls name an http::Client as main() holds one: one kept handle, the store
//             read once
// and the same over plain http (the handle's own cost). Prints per call the CPU time of the
// calling thread (CLOCK_THREAD_CPUTIME_ID: the fake's work is not in it) and the wall time,
// the medians over the rounds, and the client's one read of the store.
//   bench_https [calls per round, default 100] [rounds, default 5]
#include "support/FakeSoapServer.h"
#include "support/TestCertificates.h"

#include "platform/http/HttpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

QByteArray systemBundlePath()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL *c = curl_easy_init();
    char *file = nullptr;
    curl_easy_getinfo(c, CURLINFO_CAINFO, &file);
    const QByteArray path = file ? QByteArray(file) : QByteArray("/etc/ssl/certs/ca-certificates.crt");
    curl_easy_cleanup(c);
    return path;
}

struct Figures
{
    double cpuMs = 0; // per call
    double wallMs = 0;
};

// `calls` POSTs; every one must come back 200.
Figures round(FakeSoapServer &fake, const http::HttpOptions &options, int calls)
{
    for (int i = 0; i < calls; ++i)
        fake.enqueue(FakeReply::empty());
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuMs();
    for (int i = 0; i < calls; ++i) {
        const http::Response r = http::post(fake.url(QStringLiteral("/bench")), "<x/>", {}, options);
        if (r.status != 200) {
            std::fprintf(stderr, "call %d: status %d\n", i, r.status);
            std::exit(1);
        }
    }
    return {(threadCpuMs() - cpu0) / calls, wall.nsecsElapsed() / 1e6 / calls};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    TestCa ca(QStringLiteral("Dovrek bench CA"));
    FakeSoapServer tls(ca.issue({QStringLiteral("127.0.0.1")}));
    FakeSoapServer plain;
    QTemporaryDir dir;
    const QString caFile = dir.filePath(QStringLiteral("bundle-and-test-ca.pem"));
    const QByteArray bundlePath = systemBundlePath();
    QFile bundle(QString::fromLocal8Bit(bundlePath));
    QFile out(caFile);
    if (!bundle.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot read %s or write %s\n", bundlePath.constData(), qPrintable(caFile));
        return 1;
    }
    const QByteArray system = bundle.readAll();
    out.write(system + '\n' + ca.certificatePem());
    out.close();
    std::printf("CA file: %s (%lld bytes, %lld certificates) + the bench CA\n", bundlePath.constData(),
                qint64(system.size()), qint64(system.count("-----BEGIN CERTIFICATE-----")));

    http::HttpOptions options;
    options.timeoutMs = 10000;
    options.caFile = caFile;

    std::vector<double> cpuBefore, wallBefore, cpuAfter, wallAfter, firstCall, httpBefore, httpAfter;
    round(tls, options, 1); // warm-up: libraries, the first connection
    const int tlsConnections0 = tls.connectionCount();
    for (int r = 0; r < rounds; ++r) {
        // No client: each call makes its own handle, which reads the CA file, as before.
        const Figures before = round(tls, options, calls);
        const Figures plainBefore = round(plain, options, calls);
        Figures after, plainAfter;
        {
            http::Client client;
            http::HttpOptions kept = options;
            kept.client = &client;
            firstCall.push_back(round(tls, kept, 1).cpuMs); // reads the store
            after = round(tls, kept, calls);
            plainAfter = round(plain, kept, calls);
            if (client.storeLoads() != 1) {
                std::fprintf(stderr, "the store was read %d times\n", client.storeLoads());
                return 1;
            }
            if (client.calls() != 2 * calls + 1) {
                std::fprintf(stderr, "the kept handle served %d of %d calls\n", client.calls(), 2 * calls + 1);
                return 1;
            }
        }
        std::printf("round %d  https: per call %6.2f ms CPU %6.2f ms wall | client %5.2f ms CPU %5.2f ms wall"
                    "   http: per call %5.2f ms CPU | client %5.2f ms CPU\n",
                    r + 1, before.cpuMs, before.wallMs, after.cpuMs, after.wallMs, plainBefore.cpuMs, plainAfter.cpuMs);
        std::fflush(stdout);
        cpuBefore.push_back(before.cpuMs);
        wallBefore.push_back(before.wallMs);
        cpuAfter.push_back(after.cpuMs);
        wallAfter.push_back(after.wallMs);
        httpBefore.push_back(plainBefore.cpuMs);
        httpAfter.push_back(plainAfter.cpuMs);
    }
    const int expected = rounds * (2 * calls + 1);
    std::printf("TLS connections: %d for %d calls (one each)\n", tls.connectionCount() - tlsConnections0, expected);
    std::printf("median over %d rounds of %d calls, CPU of the calling thread per call:\n", rounds, calls);
    std::printf("  https  per call (before): %6.2f ms CPU, %6.2f ms wall\n", median(cpuBefore), median(wallBefore));
    std::printf("  https  client   (after):  %6.2f ms CPU, %6.2f ms wall   (limit 3 ms CPU)\n", median(cpuAfter),
                median(wallAfter));
    std::printf("  https  client's first call, which reads the store: %.2f ms CPU\n", median(firstCall));
    std::printf("  http   per call (before): %6.3f ms CPU\n", median(httpBefore));
    std::printf("  http   client   (after):  %6.3f ms CPU\n", median(httpAfter));
    return tls.connectionCount() - tlsConnections0 == expected && median(cpuAfter) < 3.0 ? 0 : 1;
}
