// Runs the journal's script (JournalScript.h) on the journal named by its argument, with the
// script's limits: before each step it notes the step in the kill log (DOVREK_KILL_LOG) and
// after it writes "<step> ok" to standard output, so that a test that kills it at one file
// operation knows which step the kill came in. Exits 3 when a step fails.
#include "JournalScript.h"

#include <QByteArray>
#include <QFile>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

void say(int fd, const QByteArray &line)
{
    const char *p = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n <= 0)
            return;
        p += n;
        left -= n;
    }
}

void noteStep(int i)
{
    const char *log = std::getenv("DOVREK_KILL_LOG");
    if (!log)
        return;
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    say(fd, "step " + QByteArray::number(i) + '\n');
    ::close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const QList<journalscript::Step> steps = journalscript::steps();
    journal::File file(QFile::decodeName(argv[1]), journalscript::limits());
    for (int i = 0; i < steps.size(); ++i) {
        const journalscript::Step &s = steps.at(i);
        noteStep(i);
        QString error;
        bool done = true;
        if (s.kind == journalscript::Step::Load) {
            const journal::File::Loaded r = file.load(DatabaseIdentity::fromLegacy(QStringLiteral("sqlite:/veri/tarvo.db")));
            done = r.readable && r.compactError.isEmpty();
        } else if (s.kind == journalscript::Step::Add) {
            done = file.add(journalscript::entry(s.ref, s.replaces), &error);
        } else {
            QStringList ids;
            for (const QString &r : s.refs)
                ids << journalscript::entry(r).id;
            done = file.remove(ids, &error) && file.compactionError().isEmpty();
        }
        if (!done) {
            say(2, "step " + QByteArray::number(i) + ": " + error.toUtf8() + '\n');
            return 3;
        }
        say(1, QByteArray::number(i) + " ok\n");
    }
    return 0;
}
