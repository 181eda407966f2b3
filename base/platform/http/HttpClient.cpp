#include "platform/http/HttpClient.h"

#include "platform/StopRequest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace http {

namespace {

struct Transfer
{
    CURL *handle = nullptr;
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
    // A stop that comes while the call is on the wire is said now; the call itself goes on
    // to its answer or its time-out, and its outcome is recorded as any other.
    stop::noticeIfRequested();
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
    if (t->response.body.isEmpty()) {
        // The body in one block from its first bytes, when its length is announced: grown as
        // it comes, a large answer would be copied on the way and take up to twice its size.
        curl_off_t announced = -1;
        if (curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
            t->response.body.reserve(qsizetype(std::min<qint64>(announced, t->maxBytes)));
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
        throw TransportError(QStringLiteral("Proxy adresi \"%1\" \"%2\" şemasını veriyor: proxy'ye yalnız http:// ya da "
                                            "https:// ile bağlanılır.")
                                 .arg(shown, p.scheme));
    if (host.isEmpty())
        throw TransportError(QStringLiteral("Proxy adresi \"%1\" bir sunucu adı vermiyor.").arg(shown));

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

// Where the certificates that verify a service come from: a PEM file and a hashed folder.
struct TrustSources
{
    QByteArray file;
    QByteArray folder;
    bool isEmpty() const { return file.isEmpty() && folder.isEmpty(); }
    bool operator==(const TrustSources &) const = default;
};

// What tells a changed file or folder: a new file (device, inode), a rewrite (size, times).
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modified = 0; // nanoseconds
    qint64 changed = 0;
    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const QByteArray &path)
{
    FileStamp s;
    struct stat st;
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

// The certificates of the trusted authorities as OpenSSL holds them, read once and shared by
// the TLS contexts of the calls. Reading the system bundle costs some 25 ms of CPU; a context
// that gets the store adds a reference to it, so a store that is replaced lives on until the
// last context that uses it is gone.
class TrustStore
{
public:
    TrustStore() = default;
    TrustStore(const TrustStore &) = delete;
    TrustStore &operator=(const TrustStore &) = delete;
    ~TrustStore() { X509_STORE_free(m_store); }

    // The store for `sources`: read anew when none is held, when the sources differ from
    // the last ones or either changed on disk, or when it is older than maxAge. nullptr, with
    // *error set, when it cannot be read.
    X509_STORE *current(const TrustSources &sources, QString *error)
    {
        const FileStamp file = stampOf(sources.file);
        const FileStamp folder = stampOf(sources.folder);
        if (m_store && sources == m_sources && file == m_fileStamp && folder == m_folderStamp
            && m_age.elapsed() < maxAge.count())
            return m_store;
        drop();
        X509_STORE *fresh = load(sources, error);
        if (!fresh)
            return nullptr;
        m_store = fresh;
        m_sources = sources;
        m_fileStamp = file;
        m_folderStamp = folder;
        m_age.start();
        ++loads;
        return m_store;
    }

    // After a verification failure: the next call reads the store again, in case the bundle
    // was updated since.
    void drop()
    {
        X509_STORE_free(m_store);
        m_store = nullptr;
    }

    int loads = 0;
    std::chrono::milliseconds maxAge = std::chrono::hours(24);

private:
    static X509_STORE *load(const TrustSources &sources, QString *error)
    {
        X509_STORE *store = X509_STORE_new();
        const auto fail = [&](const QByteArray &what) -> X509_STORE * {
            char reason[256] = {};
            ERR_error_string_n(ERR_peek_last_error(), reason, sizeof reason);
            ERR_clear_error();
            X509_STORE_free(store);
            *error = QStringLiteral("Güvenilen sertifikalar \"%1\" kaynağından okunamadı: %2")
                         .arg(QString::fromLocal8Bit(what), QString::fromLatin1(reason));
            return nullptr;
        };
        if (!store)
            return fail(sources.file.isEmpty() ? sources.folder : sources.file);
        // The same as libcurl does with its own CA options: the file read at once, the folder
        // a lookup by subject hash.
        if (!sources.file.isEmpty() && X509_STORE_load_file(store, sources.file.constData()) != 1)
            return fail(sources.file);
        if (!sources.folder.isEmpty() && X509_STORE_load_path(store, sources.folder.constData()) != 1)
            return fail(sources.folder);
        // libcurl's flags for the store it fills itself.
        X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
        ERR_clear_error();
        return store;
    }

    X509_STORE *m_store = nullptr;
    TrustSources m_sources;
    FileStamp m_fileStamp;
    FileStamp m_folderStamp;
    QElapsedTimer m_age;
};

// One call's use of the shared store.
struct TlsSetup
{
    TrustStore *store = nullptr;
    TrustSources sources;
    bool handedOver = false;
    QString error;
};

// libcurl's step in setting up a TLS context that lets the program change it. An HTTPS
// proxy's context would come here too: a call through one does without the shared store.
CURLcode onSslContext(CURL *, void *context, void *userp)
{
    auto *tls = static_cast<TlsSetup *>(userp);
    SSL_CTX *ctx = static_cast<SSL_CTX *>(context);
    X509_STORE *store = tls->store->current(tls->sources, &tls->error);
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(ctx, store); // adds a reference: the store stays ours
    tls->handedOver = true;
    return CURLE_OK;
}

// The shared store needs libcurl's OpenSSL backend, and the same OpenSSL as this program.
bool curlUsesOpenSsl()
{
    if (curl_global_sslset(CURLSSLBACKEND_OPENSSL, nullptr, nullptr) != CURLSSLSET_OK)
        return false;
    const char *version = curl_version_info(CURLVERSION_NOW)->ssl_version;
    return version && QByteArray(version).startsWith("OpenSSL/" + QByteArray::number(OPENSSL_version_major()) + '.');
}

// One call on handle `c`, which holds no options. With `tls` the service's TLS context gets the
// shared store; without, libcurl reads the certificates itself.
Response send(CURL *c, TlsSetup *tls, const QString &url, const QByteArray &body, const QList<Header> &headers,
              const HttpOptions &options)
{
    // Proxy: exactly the configured one, or none; environment variables never apply. Its
    // credentials go as the proxy's own options, never inside an address string.
    const ProxyTarget proxy = options.useProxy ? proxyTarget(options) : ProxyTarget();

    Transfer t;
    t.handle = c;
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
    // A connection of its own for every call, closed after it, with a full handshake and a
    // fresh name lookup: a kept handle holds on to its session and DNS caches.
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(c, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    const QByteArray caFile = QFile::encodeName(options.caFile);
    if (tls) {
        // No CA file or folder for libcurl to read into the context, before or (libcurl 7.88)
        // after the callback, and none of its own CA cache: that one keeps the first store it
        // finds in a context and puts it into every later one, so a store read again would
        // never serve.
        curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
#if LIBCURL_VERSION_NUM >= 0x075700
        curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, tls);
    } else if (!caFile.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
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

    // The last moment a stop keeps the call from leaving; once it has left it runs to its end.
    stop::throwIfRequested();
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (rc != CURLE_OK) {
        const int received = int(status);
        if (tls && !tls->error.isEmpty())
            throw TransportError(tls->error, received);
        if (tls && tls->handedOver && rc == CURLE_PEER_FAILED_VERIFICATION)
            tls->store->drop();
        const QString detail = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
        const QString where = displayUrl(url);
        // libcurl's own text for the stall watch is "Callback aborted", which says nothing
        // to whoever reads the console.
        if (rc == CURLE_ABORTED_BY_CALLBACK && t.stalled)
            throw TimeoutError(QStringLiteral("Servis %1 ms içinde cevap vermedi (%2): %1 ms boyunca hiçbir şey gönderilmedi, "
                                              "alınmadı.")
                                   .arg(options.timeoutMs)
                                   .arg(where),
                               received);
        if (rc == CURLE_OPERATION_TIMEDOUT)
            throw TimeoutError(QStringLiteral("Servis %1 ms içinde cevap vermedi (%2): %1 ms içinde bağlantı kurulamadı.")
                                   .arg(options.timeoutMs)
                                   .arg(where),
                               received);
        if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            throw TransportError(QStringLiteral("Servisin cevabı %2 bayttan büyük (%1).")
                                     .arg(where, QString::number(options.maxAnswerBytes)),
                                 received);
        throw TransportError(QStringLiteral("Servise ulaşılamadı (%1): %2").arg(where, detail), received);
    }
    t.response.status = int(status);
    return t.response;
}

} // namespace

namespace detail {

class Session
{
public:
    Session() : m_owner(std::this_thread::get_id())
    {
        globalInit();
        m_handle = curl_easy_init();
        if (!m_handle)
            return; // every call then makes a handle of its own, or says why it cannot
#if LIBCURL_VERSION_NUM >= 0x075400
        // libcurl's own CA file and folder, as a new handle has them.
        if (curlUsesOpenSsl()) {
            char *file = nullptr;
            char *folder = nullptr;
            curl_easy_getinfo(m_handle, CURLINFO_CAINFO, &file);
            curl_easy_getinfo(m_handle, CURLINFO_CAPATH, &folder);
            m_sharedStore = true;
            m_defaults = {QByteArray(file), QByteArray(folder)};
        }
#endif
    }
    ~Session() { curl_easy_cleanup(m_handle); }

    // Whether this call can go through the kept handle: on the session's thread, and not
    // from inside a call of its own.
    bool serves() const { return m_handle && !m_busy && std::this_thread::get_id() == m_owner; }

    Response post(const QString &url, const QByteArray &body, const QList<Header> &headers, const HttpOptions &options)
    {
        m_busy = true;
        ++calls;
        // Every option goes back to its default after the call (the caches stay: the call
        // turns them off), and nothing points at this call's data any longer.
        struct Reset
        {
            Session &s;
            ~Reset()
            {
                curl_easy_reset(s.m_handle);
                s.m_busy = false;
            }
        } reset{*this};
        TlsSetup tls;
        tls.store = &store;
        tls.sources = options.caFile.isEmpty() ? m_defaults : TrustSources{QFile::encodeName(options.caFile), {}};
        // Through an HTTPS proxy, libcurl reads the certificates for the proxy and for the
        // service as before: the proxy's context would get the shared store too.
        const bool httpsProxy = options.useProxy && proxyTarget(options).address.startsWith(QLatin1String("https://"));
        const bool shared = m_sharedStore && !tls.sources.isEmpty() && !httpsProxy;
        return send(m_handle, shared ? &tls : nullptr, url, body, headers, options);
    }

    TrustStore store;
    int calls = 0;

private:
    CURL *m_handle = nullptr;
    std::thread::id m_owner;
    bool m_busy = false;
    bool m_sharedStore = false;
    TrustSources m_defaults;
};

} // namespace detail

Client::Client() : d(std::make_unique<detail::Session>())
{
}

Client::~Client() = default;

int Client::storeLoads() const
{
    return d->store.loads;
}

int Client::calls() const
{
    return d->calls;
}

void Client::setStoreMaxAge(std::chrono::milliseconds age)
{
    d->store.maxAge = age;
}

namespace {

// One call on a handle of its own.
Response sendOnce(const QString &url, const QByteArray &body, const QList<Header> &headers, const HttpOptions &options)
{
    globalInit();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl)
        throw TransportError(QStringLiteral("HTTP istemcisi oluşturulamadı."));
    return send(curl.get(), nullptr, url, body, headers, options);
}

} // namespace

Response post(const QString &url, const QByteArray &body, const QList<Header> &headers, const HttpOptions &options)
{
    // Every error text of the call, libcurl's own included, is cleaned here once.
    try {
        if (options.client && options.client->d->serves())
            return options.client->d->post(url, body, headers, options);
        return sendOnce(url, body, headers, options);
    } catch (const TimeoutError &e) {
        throw TimeoutError(cleanErrorText(e.message(), url, options), e.responseStatus());
    } catch (const TransportError &e) {
        throw TransportError(cleanErrorText(e.message(), url, options), e.responseStatus());
    }
}

} // namespace http
