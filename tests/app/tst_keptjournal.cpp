// The real program and the journal of accepted outcomes: an outcome is on disk before its post
// can wait on the declaration application, so the program killed at any moment of that wait,
// or at any file operation of the journal, sends nothing twice; a large journal is posted
// before anything is sent; kept outcomes belong to the database they were made for; and the
// outcomes of the MEDOS operations that change something at MEDOS are kept the same way.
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
    case Call::Registration:
        return {comparable(dbRow(db, QStringLiteral("WSMESAJ"), QStringLiteral("WSMESAJID"), id)),
                comparable(dbRow(db, QStringLiteral("WSMESAJQUE"), QStringLiteral("WSMESAJQUEID"), id))};
    case Call::ReadyNotification: return {comparable(dbRow(db, QStringLiteral("IGHB"), QStringLiteral("IGHBID"), id))};
    case Call::Overtime: return {comparable(dbRow(db, QStringLiteral("FAZLAMESAI"), QStringLiteral("FAZLAMESAIID"), id))};
    }
    return {};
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
        out.clear();
        err.clear();
        exec(db(), QStringLiteral("UPDATE DOVREK SET DOVREKIPPORT = NULL"));
        ProgramDir::Start how;
        how.env = env;
        dir.start(p, how);
        port = waitForPublishedPort(db(), p);
        return port > 0;
    }
    bool startAgain() { return startWith({}); }
    // Waits for the life to end by itself (killed from within); true when it did.
    bool died(int ms = 30000)
    {
        const bool ended = p.waitForFinished(ms);
        read();
        return ended;
    }
    // No entry left, and no new journal beside it.
    bool journalEmpty() const
    {
        return journalEntries() <= 0 && !QFileInfo::exists(journal() + QStringLiteral(".yeni"));
    }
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
            QCOMPARE(requestsFor(lives.sends, pathOf(call), QStringLiteral("R-%1").arg(id)), 1);
            const int afterAnswer = 200 + int(random.bounded(1200));
            QTest::qWait(kAnswerDelayMs + afterAnswer);
            QVERIFY(peer.locked());
            QCOMPARE(endBySignal(lives.p, SIGKILL), -1);
            peer.release();
            QVERIFY2(lives.startAgain(), lives.all().constData());
            // In at the start, before anything could be sent.
            QVERIFY2(lives.settled(recordedSql(call, id)) == 1,
                     qPrintable(QStringLiteral("killed %1 ms after the answer: ").arg(afterAnswer) + QString::fromUtf8(lives.all())));
            QCOMPARE(requestsFor(lives.sends, pathOf(call), QStringLiteral("R-%1").arg(id)), 1);
            QVERIFY(lives.journalEmpty());
        }
        // The twin, unrefused.
        const int twin = tries + 1;
        lives.sends.enqueue(answerOf(call));
        sendCommand(quint16(lives.port), QStringLiteral("MSJ"));
        QVERIFY2(lives.waitFor(recordedSql(call, twin), 1), lives.all().constData());
        QVERIFY(lives.waitIdle());
        for (int id = 1; id <= tries; ++id)
            QCOMPARE(recordOf(call, db, id), recordOf(call, db, twin));
        QCOMPARE(requestsFor(lives.sends, pathOf(call), QStringLiteral("R-%1").arg(twin)), 1);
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
            lives.sends.enqueue(answerOf(Call::Control));
            QVERIFY2(lives.startAgain(), qPrintable(what + QLatin1Char('\n') + QString::fromUtf8(lives.all())));
            const bool lost = moment == Moment::Record && k <= entryWrite;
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

private Q_SLOTS:
    void killedControl() { killedWhileThePostWaits(Call::Control, 8); }
    void killedRegistration() { killedWhileThePostWaits(Call::Registration, 8); }
    void killedReadyNotification() { killedWhileThePostWaits(Call::ReadyNotification, 8); }
    void killedOvertime() { killedWhileThePostWaits(Call::Overtime, 8); }

    void killedAtEachOperationOfTheRecord() { killedAtEachOperation(Moment::Record); }
    void killedAtEachOperationOfTheStart() { killedAtEachOperation(Moment::StartUp); }
};

QTEST_GUILESS_MAIN(TestKeptJournal)
#include "tst_keptjournal.moc"
