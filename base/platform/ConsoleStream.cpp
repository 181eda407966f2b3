#include "platform/ConsoleStream.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set while this thread works inside a stream: a Qt message raised there (by the notifier)
// cannot be queued without waiting on the stream's own lock, and is left out.
thread_local int t_inside = 0;
struct Inside
{
    Inside() { ++t_inside; }
    ~Inside() { --t_inside; }
    Inside(const Inside &) = delete;
    Inside &operator=(const Inside &) = delete;
};

constexpr qsizetype kChunk = PIPE_BUF;

// Notices Qt gives at every start on a machine without a desktop; they say nothing wrong,
// and a "HATA|" line at every start would hide the lines that do.
bool harmlessNotice(QtMsgType type, const QString &message)
{
    return type == QtWarningMsg
        && (message == QLatin1String("This plugin does not support propagateSizeHints()")
            || message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")));
}

void qtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (t_inside > 0 || harmlessNotice(type, message))
        return;
    writeErrorText(qFormatLogMessage(type, context, message));
    if (type == QtFatalMsg) // Qt aborts when the handler returns
        ConsoleStream::standardError().flush(QDeadlineTimer(1000));
}

void flushAtExit()
{
    const QDeadlineTimer deadline(1000);
    ConsoleStream::standardOutput().flush(deadline);
    ConsoleStream::standardError().flush(deadline);
}

// Whether `fd` is the stream systemd connected to the journal: JOURNAL_STREAM holds its
// "<device>:<inode>". A descriptor redirected elsewhere (a pipe, a file) does not match.
bool isJournalStream(int fd)
{
    const QByteArray value = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = value.indexOf(':');
    if (colon <= 0)
        return false;
    bool devOk = false, inoOk = false;
    const qulonglong dev = value.left(colon).toULongLong(&devOk);
    const qulonglong ino = value.mid(colon + 1).toULongLong(&inoOk);
    struct stat st = {};
    if (!devOk || !inoOk || ::fstat(fd, &st) != 0)
        return false;
    return qulonglong(st.st_dev) == dev && qulonglong(st.st_ino) == ino;
}

const char *priorityOf(const QByteArray &line)
{
    if (line.startsWith("HATA|"))
        return "<3>";
    if (line.startsWith("GUMRUK|KIRMIZI|") || line.startsWith("MEDOS|KIRMIZI|"))
        return "<4>";
    return "<6>";
}

} // namespace

ConsoleStream::ConsoleStream(int fd, const QString &noticeFormat, qsizetype capacity)
    : m_fd(fd), m_noticeFormat(noticeFormat), m_capacity(capacity), m_journal(isJournalStream(fd))
{
}

QByteArray ConsoleStream::framed(const QByteArray &line) const
{
    if (!m_journal)
        return line + '\n';
    return priorityOf(line) + line + '\n';
}

ConsoleStream::~ConsoleStream() { delete m_notifier.data(); }

// Never destroyed: a message at the very end of the process still finds its stream.
ConsoleStream &ConsoleStream::standardOutput()
{
    static ConsoleStream *s = new ConsoleStream(
        STDOUT_FILENO, QStringLiteral("GUMRUK|KIRMIZI|> Standart çıkış okunmadığı için %1 konsol satırı yazılamadı."));
    return *s;
}

ConsoleStream &ConsoleStream::standardError()
{
    static ConsoleStream *s = new ConsoleStream(
        STDERR_FILENO, QStringLiteral("HATA|Standart hata okunmadığı için %1 hata satırı yazılamadı."));
    return *s;
}

void ConsoleStream::setUpProcess()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);

    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }

    standardOutput();
    standardError();
    std::atexit(flushAtExit);
    qInstallMessageHandler(qtMessage);
}

void ConsoleStream::writeLine(const QByteArray &line)
{
    Inside inside;
    QMutexLocker lock(&m_mutex);
    if (m_ended)
        return;
    pumpLocked();
    if (m_lines.empty())
        noticeLocked(); // lines were dropped, and since then the stream took all there was
    QByteArray entry = framed(line);
    // Once a line is dropped, the rest are until the notice that says so is queued: one gap.
    if (m_dropped || m_bytes + entry.size() > m_capacity) {
        ++m_dropped;
        armLocked();
        return;
    }
    appendLocked(std::move(entry));
    pumpLocked();
    armLocked();
}

bool ConsoleStream::flush(QDeadlineTimer deadline)
{
    Inside inside;
    QMutexLocker lock(&m_mutex);
    for (;;) {
        pumpLocked();
        if (m_lines.empty() || m_ended)
            break;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            break;
        pollfd p = {m_fd, POLLOUT, 0};
        if (::poll(&p, 1, left < 0 ? -1 : int(qMin<qint64>(left, INT_MAX))) < 0 && errno != EINTR)
            break;
    }
    armLocked();
    return m_lines.empty();
}

qsizetype ConsoleStream::queuedBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

quint64 ConsoleStream::droppedLines() const
{
    QMutexLocker lock(&m_mutex);
    return m_dropped;
}

bool ConsoleStream::ended() const
{
    QMutexLocker lock(&m_mutex);
    return m_ended;
}

void ConsoleStream::noticeLocked()
{
    if (!m_dropped)
        return;
    QByteArray notice = framed(m_noticeFormat.arg(m_dropped).toUtf8());
    if (m_bytes + notice.size() > m_capacity)
        return;
    m_dropped = 0;
    appendLocked(std::move(notice));
}

void ConsoleStream::appendLocked(QByteArray entry)
{
    m_bytes += entry.size();
    m_lines.push_back(std::move(entry));
}

void ConsoleStream::clearLocked(bool countAsDropped)
{
    if (countAsDropped)
        m_dropped += quint64(m_lines.size());
    m_lines.clear();
    m_offset = 0;
    m_bytes = 0;
}

void ConsoleStream::pumpLocked()
{
    while (!m_lines.empty() && !m_ended) {
        pollfd p = {m_fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return; // not writable now: the notifier takes over
        if (p.revents & POLLNVAL) {
            m_ended = true;
            clearLocked(false);
            return;
        }
        if (!(p.revents & (POLLOUT | POLLERR | POLLHUP)))
            return;

        // Whole lines that fit into one atomic write; a longer line, or the rest of a line
        // that a write took in part, goes on by itself.
        QByteArray chunk;
        const QByteArray &front = m_lines.front();
        if (m_offset > 0 || front.size() > kChunk) {
            chunk = front.mid(m_offset, kChunk);
        } else {
            for (const QByteArray &l : m_lines) {
                if (chunk.size() + l.size() > kChunk)
                    break;
                chunk += l;
            }
        }
        const ssize_t n = ::write(m_fd, chunk.constData(), size_t(chunk.size()));
        if (n < 0) {
            const int err = errno;
            if (err == EINTR)
                continue;
            if (err == EAGAIN || err == EWOULDBLOCK)
                return;
            if (err == EPIPE || err == EBADF || err == EINVAL || err == ECONNRESET || err == ENOTCONN) {
                m_ended = true; // nobody reads this stream any more
                clearLocked(false);
            } else {
                clearLocked(true); // a full disk, an I/O error: these lines are lost, later ones may pass
            }
            return;
        }
        qsizetype left = n;
        while (left > 0) {
            const qsizetype rest = m_lines.front().size() - m_offset;
            if (left < rest) {
                m_offset += left;
                break;
            }
            left -= rest;
            m_bytes -= m_lines.front().size();
            m_lines.pop_front();
            m_offset = 0;
        }
        noticeLocked(); // the stream takes writes again: say how many lines it missed
    }
}

void ConsoleStream::armLocked()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // no event loop yet: the lines wait for the next write or the exit
    const bool wanted = !m_lines.empty() && !m_ended;
    if (QThread::currentThread() != app->thread()) {
        if (wanted) {
            QObject *context = m_notifier ? static_cast<QObject *>(m_notifier.data()) : app;
            QMetaObject::invokeMethod(
                context,
                [this] {
                    Inside inside;
                    QMutexLocker lock(&m_mutex);
                    pumpLocked();
                    armLocked();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    if (!m_notifier) {
        if (!wanted)
            return;
        auto *notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Write, app);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] {
            Inside inside;
            QMutexLocker lock(&m_mutex);
            pumpLocked();
            armLocked();
        });
        m_notifier = notifier;
    }
    if (m_notifier->isEnabled() != wanted)
        m_notifier->setEnabled(wanted);
}

void writeErrorText(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = t.split(QLatin1Char('\n'));
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    ConsoleStream &err = ConsoleStream::standardError();
    // A text that begins with its own "HATA: " (as the consoles show it) gets one prefix.
    static const QString own = QStringLiteral("HATA: ");
    for (const QString &line : std::as_const(lines))
        err.writeLine("HATA|" + (line.startsWith(own) ? line.mid(own.size()) : line).toUtf8());
}
