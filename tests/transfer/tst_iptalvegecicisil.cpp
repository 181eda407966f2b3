// The cancellation and provisional-deletion phases of the queue walk and the menu command,
// against a loopback fake of the customs query service.
#include "support/ConsoleCapture.h"
#include "support/FakeSoapServer.h"
#include "support/FixtureDb.h"

#include "app/UdpCommandChannel.h"
#include "data/DataModule1.h"
#include "platform/AnsiCodec.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "transfer/IptalVeGeciciSil.h"
#include "transfer/TransferRun.h"

#include <QDomDocument>
#include <QtTest>

namespace {

// Operation names the tests expect as the local name of the request's operation element. The same
// names are passed to textAnswer so each fake answer matches the call it replies to.
const QString kIptalOp = QStringLiteral("SonuclanmamisIslemdekiMesajiIptalet");
const QString kSilOp = QStringLiteral("IslemdeKalmisGeciciNumaraSil");

// Wraps the given text as the single result of the named operation, after passing it through
// FakeAnswers::escape. Callers then put the result inside FakeReply::envelope before enqueueing it
// on the fake server.
QString textAnswer(const QString &operation, const QString &text)
{
    return FakeAnswers::queryAnswer(operation, FakeAnswers::escape(text));
}

// The operation element of a request body: its name, namespace and parameters in order.
struct SentCall
{
    // Local name and namespace URI of the first element under the envelope's Body, compared
    // against kIptalOp or kSilOp and the tempuri namespace.
    QString operation, ns;
    // Parallel lists: names[i] is the local name of the i-th child parameter and values[i] is its
    // text. This lets a test check the order of the parameters as well as their content.
    QStringList names, values;
};

// Reads back what a phase actually sent, so tests can assert on parameters rather than on raw XML.
// If the body does not parse, it returns an empty SentCall, so any comparison against an expected
// operation fails instead of crashing.
SentCall sentCall(const RecordedRequest &r)
{
    SentCall c;
    QDomDocument doc;
    // Namespace processing is switched on because QDom leaves localName() empty for nodes built
    // without it, and the comparisons below rely on local names.
    if (!doc.setContent(r.body, true))
        return c;
    // Steps through the root's children until an element whose local name is Body. A Header
    // element before it is skipped, whatever prefix the envelope uses.
    QDomElement body = doc.documentElement().firstChildElement();
    while (!body.isNull() && body.localName() != QLatin1String("Body"))
        body = body.nextSiblingElement();
    // If no Body was found, body is null and firstChildElement yields a null element, which leaves
    // operation, namespace and both lists empty.
    const QDomElement op = body.firstChildElement();
    c.operation = op.localName();
    c.ns = op.namespaceURI();
    // Only direct children of the operation are read. QDomElement::text() joins all descendant
    // text, so a nested parameter would show up as one concatenated value.
    for (QDomElement p = op.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
        c.names.append(p.localName());
        c.values.append(p.text());
    }
    return c;
}

// One database with the whole schema, made once; each test works on a copy of it, so the
// schema step only finds a current database.
QString templateDb()
{
    // Static, so the template directory lives for the rest of the test process and the schema is
    // built only on the first call.
    static std::unique_ptr<TempAppDir> dir;
    if (!dir) {
        dir = std::make_unique<TempAppDir>();
        // The returned module is destroyed at once. Only its database file is kept, and each
        // Fixture copies it.
        dir->createDataModule().reset();
    }
    return dir->dbPath();
}

// Per-test environment: a private app directory holding a copy of the template database, a module
// opened on that copy, a console capture, a loopback fake server, and run options aimed at the
// server. app is declared before dm, so dm is destroyed before the directory it uses.
struct Fixture
{
    TempAppDir app;
    std::unique_ptr<TDM1> dm;
    ConsoleCapture console;
    FakeSoapServer server;
    RunOptions options;

    Fixture()
    {
        // QFile::copy does not overwrite an existing file, so any file already at the path is
        // removed first for the copy to succeed.
        QFile::remove(app.dbPath());
        QFile::copy(templateDb(), app.dbPath());
        // Opened only after the copy, so the module finds the full schema already in place.
        dm = app.createDataModule();
        // Mode 0 is the default here. entryConditions overwrites it per data row before building a
        // context.
        options.runMode = 0;
        // The path in this address is the request target that cancellationSent checks on the
        // recorded request.
        options.BeyannameSorgulamaWSAdres = server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/GumrukWS"));
    }

    // Runs one statement on the test database, binding each map entry by name. For example, {"ID",
    // 501} binds :ID.
    void exec(const QString &sql, const QVariantMap &params = {})
    {
        Dataset q(&dm->TarvoDB, QStringLiteral("q"), {sql});
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.execSql();
    }

    // A message and its queue row; returns the queue row's key.
    int addRow(int statu, bool tescilSorgula, bool iptal, bool geciciIptal, const QString &tescilNo = QString(),
               int mesajId = 0)
    {
        // A non-zero mesajId skips the message insert. missingMessageRow uses this to build queue
        // rows whose message row does not exist.
        if (mesajId == 0) {
            // Message keys start at 501 and rise by one per new message. That is why throughTheRun
            // can look up its four rows as 501 to 504.
            mesajId = nextMesajId++;
            // 'eski' is a marker status text that tests check to prove nothing was written, and
            // the cancelled flag starts at 0. 'EDI77' and 'pw77' come back as the first two
            // request values.
            exec(QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU,"
                                " WSSTATUSTR, WSGUID, WSMCTESCILNO, WSTESCILSORGULA, WSSONUCLANMAMISISLEMDEKIMESAJIPTAL,"
                                " WSGECICITESCILIPTAL, WSSIMESAJIPTALEDILDI)"
                                " VALUES (:ID, 1, :REF, 'EDI77', 'pw77', :STATU, 'eski', :GUID, :NO, :TS, :IP, :GI, 0)"),
                 {{QStringLiteral("ID"), mesajId},
                  {QStringLiteral("REF"), QStringLiteral("REF-%1").arg(mesajId)},
                  {QStringLiteral("STATU"), statu},
                  {QStringLiteral("GUID"), QStringLiteral("guid-%1").arg(mesajId)},
                  {QStringLiteral("NO"), tescilNo},
                  {QStringLiteral("TS"), tescilSorgula},
                  {QStringLiteral("IP"), iptal},
                  {QStringLiteral("GI"), geciciIptal}});
        }
        // Queue keys start at 1 and rise independently of message keys.
        const int queId = nextQueId++;
        // The queue row mirrors the message's reference, guid, status and three flags, so a phase
        // reading either table sees the same state.
        exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU, WSMQTIPI,"
                            " WSMQTESCILSORGULA, WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL, WSMQGECICITESCILIPTAL)"
                            " VALUES (:QID, :MID, :REF, :GUID, :STATU, 1, :TS, :IP, :GI)"),
             {{QStringLiteral("QID"), queId},
              {QStringLiteral("MID"), mesajId},
              {QStringLiteral("REF"), QStringLiteral("REF-%1").arg(mesajId)},
              {QStringLiteral("GUID"), QStringLiteral("guid-%1").arg(mesajId)},
              {QStringLiteral("STATU"), statu},
              {QStringLiteral("TS"), tescilSorgula},
              {QStringLiteral("IP"), iptal},
              {QStringLiteral("GI"), geciciIptal}});
        return queId;
    }

    // Opens the queue with the given row current, as the walk has it.
    void openQueueAt(int queId)
    {
        // Reopens the queue dataset from the start and steps forward until the requested key
        // becomes the current row. The phases act on whichever row is current.
        Dataset &q = dm->DsWsMesajQue;
        q.close();
        q.open();
        while (!q.eof() && q.asInteger(QStringLiteral("WSMESAJQUEID")) != queId)
            q.next();
        // A QVERIFY failure here returns only from this helper and marks the test failed; the
        // calling test keeps running.
        QVERIFY(!q.eof());
    }

    // Delegates to FixtureDb::row. Tests treat an empty map as a row that has been deleted.
    QVariantMap row(const QString &table, const QString &key, int id) { return FixtureDb::row(dm->TarvoDB, table, key, id); }
    QVariantMap mesaj(int id) { return row(QStringLiteral("WSMESAJ"), QStringLiteral("WSMESAJID"), id); }
    QVariantMap que(int id) { return row(QStringLiteral("WSMESAJQUE"), QStringLiteral("WSMESAJQUEID"), id); }

    // Counters for the next keys, one pair per Fixture, so each test starts again at 501 and 1.
    int nextMesajId = 501;
    int nextQueId = 1;
};

// A flag counts as set only when the column is non-null and non-zero, so a NULL reads the same as
// a cleared flag.
bool flag(const QVariantMap &m, const char *field)
{
    const QVariant v = m.value(QString::fromLatin1(field));
    return !v.isNull() && v.toInt() != 0;
}

// The main window as the run sees it: counters as given, no widgets.
struct FakeHost : SchedulerHost
{
    // Run mode reported to the run through choices(). The default of 4 is a mode in which
    // entryConditions shows both phases take up their rows.
    int mode = 4;
    void refreshCounters() override {}
    void refreshMedosCounter() override {}
    RunChoices choices() const override
    {
        RunChoices c;
        c.runMode = mode;
        return c;
    }
    void setProgressMax(int) override {}
    void setProgress(int) override {}
    void setRunLamp(bool) override {}
    // A fixed reply-check period, so the run reads the same text every time.
    QString replyCheckPeriodText() const override { return QStringLiteral("15"); }
    void runEntry() override {}
};

// The window as the command channel sees it: "GCT:" fills the remote request and runs the
// deletion command, whose dialog here only counts that it was asked.
struct FakeCommandHost : UdpCommandHost
{
    TDM1 &dm;
    ConsoleSink &console;
    QString address;
    // Filled by SetRemoteGeciciTescil when a "GCT:" datagram arrives. They are handed to the
    // deletion command in the order number, code, password.
    QString REMOTE_GeciciTescilNo, REMOTE_GeciciEDIKodu, REMOTE_GeciciEDISifre;
    // Number of times the deletion command fell back to its dialog. gctCommand compares it after
    // each step.
    int dialogs = 0;

    FakeCommandHost(TDM1 &d, ConsoleSink &c, const QString &a) : dm(d), console(c), address(a) {}
    void BitBtn2Click() override {}
    void BitBtn3Click() override {}
    void BitBtn5Click() override {}
    void SetRemoteGeciciTescil(const QString &edi, const QString &sifre, const QString &no) override
    {
        REMOTE_GeciciEDIKodu = edi;
        REMOTE_GeciciEDISifre = sifre;
        REMOTE_GeciciTescilNo = no;
    }
    // Runs the real deletion command with the stored remote values. The dialog callback here only
    // counts, so a test can tell whether the remote values were used or the dialog was requested.
    void lemdeKalmGeiciTescilNoSil1Click() override
    {
        lemdeKalmGeiciTescilNoSil(dm, console, address,
                                  {REMOTE_GeciciTescilNo, REMOTE_GeciciEDIKodu, REMOTE_GeciciEDISifre},
                                  [this] { ++dialogs; });
    }
    // Reports no run in progress, and the fixed texts below give the channel constant counters and
    // port.
    bool RunExecuting() const override { return false; }
    QString EditGidecekSayisiText() const override { return QStringLiteral("0"); }
    QString EditGUIDAlinacakText() const override { return QStringLiteral("0"); }
    QString EditCevapAlinacakText() const override { return QStringLiteral("0"); }
    QString EditPortText() const override { return QStringLiteral("40410"); }
    QString MemoServisAdresleriText() const override { return QString(); }
    QString Konsol1Text() const override { return QString(); }
};

} // namespace

// Covers which rows each phase accepts, what each phase sends and writes, how failures leave the
// rows, the full run over mixed rows, and the menu and "GCT:" paths of the deletion command.
class TestIptalVeGeciciSil : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Which rows each phase takes up, by status, flag and run mode.
    void entryConditions_data()
    {
        // Status, the two flags and the mode go in; whether each phase's entry test accepts the
        // row comes out.
        QTest::addColumn<int>("statu");
        QTest::addColumn<bool>("iptal");
        QTest::addColumn<bool>("geciciIptal");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("cancels");
        QTest::addColumn<bool>("deletes");
        // Status 17 with the cancel flag is accepted in modes 0, 1, 3 and 4 but not in mode 2.
        QTest::newRow("17 cancel mode 0") << 17 << true << false << 0 << true << false;
        QTest::newRow("17 cancel mode 1") << 17 << true << false << 1 << true << false;
        QTest::newRow("17 cancel mode 2") << 17 << true << false << 2 << false << false;
        QTest::newRow("17 cancel mode 3") << 17 << true << false << 3 << true << false;
        QTest::newRow("17 cancel mode 4") << 17 << true << false << 4 << true << false;
        // The flag belonging to the other phase does not make the row eligible for either phase.
        QTest::newRow("17 without flag") << 17 << false << true << 0 << false << false;
        // Only status 17 qualifies for cancellation; the neighbouring statuses 16 and 18 do not.
        QTest::newRow("16 with cancel flag") << 16 << true << false << 0 << false << false;
        QTest::newRow("18 with cancel flag") << 18 << true << false << 0 << false << false;
        // Status 40 with the temporary-deletion flag is accepted in modes 0 and 4 but not in mode
        // 2.
        QTest::newRow("40 delete mode 0") << 40 << false << true << 0 << false << true;
        QTest::newRow("40 delete mode 2") << 40 << false << true << 2 << false << false;
        QTest::newRow("40 delete mode 4") << 40 << false << true << 4 << false << true;
        QTest::newRow("40 without flag") << 40 << true << false << 0 << false << false;
        QTest::newRow("17 with delete flag") << 17 << false << true << 0 << false << false;
    }
    void entryConditions()
    {
        QFETCH(int, statu);
        QFETCH(bool, iptal);
        QFETCH(bool, geciciIptal);
        QFETCH(int, mode);
        QFETCH(bool, cancels);
        QFETCH(bool, deletes);
        Fixture f;
        // The number contains a capital P, so the number rule cannot be what keeps a deletion row
        // out.
        const int q = f.addRow(statu, false, iptal, geciciIptal, QStringLiteral("24P0001"));
        f.openQueueAt(q);
        // Both entry tests read the current row of the queue dataset, which is why openQueueAt
        // runs first.
        QCOMPARE(SonuclanmamisMesajIptalFaziCalisir(f.dm->DsWsMesajQue, mode), cancels);
        QCOMPARE(GeciciTescilSilFaziCalisir(f.dm->DsWsMesajQue, mode), deletes);

        // A phase called on a row it does not take sends nothing and changes nothing.
        f.options.runMode = mode;
        RunContext ctx{*f.dm, f.console, f.options};
        // No answers are queued, so each phase is called only on rows it rejects and must send
        // nothing.
        if (!cancels) {
            SonuclanmamisMesajIptalFazi(ctx);
            QCOMPARE(f.server.requestCount(), 0);
        }
        if (!deletes) {
            GeciciTescilSilFazi(ctx);
            QCOMPARE(f.server.requestCount(), 0);
        }
        // The console, status text and remove flag are checked only when both phases were called,
        // since an accepting phase is never run in this test.
        if (!cancels && !deletes) {
            QVERIFY(!ctx.KayitiKuyruktanCikart);
            QVERIFY(f.console.lines.isEmpty());
            // 501 is the key of the only message this test created.
            QCOMPARE(f.mesaj(501).value(QStringLiteral("WSSTATUSTR")).toString(), QStringLiteral("eski"));
        }
    }

    void cancellationSent()
    {
        Fixture f;
        // tescilSorgula is set as well, so the test can show that the cancellation clears that
        // flag too.
        const int q = f.addRow(17, true, true, false);
        f.server.enqueue(FakeReply::envelope(textAnswer(kIptalOp, QStringLiteral("İşlem iptal edildi"))));
        f.openQueueAt(q);
        RunContext ctx{*f.dm, f.console, f.options};
        SonuclanmamisMesajIptalFazi(ctx);

        // This flag tells the run to take the row out of the queue after the phase.
        QVERIFY(ctx.KayitiKuyruktanCikart);
        QCOMPARE(f.server.requestCount(), 1);
        const RecordedRequest r = f.server.lastRequest();
        QCOMPARE(r.target, QByteArray("/EXT/Gumruk/EGE/Provider/GumrukWS"));
        // SOAPAction is the tempuri namespace followed by the operation name, in double quotes.
        QCOMPARE(r.header("SOAPAction"), QByteArray("\"http://tempuri.org/SonuclanmamisIslemdekiMesajiIptalet\""));
        const SentCall c = sentCall(r);
        QCOMPARE(c.operation, kIptalOp);
        QCOMPARE(c.ns, QStringLiteral("http://tempuri.org/"));
        QCOMPARE(c.names, (QStringList{"KullaniciAdi", "KullaniciSifre", "GUID"}));
        // Values come from the row built by addRow: the EDI code, the password and the message's
        // guid.
        QCOMPARE(c.values, (QStringList{"EDI77", "pw77", "guid-501"}));

        // The answer shows twice: on the console and in the status text.
        QCOMPARE(f.console.texts(), (QStringList{
                                        QStringLiteral("SONUÇLANMAMIŞ İŞLEMDEKİ MESAJ İPTAL EDİLDİ. GUID: guid-501 "),
                                        QStringLiteral("SONUÇ: İşlem iptal edildi "),
                                    }));
        for (const auto &l : f.console.lines)
            QCOMPARE(l.renk, QStringLiteral("SIYAH"));

        // The status number stays 17 while the status text becomes the status, a dash and the
        // answer. The query and cancel flags are cleared and the cancelled flag is set, on the
        // message and on the queue row alike.
        const QVariantMap m = f.mesaj(501);
        QCOMPARE(m.value(QStringLiteral("WSSTATU")).toInt(), 17);
        QCOMPARE(m.value(QStringLiteral("WSSTATUSTR")).toString(), QStringLiteral("17-İşlem iptal edildi"));
        QVERIFY(!flag(m, "WSTESCILSORGULA"));
        QVERIFY(!flag(m, "WSSONUCLANMAMISISLEMDEKIMESAJIPTAL"));
        QVERIFY(flag(m, "WSSIMESAJIPTALEDILDI"));
        const QVariantMap qr = f.que(q);
        QCOMPARE(qr.value(QStringLiteral("WSMQSTATU")).toInt(), 17);
        QVERIFY(!flag(qr, "WSMQTESCILSORGULA"));
        QVERIFY(!flag(qr, "WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL"));
        // The phase leaves the queue dataset where it was and the message row closed.
        QVERIFY(f.dm->DsWsMesajQue.isActive());
        QCOMPARE(f.dm->DsWsMesajQue.asInteger(QStringLiteral("WSMESAJQUEID")), q);
        QVERIFY(!f.dm->DSWsMesaj.isActive());
    }

    // A long answer is cut to the column's 100 characters without an error.
    void longAnswerIsCut()
    {
        Fixture f;
        const int q = f.addRow(17, false, true, false);
        // 150 characters is longer than the status text column can hold.
        const QString answer = QString(150, QLatin1Char('x'));
        f.server.enqueue(FakeReply::envelope(textAnswer(kIptalOp, answer)));
        f.openQueueAt(q);
        RunContext ctx{*f.dm, f.console, f.options};
        SonuclanmamisMesajIptalFazi(ctx);
        // "17-" takes 3 of the column's 100 characters, leaving 97 for the answer. The console
        // line still carries all 150.
        QCOMPARE(f.mesaj(501).value(QStringLiteral("WSSTATUSTR")).toString(), QStringLiteral("17-") + QString(97, QLatin1Char('x')));
        QCOMPARE(f.console.texts().last(), QStringLiteral("SONUÇ: ") + answer + QLatin1Char(' '));
    }

    // A queue row whose message row is gone: nothing is sent, the row stays.
    void missingMessageRow()
    {
        Fixture f;
        // Explicit message keys 9001 and 9002 skip the message insert, so neither queue row has a
        // message.
        const int q1 = f.addRow(17, false, true, false, QString(), 9001);
        const int q2 = f.addRow(40, false, true, false, QStringLiteral("1P"), 9002);
        RunContext ctx{*f.dm, f.console, f.options};
        f.openQueueAt(q1);
        SonuclanmamisMesajIptalFazi(ctx);
        f.openQueueAt(q2);
        GeciciTescilSilFazi(ctx);
        // No answers are queued, and no request is made for either row.
        QCOMPARE(f.server.requestCount(), 0);
        QVERIFY(!ctx.KayitiKuyruktanCikart);
        // The queue row keeps its cancel flag, so it stays pending.
        QVERIFY(flag(f.que(q1), "WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL"));
        QVERIFY(!f.dm->DSWsMesaj.isActive());
    }

    // Only a number with a capital "P" is deleted by the run.
    void deletionNumber_data()
    {
        QTest::addColumn<QString>("tescilNo");
        QTest::addColumn<bool>("sent");
        // A capital P anywhere in the number is enough, even alongside an L.
        QTest::newRow("P") << "24330100P000123" << true;
        QTest::newRow("P and L") << "24L3301P" << true;
        // In the run, L alone does not qualify. menuDialogRequest shows the menu command accepts
        // it.
        QTest::newRow("L only") << "24330100L000123" << false;
        QTest::newRow("lower p") << "24330100p000123" << false;
        QTest::newRow("neither") << "24330100IM000123" << false;
        QTest::newRow("empty") << "" << false;
    }
    void deletionNumber()
    {
        QFETCH(QString, tescilNo);
        QFETCH(bool, sent);
        Fixture f;
        // All three flags are set, so the not-sent branch can show that every one survives.
        const int q = f.addRow(40, true, true, true, tescilNo);
        f.server.enqueue(FakeReply::envelope(textAnswer(kSilOp, QStringLiteral("Silindi"))));
        f.openQueueAt(q);
        RunContext ctx{*f.dm, f.console, f.options};
        GeciciTescilSilFazi(ctx);
        QCOMPARE(ctx.KayitiKuyruktanCikart, sent);
        QCOMPARE(f.server.requestCount(), sent ? 1 : 0);
        QVERIFY(!f.dm->DSWsMesaj.isActive());
        const QVariantMap m = f.mesaj(501);
        const QVariantMap qr = f.que(q);
        QCOMPARE(m.value(QStringLiteral("WSSTATU")).toInt(), 40);
        // A skipped deletion writes nothing: the status text stays 'eski', the flags stay set, and
        // there are no console lines.
        if (!sent) {
            QVERIFY(f.console.lines.isEmpty());
            QCOMPARE(m.value(QStringLiteral("WSSTATUSTR")).toString(), QStringLiteral("eski"));
            QVERIFY(flag(m, "WSGECICITESCILIPTAL"));
            QVERIFY(flag(qr, "WSMQGECICITESCILIPTAL"));
            QVERIFY(flag(qr, "WSMQTESCILSORGULA"));
            return;
        }
        const SentCall c = sentCall(f.server.lastRequest());
        QCOMPARE(f.server.lastRequest().header("SOAPAction"), QByteArray("\"http://tempuri.org/IslemdeKalmisGeciciNumaraSil\""));
        QCOMPARE(c.operation, kSilOp);
        // The number goes third, before the GUID, which comes from the message row.
        QCOMPARE(c.names, (QStringList{"KullaniciAdi", "KullaniciSifre", "Beyanname_No", "GUID"}));
        QCOMPARE(c.values, (QStringList{"EDI77", "pw77", tescilNo, "guid-501"}));
        QCOMPARE(f.console.texts(), (QStringList{QStringLiteral("GEÇİCİ TESCİL SİLİNDİ. BEYANNAME NO: ") + tescilNo + " ",
                                                QStringLiteral("SONUÇ: Silindi ")}));
        QCOMPARE(m.value(QStringLiteral("WSSTATUSTR")).toString(), QStringLiteral("40-Silindi"));
        // After a deletion, all four message flags and all three queue flags are cleared, and the
        // status number stays 40.
        QVERIFY(!flag(m, "WSTESCILSORGULA"));
        QVERIFY(!flag(m, "WSSONUCLANMAMISISLEMDEKIMESAJIPTAL"));
        QVERIFY(!flag(m, "WSGECICITESCILIPTAL"));
        QVERIFY(!flag(m, "WSSIMESAJIPTALEDILDI"));
        QVERIFY(!flag(qr, "WSMQTESCILSORGULA"));
        QVERIFY(!flag(qr, "WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL"));
        QVERIFY(!flag(qr, "WSMQGECICITESCILIPTAL"));
        QCOMPARE(qr.value(QStringLiteral("WSMQSTATU")).toInt(), 40);
    }

    // A failed call leaves before anything is written: message, queue row and flags stay,
    // no console line, the message row is closed, and the error goes to the run.
    void failedCall_data()
    {
        QTest::addColumn<bool>("deletion");
        // Only the cancel phase is given an HTTP 404 case.
        QTest::addColumn<int>("kind"); // 0 fault, 1 HTTP 404, 2 closed port, 3 answer nested too deep
        QTest::newRow("cancel fault") << false << 0;
        QTest::newRow("cancel 404") << false << 1;
        QTest::newRow("cancel closed port") << false << 2;
        QTest::newRow("cancel nested too deep") << false << 3;
        QTest::newRow("delete fault") << true << 0;
        QTest::newRow("delete closed port") << true << 2;
        QTest::newRow("delete nested too deep") << true << 3;
    }
    void failedCall()
    {
        QFETCH(bool, deletion);
        QFETCH(int, kind);
        Fixture f;
        // The deletion row has status 40 and a number with P. The cancel row also sets
        // tescilSorgula, so the test can show that it stays set after a failure.
        const int q = deletion ? f.addRow(40, false, false, true, QStringLiteral("1P1"))
                               : f.addRow(17, true, true, false);
        if (kind == 0)
            f.server.enqueue(FakeReply::fault(QStringLiteral("Kullanıcı doğrulanamadı")));
        else if (kind == 1)
            f.server.enqueue(FakeReply::httpStatus(404));
        else if (kind == 3)
            f.server.enqueue(FakeReply::envelope(textAnswer(deletion ? kSilOp : kIptalOp, QStringLiteral("tamam"))
                                                 + QStringLiteral("<d>").repeated(300) + QStringLiteral("</d>").repeated(300)));
        else
            f.options.BeyannameSorgulamaWSAdres = FakeSoapServer::closedPortUrl(QStringLiteral("/GumrukWS"));
        f.openQueueAt(q);
        RunContext ctx{*f.dm, f.console, f.options};
        // If the phase returns without throwing DovrekError, the QVERIFY below fails the test.
        bool thrown = false;
        try {
            if (deletion)
                GeciciTescilSilFazi(ctx);
            else
                SonuclanmamisMesajIptalFazi(ctx);
        } catch (const DovrekError &e) {
            thrown = true;
            // Only the SOAP fault carries a message to compare; the other kinds only need to
            // throw.
            if (kind == 0)
                QCOMPARE(e.message(), QStringLiteral("Kullanıcı doğrulanamadı"));
        }
        QVERIFY(thrown);
        QVERIFY(!ctx.KayitiKuyruktanCikart);
        QVERIFY(f.console.lines.isEmpty());
        QVERIFY(!f.dm->DSWsMesaj.isActive());
        const QVariantMap m = f.mesaj(501);
        const QVariantMap qr = f.que(q);
        // Status text, cancelled flag and phase flags are all as before the call. Nothing was
        // written before the throw.
        QCOMPARE(m.value(QStringLiteral("WSSTATUSTR")).toString(), QStringLiteral("eski"));
        QVERIFY(!flag(m, "WSSIMESAJIPTALEDILDI"));
        if (deletion) {
            QVERIFY(flag(m, "WSGECICITESCILIPTAL"));
            QVERIFY(flag(qr, "WSMQGECICITESCILIPTAL"));
        } else {
            QVERIFY(flag(m, "WSSONUCLANMAMISISLEMDEKIMESAJIPTAL"));
            QVERIFY(flag(m, "WSTESCILSORGULA"));
            QVERIFY(flag(qr, "WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL"));
            QVERIFY(flag(qr, "WSMQTESCILSORGULA"));
        }
        // The queue dataset can go on with the walk.
        QVERIFY(f.dm->DsWsMesajQue.isActive());
        QCOMPARE(f.dm->DsWsMesajQue.asInteger(QStringLiteral("WSMESAJQUEID")), q);
    }

    // Through the run: a failed cancellation ends that row's pass only (red line, row and
    // flags unchanged) and the walk goes on; a deleted number's row leaves the queue; a
    // number without "P" waits.
    void throughTheRun()
    {
        Fixture f;
        // Message keys 501 to 504 follow creation order, matching the lookups below.
        const int q1 = f.addRow(17, false, true, false);                       // cancellation fails
        const int q2 = f.addRow(40, false, false, true, QStringLiteral("5P5")); // deleted
        const int q3 = f.addRow(40, false, false, true, QStringLiteral("5L5")); // waits
        const int q4 = f.addRow(17, false, true, false);                       // cancelled
        // Answers are consumed in request order. q3 sends nothing, so the three answers go to q1,
        // q2 and q4 in turn.
        f.server.enqueue(FakeReply::fault(QStringLiteral("Servis meşgul")));
        f.server.enqueue(FakeReply::envelope(textAnswer(kSilOp, QStringLiteral("Silindi"))));
        f.server.enqueue(FakeReply::envelope(textAnswer(kIptalOp, QStringLiteral("İptal edildi"))));

        FakeHost host;
        RunState state;
        ServiceAddresses addresses;
        addresses.BeyannameSorgulamaWSAdres = f.options.BeyannameSorgulamaWSAdres;
        // The counters callback returns fixed texts, so the run sees the same counters on every
        // call.
        TransferRun run(*f.dm, f.console, host, state, addresses, [] {
            return CounterTexts{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("4"), QStringLiteral("0")};
        });
        run.execute();

        // Requests follow queue order, with q3 skipped: cancel, delete, cancel.
        QCOMPARE(f.server.requestCount(), 3);
        QCOMPARE(sentCall(f.server.requests().at(0)).operation, kIptalOp);
        QCOMPARE(sentCall(f.server.requests().at(1)).operation, kSilOp);
        QCOMPARE(sentCall(f.server.requests().at(2)).operation, kIptalOp);

        // q1: unchanged, still queued, reported in red.
        QVERIFY(!f.que(q1).isEmpty());
        QVERIFY(flag(f.que(q1), "WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL"));
        QCOMPARE(f.mesaj(501).value(QStringLiteral("WSSTATUSTR")).toString(), QStringLiteral("eski"));
        QVERIFY(!flag(f.mesaj(501), "WSSIMESAJIPTALEDILDI"));
        bool red = false;
        // The fault text must appear on at least one line coloured KIRMIZI.
        for (const auto &l : f.console.lines)
            red = red || (l.renk == QLatin1String("KIRMIZI") && l.text.contains(QStringLiteral("Servis meşgul")));
        QVERIFY(red);
        // q2: removed from the queue, message row kept with the answer.
        QVERIFY(f.que(q2).isEmpty());
        QCOMPARE(f.mesaj(502).value(QStringLiteral("WSSTATUSTR")).toString(), QStringLiteral("40-Silindi"));
        // q3: waits.
        QVERIFY(flag(f.que(q3), "WSMQGECICITESCILIPTAL"));
        // q4: cancelled and removed.
        QVERIFY(f.que(q4).isEmpty());
        QCOMPARE(f.mesaj(504).value(QStringLiteral("WSSTATUSTR")).toString(), QStringLiteral("17-İptal edildi"));
        QVERIFY(flag(f.mesaj(504), "WSSIMESAJIPTALEDILDI"));
        // The run flag must be cleared once execute returns, even though one row failed.
        QVERIFY(!state.UygulamaIslemde);
    }

    // ---- the menu command and "GCT:" ----

    void menuRemoteRequest()
    {
        Fixture f;
        f.server.enqueue(FakeReply::envelope(textAnswer(kSilOp, QStringLiteral("Geçici numara silindi"))));
        bool asked = false;
        // Remote values are given, so the dialog callback must not be called.
        lemdeKalmGeiciTescilNoSil(*f.dm, f.console, f.options.BeyannameSorgulamaWSAdres,
                                  {QStringLiteral("24P77"), QStringLiteral("EDI5"), QStringLiteral("md5text")},
                                  [&] { asked = true; });
        QVERIFY(!asked);
        QCOMPARE(f.server.requestCount(), 1);
        const SentCall c = sentCall(f.server.lastRequest());
        QCOMPARE(c.operation, kSilOp);
        QCOMPARE(c.names, (QStringList{"KullaniciAdi", "KullaniciSifre", "Beyanname_No", "GUID"}));
        // The menu path has no message row, so the GUID parameter is sent empty.
        QCOMPARE(c.values, (QStringList{"EDI5", "md5text", "24P77", ""}));
        QCOMPARE(f.console.texts(), (QStringList{QStringLiteral("GEÇİCİ TESCİL SİLİNDİ. BEYANNAME NO: 24P77 "),
                                                QStringLiteral("SONUÇ: Geçici numara silindi ")}));
        // The module's temporary number, code and password are emptied once the command finishes.
        QVERIFY(f.dm->GeciciTescilNo.isEmpty());
        QVERIFY(f.dm->GeciciEDIKodu.isEmpty());
        QVERIFY(f.dm->GeciciSifre.isEmpty());
    }

    // Without a remote number the dialog is asked; its values are sent. "P" or "L" counts
    // here, a lower-case letter does not; an empty number (a cancelled dialog) sends nothing
    // and writes nothing.
    void menuDialogRequest_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("sent");
        // Unlike the run, the menu command accepts L as well as P, but only in capitals.
        QTest::newRow("P") << "22P1" << true;
        QTest::newRow("L only") << "22L1" << true;
        QTest::newRow("lower p") << "22p1" << false;
        QTest::newRow("lower l") << "22l1" << false;
        QTest::newRow("no letter") << "221" << false;
        // An empty number stands for a cancelled dialog.
        QTest::newRow("cancelled") << "" << false;
    }
    void menuDialogRequest()
    {
        QFETCH(QString, number);
        QFETCH(bool, sent);
        Fixture f;
        f.server.enqueue(FakeReply::envelope(textAnswer(kSilOp, QStringLiteral("tamam"))));
        int asked = 0;
        // With no remote values the command calls the dialog callback, which writes into the
        // module's fields; the command then reads those fields.
        lemdeKalmGeiciTescilNoSil(*f.dm, f.console, f.options.BeyannameSorgulamaWSAdres, {}, [&] {
            ++asked;
            f.dm->GeciciTescilNo = number;
            f.dm->GeciciEDIKodu = QStringLiteral("E1");
            f.dm->GeciciSifre = QStringLiteral("S1");
        });
        QCOMPARE(asked, 1);
        QCOMPARE(f.server.requestCount(), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(sentCall(f.server.lastRequest()).values, (QStringList{"E1", "S1", number, ""}));
            QCOMPARE(f.console.texts().size(), 2);
        } else {
            QVERIFY(f.console.lines.isEmpty());
        }
        QVERIFY(f.dm->GeciciTescilNo.isEmpty());
        QVERIFY(f.dm->GeciciEDIKodu.isEmpty());
        QVERIFY(f.dm->GeciciSifre.isEmpty());
    }

    // A failed call is caught: the error in red, then "SONUÇ: " with two blanks; the values
    // are emptied all the same.
    void menuFailure_data()
    {
        QTest::addColumn<bool>("fault");
        QTest::newRow("fault") << true;
        QTest::newRow("closed port") << false;
    }
    void menuFailure()
    {
        QFETCH(bool, fault);
        Fixture f;
        // Starts from the fake server's address; the closed-port case replaces it.
        QString address = f.options.BeyannameSorgulamaWSAdres;
        if (fault)
            f.server.enqueue(FakeReply::fault(QStringLiteral("Numara bulunamadı")));
        else
            address = FakeSoapServer::closedPortUrl(QStringLiteral("/GumrukWS"));
        // An empty callback is enough, since remote values are supplied and the dialog is not
        // needed.
        lemdeKalmGeiciTescilNoSil(*f.dm, f.console, address,
                                  {QStringLiteral("9P9"), QStringLiteral("E"), QStringLiteral("S")}, {});
        // Exactly two lines: the red error, then the result line.
        QCOMPARE(f.console.lines.size(), 2);
        QCOMPARE(f.console.lines.at(0).renk, QStringLiteral("KIRMIZI"));
        QVERIFY(f.console.lines.at(0).text.contains(QStringLiteral(" hatası oluştu. Hata Mesajı : ")));
        if (fault)
            QVERIFY(f.console.lines.at(0).text.endsWith(QStringLiteral(" hatası oluştu. Hata Mesajı : Numara bulunamadı")));
        QVERIFY(!f.console.texts().join(QLatin1Char('\n')).contains(QStringLiteral("SİLİNDİ")));
        // "SONUÇ: " followed by an empty result and the trailing blank gives two blanks.
        QCOMPARE(f.console.lines.at(1).text, QStringLiteral("SONUÇ:  "));
        QCOMPARE(f.console.lines.at(1).renk, QStringLiteral("SIYAH"));
        QVERIFY(f.dm->GeciciTescilNo.isEmpty());
        QVERIFY(f.dm->GeciciSifre.isEmpty());
    }

    // The command reloads the feature flags and sets the service credentials first, so the
    // HTTP Basic credentials follow the security flag of SABITLER.
    void menuReloadsFlagsAndCredentials_data()
    {
        QTest::addColumn<bool>("security");
        QTest::newRow("security on") << true;
        QTest::newRow("security off") << false;
    }
    void menuReloadsFlagsAndCredentials()
    {
        QFETCH(bool, security);
        Fixture f;
        // The service user and password are set both in the stored settings and on the module.
        DovrekSettings s = f.dm->settings();
        s.KullaniciAdi = QStringLiteral("svcuser");
        s.Sifre = QStringLiteral("svcpw");
        f.dm->setSettings(s);
        f.dm->KullaniciAdi = s.KullaniciAdi;
        f.dm->Sifre = s.Sifre;
        f.dm->RioUser.clear();
        f.dm->RioPassword.clear();
        // SABITLER is left with a single row whose security flag comes from the data row.
        f.exec(QStringLiteral("DELETE FROM SABITLER"));
        f.exec(QStringLiteral("INSERT INTO SABITLER (WEBSERVICEGUVENLIKACIK) VALUES (:V)"), {{QStringLiteral("V"), security}});
        // The module's flag starts opposite to the table's value, so only a reload can make it
        // match.
        f.dm->WEBSERVICEGUVENLIKACIK = !security;
        f.server.enqueue(FakeReply::envelope(textAnswer(kSilOp, QStringLiteral("ok"))));
        lemdeKalmGeiciTescilNoSil(*f.dm, f.console, f.options.BeyannameSorgulamaWSAdres,
                                  {QStringLiteral("1P"), QStringLiteral("E"), QStringLiteral("S")}, {});
        QCOMPARE(f.server.requestCount(), 1);
        QCOMPARE(f.dm->WEBSERVICEGUVENLIKACIK, security);
        const QByteArray auth = f.server.lastRequest().header("Authorization");
        // HTTP Basic carries "user:password" in base64 after the word "Basic".
        if (security)
            QCOMPARE(auth, QByteArray("Basic ") + QByteArray("svcuser:svcpw").toBase64());
        else
            QVERIFY(auth.isEmpty());
    }

    // "GCT:" through the command channel: the datagram's code, password and number are
    // sent without a dialog and the password never reaches the console; a command whose
    // number is not closed by ":" asks through the dialog; the remote values are used once.
    void gctCommand()
    {
        Fixture f;
        // The key encrypts the commands and is also passed to the channel.
        const QString key = QStringLiteral("12345");
        FakeCommandHost host(*f.dm, f.console, f.options.BeyannameSorgulamaWSAdres);
        UdpCommandChannel channel(host, key, KriptoParams::defaults());
        auto send = [&](const QString &command) {
            // Each command is encrypted with Scrypt under the key and converted with
            // Ansi::fromUnicode, then handed to the read handler the same way a received datagram
            // would be.
            channel.IdUDPServer1UDPRead(Ansi::fromUnicode(Scrypt(command, key, true)));
        };
        f.server.enqueue(FakeReply::envelope(textAnswer(kSilOp, QStringLiteral("Silindi"))));

        // Fields are code, password and number, each followed by a colon.
        send(QStringLiteral("GCT:EDI5:gizliSifre:24P77:"));
        QCOMPARE(host.dialogs, 0);
        QCOMPARE(f.server.requestCount(), 1);
        QCOMPARE(sentCall(f.server.lastRequest()).values, (QStringList{"EDI5", "gizliSifre", "24P77", ""}));
        QCOMPARE(f.console.texts(), (QStringList{QStringLiteral("GEÇİCİ TESCİL SİLİNDİ. BEYANNAME NO: 24P77 "),
                                                QStringLiteral("SONUÇ: Silindi ")}));
        // No console line contains the password.
        QVERIFY(!f.console.texts().join(QString()).contains(QStringLiteral("gizliSifre")));
        QVERIFY(f.dm->GeciciSifre.isEmpty());

        // The same menu command afterwards asks again instead of resending the old request.
        host.lemdeKalmGeiciTescilNoSil1Click();
        QCOMPARE(host.dialogs, 1);
        QCOMPARE(f.server.requestCount(), 1);

        // No closing ":" after the number: the number is empty, the dialog is asked.
        send(QStringLiteral("GCT:EDI5:gizliSifre:24P77"));
        QCOMPARE(host.dialogs, 2);
        QCOMPARE(f.server.requestCount(), 1);
    }

    // The request values are emptied also when the command ends with an error that is not
    // its call's (the flags cannot be read with the connection down).
    void menuDatabaseErrorStillEmpties()
    {
        Fixture f;
        // With the connection closed, reloading the flags fails before any request is made.
        f.dm->TarvoDB.close();
        bool thrown = false;
        try {
            lemdeKalmGeiciTescilNoSil(*f.dm, f.console, f.options.BeyannameSorgulamaWSAdres,
                                      {QStringLiteral("1P"), QStringLiteral("E"), QStringLiteral("S")}, {});
        } catch (const DovrekError &) {
            thrown = true;
        }
        QVERIFY(thrown);
        // Nothing is sent, yet the three request fields are still emptied.
        QCOMPARE(f.server.requestCount(), 0);
        QVERIFY(f.dm->GeciciTescilNo.isEmpty());
        QVERIFY(f.dm->GeciciEDIKodu.isEmpty());
        QVERIFY(f.dm->GeciciSifre.isEmpty());
    }
};

// Runs the tests without a GUI. The .moc include is needed because the test class uses Q_OBJECT
// inside this source file.
QTEST_GUILESS_MAIN(TestIptalVeGeciciSil)
#include "tst_iptalvegecicisil.moc"
