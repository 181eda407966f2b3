// The send phase of the run (line query, notes query, declaration control), end to end
// through the run driver against a loopback fake of the services.
#include "SendFixture.h"

#include "platform/AnsiCodec.h"

#include <QtTest>

namespace {
// The control declaration as the declaration application stores it. %1 is the package count, so a
// bad integer can be put in. The comma in "12,5" is sent as "12.5". The password "gizli-sifre" is
// searched for in the debug dump.
const QString kBeyanname = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<Gelen><RefID>R-1</RefID><KullaniciAdi>musavir</KullaniciAdi><Sifre>gizli-sifre</Sifre>"
    "<BeyannameBilgi><Beyanname_no>B-1</Beyanname_no><Kap_adedi>%1</Kap_adedi>"
    "<Toplam_fatura>12,5</Toplam_fatura></BeyannameBilgi></Gelen>");

// The package count defaults to "3". The value "x1" is used to make the integer conversion fail.
QString beyanname(const QString &kapAdedi = QStringLiteral("3")) { return kBeyanname.arg(kapAdedi); }

// A line query. Its last two hatBilgi fields are sent only when SABITLER.HBEKALANLARACIK is set.
const QString kHat = QStringLiteral(
    "<Hat><Gelen><RefID>H-1</RefID><KullaniciAdi>musavir</KullaniciAdi><Sifre>gizli</Sifre>"
    "<hatBilgi><Gumruk_idaresi>340100</Gumruk_idaresi><Kullanici_kodu>K1</Kullanici_kodu>"
    "<Beyanname_no>24340100EX000001</Beyanname_no>"
    "<EsyaGumrukSahasinda>E</EsyaGumrukSahasinda><MesaiUcretiIslemleriTamamlandi>H</MesaiUcretiIslemleriTamamlandi>"
    "</hatBilgi></Gelen></Hat>");

// The SOAPAction header expected for the control service, quotes included.
const QString kKontrolAction =
    QStringLiteral("\"http://Gumruk.BizTalk.Integration/Gumruk_Biztalk_EImzaTescil_Kontrol_KontrolTalepPort/Kontrol\"");
} // namespace

// Each slot builds a SendFixture, adds queue and message rows, queues fake answers and runs
// execute(2). It then compares the coloured console lines, the queue and message rows, the
// recorded requests and the working files.
class TestGonderimFazi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A "Response" of the control service: 17 with its GUID, else 16, the same texts in both
    // rows, the row stays queued; the working files hold the declaration and the answer.
    void kontrolResponse_data()
    {
        // guid is the GUID in the answer. statu and statuStr are what both tables and the message
        // row's status text must show.
        QTest::addColumn<QString>("guid");
        QTest::addColumn<int>("statu");
        QTest::addColumn<QString>("statuStr");
        // A GUID gives 17 with "İşlem Kodu alındı (17)". An empty GUID gives 16 with "Gönderildi
        // (16) Cevap bekleniyor."
        QTest::newRow("with guid") << "G-77" << 17 << QStringLiteral("İşlem Kodu alındı (17)");
        QTest::newRow("without guid") << "" << 16 << QStringLiteral("Gönderildi (16) Cevap bekleniyor.");
    }
    void kontrolResponse()
    {
        QFETCH(QString, guid);
        QFETCH(int, statu);
        QFETCH(QString, statuStr);
        SendFixture f;
        // Kind 0 rows go to the control service. ekle returns the id shared by the queue row and
        // the message row.
        const int id = f.ekle(0, beyanname());
        // The answer text holds a non-ASCII letter so its trip into WSGONDERIMSONUCMESAJI and
        // sonuc.xml can be checked.
        f.rootCevap(QStringLiteral("Kontrol"), FakeAnswers::rootResponse(guid, QStringLiteral("Kontrol Edildi ş")));
        f.execute(2);

        // Console lines read COLOUR|text. REF-1 comes from the fixture's row, not from the
        // declaration's RefID R-1.
        QCOMPARE(f.satirlar(), QStringList({
                                   "SIYAH|REF-1 nolu mesaj gönderilecek...",
                                   "SIYAH|Kontrol Web service çağırılıyor.",
                                   "SIYAH|Kontrol Web service çağrıldı.",
                                   "SIYAH|Dönen Mesaj: \"Kontrol Edildi ş\"",
                                   "YESIL|Mesaj gönderildi",
                               }));
        const QVariantMap q = f.que(id);
        const QVariantMap m = f.mesaj(id);
        // A Response keeps the queue row, so it must still exist.
        QVERIFY(!q.isEmpty());
        QCOMPARE(q.value("WSMQSTATU").toInt(), statu);
        QCOMPARE(q.value("WSMQGUID").toString(), guid);
        QVERIFY(!q.value("WSMQMESAJGONDERIMZAMANI").isNull());
        QCOMPARE(m.value("WSSTATU").toInt(), statu);
        QCOMPARE(m.value("WSSTATUSTR").toString(), statuStr);
        QCOMPARE(m.value("WSGUID").toString(), guid);
        QCOMPARE(m.value("WSGONDERIMSONUCMESAJI").toString(), QStringLiteral("Kontrol Edildi ş"));
        // Both tables get the same send timestamp.
        QCOMPARE(m.value("WSMESAJGONDERIMZAMANI"), q.value("WSMQMESAJGONDERIMZAMANI"));
        // The answer-type and answer-XML columns are filled only for an Error answer, so here they
        // stay null.
        QVERIFY(m.value("WSMCCEVAPTIPI").isNull());
        QVERIFY(m.value("WSMCGIDENXML").isNull());

        // The request is the mapped declaration.
        QCOMPARE(f.server.requestCount(), 1);
        const RecordedRequest r = f.server.lastRequest();
        // The control request goes to its own service path.
        QCOMPARE(r.target, QByteArray("/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS"));
        QCOMPARE(r.header("SOAPAction"), kKontrolAction.toUtf8());
        QVERIFY(r.bodyText().contains(QStringLiteral("<RefID>R-1</RefID>")));
        // "12,5" from the declaration reaches the service as "12.5".
        QVERIFY(r.bodyText().contains(QStringLiteral(">12.5</")));

        // Working files: the declaration as stored, owner-only; the answer with a BOM.
        QCOMPARE(f.dosyaBaytlari(QStringLiteral("tempgidecek.xml")), beyanname().toUtf8());
        // Masking the permissions with the group and other bits must leave nothing, so only the
        // owner can read or write the file.
        QCOMPARE(QFile::permissions(f.dosya(QStringLiteral("tempgidecek.xml")))
                     & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        const QByteArray sonuc = f.dosyaBaytlari(QStringLiteral("sonuc.xml"));
        // sonuc.xml starts with a UTF-8 BOM and then the Response root.
        QVERIFY(sonuc.startsWith("\xEF\xBB\xBF<Response"));
        QVERIFY(sonuc.contains(QStringLiteral("<Durum>Kontrol Edildi ş</Durum>").toUtf8()));
        // gelencevap.xml is written only for an Error answer.
        QVERIFY(!f.dosyaVar(QStringLiteral("gelencevap.xml")));
        // No debug dump unless the box is ticked.
        QVERIFY(!QDir(f.dosya(QStringLiteral("GumrukServisDebug"))).exists());
    }

    // A declaration application that writes the ANSI code page: the stored bytes are not UTF-8
    // (as TEXT, which the database driver reads with U+FFFD or C1 controls in their place, or
    // as a BLOB) and read as Windows-1254, so the Turkish letters, and signs whose bytes are
    // 0x80-0x9F, reach the service.
    void ansiDeclaration_data()
    {
        // storage is the SQL type the raw bytes are cast to. refId is put into the declaration to
        // check that the letters arrive intact.
        QTest::addColumn<QString>("storage");
        QTest::addColumn<QString>("refId");
        // Turkish letters whose Windows-1254 bytes are above 0x7F.
        QTest::newRow("text") << QStringLiteral("TEXT") << QStringLiteral("R-ŞİĞşığ");
        QTest::newRow("blob") << QStringLiteral("BLOB") << QStringLiteral("R-ŞİĞşığ");
        // Only signs whose Windows-1254 bytes fall in 0x80-0x9F, the range a driver that reads the
        // bytes as Latin-1 would turn into C1 controls.
        QTest::newRow("text, only bytes 0x80-0x9F") << QStringLiteral("TEXT") << QStringLiteral("R-“100 €” – ™");
    }
    // Stores an ANSI-encoded declaration directly with SQL and checks that the request carries the
    // original text.
    void ansiDeclaration()
    {
        QFETCH(QString, storage);
        QFETCH(QString, refId);
        SendFixture f;
        QString xml = beyanname();
        xml.replace(QStringLiteral("<RefID>R-1</RefID>"), QStringLiteral("<RefID>%1</RefID>").arg(refId));
        // The declaration names windows-1254, matching the bytes written below.
        xml.replace(QStringLiteral("utf-8"), QStringLiteral("windows-1254"));
        // The row is added empty and its XML written by hand, because only the cast lets the test
        // pick TEXT or BLOB storage.
        const int id = f.ekle(0, QString());
        f.exec(QStringLiteral("UPDATE WSMESAJ SET WSMESAJXML = CAST(:X AS %1) WHERE WSMESAJID = :ID").arg(storage),
               {{QStringLiteral("X"), Ansi::fromUnicode(xml)}, {QStringLiteral("ID"), id}});
        // typeof reports the storage class, so this proves the cast took effect before the run
        // reads the row.
        QCOMPARE(f.scalar(QStringLiteral("SELECT typeof(WSMESAJXML) FROM WSMESAJ")).toString(), storage.toLower());
        f.rootCevap(QStringLiteral("Kontrol"), FakeAnswers::rootResponse(QStringLiteral("G-1"), QStringLiteral("tamam")));
        f.execute(2);
        QCOMPARE(f.server.requestCount(), 1);
        // On failure the whole body is printed to show which letters went wrong.
        QVERIFY2(f.server.lastRequest().bodyText().contains(QStringLiteral("<RefID>%1</RefID>").arg(refId)),
                 qPrintable(f.server.lastRequest().bodyText()));
        // The answer has GUID G-1, so the row moves to 17 like a UTF-8 declaration would.
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 17);
    }

    // An "Error" with a text: status 20, the first 255 characters as the status text, the whole
    // text in the stored error answer (file bytes, BOM included); the queue row is removed.
    void kontrolError()
    {
        // An Error answer with a long text finishes the row: the queue row goes and the message
        // row records the error.
        SendFixture f;
        const int id = f.ekle(0, beyanname());
        // The text mixes XML-special characters and Turkish letters. It is padded with x to 300
        // characters, past the 255-character limit.
        QString hata = QStringLiteral("Beyanname hatalı: A & B <1> ğüşİ ");
        while (hata.size() < 300)
            hata += QLatin1Char('x');
        f.rootCevap(QStringLiteral("Kontrol"), FakeAnswers::rootError(hata));
        f.execute(2);

        // The whole text is echoed in red and no "Mesaj gönderildi" follows.
        QCOMPARE(f.satirlar(), QStringList({
                                   "SIYAH|REF-1 nolu mesaj gönderilecek...",
                                   "SIYAH|Kontrol Web service çağırılıyor.",
                                   "SIYAH|Kontrol Web service çağrıldı.",
                                   "KIRMIZI|Dönen Mesaj: \"" + hata + "\"",
                               }));
        // An Error removes the queue row; f.que returns an empty map for a missing row.
        QVERIFY(f.que(id).isEmpty());
        const QVariantMap m = f.mesaj(id);
        QCOMPARE(m.value("WSSTATU").toInt(), 20);
        // The status text is fixed and does not contain the error.
        QCOMPARE(m.value("WSSTATUSTR").toString(), QStringLiteral("Cevap geldi(20) ERROR"));
        QCOMPARE(m.value("WSMCCEVAPTIPI").toInt(), 3);
        // The status message column keeps only the first 255 characters.
        QCOMPARE(m.value("WSGONDERIMSONUCMESAJI").toString(), hata.left(255));
        // The answer is marked as received (1) and not yet read (0).
        QCOMPARE(m.value("WSMCALINDI").toInt(), 1);
        QCOMPARE(m.value("WSMCOKUNDU").toInt(), 0);
        QVERIFY(!m.value("WSMCCEVAPALIMZAMANI").isNull());
        // An Error is not treated as a send, so the send time stays null.
        QVERIFY(m.value("WSMESAJGONDERIMZAMANI").isNull());

        // The escaping is done by hand in the order &, <, >. Replacing & first keeps the & of
        // "&lt;" from being escaped again into "&amp;lt;".
        QString escaped = hata;
        escaped.replace(QStringLiteral("&"), QStringLiteral("&amp;")).replace(QStringLiteral("<"), QStringLiteral("&lt;"))
            .replace(QStringLiteral(">"), QStringLiteral("&gt;"));
        // The expected file: BOM, a utf-8 declaration and an Error root with the escaped text.
        const QByteArray stored = bom(("<?xml version=\"1.0\" encoding=\"utf-8\"?><Error>" + escaped + "</Error>").toUtf8());
        // Casting to BLOB returns the column's raw bytes whether it is stored as text or blob.
        const QByteArray column = f.scalar(QStringLiteral("SELECT CAST(WSMCGIDENXML AS BLOB) FROM WSMESAJ WHERE WSMESAJID = :ID"),
                                           {{QStringLiteral("ID"), id}})
                                      .toByteArray();
        QCOMPARE(f.dosyaBaytlari(QStringLiteral("gelencevap.xml")), stored);
        // The column is loaded from the file; the embedded database's text keeps no BOM.
        QVERIFY2(column == stored || column == stored.mid(3), column.left(60).constData());
        // The stored answer reads back as XML with the ministry's text.
        QDomDocument doc;
        // Parsing the column proves the escaping round-trips to the original text.
        QVERIFY(doc.setContent(column));
        QCOMPARE(doc.documentElement().text(), hata);
    }

    // Answers that do not finish the row, and failed calls: the rows stay as they were
    // (status 10, old texts), the console says what happened.
    void kontrolDegismez_data()
    {
        // replies is what the fake returns. tail is the console after the first line. sonucYazildi
        // is whether sonuc.xml must exist afterwards.
        QTest::addColumn<QList<FakeReply>>("replies");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<bool>("sonucYazildi");
        // Wraps the given content in a KontrolResponse answer inside a SOAP envelope.
        const auto root = [](const QString &content) {
            return FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("KontrolResponse"), content));
        };
        // Both call lines appear when the answer was read, even though nothing in it finished the
        // row.
        const QStringList cagrildi{"SIYAH|Kontrol Web service çağırılıyor.", "SIYAH|Kontrol Web service çağrıldı."};
        // An Error with an empty Message is not treated as an error. The row is unchanged, though
        // sonuc.xml is still written.
        QTest::newRow("Error without text") << QList<FakeReply>{root(QStringLiteral("<Error><Message></Message></Error>"))}
                                            << cagrildi << true;
        QTest::newRow("empty Error") << QList<FakeReply>{root(QStringLiteral("<Error/>"))} << cagrildi << true;
        // An unknown top element is saved to sonuc.xml and otherwise ignored.
        QTest::newRow("other top element")
            << QList<FakeReply>{root(QStringLiteral("<Sonuc><Guid>G-1</Guid></Sonuc>"))} << cagrildi << true;
        // A Root with two children is refused before "çağrıldı" is printed, and sonuc.xml is not
        // written.
        QTest::newRow("Root with two children")
            << QList<FakeReply>{root(FakeAnswers::rootResponse(QStringLiteral("G-1"), QStringLiteral("a"))
                                     + FakeAnswers::rootResponse(QStringLiteral("G-2"), QStringLiteral("b")))}
            << QStringList{"SIYAH|Kontrol Web service çağırılıyor."} << false;
        // An empty Root is refused the same way.
        QTest::newRow("empty Root") << QList<FakeReply>{root(QString())}
                                    << QStringList{"SIYAH|Kontrol Web service çağırılıyor."} << false;
        // A fault prints a red failure line and then the exception class with the fault text.
        QTest::newRow("fault") << QList<FakeReply>{FakeReply::fault(QStringLiteral("Sunucu meşgul"))}
                               << QStringList{"SIYAH|Kontrol Web service çağırılıyor.", "KIRMIZI|Mesaj gönderilemedi",
                                              "SIYAH|ERemotableException hatası oluştu, mesaj : Sunucu meşgul"}
                               << false;
        // A 502 with an HTML body fails the call. Its third console line comes from the transport
        // and is checked apart from the tail.
        QTest::newRow("html 502") << QList<FakeReply>{FakeReply::httpStatus(502, "<html>bad gateway</html>")}
                                  << QStringList{"SIYAH|Kontrol Web service çağırılıyor.", "KIRMIZI|Mesaj gönderilemedi"}
                                  << false;
    }
    // Checks that the row in both tables keeps its status 10 and old texts, whatever went wrong.
    void kontrolDegismez()
    {
        QFETCH(QList<FakeReply>, replies);
        QFETCH(QStringList, tail);
        QFETCH(bool, sonucYazildi);
        SendFixture f;
        const int id = f.ekle(0, beyanname());
        for (const FakeReply &r : replies)
            f.server.enqueue(r);
        // execute(2) is called here with the same argument as every other test in this file.
        f.execute(2);

        QStringList lines = f.satirlar();
        QCOMPARE(lines.takeFirst(), QStringLiteral("SIYAH|REF-1 nolu mesaj gönderilecek..."));
        // Only the prefix of the HTTP error line is fixed. It is checked and removed so the rest
        // compares exactly with tail.
        if (QByteArray(QTest::currentDataTag()) == "html 502") {
            // the class and message of an HTTP error come from the transport
            QCOMPARE(lines.size(), 3);
            QVERIFY(lines.at(2).startsWith(QStringLiteral("SIYAH|ESOAPHTTPException hatası oluştu, mesaj : ")));
            lines.removeLast();
        }
        QCOMPARE(lines, tail);
        const QVariantMap q = f.que(id);
        const QVariantMap m = f.mesaj(id);
        // Status 10, "eski" and "eski sonuç" are the fixture's starting values. Seeing them again
        // means nothing was written.
        QCOMPARE(q.value("WSMQSTATU").toInt(), 10);
        QCOMPARE(q.value("WSMQGUID").toString(), QString());
        QVERIFY(q.value("WSMQMESAJGONDERIMZAMANI").isNull());
        QCOMPARE(m.value("WSSTATU").toInt(), 10);
        QCOMPARE(m.value("WSSTATUSTR").toString(), QStringLiteral("eski"));
        QCOMPARE(m.value("WSGONDERIMSONUCMESAJI").toString(), QStringLiteral("eski sonuç"));
        QVERIFY(m.value("WSMCGIDENXML").isNull());
        // sonuc.xml exists only where the answer got past the Root check.
        QCOMPARE(f.dosyaVar(QStringLiteral("sonuc.xml")), sonucYazildi);
        QVERIFY(!f.dosyaVar(QStringLiteral("gelencevap.xml")));
    }

    // Rows the phase passes over: a missing message row (only the first line), a new-system
    // control message and another kind (not sent, nothing written).
    void gonderilmeyenler_data()
    {
        // tipi is the queue row's kind, yeniSistem the new-system mark, and mesajYok whether the
        // message row is left out.
        QTest::addColumn<int>("tipi");
        QTest::addColumn<int>("yeniSistem");
        QTest::addColumn<bool>("mesajYok");
        QTest::newRow("missing message row") << 0 << 0 << true;
        QTest::newRow("new-system control") << 0 << 1 << false;
        // Kind 2 is not handled by this phase, so the row is only passed over.
        QTest::newRow("kind 2") << 2 << 0 << false;
    }
    void gonderilmeyenler()
    {
        QFETCH(int, tipi);
        QFETCH(int, yeniSistem);
        QFETCH(bool, mesajYok);
        SendFixture f;
        int id = 0;
        if (mesajYok) {
            // Takes the next id without adding a message row, so only the queue row exists.
            id = f.next++;
            f.queEkle(id, 999, tipi, 10);
        } else {
            id = f.ekle(tipi, beyanname(), yeniSistem);
        }
        f.execute(2);
        // The pass prints its first line and then stops without any error line.
        QCOMPARE(f.satirlar(), QStringList({"SIYAH|REF-1 nolu mesaj gönderilecek..."}));
        QCOMPARE(f.server.requestCount(), 0);
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 10);
        // tempgidecek.xml is written whenever a message row exists, even if nothing is sent.
        QCOMPARE(f.dosyaVar(QStringLiteral("tempgidecek.xml")), !mesajYok);
        if (!mesajYok)
            QCOMPARE(f.mesaj(id).value("WSSTATUSTR").toString(), QStringLiteral("eski"));
    }

    // An integer text that does not convert ends that row's pass before any call: red line,
    // row unchanged; the next row is sent in the same run. A failed call on a later row
    // leaves that row alone and does not disturb the one answered before it.
    void satirHatalariDigerSatirlariEtkilemez()
    {
        // Three control rows: the first with a package count that is not an integer, then a good
        // one and one whose call will fail.
        SendFixture f;
        const int bozuk = f.ekle(0, beyanname(QStringLiteral("x1")));
        const int iyi = f.ekle(0, beyanname());
        const int kotu = f.ekle(0, beyanname());
        // The first answer goes to the good row, because the bad one makes no call. The fault goes
        // to the third row.
        f.rootCevap(QStringLiteral("Kontrol"), FakeAnswers::rootResponse(QStringLiteral("G-2"), QStringLiteral("tamam")));
        f.server.enqueue(FakeReply::fault(QStringLiteral("zaman aşımı")));
        f.execute(2);

        const QStringList lines = f.satirlar();
        // The conversion error follows the first line directly, before any call line.
        QCOMPARE(lines.mid(0, 2), QStringList({"SIYAH|REF-1 nolu mesaj gönderilecek...",
                                               "KIRMIZI|HATA: 'x1' geçerli bir tam sayı değil"}));
        // Two requests: the bad row made none.
        QCOMPARE(f.server.requestCount(), 2);
        QCOMPARE(f.que(bozuk).value("WSMQSTATU").toInt(), 10);
        QCOMPARE(f.mesaj(bozuk).value("WSSTATUSTR").toString(), QStringLiteral("eski"));
        QCOMPARE(f.que(iyi).value("WSMQSTATU").toInt(), 17);
        QCOMPARE(f.mesaj(iyi).value("WSGUID").toString(), QStringLiteral("G-2"));
        QCOMPARE(f.que(kotu).value("WSMQSTATU").toInt(), 10);
        QCOMPARE(f.mesaj(kotu).value("WSSTATUSTR").toString(), QStringLiteral("eski"));
        // The fault on the third row is reported with its exception class and text.
        QVERIFY(lines.contains(QStringLiteral("SIYAH|ERemotableException hatası oluştu, mesaj : zaman aşımı")));
    }

    // With "Gümrük Servis Debug" ticked the control answer is dumped as Kontrol__<ref>.xml.
    void kontrolDebugDump()
    {
        // Turns on the debug dump and checks its name and contents for one control answer.
        SendFixture f;
        // The run option the tests set on the fixture's host object.
        f.host->runChoices.gumrukServisDebug = true;
        f.ekle(0, beyanname());
        f.rootCevap(QStringLiteral("Kontrol"), FakeAnswers::rootResponse(QStringLiteral("G-1"), QStringLiteral("tamam")));
        f.execute(2);
        // The dump file is named after the operation and the row's reference: Kontrol__REF-1.xml.
        QFile dump(f.debugDosyasi(QStringLiteral("Kontrol__REF-1.xml")));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        const QByteArray text = dump.readAll();
        // Unlike sonuc.xml, the dump has no BOM.
        QVERIFY(text.startsWith("<Response"));
        QVERIFY(text.contains("<Guid>G-1</Guid>"));
        // The dump holds the answer and not the declaration, so the password must not appear in
        // it.
        QVERIFY(!text.contains("gizli-sifre"));
    }

    // The line query request, element by element; the two "waiting" fields only with the flag.
    void hatSorguIstegi_data()
    {
        // kalanlar sets HBEKALANLARACIK. bilgi is the expected hatBilgi content.
        QTest::addColumn<bool>("kalanlar");
        QTest::addColumn<QString>("bilgi");
        // GuidOf is always sent empty, and each field moves into the ns3 namespace.
        const QString base = QStringLiteral(
            "<ns3:Gumruk_idaresi>340100</ns3:Gumruk_idaresi><ns3:Kullanici_kodu>K1</ns3:Kullanici_kodu>"
            "<ns3:Beyanname_no>24340100EX000001</ns3:Beyanname_no><ns3:GuidOf/>");
        QTest::newRow("HBEKALANLARACIK off") << false << base;
        QTest::newRow("HBEKALANLARACIK on")
            << true
            << base + QStringLiteral("<ns3:EsyaGumrukSahasinda>E</ns3:EsyaGumrukSahasinda>"
                                     "<ns3:MesaiUcretiIslemleriTamamlandi>H</ns3:MesaiUcretiIslemleriTamamlandi>");
    }
    void hatSorguIstegi()
    {
        QFETCH(bool, kalanlar);
        QFETCH(QString, bilgi);
        SendFixture f;
        // A SABITLER row with HBEKALANLARACIK = 1 adds the two fields.
        if (kalanlar)
            f.exec(QStringLiteral("INSERT INTO SABITLER (HBEKALANLARACIK) VALUES (1)"));
        // Kind 3 rows go to the line query service.
        const int id = f.ekle(3, kHat);
        f.rootCevap(QStringLiteral("HatBildir"), FakeAnswers::rootResponse(QStringLiteral("HG-1"), QStringLiteral("Hat alındı")));
        f.execute(2);

        const RecordedRequest r = f.server.lastRequest();
        QCOMPARE(r.target, QByteArray("/EXT/Gumruk/EGE/Provider/HatBildirWS"));
        QCOMPARE(r.header("SOAPAction"),
                 QByteArray("\"http://Gumruk.BizTalk.Integration/Gumruk_Biztalk_EImzaTescil_HatBildir_HatBildirTalepPort/HatBildir\""));
        // govde gives the request body. Comparing it whole fixes element order, prefixes and
        // namespace declarations.
        QCOMPARE(SendFixture::govde(r),
                 QStringLiteral("<ns1:HatBildir xmlns:ns1=\"http://Gumruk.BizTalk.Integration\">"
                                "<ns2:Gelen xmlns:ns2=\"http://LoginKontrol.HatBildirGelen\">"
                                "<RefID>H-1</RefID><KullaniciAdi>musavir</KullaniciAdi><Sifre>gizli</Sifre>"
                                "<ns3:hatBilgi xmlns:ns3=\"http://tempuri.org/\">")
                     + bilgi + QStringLiteral("</ns3:hatBilgi></ns2:Gelen></ns1:HatBildir>"));
        QCOMPARE(f.satirlar(), QStringList({
                                   "SIYAH|REF-1 nolu mesaj gönderilecek...",
                                   "SIYAH|Hat Sorgu Web service çağırılıyor.",
                                   "SIYAH|Hat Sorgu Web service çağrıldı.",
                                   "SIYAH|Dönen Mesaj: \"Hat alındı\"",
                                   "YESIL|Mesaj gönderildi",
                               }));
        // The GUID HG-1 moves the row to 17, as for a control answer.
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 17);
        QCOMPARE(f.mesaj(id).value("WSGUID").toString(), QStringLiteral("HG-1"));
        QCOMPARE(f.mesaj(id).value("WSSTATUSTR").toString(), QStringLiteral("İşlem Kodu alındı (17)"));
        // The line query's answer is also saved to sonuc.xml behind a BOM.
        QVERIFY(f.dosyaBaytlari(QStringLiteral("sonuc.xml")).startsWith("\xEF\xBB\xBF<Response"));
    }

    // The notes query: every text field, the seal fields only when given, the exit time 0
    // when empty; a missing element is sent empty.
    void ginSorguIstegi_data()
    {
        // alanlar is the ginBilgi content as stored. beklenen is what must be sent.
        QTest::addColumn<QString>("alanlar");
        QTest::addColumn<QString>("beklenen");
        // Muhur_no is trimmed but keeps its text as written: " 12.50 " goes out as "12.50", not as
        // a reformatted number.
        QTest::newRow("all fields")
            << QStringLiteral("<Gumruk_idaresi>340100</Gumruk_idaresi><Kullanici_kodu>K1</Kullanici_kodu>"
                              "<Beyanname_no>B-9</Beyanname_no><Muhur_no> 12.50 </Muhur_no><Muhur_sayisi>3</Muhur_sayisi>"
                              "<Cikis_suresi>48</Cikis_suresi><Asil_sorumlu_vergino>123</Asil_sorumlu_vergino>"
                              "<Aciklama>not ş</Aciklama>")
            << QStringLiteral("<ns3:Gumruk_idaresi>340100</ns3:Gumruk_idaresi><ns3:Kullanici_kodu>K1</ns3:Kullanici_kodu>"
                              "<ns3:Beyanname_no>B-9</ns3:Beyanname_no><ns3:Muhur_no>12.50</ns3:Muhur_no>"
                              "<ns3:Muhur_sayisi>3</ns3:Muhur_sayisi><ns3:Cikis_suresi>48</ns3:Cikis_suresi>"
                              "<ns3:Asil_sorumlu_vergino>123</ns3:Asil_sorumlu_vergino><ns3:Aciklama>not ş</ns3:Aciklama>");
        // Missing text fields go out as empty elements. Empty seal fields are left out. An empty
        // Cikis_suresi goes out as 0.
        QTest::newRow("empty seals and exit time, missing fields")
            << QStringLiteral("<Beyanname_no>B-9</Beyanname_no><Muhur_no></Muhur_no><Muhur_sayisi/><Cikis_suresi></Cikis_suresi>")
            << QStringLiteral("<ns3:Gumruk_idaresi/><ns3:Kullanici_kodu/>"
                              "<ns3:Beyanname_no>B-9</ns3:Beyanname_no><ns3:Cikis_suresi>0</ns3:Cikis_suresi>"
                              "<ns3:Asil_sorumlu_vergino/><ns3:Aciklama/>");
    }
    void ginSorguIstegi()
    {
        QFETCH(QString, alanlar);
        QFETCH(QString, beklenen);
        SendFixture f;
        // the notes query does not look at the new-system mark
        const int id = f.ekle(4,
                              QStringLiteral("<GINServiceReqRes><Gelen><RefID>N-1</RefID><KullaniciAdi>u</KullaniciAdi>"
                                             "<Sifre>p</Sifre><ginBilgi>")
                                  + alanlar + QStringLiteral("</ginBilgi></Gelen></GINServiceReqRes>"),
                              1);
        // An answer without a GUID leaves the notes query at 16.
        f.rootCevap(QStringLiteral("GINServiceReqRes"), FakeAnswers::rootResponse(QString(), QStringLiteral("Not alındı")));
        f.execute(2);

        const RecordedRequest r = f.server.lastRequest();
        QCOMPARE(r.target, QByteArray("/EXT/Gumruk/EGE/Provider/GumrukIdareleriNotlariWS"));
        QCOMPARE(r.header("SOAPAction"), QByteArray("\"http://Gumruk.BizTalk.Integration/"
                                                    "Gumruk_Biztalk_EImzaTescil_GIN_GumrukIdareleriNotlari/GINServiceReqRes\""));
        QCOMPARE(SendFixture::govde(r),
                 QStringLiteral("<ns1:GINServiceReqRes xmlns:ns1=\"http://Gumruk.BizTalk.Integration\">"
                                "<ns2:Gelen xmlns:ns2=\"http://LoginKontrol.GINGelen\">"
                                "<RefID>N-1</RefID><KullaniciAdi>u</KullaniciAdi><Sifre>p</Sifre>"
                                "<ns3:ginBilgi xmlns:ns3=\"http://tempuri.org/\">")
                     + beklenen + QStringLiteral("</ns3:ginBilgi></ns2:Gelen></ns1:GINServiceReqRes>"));
        QCOMPARE(f.satirlar(), QStringList({
                                   "SIYAH|REF-1 nolu mesaj gönderilecek...",
                                   "SIYAH|G.İ.N. Sorgu Web service çağırılıyor.",
                                   "SIYAH|G.İ.N. Sorgu Web service çağrıldı.",
                                   "SIYAH|Dönen Mesaj: \"Not alındı\"",
                                   "YESIL|Mesaj gönderildi",
                               }));
        // Waiting for an answer with no GUID gives 16.
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 16);
        QCOMPARE(f.mesaj(id).value("WSSTATUSTR").toString(), QStringLiteral("Gönderildi (16) Cevap bekleniyor."));
        QCOMPARE(f.mesaj(id).value("WSGONDERIMSONUCMESAJI").toString(), QStringLiteral("Not alındı"));
    }

    // Line and notes queries that do not get a "Response": a new-system line query is not
    // sent; a failed call and an "Error" answer leave the row queued (an error is not shown
    // as sent); a seal text that is no decimal ends the row's pass before the call.
    void sorguGonderilemez_data()
    {
        // requests is how many requests must reach the fake. Every row must end unchanged at
        // status 10.
        QTest::addColumn<int>("tipi");
        QTest::addColumn<int>("yeniSistem");
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QList<FakeReply>>("replies");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<int>("requests");
        // A minimal notes query whose only field is the seal number, set per row.
        const QString gin = QStringLiteral("<GINServiceReqRes><Gelen><RefID>N-1</RefID><ginBilgi><Muhur_no>%1</Muhur_no>"
                                           "</ginBilgi></Gelen></GINServiceReqRes>");
        const auto root = [](const QString &op, const QString &content) {
            return FakeReply::envelope(FakeAnswers::rootAnswer(op + QStringLiteral("Response"), content));
        };
        // A new-system line query prints its call line but sends nothing.
        QTest::newRow("new-system line query") << 3 << 1 << kHat << QList<FakeReply>{}
                                               << QStringList{"SIYAH|Hat Sorgu Web service çağırılıyor."} << 0;
        // A failed line query prints only the red line, with no exception detail after it as the
        // control call has.
        QTest::newRow("line query fault") << 3 << 0 << kHat << QList<FakeReply>{FakeReply::fault(QStringLiteral("yok"))}
                                          << QStringList{"SIYAH|Hat Sorgu Web service çağırılıyor.",
                                                         "KIRMIZI|Mesaj gönderilemedi"}
                                          << 1;
        // An Error answer to a line query leaves the row queued at 10, unlike the control
        // service's move to 20. The text is echoed in red with no "sent" line.
        QTest::newRow("line query Error answer")
            << 3 << 0 << kHat
            << QList<FakeReply>{root(QStringLiteral("HatBildir"), FakeAnswers::rootError(QStringLiteral("Yetkisiz kullanıcı")))}
            << QStringList{"SIYAH|Hat Sorgu Web service çağırılıyor.", "SIYAH|Hat Sorgu Web service çağrıldı.",
                           "KIRMIZI|Dönen Mesaj: \"Yetkisiz kullanıcı\""}
            << 1;
        // The connection fails before anything reaches the fake, so no request is recorded.
        QTest::newRow("notes query to closed port") << 4 << 0 << gin.arg(QStringLiteral("5")) << QList<FakeReply>{}
                                                    << QStringList{"SIYAH|G.İ.N. Sorgu Web service çağırılıyor.",
                                                                   "KIRMIZI|Mesaj gönderilemedi"}
                                                    << 0;
        // "1,5" is not a decimal, so the red error comes before any call line.
        QTest::newRow("seal number with a comma") << 4 << 0 << gin.arg(QStringLiteral("1,5")) << QList<FakeReply>{}
                                                  << QStringList{"KIRMIZI|HATA: '1,5' geçerli bir ondalık sayı değil"} << 0;
    }
    void sorguGonderilemez()
    {
        QFETCH(int, tipi);
        QFETCH(int, yeniSistem);
        QFETCH(QString, xml);
        QFETCH(QList<FakeReply>, replies);
        QFETCH(QStringList, tail);
        QFETCH(int, requests);
        SendFixture f;
        // Points the notes service at a port that takes no connections before the run starts.
        if (QByteArray(QTest::currentDataTag()) == "notes query to closed port")
            f.addresses.GumrukIdareleriNotlariWSAdres = FakeSoapServer::closedPortUrl();
        const int id = f.ekle(tipi, xml, yeniSistem);
        for (const FakeReply &r : replies)
            f.server.enqueue(r);
        f.execute(2);
        // Every row starts with the same first line, followed by that row's tail.
        QCOMPARE(f.satirlar(), QStringList{"SIYAH|REF-1 nolu mesaj gönderilecek..."} + tail);
        QCOMPARE(f.server.requestCount(), requests);
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 10);
        QVERIFY(f.que(id).value("WSMQMESAJGONDERIMZAMANI").isNull());
        QCOMPARE(f.mesaj(id).value("WSSTATU").toInt(), 10);
        QCOMPARE(f.mesaj(id).value("WSGONDERIMSONUCMESAJI").toString(), QStringLiteral("eski sonuç"));
    }
};

// The tests need no GUI, so a core application is enough to run them.
QTEST_GUILESS_MAIN(TestGonderimFazi)
#include "tst_gonderimfazi.moc"
