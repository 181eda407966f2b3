#include "app/Display.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QLoggingCategory>

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <system_error>
#include <thread>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How long a display has to answer before the program goes on without it.
constexpr int kProbeMs = 3000;

enum class Probe { Answers, Silent, NotReached };

// What a probe of a display found, and for TCP the numeric address that answered.
struct ProbeResult
{
    Probe probe = Probe::NotReached;
    QByteArray address;
};

class Socket
{
public:
    explicit Socket(int fd = -1) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, int(qMax<qint64>(0, deadline.remainingTime())));
        if (rc < 0 && errno == EINTR)
            continue;
        return rc > 0;
    }
}

// A stream socket connected to the address, or -1; *silent when the connection itself did not
// come about in time.
int connectTo(int family, const sockaddr *address, socklen_t length, const QDeadlineTimer &deadline, bool *silent)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, address, length) == 0)
        return fd;
    if (errno == EINPROGRESS || errno == EAGAIN) {
        if (!waitFor(fd, POLLOUT, deadline)) {
            *silent = true;
        } else {
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                return fd;
        }
    }
    ::close(fd);
    return -1;
}

// The length of the whole first reply once enough of it is in to tell, else -1.
using ReplyLength = qsizetype (*)(const QByteArray &received);

// Sends the request and reads the server's first reply whole: a server that sends part of it
// and goes silent would hold Qt's connection set-up for good, just as one that sends nothing.
Probe ask(int fd, const QByteArray &request, ReplyLength replyLength, const QDeadlineTimer &deadline)
{
    qsizetype sent = 0;
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!waitFor(fd, POLLOUT, deadline))
                return Probe::Silent;
        } else {
            return Probe::NotReached;
        }
    }
    QByteArray received;
    for (;;) {
        const qsizetype whole = replyLength(received);
        if (whole >= 0 && received.size() >= whole)
            return Probe::Answers;
        if (!waitFor(fd, POLLIN, deadline))
            return Probe::Silent;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0)
            received.append(buffer, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            return received.isEmpty() ? Probe::NotReached : Probe::Silent; // closed halfway: no set-up Qt could finish
    }
}

// X11 connection set-up reply: status, reason length, protocol version (4 bytes), then the
// length of the rest in 4-byte units, in the byte order the request asked for ('l').
qsizetype x11ReplyLength(const QByteArray &r)
{
    if (r.size() < 8)
        return -1;
    const auto byte = [&r](int i) { return unsigned(static_cast<unsigned char>(r.at(i))); };
    return 8 + 4 * qsizetype(byte(6) | byte(7) << 8);
}

// Wayland event: object id, then size (upper 16 bits) and opcode, in the host's byte order.
qsizetype waylandReplyLength(const QByteArray &r)
{
    if (r.size() < 8)
        return -1;
    quint32 word = 0;
    std::memcpy(&word, r.constData() + 4, sizeof word);
    return qMax<qsizetype>(8, qsizetype(word >> 16));
}

Probe probeUnix(const QByteArray &path, bool abstract, const QByteArray &request, ReplyLength replyLength,
                const QDeadlineTimer &deadline)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const int offset = abstract ? 1 : 0; // an abstract name starts with a zero byte
    if (path.size() + offset >= qsizetype(sizeof a.sun_path))
        return Probe::NotReached;
    std::memcpy(a.sun_path + offset, path.constData(), size_t(path.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(offset + path.size()) + (abstract ? 0 : 1));
    bool silent = false;
    Socket s(connectTo(AF_UNIX, reinterpret_cast<const sockaddr *>(&a), length, deadline, &silent));
    if (s.fd() < 0)
        return silent ? Probe::Silent : Probe::NotReached;
    return ask(s.fd(), request, replyLength, deadline);
}

// The addresses of a host as getaddrinfo gives them, looked up on a thread of its own so that
// a resolver that never answers holds the start no longer than the deadline; *late then. The
// thread left behind frees what it finds once the lookup ends.
struct Lookup
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int rc = EAI_FAIL;
    addrinfo *list = nullptr;
};

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

AddressList lookUp(const QByteArray &host, const QByteArray &port, const addrinfo &hints, const QDeadlineTimer &deadline,
                   bool *late)
{
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, port, hints] {
            addrinfo *list = nullptr;
            const int rc = ::getaddrinfo(host.constData(), port.constData(), &hints, &list);
            std::lock_guard<std::mutex> lock(lookup->mutex);
            if (lookup->abandoned) {
                if (rc == 0)
                    ::freeaddrinfo(list);
                return;
            }
            lookup->rc = rc;
            lookup->list = list;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error &) {
        return AddressList(nullptr, &::freeaddrinfo); // no thread to be had: nothing reached
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    lookup->done.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), [&] { return lookup->finished; });
    if (!lookup->finished) {
        lookup->abandoned = true;
        *late = true;
        return AddressList(nullptr, &::freeaddrinfo);
    }
    return AddressList(lookup->rc == 0 ? lookup->list : nullptr, &::freeaddrinfo);
}

// The numeric form of a socket address, as a display name holds a host: IPv6 in brackets.
QByteArray numericHost(const sockaddr *address, socklen_t length)
{
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return address->sa_family == AF_INET6 ? '[' + QByteArray(host) + ']' : QByteArray(host);
}

ProbeResult probeTcp(QByteArray host, quint16 port, const QByteArray &request, ReplyLength replyLength,
                     const QDeadlineTimer &deadline)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    // An IPv6 address in brackets, as libxcb takes it.
    if (host.startsWith('[') && host.endsWith(']')) {
        host = host.mid(1, host.size() - 2);
        hints.ai_flags |= AI_NUMERICHOST;
        hints.ai_family = AF_INET6;
    }
    bool late = false;
    const AddressList list = lookUp(host, QByteArray::number(port), hints, deadline, &late);
    ProbeResult result;
    if (late)
        result.probe = Probe::Silent;
    for (addrinfo *ai = list.get(); ai && result.probe == Probe::NotReached; ai = ai->ai_next) {
        bool silent = false;
        Socket s(connectTo(ai->ai_family, ai->ai_addr, ai->ai_addrlen, deadline, &silent));
        if (s.fd() >= 0)
            result.probe = ask(s.fd(), request, replyLength, deadline);
        else if (silent)
            result.probe = Probe::Silent;
        if (result.probe == Probe::Answers)
            result.address = numericHost(ai->ai_addr, ai->ai_addrlen);
    }
    return result;
}

// One connection libxcb makes for a display name.
struct XConnection
{
    enum class Kind { Abstract, Socket, Tcp } kind;
    QByteArray address; // socket path or host
    quint16 port = 0;
};
using XConnections = QList<XConnection>; // tried in order; the first that is accepted is used

// <path to socket>[.<screen>], as the libxcb releases after 1.15 read a name that starts with
// '/' or "unix:": the path when it exists, else without a ".<screen>" suffix when that exists.
XConnections socketPathConnection(const QByteArray &name)
{
    struct stat st;
    // sun_path, a '.' and ten digits
    if (name.size() >= qsizetype(sizeof(sockaddr_un::sun_path) + 11))
        return {};
    QByteArray path = name;
    if (::stat(path.constData(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            return {};
        const qsizetype dot = path.lastIndexOf('.');
        if (dot < 0 || dot + 1 >= path.size() || path.at(dot + 1) < '1' || path.at(dot + 1) > '9')
            return {};
        errno = 0;
        char *end = nullptr;
        const unsigned long screen = std::strtoul(path.constData() + dot + 1, &end, 10);
        if (screen > unsigned(std::numeric_limits<int>::max()) || *end != '\0' || errno != 0)
            return {};
        path.truncate(dot);
        if (::stat(path.constData(), &st) != 0)
            return {};
    }
    // A relative path names display 0 on its local socket.
    return {{XConnection::Kind::Socket, path.startsWith('/') ? path : QByteArrayLiteral("/tmp/.X11-unix/X0")}};
}

// [protocol/][host]:display[.screen]: protocol up to the last '/', host up to the last ':'
// (so "::1:0" is host "::1"), numbers as strtoul reads them. Then TCP unless the protocol or
// the host is "unix" or the host is empty; else the local socket (libxcb 1.15 tries its
// abstract name first), and with neither protocol nor host, TCP to localhost after it.
XConnections displayConnections(const QByteArray &name, bool abstractSockets)
{
    const qsizetype slash = name.lastIndexOf('/');
    const bool withProtocol = slash >= 0;
    const QByteArray protocol = withProtocol ? name.left(slash) : QByteArray();
    const QByteArray rest = withProtocol ? name.mid(slash + 1) : name;
    const qsizetype colon = rest.lastIndexOf(':');
    if (colon < 0)
        return {};
    const QByteArray host = rest.left(colon);
    const char *number = rest.constData() + colon + 1;
    char *end = nullptr;
    const int display = int(std::strtoul(number, &end, 10));
    if (end == number)
        return {};
    if (*end != '\0') {
        if (*end != '.')
            return {};
        const char *screen = end + 1;
        std::strtoul(screen, &end, 10);
        if (end == screen || *end != '\0')
            return {};
    }
    const auto port = quint16(6000u + unsigned(display));
    const bool unixProtocol = withProtocol && protocol == "unix";
    if (!unixProtocol && !host.isEmpty() && host != "unix") {
        if (withProtocol && protocol != "tcp" && protocol != "inet" && protocol != "inet6")
            return {};
        return {{XConnection::Kind::Tcp, host, port}};
    }
    if (withProtocol && !unixProtocol)
        return {};
    const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(display);
    XConnections out;
    if (abstractSockets)
        out.append({XConnection::Kind::Abstract, socket});
    out.append({XConnection::Kind::Socket, socket});
    if (!withProtocol && host.isEmpty())
        out.append({XConnection::Kind::Tcp, QByteArrayLiteral("localhost"), port});
    return out;
}

// The connections of a display name as libxcb makes them: as 1.15 (Debian 12) reads the name,
// and as later releases do, which take a socket path and have no abstract sockets. Empty:
// libxcb refuses the name at once.
QList<XConnections> xcbReadings(const QByteArray &name)
{
    XConnections later;
    if (name.startsWith('/'))
        later = socketPathConnection(name);
    else if (name.startsWith("unix:"))
        later = socketPathConnection(name.mid(5));
    else
        later = displayConnections(name, false);
    return {displayConnections(name, true), later};
}

// The X server named by DISPLAY gets the connection set-up request without authorisation on
// the connection libxcb would use, and answers it whole: any answer, a refusal among them,
// shows a server that serves. Silent when it does not answer in time under either reading of
// the name (the host name's lookup included). For a host given by name, the address that
// answered.
ProbeResult probeX11(const QString &display)
{
    // Byte order 'l', protocol 11.0, no authorisation name or data.
    static const QByteArray setup("l\0\x0b\0\0\0\0\0\0\0\0\0", 12);
    const QDeadlineTimer deadline(kProbeMs);
    QHash<QByteArray, ProbeResult> asked; // a connection both readings make is tried once
    auto probe = [&](const XConnection &c) {
        const QByteArray key = QByteArray::number(int(c.kind)) + ' ' + c.address + ' ' + QByteArray::number(c.port);
        const auto it = asked.constFind(key);
        if (it != asked.constEnd())
            return *it;
        ProbeResult p;
        if (c.kind == XConnection::Kind::Tcp)
            p = probeTcp(c.address, c.port, setup, x11ReplyLength, deadline);
        else
            p.probe = probeUnix(c.address, c.kind == XConnection::Kind::Abstract, setup, x11ReplyLength, deadline);
        asked.insert(key, p);
        return p;
    };
    ProbeResult result;
    for (const XConnections &reading : xcbReadings(QFile::encodeName(display))) {
        ProbeResult r;
        for (const XConnection &c : reading)
            if ((r = probe(c)).probe != Probe::NotReached)
                break;
        if (r.probe == Probe::Silent)
            return r;
        if (r.probe == Probe::Answers && result.probe != Probe::Answers)
            result = r;
    }
    return result;
}

// The display name with its host replaced by the address that answered for it, so that Qt
// does not look the name up again (a resolver that answered the probe late or not at all
// would hold it without a deadline): [protocol/]host:display[.screen]. The name as it is when
// its host is already an address.
QByteArray withAddress(const QByteArray &name, const QByteArray &address)
{
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray protocol = slash >= 0 ? name.left(slash + 1) : QByteArray();
    const QByteArray rest = name.mid(slash + 1);
    const qsizetype colon = rest.lastIndexOf(':');
    if (address.isEmpty() || colon <= 0)
        return name;
    QByteArray host = rest.left(colon);
    if (host.startsWith('[') && host.endsWith(']'))
        return name;
    unsigned char buffer[sizeof(in6_addr)];
    if (::inet_pton(AF_INET, host.constData(), buffer) == 1 || ::inet_pton(AF_INET6, host.constData(), buffer) == 1)
        return name;
    return protocol + address + rest.mid(colon);
}

// The Wayland compositor named by WAYLAND_DISPLAY gets wl_display.sync and answers it whole.
Probe probeWayland(const QString &name)
{
    QString path = name;
    if (!QDir::isAbsolutePath(path)) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return Probe::NotReached;
        path = runtime + QLatin1Char('/') + name;
    }
    const quint32 sync[3] = {1, (12u << 16) | 0u, 2}; // object 1, size 12 and opcode 0, new id 2
    const QByteArray request(reinterpret_cast<const char *>(sync), sizeof sync);
    return probeUnix(QFile::encodeName(path), false, request, waylandReplyLength, QDeadlineTimer(kProbeMs));
}

} // namespace

bool DisplayAvailable()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

PlatformChoice::PlatformChoice()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!wayland && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    // Qt's connection to a display that accepted it and never answers, or answers in part,
    // would wait for good: only a display that answered the probe whole within its time is
    // tried. One that did not answer in time is named as such; one nobody serves is left out
    // too (a server that refused the probe and takes Qt's connection silently would hold it).
    QByteArrayList platforms;
    if (wayland) {
        const Probe p = probeWayland(qEnvironmentVariable("WAYLAND_DISPLAY"));
        if (p == Probe::Silent)
            m_silent << QStringLiteral("WAYLAND_DISPLAY");
        else if (p == Probe::Answers)
            platforms << "wayland";
    }
    if (const QByteArray display = qgetenv("DISPLAY"); !display.isEmpty()) {
        const ProbeResult p = probeX11(QFile::decodeName(display));
        if (p.probe == Probe::Silent) {
            m_silent << QStringLiteral("DISPLAY");
        } else if (p.probe == Probe::Answers) {
            platforms << "xcb";
            // Qt connects where the probe was answered, without a second lookup of the name.
            if (const QByteArray reached = withAddress(display, p.address); reached != display)
                qputenv("DISPLAY", reached);
        }
    }
    platforms << "offscreen";
    qputenv("QT_QPA_PLATFORM", platforms.join(';'));
    m_withFallback = true;
    // The platforms that fail on the way report it in several lines; fallbackText() says
    // it in one.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.*=false"));
    m_quiet = true;
}

PlatformChoice::~PlatformChoice()
{
    if (m_quiet)
        QLoggingCategory::setFilterRules(QString());
}

QString PlatformChoice::fallbackText()
{
    if (m_quiet) {
        QLoggingCategory::setFilterRules(QString());
        m_quiet = false;
    }
    if (!m_withFallback || QGuiApplication::platformName() != QLatin1String("offscreen"))
        return QString();
    QStringList vars;
    for (const char *name : {"WAYLAND_DISPLAY", "DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name))
            vars << QString::fromLatin1(name) + QLatin1Char('=') + qEnvironmentVariable(name)
                    + (m_silent.contains(QLatin1String(name)) ? QStringLiteral(" cevap vermiyor") : QString());
    return QStringLiteral("Ekran sunucusuna bağlanılamadı (%1); program ekransız çalışıyor, konsollar standart "
                          "çıkışta.")
        .arg(vars.join(QStringLiteral(", ")));
}
