/*
 * Tests the cipher functions of Kripto.h with Qt Test data-driven slots: each _data slot fills a
 * table and its partner runs once per row through QFETCH. Scrypt is expected to add nine
 * characters when enciphering and drop them when deciphering. Crypt2 maps printable ASCII
 * (32..126) onto itself, leaves every other character unchanged at its place, and undoes itself
 * when applied twice. Mod95 reduces into 0..94, RandomGenerate yields nine digits, and
 * KriptoParams parses and bounds its M, R, X and W values. printablesOf and kOther are shared by
 * several slots.
 */
#include "util/Kripto.h"

#include <QtTest>
#include <limits>

namespace {
// Printable characters of a text, in order; the state must depend on these alone.
QString printablesOf(const QString &s)
{
    // Keeps only characters 32..126, in their order; for example "MS\tJ ş" gives "MSJ " because
    // the tab and U+015F fall outside the range.
    QString out;
    for (QChar c : s)
        if (c.unicode() >= 32 && c.unicode() <= 126)
            out += c;
    return out;
}

// Parameters in the order M, R, X, W, as the brace initialisation in crypt2SelfInverse shows; each
// differs from the defaults so that tests can tell parameter sets apart.
const KriptoParams kOther{0x0FFFFFFFu, 7u, 0x3Cu, 65535u};
}

class TestKripto : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void crypt2SelfInverse_data();
    void crypt2SelfInverse();
    void knownAnswer();
    void nonPrintableKeepPlaceAndState_data();
    void nonPrintableKeepPlaceAndState();
    void keyCharactersOutsideRangeIgnored();
    void wrongKeyOrParametersGiveOtherText();
    void mod95_data();
    void mod95();
    void shortTextsDecipherToEmpty_data();
    void shortTextsDecipherToEmpty();
    void randomGenerate();
    void parameterTexts_data();
    void parameterTexts();
    void defaultsKeepStateBound();
};

void TestKripto::roundTrip_data()
{
    // The rows cover characters outside 32..126 (Turkish letters, tabs, line breaks, control
    // characters), an empty text, an empty key and a text of 5002 characters.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::newRow("command") << "MSJ" << "12345";
    QTest::newRow("gct with turkish letters") << QStringLiteral("GCT:ÖZGÜR:şİfrĞ:24P000123:") << "54321";
    QTest::newRow("tabs and line breaks") << QStringLiteral("KON:satır 1\r\n\tsatır 2\nçĞıİöŞü\r\n") << "00000";
    QTest::newRow("all printable") << [] {
        QString s;
        for (int c = 32; c <= 126; ++c)
            s += QChar(c);
        return s;
    }() << "99999";
    // An explicit length of 8 keeps the embedded \x00, which would otherwise end the literal;
    // splitting u"b" into its own literal stops it being read as part of the \x00 hex escape. The
    // eight units are \x01 \x1f \x7f \x80, space, a, \x00, b.
    QTest::newRow("control characters") << QString(reinterpret_cast<const QChar *>(u"\x01\x1f\x7f\x80 a\x00" u"b"), 8) << "1";
    QTest::newRow("empty text") << QString() << "12345";
    QTest::newRow("empty key") << "REF" << QString();
    QTest::newRow("long text") << QString(5000, QLatin1Char('x')) + QStringLiteral("ş~") << "24680";
}

void TestKripto::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    // The same input is enciphered twice: each result is nine characters longer (for "MSJ", 12
    // characters), the two must differ, and both must decipher to the input.
    const QString a = Scrypt(text, key, true);
    const QString b = Scrypt(text, key, true);
    QCOMPARE(a.size(), text.size() + 9);
    QCOMPARE(b.size(), text.size() + 9);
    QVERIFY2(a != b, "the random prefix must make every enciphering different");
    QCOMPARE(Scrypt(a, key, false), text);
    QCOMPARE(Scrypt(b, key, false), text);
    // Same with parameters other than the defaults.
    QCOMPARE(Scrypt(Scrypt(text, key, true, kOther), key, false, kOther), text);
}

void TestKripto::crypt2SelfInverse_data()
{
    QTest::addColumn<quint32>("m");
    QTest::addColumn<quint32>("r");
    QTest::addColumn<quint32>("x");
    QTest::addColumn<quint32>("w");
    QTest::newRow("defaults") << KriptoParams::DefaultM << KriptoParams::DefaultR << KriptoParams::DefaultX << KriptoParams::DefaultW;
    QTest::newRow("wrap every step") << 0x00FFFFFFu << 3u << 0xFFu << 1u;
    QTest::newRow("zero mask") << 0u << 0u << 0u << 2u;
    QTest::newRow("full unsigned range") << 0xFFFFFFFFu << 31u << 0xFFu << 65535u;
}

void TestKripto::crypt2SelfInverse()
{
    // Crypt2 is checked as its own inverse for each parameter set, including a zero mask and a
    // full 32-bit M.
    QFETCH(quint32, m);
    QFETCH(quint32, r);
    QFETCH(quint32, x);
    QFETCH(quint32, w);
    const KriptoParams p{m, r, x, w};
    // The text mixes printable ASCII with Turkish letters and a tab, so both branches of the loop
    // below get exercised.
    const QString text = QStringLiteral("123456789GCT:kod:pa:ss:P1:\tĞÜŞİÖÇ ğüşıöç ~!@#$%^&*()_+{}|\"<>?");
    const QString once = Crypt2(text, QStringLiteral("13579"), p);
    QCOMPARE(once.size(), text.size());
    QCOMPARE(Crypt2(once, QStringLiteral("13579"), p), text);
    // A printable input character must come out printable, and any other character must come out
    // unchanged at the same index.
    for (qsizetype i = 0; i < once.size(); ++i) {
        const char16_t c = once.at(i).unicode();
        if (text.at(i).unicode() >= 32 && text.at(i).unicode() <= 126)
            QVERIFY(c >= 32 && c <= 126);
        else
            QCOMPARE(c, text.at(i).unicode());
    }
}

void TestKripto::knownAnswer()
{
    // Worked by hand with the defaults and no key:
    //  'A': state 0 -> q 0 -> Mod95(0-33)+32 = 94 '^'; state := 0 + (65 xor 94) + 1 = 32
    //  'A': state 32 -> q 0 -> '^'; state := 64 + 31 + 2 = 97
    //  'A': state 97 -> q 1 -> Mod95(1-33)+32 = 95 '_'
    QCOMPARE(Crypt2(QStringLiteral("AAA"), QString()), QStringLiteral("^^_"));
    // Deciphering is the same call. Because the state update uses the xor of the input and output
    // characters (65 xor 94 equals 94 xor 65), running it on "^^_" reproduces the same states 0,
    // 32, 97 and gives back "AAA".
    QCOMPARE(Crypt2(QStringLiteral("^^_"), QString()), QStringLiteral("AAA"));
}

void TestKripto::nonPrintableKeepPlaceAndState_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("tab") << QStringLiteral("MS\tJ extra");
    QTest::newRow("line breaks") << QStringLiteral("\r\nSET\r\n\r\nx");
    QTest::newRow("turkish letters") << QStringLiteral("GCT:şğ:İı:ÖÜ:Ç");
    QTest::newRow("below 32 and DEL") << QString::fromUtf16(u"a\x01\x02" u"b\x7f" u"c\x1f");
    // With no printable characters the stripped text is empty, so Crypt2 must return the whole
    // text unchanged.
    QTest::newRow("only non-printable") << QStringLiteral("\t\r\nşğü");
}

// Checks that other characters neither advance the state nor move: in "MS\tJ extra" the J is
// enciphered as the third printable character, exactly as in "MSJ extra".
void TestKripto::nonPrintableKeepPlaceAndState()
{
    QFETCH(QString, text);
    const QString key = QStringLiteral("48151");
    const QString full = Crypt2(text, key);
    const QString stripped = Crypt2(printablesOf(text), key);
    // Enciphered as if the other characters were absent...
    QCOMPARE(printablesOf(full), stripped);
    // ...and they stand where they stood.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i).unicode() < 32 || text.at(i).unicode() > 126)
            QCOMPARE(full.at(i), text.at(i));
}

void TestKripto::keyCharactersOutsideRangeIgnored()
{
    const QString text = QStringLiteral("123456789MSJ");
    // Tab, CR, LF and U+015F in the key are skipped, so "1\t2ş3\r\n45" acts as "12345", and a key
    // made only of such characters acts as an empty key.
    QCOMPARE(Crypt2(text, QStringLiteral("1\t2ş3\r\n45")), Crypt2(text, QStringLiteral("12345")));
    QCOMPARE(Crypt2(text, QStringLiteral("\tşğ")), Crypt2(text, QString()));
}

void TestKripto::wrongKeyOrParametersGiveOtherText()
{
    // One wrong key digit, or kOther in place of the defaults, must each be enough to spoil the
    // deciphering.
    const QString enc = Scrypt(QStringLiteral("MSJ"), QStringLiteral("12345"), true);
    QVERIFY(Scrypt(enc, QStringLiteral("12346"), false) != QStringLiteral("MSJ"));
    QVERIFY(Scrypt(enc, QStringLiteral("12345"), false, kOther) != QStringLiteral("MSJ"));
}

void TestKripto::mod95_data()
{
    // Expected results always lie in 0..94, negatives included: -1 gives 94 and -96 gives 94.
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("0") << qint64(0) << 0;
    QTest::newRow("95") << qint64(95) << 0;
    QTest::newRow("-1") << qint64(-1) << 94;
    QTest::newRow("9501") << qint64(9501) << 1;
    QTest::newRow("94") << qint64(94) << 94;
    QTest::newRow("-95") << qint64(-95) << 0;
    QTest::newRow("-96") << qint64(-96) << 94;
    QTest::newRow("int max") << qint64(std::numeric_limits<int>::max()) << int(std::numeric_limits<int>::max() % 95);
    // In C++ the % operator truncates toward zero, so INT_MIN % 95 is negative; adding 95 and
    // reducing again brings it into 0..94.
    QTest::newRow("int min") << qint64(std::numeric_limits<int>::min()) << int(((std::numeric_limits<int>::min() % 95) + 95) % 95);
}

void TestKripto::mod95()
{
    QFETCH(qint64, value);
    QFETCH(int, expected);
    QCOMPARE(Mod95(value), expected);
}

void TestKripto::shortTextsDecipherToEmpty_data()
{
    // Deciphering drops nine leading characters: any text of nine or fewer characters, including
    // plain "MSJ", gives an empty result, and "1234567890" gives one character.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expectedSize");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("one") << "a" << 0;
    QTest::newRow("eight") << "12345678" << 0;
    QTest::newRow("nine") << "123456789" << 0;
    QTest::newRow("ten") << "1234567890" << 1;
    QTest::newRow("plain MSJ") << "MSJ" << 0;
}

void TestKripto::shortTextsDecipherToEmpty()
{
    QFETCH(QString, text);
    QFETCH(int, expectedSize);
    QCOMPARE(Scrypt(text, QStringLiteral("12345"), false).size(), expectedSize);
}

void TestKripto::randomGenerate()
{
    QSet<QString> seen;
    // Draws 200 numbers; each must have nine digits with no leading zero, except the all-zero
    // string.
    for (int i = 0; i < 200; ++i) {
        const QString r = RandomGenerate();
        QCOMPARE(r.size(), 9);
        for (QChar c : r)
            QVERIFY(c.isDigit());
        QVERIFY2(r.at(0) != QLatin1Char('0') || r == QStringLiteral("000000000"),
                 "the number is written without leading zeros");
        seen.insert(r);
    }
    // At most nine of the 200 draws may repeat an earlier one.
    QVERIFY(seen.size() > 190);
}

void TestKripto::parameterTexts_data()
{
    // As the rows show, an empty text keeps the default without error, hex takes 0x or 0X, blanks
    // are trimmed and a leading 0 still means decimal. Each invalid or out-of-range text keeps its
    // default and adds one error, for example 0x100000000 for M, 32 for R, 256 for X, and 0 or
    // 65536 for W.
    QTest::addColumn<QStringList>("texts"); // M, R, X, W
    QTest::addColumn<quint32>("m");
    QTest::addColumn<quint32>("r");
    QTest::addColumn<quint32>("x");
    QTest::addColumn<quint32>("w");
    QTest::addColumn<int>("errors");
    const quint32 dm = KriptoParams::DefaultM, dr = KriptoParams::DefaultR, dx = KriptoParams::DefaultX, dw = KriptoParams::DefaultW;
    QTest::newRow("all empty") << QStringList{"", "", "", ""} << dm << dr << dx << dw << 0;
    QTest::newRow("decimal") << QStringList{"1000", "5", "200", "300"} << 1000u << 5u << 200u << 300u << 0;
    QTest::newRow("hex and blanks") << QStringList{" 0x0FFFFFFF ", "0X1f", "0xff", "0xFFFF"} << 0x0FFFFFFFu << 31u << 255u << 65535u << 0;
    QTest::newRow("leading zero is decimal") << QStringList{"010", "", "", ""} << 10u << dr << dx << dw << 0;
    QTest::newRow("not numbers") << QStringList{"abc", "1.5", "0x", "-1"} << dm << dr << dx << dw << 4;
    QTest::newRow("out of range") << QStringList{"0x100000000", "32", "256", "0"} << dm << dr << dx << dw << 4;
    QTest::newRow("W too large") << QStringList{"", "", "", "65536"} << dm << dr << dx << dw << 1;
}

void TestKripto::parameterTexts()
{
    QFETCH(QStringList, texts);
    QFETCH(quint32, m);
    QFETCH(quint32, r);
    QFETCH(quint32, x);
    QFETCH(quint32, w);
    QFETCH(int, errors);
    QStringList errs;
    // fromTexts appends one message to errs for each rejected text; the test checks only how many
    // there are.
    const KriptoParams p = KriptoParams::fromTexts(texts[0], texts[1], texts[2], texts[3], &errs);
    QCOMPARE(p.M, m);
    QCOMPARE(p.R, r);
    QCOMPARE(p.X, x);
    QCOMPARE(p.W, w);
    QCOMPARE(errs.size(), errors);
}

void TestKripto::defaultsKeepStateBound()
{
    // The defaults must pass the bound check, and both sets below must fail it.
    QVERIFY(KriptoParams::defaults().keepsStateBelow2p31());
    const KriptoParams fullMask{0xFFFFFFFFu, 1u, 0xFFu, 10u};
    const KriptoParams justOver{0x3FFFFFFFu, 1u, 0u, 1u};
    QVERIFY(!fullMask.keepsStateBelow2p31());
    QVERIFY(!justOver.keepsStateBelow2p31());
}

QTEST_GUILESS_MAIN(TestKripto)
#include "tst_kripto.moc"
