#pragma once
// The journal of accepted outcomes beside the executable: one line per event (JournalLine),
// appended and flushed before the post it guards can wait on anybody. Keeping or removing an
// entry costs one append whatever the journal holds. The file stays bounded by what it holds:
// one that holds no entry is emptied, one that has grown well past its entries' lines is
// written anew (compacted) while the program runs, and the start writes it anew too; an
// emptied file stays for the next entry.
//
// No file of the journal is reached through a link: every name is opened without following
// one, and a new file is always created anew. No file is deleted while it holds a whole line
// that is not yet in a flushed replacement.
#include "platform/db/Database.h"
#include "transfer/JournalLine.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QString>

#include <map>
#include <utility>
#include <sys/types.h>

// The journal of accepted outcomes, a working file beside the executable.
inline const QString kBekleyenKayitDosyasi = QStringLiteral("bekleyenkayitlar.jsonl");

namespace journal {

// The longest line an entry can be (an outcome's values are the short texts of an answer;
// one that would make a longer line is kept in memory, with a red line): longer lines are set
// aside unread, so that reading the journal never holds more than this of a line.
constexpr qint64 kMaxLineBytes = 16ll * 1024 * 1024;

// What journal files hold together: every whole entry that no removal or later entry has
// replaced, each once, oldest first; the lines that are not whole.
struct Contents
{
    QList<Entry> entries;
    QByteArray unreadable; // the lines, each with its line break
    int unreadableLines = 0;
};
Contents parseFiles(const QList<QByteArray> &files);

// When the file is cut back to what it holds. A compaction writes the live lines once for at
// least (growth - 1) times their bytes appended since, so its cost per call stays small.
struct Limits
{
    qint64 emptiedAbove = 64 * 1024;     // a file that holds no entry is emptied past this
    qint64 compactedAbove = 1024 * 1024; // a file is written anew past this ...
    qint64 growth = 4;                   // ... when it is more than this many times its entries' lines
};

class File
{
public:
    explicit File(const QString &path, const Limits &limits = Limits());
    // A file that holds no entry of this life is left empty (not a foreign one).
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    const QString &path() const { return m_path; }

    struct Loaded
    {
        // False: the journal is there but cannot be read (a folder, a link, no permission): it
        // is left as it is and this life writes none (`error` says why).
        bool readable = true;
        QString error;
        QList<Entry> entries; // every whole entry not removed, oldest first, each once
        int unreadableLines = 0;
        QString aside;        // where the unreadable lines were set aside
        QString asideError;   // why they could not be (the journal is then left as it was)
        QString compactError; // why the journal could not be written anew
    };
    // Reads the journal and every new one that a kill left unrenamed, sets unreadable lines
    // aside in "<name>.bozuk-<yyyyMMdd-HHmmss>" (the file that already holds them when an
    // earlier start set them aside), and writes the entries anew as the whole journal; an
    // entry of an older journal, which names no database, is `database`'s from then on.
    Loaded load(const DatabaseIdentity &database);

    // Appends the entry, flushed to disk (with its folder when the file is new). False with
    // the reason when it cannot; the journal then reads as it was.
    bool add(const Entry &e, QString *error);
    // Appends the removal of the entries; a file that no longer holds any entry is emptied
    // once it has grown, one that has grown past its limits is written anew. False with the
    // reason (the entries then stay in the file, and the next start finds them recorded).
    bool remove(const QStringList &ids, QString *error);

    // Why the last compaction while the program ran could not be made (the file then goes on
    // as it is, and the next start writes it anew); empty when it was.
    const QString &compactionError() const { return m_compactError; }

private:
    // Writes `line` (flushed) into the file at the name, whatever became of it meanwhile.
    bool ensureOpen(const QByteArray &line, QString *error);
    // The kept lines and `extra` written whole into a new file, which then takes the name.
    bool rewrite(const QByteArray &extra, QString *error);
    // Appends to the regular file at the name as it is.
    bool attach(QString *error);
    // Appends whole lines; `flush`: on disk when this returns. A write that fails part-way is
    // cut back, or the next line starts on a line of its own.
    bool append(const QByteArray &bytes, bool flush, QString *error);
    void closeFile();
    void keepLine(const QString &id, const QByteArray &line);
    bool dropLine(const QString &id);
    QByteArray liveLines() const;
    // Writes the file anew when it has grown past its limits.
    void compactIfGrown();
    // True when the name still reaches the file this program appends to.
    bool ours() const;

    QString m_path;
    Limits m_limits;
    int m_fd = -1;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    bool m_foreign = false; // the file holds entries of somebody else's too: it is never emptied
    bool m_tornTail = false; // the file ends in a line cut short: the next line starts anew
    bool m_usable = true;
    QString m_unusable;
    // The lines of the entries the file holds that no removal has followed: by id, and by
    // the order they came in.
    QHash<QString, std::pair<quint64, QByteArray>> m_live;
    std::map<quint64, QString> m_bySeq;
    quint64 m_nextSeq = 0;
    qint64 m_liveBytes = 0; // of m_live's lines, with their line breaks
    // The size at which a compaction last failed: not tried again before the file doubles.
    qint64 m_compactFailedAt = 0;
    QString m_compactError;
};

} // namespace journal
