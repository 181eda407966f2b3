// The global-account pass: the three requests as sent, send answers, result answers and the
// answer log, end to end through the send/receive run against a loopback fake.
#include "MesaiFixture.h"

#include "transfer/GlobalHesap.h"

namespace {
// Builds a default GLOBALHESAPBASVURU row and lets the caller replace any of its columns. The
// defaults MESAJDURUM "eski" and TRANSFERMESAJDURUM "eskiT" are sentinels: when a test still reads
// them afterwards, the code under test did not touch that column. For example, ghb({{"STATU",
// 20}}) gives every default below but with STATU 20.
QVariantMap ghb(QVariantMap over = {})
{
    // These values reappear in the expected requests. MIKTAR 1500.50 is sent as Tutar=1500.5,
    // SIFRE "sifre2" is sent only as its MD5 hex, and ADRES, GUMRUKKODU and the tax number are
    // copied as they are.
    QVariantMap m{
        {QStringLiteral("HESAPID"), QStringLiteral("H-1")},
        {QStringLiteral("KULLANICIADI"), QStringLiteral("musavir2")},
        {QStringLiteral("SIFRE"), QStringLiteral("sifre2")},
        {QStringLiteral("REFID"), QStringLiteral("GH-1")},
        {QStringLiteral("IP"), QStringLiteral("10.1.1.1")},
        {QStringLiteral("ODEMEYAPACAKFIRMAVERGINO"), QStringLiteral("1112223334")},
        {QStringLiteral("ADRES"), QStringLiteral("Merkez")},
        {QStringLiteral("GUMRUKKODU"), QStringLiteral("340100")},
        {QStringLiteral("MIKTAR"), 1500.50},
        {QStringLiteral("TRANSFERHESAPID"), QStringLiteral("H-2")},
        {QStringLiteral("MESAJDURUM"), QStringLiteral("eski")},
        {QStringLiteral("TRANSFERMESAJDURUM"), QStringLiteral("eskiT")},
        {QStringLiteral("STATU"), 1},
    };
    // QVariantMap keeps one value per key, so insert replaces the default rather than adding a
    // second entry. An empty override map returns the defaults unchanged.
    for (auto it = over.begin(); it != over.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

// Wraps inner in a root element named root, behind a declaration that carries no encoding.
// arg(root, inner) fills both %1 with root. For example, sonuc("A", "<x/>") gives <?xml
// version="1.0" ?><A><x/></A>. results() later checks that the stored copy carries an
// encoding="utf-8" declaration instead.
QString sonuc(const QString &root, const QString &inner)
{
    return QStringLiteral("<?xml version=\"1.0\" ?><%1>%2</%1>").arg(root, inner);
}
} // namespace

// Each slot builds a fresh MesaiFixture and queues fake answers in the order the run consumes
// them. It then calls execute() once and checks the row columns, the console lines and the
// requests the fake recorded.
class TstGlobalHesap : public QObject
{
    Q_OBJECT

    QVariantMap gh(MesaiFixture &f, int id) { return f.row(QStringLiteral("GLOBALHESAPBASVURU"), QStringLiteral("BASVURUID"), id); }

private Q_SLOTS:
    // Each kind's request on the wire: SOAPAction, wrapper, payload namespace, elements in order.
    void requests_data()
    {
        // statu picks the kind: 1 for application, 20 for cancellation, 30 for transfer. ip is the
        // row's IP column. shape packs wrapper, payload element and payload namespace into one
        // string. children lists the payload's child elements as Name=text, in order.
        QTest::addColumn<int>("statu");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QStringList>("children");
        // The password goes out as the MD5 hex of "sifre2" in every kind, never as plain text.
        const QString md5 = md5Hex("sifre2");
        // Tutar shows the amount with its trailing zero dropped, as amountText checks separately.
        // The application payload orders the address before the amount and the tax number after
        // it.
        QTest::newRow("application") << 1 << QStringLiteral("10.1.1.1") << QStringLiteral("GlobalHesapBasvuruYap")
            << QStringLiteral("GlobalHesapBasvuru/GelenGlobalHesapBasvuruBilgisi@http://GlobalHesapBasvuru")
            << QStringList{QStringLiteral("KullaniciAdi=musavir2"), QStringLiteral("Sifre=") + md5, QStringLiteral("RefID=GH-1"),
                           QStringLiteral("IP=10.1.1.1"), QStringLiteral("Adres=Merkez"), QStringLiteral("Tutar=1500.5"),
                           QStringLiteral("OdemeYapacakFirmaVergiNo=1112223334"), QStringLiteral("GumrukKodu=340100")};
        // The cancellation row is run with an empty IP, and its expected payload has no IP element
        // and no amount. It identifies the account by HesapID.
        QTest::newRow("cancellation without IP") << 20 << QString() << QStringLiteral("GlobalHesapBasvuruIptal")
            << QStringLiteral("GlobalHesapBasvuruIptal/GelenGlobalHesapIptalBilgisi@http://GlobalHesapBasvuruIptal")
            << QStringList{QStringLiteral("KullaniciAdi=musavir2"), QStringLiteral("Sifre=") + md5, QStringLiteral("RefID=GH-1"),
                           QStringLiteral("HesapID=H-1"), QStringLiteral("OdemeYapacakFirmaVergiNo=1112223334")};
        // A transfer names the row's HESAPID as the source and TRANSFERHESAPID as the target, and
        // sends the tax number as HesapSahibiFirmaVergiNo.
        QTest::newRow("transfer") << 30 << QStringLiteral("10.1.1.1") << QStringLiteral("GlobalHesapBakiyeTransfer")
            << QStringLiteral("GlobalHesapBakiyeTransfer/GlobalHesapBakiyeTransfer@http://GlobalHesapBakiyeTransfer")
            << QStringList{QStringLiteral("KullaniciAdi=musavir2"), QStringLiteral("Sifre=") + md5, QStringLiteral("RefID=GH-1"),
                           QStringLiteral("IP=10.1.1.1"), QStringLiteral("HesapSahibiFirmaVergiNo=1112223334"),
                           QStringLiteral("KaynakHesapID=H-1"), QStringLiteral("HedefHesapID=H-2")};
    }
    // Each kind is answered with a SOAP fault, so the test sees the request without any state
    // change coming from the answer.
    void requests()
    {
        QFETCH(int, statu);
        QFETCH(QString, ip);
        QFETCH(QString, operation);
        QFETCH(QString, shape);
        QFETCH(QStringList, children);
        MesaiFixture f;
        f.insert(QStringLiteral("GLOBALHESAPBASVURU"), ghb({{QStringLiteral("STATU"), statu}, {QStringLiteral("IP"), ip}}));
        // A fault is the only queued answer, so the send fails and no GUID exists to start a
        // result query.
        f.server.enqueue(FakeReply::fault(QStringLiteral("kapalı")));
        f.execute();
        // Exactly one request: the failed send. A second one would mean a result query ran after a
        // failure.
        QCOMPARE(f.server.requestCount(), 1);
        const SentPayload p = sentPayload(f.server.lastRequest());
        // The SOAPAction header is quoted and made of the IMesaiHizmeti contract prefix plus the
        // operation name.
        QCOMPARE(p.soapAction, QByteArray("\"http://tempuri.org/IMesaiHizmeti/") + operation.toLatin1() + '"');
        QCOMPARE(p.wrapperNs, QStringLiteral("http://tempuri.org/"));
        // The three parts are joined as wrapper/payload@namespace to compare them with the single
        // shape column.
        QCOMPARE(p.wrapper + QLatin1Char('/') + p.payload + QLatin1Char('@') + p.payloadNs, shape);
        QCOMPARE(p.children, children);
        // A failed call leaves the row as it was.
        QCOMPARE(gh(f, 1).value(QStringLiteral("STATU")).toInt(), statu);
        // From the first "Mesaj gönderilemedi" line to the end there must be exactly two lines:
        // the failure and the fault text prefixed with "HATA: ".
        QCOMPARE(f.console.texts().mid(f.console.texts().indexOf(QStringLiteral("Mesaj gönderilemedi"))),
                 QStringList({QStringLiteral("Mesaj gönderilemedi"), QStringLiteral("HATA: kapalı")}));
    }

    // tutarMetni writes the shortest decimal text: no trailing zeros and no point for whole
    // numbers. The large row shows double precision at work: near 1.2e15 doubles are 0.25 apart,
    // so .78 is stored and written as .75.
    void amountText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1500.50") << 1500.50 << QStringLiteral("1500.5");
        QTest::newRow("100.00") << 100.0 << QStringLiteral("100");
        QTest::newRow("0.05") << 0.05 << QStringLiteral("0.05");
        QTest::newRow("large") << 1234567890123456.78 << QStringLiteral("1234567890123456.75");
    }
    void amountText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        // Calls the static formatter directly, with no fixture or database.
        QCOMPARE(GlobalHesap::tutarMetni(value), text);
    }

    // Send answers of the three kinds: state, columns, console.
    void sendAnswers_data()
    {
        // The columns give the starting STATU, the inner content of the send answer and the
        // expected STATU. They also give which GUID and status columns the kind writes, which time
        // column it stamps, whether that stamp is set, and the console lines that must appear
        // together.
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("root");
        QTest::addColumn<int>("statu");
        QTest::addColumn<QString>("guidCol");
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("durumCol");
        QTest::addColumn<QString>("durum");
        QTest::addColumn<QString>("timeCol");
        QTest::addColumn<bool>("stamped");
        QTest::addColumn<QStringList>("closing");
        // resp carries Guid GG-1 and the text "Alındı". noGuid has both empty. err is an Error
        // root with the text "Yetkisiz".
        const QString resp = FakeAnswers::rootResponse(QStringLiteral("GG-1"), QStringLiteral("Alındı"));
        const QString noGuid = FakeAnswers::rootResponse(QString(), QString());
        const QString err = FakeAnswers::rootError(QStringLiteral("Yetkisiz"));
        // The application and the cancellation share MESAJDURUM. Each keeps its own GUID and time
        // column, and the transfer has its own three TRANSFER columns.
        const QString mj = QStringLiteral("MESAJGUID"), md = QStringLiteral("MESAJDURUM"), gz = QStringLiteral("GONDERIMZAMANI");
        const QString ig = QStringLiteral("IPTALGUID"), iz = QStringLiteral("IPTALBASVURUZAMANI");
        const QString tg = QStringLiteral("TRANSFERMESAJGUID"), td = QStringLiteral("TRANSFERMESAJDURUM"),
                      tz = QStringLiteral("TRANSFERGONDERIMZAMANI");
        const QString sent = QStringLiteral("Mesaj gönderildi");
        const QString iptalSent = QStringLiteral("Global Hesap Başvuru İptal mesajı gönderildi");
        const QString trSent = QStringLiteral("Global Hesap Bakiye Transfer mesajı gönderildi");
        // An application Response moves 1 to 2, stores the GUID and the text, and stamps
        // GONDERIMZAMANI. The console echoes the text before "Mesaj gönderildi".
        QTest::newRow("app Response") << 1 << resp << 2 << mj << QStringLiteral("GG-1") << md << QStringLiteral("Alındı") << gz << true
                                      << QStringList{QStringLiteral("Dönen Mesaj: \"Alındı\""), sent};
        // Without a GUID an application stays at 1 and keeps "eski", though the send time is
        // stamped. The echoed line shows the column's old value, not the empty answer text.
        QTest::newRow("app empty Guid") << 1 << noGuid << 1 << mj << QString() << md << QStringLiteral("eski") << gz << true
                                        << QStringList{QStringLiteral("Dönen Mesaj: \"eski\""), sent};
        // An application Error goes to 90 with the error text in MESAJDURUM and a send-time stamp.
        QTest::newRow("app Error") << 1 << err << 90 << mj << QString() << md << QStringLiteral("Yetkisiz") << gz << true
                                   << QStringList{QStringLiteral("Dönen Mesaj: \"Yetkisiz\""), sent};
        // A cancellation Response moves 20 to 21. The GUID goes to IPTALGUID and the time to
        // IPTALBASVURUZAMANI, and no "Dönen Mesaj" line is printed.
        QTest::newRow("cancel Response") << 20 << resp << 21 << ig << QStringLiteral("GG-1") << md << QStringLiteral("Alındı") << iz << true
                                         << QStringList{iptalSent};
        // Unlike the application, a cancellation with an empty GUID still moves to 21. With no
        // GUID, no result query follows.
        QTest::newRow("cancel empty Guid") << 20 << noGuid << 21 << ig << QString() << md << QStringLiteral("eski") << iz << true
                                           << QStringList{iptalSent};
        // A cancellation Error goes to 90 but, unlike the application, leaves its time column
        // null.
        QTest::newRow("cancel Error") << 20 << err << 90 << ig << QString() << md << QStringLiteral("Yetkisiz") << iz << false
                                      << QStringList{iptalSent};
        // An unknown root element inside the answer leaves the row at 20 with no stamp. The
        // closing "sent" line is still printed.
        QTest::newRow("cancel other element") << 20 << QStringLiteral("<Tamam/>") << 20 << ig << QString() << md << QStringLiteral("eski")
                                              << iz << false << QStringList{iptalSent};
        // The transfer writes only its TRANSFER columns, so MESAJDURUM and MESAJGUID are left as
        // they were.
        QTest::newRow("transfer Response") << 30 << resp << 31 << tg << QStringLiteral("GG-1") << td << QStringLiteral("Alındı") << tz << true
                                           << QStringList{QStringLiteral("Dönen Mesaj: \"Alındı\""), trSent};
        // A transfer Error goes to 90 with the text in TRANSFERMESAJDURUM and no time stamp.
        QTest::newRow("transfer Error") << 30 << err << 90 << tg << QString() << td << QStringLiteral("Yetkisiz") << tz << false
                                        << QStringList{QStringLiteral("Dönen Mesaj: \"Yetkisiz\""), trSent};
        // An empty answer root changes nothing and prints no "Mesaj gönderildi".
        QTest::newRow("app Root empty") << 1 << QString() << 1 << mj << QString() << md << QStringLiteral("eski") << gz << false
                                        << QStringList{};
        // An answer nested too deep is not read: the row stays as it was and the next run sends it again.
        const QString deep = resp + QStringLiteral("<d>").repeated(300) + QStringLiteral("</d>").repeated(300);
        QTest::newRow("app nested too deep") << 1 << deep << 1 << mj << QString() << md << QStringLiteral("eski") << gz << false
                                             << QStringList{};
        QTest::newRow("cancel nested too deep") << 20 << deep << 20 << ig << QString() << md << QStringLiteral("eski") << iz
                                                << false << QStringList{};
        // The transfer case checks that its own status column keeps "eskiT", because MESAJDURUM
        // would not show a change.
        QTest::newRow("transfer nested too deep") << 30 << deep << 30 << tg << QString() << td << QStringLiteral("eskiT") << tz
                                                  << false << QStringList{};
    }
    // Drives one send of the chosen kind and checks the row, the console and whether a result
    // query followed.
    void sendAnswers()
    {
        QFETCH(int, from);
        QFETCH(QString, root);
        QFETCH(int, statu);
        QFETCH(QString, guidCol);
        QFETCH(QString, guid);
        QFETCH(QString, durumCol);
        QFETCH(QString, durum);
        QFETCH(QString, timeCol);
        QFETCH(bool, stamped);
        QFETCH(QStringList, closing);
        MesaiFixture f;
        const int id = f.insert(QStringLiteral("GLOBALHESAPBASVURU"), ghb({{QStringLiteral("STATU"), from}}));
        // The answer wrapper is named after the operation. Any from other than 1 or 20 is treated
        // as a transfer.
        const QString wrapper = from == 1 ? QStringLiteral("GlobalHesapBasvuruResponse")
            : from == 20                  ? QStringLiteral("GlobalHesapBasvuruIptalResponse")
                                          : QStringLiteral("GlobalHesapBakiyeTransferResponse");
        // Queues the send answer. Requests are answered in the order the answers are queued.
        f.mesaiAnswer(wrapper, root);
        // A result answer is queued only when a GUID is expected, because only then does the pass
        // go on to a result query. The empty item list makes the result report that the work is
        // not finished yet.
        if (!guid.isEmpty())
            f.result({});
        f.execute();
        const QVariantMap r = gh(f, id);
        QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), statu);
        QCOMPARE(r.value(guidCol).toString(), guid);
        QCOMPARE(r.value(durumCol).toString(), durum);
        // stamped is compared with "time column not null", so an unexpected stamp fails as surely
        // as a missing one.
        QCOMPARE(!r.value(timeCol).isNull(), stamped);
        const QStringList lines = f.console.texts();
        // An empty closing list means the send was not treated as done, so the success line must
        // be absent.
        if (closing.isEmpty()) {
            QVERIFY(!lines.contains(QStringLiteral("Mesaj gönderildi")));
        } else {
            // Finds the first closing line and compares the following lines as one block, so their
            // order and adjacency both count. QVERIFY2 prints the whole console if the line is
            // missing.
            const int at = lines.indexOf(closing.first());
            QVERIFY2(at >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
            QCOMPARE(lines.mid(at, closing.size()), closing);
            // Cancellations never echo the answer text, whatever the answer was.
            if (from == 20)
                QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("Dönen Mesaj")));
        }
        // A send moved to 2, 21 or 31 with a GUID has its result fetched in the same pass.
        QCOMPARE(f.server.requestCount(), guid.isEmpty() ? 1 : 2);
        if (!guid.isEmpty()) {
            // The result query carries the GUID, the user name and the hashed password, in that
            // order.
            QCOMPARE(sentCall(f.server.lastRequest()).values,
                     QStringList({QStringLiteral("GG-1"), QStringLiteral("musavir2"), md5Hex("sifre2")}));
            // After the send, the console must end with these three result-query lines and nothing
            // more.
            QCOMPARE(lines.mid(lines.indexOf(QStringLiteral("İşlem sonuç getir servisi çağrılıyor. (GHB)"))),
                     QStringList({QStringLiteral("İşlem sonuç getir servisi çağrılıyor. (GHB)"),
                                  QStringLiteral("Global Hesap Başvuru işlem sonuc getir servisi çağrıldı."),
                                  QStringLiteral("Henüz işlem tamamlanmamıştır.")}));
        }
    }

    // Result answers: the reply's root element decides, whatever the row's kind.
    void results_data()
    {
        // from is the row's waiting state (2, 21 or 31). items is the fake result list. The rest
        // give the expected STATU, the status column and its text, the single flag column expected
        // to be set (empty for none) and the HESAPID afterwards.
        QTest::addColumn<int>("from");
        QTest::addColumn<QList<FakeAnswers::Item>>("items");
        QTest::addColumn<int>("statu");
        QTest::addColumn<QString>("durumCol");
        QTest::addColumn<QString>("durum");
        QTest::addColumn<QString>("flagCol");
        QTest::addColumn<QString>("hesapId");
        using FakeAnswers::replyItem;
        // The echo XML holds a non-ASCII letter so the MESAJXML check can see it stored as UTF-8.
        const QString gelen = QStringLiteral("<Gelen>ş</Gelen>");
        // Two error entries, which the status text joins as "Hatalar-> K1-A1 K2-A2": code and
        // description joined by a dash, entries joined by a space.
        const QString twoErrors = QStringLiteral("<Hatalar><Hata><HataKodu>K1</HataKodu><HataAciklamasi>A1</HataAciklamasi></Hata>"
                                                 "<Hata><HataKodu>K2</HataKodu><HataAciklamasi>A2</HataAciklamasi></Hata></Hatalar>");
        // "True" counts as success. An approved application goes to 11, sets AKTIF and replaces
        // HESAPID H-1 with the returned H-NEW.
        QTest::newRow("app approved") << 2
            << QList<FakeAnswers::Item>{replyItem(sonuc(QStringLiteral("GlobalHesapBasvuruSonuc"), QStringLiteral("<IslemSonucu>True</IslemSonucu><HesapID>H-NEW</HesapID>")), gelen)}
            << 11 << QStringLiteral("MESAJDURUM") << QStringLiteral("İşlem Sonuçlandı (11)") << QStringLiteral("AKTIF") << QStringLiteral("H-NEW");
        // IslemSonucu 0 is a rejection: status 12 with the error list appended, no flag, and
        // HESAPID unchanged.
        QTest::newRow("app rejected with errors") << 2
            << QList<FakeAnswers::Item>{replyItem(sonuc(QStringLiteral("GlobalHesapBasvuruSonuc"), QStringLiteral("<IslemSonucu>0</IslemSonucu>") + twoErrors), gelen)}
            << 12 << QStringLiteral("MESAJDURUM") << QStringLiteral("G.H.B. Onaylanmadı!(12) Hatalar-> K1-A1 K2-A2") << QString() << QStringLiteral("H-1");
        // The root element, not the row's state, picks the handling. A row waiting on its
        // cancellation that receives an application result is finished as an approved application:
        // status 11, AKTIF and HESAPID H-X.
        QTest::newRow("application reply on a cancellation row") << 21
            << QList<FakeAnswers::Item>{replyItem(sonuc(QStringLiteral("GlobalHesapBasvuruSonuc"), QStringLiteral("<IslemSonucu>1</IslemSonucu><HesapID>H-X</HesapID>")), gelen)}
            << 11 << QStringLiteral("MESAJDURUM") << QStringLiteral("İşlem Sonuçlandı (11)") << QStringLiteral("AKTIF") << QStringLiteral("H-X");
        // An approved cancellation goes to 22 and sets IPTALEDILDI. The cancellation result root
        // carries no account id, and HESAPID is unchanged.
        QTest::newRow("cancel approved") << 21
            << QList<FakeAnswers::Item>{replyItem(sonuc(QStringLiteral("GlobalHesapBasvuruIptalSonuc"), QStringLiteral("<IslemSonucu>1</IslemSonucu>")), gelen)}
            << 22 << QStringLiteral("MESAJDURUM") << QStringLiteral("G.H.B. İptal talebi onaylandı(22)") << QStringLiteral("IPTALEDILDI") << QStringLiteral("H-1");
        // "yes" is not taken as success: only texts like "1" and "True" pass, so this row goes to
        // 23.
        QTest::newRow("cancel rejected") << 21
            << QList<FakeAnswers::Item>{replyItem(sonuc(QStringLiteral("GlobalHesapBasvuruIptalSonuc"), QStringLiteral("<IslemSonucu>yes</IslemSonucu>")), gelen)}
            << 23 << QStringLiteral("MESAJDURUM") << QStringLiteral("G.H.B. İptal talebi reddedildi!(23)") << QString() << QStringLiteral("H-1");
        // A finished transfer goes to 32, writes TRANSFERMESAJDURUM and sets TRANSFEREDILDI.
        QTest::newRow("transfer done") << 31
            << QList<FakeAnswers::Item>{replyItem(sonuc(QStringLiteral("GlobalHesapBakiyeTransferSonuc"), QStringLiteral("<IslemSonucu>1</IslemSonucu>")), gelen)}
            << 32 << QStringLiteral("TRANSFERMESAJDURUM") << QStringLiteral("G.H. Bakiye Transfer İşlemi Sonuçlandı (32)") << QStringLiteral("TRANSFEREDILDI") << QStringLiteral("H-1");
        // An empty IslemSonucu also counts as a rejection: status 33 with the errors listed.
        QTest::newRow("transfer rejected") << 31
            << QList<FakeAnswers::Item>{replyItem(sonuc(QStringLiteral("GlobalHesapBakiyeTransferSonuc"), QStringLiteral("<IslemSonucu/>") + twoErrors), gelen)}
            << 33 << QStringLiteral("TRANSFERMESAJDURUM") << QStringLiteral("G.H. Bakiye Transfer Talebi Onaylanmadı!(33) Hatalar-> K1-A1 K2-A2") << QString() << QStringLiteral("H-1");
        // A Hata item from the result service puts the row at 90, with its text after "Cevap
        // geldi(90) HATA: ".
        QTest::newRow("transfer Hata item") << 31 << QList<FakeAnswers::Item>{FakeAnswers::errorItem(QStringLiteral("Bakiye yok"))}
            << 90 << QStringLiteral("TRANSFERMESAJDURUM") << QStringLiteral("Cevap geldi(90) HATA: Bakiye yok") << QString() << QStringLiteral("H-1");
        // A status item leaves the row waiting at 2 and only copies the status text into
        // MESAJDURUM.
        QTest::newRow("app Islem item") << 2 << QList<FakeAnswers::Item>{FakeAnswers::statusItem(QStringLiteral("İşlemde"))}
            << 2 << QStringLiteral("MESAJDURUM") << QStringLiteral("İşlemde") << QString() << QStringLiteral("H-1");
        // An Error root puts the row at 90 but writes only "Cevap geldi(90) HATA"; the Message
        // text is not added.
        QTest::newRow("ERROR reply") << 21
            << QList<FakeAnswers::Item>{replyItem(sonuc(QStringLiteral("Error"), QStringLiteral("<Message>x</Message>")), gelen)}
            << 90 << QStringLiteral("MESAJDURUM") << QStringLiteral("Cevap geldi(90) HATA") << QString() << QStringLiteral("H-1");
        // An unknown root leaves the state and the old status text as they were.
        QTest::newRow("other reply keeps state") << 31
            << QList<FakeAnswers::Item>{replyItem(sonuc(QStringLiteral("Baska"), QString()), gelen)}
            << 31 << QStringLiteral("TRANSFERMESAJDURUM") << QStringLiteral("eskiT") << QString() << QStringLiteral("H-1");
    }
    // Runs one result query for a row waiting in the given state and checks the columns the answer
    // writes.
    void results()
    {
        QFETCH(int, from);
        QFETCH(QList<FakeAnswers::Item>, items);
        QFETCH(int, statu);
        QFETCH(QString, durumCol);
        QFETCH(QString, durum);
        QFETCH(QString, flagCol);
        QFETCH(QString, hesapId);
        MesaiFixture f;
        // The three GUID columns hold different values so the request shows which one the row's
        // state selects.
        const int id = f.insert(QStringLiteral("GLOBALHESAPBASVURU"),
                                ghb({{QStringLiteral("STATU"), from}, {QStringLiteral("MESAJGUID"), QStringLiteral("G-A")},
                                     {QStringLiteral("IPTALGUID"), QStringLiteral("G-I")},
                                     {QStringLiteral("TRANSFERMESAJGUID"), QStringLiteral("G-T")}}));
        f.result(items);
        f.execute();
        // 2 reads MESAJGUID, 21 reads IPTALGUID, and anything else reads TRANSFERMESAJGUID. The
        // GUID is the first value of the result query.
        const QString guid = from == 2 ? QStringLiteral("G-A") : from == 21 ? QStringLiteral("G-I") : QStringLiteral("G-T");
        QCOMPARE(sentCall(f.server.lastRequest()).values.first(), guid);
        const QVariantMap r = gh(f, id);
        QCOMPARE(r.value(QStringLiteral("STATU")).toInt(), statu);
        QCOMPARE(r.value(durumCol).toString(), durum);
        QCOMPARE(r.value(QStringLiteral("HESAPID")).toString(), hesapId);
        // Checks all three flags each time, so exactly the expected one, or none, is set. flag is
        // a fixture helper that reads a flag column.
        for (const char *c : {"AKTIF", "IPTALEDILDI", "TRANSFEREDILDI"})
            QCOMPARE(flag(r, c), flagCol == QLatin1String(c));
        // Only reply items, whose first field is GidenXML, carry XML to store. Error and status
        // items skip these checks.
        if (items.first().fields.first().first == QLatin1String("GidenXML")) {
            // Reply and echo land in the kind's own columns, UTF-8, the declaration fixed up.
            const bool transfer = from == 31;
            // Only a transfer row uses the TRANSFER columns. An application reply on a
            // cancellation row is stored in CEVAPXML.
            const QByteArray reply = r.value(transfer ? QStringLiteral("TRANSFERCEVAPXML") : QStringLiteral("CEVAPXML")).toByteArray();
            // The reply from sonuc() has a declaration with no encoding; the stored bytes must
            // start with one naming utf-8.
            QVERIFY2(reply.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\" ?>"), reply.constData());
            QCOMPARE(r.value(transfer ? QStringLiteral("TRANSFERMESAJXML") : QStringLiteral("MESAJXML")).toByteArray(),
                     QStringLiteral("<Gelen>ş</Gelen>").toUtf8());
            // The other kind's reply column stays null, so a reply is never written to both.
            QVERIFY(r.value(transfer ? QStringLiteral("CEVAPXML") : QStringLiteral("TRANSFERCEVAPXML")).isNull());
            // The same reply bytes are written to gelencevap.xml.
            QCOMPARE(f.fileBytes(QStringLiteral("gelencevap.xml")), reply);
            QVERIFY(f.console.texts().contains(QStringLiteral("GUID: ") + guid + QStringLiteral(" sonuç getirildi")));
        }
    }

    // Rows at 2, 21 or 31 without their GUID are passed over; decided rows are not selected.
    void rowsPassedOver()
    {
        // ghb sets none of the GUID columns, so rows at 2, 21 and 31 cannot be queried. 11 and 90
        // are final states. Any request recorded here would be a wrongly selected row.
        MesaiFixture f;
        for (int st : {2, 21, 31, 11, 90})
            f.insert(QStringLiteral("GLOBALHESAPBASVURU"), ghb({{QStringLiteral("STATU"), st}}));
        f.execute();
        QCOMPARE(f.server.requestCount(), 0);
    }

    // In one run the overtime pass comes before the global-account pass, each row carried
    // from its send to its first result query.
    void overtimeThenGlobalAccountInOneRun()
    {
        // One run with one waiting row in each table checks the order of the passes and that each
        // row goes from send to result before the next pass begins.
        MesaiFixture f;
        f.insert(QStringLiteral("GLOBALHESAPBASVURU"), ghb());
        // The overtime row needs only credentials, a reference and STATU 1 to be sent.
        f.insert(QStringLiteral("FAZLAMESAI"),
                 {{QStringLiteral("KULLANICIADI"), QStringLiteral("m")}, {QStringLiteral("SIFRE"), QStringLiteral("s")},
                  {QStringLiteral("REFID"), QStringLiteral("FM-1")}, {QStringLiteral("STATU"), 1}});
        // Queued in the order they are consumed: overtime send, its result, global send, its
        // result. A different order would hand the answers to the wrong calls.
        f.mesaiAnswer(QStringLiteral("FazlaMesaiBasvuruResponse"), FakeAnswers::rootResponse(QStringLiteral("F-G"), QString()));
        f.result({});
        f.mesaiAnswer(QStringLiteral("GlobalHesapBasvuruResponse"), FakeAnswers::rootResponse(QStringLiteral("H-G"), QString()));
        f.result({});
        f.execute();
        QStringList ops;
        // Each request is reduced to "wrapper:path" so the sequence can be compared in one step.
        for (const RecordedRequest &r : f.server.requests()) {
            const SentPayload p = sentPayload(r);
            ops.append(p.wrapper + QLatin1Char(':') + QString::fromLatin1(r.target));
        }
        // Sends go to /mesai and result queries to the GumrukWS path. Each pass runs its own
        // result query before the next pass sends.
        QCOMPARE(ops, QStringList({QStringLiteral("MesaiBasvuru:/mesai"),
                                   QStringLiteral("IslemSonucGetir:/EXT/Gumruk/EGE/Provider/GumrukWS"),
                                   QStringLiteral("GlobalHesapBasvuru:/mesai"),
                                   QStringLiteral("IslemSonucGetir:/EXT/Gumruk/EGE/Provider/GumrukWS")}));
        // Both rows got a GUID and an unfinished result, so both wait at 2.
        QCOMPARE(gh(f, 1).value(QStringLiteral("STATU")).toInt(), 2);
        QCOMPARE(f.scalar(QStringLiteral("SELECT STATU FROM FAZLAMESAI")).toInt(), 2);
    }

    // The log: off writes nothing; on, a send and its result query add their entries.
    void answerLog()
    {
        // The same transfer scenario runs twice in fresh fixtures: once with the log off and once
        // with it on.
        for (const bool on : {false, true}) {
            MesaiFixture f;
            f.insert(QStringLiteral("GLOBALHESAPBASVURU"), ghb({{QStringLiteral("STATU"), 30}}));
            f.mesaiAnswer(QStringLiteral("GlobalHesapBakiyeTransferResponse"),
                          FakeAnswers::rootResponse(QStringLiteral("GG-1"), QStringLiteral("Alındı")));
            // The result query answers "İşlemde", so the log has a second entry to record.
            f.result({FakeAnswers::statusItem(QStringLiteral("İşlemde"))});
            f.runWithLog(on);
            // With the log off the file is never created, not even empty.
            QCOMPARE(QFile::exists(f.file(QStringLiteral("FMSLog.txt"))), on);
            if (!on)
                continue;
            // The log is read in the ANSI code page and split on CRLF. Two header-and-body pairs
            // plus the empty text after the final CRLF give six parts.
            const QStringList lines = Ansi::toUnicode(f.fileBytes(QStringLiteral("FMSLog.txt"))).split(QStringLiteral("\r\n"));
            QCOMPARE(lines.size(), 6);
            // The send answer is logged first, under a header made from "Sonuc" and the kind in
            // capitals.
            QCOMPARE(lines.at(0), QStringLiteral("------------ SonucGLOBALHESAPBAKIYETRANSFER -----------------"));
            QVERIFY(lines.at(1).contains(QStringLiteral("<Guid>GG-1</Guid>")));
            // Then the result query's answer, under its own header. The dataset schema in its body
            // is matched by the word "schema".
            QCOMPARE(lines.at(2), QStringLiteral("------------ GLOBALHESAP BASVURU IslemSonucGetir -----------------"));
            QVERIFY(lines.at(3).contains(QStringLiteral("schema")));
            QVERIFY(lines.at(4).contains(QStringLiteral("İşlemde")));
            // The log ends with CRLF, so the split leaves an empty last part.
            QCOMPARE(lines.at(5), QString());
        }
    }
};

// The tests need no GUI, so a core application is enough to run them.
QTEST_GUILESS_MAIN(TstGlobalHesap)
#include "tst_globalhesap.moc"
