// A call that a service can accept is claimed in the database before it leaves, and a query
// is not: every such customs operation of the operations' table and the MEDOS operations
// that change something at MEDOS, run through the run against one fake of every service
// that looks into the database (a connection of its own) the moment each request arrives.
// A pass that reaches its call without its claim ends with a red line and sends nothing.
#include "SendFixture.h"

#include "support/ClaimsOnDisk.h"

#include "data/StatusCodes.h"
#include "medos/MEDOSFrame.h"
#include "medos/MEDOS_BelgeIslemleri.h"
#include "medos/MEDOS_ReferansaGonder.h"
#include "medos/service20200427.h"
#include "platform/Errors.h"
#include "transfer/ClaimedCall.h"
#include "transfer/CustomsOperations.h"
#include "transfer/PendingOutcomes.h"
#include "transfer/RunContext.h"

#include <QtTest>

#include <functional>
#include <mutex>
#include <optional>

namespace {

const QString kBeyanname = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<Gelen><RefID>R-1</RefID><KullaniciAdi>musavir</KullaniciAdi><Sifre>gizli</Sifre>"
    "<BeyannameBilgi><Beyanname_no>B-1</Beyanname_no><Kap_adedi>3</Kap_adedi></BeyannameBilgi></Gelen>");
const QString kHat = QStringLiteral(
    "<Hat><Gelen><RefID>H-1</RefID><KullaniciAdi>musavir</KullaniciAdi><Sifre>gizli</Sifre>"
    "<hatBilgi><Gumruk_idaresi>340100</Gumruk_idaresi><Kullanici_kodu>K1</Kullanici_kodu>"
    "<Beyanname_no>24340100EX000001</Beyanname_no></hatBilgi></Gelen></Hat>");
const QString kGin = QStringLiteral(
    "<GINServiceReqRes><Gelen><RefID>N-1</RefID><KullaniciAdi>u</KullaniciAdi><Sifre>p</Sifre>"
    "<ginBilgi><Gumruk_idaresi>340100</Gumruk_idaresi><Beyanname_no>24340100EX000001</Beyanname_no></ginBilgi>"
    "</Gelen></GINServiceReqRes>");

// A request as it arrived, with the claimed rows the database held at that moment.
struct Arrival
{
    QByteArray target;
    QString operation;
    QStringList claims;
    QString error;
};

// Every service on one fake that answers HTTP 500 (each call fails, so its claim goes
// again), the certificate operations on the run, and the installation known from the start,
// as the program runs.
struct ClaimFixture : SendFixture
{
    std::unique_ptr<MedosDispatcher> medos;
    mutable std::mutex mutex;
    QList<Arrival> arrivals;

    ClaimFixture()
    {
        addresses.IGHBWSAdres = server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/IGHB"));
        addresses.FazlaMesaiWSAdres = server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/FazlaMesaiWS"));
        DovrekSettings s = dm->settings();
        s.MEDOSAdres = server.url(QString::fromLatin1(service20200427::EndpointPath));
        dm->setSettings(s);
        medos = std::make_unique<MedosDispatcher>(*dm, console);
        RegisterReferansaGonder(*medos);
        RegisterBelgeIslemleri(*medos);
        run->hooks().certificates = medos.get();
        run->startUp();
        medos->frame().setPending(&run->pending());
        const QString dbPath = app.dbPath();
        server.setOnRequest([this, dbPath](const RecordedRequest &r) {
            Arrival a;
            a.target = r.target;
            a.operation = sentCall(r).operation;
            a.claims = claimsondisk::claimedRows(dbPath, &a.error);
            std::lock_guard<std::mutex> lock(mutex);
            arrivals.append(a);
        });
    }
    ~ClaimFixture() { server.setOnRequest({}); }

    QList<Arrival> seen() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return arrivals;
    }

    int application(const QString &table, int statu)
    {
        return insert(table, {{QStringLiteral("REFID"), QStringLiteral("R-%1").arg(next++)},
                              {QStringLiteral("KULLANICIADI"), QStringLiteral("m")},
                              {QStringLiteral("SIFRE"), QStringLiteral("s")},
                              {QStringLiteral("STATU"), statu}});
    }
    int readyNotification()
    {
        const int adres = insert(QStringLiteral("ADRES"), {{QStringLiteral("VERGINO"), QStringLiteral("1234567890")}});
        const int id = insert(QStringLiteral("IGHB"), {{QStringLiteral("REFID"), QStringLiteral("R-%1").arg(next++)},
                                                       {QStringLiteral("PLAKABILGISI"), QStringLiteral("34 AB 12")},
                                                       {QStringLiteral("ADRESID"), adres},
                                                       {QStringLiteral("STATU"), ReadyNotificationStatus::ToSend}});
        insert(QStringLiteral("IGHBBEYANNAME"),
               {{QStringLiteral("IGHBID"), id}, {QStringLiteral("TESCILNO"), QStringLiteral("24340100EX000001")}});
        return id;
    }
    int queued(int statu, const QString &guid, bool iptal = false, int tipi = 0)
    {
        Msg m;
        m.tipi = tipi;
        m.statu = statu;
        m.guid = guid;
        m.queGuid = QStringLiteral("=");
        m.iptal = iptal;
        return add(m);
    }
    // A row at 40 counts into no counter: a row at 17 that nothing else takes up in the mode
    // makes the run work the queue.
    int provisionalDeletion()
    {
        queued(MessageStatus::InProcess, QStringLiteral("G-17"));
        const int id = queued(MessageStatus::DeleteProvisional, QStringLiteral("G-40"));
        exec(QStringLiteral("UPDATE WSMESAJ SET WSMCTESCILNO = '24340100P0001' WHERE WSMESAJID = :ID"),
             {{QStringLiteral("ID"), id}});
        exec(QStringLiteral("UPDATE WSMESAJQUE SET WSMQGECICITESCILIPTAL = 1 WHERE WSMESAJQUEID = :ID"),
             {{QStringLiteral("ID"), id}});
        return id;
    }
    // A certificate with its queue row asking for the operation `statu`; returns the QUEID.
    int certificate(int statu)
    {
        const int belge = insert(QStringLiteral("MEDOS_ATRBelgesi"),
                                 {{QStringLiteral("DOSYAID"), 1}, {QStringLiteral("BelgeSeri"), QStringLiteral("A")},
                                  {QStringLiteral("BelgeSira"), 1}, {QStringLiteral("BelgeNo"), QStringLiteral("B1")},
                                  {QStringLiteral("EskiBelgeNo"), QStringLiteral("B0")}, {QStringLiteral("Statu"), 5}});
        return insert(QStringLiteral("MEDOS_MessageQue"),
                      {{QStringLiteral("MessageType"), MedosMessageType::ATR}, {QStringLiteral("BelgeID"), belge},
                       {QStringLiteral("Statu"), statu}, {QStringLiteral("LOGINNAME"), QStringLiteral("111")},
                       {QStringLiteral("PASSWORD"), QStringLiteral("p")}});
    }
};

// One operation: its entry in the operations' table (none for a MEDOS operation), whether
// its call needs a claim, the run mode that works its row, the operation element of its
// request, and the row it is for.
struct Case
{
    std::optional<CustomsOp> op;
    bool claims = false;
    int mode = 0;
    QString call;
    QString table;
    std::function<int(ClaimFixture &)> row;
};

QList<QPair<const char *, Case>> cases()
{
    using Op = CustomsOp;
    const auto customs = [](Op op, bool claims, int mode, const char *call, std::function<int(ClaimFixture &)> row) {
        return Case{op, claims, mode, QString::fromLatin1(call), QString::fromLatin1(customsOperation(op).queueTable),
                    std::move(row)};
    };
    const auto certificate = [](bool claims, int statu, const char *call) {
        return Case{std::nullopt, claims, 0, QString::fromLatin1(call), QStringLiteral("MEDOS_MessageQue"),
                    [statu](ClaimFixture &f) { return f.certificate(statu); }};
    };
    namespace M = MessageStatus;
    namespace A = ApplicationStatus;
    namespace G = GlobalAccountStatus;
    const QString fm = QStringLiteral("FAZLAMESAI"), gh = QStringLiteral("GLOBALHESAPBASVURU");
    return {
        {"line query", customs(Op::LineQuery, true, 2, "HatBildir", [](ClaimFixture &f) { return f.ekle(3, kHat); })},
        {"notes query",
         customs(Op::NotesQuery, true, 2, "GINServiceReqRes", [](ClaimFixture &f) { return f.ekle(4, kGin); })},
        {"declaration control",
         customs(Op::DeclarationControl, true, 2, "Kontrol", [](ClaimFixture &f) { return f.ekle(0, kBeyanname); })},
        {"signed registration", customs(Op::SignedRegistration, true, 2, "Tescil",
                                        [](ClaimFixture &f) {
                                            SendFixture::Mesaj m;
                                            m.tipi = 1;
                                            m.statu = M::SignedToSend;
                                            m.imza = QByteArray(120, 'S');
                                            return f.ekle(m);
                                        })},
        {"cancellation", customs(Op::Cancellation, true, 4, "SonuclanmamisIslemdekiMesajiIptalet",
                                 [](ClaimFixture &f) { return f.queued(M::InProcess, QStringLiteral("G-17"), true); })},
        {"provisional-number deletion", customs(Op::ProvisionalDeletion, true, 4, "IslemdeKalmisGeciciNumaraSil",
                                                [](ClaimFixture &f) { return f.provisionalDeletion(); })},
        {"ready notification", customs(Op::ReadyNotification, true, 0, "IGHB",
                                       [](ClaimFixture &f) { return f.readyNotification(); })},
        {"overtime application", customs(Op::OvertimeApplication, true, 0, "MesaiBasvuru",
                                         [fm](ClaimFixture &f) { return f.application(fm, A::ToSend); })},
        {"overtime cancellation", customs(Op::OvertimeCancellation, true, 0, "MesaiBasvuruIptal",
                                          [fm](ClaimFixture &f) { return f.application(fm, A::CancellationToSend); })},
        {"global-account application", customs(Op::GlobalAccountApplication, true, 0, "GlobalHesapBasvuru",
                                               [gh](ClaimFixture &f) { return f.application(gh, G::ToSend); })},
        {"global-account cancellation",
         customs(Op::GlobalAccountCancellation, true, 0, "GlobalHesapBasvuruIptal",
                 [gh](ClaimFixture &f) { return f.application(gh, G::CancellationToSend); })},
        {"global-account balance transfer",
         customs(Op::GlobalAccountTransfer, true, 0, "GlobalHesapBakiyeTransfer",
                 [gh](ClaimFixture &f) { return f.application(gh, G::TransferToSend); })},
        // Queries: nothing is claimed for them.
        {"GUID query", customs(Op::GuidQuery, false, 3, "IslemSorgula",
                               [](ClaimFixture &f) { return f.queued(M::Sent, QString(), false, 1); })},
        {"status query", customs(Op::StatusQuery, false, 3, "IslemSorgula3",
                                 [](ClaimFixture &f) { return f.queued(M::InProcess, QStringLiteral("G-17")); })},
        {"result query", customs(Op::ResultQuery, false, 4, "IslemSonucGetir",
                                 [](ClaimFixture &f) { return f.queued(M::Correct, QStringLiteral("G-18")); })},
        // MEDOS: the sends for reference, the endorsement request and the number change
        // change something there; the status query does not.
        {"MEDOS send for reference", certificate(true, MedosQueueStatu::ReferansaGonderIYO, "IYO321")},
        {"MEDOS send for reference with the declaration", certificate(true, MedosQueueStatu::ReferansaGonderIYS, "IYS321")},
        {"MEDOS endorsement request", certificate(true, MedosQueueStatu::VizeIste, "Vize321")},
        {"MEDOS number change", certificate(true, MedosQueueStatu::BelgeNoDegistir, "BelgeNoDegistir321")},
        {"MEDOS status query", certificate(false, MedosQueueStatu::BelgeDurumGetir, "BelgeBilgi321")},
    };
}

QString arrivalsText(const QList<Arrival> &seen)
{
    QStringList out;
    for (const Arrival &a : seen)
        out.append(QString::fromLatin1(a.target) + QLatin1Char(' ') + a.operation + QStringLiteral(" [")
                   + a.claims.join(QStringLiteral(", ")) + QLatin1Char(']') + a.error);
    return out.join(QLatin1Char('\n'));
}

} // namespace

Q_DECLARE_METATYPE(Case)

class TestCallClaims : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // At the moment its request arrives, the database holds the claim of the row the call is
    // for when its operation needs one, and no claim at all for a query; the failed call's
    // claim is gone after it.
    void claimedWhenTheCallArrives_data()
    {
        QTest::addColumn<Case>("c");
        for (const auto &[name, c] : cases())
            QTest::newRow(name) << c;
    }
    void claimedWhenTheCallArrives()
    {
        QFETCH(Case, c);
        if (c.op)
            QCOMPARE(needsClaim(customsOperation(*c.op)), c.claims);
        ClaimFixture f;
        const int key = c.row(f);
        f.execute(c.mode);
        const QList<Arrival> seen = f.seen();
        const QString all = arrivalsText(seen) + QLatin1Char('\n')
                            + (f.console.texts() + f.console.texts(QStringLiteral("MEDOS"))).join(QLatin1Char('\n'));

        int calls = 0;
        for (const Arrival &a : seen) {
            QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
            if (a.operation != c.call) {
                if (!c.claims)
                    QVERIFY2(a.claims.isEmpty(), qPrintable(all));
                continue;
            }
            ++calls;
            if (c.claims)
                QVERIFY2(a.claims.contains(QStringLiteral("%1:%2").arg(c.table).arg(key)), qPrintable(all));
            else
                QVERIFY2(a.claims.isEmpty(), qPrintable(all));
        }
        QVERIFY2(calls == 1, qPrintable(all));
        QCOMPARE(claimsondisk::claimedRows(f.app.dbPath()), QStringList());
    }

    // A new operation whose call a service can accept is tried above too.
    void everyClaimedOperationIsTried()
    {
        for (const CustomsOperation &op : customsOperations()) {
            if (!needsClaim(op))
                continue;
            bool tried = false;
            for (const auto &[name, c] : cases())
                tried = tried || (c.op == op.id && c.claims);
            QVERIFY2(tried, op.name);
        }
    }

    // The check before a call: it refuses only a call that needs a claim, made while the run
    // claims calls, with none under way.
    void callCheckRefusesOnlyAMissingClaim_data()
    {
        QTest::addColumn<CustomsOp>("op");
        QTest::addColumn<bool>("installation");
        QTest::addColumn<bool>("claimed");
        QTest::addColumn<bool>("refused");
        QTest::newRow("send without its claim") << CustomsOp::DeclarationControl << true << false << true;
        QTest::newRow("send under its claim") << CustomsOp::DeclarationControl << true << true << false;
        QTest::newRow("application without its claim") << CustomsOp::GlobalAccountTransfer << true << false << true;
        QTest::newRow("query") << CustomsOp::StatusQuery << true << false << false;
        QTest::newRow("nothing is claimed without an installation") << CustomsOp::DeclarationControl << false << false
                                                                    << false;
    }
    void callCheckRefusesOnlyAMissingClaim()
    {
        QFETCH(CustomsOp, op);
        QFETCH(bool, installation);
        QFETCH(bool, claimed);
        QFETCH(bool, refused);
        RunFixture f;
        PendingOutcomes pending;
        if (installation) {
            Installation inst;
            inst.id = QStringLiteral("kurulum-1");
            inst.workstation = QStringLiteral("istasyon");
            inst.folder = f.app.path();
            pending.setInstallation(inst);
        }
        const int id = f.add(RunFixture::Msg{});
        f.dm->DsWsMesajQue.open();
        AcceptedOutcome guard(QStringLiteral("REF-1"));
        guard.addRow(f.dm->DsWsMesajQue, {QStringLiteral("WSMQSTATU")}, {});
        if (claimed)
            pending.claim(*f.dm, f.console, guard);
        RunOptions options;
        RunContext ctx{*f.dm, f.console, options};
        ctx.pending = &pending;
        bool threw = false;
        try {
            ::claimBeforeCall(ctx, op);
        } catch (const DovrekError &e) {
            threw = true;
            QVERIFY(e.message().startsWith(QStringLiteral("Gönderim talebi yazılmadan çağrı gönderilmez")));
        }
        QCOMPARE(threw, refused);
        pending.claimEnded(*f.dm);
        f.dm->DsWsMesajQue.close();
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 17);
    }

    // A pass that reaches its call without its claim: the row's pass ends with a red line,
    // nothing goes out, the row stays as it was and the next row is worked.
    void passWithoutItsClaimSendsNothing()
    {
        ClaimFixture f;
        const int lost = f.ekle(0, kBeyanname);
        const int next = f.ekle(0, kBeyanname);
        QList<int> sent;
        f.run->setPhase(RunPhase::Send, [&sent](RunContext &ctx) {
            ::claimBeforeCall(ctx, CustomsOp::DeclarationControl);
            sent.append(ctx.dm.DsWsMesajQue.asInteger(QStringLiteral("WSMESAJQUEID")));
        });
        f.execute(2);
        QCOMPARE(sent, QList<int>());
        QCOMPARE(f.server.requestCount(), 0);
        const QStringList red = f.satirlar().filter(
            QStringLiteral("KIRMIZI|HATA: Gönderim talebi yazılmadan çağrı gönderilmez; satır gönderilmedi"));
        QVERIFY2(red.size() == 2, qPrintable(f.satirlar().join(QLatin1Char('\n'))));
        for (const int id : {lost, next}) {
            QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), MessageStatus::ToSend);
            QCOMPARE(f.mesaj(id).value("WSSTATUSTR").toString(), QStringLiteral("eski"));
        }
        QCOMPARE(claimsondisk::claimedRows(f.app.dbPath()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCallClaims)
#include "tst_callclaims.moc"
