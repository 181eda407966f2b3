// The status and result phases through the run: the operation states, the reply kinds by
// message kind, the re-query after an earlier registration, the fetch by reference, the
// detail text query, and the debug dump of the answers.
#include "RunFixture.h"

#include "platform/AnsiCodec.h"
#include "transfer/QueryDay.h"
#include "transfer/ServiceDebug.h"

namespace {
// Wraps the inner XML in a lower-case sonuc root and puts the declaration in front. An empty decl
// gives a body with no declaration. For example, sonuc("<a/>") gives "<?xml
// version=\"1.0\"?><sonuc><a/></sonuc>".
QString sonuc(const QString &inner, const QString &decl = QStringLiteral("<?xml version=\"1.0\"?>"))
{
    return decl + QStringLiteral("<sonuc>") + inner + QStringLiteral("</sonuc>");
}
// Expected status texts after a result-phase reply at status 20. The replyKinds rows pair kCevap
// with reply kind 1, kHata with kind 2 and kError with kind 3.
const QString kCevap = QStringLiteral("Cevap geldi(20) Cevabı işleyin");
const QString kHata = QStringLiteral("Cevap geldi(20)Hata var! Cevabı işleyin");
const QString kError = QStringLiteral("Cevap geldi(20) ERROR");
}

class TestQueryPhases : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The operation state of the last matching list item moves the message on.
    void operationStates_data()
    {
        // queueStatu is the queue row's status before the run and msgGuid is the message's own
        // GUID. durum is the state text in the matching list item. statu and statusText are the
        // values expected afterwards, and removed says whether the queue row is expected to be
        // gone.
        QTest::addColumn<int>("queueStatu");
        QTest::addColumn<QString>("msgGuid");
        QTest::addColumn<QString>("durum");
        QTest::addColumn<int>("statu");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<bool>("removed");
        QTest::newRow("0 in process") << 17 << "G-1" << "0" << 17 << "İşlem Kodu alındı (17)" << false;
        // The blanks around "1" still map to 18, so the state text is compared after trimming.
        QTest::newRow("1 correct, blanks") << 17 << "G-1" << " 1 " << 18 << "İşlem Kodu alındı (18) Doğru" << false;
        QTest::newRow("2 faulty") << 17 << "G-1" << "2" << 19 << "İşlem Kodu alındı (19) Hatalı" << false;
        // Only state 3 deletes the queue row. It also moves the message to 30.
        QTest::newRow("3 cancelled") << 17 << "G-1" << "3" << 30 << "İşlem Kodu alındı (30) İptal" << true;
        // A queue row at 16 with an empty message GUID still matches. It takes the item's GUID G-1
        // and moves to 17.
        QTest::newRow("16 takes the item's GUID") << 16 << "" << "0" << 17 << "İşlem Kodu alındı (17)" << false;
        // An unknown state leaves status and text as they were. "eski" is the text the fixture row
        // starts with in every test that expects no change.
        QTest::newRow("other state") << 17 << "G-1" << "7" << 17 << "eski" << false;
    }
    void operationStates()
    {
        QFETCH(int, queueStatu);
        QFETCH(QString, msgGuid);
        QFETCH(QString, durum);
        QFETCH(int, statu);
        QFETCH(QString, statusText);
        QFETCH(bool, removed);
        RunFixture f;
        RunFixture::Msg m;
        m.statu = queueStatu;
        m.guid = msgGuid;
        m.queGuid = QStringLiteral("=");
        // The cancel flag starts set so that the check below can show which states clear it.
        m.iptal = true;
        m.tipi = 0;
        const int id = f.add(m);
        // walking backwards: the last item matches first; the earlier one is never looked at
        f.answer(QStringLiteral("IslemSorgula3"), {RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("G-1"), QStringLiteral("2")),
                                                   RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("G-1"), durum),
                                                   RunFixture::li(QStringLiteral("REF-2"), QStringLiteral("G-1"), QStringLiteral("3"))});
        // These faults come after the list answer in the queue, so the later calls in this run
        // fail instead of posting anything. The checks below then depend on the status phase
        // alone.
        f.server.enqueue(FakeReply::fault(QStringLiteral("sonuç yok"))); // result phase, cancellation
        f.server.enqueue(FakeReply::fault(QStringLiteral("iptal yok")));
        // Mode 3 runs the status phase, which begins with the IslemSorgula3 list call.
        f.execute(3);
        const QVariantMap msg = f.mesaj(id);
        QCOMPARE(msg.value("WSSTATU").toInt(), statu);
        QCOMPARE(msg.value("WSSTATUSTR").toString(), statusText);
        QCOMPARE(msg.value("WSGUID").toString(), QStringLiteral("G-1"));
        // The queue row's presence is checked against the cancelled case. A surviving row must
        // carry the new status and the item's GUID.
        QCOMPARE(f.que(id).isEmpty(), removed);
        if (!removed) {
            QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), statu);
            QCOMPARE(f.que(id).value("WSMQGUID").toString(), QStringLiteral("G-1"));
        }
        // Final states 18, 19 and 30 drop the cancel flag, while 17 (still in process) keeps it.
        const bool cleared = statu == 18 || statu == 19 || statu == 30;
        QCOMPARE(flag(msg, "WSSONUCLANMAMISISLEMDEKIMESAJIPTAL"), !cleared);
        // The query counter goes up only for state "0", from 0 to 1. The " 1 " row, which moves on
        // to 18, leaves it at 0.
        QCOMPARE(msg.value("WSSORGUSAYAC").toInt(), durum == QLatin1String("0") ? 1 : 0);
        // Only the queue-16 row adopts a GUID, and that is reported as a green console line.
        if (queueStatu == 16)
            QVERIFY(f.console.contains(QStringLiteral("GUID getirildi: G-1"), QStringLiteral("YESIL")));
    }

    // From the second in-process count on, the provider's detail text is fetched; a failure of
    // that call ends this row's pass with nothing posted.
    void detailTextFromSecondCount()
    {
        RunFixture f;
        RunFixture::Msg m;
        // Both messages start at count 1, so the next in-process answer makes their count 2 and
        // asks for the detail text.
        m.sorguSayac = 1;
        const int id = f.add(m);
        const int second = f.add(m);
        // The answers are queued in call order: list for the first message, detail for the first,
        // list for the second, then a fault for the second's detail.
        f.answer(QStringLiteral("IslemSorgula3"), {RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("G-1"), QStringLiteral("0"))});
        f.answer(QStringLiteral("IslemSonucGetir4"), {FakeAnswers::statusItem(QStringLiteral("ilk")),
                                                      FakeAnswers::statusItem(QStringLiteral("Muayenede"))});
        f.answer(QStringLiteral("IslemSorgula3"), {RunFixture::li(QStringLiteral("REF-2"), QStringLiteral("G-1"), QStringLiteral("0"))});
        // The second message's count stays 1 below, so even the counter increment from its list
        // answer is not written.
        f.server.enqueue(FakeReply::fault(QStringLiteral("detay yok")));
        f.execute(3);
        // Call 1 is the detail fetch. Its arguments put the credentials before the GUID, unlike
        // IslemSonucGetir, which takes the GUID first.
        QCOMPARE(sentCalls(f.server).at(1), QStringLiteral("IslemSonucGetir4(EDI77, pw77, G-1)"));
        // The text is built as "İKA(" + status + ")-" + detail. It uses "Muayenede", the second of
        // the two status items, not "ilk".
        QCOMPARE(f.mesaj(id).value("WSSTATUSTR").toString(), QStringLiteral("İKA(17)-Muayenede"));
        QCOMPARE(f.mesaj(id).value("WSSORGUSAYAC").toInt(), 2);
        QVERIFY(f.console.contains(QStringLiteral("İKA(17)-Muayenede"), QStringLiteral("SIYAH")));
        QCOMPARE(f.mesaj(second).value("WSSORGUSAYAC").toInt(), 1);
        QCOMPARE(f.mesaj(second).value("WSSTATUSTR").toString(), QStringLiteral("eski"));
        QVERIFY(f.console.contains(QStringLiteral("HATA: detay yok"), QStringLiteral("KIRMIZI")));
    }

    // Answers the status phase cannot use leave the row as it was.
    void unusableStatusAnswers_data()
    {
        // renk is the console colour the reported line must carry.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("renk");
        // An empty diffgram is reported in red with the call's short code IS3 and the message
        // reference.
        QTest::newRow("empty diffgram")
            << FakeAnswers::queryAnswer(QStringLiteral("IslemSorgula3"), FakeAnswers::emptyDataSet())
            << "Servis çağrıldı. İçerik boş! (IS3) RefID: REF-1" << "KIRMIZI";
        FakeAnswers::Item hata = FakeAnswers::errorItem(QStringLiteral("yetki"));
        // Renaming the error item's element to HATA makes the phase report that the service
        // returned a HATA item.
        hata.name = QStringLiteral("HATA");
        QTest::newRow("HATA item") << FakeAnswers::dataSetAnswer(QStringLiteral("IslemSorgula3"), {hata})
                                   << "Servis <HATA> döndü." << "KIRMIZI";
        // "g-1" differs from the message GUID "G-1" only in case. No item matches, so only the
        // black call line is written and the row is untouched.
        QTest::newRow("other GUID") << FakeAnswers::dataSetAnswer(QStringLiteral("IslemSorgula3"),
                                                                  {RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("g-1"), QStringLiteral("1"))})
                                    << "İşlem sorgula servisi çağrıldı." << "SIYAH";
    }
    void unusableStatusAnswers()
    {
        QFETCH(QString, body);
        QFETCH(QString, line);
        QFETCH(QString, renk);
        RunFixture f;
        const int id = f.add({});
        f.server.enqueue(FakeReply::envelope(body));
        f.execute(3);
        QVERIFY(f.console.contains(line, renk));
        // The default message and queue row start at 17 with text "eski", and all three values
        // must survive the unusable answer.
        QCOMPARE(f.mesaj(id).value("WSSTATU").toInt(), 17);
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 17);
        QCOMPARE(f.mesaj(id).value("WSSTATUSTR").toString(), QStringLiteral("eski"));
    }

    // The reply kinds by message kind (result phase, mode 4, queue status 18).
    void replyKinds_data()
    {
        // tipi is the message kind and giden the outgoing reply XML the service returns. cevapTipi
        // is the expected reply kind, with 0 when the root is not found. field and value name a
        // message column and its expected content. An empty field skips that check.
        QTest::addColumn<int>("tipi");
        QTest::addColumn<QString>("giden");
        QTest::addColumn<int>("cevapTipi");
        QTest::addColumn<int>("statu");
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("0 result") << 0 << sonuc(QStringLiteral("<Beyanname_no>B1</Beyanname_no><Tescil_tarihi>T1</Tescil_tarihi>"))
                                  << 1 << 20 << kCevap << "WSMCTESCILNO" << "B1";
        // For kind 1 the root name is matched regardless of case, and a missing declaration is
        // accepted.
        QTest::newRow("1 upper-case root, no declaration")
            << 1 << QStringLiteral("<SONUC><Beyanname_no>B2</Beyanname_no></SONUC>") << 1 << 20 << kCevap << "WSMCTESCILNO" << "B2";
        QTest::newRow("0 errors") << 0 << sonuc(QStringLiteral("<Hatalar><Hata><Hata_aciklamasi>Eksik</Hata_aciklamasi></Hata></Hatalar>"))
                                  << 2 << 20 << kHata << "WSMCTESCILNO" << "";
        // An Error root yields reply kind 3 and kError for kind 0, whatever its children.
        QTest::newRow("0 error reply") << 0 << QStringLiteral("<?xml version=\"1.0\"?><Error><Message>x</Message></Error>")
                                       << 3 << 20 << kError << "WSMCTESCILNO" << "";
        QTest::newRow("0 error reply without declaration") << 0 << QStringLiteral("<ERROR/>") << 3 << 20 << kError << "" << "";
        // For kind 2, a registration number wins over the errors: reply kind 1 with the date
        // stored. Without a number (the next row) the errors give reply kind 2.
        QTest::newRow("2 errors with a number")
            << 2 << QStringLiteral("<?xml version=\"1.0\"?><TescilSonuc><Beyanname_no>B3</Beyanname_no><Tescil_Tarihi>T3</Tescil_Tarihi>"
                                   "<Hatalar><Hata/></Hatalar></TescilSonuc>")
            << 1 << 20 << kCevap << "WSMCTESCILTARIHI" << "T3";
        QTest::newRow("2 errors without a number")
            << 2 << QStringLiteral("<?xml version=\"1.0\"?><TescilSonuc><Beyanname_no/><Hatalar><Hata/></Hatalar></TescilSonuc>")
            << 2 << 20 << kHata << "" << "";
        // Without the declaration, kind 2 finds no root. The reply kind is 0 and status 18 and
        // "eski" stay, yet replyKinds still expects the row received, counted and dequeued.
        QTest::newRow("2 without declaration: root not found")
            << 2 << QStringLiteral("<TescilSonuc><Beyanname_no>B4</Beyanname_no></TescilSonuc>") << 0 << 18 << "eski" << "WSMCTESCILNO" << "";
        // The delivery time is cut to 20 characters: "2024-03-07T10:20:30.1234567" keeps
        // "2024-03-07T10:20:30.", which ends at the dot.
        QTest::newRow("3 line result cut to 20")
            << 3 << QStringLiteral("<?xml version=\"1.0\" ?><hatSonuc><Teslim_tarihi>2024-03-07T10:20:30.1234567</Teslim_tarihi>"
                                   "<Hat_sonucu>Kırmızı</Hat_sonucu></hatSonuc>")
            << 1 << 20 << kCevap << "WSHSTESLIMTARIHI" << "2024-03-07T10:20:30.";
        QTest::newRow("3 line result text")
            << 3 << QStringLiteral("<?xml version=\"1.0\"?><hatSonuc><Hat_sonucu>Kırmızı</Hat_sonucu></hatSonuc>")
            << 1 << 20 << kCevap << "WSHSHATSONUCU" << "Kırmızı";
        // Kind 4's Gin_sonucu goes to the same WSHSHATSONUCU column as kind 3's Hat_sonucu. With a
        // Hatalar element it is left empty and the reply kind is 2.
        QTest::newRow("4 notes") << 4 << QStringLiteral("<?xml version=\"1.0\"?><ginSonuc><Gin_sonucu>Not</Gin_sonucu></ginSonuc>")
                                 << 1 << 20 << kCevap << "WSHSHATSONUCU" << "Not";
        QTest::newRow("4 notes with errors")
            << 4 << QStringLiteral("<?xml version=\"1.0\"?><ginSonuc><Gin_sonucu>Not</Gin_sonucu><Hatalar><H/></Hatalar></ginSonuc>")
            << 2 << 20 << kHata << "WSHSHATSONUCU" << "";
    }
    void replyKinds()
    {
        QFETCH(int, tipi);
        QFETCH(QString, giden);
        QFETCH(int, cevapTipi);
        QFETCH(int, statu);
        QFETCH(QString, statusText);
        QFETCH(QString, field);
        QFETCH(QString, value);
        RunFixture f;
        RunFixture::Msg m;
        m.tipi = tipi;
        m.statu = 18;
        const int id = f.add(m);
        // One reply item carries both the outgoing XML under test and the incoming XML "<Gelen/>".
        f.answer(QStringLiteral("IslemSonucGetir"), {FakeAnswers::replyItem(giden, QStringLiteral("<Gelen/>"))});
        f.execute(4);
        const QVariantMap msg = f.mesaj(id);
        QCOMPARE(msg.value("WSMCCEVAPTIPI").toInt(), cevapTipi);
        QCOMPARE(msg.value("WSSTATU").toInt(), statu);
        QCOMPARE(msg.value("WSSTATUSTR").toString(), statusText);
        if (!field.isEmpty())
            QCOMPARE(msg.value(field).toString(), value);
        QVERIFY(flag(msg, "WSMCALINDI"));
        QVERIFY(f.que(id).isEmpty()); // removed whatever the parse gave
        QCOMPARE(msg.value("WSSORGUSAYAC").toInt(), 1);
    }

    // A status item and then a reply item: the status text first, then the reply's.
    // A kind outside 0 to 4 gets its status items but no reply; its row stays.
    void statusItemsAndUnknownKind()
    {
        RunFixture f;
        RunFixture::Msg m;
        m.statu = 19;
        const int known = f.add(m);
        // The second message reuses m with only the kind changed to 5, which is outside 0 to 4.
        m.tipi = 5;
        const int unknown = f.add(m);
        // The message rows' own status is forced to 19 as well, and the unknown kind's text
        // "İKA(19)H-Hatalı" carries it.
        f.exec(QStringLiteral("UPDATE WSMESAJ SET WSSTATU = 19"));
        const QList<FakeAnswers::Item> items{FakeAnswers::statusItem(QStringLiteral("Hatalı")),
                                             FakeAnswers::replyItem(sonuc(QStringLiteral("<Beyanname_no/>")), QStringLiteral("x"))};
        // The same item list is queued twice, once for each message's IslemSonucGetir call, taken
        // in queue order.
        f.answer(QStringLiteral("IslemSonucGetir"), items);
        f.answer(QStringLiteral("IslemSonucGetir"), items);
        f.execute(4);
        // The status item comes first, but the known kind ends with the reply's text. An empty
        // Beyanname_no under a sonuc root still gives kCevap.
        QCOMPARE(f.mesaj(known).value("WSSTATUSTR").toString(), kCevap);
        QVERIFY(f.que(known).isEmpty());
        QCOMPARE(f.mesaj(unknown).value("WSSTATUSTR").toString(), QStringLiteral("İKA(19)H-Hatalı"));
        // The unknown kind never counts as received, and its queue row keeps status 19.
        QVERIFY(!flag(f.mesaj(unknown), "WSMCALINDI"));
        QCOMPARE(f.que(unknown).value("WSMQSTATU").toInt(), 19);
    }

    // "Already registered": the list is asked again and the correct operation with a
    // registration number is adopted (walking backwards, own GUID skipped).
    void requeryAdoptsEarlierRegistration()
    {
        RunFixture f;
        RunFixture::Msg m;
        // Queue status 118 makes the first fetch IslemSonucGetir1, which asks by reference
        // ("REF-1") rather than by GUID.
        m.statu = 118;
        m.sentAt.clear();
        const int id = f.add(m);
        // The "already registered" error text in the first reply triggers a second IslemSorgula3
        // for the same reference.
        f.answer(QStringLiteral("IslemSonucGetir1"),
                 {FakeAnswers::replyItem(sonuc(QStringLiteral("<Hatalar><Hata><Hata_aciklamasi>Bu referans numarasi daha önce "
                                                              "tescil edilmiştir</Hata_aciklamasi></Hata></Hatalar>")),
                                         QStringLiteral("<ilk/>"))});
        // Walking backwards: G-2 is state 2 and is passed over, and G-1 is the message's own GUID
        // and is skipped. G-X is tried first and G-NEW after it.
        f.answer(QStringLiteral("IslemSorgula3"), {RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("G-NEW"), QStringLiteral("1")),
                                                   RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("G-X"), QStringLiteral("1")),
                                                   RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("G-1"), QStringLiteral("1")),
                                                   RunFixture::li(QStringLiteral("REF-1"), QStringLiteral("G-2"), QStringLiteral("2"))});
        // G-X's reply has an "other" root, so that fetch fails and the walk goes on to G-NEW,
        // whose sonuc reply with a number is adopted.
        f.answer(QStringLiteral("IslemSonucGetir"), {FakeAnswers::replyItem(QStringLiteral("<other/>"), QStringLiteral("x"))});
        f.answer(QStringLiteral("IslemSonucGetir"), {FakeAnswers::replyItem(
                                                        sonuc(QStringLiteral("<Beyanname_no>B9</Beyanname_no><Tescil_tarihi>T9</Tescil_tarihi>")),
                                                        QStringLiteral("<yeni/>"))});
        f.execute(4);
        // G-1 and G-2 are never fetched, and the walk stops after G-NEW succeeds.
        QCOMPARE(sentCalls(f.server), QStringList({
            QStringLiteral("IslemSonucGetir1(REF-1, EDI77, pw77)"),
            QStringLiteral("IslemSorgula3(EDI77, pw77, REF-1, 2024-3-6)"),
            QStringLiteral("IslemSonucGetir(G-X, EDI77, pw77)"),
            QStringLiteral("IslemSonucGetir(G-NEW, EDI77, pw77)"),
        }));
        const QStringList lines = f.console.texts();
        // The console is compared from the re-query announcement to the end, so every earlier line
        // is ignored.
        QCOMPARE(lines.mid(lines.indexOf(QStringLiteral("Önceden tescil edildi cevabı. Tekrar işlem sorgulama servisi çağrılıyor."))),
                 QStringList({
                     QStringLiteral("Önceden tescil edildi cevabı. Tekrar işlem sorgulama servisi çağrılıyor."),
                     QStringLiteral("Mesaj Gidiş Zamanı: 2024-3-6()(1)"),
                     QStringLiteral("Tekrar işlem sorgulama yapıldı"),
                     QStringLiteral("İşlemdeki GUID: G-2"),
                     QStringLiteral("İşlemdeki GUID: G-1"),
                     QStringLiteral("İşlemdeki GUID: G-X"),
                     QStringLiteral("GUID: G-X için işlem sonuç getiriliyor."),
                     QStringLiteral("G-X GUID için işlem sonuç getir yapıldı."),
                     QStringLiteral("Servis çağrılamadı. HATA: Cevabın kök elemanı \"sonuc\" değil"),
                     QStringLiteral("İşlemdeki GUID: G-NEW"),
                     QStringLiteral("GUID: G-NEW için işlem sonuç getiriliyor."),
                     QStringLiteral("G-NEW GUID için işlem sonuç getir yapıldı."),
                     QStringLiteral("Tescil GUID: G-NEW noda bulundu. Beyanname No: B9"),
                     QStringLiteral("GUID değiştirildi: G-NEW Sonuç getirildi"),
                 }));
        const QVariantMap msg = f.mesaj(id);
        // Adoption replaces the message GUID. It stores the number and date, the incoming XML
        // "<yeni/>" and the outgoing XML that holds B9, and removes the queue row.
        QCOMPARE(msg.value("WSGUID").toString(), QStringLiteral("G-NEW"));
        QCOMPARE(msg.value("WSMCCEVAPTIPI").toInt(), 1);
        QCOMPARE(msg.value("WSSTATU").toInt(), 20);
        QCOMPARE(msg.value("WSMCTESCILNO").toString(), QStringLiteral("B9"));
        QCOMPARE(msg.value("WSMCTESCILTARIHI").toString(), QStringLiteral("T9"));
        QCOMPARE(msg.value("WSMCGELENXML").toString(), QStringLiteral("<yeni/>"));
        QVERIFY(msg.value("WSMCGIDENXML").toString().contains(QStringLiteral("B9")));
        QVERIFY(f.que(id).isEmpty());
    }

    // A re-query that finds nothing gives reply kind 2.
    void requeryFindsNothing()
    {
        RunFixture f;
        RunFixture::Msg m;
        m.statu = 18;
        const int id = f.add(m);
        // This text holds "daha önce" but not "tescil edilmiştir", and it still leads to the
        // re-query.
        f.answer(QStringLiteral("IslemSonucGetir"),
                 {FakeAnswers::replyItem(sonuc(QStringLiteral("<Hatalar><Hata><Hata_aciklamasi>Bu referans numarasi daha önce"
                                                              "</Hata_aciklamasi></Hata></Hatalar>")),
                                         QStringLiteral("x"))});
        // The fault is taken by the re-query list call, so no GUID is found and the result is
        // reply kind 2 with kHata.
        f.server.enqueue(FakeReply::fault(QStringLiteral("liste yok")));
        f.execute(4);
        QVERIFY(f.console.contains(QStringLiteral("Servis çağrılamadı. HATA: liste yok"), QStringLiteral("KIRMIZI")));
        QCOMPARE(f.mesaj(id).value("WSMCCEVAPTIPI").toInt(), 2);
        QCOMPARE(f.mesaj(id).value("WSSTATUSTR").toString(), kHata);
    }

    void queryDays()
    {
        // text writes year-month-day without zero padding and ignores the time. A null date gives
        // "1899-12-30". dateTimeText writes dd.MM.yyyy, and a null date gives an empty string.
        QCOMPARE(QueryDay::text(QDateTime(QDate(2025, 1, 5), QTime(23, 59))), QStringLiteral("2025-1-5"));
        QCOMPARE(QueryDay::text(QDateTime()), QStringLiteral("1899-12-30"));
        QCOMPARE(QueryDay::dateTimeText(QDateTime(QDate(2024, 3, 7), QTime(0, 0))), QStringLiteral("07.03.2024"));
        QCOMPARE(QueryDay::dateTimeText(QDateTime()), QString());
        // with no send and no queue time the status phase asks for today
        RunFixture f;
        RunFixture::Msg m;
        m.sentAt.clear();
        // A queue time on 1899-12-30 counts as no time. Together with the cleared send time, the
        // query falls back to today.
        m.queuedAt = QStringLiteral("1899-12-30 00:00:00");
        f.add(m);
        f.server.enqueue(FakeReply::fault(QStringLiteral("x")));
        f.execute(3);
        // The fourth value of the first request is the query day, compared with today's text.
        QCOMPARE(sentCall(f.server.requests().at(0)).values.at(3), QueryDay::text(QDateTime::currentDateTime()));
    }

    // The debug dump: off by default; on, one file per kind and reference in the day folder,
    // ANSI text with CR LF; references and EDI codes cannot name another folder.
    void debugDump()
    {
        RunFixture f;
        RunFixture::Msg m;
        m.statu = 18;
        m.guid = QStringLiteral("G/1");
        f.add(m);
        f.answer(QStringLiteral("IslemSonucGetir"), {FakeAnswers::statusItem(QStringLiteral("Şu an"))});
        f.execute(4);
        const QString base = QDir(f.app.path()).filePath(QStringLiteral("GumrukServisDebug"));
        // Without the debug choice, nothing is written and not even the base folder exists.
        QVERIFY(!QDir(base).exists());

        f.host->runChoices.gumrukServisDebug = true;
        f.answer(QStringLiteral("IslemSonucGetir"), {FakeAnswers::statusItem(QStringLiteral("Şu an"))});
        f.execute(4);
        const QString day = QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd"));
        // The file sits in a folder for today named yyyy.MM.dd. The guid "G/1" becomes "G_1" in
        // the name, so the slash does not open a subfolder.
        QFile file(QDir(base).filePath(day + QStringLiteral("/IslemSonucGetir__G_1.xml")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The data set as it stood in the answer.
        QCOMPARE(file.readAll(),
                 Ansi::fromUnicode(QStringLiteral("<NewDataSet xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\" "
                                                  "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" xmlns=\"\">"
                                                  "<Table diffgr:id=\"Table1\" msdata:rowOrder=\"0\"><Islem>Şu an</Islem></Table>"
                                                  "</NewDataSet>\r\n")));

        // The kind and reference are joined with an underscore, with "/" and "\\" each turned into
        // "_". ("IslemSorgula_../x_", "a\\b") becomes "IslemSorgula_.._x__a_b.xml", and the ".."
        // left in it no longer names a parent folder.
        GumrukServisDebug(f.app.path(), QStringLiteral("IslemSorgula_../x_"), QStringLiteral("a\\b"), QStringLiteral("<a/>\n<b/>"));
        QFile other(QDir(base).filePath(day + QStringLiteral("/IslemSorgula_.._x__a_b.xml")));
        QVERIFY(other.open(QIODevice::ReadOnly));
        // The LF inside the content becomes CR LF, and a final CR LF is added.
        QCOMPARE(other.readAll(), QByteArray("<a/>\r\n<b/>\r\n"));
        // a folder that cannot be created: nothing, no error
        GumrukServisDebug(QStringLiteral("/proc/none"), QStringLiteral("K_"), QStringLiteral("r"), QStringLiteral("<a/>"));
    }
};

// Runs the test class as a console program without a GUI application.
QTEST_GUILESS_MAIN(TestQueryPhases)
#include "tst_queryphases.moc"
