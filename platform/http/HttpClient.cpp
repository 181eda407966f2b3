#include "platform/http/HttpClient.h"

#include <QElapsedTimer>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace http {

namespace {

struct Transfer
{
    Response response;
    qint64 maxBytes = 0;
    bool tooLarge = false;
    // Stall watch: the time of the last byte sent or received.
    QElapsedTimer sinceProgress;
    curl_off_t lastDown = 0, lastUp = 0;
    qint64 stallMs = 0;
    bool stalled = false;
};

int onProgress(void *userp, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto *t = static_cast<Transfer *>(userp);
    if (dlnow != t->lastDown || ulnow != t->lastUp) {
        t->lastDown = dlnow;
        t->lastUp = ulnow;
        t->sinceProgress.restart();
        return 0;
    }
    if (t->sinceProgress.elapsed() > t->stallMs) {
        t->stalled = true;
        return 1; // abort the transfer
    }
    return 0;
}

size_t onBody(char *data, size_t size, size_t count, void *userp)
{
    auto *t = static_cast<Transfer *>(userp);
    const size_t n = size * count;
    if (qint64(t->response.body.size()) + qint64(n) > t->maxBytes) {
        t->tooLarge = true;
        return 0; // makes curl stop with a write error
    }
    t->response.body.append(data, qsizetype(n));
    return n;
}

size_t onHeader(char *data, size_t size, size_t count, void *userp)
{
    auto *t = static_cast<Transfer *>(userp);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, qsizetype(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new status line (after an interim answer): start over.
        t->response.headers.clear();
        const QList<QByteArray> parts = line.split(' ');
        t->response.reason = parts.size() > 2 ? line.mid(line.indexOf(' ', line.indexOf(' ') + 1) + 1) : QByteArray();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        t->response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return n;
}

void globalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter
{
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter
{
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

} // namespace

QByteArray Response::header(const QByteArray &name) const
{
    for (const Header &h : headers)
        if (h.name.compare(name, Qt::CaseInsensitive) == 0)
            return h.value;
    return QByteArray();
}

QString displayUrl(const QString &url)
{
    // Worked on the text, not through QUrl: an address QUrl rejects may still reach the
    // transport (libcurl takes "user:pw@host" without a scheme), and the rest of the address
    // is shown as configured. User information runs from after the scheme's "://" (or from
    // the start) to the last "@" before any "?" or "#"; taking the last one also covers a
    // password written with a raw "/" or "@" in it.
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    const qsizetype start = scheme > 0 ? scheme + 3 : 0;
    qsizetype end = url.size();
    for (const QChar c : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype k = url.indexOf(c, start);
        if (k >= 0 && k < end)
            end = k;
    }
    const qsizetype at = end > start ? url.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
    if (at < start)
        return url;
    return url.left(start) + url.mid(at + 1);
}

Response post(const QString &url, const QByteArray &body, const QList<Header> &headers, const HttpOptions &options)
{
    globalInit();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl)
        throw TransportError(QStringLiteral("The HTTP client could not be created."));
    CURL *c = curl.get();

    Transfer t;
    t.maxBytes = options.maxAnswerBytes;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    const QByteArray urlBytes = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.maxAnswerBytes));

    // Time-outs: the same value for connecting and for a transfer that stalls (no byte
    // sent or received for that long, waiting for the answer included).
    const long timeoutMs = options.timeoutMs > 0 ? long(options.timeoutMs) : 1L;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    t.stallMs = timeoutMs;
    t.sinceProgress.start();
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    // Proxy: exactly the configured one, or none; environment variables never apply.
    const QByteArray proxyBytes = options.useProxy ? options.proxy.toUtf8() : QByteArray();
    curl_easy_setopt(c, CURLOPT_PROXY, proxyBytes.constData());
    curl_easy_setopt(c, CURLOPT_NOPROXY, options.useProxy ? "" : "*");

    const QByteArray user = options.userName.toUtf8();
    const QByteArray password = options.password.toUtf8();
    if (options.basicAuth) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }

    curl_slist *list = nullptr;
    for (const Header &h : headers)
        list = curl_slist_append(list, (h.name + ": " + h.value).constData());
    list = curl_slist_append(list, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> headerList(list);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);

    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) {
        const int received = int(status);
        const QString detail = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
        const QString where = displayUrl(url);
        // libcurl's own text for the stall watch is "Callback aborted", which says nothing
        // to whoever reads the console.
        if (rc == CURLE_ABORTED_BY_CALLBACK && t.stalled)
            throw TimeoutError(QStringLiteral("The service did not answer within %1 ms (%2): nothing was sent or "
                                              "received for %1 ms.")
                                   .arg(options.timeoutMs)
                                   .arg(where),
                               received);
        if (rc == CURLE_OPERATION_TIMEDOUT)
            throw TimeoutError(QStringLiteral("The service did not answer within %1 ms (%2): no connection within "
                                              "%1 ms.")
                                   .arg(options.timeoutMs)
                                   .arg(where),
                               received);
        if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            throw TransportError(QStringLiteral("The answer of %1 is larger than %2 bytes.")
                                     .arg(where)
                                     .arg(options.maxAnswerBytes),
                                 received);
        throw TransportError(QStringLiteral("The service could not be reached (%1): %2").arg(where, detail), received);
    }
    t.response.status = int(status);
    return t.response;
}

} // namespace http
