// The signed registration send of the run, end to end through the run driver against a
// loopback fake of the registration and query services.
#include "SendFixture.h"

#include "transfer/QueryDay.h"

#include <QtTest>

namespace {
// The SOAPAction header the registration call must carry, compared byte for byte with the recorded
// request, so the surrounding double quotes are part of the expected value.
const QByteArray kTescilAction =
    "\"http://Gumruk.BizTalk.Integration/Gumruk_Biztalk_EImzaTescil_Tescil_PortTescil/Tescil\"";
// Serves two purposes: finding the request's Root by namespace whatever its prefix, and building
// an answer whose Root has the same namespace under a prefix other than ns0.
const QString kAnyNs = QString::fromLatin1(FakeAnswers::BizTalkAnyNs);

// Builds a repeatable payload that cycles through A to Z, so equal sizes give equal bytes. For
// example, size 4 gives "ABCD". The refusal rule turns on Base64 length: 3 bytes give 4 characters
// and are refused, while 4 bytes give 8 characters and are sent.
QByteArray imzaliDosya(int size)
{
    QByteArray b;
    for (int i = 0; i < size; ++i)
        b.append(char('A' + i % 26));
    return b;
}

// The Base64 text inside the request's Root.
QString gonderilenBase64(const RecordedRequest &r)
{
    QDomDocument doc;
    // Parses with namespace processing on, which elementsByTagNameNS needs. If the body is not
    // XML, "?" comes back, so the comparison fails with a readable value.
    if (!doc.setContent(r.body, true))
        return QStringLiteral("?");
    // Only the first Root counts; the request is expected to hold one.
    const QDomNodeList roots = doc.elementsByTagNameNS(kAnyNs, QStringLiteral("Root"));
    return roots.isEmpty() ? QStringLiteral("?") : roots.at(0).toElement().text();
}
} // namespace

// Every test builds a fresh SendFixture, queues one signed registration through tescil, scripts
// the fake answer, and runs the driver once. It then reads back the queue row, the message row,
// the console lines, the recorded requests and the files left in the work folder.
class TestTescilFazi : public QObject
{
    Q_OBJECT

    static int tescil(SendFixture &f, const QVariant &imza = imzaliDosya(100), int yeniSistem = 0)
    {
        SendFixture::Mesaj m;
        // Kind 1 with status 12 is the row the send picks up. gonderilemez shows that a row which
        // is not sent is left at exactly this status.
        m.tipi = 1;
        m.statu = 12;
        m.imza = imza;
        m.yeniSistem = yeniSistem;
        // The id returned here is the key for both f.que and f.mesaj.
        return f.ekle(m);
    }
    static void tescilCevap(SendFixture &f, const QString &rootContent)
    {
        // Must be called before execute; it scripts what the fake server returns for the "Tescil"
        // operation, with rootContent placed inside the answer's Root.
        f.rootCevap(QStringLiteral("Tescil"), rootContent);
    }

private Q_SLOTS:
    // A signed file whose Base64 text has 5 characters or fewer (0 to 3 bytes, or no file)
    // is refused without a call: status 20 with the fixed error answer, queue row removed.
    // From 4 bytes on it is sent.
    void imzaDosyasiBoyutu_data()
    {
        QTest::addColumn<QVariant>("imza");
        QTest::addColumn<bool>("gecerli");
        QTest::newRow("null") << QVariant() << false;
        // An empty byte array is a different case from the null QVariant above it, but both must
        // be refused the same way.
        QTest::newRow("0 bytes") << QVariant(QByteArray("")) << false;
        QTest::newRow("3 bytes") << QVariant(imzaliDosya(3)) << false;
        // This is the smallest file that passes. It is also the only row marked valid, which the
        // comparison against imzaliDosya(4) in the test relies on.
        QTest::newRow("4 bytes") << QVariant(imzaliDosya(4)) << true;
    }
    void imzaDosyasiBoyutu()
    {
        QFETCH(QVariant, imza);
        QFETCH(bool, gecerli);
        SendFixture f;
        const int id = tescil(f, imza);
        // The answer is scripted even for the rows that are refused, so a request count of 0
        // proves the call was skipped and does not merely reflect a missing answer.
        tescilCevap(f, FakeAnswers::rootResponse(QString(), QStringLiteral("Alındı")));
        // Runs the driver in mode 2, the send-only mode, so no query phase adds requests of its
        // own.
        f.execute(2);

        const QVariantMap m = f.mesaj(id);
        if (gecerli) {
            QCOMPARE(f.server.requestCount(), 1);
            QCOMPARE(gonderilenBase64(f.server.lastRequest()), QString::fromLatin1(imzaliDosya(4).toBase64()));
            QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 16);
            QCOMPARE(m.value("WSSTATU").toInt(), 16);
        } else {
            QCOMPARE(f.server.requestCount(), 0);
            // A refused file logs only the announcement; neither the "calling" nor the "called"
            // line appears.
            QCOMPARE(f.satirlar(), QStringList({"SIYAH|REF-1 nolu imzalı tescil mesajı gönderilecek."}));
            QVERIFY(f.que(id).isEmpty());
            QCOMPARE(m.value("WSSTATU").toInt(), 20);
            QCOMPARE(m.value("WSSTATUSTR").toString(), QStringLiteral("İmza dosyası geçersiz(20) ERROR"));
            // Answer type 3 goes together with the fixed error XML stored as the outgoing answer
            // below.
            QCOMPARE(m.value("WSMCCEVAPTIPI").toInt(), 3);
            QCOMPARE(m.value("WSMCGIDENXML").toString(),
                     QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Error>Imzalanmis dosya icerigi bos. "
                                    "Mesaji silip, yeniden imzalayip, yeniden gönderin.</Error>"));
            QCOMPARE(m.value("WSMCALINDI").toInt(), 1);
            QCOMPARE(m.value("WSMCOKUNDU").toInt(), 0);
            QVERIFY(!m.value("WSMCCEVAPALIMZAMANI").isNull());
            // The refusal leaves the earlier result text in place and does not replace it with the
            // error.
            QCOMPARE(m.value("WSGONDERIMSONUCMESAJI").toString(), QStringLiteral("eski sonuç"));
        }
        // The temporary upload file is gone in both branches, whether the file was sent or
        // refused.
        QVERIFY(!f.dosyaVar(QStringLiteral("tempgidecek.dim")));
    }

    // A "Response" with a GUID: 17, the GUID in both rows and in WSMESAJGUIDLIST; the Base64
    // of a file longer than one line travels as one line and is kept in lastmessage_base64.txt.
    void responseGuidIle()
    {
        SendFixture f;
        // 200 bytes encode to 268 Base64 characters. The request must carry them as one unbroken
        // run, and lastmessage_base64.txt stores that run followed by CR LF.
        const QByteArray imza = imzaliDosya(200);
        const int id = tescil(f, imza);
        tescilCevap(f, FakeAnswers::rootResponse(QStringLiteral("TG-1"), QStringLiteral("Tescil alındı")));
        f.execute(2);

        QCOMPARE(f.satirlar(), QStringList({
                                   "SIYAH|REF-1 nolu imzalı tescil mesajı gönderilecek.",
                                   "SIYAH|Tescil Web Service gönderimi çağırılıyor.",
                                   "SIYAH|Tescil Web Service gönderimi çağırıldı.",
                                   "SIYAH|Mesaj: \"Tescil alındı\"",
                                   "YESIL|Mesaj gönderildi",
                               }));
        const RecordedRequest r = f.server.lastRequest();
        QCOMPARE(r.target, QByteArray("/EXT/Gumruk/EGE/Provider/TescilWS"));
        QCOMPARE(r.header("SOAPAction"), kTescilAction);
        QCOMPARE(gonderilenBase64(r), QString::fromLatin1(imza.toBase64()));
        QCOMPARE(f.dosyaBaytlari(QStringLiteral("lastmessage_base64.txt")), imza.toBase64() + "\r\n");

        const QVariantMap q = f.que(id);
        const QVariantMap m = f.mesaj(id);
        QCOMPARE(q.value("WSMQSTATU").toInt(), 17);
        QCOMPARE(q.value("WSMQGUID").toString(), QStringLiteral("TG-1"));
        QVERIFY(!q.value("WSMQMESAJGONDERIMZAMANI").isNull());
        QCOMPARE(m.value("WSSTATU").toInt(), 17);
        QCOMPARE(m.value("WSSTATUSTR").toString(), QStringLiteral("İşlem Kodu alındı (17)"));
        QCOMPARE(m.value("WSGUID").toString(), QStringLiteral("TG-1"));
        QCOMPARE(m.value("WSGONDERIMSONUCMESAJI").toString(), QStringLiteral("Tescil alındı"));
        // The queue row and the message row must carry the very same send time.
        QCOMPARE(m.value("WSMESAJGONDERIMZAMANI"), q.value("WSMQMESAJGONDERIMZAMANI"));
        // A successful send stores no answer XML in the message row.
        QVERIFY(m.value("WSMCGIDENXML").isNull());

        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM WSMESAJGUIDLIST")).toInt(), 1);
        // The four columns are joined into one string so a single scalar checks the GUID, the
        // reference, file id 1 and message kind 1 together.
        QCOMPARE(f.scalar(QStringLiteral("SELECT TESCILGUID || '|' || WSREFID || '|' || DOSYAID || '|' || MESAJTURU"
                                         " FROM WSMESAJGUIDLIST"))
                     .toString(),
                 QStringLiteral("TG-1|REF-1|1|1"));

        // The saved answer begins with the UTF-8 byte order mark and then the Response element
        // itself.
        QVERIFY(f.dosyaBaytlari(QStringLiteral("tescilsonuc.xml")).startsWith("\xEF\xBB\xBF<Response"));
        QVERIFY(!f.dosyaVar(QStringLiteral("tempgidecek.dim")));
        // gelencevap.xml is written only on the error path that hataCevabi covers.
        QVERIFY(!f.dosyaVar(QStringLiteral("gelencevap.xml")));
    }

    // Answers that are not errors and bring no GUID end at 16; only the "ns0:Root" shape
    // replaces the status text, the others keep the old one (which the console shows).
    void gonderildi16_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("sonucMesaji");
        // A Response without a GUID is not an error and leaves the old text.
        QTest::newRow("Response without GUID") << FakeAnswers::rootResponse(QString(), QStringLiteral("Alındı"))
                                               << QStringLiteral("eski sonuç");
        QTest::newRow("ns0:Root with text") << QStringLiteral("<ns0:Root>Kayıt alındı</ns0:Root>")
                                            << QStringLiteral("Kayıt alındı");
        // This Root has the same namespace but the prefix ns1, and it is not treated like
        // ns0:Root. The old text stays, so the shape check goes by the prefix as written.
        QTest::newRow("Root of another prefix")
            << QStringLiteral("<ns1:Root xmlns:ns1=\"%1\">Kayıt alındı</ns1:Root>").arg(kAnyNs) << QStringLiteral("eski sonuç");
        // "hata oluştu" in lower case is not the error marker, so the row ends at 16 and the text
        // replaces the status message.
        QTest::newRow("error words in other case") << QStringLiteral("<ns0:Root>hata oluştu: tekrar</ns0:Root>")
                                                   << QStringLiteral("hata oluştu: tekrar");
        // An unknown top element neither counts as an error nor replaces the text.
        QTest::newRow("other top element") << QStringLiteral("<Sonuc>Hata Oluştu</Sonuc>") << QStringLiteral("eski sonuç");
        // A Response followed by an Error in the same Root is treated as neither of them alone, so
        // the row still ends at 16.
        QTest::newRow("Root with two children")
            << FakeAnswers::rootResponse(QStringLiteral("G-1"), QStringLiteral("a")) + FakeAnswers::rootError(QStringLiteral("b"))
            << QStringLiteral("eski sonuç");
    }
    void gonderildi16()
    {
        QFETCH(QString, root);
        QFETCH(QString, sonucMesaji);
        SendFixture f;
        const QByteArray imza = imzaliDosya(10);
        const int id = tescil(f, imza);
        tescilCevap(f, root);
        f.execute(2);

        QCOMPARE(f.server.requestCount(), 1); // no operation query
        // mid(3) skips the announcement, "calling" and "called" lines, leaving only the result
        // line and the final green line.
        QCOMPARE(f.satirlar().mid(3), QStringList({"SIYAH|Mesaj: \"" + sonucMesaji + "\"", "YESIL|Mesaj gönderildi"}));
        const QVariantMap q = f.que(id);
        const QVariantMap m = f.mesaj(id);
        QCOMPARE(q.value("WSMQSTATU").toInt(), 16);
        QCOMPARE(q.value("WSMQGUID").toString(), QString());
        QCOMPARE(m.value("WSSTATU").toInt(), 16);
        QCOMPARE(m.value("WSSTATUSTR").toString(), QStringLiteral("Gönderildi (16) Cevap bekleniyor."));
        QCOMPARE(m.value("WSGONDERIMSONUCMESAJI").toString(), sonucMesaji);
        QVERIFY(!m.value("WSMESAJGONDERIMZAMANI").isNull());
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM WSMESAJGUIDLIST")).toInt(), 0);
        if (QByteArray(QTest::currentDataTag()) == "Root with two children") {
            // the request stays in the element: the file holds the request's Root
            QCOMPARE(f.dosyaBaytlari(QStringLiteral("tescilsonuc.xml")),
                     bom("<Root>" + imza.toBase64() + "</Root>"));
        }
    }

    // Error answers ("Error" always; "Response" and "ns0:Root" when the text starts with
    // "Hata Oluştu") ask the operation list for the GUID by the reference: found, 17
    // "IS ile"; not found, 20 with the error answer stored and the queue row removed.
    void hataCevabi_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("cevapMetni");
        QTest::addColumn<bool>("bulundu");
        // The text contains &, < and >, so the answer must be escaped when it is built and must
        // compare equal again once parsed.
        const QString hata = QStringLiteral("Hata Oluştu: imza & sertifika <geçersiz>");
        QTest::newRow("Error, GUID found") << FakeAnswers::rootError(QStringLiteral("Sistem hatası")) << "Sistem hatası" << true;
        QTest::newRow("Error, no GUID") << FakeAnswers::rootError(QStringLiteral("Sistem hatası")) << "Sistem hatası" << false;
        QTest::newRow("Response Hata Oluştu, GUID found") << FakeAnswers::rootResponse(QString(), hata) << hata << true;
        QTest::newRow("Response Hata Oluştu, no GUID") << FakeAnswers::rootResponse(QString(), hata) << hata << false;
        // The text is escaped by hand because this answer is written raw rather than through a
        // FakeAnswers builder.
        QTest::newRow("ns0:Root Hata Oluştu, no GUID")
            << QStringLiteral("<ns0:Root>%1</ns0:Root>").arg(FakeAnswers::escape(hata)) << hata << false;
    }
    void hataCevabi()
    {
        QFETCH(QString, root);
        QFETCH(QString, cevapMetni);
        QFETCH(bool, bulundu);
        SendFixture f;
        const int id = tescil(f);
        tescilCevap(f, root);
        // The first item carries another reference, so a match must come from the reference and
        // not from the item's position. The second item is REF-1 only when bulundu is set;
        // otherwise it is REF-9 and nothing matches.
        f.answer(QStringLiteral("IslemSorgula"),
                 {RunFixture::li(QStringLiteral("BASKA-REF"), QStringLiteral("X-0"), QStringLiteral("0")),
                  RunFixture::li(bulundu ? QStringLiteral("REF-1") : QStringLiteral("REF-9"), QStringLiteral("IS-GUID-1"),
                                 QStringLiteral("0"))});
        f.execute(2);

        // Two requests are expected: the registration send first, then the operation query that
        // looks for the GUID.
        QCOMPARE(f.server.requestCount(), 2);
        const QList<RecordedRequest> reqs = f.server.requests();
        QCOMPARE(reqs.at(1).target, QByteArray("/EXT/Gumruk/EGE/Provider/GumrukWS"));
        const QVariantMap q = f.que(id);
        const QVariantMap m = f.mesaj(id);
        // the kind plus one, in-process operations, the day of the send
        QCOMPARE(sentCalls(f.server).at(1),
                 QStringLiteral("IslemSorgula(EDI77, pw77, 2, 0, %1)")
                     .arg(QueryDay::text(m.value("WSMESAJGONDERIMZAMANI").toDateTime())));

        const QStringList lines = f.satirlar();
        // Only the last two console lines are fixed; the lines before them differ by answer shape.
        QCOMPARE(lines.mid(lines.size() - 2), QStringList({"SIYAH|Mesaj: \"" + m.value("WSGONDERIMSONUCMESAJI").toString() + "\"",
                                                           "YESIL|Mesaj gönderildi"}));
        if (bulundu) {
            QCOMPARE(q.value("WSMQSTATU").toInt(), 17);
            // The GUID comes from the matching operation-list item, not from the registration
            // answer.
            QCOMPARE(q.value("WSMQGUID").toString(), QStringLiteral("IS-GUID-1"));
            QCOMPARE(m.value("WSSTATU").toInt(), 17);
            QCOMPARE(m.value("WSSTATUSTR").toString(), QStringLiteral("İşlem Kodu alındı (17) IS ile"));
            QCOMPARE(m.value("WSGONDERIMSONUCMESAJI").toString(), QStringLiteral("İşlem Sorgula ile GUID getirildi."));
            QCOMPARE(m.value("WSGUID").toString(), QStringLiteral("IS-GUID-1"));
            QVERIFY(m.value("WSMCGIDENXML").isNull());
            QCOMPARE(f.scalar(QStringLiteral("SELECT TESCILGUID || '|' || MESAJTURU FROM WSMESAJGUIDLIST")).toString(),
                     QStringLiteral("IS-GUID-1|1"));
        } else {
            // When no GUID is found, the queue row is removed just as it is for a refused file.
            QVERIFY(q.isEmpty());
            QCOMPARE(m.value("WSSTATU").toInt(), 20);
            QCOMPARE(m.value("WSSTATUSTR").toString(), QStringLiteral("Cevap geldi(20) ERROR"));
            QCOMPARE(m.value("WSMCCEVAPTIPI").toInt(), 3);
            // a "Response" without a GUID keeps the old status text
            QCOMPARE(m.value("WSGONDERIMSONUCMESAJI").toString(),
                     root.startsWith(QStringLiteral("<Response")) ? QStringLiteral("eski sonuç") : cevapMetni);
            QCOMPARE(m.value("WSMCALINDI").toInt(), 1);
            QCOMPARE(m.value("WSMCOKUNDU").toInt(), 0);
            // The answer time is set to the same value as the send time.
            QCOMPARE(m.value("WSMCCEVAPALIMZAMANI"), m.value("WSMESAJGONDERIMZAMANI"));
            // The column is cast to BLOB to get its raw bytes, so it can be compared against the
            // file with or without the byte order mark.
            const QByteArray column =
                f.scalar(QStringLiteral("SELECT CAST(WSMCGIDENXML AS BLOB) FROM WSMESAJ WHERE WSMESAJID = :ID"),
                         {{QStringLiteral("ID"), id}})
                    .toByteArray();
            const QByteArray file = f.dosyaBaytlari(QStringLiteral("gelencevap.xml"));
            QVERIFY(file.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><Error>"));
            // The column is loaded from the file; the embedded database's text keeps no BOM.
            QVERIFY2(column == file || column == file.mid(3), column.left(60).constData());
            // Parsing the stored column and comparing its text with cevapMetni shows that the
            // escaped error text survives the round trip unchanged.
            QDomDocument doc;
            QVERIFY(doc.setContent(column));
            QCOMPARE(doc.documentElement().text(), cevapMetni);
            QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM WSMESAJGUIDLIST")).toInt(), 0);
        }
    }

    // A failed call leaves the row at 12 for the next run; a new-system message is not sent
    // and also stays at 12 (not marked sent).
    void gonderilemez_data()
    {
        QTest::addColumn<int>("yeniSistem");
        QTest::addColumn<QStringList>("tail");
        // A fault logs the "calling" line, a red failure line and the fault text after the
        // announcement.
        QTest::newRow("fault") << 0
                               << QStringList{"SIYAH|Tescil Web Service gönderimi çağırılıyor.",
                                              "KIRMIZI|Tescil mesajı gönderilemedi",
                                              "SIYAH|ERemotableException hatası oluştu, mesaj : İmza doğrulanamadı"};
        // A new-system message logs nothing after the announcement and makes no request.
        QTest::newRow("new-system message") << 1 << QStringList{};
    }
    void gonderilemez()
    {
        QFETCH(int, yeniSistem);
        QFETCH(QStringList, tail);
        SendFixture f;
        const int id = tescil(f, imzaliDosya(100), yeniSistem);
        // The fault is queued for both rows; the new-system row never takes it, which the request
        // count of 0 confirms.
        f.server.enqueue(FakeReply::fault(QStringLiteral("İmza doğrulanamadı")));
        f.execute(2);
        QCOMPARE(f.satirlar(), QStringList{"SIYAH|REF-1 nolu imzalı tescil mesajı gönderilecek."} + tail);
        QCOMPARE(f.server.requestCount(), yeniSistem ? 0 : 1);
        const QVariantMap q = f.que(id);
        const QVariantMap m = f.mesaj(id);
        QCOMPARE(q.value("WSMQSTATU").toInt(), 12);
        QVERIFY(q.value("WSMQMESAJGONDERIMZAMANI").isNull());
        // The status stays at 12 and the status text stays "eski", so nothing in the message row
        // records a send.
        QCOMPARE(m.value("WSSTATU").toInt(), 12);
        QCOMPARE(m.value("WSSTATUSTR").toString(), QStringLiteral("eski"));
        QVERIFY(m.value("WSMESAJGONDERIMZAMANI").isNull());
        QVERIFY(!f.dosyaVar(QStringLiteral("tempgidecek.dim")));
        // No answer file is written when nothing came back.
        QVERIFY(!f.dosyaVar(QStringLiteral("tescilsonuc.xml")));
    }

    // With "Gümrük Servis Debug" ticked the registration answer is dumped as Tescil__<ref>.xml.
    void tescilDebugDump()
    {
        SendFixture f;
        // The run choice has to be set on the host before execute, since the dump is decided
        // during the run.
        f.host->runChoices.gumrukServisDebug = true;
        tescil(f);
        tescilCevap(f, FakeAnswers::rootResponse(QStringLiteral("TG-5"), QStringLiteral("tamam")));
        f.execute(2);
        // The dump file name is built from the operation name and the reference REF-1.
        QFile dump(f.debugDosyasi(QStringLiteral("Tescil__REF-1.xml")));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        // The dump holds the raw answer, so the GUID element of the scripted answer must appear in
        // it.
        QVERIFY(dump.readAll().contains("<Guid>TG-5</Guid>"));
    }
};

// Generates main with a GUI-less application, which is enough for the database, file and loopback
// network work in these tests.
QTEST_GUILESS_MAIN(TestTescilFazi)
#include "tst_tescilfazi.moc"
