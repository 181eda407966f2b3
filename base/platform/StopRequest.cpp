#include "platform/StopRequest.h"

#include "platform/ConsoleStream.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace stop {

namespace {

// Lock-free on every platform the program builds for: the handler reads and writes them.
std::atomic<int> g_signal{0};     // the signal's number; -1 for an exit command
std::atomic<bool> g_requested{false};
std::atomic<bool> g_connecting{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

std::atomic<bool> g_noticed{false};
QString g_why;                    // an exit command's name
std::function<void(const QString &)> g_notice;

// What the handler writes on standard error when it ends a hanging connection attempt.
char g_exitLine[512] = {};
std::size_t g_exitLength = 0;

QString signalName(int s)
{
    switch (s) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("sinyal %1").arg(s);
    }
}

// Async-signal-safe: the line prepared beforehand, then the end without any clean-up (no
// service call is on the wire, and SQLite's files stay consistent whenever a process ends).
[[noreturn]] void exitWhileConnecting() noexcept
{
    if (g_exitLength > 0) {
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, g_exitLine, g_exitLength);
    }
    ::_exit(0);
}

} // namespace

void requestFromSignal(int signalNumber) noexcept
{
    int none = 0;
    g_signal.compare_exchange_strong(none, signalNumber);
    g_requested.store(true);
    if (g_connecting.load())
        exitWhileConnecting();
}

void request(const QString &why)
{
    if (g_requested.load())
        return;
    g_why = why;
    int none = 0;
    g_signal.compare_exchange_strong(none, -1);
    g_requested.store(true);
}

bool requested() noexcept { return g_requested.load(); }

QString reason()
{
    const int s = g_signal.load();
    if (s == 0)
        return QString();
    return s < 0 ? g_why : signalName(s);
}

QString stoppingLine()
{
    return QStringLiteral("Durdurma isteği geldi (%1): yeni servis çağrısı yapılmayacak; hattaki çağrı bitince "
                          "çalışma sona eriyor ve Dovrek kapanıyor.")
        .arg(reason());
}

void noticeIfRequested()
{
    if (!g_requested.load() || g_noticed.exchange(true))
        return;
    // The window's console belongs to the main thread; a call of another thread says it on
    // standard output.
    const QCoreApplication *app = QCoreApplication::instance();
    if (g_notice && (!app || QThread::currentThread() == app->thread()))
        g_notice(stoppingLine());
    else
        ConsoleStream::standardOutput().writeLine("GUMRUK|SIYAH|> " + stoppingLine().toUtf8());
}

void throwIfRequested()
{
    if (!g_requested.load())
        return;
    noticeIfRequested();
    throw StopRequested();
}

void setNotice(std::function<void(const QString &)> notice) { g_notice = std::move(notice); }

Connecting::Connecting() : m_outer(!g_connecting.exchange(true))
{
    // A signal that came just before would otherwise wait for a connect that may hang.
    if (g_signal.load() > 0 && g_exitLength > 0)
        exitWhileConnecting();
}

Connecting::~Connecting()
{
    if (m_outer)
        g_connecting.store(false);
}

bool connecting() noexcept { return g_connecting.load(); }

void prepareConnectingExit()
{
    const QByteArray line = ConsoleStream::standardError().framed(
        "HATA|Durdurma isteği veritabanı bağlantısı kurulurken geldi: bağlantı beklenmeden Dovrek kapanıyor "
        "(hiçbir servis çağrısı yapılmıyordu).");
    g_exitLength = std::min(sizeof g_exitLine, std::size_t(line.size()));
    std::memcpy(g_exitLine, line.constData(), g_exitLength);
}

void clearForTests()
{
    g_signal.store(0);
    g_requested.store(false);
    g_noticed.store(false);
    g_why.clear();
}

} // namespace stop
