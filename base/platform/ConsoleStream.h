#pragma once
#include <QByteArray>
#include <QDeadlineTimer>
#include <QMutex>
#include <QPointer>
#include <QString>

#include <deque>

class QSocketNotifier;

// The copy of the program's lines on an inherited stream (standard output or error), which
// a shell, `tee` or a log shipper reads. Whatever the reader does, the copy never ends the
// program or blocks its thread:
// - whole lines go into a bounded queue and are written with write(2) only while poll(2)
//   says the stream is writable, at most PIPE_BUF bytes at a time and whole lines per write
//   where they fit, so that a pipe never takes half a line and never blocks the writer; the
//   rest waits for a write notifier of the event loop. The file description stays as it
//   was inherited (no O_NONBLOCK: the shell or `tee` shares it);
// - a line that does not fit into the queue is dropped and counted, and so are the lines
//   after it until the stream takes writes again: then one notice line says how many were
//   dropped, and the copy goes on;
// - a reader that went away (EPIPE; SIGPIPE is ignored) ends the copy, not the program.
// Safe to call from any thread; the notifier lives on the application's thread.
class ConsoleStream
{
public:
    static constexpr qsizetype DefaultCapacity = 1024 * 1024;

    // noticeFormat: the line that reports dropped lines, "%1" their number.
    ConsoleStream(int fd, const QString &noticeFormat, qsizetype capacity = DefaultCapacity);
    ~ConsoleStream();
    ConsoleStream(const ConsoleStream &) = delete;
    ConsoleStream &operator=(const ConsoleStream &) = delete;

    // The process's standard output (console lines) and standard error ("HATA|" lines).
    static ConsoleStream &standardOutput();
    static ConsoleStream &standardError();

    // The program's set-up, first thing in main(): SIGPIPE ignored; a closed descriptor
    // 0, 1 or 2 opened on /dev/null (else the next file opened would take it and receive the
    // console copy); Qt's messages written to standard error through this queue; at exit both
    // streams get at most one second together.
    static void setUpProcess();

    // One line (a "\n" is added).
    void writeLine(const QByteArray &line);
    // The line as the stream gets it: with its "\n", and on the systemd journal's stream
    // (JOURNAL_STREAM names this descriptor) with the priority prefix of sd-daemon(3) that the
    // journal reads: "<3>" for an error line ("HATA|..."), "<4>" for a red console line,
    // "<6>" for the rest.
    QByteArray framed(const QByteArray &line) const;
    bool journal() const { return m_journal; }
    // Writes until the queue is empty or the deadline has passed; true when nothing is left.
    bool flush(QDeadlineTimer deadline);

    qsizetype queuedBytes() const;
    quint64 droppedLines() const; // dropped and not yet reported by a notice
    bool ended() const;           // the reader went away: nothing more is written

private:
    void pumpLocked();
    void armLocked();
    void clearLocked(bool countAsDropped);
    void appendLocked(QByteArray entry);
    void noticeLocked(); // queues the notice of the dropped lines when it fits

    const int m_fd;
    const QString m_noticeFormat;
    const qsizetype m_capacity;
    const bool m_journal;
    mutable QMutex m_mutex;
    std::deque<QByteArray> m_lines; // each with its "\n"
    qsizetype m_offset = 0;         // bytes of the first line already written
    qsizetype m_bytes = 0;          // bytes of the queued lines
    quint64 m_dropped = 0;
    bool m_ended = false;
    QPointer<QSocketNotifier> m_notifier;
};

// An error text on standard error, every line of it as "HATA|<line>" (a line's own leading
// "HATA: " dropped: one prefix).
void writeErrorText(const QString &text);
