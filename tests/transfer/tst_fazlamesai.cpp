// The overtime pass: requests as sent, send answers, result answers and the answer log,
// end to end through the send/receive run against a loopback fake.
#include "MesaiFixture.h"

#include "transfer/FazlaMesai.h"

namespace {
// Separator the answer log writes above an application answer; answerLog compares whole log lines
// against this text, so the log wording and these constants must change together.
const QString kSep = QStringLiteral("------------ SonucFAZLAMESAI -----------------");
// Separator written above a cancellation answer; the second run in answerLog expects it ahead of
// the Error answer.
const QString kSepIptal = QStringLiteral("------------ SonucFAZLAMESAIIPTAL -----------------");
// Separator written above a result-query answer; in answerLog it follows the application answer in
// the same pass.
const QString kSepSonuc = QStringLiteral("------------ FAZLAMESAI IslemSonucGetir -----------------");

// Builds a complete application row with every column filled. Entries in over replace a default or
// add a new column, so basvuru({{STATU, 20}}) yields the same row at state 20, and keys such as
// MESAIID or MESAJGUID that have no default are simply added.
QVariantMap basvuru(QVariantMap over = {})
{
    QVariantMap m{
        {QStringLiteral("KULLANICIADI"), QStringLiteral("musavir1")},
        {QStringLiteral("SIFRE"), QStringLiteral("gizli")},
        {QStringLiteral("REFID"), QStringLiteral("FM-1")},
        {QStringLiteral("IP"), QStringLiteral("10.0.0.5")},
        {QStringLiteral("ISLEMTIPI"), QStringLiteral("IHR")},
        {QStringLiteral("DIGERNO"), QStringLiteral("D1")},
        {QStringLiteral("BEYANNAMENO"), QStringLiteral("24340100EX000001")},
        {QStringLiteral("IRTIBATADSOYAD"), QStringLiteral("Ayşe Yılmaz")},
        {QStringLiteral("IRTIBATTELEFONNO"), QStringLiteral("5551234")},
        {QStringLiteral("GUMRUKSAHASINDA"), QStringLiteral("GICI")},
        {QStringLiteral("BASLANGICZAMANI"), QStringLiteral("2024-03-07 10:05:00")},
        {QStringLiteral("ADRES"), QStringLiteral("Liman cad. 5")},
        {QStringLiteral("UZAKLIK"), 12},
        {QStringLiteral("GLOBALHESAPTANODEME"), 1},
        {QStringLiteral("GLOBALHESAPID"), QStringLiteral("GH-9")},
        {QStringLiteral("GUMRUKKODU"), QStringLiteral("340100")},
        {QStringLiteral("ESYANINBULUNDUGUYER"), QStringLiteral("LIMAN")},
        {QStringLiteral("ESYANINBULUNDUGUYERADI"), QStringLiteral("Ambarlı")},
        {QStringLiteral("ESYANINBULUNDUGUYERKODU"), QStringLiteral("L-7")},
        {QStringLiteral("FIRMAVERGINO"), QStringLiteral("1234567890")},
        {QStringLiteral("ODEMEYAPACAKFIRMAVERGINO"), QStringLiteral("9876543210")},
        {QStringLiteral("OZBYSAYISI"), 2},
        {QStringLiteral("NCTSSAYISI"), 3},
        {QStringLiteral("ARACADEDI"), 4},
        {QStringLiteral("STATU"), 1},
    };
    // QVariantMap::insert replaces an existing key, so an override always wins over the default
    // above it.
    for (auto it = over.begin(); it != over.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// Wraps inner XML in a root element behind an XML declaration, e.g. sonuc("A", "<x/>") gives <?xml
// version="1.0"?><A><x/></A>; the "no declaration: not recognised" row shows that a result reply
// without that declaration is not taken as a result.
QString sonuc(const QString &root, const QString &inner)
{
    return QStringLiteral("<?xml version=\"1.0\"?><%1>%2</%1>").arg(root, inner);
}
} // namespace

// Each private slot is one test, and each *_data slot feeds table rows to the slot of the same
// name through QFETCH. The fm helper reads back a FAZLAMESAI row by its FAZLAMESAIID after a run,
// so the checks see what the run stored.
class TstFazlaMesai : public QObject
{
    Q_OBJECT

    QVariantMap fm(MesaiFixture &f, int id) { return f.row(QStringLiteral("FAZLAMESAI"), QStringLiteral("FAZLAMESAIID"), id); }

private Q_SLOTS:
    // The whole application request: wrapper, payload namespace, every element in order.
    void applicationRequestGolden()
    {
        // The default row maps IHR to 1, GICI to 1 and LIMAN to 3, which is where the 1, 1 and 3
        // in the expected XML come from.
        MesaiFixture f;
        f.insert(QStringLiteral("FAZLAMESAI"), basvuru());
        // A Response with an empty Guid leaves the row at state 1 and ends the pass after one
        // request (see applicationAnswers), so only the send is on the wire here.
        f.mesaiAnswer(QStringLiteral("FazlaMesaiBasvuruResponse"), FakeAnswers::rootResponse(QString(), QStringLiteral("x")));
        // Read the request from the builder (the run re-reads the feature flags).
        f.dm->DsFazlaMesai.open();
        // The flag passed as true makes the golden request carry GlobalHesapID, giving 24 children
        // against the 23 the run sends below with the flag clear.
        const auto w = FazlaMesai::basvuruIstegi(f.dm->DsFazlaMesai, true);
        f.dm->DsFazlaMesai.close();
        QString xml;
        QXmlStreamWriter xw(&xml);
        soap::XmlOut out(xw);
        // The wrapper is written under its class namespace and type name, and the writer hands out
        // prefixes ns1 and ns2 in the order the namespaces appear.
        soap::writeObject(out, w->classDesc().ns, w->classDesc().typeName(), *w);
        // The row's text "2024-03-07 10:05:00" becomes this date-time, and it is formatted through
        // the same helper so the test does not fix the date format itself.
        const QString t = soap::formatXmlDateTime(QDateTime(QDate(2024, 3, 7), QTime(10, 5)));
        // The password goes out as the MD5 hex digest of SIFRE, never as the stored text.
        const QString md5 = md5Hex("gizli");
        // The element order is fixed: a reordered or renamed member in the request class changes
        // this string.
        QCOMPARE(xml, QStringLiteral(
            "<ns1:MesaiBasvuru xmlns:ns1=\"http://tempuri.org/\"><ns2:GelenBasvuruBilgisi xmlns:ns2=\"http://MesaiBasvuru\">"
            "<ns2:KullaniciAdi>musavir1</ns2:KullaniciAdi><ns2:Sifre>%1</ns2:Sifre><ns2:RefID>FM-1</ns2:RefID>"
            "<ns2:IP>10.0.0.5</ns2:IP><ns2:IslemTipi>1</ns2:IslemTipi><ns2:DigerNo>D1</ns2:DigerNo>"
            "<ns2:BeyannameNo>24340100EX000001</ns2:BeyannameNo><ns2:IrtibatAdSoyad>Ayşe Yılmaz</ns2:IrtibatAdSoyad>"
            "<ns2:IrtibatTelefonNo>5551234</ns2:IrtibatTelefonNo><ns2:GumrukSahasinda>1</ns2:GumrukSahasinda>"
            "<ns2:BaslangicZamani>%2</ns2:BaslangicZamani><ns2:Adres>Liman cad. 5</ns2:Adres><ns2:Uzaklik>12</ns2:Uzaklik>"
            "<ns2:GlobalHesaptanOdeme>1</ns2:GlobalHesaptanOdeme><ns2:GlobalHesapID>GH-9</ns2:GlobalHesapID>"
            "<ns2:GumrukKodu>340100</ns2:GumrukKodu><ns2:EsyaninBulunduguYer>3</ns2:EsyaninBulunduguYer>"
            "<ns2:EsyaninBulunduguYerAdi>Ambarlı</ns2:EsyaninBulunduguYerAdi>"
            "<ns2:EsyaninBulunduguYerKodu>L-7</ns2:EsyaninBulunduguYerKodu><ns2:FirmaVergiNo>1234567890</ns2:FirmaVergiNo>"
            "<ns2:OdemeYapacakFirmaVergiNo>9876543210</ns2:OdemeYapacakFirmaVergiNo><ns2:OZBYSayisi>2</ns2:OZBYSayisi>"
            "<ns2:NCTSSayisi>3</ns2:NCTSSayisi><ns2:AracAdedi>4</ns2:AracAdedi></ns2:GelenBasvuruBilgisi></ns1:MesaiBasvuru>")
                      .arg(md5, t));

        // And on the wire through the run: SOAPAction and the same payload.
        f.execute();
        // The first queued request of the pass is the application send.
        const SentPayload p = sentPayload(f.server.requests().first());
        QCOMPARE(p.soapAction, QByteArray("\"http://tempuri.org/IMesaiHizmeti/FazlaMesaiBasvuruYap\""));
        QCOMPARE(p.wrapper, QStringLiteral("MesaiBasvuru"));
        QCOMPARE(p.wrapperNs, QStringLiteral("http://tempuri.org/"));
        QCOMPARE(p.payload, QStringLiteral("GelenBasvuruBilgisi"));
        QCOMPARE(p.payloadNs, QStringLiteral("http://MesaiBasvuru"));
        // The run's feature flag comes from SABITLER (clear here): no GlobalHesapID.
        QCOMPARE(p.children.size(), 23);
        QVERIFY(!p.children.join(QLatin1Char(' ')).contains(QStringLiteral("GlobalHesapID")));
        // Children are listed as "Name=text", so the run's date must match the formatted value
        // exactly.
        QVERIFY(p.children.contains(QStringLiteral("BaslangicZamani=") + t));
    }

    // Codes and conditional elements of the application.
    void applicationCodes_data()
    {
        QTest::addColumn<QVariantMap>("over");
        QTest::addColumn<bool>("flag");
        // Each expectation is checked on its own, so a row lists only the elements it is about.
        QTest::addColumn<QStringList>("expect"); // "name=value" present, or "-name" absent
        // ISLEMTIPI is trimmed before it is mapped, so " IHR " still becomes 1.
        QTest::newRow("IHR with blanks") << QVariantMap{{QStringLiteral("ISLEMTIPI"), QStringLiteral(" IHR ")}} << false
                                         << QStringList{QStringLiteral("IslemTipi=1")};
        // IRB maps to 4 and ANTREPO to 1, alongside IHR to 1 and LIMAN to 3 in the golden request.
        QTest::newRow("codes 2-4") << QVariantMap{{QStringLiteral("ISLEMTIPI"), QStringLiteral("IRB")},
                                                  {QStringLiteral("ESYANINBULUNDUGUYER"), QStringLiteral("ANTREPO")}}
                                   << false << QStringList{QStringLiteral("IslemTipi=4"), QStringLiteral("EsyaninBulunduguYer=1")};
        // The mapping is case-sensitive: "ihr" matches no code and is sent unchanged.
        QTest::newRow("lower case kept") << QVariantMap{{QStringLiteral("ISLEMTIPI"), QStringLiteral("ihr")}} << false
                                         << QStringList{QStringLiteral("IslemTipi=ihr")};
        // An unknown code is sent untouched, trailing blank included, so trimming happens only for
        // the comparison.
        QTest::newRow("unknown keeps blank") << QVariantMap{{QStringLiteral("ISLEMTIPI"), QStringLiteral("XYZ ")}} << false
                                             << QStringList{QStringLiteral("IslemTipi=XYZ ")};
        // An empty place is sent as an empty element, not left out.
        QTest::newRow("place empty") << QVariantMap{{QStringLiteral("ESYANINBULUNDUGUYER"), QString()}} << false
                                     << QStringList{QStringLiteral("EsyaninBulunduguYer=")};
        // GumrukSahasinda is 1 only for exactly "GICI"; "gici" and an empty value both give 2.
        QTest::newRow("GICI lower") << QVariantMap{{QStringLiteral("GUMRUKSAHASINDA"), QStringLiteral("gici")}} << false
                                    << QStringList{QStringLiteral("GumrukSahasinda=2")};
        QTest::newRow("area empty") << QVariantMap{{QStringLiteral("GUMRUKSAHASINDA"), QVariant()}} << false
                                    << QStringList{QStringLiteral("GumrukSahasinda=2")};
        // With the flag clear, GlobalHesapID is left out even though the row holds GH-9.
        QTest::newRow("global, flag clear") << QVariantMap{} << false
                                            << QStringList{QStringLiteral("GlobalHesaptanOdeme=1"), QStringLiteral("-GlobalHesapID")};
        // With the flag set and paying from the global account, GlobalHesapID is sent even when
        // empty.
        QTest::newRow("global, flag set, empty id") << QVariantMap{{QStringLiteral("GLOBALHESAPID"), QVariant()}} << true
                                                    << QStringList{QStringLiteral("GlobalHesapID=")};
        // GLOBALHESAPTANODEME 0 is sent as 2, and GlobalHesapID is then left out whatever the flag
        // says.
        QTest::newRow("not global") << QVariantMap{{QStringLiteral("GLOBALHESAPTANODEME"), 0}} << true
                                    << QStringList{QStringLiteral("GlobalHesaptanOdeme=2"), QStringLiteral("-GlobalHesapID")};
        // An empty IP leaves the element out altogether, while the other members such as RefID
        // stay.
        QTest::newRow("IP empty") << QVariantMap{{QStringLiteral("IP"), QString()}} << false
                                  << QStringList{QStringLiteral("-IP"), QStringLiteral("RefID=FM-1")};
        // An empty distance is sent as 0, and an empty start time as midnight of 1899-12-30
        // formatted like any other date.
        QTest::newRow("empty numbers and date")
            << QVariantMap{{QStringLiteral("UZAKLIK"), QVariant()}, {QStringLiteral("BASLANGICZAMANI"), QVariant()}} << false
            << QStringList{QStringLiteral("Uzaklik=0"),
                           QStringLiteral("BaslangicZamani=")
                               + soap::formatXmlDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0)))};
    }
    // Builds the request straight from the builder, without a run, so the flag comes from the
    // table row.
    void applicationCodes()
    {
        QFETCH(QVariantMap, over);
        QFETCH(bool, flag);
        QFETCH(QStringList, expect);
        MesaiFixture f;
        f.insert(QStringLiteral("FAZLAMESAI"), basvuru(over));
        Dataset &ds = f.dm->DsFazlaMesai;
        ds.open();
        const auto w = FazlaMesai::basvuruIstegi(ds, flag);
        ds.close();
        const soap::SoapObject *p = w->object(QStringLiteral("GelenBasvuruBilgisi"));
        QVERIFY(p);
        // An entry starting with '-' asserts the element is not specified; any other entry must
        // match name and text exactly.
        for (const QString &e : expect) {
            if (e.startsWith(QLatin1Char('-'))) {
                QVERIFY2(!p->isSpecified(e.mid(1)), qPrintable(e));
            } else {
                // The part before the first '=' is the element name, e.g. "IslemTipi=4" gives
                // "IslemTipi", so an expected value may itself be empty.
                const QString name = e.section(QLatin1Char('='), 0, 0);
                QCOMPARE(name + QLatin1Char('=') + p->text(name), e);
            }
        }
    }

    // Send answers of the application: state, columns and console, as a table.
    void applicationAnswers_data()
    {
        // kind picks the answer queued for the send; statu, hatalar and guid are the row's STATU,
        // HATALAR and MESAJGUID afterwards, and stamped says whether BASVURUZAMANI was set.
        QTest::addColumn<int>("kind"); // 0 Response with Guid, 1 Response without, 2 Error, 3 fault, 4 empty Root,
                                       // 5 two elements, 6 empty body, 7 nested too deep
        QTest::addColumn<int>("statu");
        QTest::addColumn<QString>("hatalar");
        QTest::addColumn<QString>("guid");
        QTest::addColumn<bool>("stamped");
        // console holds lines that must appear one after another, in this order, somewhere in the
        // console output.
        QTest::addColumn<QStringList>("console");
        const QString start = QStringLiteral("Fazla Mesai Gönderim Web service çağırılıyor.(FM-1)");
        const QString called = QStringLiteral("FAZLA MESAİ Gönderim Web service çağrıldı.");
        // A Guid moves the row to 2 and stores it, and the same pass then asks for the result,
        // which answers empty here, so the console ends with the not-yet-finished line.
        QTest::newRow("Response with Guid") << 0 << 2 << QString() << QStringLiteral("G-77") << true
            << QStringList{start, called, QStringLiteral("Dönen Mesaj: \"Alındı\""), QStringLiteral("Mesaj gönderildi"),
                           QStringLiteral("İşlem sonuç getir servisi çağrılıyor. (FAZLA MESAİ)"),
                           QStringLiteral("Fazla mesai işlem sonuc getir servisi çağrıldı."),
                           QStringLiteral("Henüz işlem tamamlanmamıştır.")};
        // Without a Guid the row stays at its default state 1, but the send time is still stamped
        // and no result query follows.
        QTest::newRow("Response without Guid") << 1 << 1 << QString() << QString() << true
            << QStringList{start, called, QStringLiteral("Dönen Mesaj: \"\""), QStringLiteral("Mesaj gönderildi")};
        // An Error answer puts the row at 90 with the answer's message in HATALAR, and the send
        // still counts as made.
        QTest::newRow("Error") << 2 << 90 << QStringLiteral("Kullanıcı yetkisiz") << QString() << true
            << QStringList{start, called, QStringLiteral("Dönen Mesaj: \"\""), QStringLiteral("Mesaj gönderildi")};
        // A SOAP fault also gives 90, but nothing is stamped and the console shows the fault text
        // after the failure line.
        QTest::newRow("SOAP fault") << 3 << 90 << QString() << QString() << false
            << QStringList{start, QStringLiteral("Mesaj gönderilemedi"), QStringLiteral("HATA: Sunucu hatası")};
        // An empty Root, a Root with two elements and an empty body all give 90 with no stamp;
        // only the start line is checked on the console.
        QTest::newRow("Root empty") << 4 << 90 << QString() << QString() << false << QStringList{start};
        QTest::newRow("Root with two elements") << 5 << 90 << QString() << QString() << false << QStringList{start};
        QTest::newRow("empty answer body") << 6 << 90 << QString() << QString() << false << QStringList{start};
        // Nesting past the parser's depth is reported as a failed send and leaves the row at 90.
        QTest::newRow("nested too deep") << 7 << 90 << QString() << QString() << false
                                         << QStringList{start, QStringLiteral("Mesaj gönderilemedi")};
    }
    void applicationAnswers()
    {
        QFETCH(int, kind);
        QFETCH(int, statu);
        QFETCH(QString, hatalar);
        QFETCH(QString, guid);
        QFETCH(bool, stamped);
        QFETCH(QStringList, console);
        MesaiFixture f;
        const int id = f.insert(QStringLiteral("FAZLAMESAI"), basvuru());
        const QString w = QStringLiteral("FazlaMesaiBasvuruResponse");
        // Case 0 also queues an empty result answer, because a Guid makes the pass go on to a
        // result query.
        switch (kind) {
        case 0:
            f.mesaiAnswer(w, FakeAnswers::rootResponse(QStringLiteral("G-77"), QStringLiteral("Alındı")));
            f.result({});
            break;
        case 1: f.mesaiAnswer(w, FakeAnswers::rootResponse(QString(), QString())); break;
        case 2: f.mesaiAnswer(w, FakeAnswers::rootError(QStringLiteral("Kullanıcı yetkisiz"))); break;
        case 3: f.server.enqueue(FakeReply::fault(QStringLiteral("Sunucu hatası"))); break;
        case 4: f.mesaiAnswer(w, QString()); break;
        case 6: f.server.enqueue(FakeReply::empty()); break;
        // A Response followed by an Error gives a Root with two elements.
        case 5: f.mesaiAnswer(w, FakeAnswers::rootResponse(QStringLiteral("G-1"), QString()) + FakeAnswers::rootError(QString())); break;
        case 7:
            // 300 nested elements after a valid Response make the whole answer unreadable, even
            // though it starts like case 0.
            f.mesaiAnswer(w, FakeAnswers::rootResponse(QStringLiteral("G-77"), QStringLiteral("Alındı"))
                                 + QStringLiteral("<d>").repeated(300) + QStringLiteral("</d>").repeated(300));
            break;
        }
        f.execute();
        const QVariantMap r = fm(f, id);
        QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), statu);
        QCOMPARE(r.value(QStringLiteral("HATALAR")).toString(), hatalar);
        QCOMPARE(r.value(QStringLiteral("MESAJGUID")).toString(), guid);
        QCOMPARE(!r.value(QStringLiteral("BASVURUZAMANI")).isNull(), stamped);
        QStringList lines = f.console.texts();
        // Finds the first expected line, then compares the slice that follows, so earlier console
        // lines are ignored but the expected ones must be contiguous. On a miss the whole console
        // is printed.
        const int at = lines.indexOf(console.first());
        QVERIFY2(at >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(lines.mid(at, console.size()), console);
        if (kind == 0) {
            // The result query of the same pass carries the GUID and the digest of the password.
            const SentCall q = sentCall(f.server.requests().at(1));
            QCOMPARE(q.operation, QStringLiteral("IslemSonucGetir"));
            QCOMPARE(q.values, QStringList({QStringLiteral("G-77"), QStringLiteral("musavir1"), md5Hex("gizli")}));
        }
        // At 90 or 1 the pass stops after the send, with no result query.
        if (statu == 90 || statu == 1)
            QCOMPARE(f.server.requestCount(), 1);
    }

    // Cancellation: request and answers.
    void cancellation_data()
    {
        // The row starts at state 20 with an application GUID, MESAIID M-5 and an old MESAJDURUM,
        // so each column shows whether the answer overwrote it.
        QTest::addColumn<int>("kind"); // 0 Response with Guid, 1 Response without Guid, 2 Error, 3 fault, 4 empty Root,
                                       // 5 nested too deep
        QTest::addColumn<int>("statu");
        QTest::addColumn<QString>("iptalGuid");
        QTest::addColumn<QString>("durum");
        QTest::addColumn<QString>("hatalar");
        QTest::addColumn<int>("requests");
        // A Guid moves the row to 21, stores the cancellation GUID and the Durum text, and the
        // same pass queries the result with IG-1, which makes two requests.
        QTest::newRow("Response") << 0 << 21 << QStringLiteral("IG-1") << QStringLiteral("İptal alındı") << QString() << 2;
        // Without a Guid the row still reaches 21, but it keeps its old durum and no query
        // follows.
        QTest::newRow("Response without Guid") << 1 << 21 << QString() << QStringLiteral("eski") << QString() << 1;
        // An Error answer gives 90 and stores the message in HATALAR.
        QTest::newRow("Error") << 2 << 90 << QString() << QStringLiteral("eski") << QStringLiteral("Mesai yok") << 1;
        // Unlike the application send, a fault, an empty Root or an unreadable answer leaves a
        // cancellation row at 20 with HATALAR empty.
        QTest::newRow("fault") << 3 << 20 << QString() << QStringLiteral("eski") << QString() << 1;
        QTest::newRow("empty Root") << 4 << 20 << QString() << QStringLiteral("eski") << QString() << 1;
        QTest::newRow("nested too deep") << 5 << 20 << QString() << QStringLiteral("eski") << QString() << 1;
    }
    void cancellation()
    {
        QFETCH(int, kind);
        QFETCH(int, statu);
        QFETCH(QString, iptalGuid);
        QFETCH(QString, durum);
        QFETCH(QString, hatalar);
        QFETCH(int, requests);
        MesaiFixture f;
        // IP is cleared, and the check below shows the cancellation request never carries it.
        const int id = f.insert(QStringLiteral("FAZLAMESAI"),
                                basvuru({{QStringLiteral("STATU"), 20}, {QStringLiteral("IP"), QString()},
                                         {QStringLiteral("MESAIID"), QStringLiteral("M-5")},
                                         {QStringLiteral("MESAJGUID"), QStringLiteral("G-APP")},
                                         {QStringLiteral("MESAJDURUM"), QStringLiteral("eski")}}));
        const QString w = QStringLiteral("FazlaMesaiBasvuruIptalResponse");
        switch (kind) {
        case 0:
            f.mesaiAnswer(w, FakeAnswers::rootResponse(QStringLiteral("IG-1"), QStringLiteral("İptal alındı")));
            f.result({});
            break;
        case 1: f.mesaiAnswer(w, FakeAnswers::rootResponse(QString(), QString())); break;
        case 2: f.mesaiAnswer(w, FakeAnswers::rootError(QStringLiteral("Mesai yok"))); break;
        case 3: f.server.enqueue(FakeReply::fault(QStringLiteral("x"))); break;
        case 4: f.mesaiAnswer(w, QString()); break;
        case 5:
            f.mesaiAnswer(w, FakeAnswers::rootResponse(QStringLiteral("IG-1"), QStringLiteral("İptal alındı"))
                                 + QStringLiteral("<d>").repeated(300) + QStringLiteral("</d>").repeated(300));
            break;
        }
        f.execute();
        // The cancellation is always the first request, whatever the answer was.
        const SentPayload p = sentPayload(f.server.requests().first());
        QCOMPARE(p.soapAction, QByteArray("\"http://tempuri.org/IMesaiHizmeti/FazlaMesaiBasvuruIptal\""));
        QCOMPARE(p.wrapper + QLatin1Char('/') + p.payload + QLatin1Char('@') + p.payloadNs,
                 QStringLiteral("MesaiBasvuruIptal/GelenBasvuruIptalBilgisi@http://MesaiBasvuruIptal"));
        // The cancellation request carries exactly four members in this order; MesaiID comes from
        // the row's MESAIID.
        QCOMPARE(p.children, QStringList({QStringLiteral("KullaniciAdi=musavir1"), QStringLiteral("Sifre=") + md5Hex("gizli"),
                                          QStringLiteral("RefID=FM-1"), QStringLiteral("MesaiID=M-5")}));
        const QVariantMap r = fm(f, id);
        QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), statu);
        QCOMPARE(r.value(QStringLiteral("MESAJIPTALGUID")).toString(), iptalGuid);
        QCOMPARE(r.value(QStringLiteral("MESAJDURUM")).toString(), durum);
        QCOMPARE(r.value(QStringLiteral("HATALAR")).toString(), hatalar);
        // IPTALBASVURUZAMANI is stamped exactly when the row reaches 21.
        QCOMPARE(!r.value(QStringLiteral("IPTALBASVURUZAMANI")).isNull(), statu == 21);
        QCOMPARE(f.server.requestCount(), requests);
        // The follow-up query asks with the cancellation GUID just received, not with the
        // application GUID.
        if (requests == 2)
            QCOMPARE(sentCall(f.server.requests().at(1)).values.first(), QStringLiteral("IG-1"));
        // The sent line appears for both an accepted cancellation and an Error answer, since both
        // count as delivered.
        if (statu == 21 || statu == 90)
            QVERIFY(f.console.texts().contains(QStringLiteral("Mesai iptal mesajı gönderildi")));
    }

    // Result answers for a row at 2 (or 21): the outcome table.
    void results_data()
    {
        // from is the starting state, 2 for an application or 21 for a cancellation; items are the
        // queued result entries, read in order.
        QTest::addColumn<int>("from");
        QTest::addColumn<QList<FakeAnswers::Item>>("items");
        QTest::addColumn<int>("statu");
        QTest::addColumn<QString>("hatalar");
        QTest::addColumn<QString>("durum");
        QTest::addColumn<QString>("mesaiId");
        QTest::addColumn<QVariant>("tutar");
        using FakeAnswers::replyItem;
        // A full approved answer: a "true" result, an id, a fee written with a decimal comma, and
        // two errors.
        const QString approved = sonuc(QStringLiteral("FazlaMesaiBasvuruSonuc"),
                                       QStringLiteral("<IslemSonucu>true</IslemSonucu><FazlaMesaiID>M-9</FazlaMesaiID>"
                                                      "<HesaplananTutar>125,50</HesaplananTutar>"
                                                      "<Hatalar><Hata><HataKodu>K1</HataKodu><HataAciklamasi>A1</HataAciklamasi></Hata>"
                                                      "<Hata><HataKodu>K2</HataKodu><HataAciklamasi>A2</HataAciklamasi></Hata></Hatalar>"));
        // Approval gives 11, stores FazlaMesaiID in MESAIID and 125,50 as 125.5, and joins each
        // error as code-description after "Hatalar->", e.g. "K1-A1 K2-A2".
        QTest::newRow("approved with errors") << 2 << QList<FakeAnswers::Item>{replyItem(approved, QStringLiteral("<a/>"))} << 11
                                              << QStringLiteral("İşlem Sonuçlandı (11) Hatalar-> K1-A1 K2-A2") << QStringLiteral("eski")
                                              << QStringLiteral("M-9") << QVariant(125.5);
        // The root may also be MesaiBasvuruSonuc; a result of 0 gives 12.
        QTest::newRow("rejected") << 2
            << QList<FakeAnswers::Item>{replyItem(sonuc(QStringLiteral("MesaiBasvuruSonuc"), QStringLiteral("<IslemSonucu>0</IslemSonucu>")), QStringLiteral("<a/>"))}
            << 12 << QStringLiteral("Mesai Onaylanmadı!(12)") << QStringLiteral("eski") << QString() << QVariant();
        // From 21, a result of 1 gives 22 and a rejected one 23; an empty IslemSonucu counts as
        // rejected.
        QTest::newRow("cancel approved") << 21
            << QList<FakeAnswers::Item>{replyItem(sonuc(QStringLiteral("FazlaMesaiBasvuruIptalSonuc"), QStringLiteral("<IslemSonucu>1</IslemSonucu>")), QStringLiteral("<a/>"))}
            << 22 << QStringLiteral("Mesai iptal talebi onaylandı(22)") << QStringLiteral("eski") << QString() << QVariant();
        QTest::newRow("cancel rejected, empty result text") << 21
            << QList<FakeAnswers::Item>{replyItem(sonuc(QStringLiteral("MesaiBasvuruIptalSonuc"), QStringLiteral("<IslemSonucu/>")), QStringLiteral("<a/>"))}
            << 23 << QStringLiteral("Mesai iptal talebi reddedildi!(23)") << QStringLiteral("eski") << QString() << QVariant();
        // A match result gives 32 from state 2, so the root element chooses the outcome, not the
        // row's state. "true", "TRUE" and "1" are all taken as approval.
        QTest::newRow("match result decides whatever the state") << 2
            << QList<FakeAnswers::Item>{replyItem(sonuc(QStringLiteral("FazlaMesaiEslestirSonuc"), QStringLiteral("<IslemSonucu>TRUE</IslemSonucu>")), QStringLiteral("<a/>"))}
            << 32 << QStringLiteral("Mesai eşleştir onaylandı(32)") << QStringLiteral("eski") << QString() << QVariant();
        // A reply whose root is Hata gives 90 with a fixed text.
        QTest::newRow("error reply") << 2
            << QList<FakeAnswers::Item>{replyItem(QStringLiteral("<?xml version=\"1.0\"?><Hata><Mesaj>x</Mesaj></Hata>"), QStringLiteral("<a/>"))}
            << 90 << QStringLiteral("Cevap geldi(90) HATA") << QStringLiteral("eski") << QString() << QVariant();
        // Without an XML declaration the reply is not taken as a result, and the row keeps state 2
        // and an empty HATALAR.
        QTest::newRow("no declaration: not recognised") << 2
            << QList<FakeAnswers::Item>{replyItem(QStringLiteral("<FazlaMesaiBasvuruSonuc><IslemSonucu>1</IslemSonucu></FazlaMesaiBasvuruSonuc>"), QStringLiteral("<a/>"))}
            << 2 << QString() << QStringLiteral("eski") << QString() << QVariant();
        // A status entry before the reply writes its text to MESAJDURUM; the reply then decides
        // the state.
        QTest::newRow("status then reply") << 2
            << QList<FakeAnswers::Item>{FakeAnswers::statusItem(QStringLiteral("İşlemde")),
                                        replyItem(sonuc(QStringLiteral("MesaiBasvuruSonuc"), QStringLiteral("<IslemSonucu>0</IslemSonucu>")), QStringLiteral("<a/>"))}
            << 12 << QStringLiteral("Mesai Onaylanmadı!(12)") << QStringLiteral("İşlemde") << QString() << QVariant();
        // An error entry gives 90, puts its text both after "HATA:" in HATALAR and into
        // MESAJDURUM.
        QTest::newRow("error item") << 21 << QList<FakeAnswers::Item>{FakeAnswers::errorItem(QStringLiteral("GUID bulunamadı"))}
            << 90 << QStringLiteral("Cevap geldi(90) HATA: GUID bulunamadı") << QStringLiteral("GUID bulunamadı") << QString() << QVariant();
        // With no entries the row stays where it was and nothing is written.
        QTest::newRow("no items") << 2 << QList<FakeAnswers::Item>{} << 2 << QString() << QStringLiteral("eski") << QString() << QVariant();
    }
    void results()
    {
        QFETCH(int, from);
        QFETCH(QList<FakeAnswers::Item>, items);
        QFETCH(int, statu);
        QFETCH(QString, hatalar);
        QFETCH(QString, durum);
        QFETCH(QString, mesaiId);
        QFETCH(QVariant, tutar);
        MesaiFixture f;
        const int id = f.insert(QStringLiteral("FAZLAMESAI"),
                                basvuru({{QStringLiteral("STATU"), from}, {QStringLiteral("MESAJGUID"), QStringLiteral("G-APP")},
                                         {QStringLiteral("MESAJIPTALGUID"), QStringLiteral("G-IPT")},
                                         {QStringLiteral("MESAJDURUM"), QStringLiteral("eski")}}));
        // The result answers are queued before the run; the pass sends a result query for the row
        // on its own.
        f.result(items);
        f.execute();
        // The query asks with MESAJGUID from state 2 and with MESAJIPTALGUID from 21.
        QCOMPARE(sentCall(f.server.lastRequest()).values.first(), from == 2 ? QStringLiteral("G-APP") : QStringLiteral("G-IPT"));
        const QVariantMap r = fm(f, id);
        QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), statu);
        QCOMPARE(r.value(QStringLiteral("HATALAR")).toString(), hatalar);
        QCOMPARE(r.value(QStringLiteral("MESAJDURUM")).toString(), durum);
        QCOMPARE(r.value(QStringLiteral("MESAIID")).toString(), mesaiId);
        // Only rows that carry a fee check HESAPLANANTUTAR.
        if (tutar.isValid())
            QCOMPARE(r.value(QStringLiteral("HESAPLANANTUTAR")).toDouble(), tutar.toDouble());
        // Each flag column is set only for its own outcome: ONAYLANDI at 11, IPTALEDILDI at 22 and
        // MESAIESLESTIRILDI at 32.
        QCOMPARE(flag(r, "ONAYLANDI"), statu == 11);
        QCOMPARE(flag(r, "IPTALEDILDI"), statu == 22);
        QCOMPARE(flag(r, "MESAIESLESTIRILDI"), statu == 32);
        // Reply entries are the ones whose first field is GidenXML; status and error entries store
        // no XML.
        const bool reply = std::any_of(items.begin(), items.end(), [](const FakeAnswers::Item &i) {
            return !i.fields.isEmpty() && i.fields.first().first == QLatin1String("GidenXML");
        });
        if (reply) {
            // The reply is kept as UTF-8 with its declaration fixed up; the echo as sent.
            QVERIFY(r.value(QStringLiteral("CEVAPXML")).toByteArray().startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>")
                    || !r.value(QStringLiteral("CEVAPXML")).toByteArray().startsWith("<?xml"));
            // MESAJXML holds the sent echo byte for byte, here "<a/>".
            QCOMPARE(r.value(QStringLiteral("MESAJXML")).toByteArray(), QByteArray("<a/>"));
            QVERIFY(f.console.texts().contains(QStringLiteral("GUID: G-APP sonuç getirildi")));
        }
    }

    // A fee with two separators does not convert: the row keeps its state, the error is shown
    // and the next row is still worked.
    void badFeeKeepsRowAndGoesOn()
    {
        // Two rows at state 2 are queried in insertion order, and each result call below queues
        // the answer for one of them in that order.
        MesaiFixture f;
        const int a = f.insert(QStringLiteral("FAZLAMESAI"),
                               basvuru({{QStringLiteral("STATU"), 2}, {QStringLiteral("MESAJGUID"), QStringLiteral("G-A")}}));
        const int b = f.insert(QStringLiteral("FAZLAMESAI"),
                               basvuru({{QStringLiteral("STATU"), 2}, {QStringLiteral("MESAJGUID"), QStringLiteral("G-B")}}));
        // "1.250,50" has both a thousands dot and a decimal comma, which the fee conversion
        // rejects.
        f.result({FakeAnswers::replyItem(sonuc(QStringLiteral("FazlaMesaiBasvuruSonuc"),
                                               QStringLiteral("<IslemSonucu>1</IslemSonucu><HesaplananTutar>1.250,50</HesaplananTutar>")),
                                         QStringLiteral("<a/>"))});
        f.result({FakeAnswers::replyItem(sonuc(QStringLiteral("FazlaMesaiBasvuruSonuc"),
                                               QStringLiteral("<IslemSonucu>1</IslemSonucu><HesaplananTutar>125.50</HesaplananTutar>")),
                                         QStringLiteral("<a/>"))});
        f.execute();
        // The failed row keeps state 2 and has no CEVAPXML, so nothing of that answer is stored.
        QCOMPARE(fm(f, a).value(QStringLiteral("STATU")).toInt(), 2);
        QVERIFY(fm(f, a).value(QStringLiteral("CEVAPXML")).isNull());
        // The next row is still worked, and a decimal point ("125.50") is accepted as well as the
        // comma.
        QCOMPARE(fm(f, b).value(QStringLiteral("STATU")).toInt(), 11);
        QCOMPARE(fm(f, b).value(QStringLiteral("HESAPLANANTUTAR")).toDouble(), 125.5);
        QVERIFY(f.console.texts().contains(QStringLiteral("HATA: '1.250,50' geçerli bir sayı değil")));
    }

    // Rows outside 1, 2, 20, 21, and rows at 21 without a GUID, are passed over.
    void rowsPassedOver()
    {
        MesaiFixture f;
        // States 30 and 90 are not worked at all.
        f.insert(QStringLiteral("FAZLAMESAI"), basvuru({{QStringLiteral("STATU"), 30}}));
        f.insert(QStringLiteral("FAZLAMESAI"), basvuru({{QStringLiteral("STATU"), 90}}));
        // A row at 21 without MESAJIPTALGUID has no GUID to query with, so it is passed over and
        // keeps its state.
        const int c = f.insert(QStringLiteral("FAZLAMESAI"), basvuru({{QStringLiteral("STATU"), 21}}));
        f.execute();
        // None of the rows sends anything.
        QCOMPARE(f.server.requestCount(), 0);
        QCOMPARE(fm(f, c).value(QStringLiteral("STATU")).toInt(), 21);
    }

    // With the option on, one application answered and queried in one pass adds five
    // entries, ANSI with CR LF; with it off, nothing is written.
    void answerLog()
    {
        // Each setting gets a fresh fixture, so the file from the run with the log on cannot show
        // up in the run with it off.
        for (const bool on : {false, true}) {
            MesaiFixture f;
            f.insert(QStringLiteral("FAZLAMESAI"), basvuru());
            f.mesaiAnswer(QStringLiteral("FazlaMesaiBasvuruResponse"),
                          FakeAnswers::rootResponse(QStringLiteral("G-77"), QStringLiteral("Alındı")));
            // The result query answers with one status entry, so the pass logs both answers.
            f.result({FakeAnswers::statusItem(QStringLiteral("İşlemde"))});
            f.runWithLog(on);
            QCOMPARE(QFile::exists(f.file(QStringLiteral("FMSLog.txt"))), on);
            if (!on)
                continue;
            const QByteArray bytes = f.fileBytes(QStringLiteral("FMSLog.txt"));
            // Each entry ends in CR LF, there are no bare empty lines, and a new file has no UTF-8
            // byte-order mark.
            QVERIFY(bytes.endsWith("\r\n"));
            QVERIFY(!bytes.contains("\n\n") && !bytes.startsWith("\xEF\xBB\xBF"));
            const QStringList lines = Ansi::toUnicode(bytes).split(QStringLiteral("\r\n"));
            // Five entries plus the empty tail after the last CR LF give six parts.
            QCOMPARE(lines.size(), 6);
            QCOMPARE(lines.at(0), kSep);
            // The application answer is logged as its Response element alone, with its namespace.
            QCOMPARE(lines.at(1), QStringLiteral("<Response xmlns=\"http://tempuri.org/\"><Guid>G-77</Guid><Durum>Alındı</Durum></Response>"));
            QCOMPARE(lines.at(2), kSepSonuc);
            // The schema's single element and the data set as they stood in the answer.
            QCOMPARE(lines.at(3), QStringLiteral("<xs:element xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" "
                                                 "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" name=\"NewDataSet\" "
                                                 "msdata:IsDataSet=\"true\"/>"));
            QCOMPARE(lines.at(4), QStringLiteral("<NewDataSet xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\" "
                                                 "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" xmlns=\"\">"
                                                 "<Table diffgr:id=\"Table1\" msdata:rowOrder=\"0\"><Islem>İşlemde</Islem></Table>"
                                                 "</NewDataSet>"));
            // "Alındı" is stored in the ANSI encoding, so the file is not UTF-8.
            QVERIFY(bytes.contains(Ansi::fromUnicode(QStringLiteral("Alındı"))));

            // A second run appends; an existing UTF-8 file keeps its byte-order mark.
            QFile::remove(f.file(QStringLiteral("FMSLog.txt")));
            // Prepares an existing file with a UTF-8 mark, a bare LF and no final line break, to
            // see how a later run appends to it.
            QFile w(f.file(QStringLiteral("FMSLog.txt")));
            QVERIFY(w.open(QIODevice::WriteOnly));
            w.write("\xEF\xBB\xBFönce\nikinci");
            w.close();
            // State 20 makes the next pass send a cancellation instead of an application.
            f.exec(QStringLiteral("UPDATE FAZLAMESAI SET STATU = 20"));
            // An Error answer gives 90, so no result query follows and only two entries are added.
            f.mesaiAnswer(QStringLiteral("FazlaMesaiBasvuruIptalResponse"), FakeAnswers::rootError(QStringLiteral("Yok")));
            f.runWithLog(true);
            // The mark is kept and the file stays UTF-8; the old LF becomes CR LF, and the
            // unfinished last line is closed before the new entries.
            QCOMPARE(f.fileBytes(QStringLiteral("FMSLog.txt")),
                     QByteArray("\xEF\xBB\xBF") + QStringLiteral("önce\r\nikinci\r\n%1\r\n<Error xmlns=\"http://tempuri.org/\"><Message>Yok</Message></Error>\r\n")
                                                        .arg(kSepIptal).toUtf8());
        }
    }
};

// Runs every private slot in declaration order under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TstFazlaMesai)
#include "tst_fazlamesai.moc"
