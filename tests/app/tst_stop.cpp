// The real program stopped as a service manager stops it: the call on the wire finishes and is
// recorded, nothing else goes out, and the next start sends what is left once; a stop while the
// database connection hangs ends it at once; its lines as the systemd journal reads them; a
// start that another program's write lock refuses says so.
#include "KeptFixture.h"

#include "medos/service20200427.h"
#include "support/TdsListener.h"
#include "support/TestOdbcInst.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kept;

namespace {

enum class Send { Control, Overtime, Medos };

const QString kMedosPath = QString::fromLatin1(service20200427::EndpointPath);
constexpr int kCallMs = 2500; // how long each send's answer takes

QString pathOf(Send s)
{
    switch (s) {
    case Send::Control: return kKontrolPath;
    case Send::Overtime: return kMesaiPath;
    case Send::Medos: return kMedosPath;
    }
    return QString();
}

void queue(Send s, const QString &db, int id)
{
    const QString ref = QStringLiteral("R-%1").arg(id);
    switch (s) {
    case Send::Control: queueDeclaration(db, id, ref); break;
    case Send::Overtime: queueOvertime(db, id, ref); break;
    case Send::Medos:
        exec(db, QStringLiteral("INSERT INTO MEDOS_ATRBelgesi (ATRID, DOSYAID, BelgeSeri, BelgeSira, BelgeNo, Statu,"
                                " SignedMime_Signed) VALUES (%1, 1, 'A', %1, '%2', 0, CAST('imzali' AS BLOB))")
                     .arg(id)
                     .arg(ref));
        exec(db, QStringLiteral("INSERT INTO MEDOS_ATR_Evraklar (ATRID, EvrakTurId, Uzanti, EvrakBase64) VALUES (%1, 3, 'pdf',"
                                " CAST('belge' AS BLOB))")
                     .arg(id));
        exec(db, QStringLiteral("INSERT INTO MEDOS_MessageQue (QUEID, MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                                " VALUES (%1, 321, %1, 10, '12345678901', 'gizli')")
                     .arg(id));
        break;
    }
}

// The send's accepted answer.
FakeReply accepted(Send s, int delayMs)
{
    if (s == Send::Medos)
        return FakeReply::envelope(
                   QStringLiteral("<IYO321Response xmlns=\"urn:TobbMedos\"><Sonuc>%1</Sonuc><Veri>{}</Veri></IYO321Response>")
                       .arg(FakeAnswers::escape(QStringLiteral("{\"Durum\":\"Success\",\"Aciklama\":\"Tamam\"}"))))
            .delayed(delayMs);
    return FakeReply::envelope(wrapped(pathOf(s), FakeAnswers::rootResponse(QStringLiteral("G-1"), QStringLiteral("Alındı"))))
        .delayed(delayMs);
}

// 1 when the row holds the record of its accepted answer.
QString recordedSql(Send s, int id)
{
    switch (s) {
    case Send::Control:
        return QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = %1 AND WSSTATU = 17 AND WSGUID = 'G-1'").arg(id);
    case Send::Overtime:
        return QStringLiteral("SELECT COUNT(*) FROM FAZLAMESAI WHERE FAZLAMESAIID = %1 AND STATU = 2 AND MESAJGUID = 'G-1'").arg(id);
    case Send::Medos:
        return QStringLiteral("SELECT COUNT(*) FROM MEDOS_ATRBelgesi WHERE ATRID = %1 AND Statu = 11").arg(id);
    }
    return QString();
}

// 1 while the row waits as it was queued.
QString untouchedSql(Send s, int id)
{
    switch (s) {
    case Send::Control: return QStringLiteral("SELECT COUNT(*) FROM WSMESAJ WHERE WSMESAJID = %1 AND WSSTATU = 10").arg(id);
    case Send::Overtime: return QStringLiteral("SELECT COUNT(*) FROM FAZLAMESAI WHERE FAZLAMESAIID = %1 AND STATU = 1").arg(id);
    case Send::Medos: return QStringLiteral("SELECT COUNT(*) FROM MEDOS_MessageQue WHERE QUEID = %1 AND Statu = 10").arg(id);
    }
    return QString();
}

// The sends of the row that went out: its reference (a MEDOS request: the certificate's
// number) is in their body. The follow-up queries go to the query service.
int sentFor(const FakeSoapServer &server, Send s, int id)
{
    int n = 0;
    const QString ref = QStringLiteral("R-%1").arg(id);
    for (const RecordedRequest &r : server.requests()) {
        if (r.target != pathOf(s).toLatin1())
            continue;
        const QString body = r.bodyText();
        n += body.contains(s == Send::Medos ? ref : QStringLiteral(">%1<").arg(ref)) ? 1 : 0;
    }
    return n;
}

// st_dev:st_ino of a descriptor, as systemd puts it into JOURNAL_STREAM.
QString streamId(int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
}

} // namespace

class TestStop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        const QString freeTds = TestOdbcInst::freeTdsLibrary();
        QVERIFY2(!freeTds.isEmpty(), "the FreeTDS driver is not registered: install tdsodbc (scripts/deps.sh)");
        QVERIFY(m_odbc.write({{QStringLiteral("FreeTDS"), freeTds}}));
    }

    // SIGTERM while the first of three sends waits for its answer: that answer is recorded,
    // nothing more reaches a service (not the follow-up query of the answer, not the next row,
    // not the declaration query), the run's end is written and the program exits 0 as soon as
    // the answer is in. The next start sends the other two, each once.
    void stopAfterTheCallOnTheWire_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("control") << int(Send::Control);
        QTest::newRow("overtime application") << int(Send::Overtime);
        QTest::newRow("MEDOS send for reference") << int(Send::Medos);
    }
    void stopAfterTheCallOnTheWire()
    {
        QFETCH(int, kind);
        const Send send = Send(kind);
        Prog prog;
        prog.dir.app().writeIni(TempAppDir::defaultIni().replace(QStringLiteral("DatabaseAdi=tarvo.db\n"),
                                                                 QStringLiteral("DatabaseAdi=tarvo.db\nKilitBeklemeSuresi=%1\n")
                                                                     .arg(kLockWaitMs))
                                + QStringLiteral("MEDOSAdres=%1\n").arg(prog.sends.url(kMedosPath)));
        for (int id = 1; id <= 3; ++id)
            queue(send, prog.db(), id);
        prog.sends.enqueue(accepted(send, kCallMs));
        QVERIFY2(prog.start(), prog.all().constData());

        sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
        QVERIFY2(QTest::qWaitFor([&] { return sentFor(prog.sends, send, 1) == 1; }, 20000), prog.all().constData());
        QTest::qWait(500); // the call is on the wire
        const int before = prog.sends.requestCount() + prog.queries.requestCount();
        QElapsedTimer t;
        t.start();
        QCOMPARE(endBySignal(prog.p), 0);
        QVERIFY2(t.elapsed() < kCallMs + 5000, qPrintable(QStringLiteral("ended after %1 ms").arg(t.elapsed())));
        prog.read();
        QCOMPARE(prog.sends.requestCount() + prog.queries.requestCount(), before);
        QVERIFY2(prog.out.contains("GUMRUK|SIYAH|> Durdurma isteği geldi (SIGTERM): yeni servis çağrısı yapılmayacak; hattaki "
                                   "çağrı bitince çalışma sona eriyor ve Dovrek kapanıyor.\n"),
                 prog.all().constData());
        QVERIFY2(prog.out.contains("GUMRUK|SIYAH|> Dovrek durdu: SIGTERM.\n"), prog.all().constData());
        QCOMPARE(prog.settled(recordedSql(send, 1)), 1);
        QCOMPARE(prog.settled(untouchedSql(send, 2)), 1);
        QCOMPARE(prog.settled(untouchedSql(send, 3)), 1);
        QCOMPARE(prog.settled(QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")), 0);
        QCOMPARE(prog.settled(QStringLiteral("SELECT COUNT(*) FROM DOVREKTALEP")), 0);
        QVERIFY(!QFile::exists(prog.journal()) || prog.journalEntries() == 0);

        // The next start sends the other two (MEDOS one certificate of a type per run).
        exec(prog.db(), QStringLiteral("UPDATE DOVREK SET DOVREKIPPORT = NULL"));
        prog.sends.enqueue(accepted(send, 0));
        prog.sends.enqueue(accepted(send, 0));
        QVERIFY2(prog.start(), prog.all().constData());
        for (int id = 2; id <= 3; ++id) {
            if (id == 2 || send == Send::Medos) {
                QVERIFY(prog.waitIdle());
                sendCommand(quint16(prog.port), QStringLiteral("MSJ"));
            }
            QVERIFY2(prog.waitFor(recordedSql(send, id), 1), prog.all().constData());
        }
        QVERIFY(prog.waitIdle());
        QCOMPARE(endBySignal(prog.p), 0);
        for (int id = 1; id <= 3; ++id)
            QCOMPARE(sentFor(prog.sends, send, id), 1);
    }

    // SIGTERM while the connection to SQL Server hangs (a server that takes the connection
    // and never answers): nothing is on the wire to a service, the program ends at once.
    void stopWhileTheConnectionHangs()
    {
        TdsListener silent(TdsListener::Behaviour::Silent);
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        dir.app().writeIni(QStringLiteral("[Veritabani]\nSurucu=FreeTDS\nSunucuAdi=127.0.0.1,%1\nDatabaseAdi=TARVO\n"
                                          "DatabaseKullanici=sa\nDatabaseSifre=Gizli-Parola-42\n")
                               .arg(silent.port()));
        QProcess p;
        dir.start(p);
        QVERIFY(QTest::qWaitFor([&] { return !silent.connections().isEmpty(); }, 10000));
        QTest::qWait(300);
        QCOMPARE(p.state(), QProcess::Running);
        QElapsedTimer t;
        t.start();
        QCOMPARE(endBySignal(p, SIGTERM, 10000), 0);
        QVERIFY(t.elapsed() < 10000);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains("HATA|Durdurma isteği veritabanı bağlantısı kurulurken geldi"), err.constData());
        QVERIFY(!err.contains("Gizli-Parola-42"));
    }

    // With JOURNAL_STREAM naming the program's standard output and error (one file, as
    // systemd gives one stream), every line carries its priority: errors 3, red lines 4, the
    // rest 6. The ready line and the stopped line come. A variable that names another stream
    // changes nothing.
    void journalStream_data()
    {
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("named");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("running") << true << true
                                 << QStringList{QStringLiteral("<6>GUMRUK|SIYAH|> Dovrek hazır: klasör %1, veritabanı %2."),
                                                QStringLiteral("<4>GUMRUK|KIRMIZI|> Servis zaman aşımı ayarı (dovrek.ini, ServiceTimeOut) geçersiz"),
                                                QStringLiteral("<6>GUMRUK|SIYAH|> Dovrek durdu: SIGTERM.")};
        QTest::newRow("failed start") << false << true
                                      << QStringList{QStringLiteral("<3>HATA|Veritabanı bağlantısı kurulamadı! Lütfen bağlantı "
                                                                    "ayarlarınızı kontrol ediniz..."),
                                                     QStringLiteral("<3>HATA|Dovrek durdu: başlatılamadı (çıkış durumu 1).")};
        QTest::newRow("another stream") << true << false
                                        << QStringList{QStringLiteral("GUMRUK|SIYAH|> Dovrek hazır: klasör %1, veritabanı %2."),
                                                       QStringLiteral("GUMRUK|SIYAH|> Dovrek durdu: SIGTERM.")};
    }
    void journalStream()
    {
        QFETCH(bool, starts);
        QFETCH(bool, named);
        QFETCH(QStringList, expected);
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        if (starts)
            dir.app().writeIni(TempAppDir::defaultIni() + QStringLiteral("ServiceTimeOut=abc\n"));
        else
            dir.app().writeIni(QStringLiteral("[Veritabani]\nSurucu=SQLITE\nDatabaseAdi=yok/tarvo.db\n"));
        QTemporaryFile journal;
        QVERIFY(journal.open());
        QTemporaryFile other;
        QVERIFY(other.open());
        ProgramDir::Start how;
        how.env.insert(QStringLiteral("JOURNAL_STREAM"), streamId(named ? journal.handle() : other.handle()));
        how.inChild = [fd = journal.handle()] {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        };
        QProcess p;
        dir.start(p, how);
        if (starts) {
            QVERIFY(waitForPublishedPort(dir.db(), p));
            QCOMPARE(endBySignal(p), 0);
        } else {
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 1);
        }
        QFile read(journal.fileName());
        QVERIFY(read.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(read.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString e : std::as_const(expected)) {
            if (e.contains(QLatin1String("%1")))
                e = e.arg(dir.path(), dir.db());
            QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(e); }),
                     qPrintable(e + QStringLiteral(" not in:\n") + lines.join(QLatin1Char('\n'))));
        }
        for (const QString &l : lines) {
            const bool prefixed = l.startsWith(QLatin1String("<3>HATA|")) || l.startsWith(QLatin1String("<4>GUMRUK|KIRMIZI|"))
                || (l.startsWith(QLatin1String("<6>")) && !l.mid(3).startsWith(QLatin1String("HATA|"))
                    && !l.mid(3).contains(QLatin1String("|KIRMIZI|")));
            QVERIFY2(named ? prefixed : !l.startsWith(QLatin1Char('<')), qPrintable(l));
            QVERIFY2(!l.contains(QLatin1String("HATA|HATA")), qPrintable(l)); // one prefix per line
        }
    }

    // Another program holds the database's write lock for longer than the lock wait: the
    // start ends with status 1 and says why in words, one prefix per line.
    void lockHeldByAnotherProgram()
    {
        ProgramDir dir(TempAppDir::Contents::CurrentSchema);
        dir.app().writeIni(TempAppDir::defaultIni().replace(QStringLiteral("DatabaseAdi=tarvo.db\n"),
                                                            QStringLiteral("DatabaseAdi=tarvo.db\nKilitBeklemeSuresi=500\n")));
        {
            QSqlDatabase peer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
            peer.setDatabaseName(dir.db());
            QVERIFY(peer.open());
            QSqlQuery q(peer);
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QProcess p;
            dir.start(p);
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 1);
            const QString err = QString::fromUtf8(p.readAllStandardError());
            QVERIFY2(err.contains(QStringLiteral("HATA|Veritabanının yazma kilidini başka bir program tutuyor (%1): 500 ms "
                                                 "(KilitBeklemeSuresi) beklendi, bırakılmadı.")
                                      .arg(dir.db())),
                     qPrintable(err));
            QVERIFY2(!err.contains(QStringLiteral("HATA|HATA")), qPrintable(err));
            QVERIFY2(err.endsWith(QStringLiteral("HATA|Dovrek durdu: başlatılamadı (çıkış durumu 1).\n")), qPrintable(err));
            q.exec(QStringLiteral("ROLLBACK"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("peer"));
        startAndEndCleanly(dir);
    }

private:
    TestOdbcInst m_odbc;
};

QTEST_GUILESS_MAIN(TestStop)
#include "tst_stop.moc"
