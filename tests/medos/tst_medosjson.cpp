// MEDOS JSON payloads: the request array builders, the answer readers and the date converters.
#include "medos/MEDOS_Fonksiyonlar.h"

#include <QtTest>
#include <cmath>
#include <limits>

// Each pair of slots works the same way: the _data slot fills a table of rows, and QtTest runs the
// slot of the same name once per row, which reads that row with QFETCH.
class TstMedosJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void builders_data();
    void builders();
    void numbers_data();
    void numbers();
    void stringEscapes();
    void sonucReader_data();
    void sonucReader();
    void hataReader_data();
    void hataReader();
    void belgeBilgiReader();
    void belgeYazdirReader();
    void tabloReader();
    void malformedJson_data();
    void malformedJson();
    void dateFormat_data();
    void dateFormat();
    void returnDate_data();
    void returnDate();
};

// The builders run here, while the rows are made, so builders() only compares two strings. Every
// builder writes the fields in a fixed order and formats numbers the way the numbers rows expect.
void TstMedosJson::builders_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");

    MEDOS_Mallar_Array_Type mallar(2);
    mallar[0].Bilgi = QStringLiteral("A");
    mallar[0].Agirlik = 12.5;
    mallar[0].BirimId = 3;
    mallar[1].Bilgi = QStringLiteral("B");
    mallar[1].Agirlik = 100;
    mallar[1].BirimId = 3;
    // Weight 100 is expected as "100" and 12.5 as "12.5": whole numbers get no fraction and there
    // are no trailing zeros.
    QTest::newRow("goods") << MEDOS_MallarJSON(mallar)
                           << QStringLiteral(R"([{"Bilgi":"A","Agirlik":12.5,"BirimId":3},{"Bilgi":"B","Agirlik":100,"BirimId":3}])");

    MEDOS_Mallar_Array_Type formA(1);
    formA[0].PaketNo = QStringLiteral("1");
    formA[0].MenseKriteri = QStringLiteral("P");
    formA[0].Bilgi = QStringLiteral("A");
    formA[0].Agirlik = 0.25;
    formA[0].BirimId = 3;
    // The 325 form puts PaketNo and MenseKriteri before the common fields, in exactly this order.
    QTest::newRow("goods 325") << MEDOS_MallarJSON_for325(formA)
                               << QStringLiteral(R"([{"PaketNo":"1","MenseKriteri":"P","Bilgi":"A","Agirlik":0.25,"BirimId":3}])");

    MEDOS_Faturalar_Array_Type faturalar(2);
    faturalar[0].FaturaNo = QStringLiteral("F1");
    faturalar[0].FaturaTarihi = QDateTime(QDate(2024, 5, 17), QTime(13, 45));
    faturalar[0].FaturaTutari = 1250.75;
    faturalar[0].FaturaDovizId = 1;
    // FaturaTarihi stays a null QDateTime and is expected as "0000-00-00", as in the null row of
    // dateFormat. The amount 1e15 is expected as "1E15", and the negative currency id is kept as
    // it is.
    faturalar[1].FaturaNo = QStringLiteral("F2"); // NULL date
    faturalar[1].FaturaTutari = 1e15;
    faturalar[1].FaturaDovizId = -2;
    QTest::newRow("invoices")
        << MEDOS_FaturalarJSON(faturalar)
        << QStringLiteral(R"([{"FaturaNo":"F1","FaturaTarihi":"2024-05-17","FaturaTutari":1250.75,"FaturaDovizId":1},)"
                          R"({"FaturaNo":"F2","FaturaTarihi":"0000-00-00","FaturaTutari":1E15,"FaturaDovizId":-2}])");

    MEDOS_Evraklar_Array_Type evraklar(2);
    evraklar[0].EvrakTurId = 4;
    evraklar[0].Uzanti = QStringLiteral("TXT");
    evraklar[0].EvrakBase64 = QStringLiteral("YWJj");
    evraklar[1].EvrakTurId = 5;
    evraklar[1].Uzanti = QStringLiteral("fatura/şubat.pdf");
    // The input holds real CR and LF characters, and the expected text holds the two-character
    // escapes. The slash and the non-ASCII letter in Uzanti pass through unescaped.
    evraklar[1].EvrakBase64 = QStringLiteral("QUJD\r\nREVG");
    QTest::newRow("documents")
        << MEDOS_EvraklarJSON(evraklar)
        << QStringLiteral(R"([{"EvrakTurId":4,"Uzanti":"TXT","EvrakBase64":"YWJj"},)"
                          R"({"EvrakTurId":5,"Uzanti":"fatura/şubat.pdf","EvrakBase64":"QUJD\r\nREVG"}])");

    // An empty input array gives the text "[]", not an empty string.
    QTest::newRow("empty goods") << MEDOS_MallarJSON({}) << QStringLiteral("[]");
    QTest::newRow("empty invoices") << MEDOS_FaturalarJSON({}) << QStringLiteral("[]");
    QTest::newRow("empty documents") << MEDOS_EvraklarJSON({}) << QStringLiteral("[]");
}

void TstMedosJson::builders()
{
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QCOMPARE(json, expected);
}

// The rows show the rule: at most 15 significant digits. Plain form is used from 0.00001 up to
// 999999999999999. Outside that range the exponent form is used, with a capital E and no plus sign
// or leading zeros. For example, 0.1 + 0.2 is 0.30000000000000004 in binary, and 15 digits round
// it to "0.3".
void TstMedosJson::numbers_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integral") << 100.0 << "100";
    QTest::newRow("trailing zero") << 12.50 << "12.5";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative") << -3.75 << "-3.75";
    QTest::newRow("1E15") << 1e15 << "1E15";
    QTest::newRow("15 integer digits") << 999999999999999.0 << "999999999999999";
    QTest::newRow("smallest plain") << 0.00001 << "0.00001";
    QTest::newRow("small scientific") << 0.0000015 << "1.5E-6";
    QTest::newRow("rounded to 15 digits") << 0.1 + 0.2 << "0.3";
    QTest::newRow("numeric(18,4)") << 1234.5678 << "1234.5678";
    QTest::newRow("big scientific") << 1.25e20 << "1.25E20";
    // Non-finite values come out as the bare tokens NaN, Infinity and -Infinity.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "NaN";
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << "Infinity";
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << "-Infinity";
}

void TstMedosJson::numbers()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(MEDOS_JsonNumber(value), text);
}

void TstMedosJson::stringEscapes()
{
    const QString in = QStringLiteral("a\"b\\c/d\be\ff\ng\rh\ti") + QChar(0x01) + QChar(0x1F) + QChar(0x85) + QChar(0x2028)
        + QChar(0x2029) + QStringLiteral("ğüşıöçİ");
    QCOMPARE(MEDOS_JsonString(in),
             QStringLiteral(R"("a\"b\\c/d\be\ff\ng\rh\ti\u0001\u001F\u0085\u2028\u2029ğüşıöçİ")"));
    // A null QString gives two quote characters, not an empty result.
    QCOMPARE(MEDOS_JsonString(QString()), QStringLiteral("\"\""));
    // What the builders write, the readers read back.
    MEDOS_Sonuc_Type s;
    // The escaped text is wrapped as the Aciklama value of an object, and the reader must give
    // back exactly the original string.
    MEDOS_Sonuc(QStringLiteral("{\"Aciklama\":") + MEDOS_JsonString(in) + QLatin1Char('}'), s);
    QCOMPARE(s.Aciklama, in);
}

// The reader finds Durum and Aciklama string values at any depth. A later value overwrites an
// earlier one, so the last one wins. A number or null leaves the field unchanged. Empty text
// changes nothing and raises no error, unlike the malformedJson rows. In an array of strings, the
// last string wins, which gives "y".
void TstMedosJson::sonucReader_data()
{
    QTest::addColumn<QString>("sonuc");
    QTest::addColumn<QString>("durum");
    QTest::addColumn<QString>("aciklama");
    QTest::newRow("error") << R"({"Durum":"Error","Aciklama":"Hatalı belge"})" << "Error" << "Hatalı belge";
    QTest::newRow("nested") << R"({"Sonuc":{"Durum":"Success"}})" << "Success" << "keep";
    QTest::newRow("last wins") << R"([{"Durum":"Error"},{"Durum":"Success","Aciklama":"ok"}])" << "Success" << "ok";
    QTest::newRow("number ignored") << R"({"Durum":1,"Aciklama":null})" << "keep" << "keep";
    QTest::newRow("empty text") << "" << "keep" << "keep";
    QTest::newRow("escaped") << R"({"Durum":"Su\u0063cess","Aciklama":"a\/b"})" << "Success" << "a/b";
    QTest::newRow("array of strings") << R"({"Aciklama":["x","y"]})" << "keep" << "y";
}

void TstMedosJson::sonucReader()
{
    QFETCH(QString, sonuc);
    QFETCH(QString, durum);
    QFETCH(QString, aciklama);
    // Both fields start as "keep", so a row can tell a field that was not assigned from one that
    // was.
    MEDOS_Sonuc_Type s{QStringLiteral("keep"), QStringLiteral("keep")};
    MEDOS_Sonuc(sonuc, s);
    QCOMPARE(s.Durum, durum);
    QCOMPARE(s.Aciklama, aciklama);
}

// HataVeriVar is true whenever a HataKodu key appears, even with a string value. A list item
// starts only at an integer HataKodu. The next HataAciklama fills that item, even when it sits
// deeper in the tree. A description before the first code is dropped, so that row gives "7|".
void TstMedosJson::hataReader_data()
{
    QTest::addColumn<QString>("veri");
    QTest::addColumn<bool>("var");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("two") << R"([{"HataKodu":101,"HataAciklama":"A"},{"HataKodu":205,"HataAciklama":"B"}])" << true
                         << QStringList{"101|A", "205|B"};
    QTest::newRow("code as string") << R"({"HataKodu":"101"})" << true << QStringList{};
    QTest::newRow("text before code") << R"({"HataAciklama":"X","HataKodu":7})" << true << QStringList{"7|"};
    QTest::newRow("none") << R"({"Mesaj":"hatakodu yok"})" << false << QStringList{};
    QTest::newRow("nested deep") << R"({"Hatalar":[[{"HataKodu":-1,"Ek":{"HataAciklama":"iç"}}]]})" << true
                                 << QStringList{"-1|iç"};
    QTest::newRow("empty") << "" << false << QStringList{};
}

void TstMedosJson::hataReader()
{
    QFETCH(QString, veri);
    QFETCH(bool, var);
    QFETCH(QStringList, items);
    QCOMPARE(MEDOS_HataVeriVar(veri), var);
    // The list starts with three items, so the rows with an empty expected list show that the
    // reader clears the list before filling it.
    MEDOS_Hata_Array_Type list(3); // emptied first
    MEDOS_Hata_Veri(veri, list);
    QStringList got;
    // Each item is flattened to "code|text" so the whole list is compared in one QCOMPARE.
    for (const MEDOS_Hata_Type &h : list)
        got << QString::number(h.HataKodu) + QLatin1Char('|') + h.HataAciklama;
    QCOMPARE(got, items);
}

// The integer fields accept only integer JSON numbers. The later 2.5 for Onay is skipped, and a
// string "1" for Vize leaves 0. String fields take any string, including an empty VizeZamani. The
// nested numeric BelgeNo does not replace "A123".
void TstMedosJson::belgeBilgiReader()
{
    MEDOS_BelgeBilgi321_Veri_Type v;
    MEDOS_BelgeBilgi321_Veri(QStringLiteral(
        R"({"Veri":{"BelgeNo":"A123","Onay":1,"OnayZamani":"2024-05-17 14:03:09","Vize":"1","VizeZamani":"",)"
        R"("Ret":0,"RetZamani":"x","RetGerekce":"yok","GtbReferansNo":"R-9","GtbGuid":"g-1","BeyannameNo":"24TR",)"
        R"("KapasiteRaporu":"KR","Onay":2.5,"Fazla":{"BelgeNo":5}}})"), v);
    QCOMPARE(v.BelgeNo, QStringLiteral("A123"));
    QCOMPARE(v.Onay, 1);            // the later real number is skipped
    QCOMPARE(v.OnayZamani, QStringLiteral("2024-05-17 14:03:09"));
    QCOMPARE(v.Vize, 0);            // a string where an integer belongs
    QCOMPARE(v.Ret, 0);
    QCOMPARE(v.RetZamani, QStringLiteral("x"));
    QCOMPARE(v.RetGerekce, QStringLiteral("yok"));
    QCOMPARE(v.GtbReferansNo, QStringLiteral("R-9"));
    QCOMPARE(v.GtbGuid, QStringLiteral("g-1"));
    QCOMPARE(v.BeyannameNo, QStringLiteral("24TR"));
    QCOMPARE(v.KapasiteRaporu, QStringLiteral("KR"));

    MEDOS_BelgeBilgi321_Veri_Type w;
    MEDOS_BelgeBilgi321_Veri(QStringLiteral(R"({"Onay":"1"})"), w);
    QCOMPARE(w.Onay, 0);
    // Between two integer values for the same key, the later one wins: 1 then 0 gives 0. The same
    // w is reused across these three calls.
    MEDOS_BelgeBilgi321_Veri(QStringLiteral(R"({"Onay":1,"Onay":0})"), w);
    QCOMPARE(w.Onay, 0);
    MEDOS_BelgeBilgi321_Veri(QStringLiteral(R"({"Vize":1})"), w);
    QCOMPARE(w.Vize, 1);
}

// A 300000-character value must be read whole into PdfBase64, which is a QByteArray.
void TstMedosJson::belgeYazdirReader()
{
    QString big(300000, QLatin1Char('A'));
    MEDOS_BelgeYazdir321_Veri_Type v;
    MEDOS_BelgeYazdir321_Veri(QStringLiteral("{\"PdfBase64\":\"") + big + QStringLiteral("\"}"), v);
    QCOMPARE(v.PdfBase64.size(), qsizetype(300000));
    MEDOS_BelgeYazdir321_Veri_Type keep{"old"};
    // An object without PdfBase64 leaves the earlier content "old" as it was.
    MEDOS_BelgeYazdir321_Veri(QStringLiteral(R"({"Pdf":"x"})"), keep);
    QCOMPARE(keep.PdfBase64, QByteArray("old"));
}

void TstMedosJson::tabloReader()
{
    // The list starts with five items, and the result holds only two, so the reader clears the
    // list first. An item starts at each integer Id. Fields before the first Id, such as "before",
    // are dropped. The numeric Kodu 12 is stored as the text "12".
    MEDOS_Tablo_Array_Type list(5);
    MEDOS_Veri(QStringLiteral(R"([{"Kodu":"X","Adi":"before"},{"Id":7,"Kodu":"TR","Adi":"A"},)"
                              R"({"Id":9,"Kodu":12,"Adi":"B","BagliOlduguMudurlukAdi":"M","BagliOlduguMudurlukAdres":"Ad"},)"
                              R"({"Id":"10","Adi":"C"}])"),
               list);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].Id, 7);
    QCOMPARE(list[0].Kodu, QStringLiteral("TR"));
    QCOMPARE(list[0].Adi, QStringLiteral("A"));
    QCOMPARE(list[1].Id, 9);
    QCOMPARE(list[1].Kodu, QStringLiteral("12"));
    // A string Id starts no item: its Adi goes to the item before.
    QCOMPARE(list[1].Adi, QStringLiteral("C"));
    QCOMPARE(list[1].BagliOlduguMudurlukAdi, QStringLiteral("M"));
    QCOMPARE(list[1].BagliOlduguMudurlukAdres, QStringLiteral("Ad"));
}

// Every row must make all five readers throw MedosJsonError. This includes extra text after a
// complete object, and 100000 opening brackets with no end.
void TstMedosJson::malformedJson_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("not json") << "<html>Hata</html>";
    QTest::newRow("broken number") << R"({"HataKodu":1.})";
    QTest::newRow("minus only") << R"({"HataKodu":-})";
    QTest::newRow("unclosed string") << R"({"Durum":"Succ)";
    QTest::newRow("unclosed object") << R"({"Durum":"Success")";
    QTest::newRow("missing colon") << R"({"Durum" "Success"})";
    QTest::newRow("bad escape") << R"({"Durum":"a\x"})";
    QTest::newRow("bad unicode") << R"({"Durum":"\u12G4"})";
    QTest::newRow("trailing garbage") << R"({"Durum":"Success"}x)";
    QTest::newRow("deep nesting") << QString(100000, QLatin1Char('['));
}

void TstMedosJson::malformedJson()
{
    QFETCH(QString, text);
    // The reader is passed in as a callable, so one check covers all five readers. QFAIL is
    // reached only if the reader returns without throwing, and the message must start with the
    // fixed prefix.
    auto expectError = [&](auto reader) {
        try {
            reader();
            QFAIL("no error");
        } catch (const MedosJsonError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("JSON okunamadı, ")), qPrintable(e.message()));
        }
    };
    MEDOS_Sonuc_Type s;
    expectError([&] { MEDOS_Sonuc(text, s); });
    MEDOS_Hata_Array_Type h;
    expectError([&] { MEDOS_Hata_Veri(text, h); });
    MEDOS_Tablo_Array_Type t;
    expectError([&] { MEDOS_Veri(text, t); });
    MEDOS_BelgeBilgi321_Veri_Type b;
    expectError([&] { MEDOS_BelgeBilgi321_Veri(text, b); });
    MEDOS_BelgeYazdir321_Veri_Type y;
    expectError([&] { MEDOS_BelgeYazdir321_Veri(text, y); });
}

// Only the date part is written, so 23:59:59 still gives 2024-05-07. A null date, MEDOS_ZeroDate
// and any day before 1900-01-01 all give "0000-00-00". 1900-01-01 itself is written normally.
void TstMedosJson::dateFormat_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QDateTime(QDate(2024, 5, 7), QTime(23, 59, 59)) << "2024-05-07";
    QTest::newRow("null") << QDateTime() << "0000-00-00";
    QTest::newRow("day 0") << MEDOS_ZeroDate() << "0000-00-00";
    QTest::newRow("1899") << QDateTime(QDate(1899, 12, 31), QTime(0, 0)) << "0000-00-00";
    QTest::newRow("1900") << QDateTime(QDate(1900, 1, 1), QTime(0, 0)) << "1900-01-01";
}

void TstMedosJson::dateFormat()
{
    QFETCH(QDateTime, date);
    QFETCH(QString, text);
    QCOMPARE(MEDOS_DateFormat(date), text);
}

// A failed parse yields MEDOS_ZeroDate, not an invalid QDateTime. That happens when the time is
// missing, the day does not exist (February 30), the hour is 24, or the text is letters or empty.
void TstMedosJson::returnDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("date");
    const QDateTime zero = MEDOS_ZeroDate();
    const QDateTime t = QDateTime(QDate(2024, 5, 17), QTime(14, 3, 9));
    QTest::newRow("blank") << "2024-05-17 14:03:09" << t;
    // The expected value is the same t as in the blank row: the T separator is accepted and the
    // .500 fraction is dropped.
    QTest::newRow("T and fraction") << "2024-05-17T14:03:09.500Z" << t;
    // A one-digit second is still accepted and read as second 0.
    QTest::newRow("short second") << "2024-05-17 14:03:0" << QDateTime(QDate(2024, 5, 17), QTime(14, 3, 0));
    QTest::newRow("date only") << "2024-05-17" << zero;
    QTest::newRow("invalid day") << "2024-02-30 10:00:00" << zero;
    QTest::newRow("letters") << "abc" << zero;
    QTest::newRow("empty") << "" << zero;
    QTest::newRow("hour 24") << "2024-05-17 24:00:00" << zero;
}

void TstMedosJson::returnDate()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, date);
    QCOMPARE(MEDOS_ReturnDateStrToDate(text), date);
}

// QTEST_GUILESS_MAIN provides main() with a QCoreApplication. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstMedosJson)
#include "tst_medosjson.moc"
