#include "app/Display.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// How long a display has to answer before the program goes on without it.
constexpr int kProbeMs = 3000;

enum class Probe { Answers, Silent, NotReached };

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

// Sends the request and waits for the first byte of an answer.
Probe ask(int fd, const QByteArray &request, const QDeadlineTimer &deadline)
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
    if (!waitFor(fd, POLLIN, deadline))
        return Probe::Silent;
    char byte = 0;
    return ::recv(fd, &byte, 1, 0) == 1 ? Probe::Answers : Probe::NotReached;
}

Probe probeUnix(const QByteArray &path, bool abstract, const QByteArray &request, const QDeadlineTimer &deadline)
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
    return ask(s.fd(), request, deadline);
}

Probe probeTcp(const QByteArray &host, int port, const QByteArray &request, const QDeadlineTimer &deadline)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &list) != 0)
        return Probe::NotReached;
    Probe result = Probe::NotReached;
    for (addrinfo *ai = list; ai && result == Probe::NotReached; ai = ai->ai_next) {
        bool silent = false;
        Socket s(connectTo(ai->ai_family, ai->ai_addr, ai->ai_addrlen, deadline, &silent));
        if (s.fd() >= 0)
            result = ask(s.fd(), request, deadline);
        else if (silent)
            result = Probe::Silent;
    }
    ::freeaddrinfo(list);
    return result;
}

// The X server named by DISPLAY ([protocol/][host]:number[.screen], as libxcb reads it) gets
// the connection set-up request without authorisation: any answer, a refusal among them,
// shows a server that serves. NotReached also when the name is not understood here: Qt then
// tries it as before.
Probe probeX11(const QString &display)
{
    static const QRegularExpression form(QStringLiteral("^(?:(\\w+)/)?([^:]*):(\\d+)(?:\\.\\d+)?$"));
    const auto m = form.match(display);
    if (!m.hasMatch())
        return Probe::NotReached;
    const QString protocol = m.captured(1);
    const QString host = m.captured(2);
    const int number = m.captured(3).toInt();
    // Byte order 'l', protocol 11.0, no authorisation name or data.
    static const QByteArray setup("l\0\x0b\0\0\0\0\0\0\0\0\0", 12);
    const QDeadlineTimer deadline(kProbeMs);
    if (host.startsWith(QLatin1Char('/')))
        return probeUnix(QFile::encodeName(host + QLatin1Char(':') + m.captured(3)), false, setup, deadline);
    if ((host.isEmpty() || host == QLatin1String("unix")) && (protocol.isEmpty() || protocol == QLatin1String("unix"))) {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        const Probe abstract = probeUnix(path, true, setup, deadline);
        return abstract == Probe::NotReached ? probeUnix(path, false, setup, deadline) : abstract;
    }
    return probeTcp(host.isEmpty() ? QByteArrayLiteral("localhost") : host.toUtf8(), 6000 + number, setup, deadline);
}

// The Wayland compositor named by WAYLAND_DISPLAY gets wl_display.sync; its callback answers.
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
    return probeUnix(QFile::encodeName(path), false, request, QDeadlineTimer(kProbeMs));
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
    // Qt's connection to a display that accepted it and never answers would wait for good:
    // a display silent for the probe's time is left out. One nobody serves stays in the list;
    // Qt finds that out at once.
    QByteArrayList platforms;
    if (wayland) {
        if (probeWayland(qEnvironmentVariable("WAYLAND_DISPLAY")) == Probe::Silent)
            m_silent << QStringLiteral("WAYLAND_DISPLAY");
        else
            platforms << "wayland";
    }
    platforms << "xcb" << "offscreen";
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && probeX11(qEnvironmentVariable("DISPLAY")) == Probe::Silent) {
        m_silent << QStringLiteral("DISPLAY");
        platforms.removeAll("xcb");
    }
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
