// The console copy on an inherited stream: a reader that stalls never blocks the writer and
// never gets half a line, the lines that did not fit are reported by one notice once the
// stream takes writes again, a reader that went away ends the copy, not the process.
#include "platform/ConsoleStream.h"

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kNotice = QStringLiteral("NOTICE|%1");

struct Pipe
{
    int read = -1, write = -1;
    explicit Pipe(int size = 0)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        read = fds[0];
        write = fds[1];
        if (size > 0)
            ::fcntl(write, F_SETPIPE_SZ, size);
        ::fcntl(read, F_SETFL, ::fcntl(read, F_GETFL) | O_NONBLOCK); // the test's own end
    }
    ~Pipe()
    {
        closeRead();
        if (write >= 0)
            ::close(write);
    }
    void closeRead()
    {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    // Reads while the event loop turns, until `done` holds or ms have passed.
    QByteArray drain(const std::function<bool(const QByteArray &)> &done, int ms = 5000)
    {
        QByteArray all;
        QElapsedTimer t;
        t.start();
        while (!done(all) && t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            char buf[8192];
            ssize_t n;
            while ((n = ::read(read, buf, sizeof buf)) > 0)
                all.append(buf, n);
        }
        return all;
    }
};

QByteArray numbered(int i)
{
    // Lines of different lengths, so that chunk and line boundaries never line up.
    return QByteArray("satir ") + QByteArray::number(i) + ' ' + QByteArray(i % 97, 'x');
}

} // namespace

class TestConsoleStream : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, nullptr); // as the program has it
    }

    // A reader that reads nothing: the writer goes on at once, keeps what fits, drops the
    // rest; read later, the stream holds whole lines in order, one notice with the number
    // of the dropped ones, then what came after.
    void stalledReader()
    {
        Pipe pipe(4096);
        QVERIFY(pipe.read >= 0);
        ConsoleStream stream(pipe.write, kNotice, 16 * 1024);
        const int count = 2000;
        QElapsedTimer t;
        t.start();
        stream.writeLine(QByteArray(9000, 'L')); // longer than one atomic write
        for (int i = 0; i < count; ++i)
            stream.writeLine(numbered(i));
        QVERIFY2(t.elapsed() < 1000, "the writer waited for the reader");
        QVERIFY(stream.droppedLines() > 0);
        QVERIFY(stream.queuedBytes() <= 16 * 1024);

        QByteArray all = pipe.drain([](const QByteArray &a) { return a.contains("NOTICE|"); });
        stream.writeLine("sonra");
        all += pipe.drain([](const QByteArray &a) { return a.endsWith("sonra\n"); });

        QList<QByteArray> lines = all.split('\n');
        QCOMPARE(lines.takeLast(), QByteArray()); // ends with a line end
        QCOMPARE(lines.takeFirst(), QByteArray(9000, 'L'));
        int next = 0;
        while (!lines.isEmpty() && !lines.first().startsWith("NOTICE|")) {
            QCOMPARE(lines.takeFirst(), numbered(next));
            ++next;
        }
        QVERIFY(next > 0);
        QCOMPARE(lines, (QList<QByteArray>{"NOTICE|" + QByteArray::number(count - next), "sonra"}));
        QCOMPARE(stream.droppedLines(), quint64(0));
        QCOMPARE(stream.queuedBytes(), qsizetype(0));
    }

    // The reader goes away, with lines waiting and with none: the copy ends, the process
    // lives, and later lines cost nothing.
    void readerGoesAway_data()
    {
        QTest::addColumn<bool>("linesWaiting");
        QTest::newRow("lines waiting") << true;
        QTest::newRow("queue empty") << false;
    }
    void readerGoesAway()
    {
        QFETCH(bool, linesWaiting);
        Pipe pipe(4096);
        ConsoleStream stream(pipe.write, kNotice);
        if (linesWaiting) {
            for (int i = 0; i < 500; ++i)
                stream.writeLine(numbered(i));
            QVERIFY(stream.queuedBytes() > 0);
        }
        pipe.closeRead();
        if (linesWaiting) // the notifier sees the reader gone
            QTRY_VERIFY_WITH_TIMEOUT(stream.ended(), 2000);
        stream.writeLine("kimse okumuyor");
        QVERIFY(stream.ended());
        QCOMPARE(stream.queuedBytes(), qsizetype(0));
        QVERIFY(stream.flush(QDeadlineTimer(100)));
    }

    // The end of the process waits for a stalled reader no longer than it is told.
    void flushKeepsItsDeadline()
    {
        Pipe pipe(4096);
        ConsoleStream stream(pipe.write, kNotice);
        for (int i = 0; i < 500; ++i)
            stream.writeLine(numbered(i));
        QElapsedTimer t;
        t.start();
        QVERIFY(!stream.flush(QDeadlineTimer(300)));
        QVERIFY(t.elapsed() >= 250 && t.elapsed() < 2000);
    }

    // Every line of an error text carries the "HATA|" mark.
    void errorTextLines()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        const int saved = ::dup(STDERR_FILENO);
        ::dup2(file.handle(), STDERR_FILENO);
        writeErrorText(QStringLiteral("birinci\r\nikinci\nüçüncü\n"));
        writeErrorText(QString());
        ConsoleStream::standardError().flush(QDeadlineTimer(1000));
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        QFile back(file.fileName());
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(back.readAll()), QStringLiteral("HATA|birinci\nHATA|ikinci\nHATA|üçüncü\nHATA|\n"));
    }
};

QTEST_GUILESS_MAIN(TestConsoleStream)
#include "tst_consolestream.moc"
