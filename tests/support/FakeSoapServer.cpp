#include "support/FakeSoapServer.h"

#include <QQueue>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Reason phrase used when a reply sets none; any code not listed gets the generic "Status".
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Port 0 lets the kernel pick a free port, which getsockname reads back into *port; socket, bind
// or listen failure throws.
int listenLoopback(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0 || ::listen(fd, 16) < 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen on 127.0.0.1 failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

// The certificate and key are parsed from PEM bytes in memory; the context keeps its own
// references, so the parsed objects and BIOs are freed either way, and a refused identity throws.
SSL_CTX *serverContext(const TlsIdentity &identity)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    BIO *certBio = BIO_new_mem_buf(identity.certificatePem.constData(), int(identity.certificatePem.size()));
    BIO *keyBio = BIO_new_mem_buf(identity.keyPem.constData(), int(identity.keyPem.size()));
    X509 *cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    EVP_PKEY *key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    // Short-circuiting means a failed parse skips the use calls; the free calls below accept null
    // pointers.
    const bool ok = ctx && cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
    if (!ok) {
        SSL_CTX_free(ctx);
        throw std::runtime_error("the fake's TLS identity was refused");
    }
    return ctx;
}

// One accepted connection, plain or TLS.
struct Link
{
    int fd = -1;
    SSL *ssl = nullptr;

    ssize_t receive(char *buf, size_t n)
    {
        return ssl ? SSL_read(ssl, buf, int(n)) : ::recv(fd, buf, n, 0);
    }
    ssize_t sendSome(const char *buf, size_t n)
    {
        // MSG_NOSIGNAL keeps a plain write to a closed peer from raising SIGPIPE; TLS writes rely
        // on the signal mask set in run.
        return ssl ? SSL_write(ssl, buf, int(n)) : ::send(fd, buf, n, MSG_NOSIGNAL);
    }
    // TLS can hold decrypted bytes in its own buffer, which poll on the socket cannot see, so
    // readMore checks this first.
    bool pending() const { return ssl && SSL_pending(ssl) > 0; }
};

} // namespace

// ---- requests and replies ----------------------------------------------------------------

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // First match wins, case-insensitively; an absent header and an empty value both give an empty
    // array, which hasHeader tells apart.
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The body is the SOAP envelope in UTF-8; every other field keeps its FakeReply default.
FakeReply FakeReply::envelope(const QString &bodyContent)
{
    FakeReply r;
    r.body = FakeAnswers::envelope(bodyContent).toUtf8();
    return r;
}

// Status 500 with a SOAP Fault body; both strings are escaped before they go into faultcode and
// faultstring.
FakeReply FakeReply::fault(const QString &faultString, const QString &faultCode)
{
    FakeReply r;
    r.status = 500;
    r.body = FakeAnswers::envelope(QStringLiteral("<soap:Fault><faultcode>%1</faultcode><faultstring>%2</faultstring>"
                                                  "<detail/></soap:Fault>")
                                       .arg(FakeAnswers::escape(faultCode), FakeAnswers::escape(faultString)))
                 .toUtf8();
    return r;
}

FakeReply FakeReply::httpStatus(int code, const QByteArray &body, const QByteArray &contentType)
{
    FakeReply r;
    r.status = code;
    r.body = body;
    r.contentType = contentType;
    return r;
}

// Clearing contentType means serve writes no Content-Type header for this reply.
FakeReply FakeReply::empty()
{
    FakeReply r;
    r.contentType.clear();
    return r;
}

// serve sees drop and returns false without writing anything, so the client only sees the
// connection close.
FakeReply FakeReply::dropConnection()
{
    FakeReply r;
    r.drop = true;
    return r;
}

// A copy with a delay; serve waits it out in 10 ms steps before answering, and a stop cuts the
// wait short.
FakeReply FakeReply::delayed(int ms) const
{
    FakeReply r = *this;
    r.delayMs = ms;
    return r;
}

// ---- server ------------------------------------------------------------------------------

struct FakeSoapServer::Impl
{
    int listenFd = -1;
    quint16 port = 0;
    // Null for a plain server; url() and run() both branch on it.
    SSL_CTX *tls = nullptr;
    // Set only by the destructor; every wait loop checks it so the thread can be joined quickly.
    std::atomic<bool> stop{false};
    // Read once per response, so a change applies from the next answer on.
    std::atomic<bool> keepAlive{false};
    // Counts every accepted socket, including those whose TLS handshake then fails.
    std::atomic<int> connections{0};
    std::atomic<int> resumed{0};
    std::thread thread;
    // Guards replies, requests and onRequest; the atomics above are used without it.
    mutable std::mutex mutex;
    QQueue<FakeReply> replies;
    QList<RecordedRequest> requests;
    std::function<void(const RecordedRequest &)> onRequest;

    // One connection is served at a time; further clients wait in the listen backlog until it
    // ends. The 50 ms poll lets stop be noticed while idle.
    void run()
    {
        // A write to a client that went away must not end the test process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // SSL_write cannot pass MSG_NOSIGNAL, so SIGPIPE is blocked for this thread only.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        while (!stop) {
            pollfd p{listenFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++connections;
            Link link{fd, nullptr};
            if (tls) {
                // A client that refuses the certificate must not hold the fake up.
                timeval limit{5, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                link.ssl = SSL_new(tls);
                SSL_set_fd(link.ssl, fd);
                // A failed handshake closes the socket without finish(); the connection stays
                // counted.
                if (SSL_accept(link.ssl) != 1) {
                    ERR_clear_error();
                    SSL_free(link.ssl);
                    ::close(fd);
                    continue;
                }
                if (SSL_session_reused(link.ssl))
                    ++resumed;
            }
            // serve returns true only when keep-alive was on for that answer, so without
            // keep-alive each connection carries exactly one request.
            while (serve(link) && keepAlive && !stop) {
            }
            finish(link);
        }
    }

    // Reads what is there within a few seconds; false when the client went away.
    bool readMore(Link &link, QByteArray &buf)
    {
        pollfd p{link.fd, POLLIN, 0};
        for (int waited = 0; waited < 5000 && !stop; waited += 50) {
            if (link.pending() || ::poll(&p, 1, 50) > 0) {
                char chunk[16384];
                const ssize_t n = link.receive(chunk, sizeof chunk);
                if (n <= 0)
                    return false;
                buf.append(chunk, qsizetype(n));
                return true;
            }
        }
        return false;
    }

    // The end of a connection: the client reads everything before the socket closes.
    void finish(Link &link)
    {
        if (link.ssl)
            SSL_shutdown(link.ssl);
        ::shutdown(link.fd, SHUT_WR);
        char drain[256];
        pollfd p{link.fd, POLLIN, 0};
        // The drain runs only if something arrives within a second and stops as soon as no more
        // bytes are waiting.
        if (::poll(&p, 1, 1000) > 0)
            while (::recv(link.fd, drain, sizeof drain, MSG_DONTWAIT) > 0) {
            }
        if (link.ssl) {
            ERR_clear_error();
            SSL_free(link.ssl);
        }
        ::close(link.fd);
    }

    // One request and its answer; false when the connection is done with.
    bool serve(Link &link)
    {
        QByteArray buf;
        qsizetype headerEnd = -1;
        while ((headerEnd = buf.indexOf("\r\n\r\n")) < 0)
            if (!readMore(link, buf))
                return false;
        RecordedRequest req;
        // Splitting on '\n' and trimming each line also removes the '\r'; missing parts of the
        // request line come out empty.
        const QList<QByteArray> lines = buf.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        req.method = requestLine.value(0);
        req.target = requestLine.value(1);
        req.version = requestLine.value(2);
        qsizetype contentLength = 0;
        bool chunked = false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines with no colon, or one at position 0, are skipped; repeated headers are all
            // kept in order, and for Content-Length the last one wins.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            req.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 && value.toLower().contains("chunked"))
                chunked = true;
        }
        QByteArray rest = buf.mid(headerEnd + 4);
        if (chunked) {
            // Rarely used by clients here; decode simply.
            QByteArray body;
            for (;;) {
                qsizetype eol;
                while ((eol = rest.indexOf("\r\n")) < 0)
                    if (!readMore(link, rest))
                        return false;
                // Chunk sizes are hex: "1a" is 26, so the loop waits for eol + 2 + 26 + 2 bytes
                // before taking 26 of them. A size line that fails to parse reads as 0 and ends
                // the body; nothing after the last chunk is read.
                const qsizetype size = rest.left(eol).trimmed().toLongLong(nullptr, 16);
                while (rest.size() < eol + 2 + size + 2)
                    if (!readMore(link, rest))
                        return false;
                body += rest.mid(eol + 2, size);
                rest = rest.mid(eol + 2 + size + 2);
                if (size == 0)
                    break;
            }
            req.body = body;
        } else {
            while (rest.size() < contentLength)
                if (!readMore(link, rest))
                    return false;
            req.body = rest.left(contentLength);
        }

        // The hook is copied under the lock and called outside it, so it may call enqueue or other
        // locking methods. It runs before the reply is taken, so it can enqueue the answer to this
        // very request.
        std::function<void(const RecordedRequest &)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex);
            hook = onRequest;
        }
        if (hook)
            hook(req);
        FakeReply reply;
        {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append(req);
            if (replies.isEmpty()) {
                reply = FakeReply::httpStatus(500, "no scripted reply", "text/plain");
            } else {
                reply = replies.dequeue();
            }
        }
        // Polling in 10 ms steps keeps the destructor from waiting out a long delay.
        for (int waited = 0; waited < reply.delayMs && !stop; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A stop during the delay also drops the connection without answering.
        if (reply.drop || stop)
            return false;

        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
            + (reply.reason.isEmpty() ? reasonFor(reply.status) : reply.reason) + "\r\n";
        if (!reply.contentType.isEmpty())
            out += "Content-Type: " + reply.contentType + "\r\n";
        // Extra headers are written as given; Content-Length is always added after them from the
        // real body size.
        for (const auto &h : reply.headers)
            out += h.first + ": " + h.second + "\r\n";
        // A single snapshot keeps the Connection header and the return value in agreement if
        // keep-alive changes meanwhile.
        const bool kept = keepAlive;
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + (kept ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
        out += reply.body;
        qsizetype sent = 0;
        // send may write only part of the buffer, so the loop continues from the offset until
        // every byte is out or a write fails.
        while (sent < out.size()) {
            const ssize_t n = link.sendSome(out.constData() + sent, size_t(out.size() - sent));
            if (n <= 0)
                return false;
            sent += n;
        }
        return kept;
    }
};

// The socket is listening before the thread starts, so port() and url() are valid as soon as
// construction returns.
FakeSoapServer::FakeSoapServer() : d(std::make_unique<Impl>())
{
    d->listenFd = listenLoopback(&d->port);
    d->thread = std::thread([this] { d->run(); });
}

FakeSoapServer::FakeSoapServer(const TlsIdentity &identity) : d(std::make_unique<Impl>())
{
    d->tls = serverContext(identity);
    d->listenFd = listenLoopback(&d->port);
    d->thread = std::thread([this] { d->run(); });
}

// stop is raised first and the thread joined before the listening socket is closed, since run
// polls that socket until it exits.
FakeSoapServer::~FakeSoapServer()
{
    d->stop = true;
    if (d->thread.joinable())
        d->thread.join();
    ::close(d->listenFd);
    SSL_CTX_free(d->tls);
}

quint16 FakeSoapServer::port() const { return d->port; }

QString FakeSoapServer::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(d->tls ? QStringLiteral("https") : QStringLiteral("http")).arg(d->port).arg(path);
}

void FakeSoapServer::setKeepAlive(bool on) { d->keepAlive = on; }

int FakeSoapServer::connectionCount() const { return d->connections; }

int FakeSoapServer::resumedSessions() const { return d->resumed; }

QString FakeSoapServer::hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(d->port); }

// Takes effect for requests whose hook is copied after this call; a request already being handled
// keeps the old hook.
void FakeSoapServer::setOnRequest(std::function<void(const RecordedRequest &)> hook)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->onRequest = std::move(hook);
}

void FakeSoapServer::enqueue(const FakeReply &reply)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->replies.enqueue(reply);
}

int FakeSoapServer::pendingReplies() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(d->replies.size());
}

int FakeSoapServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return int(d->requests.size());
}

// Returns a copy taken under the lock, so the test can read it while the server keeps recording.
QList<RecordedRequest> FakeSoapServer::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->requests;
}

RecordedRequest FakeSoapServer::lastRequest() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // A default-constructed request stands for "nothing received yet".
    return d->requests.isEmpty() ? RecordedRequest() : d->requests.last();
}

void FakeSoapServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->requests.clear();
}

// Binds a free port and closes it at once, so nothing listens there when the URL is handed out.
QString FakeSoapServer::closedPortUrl(const QString &path)
{
    quint16 port = 0;
    const int fd = listenLoopback(&port);
    ::close(fd);
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

// ---- answers -----------------------------------------------------------------------------

namespace FakeAnswers {

QString escape(const QString &text)
{
    QString out = text.toHtmlEscaped(); // & < > "
    return out;
}

// bodyContent is inserted unescaped; callers escape text themselves, as the helpers below do.
QString envelope(const QString &bodyContent)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
                          "<soap:Body>%1</soap:Body></soap:Envelope>")
        .arg(bodyContent);
}

QString rootResponse(const QString &guid, const QString &durum)
{
    return QStringLiteral("<Response><Guid>%1</Guid><Durum>%2</Durum></Response>").arg(escape(guid), escape(durum));
}

QString rootError(const QString &message)
{
    return QStringLiteral("<Error><Message>%1</Message></Error>").arg(escape(message));
}

// With an empty wrapper only the ns0:Root element is returned; otherwise the wrapper element
// carries wrapperNs as its default namespace around it.
QString rootAnswer(const QString &wrapper, const QString &rootContent, const QString &wrapperNs, const QString &rootNs)
{
    const QString root = QStringLiteral("<ns0:Root xmlns:ns0=\"%1\">%2</ns0:Root>").arg(rootNs, rootContent);
    if (wrapper.isEmpty())
        return root;
    return QStringLiteral("<%1 xmlns=\"%2\">%3</%1>").arg(wrapper, wrapperNs, root);
}

Item statusItem(const QString &islem)
{
    return Item{QStringLiteral("Table"), {{QStringLiteral("Islem"), islem}}};
}

Item errorItem(const QString &hata)
{
    return Item{QStringLiteral("Table"), {{QStringLiteral("Hata"), hata}}};
}

Item replyItem(const QString &gidenXml, const QString &gelenXml)
{
    return Item{QStringLiteral("Table"), {{QStringLiteral("GidenXML"), gidenXml}, {QStringLiteral("GelenXML"), gelenXml}}};
}

Item listItem(const QString &refId, const QString &guid, const QString &durum, const QString &optime)
{
    return Item{QStringLiteral("Table"),
                {{QStringLiteral("RefID"), refId},
                 {QStringLiteral("GUID"), guid},
                 {QStringLiteral("Durum"), durum},
                 {QStringLiteral("Optime"), optime}}};
}

static QString schemaElement()
{
    return QStringLiteral("<xs:schema id=\"NewDataSet\" xmlns=\"\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                          "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\">"
                          "<xs:element name=\"NewDataSet\" msdata:IsDataSet=\"true\"/></xs:schema>");
}

// Rows are numbered twice: diffgr:id from 1 and msdata:rowOrder from 0, so two Table items give
// Table1 with rowOrder 0 and Table2 with rowOrder 1. Field values are escaped but element names
// are not; the extra content goes inside the diffgram after NewDataSet.
QString dataSet(const QList<Item> &items, const QString &extraDiffgramContent)
{
    QString rows;
    int n = 1;
    for (const Item &it : items) {
        rows += QStringLiteral("<%1 diffgr:id=\"%1%2\" msdata:rowOrder=\"%3\">").arg(it.name).arg(n).arg(n - 1);
        for (const auto &f : it.fields)
            rows += QStringLiteral("<%1>%2</%1>").arg(f.first, escape(f.second));
        rows += QStringLiteral("</%1>").arg(it.name);
        ++n;
    }
    return schemaElement()
        + QStringLiteral("<diffgr:diffgram xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" "
                         "xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\">"
                         "<NewDataSet xmlns=\"\">%1</NewDataSet>%2</diffgr:diffgram>")
              .arg(rows, extraDiffgramContent);
}

// The diffgram element is self-closing, with no NewDataSet inside it.
QString emptyDataSet()
{
    return schemaElement()
        + QStringLiteral("<diffgr:diffgram xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" "
                         "xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\" />");
}

// An empty resultElement defaults to operation + "Result": for "Op" the answer is an OpResponse in
// the AspNetNs namespace holding an OpResult; resultContent goes in unescaped.
QString queryAnswer(const QString &operation, const QString &resultContent, const QString &resultElement)
{
    const QString result = resultElement.isEmpty() ? operation + QStringLiteral("Result") : resultElement;
    return QStringLiteral("<%1Response xmlns=\"%2\"><%3>%4</%3></%1Response>")
        .arg(operation, QString::fromLatin1(AspNetNs), result, resultContent);
}

QString dataSetAnswer(const QString &operation, const QList<Item> &items)
{
    return queryAnswer(operation, dataSet(items));
}

} // namespace FakeAnswers
