#include "platform/http/HttpClient.h"

#include <QElapsedTimer>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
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

// Where the user information of an address lies: from after the scheme's "://" (or from the
// start) to the last "@" before any "?" or "#"; taking the last one also covers a password
// written with a raw "/" or "@" in it. `at` is -1 when there is none.
struct UserInfoSpan
{
    qsizetype start = 0;
    qsizetype at = -1;
};

UserInfoSpan userInfoSpan(const QString &url)
{
    UserInfoSpan span;
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    span.start = scheme > 0 ? scheme + 3 : 0;
    qsizetype end = url.size();
    for (const QChar c : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype k = url.indexOf(c, span.start);
        if (k >= 0 && k < end)
            end = k;
    }
    const qsizetype at = end > span.start ? url.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
    span.at = at >= span.start ? at : -1;
    return span;
}

bool isSchemeName(QStringView text)
{
    if (text.isEmpty() || !text.front().isLetter())
        return false;
    for (const QChar c : text)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('.')))
            return false;
    return true;
}

QString percentDecoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// A proxy address in its parts. Its user information runs to the last "@": a proxy address
// has no path, so "?" and "#" may stand in a password.
struct ProxyParts
{
    QString scheme;   // as written; empty when none
    bool hasUserInfo = false;
    QString userInfo; // raw, as written
    QString hostPort;
};

ProxyParts proxyParts(const QString &configured)
{
    ProxyParts p;
    QString rest = configured.trimmed();
    if (const qsizetype sep = rest.indexOf(QLatin1String("://")); sep > 0 && isSchemeName(QStringView(rest).left(sep))) {
        p.scheme = rest.left(sep);
        rest = rest.mid(sep + 3);
    }
    if (const qsizetype at = rest.lastIndexOf(QLatin1Char('@')); at >= 0) {
        p.hasUserInfo = true;
        p.userInfo = rest.left(at);
        rest = rest.mid(at + 1);
    }
    p.hostPort = rest;
    return p;
}

// The password part of raw user information ("user:password"), empty when it has none.
QString passwordOf(const QString &userInfo)
{
    const qsizetype colon = userInfo.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : userInfo.mid(colon + 1);
}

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
    // transport, and the rest of the address is shown as configured.
    const UserInfoSpan span = userInfoSpan(url);
    if (span.at < 0)
        return url;
    return url.left(span.start) + url.mid(span.at + 1);
}

ProxyTarget proxyTarget(const HttpOptions &options)
{
    const ProxyParts p = proxyParts(options.proxy);
    QString host = p.hostPort.trimmed();
    QString port;
    bool hasPort = false;
    // The address is the IP field and the port field joined by ":", so a blank typed at the
    // end of the one or the start of the other stands around the colon. A colon inside an
    // IPv6 literal ("[::1]") is no port separator.
    if (const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
        colon >= 0 && !(host.startsWith(QLatin1Char('[')) && host.indexOf(QLatin1Char(']')) > colon)) {
        port = host.mid(colon + 1).trimmed();
        host = host.left(colon).trimmed();
        hasPort = true;
    }
    const QString scheme = p.scheme.isEmpty() ? QStringLiteral("http") : p.scheme.toLower();
    const QString shown = (p.scheme.isEmpty() ? QString() : p.scheme + QLatin1String("://")) + p.hostPort.trimmed();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw TransportError(QStringLiteral("The proxy address \"%1\" names the scheme \"%2\": a proxy is reached "
                                            "over http:// or https:// only.")
                                 .arg(shown, p.scheme));
    if (host.isEmpty())
        throw TransportError(QStringLiteral("The proxy address \"%1\" names no host.").arg(shown));

    ProxyTarget t;
    t.address = scheme + QLatin1String("://") + host + (hasPort ? QLatin1Char(':') + port : QString());
    if (p.hasUserInfo) {
        const qsizetype colon = p.userInfo.indexOf(QLatin1Char(':'));
        t.credentials = true;
        t.userName = percentDecoded(colon < 0 ? p.userInfo : p.userInfo.left(colon));
        t.password = percentDecoded(passwordOf(p.userInfo));
    } else if (!options.proxyUserName.isEmpty() || !options.proxyPassword.isEmpty()) {
        t.credentials = true;
        t.userName = options.proxyUserName;
        t.password = options.proxyPassword;
    }
    return t;
}

QString cleanErrorText(const QString &text, const QString &url, const HttpOptions &options)
{
    // The secrets of the call, each also as an address would carry it.
    QStringList secrets{options.password, options.proxyPassword};
    const UserInfoSpan span = userInfoSpan(url);
    if (span.at >= 0) {
        const QString info = url.mid(span.start, span.at - span.start);
        secrets << info << passwordOf(info) << percentDecoded(passwordOf(info));
    }
    const ProxyParts proxy = proxyParts(options.proxy);
    if (proxy.hasUserInfo)
        secrets << proxy.userInfo << passwordOf(proxy.userInfo) << percentDecoded(passwordOf(proxy.userInfo));
    QStringList forms;
    for (const QString &s : std::as_const(secrets)) {
        if (s.isEmpty())
            continue;
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(s));
        forms << s << encoded;
        // The same escapes with lower-case hexadecimal digits.
        QString lower = encoded;
        for (qsizetype i = 0; i + 2 < lower.size(); ++i)
            if (lower.at(i) == QLatin1Char('%')) {
                lower[i + 1] = lower.at(i + 1).toLower();
                lower[i + 2] = lower.at(i + 2).toLower();
            }
        forms << lower;
    }
    // The longest first, so that no part of a longer one is left behind.
    std::sort(forms.begin(), forms.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QString out = text;
    for (const QString &f : std::as_const(forms))
        out.replace(f, QStringLiteral("***"));

    // Every address in the text as the address list shows it: each word (up to a blank, a
    // quote or a bracket) without its user information.
    const auto delimiter = [](QChar c) {
        return c.isSpace() || QStringView(u"'\"`()<>[]{},;").contains(c);
    };
    QString result;
    result.reserve(out.size());
    qsizetype i = 0;
    while (i < out.size()) {
        if (delimiter(out.at(i))) {
            result += out.at(i++);
            continue;
        }
        qsizetype j = i;
        while (j < out.size() && !delimiter(out.at(j)))
            ++j;
        result += displayUrl(out.mid(i, j - i));
        i = j;
    }
    return result;
}

namespace {

Response send(const QString &url, const QByteArray &body, const QList<Header> &headers, const HttpOptions &options)
{
    // Proxy: exactly the configured one, or none; environment variables never apply. Its
    // credentials go as the proxy's own options, never inside an address string.
    const ProxyTarget proxy = options.useProxy ? proxyTarget(options) : ProxyTarget();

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

    const QByteArray proxyAddress = proxy.address.toUtf8();
    // libcurl before 8.8.0 percent-decodes the proxy's user name and password options;
    // there they go encoded, so that a "%" in them arrives as it is.
    const bool decodesProxyCredentials = curl_version_info(CURLVERSION_NOW)->version_num < 0x080800;
    const auto proxyCredential = [decodesProxyCredentials](const QString &text) {
        return decodesProxyCredentials ? QUrl::toPercentEncoding(text) : text.toUtf8();
    };
    const QByteArray proxyUser = proxyCredential(proxy.userName);
    const QByteArray proxyPassword = proxyCredential(proxy.password);
    curl_easy_setopt(c, CURLOPT_PROXY, proxyAddress.constData());
    curl_easy_setopt(c, CURLOPT_NOPROXY, options.useProxy ? "" : "*");
    if (proxy.credentials) {
        curl_easy_setopt(c, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.constData());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
    }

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
                                     .arg(where, QString::number(options.maxAnswerBytes)),
                                 received);
        throw TransportError(QStringLiteral("The service could not be reached (%1): %2").arg(where, detail), received);
    }
    t.response.status = int(status);
    return t.response;
}

} // namespace

Response post(const QString &url, const QByteArray &body, const QList<Header> &headers, const HttpOptions &options)
{
    // Every error text of the call, libcurl's own included, is cleaned here once.
    try {
        return send(url, body, headers, options);
    } catch (const TimeoutError &e) {
        throw TimeoutError(cleanErrorText(e.message(), url, options), e.responseStatus());
    } catch (const TransportError &e) {
        throw TransportError(cleanErrorText(e.message(), url, options), e.responseStatus());
    }
}

} // namespace http
