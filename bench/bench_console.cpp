// Console lines written to a pane: N writes (default 10,000) of the run's kind of lines (mixed
// colours, every tenth message of two lines), in a pane without a display, in a pane whose
// window is in the tray and in a pane on screen; each also with a console client, which reads
// the whole pane after every line for its "KON:" datagram. The standard-output copy is left
// out: it costs the same in every case. Prints the process's CPU time (user and system) per
// write, the best of three rounds.
//   bench_console [writes]
#include "app/ConsolePane.h"

#include <QApplication>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

enum class Where { NoDisplay, Tray, OnScreen };

// CPU seconds for `writes` lines into a fresh pane.
double oneRound(Where where, bool client, int writes)
{
    QTextEdit edit;
    edit.setReadOnly(true);
    edit.setLineWrapMode(QTextEdit::NoWrap);
    edit.resize(600, 300);
    ConsolePane pane(&edit, QStringLiteral("GUMRUK"));
    pane.setMirror(nullptr);
    pane.setDisplayAvailable(where != Where::NoDisplay);
    if (where != Where::Tray)
        edit.show();
    static const QString colours[] = {QStringLiteral("SIYAH"), QStringLiteral("YESIL"), QStringLiteral("KIRMIZI"),
                                      QStringLiteral("")};
    qsizetype read = 0;
    const double start = cpuSeconds();
    for (int i = 0; i < writes; ++i) {
        const QString text = i % 10 == 9 ? QStringLiteral("HATA: %1\r\nServis çağrılamadı.").arg(i)
                                         : QStringLiteral("Mesaj gönderildi. RefID: 12345-%1 GUID: 0a1b2c3d").arg(i);
        pane.write(text, colours[i % 4]);
        if (client)
            read += pane.text().size();
    }
    const double used = cpuSeconds() - start;
    if (client && read == 0)
        std::fprintf(stderr, "the client read nothing\n");
    return used;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int writes = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 10000;
    struct Case
    {
        const char *name;
        Where where;
        bool client;
    };
    const Case cases[] = {
        {"no display", Where::NoDisplay, false},        {"no display, console client", Where::NoDisplay, true},
        {"window in the tray", Where::Tray, false},     {"window in the tray, console client", Where::Tray, true},
        {"on screen", Where::OnScreen, false},          {"on screen, console client", Where::OnScreen, true},
    };
    std::printf("%d writes per round, best of 3\n", writes);
    for (const Case &c : cases) {
        double best = -1;
        for (int round = 0; round < 3; ++round) {
            const double s = oneRound(c.where, c.client, writes);
            if (best < 0 || s < best)
                best = s;
        }
        std::printf("%-36s CPU %8.3f s = %7.2f us per write\n", c.name, best, best * 1e6 / writes);
        std::fflush(stdout);
    }
    return 0;
}
