// Ready notifications of the authorised consignor through the run: the request on the wire,
// the send answers and the result documents with their effect on the IGHB row and the
// console, failed calls that leave the row queued, and one row's bad reply not stopping
// the others.
#include "RunFixture.h"

#include "util/MD_5.h"

#include <QDir>
#include <QFile>

Q_DECLARE_METATYPE(FakeReply)
Q_DECLARE_METATYPE(QList<FakeAnswers::Item>)

namespace {
// The request carries this digest in Sifre, so the golden body, the result-call checks and
// goldenRequest all compare against this one literal.
const QString kSifreMd5 = QStringLiteral("ff170e1b84b05183c67ae78519b35506"); // MD5("gizli")

// Adds to RunFixture a fake IGHB service address, sender user 7 and address rows 3 and 4, plus
// helpers that insert IGHB rows, queue answers and read back the row, the sent body and the
// written files.
struct IghbFixture : RunFixture
{
    IghbFixture()
    {
        // Sends go to the fake server, so goldenRequest can check this exact path as the request
        // target.
        addresses.IGHBWSAdres = server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/IGHB"));
        // User 7 is the default sender of Bildirim; its WSKULLANICI goes out as KullaniciAdi and
        // the MD5 of its WSSIFRE goes out as Sifre.
        exec(QStringLiteral("INSERT INTO KULLANICI (KULLANICIID, LOGONADI, WSKULLANICI, WSSIFRE)"
                            " VALUES (7, 'ali', 'wsali', 'gizli')"));
        // Address 3 has a real tax number for the default row; address 4 holds only blanks and
        // backs the "blank tax number" variant.
        exec(QStringLiteral("INSERT INTO ADRES (ADRESID, VERGINO) VALUES (3, '1234567890')"));
        exec(QStringLiteral("INSERT INTO ADRES (ADRESID, VERGINO) VALUES (4, '   ')"));
    }

    // Defaults give a row at status 1 with ref R-1, address 3, sender 7 and no GUID. Tests change
    // only the fields a case needs. The "eski" text here and the fixed "eski xml" in ekle let a
    // test tell an untouched column from one the run wrote.
    struct Bildirim
    {
        int statu = 1;
        QString refId = QStringLiteral("R-1");
        QVariant adresId = 3;
        QVariant gonderen = 7;
        // Left empty, a row at 10 has no GUID and the result fetch passes it over, as
        // resultCallFails shows.
        QString guid;
        QString cevapStr = QStringLiteral("eski");
        QStringList tescilNolar;
    };
    // Takes the key from next and then increments it, so rows added later get larger keys;
    // badReplyHoldsUpNoOtherRow relies on this ordering. Facility, customs office and plate text
    // are fixed, and CEVAPXML starts as "eski xml".
    int ekle(const Bildirim &b)
    {
        const int id = next++;
        exec(QStringLiteral("INSERT INTO IGHB (IGHBID, REFID, TESISKODU, GUMRUKKODU, ADRESID, PLAKABILGISI, STATU,"
                            " MESAJIGONDEREN, MESAJGUID, CEVAPSTR, CEVAPXML)"
                            " VALUES (:ID, :REF, 'TES-9', '340100', :ADR, '34 AB 123 / 34 CD 456', :ST, :GON, :GUID,"
                            " :CS, 'eski xml')"),
             {{QStringLiteral("ID"), id}, {QStringLiteral("REF"), b.refId}, {QStringLiteral("ADR"), b.adresId},
              {QStringLiteral("ST"), b.statu}, {QStringLiteral("GON"), b.gonderen}, {QStringLiteral("GUID"), b.guid},
              {QStringLiteral("CS"), b.cevapStr}});
        // One IGHBBEYANNAME row per number, inserted in list order under the new key.
        for (const QString &no : b.tescilNolar)
            exec(QStringLiteral("INSERT INTO IGHBBEYANNAME (IGHBID, TESCILNO) VALUES (:ID, :NO)"),
                 {{QStringLiteral("ID"), id}, {QStringLiteral("NO"), no}});
        return id;
    }
    // Reads the whole IGHB row by key through row(), so a test sees every column after the run.
    QVariantMap ighb(int id) { return row(QStringLiteral("IGHB"), QStringLiteral("IGHBID"), id); }

    // Wraps the content in an IGHBResponse root inside a SOAP envelope and queues it. Tests queue
    // answers in the order the run makes its calls.
    void gonderimCevabi(const QString &rootContent)
    {
        server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("IGHBResponse"), rootContent)));
    }
    // Queues an IslemSonucGetir answer whose data set carries the given items in order.
    void sonucCevabi(const QList<FakeAnswers::Item> &items) { answer(QStringLiteral("IslemSonucGetir"), items); }

    // The content of soap:Body as sent.
    static QString govde(const RecordedRequest &r)
    {
        // Only the first opening tag and the first closing tag after it count.
        const QString t = r.bodyText();
        const int a = t.indexOf(QStringLiteral("<soap:Body>"));
        const int b = t.indexOf(QStringLiteral("</soap:Body>"));
        // 11 is the length of "<soap:Body>". For "<soap:Body>X</soap:Body>", a is 0 and b is 12,
        // so mid(11, 1) gives "X". If either tag is missing the result is empty, so any content
        // comparison fails.
        return a < 0 || b < 0 ? QString() : t.mid(a + 11, b - a - 11);
    }
    QByteArray dosya(const QString &name) const
    {
        // Files are looked up in the application's directory, where the run writes sonuc.xml and
        // gelencevap.xml.
        QFile f(QDir(app.path()).filePath(name));
        // A file that can't be opened gives an empty array, so a check fails instead of the test
        // aborting.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// The default prolog has a space before "?>". Tests pass another decl to check how the stored
// copy's prolog gets its encoding attribute.
QString ighbSonuc(const QString &inner, const QString &decl = QStringLiteral("<?xml version=\"1.0\" ?>"))
{
    return decl + QStringLiteral("<IGHBSonuc>") + inner + QStringLiteral("</IGHBSonuc>");
}
} // namespace

// Each slot builds its own IghbFixture, so rows, queued answers and console lines never carry over
// from one test to the next.
class TestIghb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void goldenRequest();
    void requestVariants_data();
    void requestVariants();
    void sendAnswers_data();
    void sendAnswers();
    void resultDocuments_data();
    void resultDocuments();
    void resultCallFails_data();
    void resultCallFails();
    void itemsApplyInOrder();
    void sendThenResultInOnePass();
    void badReplyHoldsUpNoOtherRow();
    void concludedRowsAreNotSelected();
};

// The whole body of a send, with three numbers in query order and the password as its digest.
void TestIghb::goldenRequest()
{
    IghbFixture f;
    IghbFixture::Bildirim b;
    // The numbers are listed unsorted. The expected body keeps this same order, so sending them
    // sorted by number would fail the comparison.
    b.tescilNolar = {QStringLiteral("24340100EX000003"), QStringLiteral("24340100EX000001"),
                     QStringLiteral("24340100EX000002")};
    f.ekle(b);
    // Any answer will do here; only the outgoing request is checked.
    f.gonderimCevabi(FakeAnswers::rootError(QStringLiteral("red")));
    f.execute();

    QCOMPARE(f.server.requestCount(), 1);
    const RecordedRequest r = f.server.requests().first();
    QCOMPARE(r.target, QByteArray("/EXT/Gumruk/EGE/Provider/IGHB"));
    QCOMPARE(r.header("SOAPAction"), QByteArray("\"http://Gumruk.BizTalk.Integration/IzinliGondericiHazirBildirimi\""));
    // Confirms the library digest of the password matches the literal hard-coded in the expected
    // body.
    QCOMPARE(MD5(QStringLiteral("gizli")), kSifreMd5);
    const QString expected = QStringLiteral(
        "<ns1:IGHB xmlns:ns1=\"http://Gumruk.BizTalk.Integration\">"
        "<ns2:IGHBGelen xmlns:ns2=\"http://LoginKontrol.IGHBGelen\">"
        "<RefID>R-1</RefID><KullaniciAdi>wsali</KullaniciAdi><Sifre>ff170e1b84b05183c67ae78519b35506</Sifre>"
        "<ns3:IGHB xmlns:ns3=\"http://tempuri.org/\">"
        "<ns3:TesisKodu>TES-9</ns3:TesisKodu>"
        "<ns3:IzinliGondericiVergiNo>1234567890</ns3:IzinliGondericiVergiNo>"
        "<ns3:GumrukKodu>340100</ns3:GumrukKodu>"
        "<ns3:PlakaBilgisi>34 AB 123 / 34 CD 456</ns3:PlakaBilgisi>"
        "<ns3:TCGBBilgiListesi>"
        "<ns3:TCGBBilgi><ns3:TCGBNumarasi>24340100EX000003</ns3:TCGBNumarasi></ns3:TCGBBilgi>"
        "<ns3:TCGBBilgi><ns3:TCGBNumarasi>24340100EX000001</ns3:TCGBNumarasi></ns3:TCGBBilgi>"
        "<ns3:TCGBBilgi><ns3:TCGBNumarasi>24340100EX000002</ns3:TCGBNumarasi></ns3:TCGBBilgi>"
        "</ns3:TCGBBilgiListesi>"
        "</ns3:IGHB></ns2:IGHBGelen></ns1:IGHB>");
    // Exact match, including the ns1–ns3 prefixes, element order and the absence of whitespace
    // between elements.
    QCOMPARE(IghbFixture::govde(r), expected);
    // The plain password must not appear anywhere in the body, only its digest.
    QVERIFY(!r.bodyText().contains(QStringLiteral("gizli")));
}

// Missing user, missing or blank tax number, no numbers.
void TestIghb::requestVariants_data()
{
    QTest::addColumn<QVariant>("adresId");
    QTest::addColumn<QVariant>("gonderen");
    QTest::addColumn<QString>("fragment");
    QTest::newRow("blank tax number") << QVariant(4) << QVariant(7)
                                      << "<ns3:IzinliGondericiVergiNo>x</ns3:IzinliGondericiVergiNo>";
    // A null address id gives an empty self-closing tax-number element.
    QTest::newRow("no address") << QVariant() << QVariant(7) << "<ns3:IzinliGondericiVergiNo/>";
    // An address id with no ADRES row is handled the same as a null one.
    QTest::newRow("address row missing") << QVariant(99) << QVariant(7) << "<ns3:IzinliGondericiVergiNo/>";
    // Without a sender, user name and password both go out empty, right after RefID.
    QTest::newRow("no sender") << QVariant(3) << QVariant() << "<RefID>R-1</RefID><KullaniciAdi/><Sifre/>";
    // A sender id with no KULLANICI row gives the same empty credentials.
    QTest::newRow("unknown sender") << QVariant(3) << QVariant(55) << "<RefID>R-1</RefID><KullaniciAdi/><Sifre/>";
}

void TestIghb::requestVariants()
{
    QFETCH(QVariant, adresId);
    QFETCH(QVariant, gonderen);
    QFETCH(QString, fragment);
    IghbFixture f;
    IghbFixture::Bildirim b;
    b.adresId = adresId;
    b.gonderen = gonderen;
    f.ekle(b);
    // A rejecting answer is enough to complete the send; only the request is checked.
    f.gonderimCevabi(FakeAnswers::rootError(QStringLiteral("red")));
    f.execute();
    QCOMPARE(f.server.requestCount(), 1);
    const QString body = IghbFixture::govde(f.server.requests().first());
    // On failure the whole body is printed, so a mismatch can be seen in context.
    QVERIFY2(body.contains(fragment), qPrintable(body));
    // without numbers the list goes out empty
    QVERIFY2(body.contains(QStringLiteral("<ns3:PlakaBilgisi>34 AB 123 / 34 CD 456</ns3:PlakaBilgisi>"
                                          "<ns3:TCGBBilgiListesi/></ns3:IGHB>")),
             qPrintable(body));
}

// Each kind of send answer: the row's state and columns, and the console lines.
void TestIghb::sendAnswers_data()
{
    // A FakeReply column works only because of the metatype declaration at the top.
    QTest::addColumn<FakeReply>("reply");
    // When set, no reply is queued and the service address points at a closed port instead.
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<int>("statu");
    QTest::addColumn<QString>("guid");
    QTest::addColumn<QString>("cevapStr");
    // Whether MESAJGONDERIMZAMANI is set and sonuc.xml is expected to be written.
    QTest::addColumn<bool>("stamped");
    QTest::addColumn<QStringList>("lines"); // after the calling line, colour:text
    // Builds an IGHBResponse envelope around the given root content.
    const auto env = [](const QString &root) {
        return FakeReply::envelope(FakeAnswers::rootAnswer(QStringLiteral("IGHBResponse"), root));
    };
    const QString called = QStringLiteral("SIYAH:İGHB Gönderim Web service çağrıldı.");
    const QString sent = QStringLiteral("YESIL:Mesaj gönderildi");
    // A response with a GUID moves the row to 10, stores the GUID and writes its text into
    // CEVAPSTR.
    QTest::newRow("response") << env(FakeAnswers::rootResponse(QStringLiteral("G-77"), QStringLiteral("Alındı")))
                              << false << 10 << "G-77" << "Alındı" << true
                              << QStringList{called, QStringLiteral("SIYAH:Dönen Mesaj: \"Alındı\""), sent};
    // An error answer moves the row to 90, leaves the GUID empty and stores the error text. It
    // still counts as sent and is stamped.
    QTest::newRow("error") << env(FakeAnswers::rootError(QStringLiteral("Tesis kodu hatalı")))
                           << false << 90 << "" << "Tesis kodu hatalı" << true
                           << QStringList{called, QStringLiteral("SIYAH:Dönen Mesaj: \"Tesis kodu hatalı\""), sent};
    // A response without a GUID is stamped and announced as sent. The status stays 1, and the
    // console echoes the old CEVAPSTR, "eski".
    QTest::newRow("response without guid")
        << env(FakeAnswers::rootResponse(QString(), QStringLiteral("Bekle"))) << false << 1 << "" << "eski" << true
        << QStringList{called, QStringLiteral("SIYAH:Dönen Mesaj: \"eski\""), sent};
    // An unknown root element is handled like a response without a GUID, even though it holds a
    // Guid child.
    QTest::newRow("other root") << env(QStringLiteral("<Baska><Guid>G-1</Guid></Baska>")) << false << 1 << "" << "eski"
                                << true << QStringList{called, QStringLiteral("SIYAH:Dönen Mesaj: \"eski\""), sent};
    // An empty root is not stamped, and no lines are expected after the calling line.
    QTest::newRow("empty root") << env(QString()) << false << 1 << "" << "eski" << false << QStringList{};
    // Two elements inside the root are handled like an empty root.
    QTest::newRow("two nodes in root")
        << env(FakeAnswers::rootError(QStringLiteral("a")) + FakeAnswers::rootError(QStringLiteral("b"))) << false << 1
        << "" << "eski" << false << QStringList{};
    // A SOAP fault prints two red lines, the second carrying the fault text after "HATA: ".
    QTest::newRow("fault") << FakeReply::fault(QStringLiteral("Servis kapalı")) << false << 1 << "" << "eski" << false
                           << QStringList{QStringLiteral("KIRMIZI:Mesaj gönderilemedi"),
                                          QStringLiteral("KIRMIZI:HATA: Servis kapalı")};
    // For an HTTP error, only the "HATA: " prefix is matched, so any text may follow it.
    QTest::newRow("http error") << FakeReply::httpStatus(503) << false << 1 << "" << "eski" << false
                                << QStringList{QStringLiteral("KIRMIZI:Mesaj gönderilemedi"), QStringLiteral("KIRMIZI:HATA: ")};
    // The empty FakeReply is never queued, because closedPort redirects the call.
    QTest::newRow("closed port") << FakeReply() << true << 1 << "" << "eski" << false
                                 << QStringList{QStringLiteral("KIRMIZI:Mesaj gönderilemedi"), QStringLiteral("KIRMIZI:HATA: ")};
    // An answer nested too deep is not read: the notification stays at 1 and the next run sends it again.
    QTest::newRow("nested too deep")
        << env(FakeAnswers::rootResponse(QStringLiteral("G-77"), QStringLiteral("Alındı")) + QStringLiteral("<d>").repeated(300)
               + QStringLiteral("</d>").repeated(300))
        << false << 1 << "" << "eski" << false
        << QStringList{QStringLiteral("KIRMIZI:Mesaj gönderilemedi"), QStringLiteral("KIRMIZI:HATA: ")};
}

void TestIghb::sendAnswers()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, closedPort);
    QFETCH(int, statu);
    QFETCH(QString, guid);
    QFETCH(QString, cevapStr);
    QFETCH(bool, stamped);
    QFETCH(QStringList, lines);
    IghbFixture f;
    // The address is replaced before the run, so the connection fails and the server receives
    // nothing.
    if (closedPort)
        f.addresses.IGHBWSAdres = FakeSoapServer::closedPortUrl(QStringLiteral("/IGHB"));
    else
        f.server.enqueue(reply);
    // The default row is at 1 with no numbers, so the run sends it.
    const int id = f.ekle(IghbFixture::Bildirim{});
    f.execute();

    const QVariantMap r = f.ighb(id);
    QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), statu);
    QCOMPARE(r.value(QStringLiteral("MESAJGUID")).toString(), guid);
    QCOMPARE(r.value(QStringLiteral("CEVAPSTR")).toString(), cevapStr);
    // The stamp is compared only as present or absent, because its value depends on the clock.
    QCOMPARE(!r.value(QStringLiteral("MESAJGONDERIMZAMANI")).isNull(), stamped);
    // No send answer ever touches CEVAPXML.
    QCOMPARE(r.value(QStringLiteral("CEVAPXML")).toString(), QStringLiteral("eski xml"));

    QStringList got;
    bool after = false;
    // Collects GUMRUK-pane lines after the calling line as "colour:text". The run's other lines
    // come before the calling line or in other panes.
    for (const ConsoleCapture::Line &l : f.console.lines) {
        if (l.text == QStringLiteral("İGHB Gönderim Web service çağırılıyor.(R-1)")) {
            QCOMPARE(l.renk, QStringLiteral("SIYAH"));
            after = true;
            continue;
        }
        // the result fetch of a row that went to 10 follows; it has its own test
        if (l.text == QStringLiteral("İşlem sonuç getir servisi çağrılıyor."))
            break;
        // Collection stops once got holds as many lines as expected, so any later lines go
        // unchecked.
        if (after && l.pane == QLatin1String("GUMRUK") && got.size() < lines.size())
            got.append(l.renk + QLatin1Char(':') + l.text);
    }
    QVERIFY(after);
    QCOMPARE(got.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(got.at(i).startsWith(lines.at(i)), qPrintable(got.at(i)));
    if (stamped) {
        // the answer as it came, UTF-8 with a byte-order mark
        const QByteArray file = f.dosya(QStringLiteral("sonuc.xml"));
        // The bytes EF BB BF are the UTF-8 byte-order mark, directly followed by the document's
        // first "<".
        QVERIFY(file.startsWith("\xEF\xBB\xBF<"));
    }
}

// Result documents of a row at 10.
void TestIghb::resultDocuments_data()
{
    QTest::addColumn<QList<FakeAnswers::Item>>("items");
    QTest::addColumn<int>("statu");
    QTest::addColumn<QString>("cevapStr");
    QTest::addColumn<QByteArray>("cevapXml"); // empty: unchanged
    // Every reply item carries this as its second document. resultDocuments checks that MESAJXML
    // holds its exact UTF-8 bytes.
    const QString gelen = QStringLiteral("<?xml version=\"1.0\"?><IGHB><RefID>R-1</RefID><Not>Çığ</Not></IGHB>");
    // Builds a single reply item from the result document (giden) and the fixed gelen.
    const auto reply = [&](const QString &giden) { return QList<FakeAnswers::Item>{FakeAnswers::replyItem(giden, gelen)}; };
    // A status item alone puts its text into CEVAPSTR and leaves the row at 10.
    QTest::newRow("islem only") << QList<FakeAnswers::Item>{FakeAnswers::statusItem(QStringLiteral("İşlemde"))} << 10
                                << "İşlemde" << QByteArray();
    // An error item alone changes nothing on the row.
    QTest::newRow("hata only") << QList<FakeAnswers::Item>{FakeAnswers::errorItem(QStringLiteral("yok"))} << 10 << "eski"
                               << QByteArray();
    // An empty Hatalar concludes the row at 11. The stored copy gains encoding="utf-8" just before
    // the prolog's " ?>".
    QTest::newRow("concluded") << reply(ighbSonuc(QStringLiteral("<Hatalar/>"))) << 11 << "İşlem Sonuçlandı (11)"
                               << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" ?><IGHBSonuc><Hatalar/></IGHBSonuc>");
    // With the compact prolog, the encoding attribute is inserted just before "?>", and Ş is
    // stored as its UTF-8 bytes C5 9E.
    QTest::newRow("no Hatalar, compact prolog")
        << reply(ighbSonuc(QStringLiteral("<Tamam>Ş</Tamam>"), QStringLiteral("<?xml version=\"1.0\"?>"))) << 11
        << "İşlem Sonuçlandı (11)"
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><IGHBSonuc><Tamam>\xC5\x9E</Tamam></IGHBSonuc>");
    // A Hatalar element with at least one Hata moves the row to 90.
    QTest::newRow("errors listed") << reply(ighbSonuc(QStringLiteral("<Hatalar><Hata><Kod>1</Kod></Hata></Hatalar>")))
                                   << 90 << "Cevap geldi(90) Hata var!" << QByteArray();
    // Roots named Error, ERROR or error all give 90 with the same text. Without a prolog, the
    // document is stored unchanged.
    QTest::newRow("Error root") << reply(QStringLiteral("<?xml version=\"1.0\" ?><Error><Message>m</Message></Error>"))
                                << 90 << "Cevap geldi(90) HATA" << QByteArray();
    QTest::newRow("ERROR root, no prolog") << reply(QStringLiteral("<ERROR>m</ERROR>")) << 90 << "Cevap geldi(90) HATA"
                                           << QByteArray("<ERROR>m</ERROR>");
    QTest::newRow("error root") << reply(QStringLiteral("<?xml version=\"1.0\"?><error/>")) << 90
                                << "Cevap geldi(90) HATA" << QByteArray();
    // An IGHBSonuc document without a prolog leaves the status and CEVAPSTR alone, but its text is
    // still stored as given.
    QTest::newRow("IGHBSonuc without prolog") << reply(QStringLiteral("<IGHBSonuc><Hatalar/></IGHBSonuc>")) << 10 << "eski"
                                              << QByteArray("<IGHBSonuc><Hatalar/></IGHBSonuc>");
    // A prolog that already names an encoding is not given a second one.
    QTest::newRow("prolog names an encoding")
        << reply(ighbSonuc(QString(), QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"))) << 11
        << "İşlem Sonuçlandı (11)"
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><IGHBSonuc></IGHBSonuc>");
}

void TestIghb::resultDocuments()
{
    QFETCH(QList<FakeAnswers::Item>, items);
    QFETCH(int, statu);
    QFETCH(QString, cevapStr);
    QFETCH(QByteArray, cevapXml);
    IghbFixture f;
    IghbFixture::Bildirim b;
    // A row at 10 with a GUID is only queried, never sent.
    b.statu = 10;
    b.guid = QStringLiteral("G-10");
    const int id = f.ekle(b);
    f.sonucCevabi(items);
    f.execute();

    QCOMPARE(f.server.requestCount(), 1);
    // The query carries the row's GUID, the sender's WS user name and the password digest.
    QCOMPARE(sentCalls(f.server), QStringList{QStringLiteral("IslemSonucGetir(G-10, wsali, ") + kSifreMd5 + QLatin1Char(')')});
    const QVariantMap r = f.ighb(id);
    QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), statu);
    QCOMPARE(r.value(QStringLiteral("CEVAPSTR")).toString(), cevapStr);
    QCOMPARE(r.value(QStringLiteral("MESAJGUID")).toString(), QStringLiteral("G-10"));
    QVERIFY(f.console.contains(QStringLiteral("Servis çağrıldı."), QStringLiteral("SIYAH")));
    // An item counts as a reply when its first field is GidenXML. Status and error items leave
    // CEVAPXML and MESAJXML untouched.
    const bool isReply = items.first().fields.first().first == QLatin1String("GidenXML");
    QCOMPARE(f.console.contains(QStringLiteral("GUID: G-10 sonuç getirildi"), QStringLiteral("SIYAH")), isReply);
    if (!isReply) {
        QCOMPARE(r.value(QStringLiteral("CEVAPXML")).toString(), QStringLiteral("eski xml"));
        QVERIFY(r.value(QStringLiteral("MESAJXML")).isNull());
        return;
    }
    const QByteArray stored = r.value(QStringLiteral("CEVAPXML")).toByteArray();
    if (!cevapXml.isEmpty())
        QCOMPARE(stored, cevapXml);
    // A stored copy that starts with a prolog has exactly one encoding attribute; one without a
    // prolog has none.
    QCOMPARE(stored.count("encoding="), stored.startsWith("<?xml") ? 1 : 0);
    // The same bytes that go into CEVAPXML are also written to gelencevap.xml.
    QCOMPARE(f.dosya(QStringLiteral("gelencevap.xml")), stored);
    QCOMPARE(r.value(QStringLiteral("MESAJXML")).toByteArray(),
             QStringLiteral("<?xml version=\"1.0\"?><IGHB><RefID>R-1</RefID><Not>Çığ</Not></IGHB>").toUtf8());
}

// A failed or empty query leaves the row at 10 as it was.
void TestIghb::resultCallFails_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<bool>("closedPort");
    // Whether the red "Servis çağrılamadı." line followed by a HATA line is expected.
    QTest::addColumn<bool>("failed");
    QTest::newRow("fault") << FakeReply::fault(QStringLiteral("GUID bulunamadı")) << false << true;
    QTest::newRow("closed port") << FakeReply() << true << true;
    // An empty data set counts as a successful call with nothing to apply, so no red line is
    // printed.
    QTest::newRow("no data set") << FakeReply::envelope(FakeAnswers::queryAnswer(QStringLiteral("IslemSonucGetir"),
                                                                                   FakeAnswers::emptyDataSet()))
                                 << false << false;
}

void TestIghb::resultCallFails()
{
    QFETCH(FakeReply, reply);
    QFETCH(bool, closedPort);
    QFETCH(bool, failed);
    IghbFixture f;
    if (closedPort)
        f.addresses.BeyannameSorgulamaWSAdres = FakeSoapServer::closedPortUrl(QStringLiteral("/GumrukWS"));
    else
        f.server.enqueue(reply);
    IghbFixture::Bildirim b;
    b.statu = 10;
    b.guid = QStringLiteral("G-10");
    const int id = f.ekle(b);
    // a row at 10 without a GUID is passed over
    IghbFixture::Bildirim bos;
    bos.statu = 10;
    bos.refId = QStringLiteral("R-2");
    const int bosId = f.ekle(bos);
    f.execute();

    // Even with two rows at 10, at most one query is made, because the GUID-less row is never
    // queried.
    QCOMPARE(f.server.requestCount(), closedPort ? 0 : 1);
    for (int k : {id, bosId}) {
        const QVariantMap r = f.ighb(k);
        QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), 10);
        QCOMPARE(r.value(QStringLiteral("CEVAPSTR")).toString(), QStringLiteral("eski"));
        QCOMPARE(r.value(QStringLiteral("CEVAPXML")).toString(), QStringLiteral("eski xml"));
    }
    // The fetch is announced once for the pass, not once per row.
    QCOMPARE(f.console.texts().count(QStringLiteral("İşlem sonuç getir servisi çağrılıyor.")), 1);
    QCOMPARE(f.console.contains(QStringLiteral("Servis çağrılamadı."), QStringLiteral("KIRMIZI")), failed);
    QCOMPARE(f.console.contains(QStringLiteral("Servis çağrıldı.")), false);
    if (failed) {
        const QStringList t = f.console.texts();
        const int i = t.indexOf(QStringLiteral("Servis çağrılamadı."));
        // The line right after the failure line carries the error, behind the "HATA: " prefix.
        QVERIFY(t.value(i + 1).startsWith(QStringLiteral("HATA: ")));
    }
}

// Every item is applied in order and posted at once: a later one overrides an earlier one.
void TestIghb::itemsApplyInOrder()
{
    IghbFixture f;
    IghbFixture::Bildirim b;
    b.statu = 10;
    b.guid = QStringLiteral("G-10");
    const int id = f.ekle(b);
    // The reply item concludes the row at 11. The status item after it changes only CEVAPSTR.
    f.sonucCevabi({FakeAnswers::replyItem(ighbSonuc(QString()), QStringLiteral("<a/>")),
                   FakeAnswers::statusItem(QStringLiteral("sonra gelen"))});
    f.execute();
    const QVariantMap r = f.ighb(id);
    QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), 11);
    // The text from the later item replaces the one written by the reply item.
    QCOMPARE(r.value(QStringLiteral("CEVAPSTR")).toString(), QStringLiteral("sonra gelen"));
}

// A notification sent in a run has its result fetched at once, in the same pass.
void TestIghb::sendThenResultInOnePass()
{
    IghbFixture f;
    IghbFixture::Bildirim b;
    b.tescilNolar = {QStringLiteral("24340100EX000001")};
    const int id = f.ekle(b);
    // This answer moves the row to 10 with GUID G-55, which makes it due for a fetch later in the
    // same pass.
    f.gonderimCevabi(FakeAnswers::rootResponse(QStringLiteral("G-55"), QStringLiteral("Kuyrukta")));
    f.sonucCevabi({FakeAnswers::replyItem(ighbSonuc(QStringLiteral("<Hatalar></Hatalar>")), QStringLiteral("<IGHB/>"))});
    f.execute();

    // One send and one query; the query is the last request made.
    QCOMPARE(f.server.requestCount(), 2);
    QCOMPARE(sentCalls(f.server).last(), QStringLiteral("IslemSonucGetir(G-55, wsali, ") + kSifreMd5 + QLatin1Char(')'));
    const QVariantMap r = f.ighb(id);
    QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), 11);
    QCOMPARE(r.value(QStringLiteral("MESAJGUID")).toString(), QStringLiteral("G-55"));
    QCOMPARE(r.value(QStringLiteral("CEVAPSTR")).toString(), QStringLiteral("İşlem Sonuçlandı (11)"));
    // The whole console, in order, with no other lines before, between or after.
    QCOMPARE(f.console.texts(), (QStringList{
                                    QStringLiteral("İGHB Gönderim Web service çağırılıyor.(R-1)"),
                                    QStringLiteral("İGHB Gönderim Web service çağrıldı."),
                                    QStringLiteral("Dönen Mesaj: \"Kuyrukta\""),
                                    QStringLiteral("Mesaj gönderildi"),
                                    QStringLiteral("İşlem sonuç getir servisi çağrılıyor."),
                                    QStringLiteral("Servis çağrıldı."),
                                    QStringLiteral("GUID: G-55 sonuç getirildi"),
                                }));
    // the run went on and ended normally
    QCOMPARE(f.appInUse(), 0);
    // The run also clears the busy flag in the shared state when it finishes.
    QVERIFY(!f.state.UygulamaIslemde);
}

// A reply that is not XML: that row keeps what was last posted and stays at 10, a failed send
// of another row leaves it at 1, and the rows behind both are still served. (The rows at 1
// stand before those at 10 both in key order and in the order of the status index.)
void TestIghb::badReplyHoldsUpNoOtherRow()
{
    IghbFixture f;
    IghbFixture::Bildirim hatali;
    hatali.refId = QStringLiteral("R-2");
    // The four rows get ascending keys: two at 1 to send, then two at 10 to query.
    const int hataliId = f.ekle(hatali);
    IghbFixture::Bildirim iyi;
    iyi.refId = QStringLiteral("R-3");
    const int iyiId = f.ekle(iyi);
    IghbFixture::Bildirim kotu;
    kotu.statu = 10;
    kotu.guid = QStringLiteral("G-BAD");
    const int kotuId = f.ekle(kotu);
    IghbFixture::Bildirim sonra;
    sonra.statu = 10;
    sonra.refId = QStringLiteral("R-4");
    sonra.guid = QStringLiteral("G-4");
    const int sonraId = f.ekle(sonra);

    // Answers are queued in call order: a fault for R-2's send, then a rejection for R-3's send,
    // then the two result answers.
    f.server.enqueue(FakeReply::fault(QStringLiteral("meşgul")));
    f.gonderimCevabi(FakeAnswers::rootError(QStringLiteral("Plaka eksik")));
    f.sonucCevabi({FakeAnswers::statusItem(QStringLiteral("önce")),
                   FakeAnswers::replyItem(QStringLiteral("<IGHBSonuc><kapanmadı>"), QStringLiteral("<a/>"))});
    f.sonucCevabi({FakeAnswers::replyItem(ighbSonuc(QString()), QStringLiteral("<a/>"))});
    f.execute();

    QCOMPARE(f.server.requestCount(), 4);
    QVariantMap r = f.ighb(kotuId);
    QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), 10);
    QCOMPARE(r.value(QStringLiteral("CEVAPSTR")).toString(), QStringLiteral("önce"));
    QCOMPARE(r.value(QStringLiteral("CEVAPXML")).toString(), QStringLiteral("eski xml"));
    // Nothing from the bad reply item was stored.
    QVERIFY(r.value(QStringLiteral("MESAJXML")).isNull());
    bool hataSatiri = false;
    for (const ConsoleCapture::Line &l : f.console.lines)
        hataSatiri |= l.renk == QLatin1String("KIRMIZI") && l.text.startsWith(QStringLiteral("HATA: "));
    // The parse failure shows up as a red line starting with "HATA: ".
    QVERIFY(hataSatiri);

    r = f.ighb(hataliId);
    QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), 1);
    // The faulted send leaves the row unstamped at 1, so a later run sends it again.
    QVERIFY(r.value(QStringLiteral("MESAJGONDERIMZAMANI")).isNull());
    QVERIFY(f.console.contains(QStringLiteral("HATA: meşgul"), QStringLiteral("KIRMIZI")));

    r = f.ighb(iyiId);
    QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), 90);
    QCOMPARE(r.value(QStringLiteral("CEVAPSTR")).toString(), QStringLiteral("Plaka eksik"));

    r = f.ighb(sonraId);
    // The last row still has its result fetched and concludes at 11.
    QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), 11);
    // The run released the application afterwards, as after a normal run.
    QCOMPARE(f.appInUse(), 0);
}

// Rows at 11 and 90 are left alone, and with nothing else queued the run does no customs work.
void TestIghb::concludedRowsAreNotSelected()
{
    IghbFixture f;
    IghbFixture::Bildirim b;
    b.statu = 11;
    b.guid = QStringLiteral("G-1");
    f.ekle(b);
    // The same Bildirim is reused, so both rows share ref R-1 and GUID G-1 and differ only in
    // status.
    b.statu = 90;
    f.ekle(b);
    f.execute();
    // Rows at 11 and 90 are neither sent nor queried.
    QCOMPARE(f.server.requestCount(), 0);
    QVERIFY(!f.console.contains(QStringLiteral("İşlem sonuç getir servisi çağrılıyor.")));
}

// QTEST_GUILESS_MAIN runs these slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestIghb)
#include "tst_ighb.moc"
