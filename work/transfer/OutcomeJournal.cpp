#include "transfer/OutcomeJournal.h"

#include "platform/PosixFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace journal {

namespace {

// ---------------------------------------------------------------- reading, a line at a time

// A line that is not whole, where it stands: never held in memory as a whole.
struct Span
{
    int file = 0;
    qint64 offset = 0;
    qint64 length = 0; // without its line break
    bool tail = false; // the file's last line, without a line break
};

// What the files hold, line by line, oldest first.
struct Scan
{
    QList<Line> lines; // the whole ones
    QList<Span> bad;
    QList<Span> whole; // where the whole entries stand
};

// Cuts the bytes of one file into lines as they come, holding one line of at most
// kMaxLineBytes at a time; a longer one is only measured.
class LineCutter
{
public:
    LineCutter(int file, Scan &scan) : m_file(file), m_scan(scan) {}

    void feed(const char *data, qint64 n)
    {
        qint64 i = 0;
        while (i < n) {
            const char *nl = static_cast<const char *>(std::memchr(data + i, '\n', size_t(n - i)));
            const qint64 end = nl ? qint64(nl - data) : n;
            const qint64 len = end - i;
            if (!m_oversize) {
                if (qint64(m_line.size()) + len > kMaxLineBytes) {
                    m_oversize = true;
                    m_line = QByteArray();
                } else {
                    m_line.append(data + i, len);
                }
            }
            m_pos += len;
            i = end;
            if (nl) {
                finish(false);
                ++m_pos;
                ++i;
                m_start = m_pos;
            }
        }
    }
    void end()
    {
        if (m_pos > m_start)
            finish(true);
    }

private:
    void finish(bool tail)
    {
        const Span span{m_file, m_start, m_pos - m_start, tail};
        const bool oversize = m_oversize;
        const QByteArray line = std::exchange(m_line, QByteArray());
        m_oversize = false;
        if (!oversize && line.trimmed().isEmpty())
            return;
        const Line l = oversize ? Line() : parseLine(line);
        if (l.kind == Line::Bad) {
            m_scan.bad.append(span);
            return;
        }
        m_scan.lines.append(l);
        if (l.kind == Line::Kept)
            m_scan.whole.append(span);
    }

    const int m_file;
    Scan &m_scan;
    QByteArray m_line;
    bool m_oversize = false;
    qint64 m_pos = 0, m_start = 0;
};

// Every whole entry that no removal or later entry has replaced, each once, oldest first.
QList<Entry> liveEntries(const QList<Line> &lines)
{
    QList<Entry> entries;
    QSet<QString> seen, gone;
    for (const Line &l : lines) {
        if (l.kind == Line::Kept) {
            if (!seen.contains(l.entry.id)) {
                seen.insert(l.entry.id);
                entries.append(l.entry);
            }
            if (!l.entry.replaces.isEmpty())
                gone.insert(l.entry.replaces);
        } else if (l.kind == Line::Removed) {
            gone.insert(l.id);
        }
    }
    QList<Entry> live;
    for (const Entry &e : std::as_const(entries))
        if (!gone.contains(e.id))
            live.append(e);
    return live;
}
// ---------------------------------------------------------------- files


// Opens a journal file for reading; -1 with the reason when it is there but cannot be read,
// -1 with `exists` false when nothing is there.
int openJournalFile(const QString &path, bool *exists, QString *error)
{
    struct stat st;
    *exists = posixfile::lstatOf(path, &st);
    if (!*exists) {
        if (errno != ENOENT)
            *error = posixfile::systemError(errno);
        return -1;
    }
    if (const QString problem = posixfile::notAFile(st.st_mode); !problem.isEmpty()) {
        *error = problem;
        return -1;
    }
    const int fd = posixfile::openNoFollow(path, O_RDONLY);
    if (fd < 0)
        *error = posixfile::systemError(errno);
    return fd;
}

// Reads the file into the scan as file number `file`; false with the reason.
bool scanFile(int fd, int file, Scan &scan, QString *error)
{
    LineCutter cut(file, scan);
    if (!posixfile::readEach(fd, [&](const char *data, qint64 n) { cut.feed(data, n); })) {
        *error = posixfile::systemError(errno);
        return false;
    }
    cut.end();
    return true;
}

// The names the journal's new files take: "<name>.yeni" (an older program's) and
// "<name>.yeni-<random>".
QStringList newJournalNames(const QString &path)
{
    const QFileInfo fi(path);
    QStringList names;
    for (const QString &n : QDir(fi.absolutePath())
                                .entryList({fi.fileName() + QStringLiteral(".yeni*")},
                                           QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                           QDir::Name))
        names << QDir(fi.absolutePath()).filePath(n);
    return names;
}

QString freshNewName(const QString &path)
{
    return path + QStringLiteral(".yeni-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// The files unreadable lines were set aside in ("<name>.bozuk-...", not one being written).
QStringList asideNames(const QString &path)
{
    const QFileInfo fi(path);
    QStringList names;
    for (const QString &n :
         QDir(fi.absolutePath()).entryList({fi.fileName() + QStringLiteral(".bozuk-*")}, QDir::Files | QDir::Hidden, QDir::Name))
        names << QDir(fi.absolutePath()).filePath(n);
    return names;
}

const QString kWriting = QStringLiteral(".yaziliyor");

// The SHA-256 of a regular file (without following a link); empty when it cannot be read.
QByteArray fileDigest(const QString &path, qint64 *size)
{
    const int fd = posixfile::openNoFollow(path, O_RDONLY);
    if (fd < 0)
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    qint64 total = 0;
    const bool read = posixfile::readEach(fd, [&](const char *data, qint64 n) {
        h.addData(QByteArrayView(data, n));
        total += n;
    });
    ::close(fd);
    if (!read)
        return QByteArray();
    *size = total;
    return h.result();
}

// An older journal named an embedded database by its path alone: where that path still
// reaches the file, the file itself names it too (a hard link or a moved folder reaches it).
void addFileKey(DatabaseIdentity &id)
{
    if (id.keys.size() != 1 || !id.keys.first().startsWith(QLatin1String("sqlite:")))
        return;
    struct stat st;
    if (::stat(QFile::encodeName(id.keys.first().mid(7)).constData(), &st) == 0 && S_ISREG(st.st_mode))
        id.keys.prepend(QStringLiteral("sqlite-dosya:%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
}

} // namespace

Contents parseFiles(const QList<QByteArray> &files)
{
    Scan scan;
    for (int i = 0; i < files.size(); ++i) {
        LineCutter cut(i, scan);
        cut.feed(files.at(i).constData(), files.at(i).size());
        cut.end();
    }
    Contents c;
    c.entries = liveEntries(scan.lines);
    for (const Span &s : std::as_const(scan.bad)) {
        ++c.unreadableLines;
        c.unreadable += files.at(s.file).mid(s.offset, s.length) + '\n';
    }
    return c;
}

// ---------------------------------------------------------------- the file

File::File(const QString &path, const Limits &limits) : m_path(path), m_limits(limits) {}

File::~File()
{
    // What a clean end leaves shows at a glance that nothing waits (a truncation lost with the
    // disk's cache leaves entries that the next start finds recorded).
    struct stat st;
    if (m_usable && m_live.isEmpty() && !m_foreign && ours() && ::fstat(m_fd, &st) == 0 && st.st_size > 0)
        ::ftruncate(m_fd, 0);
    closeFile();
}

bool File::ours() const
{
    struct stat st;
    return m_fd >= 0 && posixfile::lstatOf(m_path, &st) && S_ISREG(st.st_mode) && st.st_dev == m_dev && st.st_ino == m_ino;
}

void File::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_foreign = false;
    m_tornTail = false;
}

File::Loaded File::load(const DatabaseIdentity &database)
{
    Loaded r;
    closeFile();
    m_live.clear();
    m_bySeq.clear();
    m_liveBytes = 0;
    m_compactFailedAt = 0;
    m_compactError.clear();
    m_usable = true;
    m_unusable.clear();
    const auto unreadable = [&](const QString &error) {
        r.readable = false;
        r.error = error;
        m_usable = false;
        m_unusable = error;
        return r;
    };

    // The journal first, then every new one that a kill left before its rename (this program
    // writes one whole before the rename; an older one wrote its newest entry only there):
    // their entries count too. A link in a new one's place is only a name in the way.
    QStringList files{m_path};
    for (const QString &n : newJournalNames(m_path)) {
        struct stat st;
        if (posixfile::lstatOf(n, &st) && S_ISLNK(st.st_mode))
            posixfile::unlinkName(n);
        else
            files << n;
    }
    QList<int> fds;
    const auto closeAll = [&] {
        for (int fd : std::as_const(fds))
            if (fd >= 0)
                ::close(fd);
    };
    Scan scan;
    bool mainExists = false;
    for (int i = 0; i < files.size(); ++i) {
        bool exists = false;
        QString error;
        const int fd = openJournalFile(files.at(i), &exists, &error);
        fds << fd;
        if (i == 0)
            mainExists = exists;
        if (fd < 0 && (exists || !error.isEmpty())) {
            closeAll();
            return unreadable(i == 0 ? error : QDir::toNativeSeparators(files.at(i)) + QStringLiteral(": ") + error);
        }
        if (fd >= 0 && !scanFile(fd, i, scan, &error)) {
            closeAll();
            return unreadable(error);
        }
    }

    // A compaction copy cut short by a kill ends in a piece of a line that the journal or
    // another copy holds whole: nothing is lost there.
    QList<Span> bad;
    for (const Span &s : std::as_const(scan.bad)) {
        bool inJournal = false;
        if (s.file > 0 && s.tail && s.length <= kMaxLineBytes && !scan.whole.isEmpty()) {
            QByteArray piece(s.length, Qt::Uninitialized);
            if (posixfile::preadAll(fds.at(s.file), piece.data(), s.length, s.offset)) {
                for (const Span &w : std::as_const(scan.whole)) {
                    if (w.file == s.file || w.length < s.length)
                        continue;
                    QByteArray head(s.length, Qt::Uninitialized);
                    if (posixfile::preadAll(fds.at(w.file), head.data(), s.length, w.offset) && head == piece) {
                        inJournal = true;
                        break;
                    }
                }
            }
        }
        if (!inJournal)
            bad.append(s);
    }

    for (Entry e : liveEntries(scan.lines)) {
        if (e.database.isEmpty())
            e.database = database;
        else
            addFileKey(e.database);
        r.entries.append(e);
        keepLine(e.id, entryLine(e));
    }

    // Lines set aside by an earlier start that a kill stopped before its compaction are not
    // set aside again; a file being written when a kill came goes (its lines are still here).
    for (const QString &n : asideNames(m_path))
        if (n.endsWith(kWriting))
            posixfile::unlinkName(n);
    r.unreadableLines = int(bad.size());
    if (!bad.isEmpty()) {
        // Set aside before the journal is written anew, so a kill in between loses nothing.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const QString writing = m_path + QStringLiteral(".bozuk-") + stamp + kWriting;
        posixfile::unlinkName(writing);
        const int fd = posixfile::openNoFollow(writing, O_WRONLY | O_CREAT | O_EXCL);
        int failure = fd >= 0 ? 0 : errno;
        QCryptographicHash h(QCryptographicHash::Sha256);
        qint64 total = 0;
        std::vector<char> buf(size_t(1) << 20);
        for (const Span &s : std::as_const(bad)) {
            for (qint64 done = 0; !failure && done < s.length;) {
                const qint64 n = std::min<qint64>(qint64(buf.size()), s.length - done);
                if (!posixfile::preadAll(fds.at(s.file), buf.data(), n, s.offset + done) || !posixfile::writeAll(fd, buf.data(), n))
                    failure = errno;
                h.addData(QByteArrayView(buf.data(), n));
                done += n;
            }
            if (!failure && !posixfile::writeAll(fd, QByteArray(1, '\n')))
                failure = errno;
            h.addData(QByteArrayView("\n", 1));
            total += s.length + 1;
        }
        if (!failure && ::fdatasync(fd) != 0)
            failure = errno;
        if (fd >= 0)
            ::close(fd);
        if (!failure) {
            const QByteArray digest = h.result();
            for (const QString &n : asideNames(m_path)) {
                qint64 size = -1;
                if (!n.endsWith(kWriting) && fileDigest(n, &size) == digest && size == total) {
                    r.aside = n;
                    break;
                }
            }
            // Under a name no other file has: the link fails where one is.
            for (int n = 1; r.aside.isEmpty() && !failure && n < 1000; ++n) {
                const QString name =
                    m_path + QStringLiteral(".bozuk-") + stamp + (n > 1 ? QLatin1Char('-') + QString::number(n) : QString());
                if (::link(QFile::encodeName(writing).constData(), QFile::encodeName(name).constData()) == 0) {
                    r.aside = name;
                    posixfile::syncFolderOf(r.aside);
                } else if (errno != EEXIST) {
                    failure = errno;
                }
            }
            if (r.aside.isEmpty() && !failure)
                failure = EEXIST;
        }
        posixfile::unlinkName(writing);
        if (failure) {
            r.asideError = posixfile::systemError(failure);
            r.aside.clear();
            closeAll();
            // The journal stays as it was; this life keeps its outcomes in memory.
            m_usable = false;
            m_unusable = r.asideError;
            return r;
        }
    }
    closeAll();

    QString error;
    const QStringList newOnes = files.mid(1);
    const auto dropNewOnes = [&] {
        for (const QString &n : newOnes)
            posixfile::unlinkName(n);
        if (!newOnes.isEmpty())
            posixfile::syncFolderOf(m_path);
    };
    if (m_live.isEmpty()) {
        // Nothing to keep: the journal is emptied in place and stays for the next entry.
        if (mainExists && attach(&error)) {
            if (::ftruncate(m_fd, 0) != 0)
                r.compactError = posixfile::systemError(errno);
            m_tornTail = false;
        } else if (mainExists) {
            r.compactError = error;
        }
        dropNewOnes();
    } else if (rewrite(QByteArray(), &error)) {
        // Every whole line of the new ones is in the journal now, on disk.
        dropNewOnes();
    } else {
        r.compactError = error;
        // Appends go on in the journal as it is; the new ones beside it stay for the next
        // start, which reads them again.
        if (mainExists && !attach(&error)) {
            m_usable = false;
            m_unusable = error;
        }
    }
    return r;
}

void File::keepLine(const QString &id, const QByteArray &line)
{
    // An id written twice reads as its first line.
    if (m_live.contains(id))
        return;
    const quint64 seq = m_nextSeq++;
    m_live.insert(id, {seq, line});
    m_bySeq.emplace(seq, id);
    m_liveBytes += line.size() + 1;
}

bool File::dropLine(const QString &id)
{
    const auto it = m_live.find(id);
    if (id.isEmpty() || it == m_live.end())
        return false;
    m_liveBytes -= it->second.size() + 1;
    m_bySeq.erase(it->first);
    m_live.erase(it);
    return true;
}

QByteArray File::liveLines() const
{
    QByteArray bytes;
    for (const auto &[seq, id] : m_bySeq)
        bytes += m_live.value(id).second + '\n';
    return bytes;
}

bool File::rewrite(const QByteArray &extra, QString *error)
{
    // A name of its own: a new journal that an earlier life left is not touched until this
    // one has taken the journal's name.
    const QString next = freshNewName(m_path);
    const int fd = posixfile::openNoFollow(next, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) {
        *error = posixfile::systemError(errno);
        return false;
    }
    const QByteArray bytes = liveLines() + extra;
    const bool written = posixfile::writeAll(fd, bytes) && ::fdatasync(fd) == 0
        && ::rename(QFile::encodeName(next).constData(), QFile::encodeName(m_path).constData()) == 0;
    if (!written) {
        *error = posixfile::systemError(errno);
        ::close(fd);
        posixfile::unlinkName(next);
        return false;
    }
    posixfile::syncFolderOf(m_path);
    closeFile();
    m_fd = fd;
    ::fcntl(m_fd, F_SETFL, O_APPEND);
    struct stat st;
    ::fstat(m_fd, &st);
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    return true;
}

bool File::attach(QString *error)
{
    // Read too: its last byte decides whether a line break must come first.
    const int fd = posixfile::openNoFollow(m_path, O_RDWR | O_APPEND);
    if (fd < 0) {
        *error = posixfile::systemError(errno);
        return false;
    }
    struct stat st;
    if (const QString problem = posixfile::openedNotAFile(fd, &st); !problem.isEmpty()) {
        *error = problem;
        ::close(fd);
        return false;
    }
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)
        last = '\n';
    closeFile();
    m_fd = fd;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    // A line torn at its end must not run into the next one.
    m_tornTail = last != '\n';
    return true;
}

bool File::ensureOpen(const QByteArray &line, QString *error)
{
    if (!m_usable) {
        *error = m_unusable;
        return false;
    }
    struct stat st;
    const bool there = posixfile::lstatOf(m_path, &st);
    if (m_fd >= 0 && there && S_ISREG(st.st_mode) && st.st_dev == m_dev && st.st_ino == m_ino)
        return append(line, true, error);
    if (there && S_ISREG(st.st_mode)) {
        // A journal that is not the one this program holds (put back, or replaced): whatever
        // it holds stays, and this program's entries go after it. It is never emptied, since
        // its other entries are unknown here.
        const bool ours = m_fd >= 0;
        if (!attach(error))
            return false;
        m_foreign = true;
        return append((ours ? liveLines() : QByteArray()) + line, true, error);
    }
    if (there && !S_ISLNK(st.st_mode)) {
        *error = posixfile::notAFile(st.st_mode);
        return false;
    }
    // Nothing there (taken away, or never made), or a link put in its place, which the
    // rename replaces and never follows: the file is written anew.
    return rewrite(line, error);
}

bool File::append(const QByteArray &bytes, bool flush, QString *error)
{
    if (bytes.isEmpty())
        return true;
    struct stat st;
    const off_t before = ::fstat(m_fd, &st) == 0 ? st.st_size : -1;
    const QByteArray out = m_tornTail ? '\n' + bytes : bytes;
    if (posixfile::writeAll(m_fd, out) && (!flush || ::fdatasync(m_fd) == 0)) {
        m_tornTail = false;
        return true;
    }
    *error = posixfile::systemError(errno);
    // A line written in part would run into the next one: it is cut off, or else the next
    // line starts on a line of its own.
    if (before < 0 || ::ftruncate(m_fd, before) != 0)
        m_tornTail = true;
    return false;
}

bool File::add(const Entry &e, QString *error)
{
    const QByteArray line = entryLine(e);
    if (line.size() > kMaxLineBytes) {
        *error = QStringLiteral("kayıt dosyaya yazılamayacak kadar büyük (%1 bayt)").arg(line.size());
        return false;
    }
    if (!ensureOpen(line + '\n', error))
        return false;
    keepLine(e.id, line);
    // The entry it takes the place of is gone from the file's reading from here on: a
    // compaction leaves its line out.
    dropLine(e.replaces);
    return true;
}

bool File::remove(const QStringList &ids, QString *error)
{
    QByteArray lines;
    for (const QString &id : ids)
        if (dropLine(id))
            lines += removalLine(id) + '\n';
    if (lines.isEmpty())
        return true;
    if (!ours()) {
        // Taken away or replaced: what is still kept is written anew, the removals with it.
        return m_live.isEmpty() || ensureOpen(QByteArray(), error);
    }
    // A file that holds no entry any more and has grown is emptied: a truncation lost with
    // the disk's cache leaves entries that the next start finds recorded.
    struct stat st;
    if (m_live.isEmpty() && !m_foreign && ::fstat(m_fd, &st) == 0 && st.st_size + lines.size() > m_limits.emptiedAbove
        && ::ftruncate(m_fd, 0) == 0) {
        m_tornTail = false;
        m_compactFailedAt = 0;
        return true;
    }
    // Removals need no flush: one lost with the disk's cache leaves an entry that the next
    // start finds recorded. They go in before any compaction, so that a kill during it leaves
    // them in the old file as well.
    if (!append(lines, false, error))
        return false;
    compactIfGrown();
    return true;
}

void File::compactIfGrown()
{
    // A foreign file holds lines unknown here: only the next start, which reads them, writes it anew.
    struct stat st;
    if (m_foreign || m_live.isEmpty() || ::fstat(m_fd, &st) != 0)
        return;
    const qint64 size = st.st_size;
    if (size <= m_limits.compactedAbove || size <= m_limits.growth * m_liveBytes
        || (m_compactFailedAt > 0 && size <= 2 * m_compactFailedAt))
        return;
    // The live lines into a new file, flushed, renamed over the name, the folder synced. A kill
    // before the rename leaves the old file whole beside a copy that the next start reads with
    // it (each entry once, a piece cut short is known for one); after it, the name holds them.
    // A power cut before the folder's sync may bring the old file back without the removals,
    // which were not flushed: an entry found again there is one whose row already holds its
    // record, and its post writes nothing.
    QString error;
    if (rewrite(QByteArray(), &error)) {
        m_compactFailedAt = 0;
        m_compactError.clear();
    } else {
        m_compactFailedAt = size;
        m_compactError = error;
    }
}

} // namespace journal
