#include "app/TerminationSignals.h"

#include "platform/StopRequest.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_fds[2] = {-1, -1}; // [0] written by the handler, [1] read by the notifier
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_before[std::size(kSignals)]; // as the process found them
bool g_taken[std::size(kSignals)] = {};

void onSignal(int signo)
{
    const int saved = errno;
    // Seen at once by the run on the main thread, between its calls and during one (the
    // notifier below is served only when the event loop turns again, after the run). While a
    // database connection is being attempted this ends the process here.
    stop::requestFromSignal(signo);
    const unsigned char b = static_cast<unsigned char>(signo);
    // A full pipe means an end is already on its way.
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &b, 1);
    errno = saved;
}

void setFlags(int fd)
{
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (g_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0)
        return;
    setFlags(g_fds[0]);
    setFlags(g_fds[1]);
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);

    stop::prepareConnectingExit();
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART; // a run's database and network calls go on undisturbed
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        const int s = kSignals[i];
        ::sigaction(s, nullptr, &g_before[i]);
        // Started under nohup, or as a background job of a shell: whoever started the
        // program chose that these do not end it. A service manager's stop still does.
        if (s != SIGTERM && g_before[i].sa_handler == SIG_IGN)
            continue;
        g_taken[i] = ::sigaction(s, &sa, nullptr) == 0;
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        if (std::exchange(g_taken[i], false))
            ::sigaction(kSignals[i], &g_before[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void TerminationSignals::drain()
{
    unsigned char buf[16];
    ssize_t n;
    while ((n = ::read(g_fds[1], buf, sizeof buf)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            Q_EMIT received(int(buf[i]));
}
