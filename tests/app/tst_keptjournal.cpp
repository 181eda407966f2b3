// The real program and the journal of accepted outcomes: an outcome is on disk before its post
// can wait on the declaration application, so the program killed at any moment of that wait,
// or at any file operation of the journal, sends nothing twice; a large journal is posted
// before anything is sent; kept outcomes belong to the database they were made for; and the
// outcomes of the MEDOS operations that change something at MEDOS are kept the same way.
#include "support/JournalFiles.h"
#include "KeptFixture.h"

#include "data/DataModule1.h"
#include "data/StatusCodes.h"
#include "medos/service20200427.h"
#include "support/ConsoleCapture.h"
#include "support/LockingPeer.h"
#include "transfer/GonderimOrtak.h"
#include "transfer/RunContext.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace kept;

namespace {

enum class Call { Control, Registration, ReadyNotification, Overtime };

QString pathOf(Call c)
{
    switch (c) {
    case Call::Control: return kKontrolPath;
    case Call::Registration: return kTescilPath;
    case Call::ReadyNotification: return kIghbPath;
    case Call::Overtime: return kMesaiPath;
    }
    return QString();
}

void queue(Call c, const QString &db, int id)
{
    const QString ref = QStringLiteral("R-%1").arg(id);
    switch (c) {
    case Call::Control: queueDeclaration(db, id, ref); break;
    case Call::Registration: queueRegistration(db, id, ref); break;
    case Call::ReadyNotification: queueReadyNotification(db, id, ref); break;
    case Call::Overtime: queueOvertime(db, id, ref); break;
    }
}

// The row's status once the record of an accepted answer is in.
QString recordedSql(Call c, int id)
{
    switch (c) {
    case Call::Control:
    case Call::Registration:
        return QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = %1 AND WSSTATU = 17 AND WSGUID = 'G-1'").arg(id);
    case Call::ReadyNotification:
        return QStringLiteral("SELECT COUNT(*) FROM IGHB WHERE IGHBID = %1 AND STATU = 10 AND MESAJGUID = 'G-1'").arg(id);
    case Call::Overtime:
        return QStringLiteral("SELECT COUNT(*) FROM FAZLAMESAI WHERE FAZLAMESAIID = %1 AND STATU = 2 AND MESAJGUID = 'G-1'").arg(id);
    }
    return QString();
}

// Every row the record writes, as twins compare.
QList<QVariantMap> recordOf(Call c, const QString &db, int id)
{
    switch (c) {
    case Call::Control:
    case Call::Registration: {
        // The declaration itself names its row.
        QVariantMap mesaj = comparable(dbRow(db, QStringLiteral("WSMESAJ"), QStringLiteral("WSMESAJID"), id));
        mesaj.remove(QStringLiteral("WSMESAJXML"));
        return {mesaj, comparable(dbRow(db, QStringLiteral("WSMESAJQUE"), QStringLiteral("WSMESAJQUEID"), id))};
    }
    case Call::ReadyNotification: return {comparable(dbRow(db, QStringLiteral("IGHB"), QStringLiteral("IGHBID"), id))};
    case Call::Overtime: return {comparable(dbRow(db, QStringLiteral("FAZLAMESAI"), QStringLiteral("FAZLAMESAIID"), id))};
    }
    return {};
}

// The calls of the row that went out: its reference is in their body, but for the signed
// registration, whose body is the signed file; one of those goes out per life here, so
// they are counted all together.
int sentFor(const FakeSoapServer &server, Call c, int id)
{
    return c == Call::Registration ? requestsTo(server, kTescilPath) - (id - 1)
                                   : requestsFor(server, pathOf(c), QStringLiteral("R-%1").arg(id));
}

// What differs between two records, for the failure's text.
QString difference(const QList<QVariantMap> &a, const QList<QVariantMap> &b)
{
    QStringList diff;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i)
        for (auto it = b.at(i).begin(); it != b.at(i).end(); ++it)
            if (a.at(i).value(it.key()) != it.value())
                diff << it.key() + QLatin1Char('=') + a.at(i).value(it.key()).toString() + QStringLiteral(" / ")
                        + it.value().toString();
    return diff.join(QStringLiteral(", "));
}

FakeReply answerOf(Call c, int delayMs = 0)
{
    return FakeReply::envelope(wrapped(pathOf(c), FakeAnswers::rootResponse(QStringLiteral("G-1"), QStringLiteral("Alındı"))))
        .delayed(delayMs);
}

// Lives of the program on one folder, one after another.
struct Lives : Prog
{
    using Prog::Prog;
    // A life with these variables set; false when it did not come up.
    bool startWith(const QMap<QString, QString> &env)
    {
        exec(db(), QStringLiteral("UPDATE DOVREK SET DOVREKIPPORT = NULL"));
        ProgramDir::Start how;
        how.env = env;
        return start(how);
    }
    bool startAgain() { return startWith({}); }
    // Waits for the life to end by itself (killed from within); true when it did.
    bool died(int ms = 30000)
    {
        const bool ended = p.state() == QProcess::NotRunning || p.waitForFinished(ms);
        read();
        return ended && p.exitStatus() == QProcess::CrashExit;
    }
    // No entry left, in the journal or a new one beside it.
    bool journalEmpty() const { return journalfiles::holdsNothing(journal()); }
};

const QByteArray kNotRecorded = "veritabanına yazılamadı; çalışma durduruldu, kayıt ";
constexpr int kShortLockWaitMs = 1000;
constexpr int kAnswerDelayMs = 300;

} // namespace

class TestKeptJournal : public QObject
{
    Q_OBJECT

    // The declaration application holds the database from the call past the lock wait of one
    // second; the program is killed at a random moment from 0.2 s after the answer until after
    // its post was refused; the next life posts the record first. Each call goes out once over
    // both lives, and each record equals that of a row of the same answer that went through.
    void killedWhileThePostWaits(Call call, int tries)
    {
        Lives lives(kShortLockWaitMs);
        const QString db = lives.db();
        for (int id = 1; id <= tries + 1; ++id)
            queue(call, db, id);
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        qInfo("seed %u", seed);
        QVERIFY2(lives.startAgain(), lives.all().constData());
        for (int id = 1; id <= tries; ++id) {
            lives.sends.enqueue(answerOf(call, kAnswerDelayMs));
            const int before = lives.sends.requestCount();
            LockingPeer peer(db, lives.sends, before + 1);
            sendCommand(quint16(lives.port), QStringLiteral("MSJ"));
            QVERIFY2(QTest::qWaitFor([&] { return lives.sends.requestCount() > before; }, 20000), lives.all().constData());
            QCOMPARE(sentFor(lives.sends, call, id), 1);
            const int afterAnswer = 200 + int(random.bounded(1200));
            QTest::qWait(kAnswerDelayMs + afterAnswer);
            QVERIFY(peer.locked());
            QCOMPARE(endBySignal(lives.p, SIGKILL), -1);
            peer.release();
            QVERIFY2(lives.startAgain(), lives.all().constData());
            // In at the start, before anything could be sent.
            QVERIFY2(lives.settled(recordedSql(call, id)) == 1,
                     qPrintable(QStringLiteral("killed %1 ms after the answer: ").arg(afterAnswer) + QString::fromUtf8(lives.all())));
            QCOMPARE(sentFor(lives.sends, call, id), 1);
            QVERIFY(lives.journalEmpty());
        }
        // The twin, unrefused.
        const int twin = tries + 1;
        lives.sends.enqueue(answerOf(call));
        sendCommand(quint16(lives.port), QStringLiteral("MSJ"));
        QVERIFY2(lives.waitFor(recordedSql(call, twin), 1), lives.all().constData());
        QVERIFY(lives.waitIdle());
        for (int id = 1; id <= tries; ++id)
            QVERIFY2(recordOf(call, db, id) == recordOf(call, db, twin),
                     qPrintable(QStringLiteral("%1 and the twin: ").arg(id) + difference(recordOf(call, db, id), recordOf(call, db, twin))));
        QCOMPARE(sentFor(lives.sends, call, twin), 1);
        QCOMPARE(endBySignal(lives.p), 0);
    }

    // The program killed at every file operation of the journal in turn (and torn in the
    // middle of every write): while an accepted call is recorded, or while the next start
    // writes the kept journal anew and posts it. The next life posts every entry that was
    // whole once, and sends nothing twice; only an entry not yet written (or torn) is lost,
    // and its call alone goes out again.
    enum class Moment { Record, StartUp };
    void killedAtEachOperation(Moment moment)
    {
        Lives lives;
        const QString db = lives.db();
        const QString preload = QStringLiteral(DOVREK_JOURNAL_KILL);
        const QString log = QDir(lives.dir.path()).filePath(QStringLiteral("islemler.txt"));

        // One call, killed at `kill` (0: never), `tear` its write in the middle: the
        // operations it saw, and whether its call went out once.
        int id = 0;
        auto oneCall = [&](int kill, bool tear, QStringList *operations) {
            ++id;
            queue(Call::Control, db, id);
            QFile::remove(log);
            QMap<QString, QString> env{{QStringLiteral("LD_PRELOAD"), preload}, {QStringLiteral("DOVREK_KILL_LOG"), log}};
            if (kill > 0)
                env.insert(QStringLiteral("DOVREK_KILL_AT"), QString::number(kill));
            if (tear)
                env.insert(QStringLiteral("DOVREK_KILL_TEAR"), QStringLiteral("1"));
            if (moment == Moment::Record) {
                // Every life meets the journal as the first did (an emptied journal stays as a
                // file, and reading it at the start would be other operations).
                if (journalfiles::holdsNothing(lives.journal()))
                    QFile::remove(lives.journal());
                QVERIFY2(lives.startWith(env), lives.all().constData());
                lives.sends.enqueue(answerOf(Call::Control));
                sendCommand(quint16(lives.port), QStringLiteral("MSJ"));
                if (kill > 0)
                    QVERIFY2(lives.died(), lives.all().constData());
                else
                    QVERIFY(lives.waitFor(recordedSql(Call::Control, id), 1));
            } else {
                // A refused post leaves the outcome kept; the next start is the one killed.
                QVERIFY2(lives.startAgain(), lives.all().constData());
                lives.sends.enqueue(answerOf(Call::Control, kAnswerDelayMs));
                {
                    LockingPeer peer(db, lives.sends, lives.sends.requestCount() + 1);
                    sendCommand(quint16(lives.port), QStringLiteral("MSJ"));
                    QVERIFY2(lives.waitOut(kNotRecorded), lives.all().constData());
                    QCOMPARE(endBySignal(lives.p, SIGKILL), -1);
                }
                QCOMPARE(lives.journalEntries(), 1);
                if (!lives.startWith(env))
                    QVERIFY2(kill > 0 && lives.died(), lives.all().constData());
                else if (kill > 0)
                    QVERIFY2(lives.died(), lives.all().constData());
            }
            QFile f(log);
            if (f.open(QIODevice::ReadOnly))
                *operations = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (kill > 0 && lives.p.state() == QProcess::Running)
                QCOMPARE(endBySignal(lives.p, SIGKILL), -1);
            else if (kill == 0)
                QCOMPARE(endBySignal(lives.p), 0);
        };

        QStringList operations;
        oneCall(0, false, &operations);
        QVERIFY2(operations.size() >= 4, qPrintable(operations.join('\n')));
        QCOMPARE(requestsFor(lives.sends, kKontrolPath, QStringLiteral("R-%1").arg(id)), 1);
        QVERIFY(lives.journalEmpty());

        // The write of the record's entry; before it, the call's outcome is not yet anywhere.
        int entryWrite = 0;
        for (int i = 0; i < operations.size() && !entryWrite; ++i)
            if (operations.at(i).section(QLatin1Char(' '), 1, 1) == QLatin1String("write"))
                entryWrite = i + 1;
        QVERIFY(entryWrite > 0);

        QList<std::pair<int, bool>> kills;
        for (int k = 1; k <= operations.size(); ++k) {
            kills.append({k, false});
            if (operations.at(k - 1).section(QLatin1Char(' '), 1, 1) == QLatin1String("write"))
                kills.append({k, true});
        }
        for (const auto &[k, tear] : kills) {
            QStringList seen;
            oneCall(k, tear, &seen);
            if (QTest::currentTestFailed())
                return;
            const QString what = QStringLiteral("killed at %1 (%2)%3").arg(k).arg(operations.at(k - 1), tear ? QStringLiteral(", torn") : QString());
            // The next life: what was whole is posted at its start; a lost record's call goes
            // out again in its run.
            const bool lost = moment == Moment::Record && k <= entryWrite;
            if (lost)
                lives.sends.enqueue(answerOf(Call::Control));
            QVERIFY2(lives.startAgain(), qPrintable(what + QLatin1Char('\n') + QString::fromUtf8(lives.all())));
            if (!lost)
                QVERIFY2(lives.settled(recordedSql(Call::Control, id)) == 1, qPrintable(what + QLatin1Char('\n') + QString::fromUtf8(lives.all())));
            sendCommand(quint16(lives.port), QStringLiteral("MSJ"));
            QVERIFY2(lives.waitFor(recordedSql(Call::Control, id), 1), qPrintable(what + QLatin1Char('\n') + QString::fromUtf8(lives.all())));
            QVERIFY(lives.waitIdle());
            QCOMPARE(requestsFor(lives.sends, kKontrolPath, QStringLiteral("R-%1").arg(id)), lost ? 2 : 1);
            if (tear && lost)
                QVERIFY2(lives.out.contains("Bekleyen kayıt dosyasında okunamayan 1 kayıt var"), qPrintable(what));
            QVERIFY2(lives.journalEmpty(), qPrintable(what));
            QCOMPARE(endBySignal(lives.p), 0);
        }
    }

    // Control rows, queued in one transaction (a connection per row would take long).
    static void queueMany(const QString &db, int from, int to)
    {
        Database d;
        d.setConnection(Database::Engine::SQLite, db);
        d.open(Database::OpenMode::ExistingOnly);
        d.beginTransaction();
        for (int id = from; id <= to; ++id)
            for (const QString &sql : declarationRows(id, QStringLiteral("R-%1").arg(id)))
                d.exec(sql);
        d.commitTransaction();
    }

    // The accepted outcomes of these queue rows, kept in the journal by the program's own
    // writer as a refused post leaves them.
    static void keepOutcomes(Lives &lives, int count)
    {
        std::unique_ptr<TDM1> dm = lives.dir.app().createDataModule();
        ConsoleCapture console;
        const RunOptions options;
        RunContext ctx{*dm, console, options};
        journal::File file(lives.journal());
        QVERIFY(file.load(dm->TarvoDB.identity()).readable);
        Dataset &q = dm->DsWsMesajQue;
        q.open();
        int kept = 0;
        for (q.first(); !q.eof() && kept < count; q.next(), ++kept) {
            Dataset &m = dm->DSWsMesaj;
            m.close();
            m.setParam(QStringLiteral("WSMESAJID"), q.value(QStringLiteral("WSMQWSMESAJID")));
            m.open();
            AcceptedOutcome o = gonderim::mesajSonucu(ctx, gonderim::kMesajXml);
            gonderim::durumKaydi(o, ctx, MessageStatus::InProcess, MessageStatus::InProcessText, QStringLiteral("G-1"),
                                 QDateTime::currentDateTime());
            QString error;
            QVERIFY2(file.add(journal::Entry{journal::newId(), dm->TarvoDB.identity(), QString(), o}, &error), qPrintable(error));
        }
        QCOMPARE(kept, count);
        q.close();
        dm->DataModuleDestroy();
    }

private Q_SLOTS:
    // A journal of a thousand entries is posted within ten seconds of the start, before the
    // program takes any run request (its listener is published after the start-up), and
    // before anything is sent; the end leaves the file empty.
    void thousandEntries()
    {
        constexpr int kEntries = 1000;
        Lives lives;
        queueMany(lives.db(), 1, kEntries + 1);
        keepOutcomes(lives, kEntries);
        QCOMPARE(lives.journalEntries(), kEntries);

        QElapsedTimer sinceStart;
        sinceStart.start();
        QVERIFY2(lives.startAgain(), lives.all().constData());
        const qint64 ready = sinceStart.elapsed();
        QVERIFY2(ready < 10000, qPrintable(QStringLiteral("ready after %1 ms").arg(ready)));
        QCOMPARE(lives.settled(QStringLiteral("SELECT COUNT(*) FROM WSMESAJQUE WHERE WSMQSTATU = 17 AND WSMQGUID = 'G-1'")), kEntries);
        QCOMPARE(lives.settled(QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSSTATU = 17 AND WSGUID = 'G-1'")), kEntries);
        QVERIFY(lives.journalEmpty());
        QCOMPARE(lives.sends.requestCount(), 0);
        qInfo("a journal of %d entries posted, the program ready after %lld ms", kEntries, ready);

        // The row that was not kept goes out in the first run, the kept ones not again.
        lives.sends.enqueue(answerOf(Call::Control));
        sendCommand(quint16(lives.port), QStringLiteral("MSJ"));
        QVERIFY2(lives.waitFor(recordedSql(Call::Control, kEntries + 1), 1), lives.all().constData());
        QVERIFY(lives.waitIdle());
        QCOMPARE(requestsTo(lives.sends, kKontrolPath), 1);
        QCOMPARE(requestsFor(lives.sends, kKontrolPath, QStringLiteral("R-%1").arg(kEntries + 1)), 1);
        QCOMPARE(endBySignal(lives.p), 0);
        // A clean end with nothing waiting leaves the file empty, which shows that nothing waits.
        QCOMPARE(QFileInfo(lives.journal()).size(), 0);
    }

    // Outcomes kept for database A, then a life on B (a copy of A's file elsewhere, which
    // holds the same row) and one on C (another database): nothing is posted into B or C,
    // nothing is dropped, each of their lives says at its start and at its run which database
    // the kept outcome waits for; back on A it is posted there, and nothing went out twice.
    void anotherDatabase()
    {
        Lives lives(kShortLockWaitMs);
        const QString a = lives.db();
        queue(Call::Control, a, 1);
        QVERIFY2(lives.startAgain(), lives.all().constData());
        lives.sends.enqueue(answerOf(Call::Control, kAnswerDelayMs));
        {
            LockingPeer peer(a, lives.sends, 1);
            sendCommand(quint16(lives.port), QStringLiteral("MSJ"));
            QVERIFY2(lives.waitOut(kNotRecorded), lives.all().constData());
            // Ended before a tick posts it.
            QCOMPARE(endBySignal(lives.p, SIGKILL), -1);
        }
        QCOMPARE(lives.journalEntries(), 1);
        const QString aName = QFileInfo(a).canonicalFilePath();

        QTemporaryDir elsewhere;
        const QString b = QDir(elsewhere.path()).filePath(QStringLiteral("tarvo.db"));
        QVERIFY(QFile::copy(a, b));
        TempAppDir other(TempAppDir::Contents::CurrentSchema);
        const QString c = other.dbPath();
        exec(c, QStringLiteral("INSERT INTO DOSYALAR (DOSYAID) VALUES (1)"));
        const QString waits = QStringLiteral("HATA: Bekleyen kayıt dosyasında başka bir veritabanının (%1) 1 kaydı var").arg(aName);
        for (const QString &elsewhereDb : {b, c}) {
            lives.dir.app().writeIni(TempAppDir::defaultIni().replace(QStringLiteral("DatabaseAdi=tarvo.db"),
                                                                      QStringLiteral("DatabaseAdi=") + elsewhereDb));
            exec(elsewhereDb, QStringLiteral("UPDATE DOVREK SET DOVREKIPPORT = NULL"));
            lives.out.clear();
            lives.dir.start(lives.p);
            lives.port = waitForPublishedPort(elsewhereDb, lives.p);
            QVERIFY2(lives.port > 0, lives.all().constData());
            QVERIFY2(lives.waitOut(waits.toUtf8()), lives.all().constData());
            // Its own work goes on: a run, which says it again and sends nothing of A's.
            if (elsewhereDb == b)
                exec(b, QStringLiteral("UPDATE WSMESAJQUE SET WSMQSTATU = 11 WHERE WSMESAJQUEID = 1"));
            sendCommand(quint16(lives.port), QStringLiteral("MSJ"));
            QVERIFY2(lives.waitOut(waits.toUtf8(), 2), lives.all().constData());
            QTest::qWait(1000);
            QCOMPARE(endBySignal(lives.p), 0);
            QCOMPARE(lives.journalEntries(), 1);
        }
        QCOMPARE(settledQuery(b, QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSGUID = 'G-1'")), 0);
        QCOMPARE(settledQuery(b, QStringLiteral("SELECT WSMQSTATU FROM WSMESAJQUE WHERE WSMESAJQUEID = 1")), 11);

        lives.dir.app().writeIni(TempAppDir::defaultIni().replace(
            QStringLiteral("DatabaseAdi=tarvo.db\n"), QStringLiteral("DatabaseAdi=tarvo.db\nKilitBeklemeSuresi=%1\n").arg(kShortLockWaitMs)));
        QVERIFY2(lives.startAgain(), lives.all().constData());
        QCOMPARE(lives.settled(recordedSql(Call::Control, 1)), 1);
        QVERIFY(lives.journalEmpty());
        QVERIFY(!lives.out.contains("başka bir veritabanının"));
        QCOMPARE(lives.sends.requestCount(), 1);
        QCOMPARE(endBySignal(lives.p), 0);
    }

    // A MEDOS send for reference, an endorsement request and a number change, each answered
    // "Success" while the declaration application holds the database past the lock wait: the
    // record is kept (the endorsement's over a SIGKILL), posted once the database takes it,
    // before anything else goes out, and each call went out once. Every certificate then
    // holds what its twin holds, whose answer went through.
    void medosOperationsKept()
    {
        Lives lives(kShortLockWaitMs);
        FakeSoapServer medos;
        const QString db = lives.db();
        lives.dir.app().writeIni(TempAppDir::defaultIni().replace(QStringLiteral("DatabaseAdi=tarvo.db\n"),
                                                                  QStringLiteral("DatabaseAdi=tarvo.db\nKilitBeklemeSuresi=%1\n")
                                                                      .arg(kShortLockWaitMs))
                                 + QStringLiteral("MEDOSAdres=%1\n").arg(medos.url(QString::fromLatin1(service20200427::EndpointPath))));
        struct Operation
        {
            int statu;
            QString medosOperation;
        };
        const QList<Operation> operations = {{10, QStringLiteral("IYO321")}, {20, QStringLiteral("Vize321")},
                                             {30, QStringLiteral("BelgeNoDegistir321")}};
        // Certificates 1 to 3 are refused, 4 to 6 their twins.
        for (int i = 0; i < 6; ++i) {
            const int id = i + 1;
            exec(db, QStringLiteral("INSERT INTO MEDOS_ATRBelgesi (ATRID, DOSYAID, BelgeSeri, BelgeSira, BelgeNo, EskiBelgeNo, Statu,"
                                    " SignedMime_Signed, BNDSignedMime_Signed) VALUES (%1, 1, 'A', %1, 'B-%1', 'E-%1', 0,"
                                    " CAST('imzali' AS BLOB), CAST('bnd-imzali' AS BLOB))")
                         .arg(id));
            exec(db, QStringLiteral("INSERT INTO MEDOS_ATR_Evraklar (ATRID, EvrakTurId, Uzanti, EvrakBase64) VALUES (%1, 3, 'pdf',"
                                    " CAST('belge' AS BLOB))")
                         .arg(id));
            exec(db, QStringLiteral("INSERT INTO MEDOS_MessageQue (QUEID, MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                                    " VALUES (%1, 321, %1, %2, '12345678901', 'gizli')")
                         .arg(id)
                         .arg(operations.at(i % 3).statu));
        }
        const auto answer = [&](int i) {
            const QString op = operations.at(i % 3).medosOperation;
            medos.enqueue(FakeReply::envelope(
                QStringLiteral("<%1Response xmlns=\"urn:TobbMedos\"><Sonuc>%2</Sonuc><Veri>{}</Veri></%1Response>")
                    .arg(op, FakeAnswers::escape(QStringLiteral("{\"Durum\":\"Success\",\"Aciklama\":\"Tamam\"}"))))
                              .delayed(i < 3 ? kAnswerDelayMs : 0));
        };
        const QString recorded = QStringLiteral("SELECT COUNT(*) FROM MEDOS_ATRBelgesi WHERE ATRID = %1 AND Statu = %2");
        const int success[] = {11, 21, 31};

        QVERIFY2(lives.startAgain(), lives.all().constData());
        for (int i = 0; i < 3; ++i) {
            answer(i);
            LockingPeer peer(db, medos, i + 1);
            sendCommand(quint16(lives.port), QStringLiteral("MSJ"));
            QVERIFY2(lives.waitOut("MEDOS|KIRMIZI|> HATA: B-" + QByteArray::number(i + 1) + " nolu belgenin MEDOS cevabı "
                                   + kNotRecorded),
                     lives.all().constData());
            QCOMPARE(medos.requestCount(), i + 1);
            if (i == 1) {
                QCOMPARE(endBySignal(lives.p, SIGKILL), -1);
                peer.release();
                QVERIFY2(lives.startAgain(), lives.all().constData());
                QCOMPARE(lives.settled(recorded.arg(i + 1).arg(success[i])), 1);
            } else {
                peer.release();
                QVERIFY2(lives.waitIdle(), lives.all().constData());
            }
        }
        for (int i = 3; i < 6; ++i) {
            answer(i);
            sendCommand(quint16(lives.port), QStringLiteral("MSJ"));
            QVERIFY2(lives.waitFor(recorded.arg(i + 1).arg(success[i % 3]), 1), lives.all().constData());
            QVERIFY(lives.waitIdle());
        }
        // Once posted, each kept answer says what MEDOS answered, as the call's own line does.
        for (const QByteArray &line : {QByteArray("MEDOS|SIYAH|> B-3 nolu belgenin MEDOS cevabı önceki çalışmadan kalan kaydıyla"
                                                  " yazıldı.\nMEDOS|SIYAH|> Belge no değiştir başarılı B-3"),
                                       QByteArray("MEDOS|SIYAH|> B-2 nolu belgenin MEDOS cevabı önceki çalışmadan kalan kaydıyla"
                                                  " yazıldı.\nMEDOS|SIYAH|> Vize alındı B-2")})
            QVERIFY2(lives.out.contains(line), lives.all().constData());
        QCOMPARE(medos.requestCount(), 6);
        QCOMPARE(lives.settled(QStringLiteral("SELECT COUNT(*) FROM MEDOS_MessageQue")), 0);
        // The sends' documents leave with their record; the others keep theirs.
        QCOMPARE(lives.settled(QStringLiteral("SELECT COUNT(*) FROM MEDOS_ATR_Evraklar WHERE ATRID IN (1, 4) AND LENGTH(EvrakBase64) > 0")),
                 0);
        QCOMPARE(lives.settled(QStringLiteral("SELECT COUNT(*) FROM MEDOS_ATR_Evraklar WHERE LENGTH(EvrakBase64) > 0")), 4);
        for (int i = 0; i < 3; ++i) {
            QVariantMap refused = comparable(dbRow(db, QStringLiteral("MEDOS_ATRBelgesi"), QStringLiteral("ATRID"), i + 1));
            QVariantMap twin = comparable(dbRow(db, QStringLiteral("MEDOS_ATRBelgesi"), QStringLiteral("ATRID"), i + 4));
            for (QVariantMap *m : {&refused, &twin})
                for (const char *c : {"ATRID", "BelgeSira", "BelgeNo", "EskiBelgeNo"})
                    m->remove(QLatin1String(c));
            QVERIFY2(refused == twin, qPrintable(operations.at(i).medosOperation + QStringLiteral(": ")
                                                 + difference({refused}, {twin})));
        }
        QVERIFY(lives.journalEmpty());
        QCOMPARE(endBySignal(lives.p), 0);
    }

    void killedControl() { killedWhileThePostWaits(Call::Control, 8); }
    void killedRegistration() { killedWhileThePostWaits(Call::Registration, 8); }
    void killedReadyNotification() { killedWhileThePostWaits(Call::ReadyNotification, 8); }
    void killedOvertime() { killedWhileThePostWaits(Call::Overtime, 8); }

    void killedAtEachOperationOfTheRecord() { killedAtEachOperation(Moment::Record); }
    void killedAtEachOperationOfTheStart() { killedAtEachOperation(Moment::StartUp); }
};

QTEST_GUILESS_MAIN(TestKeptJournal)
#include "tst_keptjournal.moc"
