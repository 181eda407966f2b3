// The journal of accepted outcomes as files: what a kill or a power cut can leave (torn lines,
// a new journal not yet renamed, removals not yet written), links at every name it uses,
// another journal put at its name, an older journal's lines, and the tables it accepts; the
// file bounded by what it holds while the program runs, and killed at each file operation of
// a life that writes it anew.
#include "JournalScript.h"
#include "support/SmallFileSystem.h"
#include "transfer/AcceptedOutcome.h"
#include "transfer/OutcomeJournal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const DatabaseIdentity kDb = DatabaseIdentity::fromLegacy(QStringLiteral("sqlite:/veri/tarvo.db"));

AcceptedOutcome outcome(const QString &ref, int key, const QString &table = QStringLiteral("WSMESAJQUE"),
                        const QString &keyField = QStringLiteral("WSMESAJQUEID"))
{
    AcceptedOutcome o(ref);
    o.guid = QStringLiteral("G-") + ref;
    OutcomeRow r;
    r.table = table;
    r.keyField = keyField;
    r.key = key;
    r.values.append({QStringLiteral("DURUM"), 17, true});
    r.values.append({QStringLiteral("CEVAP"), QByteArray("<a>ç</a>"), false});
    r.state.append({QStringLiteral("DURUM"), QStringLiteral("10")});
    r.version.append({QStringLiteral("SURUM"), QCryptographicHash::hash(ref.toUtf8(), QCryptographicHash::Sha256)});
    o.rows.append(r);
    return o;
}

journal::Entry entry(const QString &ref, int key, const DatabaseIdentity &db = kDb)
{
    return journal::Entry{journal::newId(), db, QString(), outcome(ref, key)};
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

QStringList references(const QList<journal::Entry> &entries)
{
    QStringList refs;
    for (const journal::Entry &e : entries)
        refs << e.outcome.reference;
    return refs;
}

QStringList referencesIn(const QString &path)
{
    return references(journal::parseFiles({readAll(path)}).entries);
}

// What the next start reads: the journal with every new one beside it.
journal::Contents contentsAt(const QString &path)
{
    QList<QByteArray> files{readAll(path)};
    const QFileInfo fi(path);
    for (const QString &n : QDir(fi.absolutePath()).entryList({fi.fileName() + QStringLiteral(".yeni*")}, QDir::Files))
        files << readAll(QDir(fi.absolutePath()).filePath(n));
    return journal::parseFiles(files);
}

// An entry whose line is longer than a page of the file system, so that a write of it
// meets a full disk part-way.
journal::Entry longEntry(const QString &ref, int key)
{
    journal::Entry e = entry(ref, key);
    e.outcome.rows[0].values.append({QStringLiteral("UZUN"), QString(6000, QLatin1Char('u')), false});
    return e;
}

// The inode and size of the file at the name (0 and -1 when none is there).
std::pair<ino_t, qint64> inodeAndSize(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, -1};
    return {st.st_ino, qint64(st.st_size)};
}

QSet<QString> referenceSet(const QList<journal::Entry> &entries)
{
    const QStringList refs = references(entries);
    return QSet<QString>(refs.begin(), refs.end());
}

bool holdsNothing(const QString &path)
{
    return contentsAt(path).entries.isEmpty();
}

QString sorted(const QSet<QString> &set)
{
    QStringList l(set.begin(), set.end());
    l.sort();
    return l.join(QLatin1Char(','));
}

} // namespace

class TestOutcomeJournal : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path, m_target;
    const QByteArray m_targetBytes = "başkasının dosyası\n";

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden))
            QFile::remove(QDir(m_dir.path()).filePath(name));
        m_path = QDir(m_dir.path()).filePath(kBekleyenKayitDosyasi);
        m_target = QDir(m_dir.path()).filePath(QStringLiteral("hedef.txt"));
        writeAll(m_target, m_targetBytes);
    }

    // An entry read back is the entry written, with every kind of value; a removal takes it out.
    void roundTrip()
    {
        journal::Entry e = entry(QStringLiteral("R-1"), 1);
        e.outcome.rows[0].values.append({QStringLiteral("ZAMAN"), QDateTime(QDate(2024, 3, 6), QTime(9, 1, 2, 345)), true});
        e.outcome.rows[0].values.append({QStringLiteral("BOS"), QVariant(), false});
        e.outcome.rows[0].values.append({QStringLiteral("BIT"), true, false});
        e.outcome.rows[0].values.append({QStringLiteral("METIN"), QStringLiteral("İğdır ışık"), false});
        e.outcome.medos = true;
        e.outcome.guidList.append(GuidListEntry{5, QStringLiteral("G"), QStringLiteral("R"), 1});
        journal::File f(m_path);
        QVERIFY(f.load(kDb).readable);
        QString error;
        QVERIFY2(f.add(e, &error), qPrintable(error));
        const QList<journal::Entry> back = journal::parseFiles({readAll(m_path)}).entries;
        QCOMPARE(back.size(), 1);
        QCOMPARE(back.first().id, e.id);
        QCOMPARE(back.first().database, kDb);
        QVERIFY(back.first().outcome.medos);
        QCOMPARE(back.first().outcome.guidList.size(), 1);
        const OutcomeRow &r = back.first().outcome.rows.first();
        QCOMPARE(r.values.size(), e.outcome.rows.first().values.size());
        for (qsizetype i = 0; i < r.values.size(); ++i) {
            QCOMPARE(r.values.at(i).field, e.outcome.rows.first().values.at(i).field);
            QCOMPARE(r.values.at(i).value, e.outcome.rows.first().values.at(i).value);
            QCOMPARE(r.values.at(i).least, e.outcome.rows.first().values.at(i).least);
        }
        QCOMPARE(r.version.first().digest, e.outcome.rows.first().version.first().digest);
        QVERIFY(f.remove({e.id}, &error));
        // The emptied file stays for the next entry, which then costs one append.
        QVERIFY(QFileInfo::exists(m_path));
        QVERIFY(referencesIn(m_path).isEmpty());
    }

    // The tables of the outcomes are the ones the journal reads back, and no other.
    void onlyTheOutcomeTables()
    {
        QVERIFY(!outcomeTables().isEmpty());
        for (const OutcomeTable &t : outcomeTables()) {
            const journal::Line l = journal::parseLine(journal::entryLine(
                journal::Entry{journal::newId(), kDb, QString(), outcome(QStringLiteral("R"), 1, t.table, t.keyField)}));
            QVERIFY2(l.kind == journal::Line::Kept, qPrintable(t.table));
        }
        for (const auto &[table, key] : QList<std::pair<QString, QString>>{{QStringLiteral("DOSYALAR"), QStringLiteral("DOSYAID")},
                                                                           {QStringLiteral("WSMESAJ"), QStringLiteral("WSREFID")},
                                                                           {QStringLiteral("WSMESAJ; DROP TABLE X"), QStringLiteral("WSMESAJID")}})
            QVERIFY2(journal::parseLine(journal::entryLine(journal::Entry{journal::newId(), kDb, QString(),
                                                                          outcome(QStringLiteral("R"), 1, table, key)}))
                             .kind
                         == journal::Line::Bad,
                     qPrintable(table));
    }

    // Whole lines are read, the torn one set aside (never dropped), the journal written anew
    // without it; a line whose checksum does not hold is torn too.
    void tornLines_data()
    {
        QTest::addColumn<bool>("atTheEnd");
        QTest::newRow("at the end, no line break") << true;
        QTest::newRow("between whole lines") << false;
    }
    void tornLines()
    {
        QFETCH(bool, atTheEnd);
        const QByteArray a = journal::entryLine(entry(QStringLiteral("A"), 1));
        const QByteArray b = journal::entryLine(entry(QStringLiteral("B"), 2));
        QByteArray c = journal::entryLine(entry(QStringLiteral("C"), 3));
        c.truncate(c.size() / 2);
        writeAll(m_path, atTheEnd ? a + '\n' + b + '\n' + c : a + '\n' + c + '\n' + b + '\n');
        journal::File f(m_path);
        const journal::File::Loaded r = f.load(kDb);
        QVERIFY(r.readable);
        QCOMPARE(references(r.entries), (QStringList{"A", "B"}));
        QCOMPARE(r.unreadableLines, 1);
        QVERIFY(r.aside.startsWith(m_path + QStringLiteral(".bozuk-")));
        QCOMPARE(readAll(r.aside), c + '\n');
        QCOMPARE(referencesIn(m_path), (QStringList{"A", "B"}));
        QVERIFY(!readAll(m_path).contains(c));

        // A flipped byte fails the checksum.
        QByteArray flipped = journal::entryLine(entry(QStringLiteral("D"), 4));
        flipped[flipped.size() - 5] = flipped.at(flipped.size() - 5) == 'x' ? 'y' : 'x';
        QCOMPARE(journal::parseLine(flipped).kind, journal::Line::Bad);
    }

    // Entries leave with their removal, or when a later entry takes their place; the file
    // stays with none, and the next start empties it.
    void removalsAndReplacements()
    {
        journal::File f(m_path);
        QVERIFY(f.load(kDb).readable);
        const journal::Entry a = entry(QStringLiteral("A"), 1), b = entry(QStringLiteral("B"), 2), c = entry(QStringLiteral("C"), 3);
        journal::Entry d = entry(QStringLiteral("D"), 2);
        d.replaces = b.id;
        QString error;
        for (const journal::Entry &e : {a, b, c})
            QVERIFY(f.add(e, &error));
        QVERIFY(f.remove({a.id}, &error));
        QVERIFY(f.add(d, &error));
        QCOMPARE(referencesIn(m_path), (QStringList{"C", "D"}));

        journal::File again(m_path);
        QCOMPARE(references(again.load(kDb).entries), (QStringList{"C", "D"}));
        QVERIFY(again.remove({c.id, d.id}, &error));
        QVERIFY(referencesIn(m_path).isEmpty());
        journal::File third(m_path);
        QVERIFY(third.load(kDb).entries.isEmpty());
        QCOMPARE(QFileInfo(m_path).size(), 0);
    }

    // What this reader makes of a line a later program wrote: a field it does not know, in the
    // entry, its database or its outcome, is passed over and the entry read; a line of another
    // version is unreadable (set aside at the start, its row then sent again), so a later
    // program that changes the lines must not be rolled back over a journal that holds entries.
    void linesOfALaterProgram_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("read");
        QTest::newRow("a field in the entry") << QStringLiteral("entry") << true;
        QTest::newRow("a field in its database") << QStringLiteral("db") << true;
        QTest::newRow("a field in its outcome") << QStringLiteral("outcome") << true;
        QTest::newRow("another version") << QStringLiteral("version") << false;
    }
    void linesOfALaterProgram()
    {
        QFETCH(QString, change);
        QFETCH(bool, read);
        const journal::Entry e = entry(QStringLiteral("A"), 1);
        const QByteArray line = journal::entryLine(e);
        const QByteArray head = "{\"sum\":\"";
        const QByteArray between = "\",\"kayit\":";
        const qsizetype payloadAt = head.size() + 32 + between.size();
        QVERIFY(line.startsWith(head) && line.mid(head.size() + 32, between.size()) == between);
        QJsonObject p = QJsonDocument::fromJson(line.mid(payloadAt, line.size() - payloadAt - 1)).object();
        QVERIFY(!p.isEmpty());
        if (change == QLatin1String("entry")) {
            p.insert(QStringLiteral("kurulum"), QStringLiteral("k-1"));
        } else if (change == QLatin1String("db")) {
            QJsonObject db = p.value(QStringLiteral("db")).toObject();
            db.insert(QStringLiteral("kimlik"), QJsonArray{QStringLiteral("x"), 2});
            p.insert(QStringLiteral("db"), db);
        } else if (change == QLatin1String("outcome")) {
            QJsonObject o = p.value(QStringLiteral("outcome")).toObject();
            o.insert(QStringLiteral("yeni"), true);
            p.insert(QStringLiteral("outcome"), o);
        } else {
            p.insert(QStringLiteral("v"), 3);
        }
        const QByteArray payload = QJsonDocument(p).toJson(QJsonDocument::Compact);
        const QByteArray later =
            head + QCryptographicHash::hash(payload, QCryptographicHash::Sha256).left(16).toHex() + between + payload + '}';
        const journal::Line l = journal::parseLine(later);
        QCOMPARE(l.kind == journal::Line::Kept, read);
        if (read) {
            QCOMPARE(l.entry.id, e.id);
            QCOMPARE(l.entry.database, kDb);
            QCOMPARE(l.entry.outcome.reference, QStringLiteral("A"));
            QCOMPARE(l.entry.outcome.rows.size(), 1);
        }
    }

    // A kill between the new journal's writing and its rename leaves it beside the old one:
    // both are read, each entry once (an older program wrote its newest entry only there).
    void newJournalNotRenamed()
    {
        const journal::Entry a = entry(QStringLiteral("A"), 1), b = entry(QStringLiteral("B"), 2);
        writeAll(m_path, journal::entryLine(a) + '\n');
        writeAll(m_path + QStringLiteral(".yeni"), journal::entryLine(a) + '\n' + journal::entryLine(b) + '\n');
        journal::File f(m_path);
        QCOMPARE(references(f.load(kDb).entries), (QStringList{"A", "B"}));
        QVERIFY(!QFileInfo::exists(m_path + QStringLiteral(".yeni")));
        QCOMPARE(referencesIn(m_path), (QStringList{"A", "B"}));
    }

    // An older journal's entry names no database: it is the database of the first start that
    // reads it, and stays that database's.
    void olderJournal()
    {
        const QByteArray digest(32, '\x07');
        const QByteArray v1 = "{\"v\":1,\"reference\":\"ESKI\",\"guid\":\"G-E\",\"rows\":[{\"table\":\"WSMESAJ\",\"keyField\":\"WSMESAJID\","
                              "\"key\":[\"i\",\"4\"],\"values\":[[\"WSSTATU\",[\"i\",\"17\"],true]],\"removed\":false,"
                              "\"state\":[[\"WSSTATU\",\"10\"]],\"version\":[\"WSTIPI\",\"WSMESAJXML\"],\"digest\":\""
            + digest.toHex() + "\"}],\"guidList\":[]}";
        writeAll(m_path, v1 + '\n');
        {
            journal::File f(m_path);
            const journal::File::Loaded r = f.load(kDb);
            QCOMPARE(r.entries.size(), 1);
            QCOMPARE(r.entries.first().database, kDb);
            QCOMPARE(r.entries.first().outcome.rows.first().legacyFields, (QStringList{"WSTIPI", "WSMESAJXML"}));
            QCOMPARE(r.entries.first().outcome.rows.first().legacyDigest, digest);
        }
        journal::File later(m_path);
        const journal::File::Loaded r = later.load(DatabaseIdentity::fromLegacy(QStringLiteral("sqlite:/baska/tarvo.db")));
        QCOMPARE(r.entries.size(), 1);
        QCOMPARE(r.entries.first().database, kDb);
        QCOMPARE(r.entries.first().outcome.rows.first().legacyDigest, digest);
    }

    // A link at any name the journal uses is never followed: its target stays as it was.
    void linkAtEachName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("the journal, at start-up") << QStringLiteral("start");
        QTest::newRow("the journal, while the program runs") << QStringLiteral("running");
        QTest::newRow("the new journal") << QStringLiteral("yeni");
        QTest::newRow("the lines set aside") << QStringLiteral("bozuk");
    }
    void linkAtEachName()
    {
        QFETCH(QString, name);
        const QByteArray target = QFile::encodeName(m_target);
        const journal::Entry a = entry(QStringLiteral("A"), 1), b = entry(QStringLiteral("B"), 2);
        QString error;
        if (name == QLatin1String("start")) {
            QCOMPARE(::symlink(target.constData(), QFile::encodeName(m_path).constData()), 0);
            journal::File f(m_path);
            const journal::File::Loaded r = f.load(kDb);
            QVERIFY(!r.readable);
            QVERIFY2(r.error.contains(QStringLiteral("bağlantı")), qPrintable(r.error));
            QVERIFY(!f.add(a, &error));
            QVERIFY(QFileInfo(m_path).isSymLink());
        } else if (name == QLatin1String("running")) {
            journal::File f(m_path);
            QVERIFY(f.load(kDb).readable);
            QVERIFY(f.add(a, &error));
            QVERIFY(QFile::remove(m_path));
            QCOMPARE(::symlink(target.constData(), QFile::encodeName(m_path).constData()), 0);
            QVERIFY2(f.add(b, &error), qPrintable(error));
            QVERIFY(!QFileInfo(m_path).isSymLink());
            QCOMPARE(referencesIn(m_path), (QStringList{"A", "B"}));
        } else if (name == QLatin1String("yeni")) {
            writeAll(m_path, journal::entryLine(a) + '\n');
            QCOMPARE(::symlink(target.constData(), QFile::encodeName(m_path + QStringLiteral(".yeni")).constData()), 0);
            journal::File f(m_path);
            QCOMPARE(references(f.load(kDb).entries), QStringList{"A"});
            QVERIFY(f.add(b, &error));
            QVERIFY(!QFileInfo(m_path + QStringLiteral(".yeni")).isSymLink());
            QCOMPARE(referencesIn(m_path), (QStringList{"A", "B"}));
        } else {
            writeAll(m_path, journal::entryLine(a) + "\nçöp\n");
            // Links at the names the next seconds would give.
            const QDateTime now = QDateTime::currentDateTime();
            QStringList links;
            for (int s = 0; s < 4; ++s) {
                const QString link = m_path + QStringLiteral(".bozuk-") + now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss"));
                QCOMPARE(::symlink(target.constData(), QFile::encodeName(link).constData()), 0);
                links << link;
            }
            journal::File f(m_path);
            const journal::File::Loaded r = f.load(kDb);
            QCOMPARE(references(r.entries), QStringList{"A"});
            QVERIFY2(!r.aside.isEmpty(), qPrintable(r.asideError));
            QVERIFY(!links.contains(r.aside));
            QVERIFY(!QFileInfo(r.aside).isSymLink());
            QCOMPARE(readAll(r.aside), QByteArray("çöp\n"));
        }
        QCOMPARE(readAll(m_target), m_targetBytes);
    }

    // A disk that fills up at each write of the journal: a write that fails part-way leaves
    // no piece of a line behind (the next line reads whole), a removal that fails leaves its
    // entries (found recorded later), a compaction that cannot write its copy deletes nothing
    // whose lines are only there; every entry reported kept is read back.
    void fullFileSystem_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("entry") << QStringLiteral("entry");
        QTest::newRow("removal") << QStringLiteral("removal");
        QTest::newRow("compaction") << QStringLiteral("compaction");
    }
    void fullFileSystem()
    {
        QFETCH(QString, write);
        FullDisk disk(QStringLiteral("1m"));
        if (!disk.mounted())
            QSKIP("no tmpfs can be mounted here (needs root and a mount namespace of its own)");
        const QString path = QDir(disk.path()).filePath(kBekleyenKayitDosyasi);
        QString error;
        QStringList kept;
        QList<journal::Entry> many;
        {
            journal::File f(path);
            QVERIFY(f.load(kDb).readable);
            for (int i = 0; i < 40; ++i) {
                many << longEntry(QStringLiteral("M%1").arg(i), 100 + i);
                QVERIFY2(f.add(many.last(), &error), qPrintable(error));
                kept << many.last().outcome.reference;
            }
            if (write == QLatin1String("compaction")) {
                // An entry that only a new journal beside it holds (a kill before its rename).
                writeAll(path + QStringLiteral(".yeni"), journal::entryLine(longEntry(QStringLiteral("YALNIZ"), 1)) + '\n');
                kept << QStringLiteral("YALNIZ");
            }
            disk.fill();
            if (write == QLatin1String("entry")) {
                QVERIFY(!f.add(longEntry(QStringLiteral("YOK"), 2), &error));
                QVERIFY2(error.contains(QStringLiteral("space")) || error.contains(QStringLiteral("alan")), qPrintable(error));
            } else if (write == QLatin1String("removal")) {
                // All but the last, so that the file still holds an entry and is not emptied:
                // one write of 39 removal lines, longer than the page the file has left.
                QStringList ids;
                for (const journal::Entry &e : many.first(many.size() - 1))
                    ids << e.id;
                QVERIFY(!f.remove(ids, &error));
            }
            if (write != QLatin1String("compaction")) {
                const journal::Contents c = contentsAt(path);
                QCOMPARE(c.unreadableLines, 0);
                QCOMPARE(references(c.entries), kept);
                disk.free();
                QVERIFY2(f.add(entry(QStringLiteral("SONRA"), 3), &error), qPrintable(error));
                kept << QStringLiteral("SONRA");
            }
        }
        if (write == QLatin1String("compaction")) {
            journal::File f(path);
            const journal::File::Loaded r = f.load(kDb);
            QCOMPARE(references(r.entries), kept);
            QVERIFY(!r.compactError.isEmpty());
            QVERIFY(QFileInfo::exists(path + QStringLiteral(".yeni")));
            disk.free();
        }
        const journal::Contents c = contentsAt(path);
        QCOMPARE(c.unreadableLines, 0);
        QCOMPARE(references(c.entries), kept);
        journal::File next(path);
        const journal::File::Loaded r = next.load(kDb);
        QCOMPARE(r.unreadableLines, 0);
        QCOMPARE(references(r.entries), kept);
        QVERIFY(r.compactError.isEmpty());
        QCOMPARE(QDir(disk.path()).entryList({kBekleyenKayitDosyasi + QStringLiteral(".*")}, QDir::Files), QStringList());
    }

    // A full disk when the running program writes the journal anew: the removals that made it
    // grow are in, the copy that could not be written is gone, the journal goes on as it was
    // and holds what it held; once the disk has room again a later removal writes it anew.
    void fullDiskWhileRewriting()
    {
        FullDisk disk(QStringLiteral("1m"));
        if (!disk.mounted())
            QSKIP("no tmpfs can be mounted here (needs root and a mount namespace of its own)");
        const QString path = QDir(disk.path()).filePath(kBekleyenKayitDosyasi);
        journal::Limits limits;
        limits.emptiedAbove = 4096;
        limits.compactedAbove = 16 * 1024;
        journal::File f(path, limits);
        QVERIFY(f.load(kDb).readable);
        QString error;
        QStringList kept;
        QStringList gone;
        for (int i = 0; i < 6; ++i) {
            const journal::Entry e = longEntry(QStringLiteral("L%1").arg(i), 10 + i);
            QVERIFY(f.add(e, &error));
            gone << e.id;
        }
        // Small entries that stay, until the file's last page has room for the removals.
        for (int i = 0; kept.isEmpty() || QFileInfo(path).size() % 4096 == 0 || QFileInfo(path).size() % 4096 > 3000; ++i) {
            QVERIFY(i < 20);
            QVERIFY(f.add(entry(QStringLiteral("K%1").arg(i), 100 + i), &error));
            kept << QStringLiteral("K%1").arg(i);
        }
        const ino_t before = inodeAndSize(path).first;
        disk.fill();
        QVERIFY2(f.remove(gone, &error), qPrintable(error));
        QVERIFY(!f.compactionError().isEmpty());
        QCOMPARE(inodeAndSize(path).first, before);
        QCOMPARE(QDir(disk.path()).entryList({kBekleyenKayitDosyasi + QStringLiteral(".*")}, QDir::Files), QStringList());
        journal::Contents c = contentsAt(path);
        QCOMPARE(c.unreadableLines, 0);
        QCOMPARE(references(c.entries), kept);

        disk.free();
        for (int i = 0; inodeAndSize(path).first == before; ++i) {
            QVERIFY2(i < 500, qPrintable(f.compactionError()));
            const journal::Entry e = entry(QStringLiteral("E%1").arg(i), 200 + i);
            QVERIFY(f.add(e, &error));
            QVERIFY(f.remove({e.id}, &error));
        }
        QVERIFY(f.compactionError().isEmpty());
        QCOMPARE(references(contentsAt(path).entries), kept);
        journal::File next(path);
        QCOMPARE(references(next.load(kDb).entries), kept);
    }

    // A kill while a start writes the journal anew leaves a copy cut short beside it: every
    // line of it is in the journal, so nothing is unreadable and nothing is set aside.
    void tornCompactionCopy()
    {
        const journal::Entry a = entry(QStringLiteral("A"), 1), b = entry(QStringLiteral("B"), 2);
        const QByteArray lines = journal::entryLine(a) + '\n' + journal::entryLine(b) + '\n';
        writeAll(m_path, lines);
        writeAll(m_path + QStringLiteral(".yeni-0123456789ab"), lines.left(lines.size() - 40));
        journal::File f(m_path);
        const journal::File::Loaded r = f.load(kDb);
        QCOMPARE(references(r.entries), (QStringList{"A", "B"}));
        QCOMPARE(r.unreadableLines, 0);
        QVERIFY(r.aside.isEmpty());
        QCOMPARE(QDir(m_dir.path()).entryList({kBekleyenKayitDosyasi + QStringLiteral(".*")}, QDir::Files), QStringList());

        // A piece that is in no line of the journal is lost work, and said so.
        writeAll(m_path + QStringLiteral(".yeni-ba9876543210"), journal::entryLine(entry(QStringLiteral("C"), 3)).left(80));
        journal::File g(m_path);
        QCOMPARE(g.load(kDb).unreadableLines, 1);
    }

    // A start killed after it set the unreadable lines aside, before it wrote the journal
    // anew, finds them set aside already: they stay in one file. One killed while it wrote
    // them leaves nothing the next start takes for set aside.
    void setAsideOnce()
    {
        writeAll(m_path, journal::entryLine(entry(QStringLiteral("A"), 1)) + "\nçöp\n");
        const QString earlier = m_path + QStringLiteral(".bozuk-20240306-090000");
        writeAll(earlier, "çöp\n");
        writeAll(m_path + QStringLiteral(".bozuk-20240306-090001.yaziliyor"), "çö");
        journal::File f(m_path);
        const journal::File::Loaded r = f.load(kDb);
        QCOMPARE(r.unreadableLines, 1);
        QCOMPARE(r.aside, earlier);
        QCOMPARE(QDir(m_dir.path()).entryList({kBekleyenKayitDosyasi + QStringLiteral(".bozuk-*")}, QDir::Files),
                 QStringList{QFileInfo(earlier).fileName()});
        QCOMPARE(referencesIn(m_path), QStringList{"A"});
    }

    // A line longer than any entry can be (100 MB) is set aside as it stands without being
    // held in memory; the entries around it are read.
    void longLine()
    {
        const journal::Entry a = entry(QStringLiteral("A"), 1), b = entry(QStringLiteral("B"), 2);
        {
            QFile out(m_path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(journal::entryLine(a) + '\n');
            const QByteArray chunk(1 << 20, 'x');
            for (int i = 0; i < 100; ++i)
                out.write(chunk);
            out.write("\n" + journal::entryLine(b) + '\n');
        }
        // In a process of its own, so that its peak memory is the reading's alone.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            struct rusage before{};
            ::getrusage(RUSAGE_SELF, &before);
            journal::File f(m_path);
            const journal::File::Loaded r = f.load(kDb);
            struct rusage after{};
            ::getrusage(RUSAGE_SELF, &after);
            const bool read = references(r.entries) == QStringList{"A", "B"} && r.unreadableLines == 1
                && QFileInfo(r.aside).size() == (100 << 20) + 1;
            const long grownKb = after.ru_maxrss - before.ru_maxrss;
            ::_exit(!read ? 2 : grownKb > 40 * 1024 ? 3 : 0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0); // 2: not read right; 3: the line was held in memory
        QCOMPARE(referencesIn(m_path), (QStringList{"A", "B"}));
    }

    // A thousand accepted calls in one life, each entry added and removed, a few kept (held,
    // then replaced by the decision, which stays): after every call the file is within what
    // it holds (the limits, or a multiple of its entries' lines), however many calls it has
    // seen; it is written anew seldom; the next start reads exactly what is kept, and its
    // file is then the kept lines alone.
    void boundedWhileRunning_data()
    {
        QTest::addColumn<bool>("small");     // the script's small limits, or the program's
        QTest::addColumn<bool>("large");     // entries of about 6 KB
        QTest::addColumn<int>("keepEvery");  // 0: none kept
        QTest::newRow("the program's limits, entries of 6 KB, a few kept") << false << true << 200;
        QTest::newRow("the program's limits, entries of 6 KB, none kept") << false << true << 0;
        QTest::newRow("small limits, a few kept") << true << false << 200;
        QTest::newRow("small limits, none kept") << true << false << 0;
    }
    void boundedWhileRunning()
    {
        QFETCH(bool, small);
        QFETCH(bool, large);
        QFETCH(int, keepEvery);
        journal::Limits limits;
        if (small) {
            limits = journalscript::limits();
            limits.compactedAbove = 16 * 1024;
        }
        constexpr int kCalls = 1000;
        // In memory where a file system can be mounted, so that the thousand flushes cost little.
        const FullDisk memory(QStringLiteral("64m"));
        const QString path = memory.mounted() ? QDir(memory.path()).filePath(kBekleyenKayitDosyasi) : m_path;
        QList<journal::Entry> live;
        qint64 appended = 0, liveBytes = 0;
        int rewrites = 0, emptied = 0;
        {
            journal::File f(path, limits);
            QVERIFY(f.load(kDb).readable);
            QString error;
            auto [inode, size] = inodeAndSize(path);
            for (int i = 0; i < kCalls; ++i) {
                const journal::Entry e = large ? longEntry(QStringLiteral("E%1").arg(i), i + 1) : entry(QStringLiteral("E%1").arg(i), i + 1);
                const qint64 line = journal::entryLine(e).size() + 1;
                QVERIFY2(f.add(e, &error), qPrintable(error));
                appended += line;
                if (keepEvery > 0 && i % keepEvery == 0) {
                    live << e;
                    liveBytes += line;
                } else if (keepEvery > 0 && i % keepEvery == keepEvery / 4) {
                    // The decision on the entry held 50 calls before takes its place.
                    journal::Entry d = entry(QStringLiteral("D%1").arg(i), i + 1);
                    d.replaces = live.last().id;
                    QVERIFY2(f.add(d, &error), qPrintable(error));
                    liveBytes += journal::entryLine(d).size() + 1 - journal::entryLine(live.last()).size() - 1;
                    live.last() = d;
                    QVERIFY(f.remove({e.id}, &error));
                } else {
                    QVERIFY(f.remove({e.id}, &error));
                    appended += journal::removalLine(e.id).size() + 1;
                }
                const auto [nowInode, nowSize] = inodeAndSize(path);
                rewrites += inode != 0 && nowInode != inode;
                emptied += nowInode == inode && nowSize == 0 && size > 0;
                inode = nowInode;
                size = nowSize;
                const qint64 bound = live.isEmpty() ? limits.emptiedAbove : std::max(limits.compactedAbove, limits.growth * liveBytes);
                QVERIFY2(size <= bound + 2 * line,
                         qPrintable(QStringLiteral("after %1 calls: %2 bytes, %3 of them kept").arg(i + 1).arg(size).arg(liveBytes)));
            }
            QVERIFY(f.compactionError().isEmpty());
            QCOMPARE(references(contentsAt(path).entries), references(live));
        }
        // Far less than the calls wrote, so it did not grow with them.
        QVERIFY(appended > 5 * std::max(limits.compactedAbove, limits.emptiedAbove));
        if (keepEvery > 0) {
            // Each rewrite follows at least (growth - 1) times the kept lines appended since.
            QVERIFY2(rewrites >= 1 && rewrites <= kCalls / 10, qPrintable(QString::number(rewrites)));
            QCOMPARE(emptied, 0);
        } else {
            QCOMPARE(rewrites, 0);
            QVERIFY(emptied >= 1);
        }
        journal::File next(path);
        const journal::File::Loaded r = next.load(kDb);
        QCOMPARE(references(r.entries), references(live));
        QCOMPARE(r.unreadableLines, 0);
        QCOMPARE(QFileInfo(path).size(), liveBytes);
        QCOMPARE(QFileInfo(path).dir().entryList({kBekleyenKayitDosyasi + QStringLiteral(".*")}, QDir::Files), QStringList());
    }

    // A life that ends with nothing kept leaves an empty file (what is left to do is seen at
    // a glance); one that keeps an entry, or that met another journal at its name, leaves the
    // file as it is.
    void cleanEnd_data()
    {
        QTest::addColumn<QString>("life");
        QTest::newRow("nothing kept") << QStringLiteral("nothing");
        QTest::newRow("an entry kept") << QStringLiteral("kept");
        QTest::newRow("another journal at the name") << QStringLiteral("foreign");
    }
    void cleanEnd()
    {
        QFETCH(QString, life);
        const journal::Entry a = entry(QStringLiteral("A"), 1), b = entry(QStringLiteral("B"), 2), x = entry(QStringLiteral("X"), 9);
        QString error;
        {
            journal::File f(m_path);
            QVERIFY(f.load(kDb).readable);
            QVERIFY(f.add(a, &error));
            QVERIFY(f.add(b, &error));
            if (life == QLatin1String("foreign")) {
                QVERIFY(QFile::remove(m_path));
                writeAll(m_path, journal::entryLine(x) + '\n');
                QVERIFY(f.remove({a.id}, &error));
            }
            QVERIFY(f.remove(life == QLatin1String("kept") ? QStringList{a.id} : QStringList{a.id, b.id}, &error));
            QVERIFY(QFileInfo(m_path).size() > 0);
        }
        if (life == QLatin1String("nothing"))
            QCOMPARE(QFileInfo(m_path).size(), 0);
        else
            QCOMPARE(referencesIn(m_path), life == QLatin1String("kept") ? QStringList{"B"} : QStringList{"X"});
    }

    // One life of the journal in a process of its own (journal_driver), killed at each file
    // operation in turn, every write also torn in the middle: the start that reads the journal
    // with an older copy beside it and drops the copy, the appends, the removals, the rewrites
    // while it runs (the copy's creation, write, flush, rename, the folder's sync), the
    // emptying, the end. What the next start reads then holds every entry that the steps
    // before the kill left, no entry that they removed, and of the step the kill came in,
    // either what was before it or what it makes; a piece of a line cut short in a copy is no
    // unreadable line, and the next start leaves the journal alone.
    void killedAtEachOperationWhileRunning()
    {
        // In memory where a file system can be mounted, so that the lives' syncs cost little.
        // The folder's name holds the journal's, so that the harness counts its syncs too.
        const FullDisk memory(QStringLiteral("16m"));
        const QString folder = QDir(memory.mounted() ? memory.path() : m_dir.path()).filePath(QStringLiteral("bekleyenkayitlar-klasor"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(kBekleyenKayitDosyasi);
        const QString log = QDir(m_dir.path()).filePath(QStringLiteral("islemler.txt"));
        const auto prepare = [&] {
            for (const QString &n : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
                QFile::remove(QDir(folder).filePath(n));
            writeAll(path, journalscript::initialJournal());
            writeAll(path + QStringLiteral(".yeni"), journalscript::initialCopy());
            QFile::remove(log);
        };
        // The steps that went through.
        const auto run = [&](int kill, bool tear, bool *killed) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(DOVREK_JOURNAL_KILL));
            env.insert(QStringLiteral("DOVREK_KILL_LOG"), log);
            if (kill > 0)
                env.insert(QStringLiteral("DOVREK_KILL_AT"), QString::number(kill));
            if (tear)
                env.insert(QStringLiteral("DOVREK_KILL_TEAR"), QStringLiteral("1"));
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(JOURNAL_DRIVER), {path});
            if (!p.waitForFinished(30000))
                p.kill();
            p.waitForFinished();
            *killed = p.exitStatus() == QProcess::CrashExit;
            if (!*killed && p.exitCode() != 0)
                qWarning("%s", p.readAllStandardError().constData());
            return int(p.readAllStandardOutput().count(" ok\n"));
        };

        struct Operation
        {
            int number;
            QString what, name;
            int step;
        };
        prepare();
        bool killed = false;
        const QList<journalscript::Step> steps = journalscript::steps();
        QCOMPARE(run(0, false, &killed), int(steps.size()));
        QVERIFY(!killed);
        QVERIFY(holdsNothing(path));
        QCOMPARE(QFileInfo(path).size(), 0);
        QList<Operation> operations;
        {
            QFile f(log);
            QVERIFY(f.open(QIODevice::ReadOnly));
            int step = -1;
            for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                if (line.startsWith(QLatin1String("step ")))
                    step = line.mid(5).toInt();
                else
                    operations.append({line.section(QLatin1Char(' '), 0, 0).toInt(), line.section(QLatin1Char(' '), 1, 1),
                                       line.section(QLatin1Char(' '), 2), step});
            }
        }
        // The life does what this test means to kill: every operation of a rewrite while it
        // runs, more than once; the emptying; the start's drop of the older copy.
        const auto isCopy = [&](const QString &name) { return name.startsWith(path + QStringLiteral(".yeni")); };
        QSet<int> rewriting;
        for (const Operation &o : std::as_const(operations))
            if (o.step > 0 && steps.at(o.step).kind == journalscript::Step::Remove && o.what == QLatin1String("open") && isCopy(o.name))
                rewriting.insert(o.step);
        QVERIFY2(rewriting.size() >= 2, qPrintable(QString::number(rewriting.size())));
        QSet<QString> kinds;
        for (const Operation &o : std::as_const(operations)) {
            const QString on = isCopy(o.name) ? QStringLiteral("copy") : o.name == folder ? QStringLiteral("folder") : QStringLiteral("journal");
            if (rewriting.contains(o.step))
                kinds.insert(o.what + QLatin1Char(' ') + on);
            else if (o.step > 0 && o.what == QLatin1String("ftruncate"))
                kinds.insert(QStringLiteral("emptying"));
            else if (o.step == 0 && o.what == QLatin1String("unlink") && isCopy(o.name))
                kinds.insert(QStringLiteral("older copy dropped"));
        }
        for (const char *k : {"open copy", "write copy", "fdatasync copy", "rename journal", "open folder", "fsync folder", "emptying",
                              "older copy dropped"})
            QVERIFY2(kinds.contains(QLatin1String(k)), qPrintable(QStringList(kinds.begin(), kinds.end()).join(QLatin1String("; "))));

        for (const Operation &o : std::as_const(operations)) {
            for (const bool tear : {false, true}) {
                if (tear && o.what != QLatin1String("write"))
                    continue;
                prepare();
                const int done = run(o.number, tear, &killed);
                const QString what = QStringLiteral("killed at %1 (%2 %3, step %4)%5")
                                         .arg(o.number)
                                         .arg(o.what, o.name)
                                         .arg(o.step)
                                         .arg(tear ? QStringLiteral(", torn") : QString());
                QVERIFY2(killed, qPrintable(what));
                const QSet<QString> before = journalscript::liveAfter(done), after = journalscript::liveAfter(done + 1);
                const journal::Contents c = contentsAt(path);
                const QSet<QString> found = referenceSet(c.entries);
                QVERIFY2((before & after).subtract(found).isEmpty() && QSet<QString>(found).subtract(before | after).isEmpty(),
                         qPrintable(what + QStringLiteral(": read ") + sorted(found) + QStringLiteral(", before the step ")
                                    + sorted(before) + QStringLiteral(", after it ") + sorted(after)));
                journal::File next(path);
                const journal::File::Loaded r = next.load(kDb);
                QVERIFY2(r.readable && r.compactError.isEmpty(), qPrintable(what + r.error + r.compactError));
                QCOMPARE(referenceSet(r.entries), found);
                QVERIFY2(r.unreadableLines == 0 || (tear && r.unreadableLines == 1 && !isCopy(o.name)),
                         qPrintable(what + QStringLiteral(": %1 unreadable").arg(r.unreadableLines)));
                QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
                left.removeIf([](const QString &n) { return n.contains(QLatin1String(".bozuk-")); });
                QVERIFY2(left == QStringList{kBekleyenKayitDosyasi}, qPrintable(what + left.join(QLatin1Char(' '))));
            }
        }
    }

    // Another journal put at the name while the program runs (one put back from a backup):
    // what it holds stays, this program's entries go after it, and it is never removed.
    void anotherJournalAtTheName()
    {
        journal::File f(m_path);
        QVERIFY(f.load(kDb).readable);
        const journal::Entry a = entry(QStringLiteral("A"), 1), b = entry(QStringLiteral("B"), 2), x = entry(QStringLiteral("X"), 9);
        QString error;
        QVERIFY(f.add(a, &error));
        QVERIFY(QFile::remove(m_path));
        writeAll(m_path, journal::entryLine(x)); // torn at its end
        QVERIFY2(f.add(b, &error), qPrintable(error));
        QCOMPARE(referencesIn(m_path), (QStringList{"X", "A", "B"}));
        QVERIFY(f.remove({a.id, b.id}, &error));
        QCOMPARE(referencesIn(m_path), QStringList{"X"});
    }
};

QTEST_GUILESS_MAIN(TestOutcomeJournal)
#include "tst_outcomejournal.moc"
