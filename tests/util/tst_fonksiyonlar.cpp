/*
 * Tests the program's helper functions: an MD5 digest over QString code units, decimal-separator
 * and file-name text fixes, zero padding, Base64 file encoding and decoding, and address lookups
 * through a data module. Most checks are data-driven: each _data slot builds named rows, and the
 * matching slot fetches one row per run. initTestCase creates a temporary app folder and data
 * module and inserts five ADRES rows, which the lookup tests read and count. The file tests share
 * one temporary folder for their inputs and decoded outputs.
 */
#include "util/MD_5.h"
#include "util/fonksiyonlar.h"

#include "data/DataModule1.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "support/FixtureDb.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Gives the reference digest as lowercase hex, so MD5's string, converted to Latin-1 bytes, must
// be lowercase too to compare equal.
QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Because 37 is odd, any 256 consecutive indices give every byte value once (i=0 gives 11, i=1
// gives 48). Binary data like this shows that encoding round-trips bytes, not only text.
QByteArray patternBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 37 + 11) & 0xFF); // every byte value, not text
    return b;
}

// A failed check here returns from this helper only. The calling test goes on, but it is already
// marked failed.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// The marker makes a missing output file fail against every expected content, including empty
// data, where an unopened file's readAll would also be empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}
}

// QtTest runs the private slots in declaration order, so initTestCase has filled the database
// before the lookup tests run.
class TestFonksiyonlar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void md5Latin1IsStandard_data();
    void md5Latin1IsStandard();
    void md5HighByteOredIntoNext_data();
    void md5HighByteOredIntoNext();
    void md5MessageWords();

    void ondNokta_data();
    void ondNokta();
    void ondalikNoktaToSystem_data();
    void ondalikNoktaToSystem();
    void dosyaAdiDuzenle_data();
    void dosyaAdiDuzenle();
    void fill0_data();
    void fill0();

    void encodeFileLayout_data();
    void encodeFileLayout();
    void encodeFileExamples();
    void decodeFileSkipsForeignCharacters_data();
    void decodeFileSkipsForeignCharacters();
    void decodeFileOverwritesAndCreates();
    void fileErrorsRaise();

    void vergiNoGetir_data();
    void vergiNoGetir();
    void vergiNoGetirEmptyIdMakesNoQuery();
    void openCloseAdoQuery();

private:
    // Each encode row writes its own in_N and out_N files. The decode rows all reuse dec.bin, so
    // each run must replace what the previous row wrote.
    QTemporaryDir m_tmp;
    // One data module for the lookups: creating it runs the whole schema step.
    std::unique_ptr<TempAppDir> m_app;
    // cleanupTestCase releases this before m_app, the folder it was created from.
    std::unique_ptr<TDM1> m_dm;
};

// Ids 1, 2, 3, 4 and 7 cover a padded value, blanks only, NULL, an empty string and a short value.
// vergiNoGetir expects exactly these five rows.
void TestFonksiyonlar::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_app = std::make_unique<TempAppDir>();
    QVERIFY(m_app->isValid());
    m_dm = m_app->createDataModule();
    m_dm->TarvoDB.exec(QStringLiteral("INSERT INTO ADRES (ADRESID, VERGINO) VALUES (1, ' 1234567890 ')"));
    m_dm->TarvoDB.exec(QStringLiteral("INSERT INTO ADRES (ADRESID, VERGINO) VALUES (2, '   ')"));
    m_dm->TarvoDB.exec(QStringLiteral("INSERT INTO ADRES (ADRESID, VERGINO) VALUES (3, NULL)"));
    m_dm->TarvoDB.exec(QStringLiteral("INSERT INTO ADRES (ADRESID, VERGINO) VALUES (4, '')"));
    m_dm->TarvoDB.exec(QStringLiteral("INSERT INTO ADRES (ADRESID, VERGINO) VALUES (7, '42')"));
}

void TestFonksiyonlar::cleanupTestCase()
{
    m_dm.reset();
    m_app.reset();
}

// ---------------------------------------------------------------- MD5

void TestFonksiyonlar::md5Latin1IsStandard_data()
{
    QTest::addColumn<QString>("text");
    // A null QString must hash like zero bytes, so MD5 must treat a null string like an empty one.
    QTest::newRow("empty") << QString();
    QTest::newRow("abc") << "abc";
    QTest::newRow("latin-1 letters") << QStringLiteral("çöüÇÖÜ ÿ\u00A0\u00FF");
    QTest::newRow("control characters") << QStringLiteral("\t\r\n\x01");
    // Lengths around the 55/56/64-byte padding boundaries and several blocks.
    for (int n : {55, 56, 57, 63, 64, 65, 119, 120, 1000})
        QTest::addRow("length %d", n) << QString(n, QLatin1Char('a' + n % 26));
}

// For text with every code unit at or below U+00FF, MD5 must equal the standard digest of the
// Latin-1 bytes. The length rows cover one, two and many 64-byte blocks.
void TestFonksiyonlar::md5Latin1IsStandard()
{
    QFETCH(QString, text);
    QCOMPARE(MD5(text).toLatin1(), md5Hex(text.toLatin1()));
}

void TestFonksiyonlar::md5HighByteOredIntoNext_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes"); // the message bytes the digest must equal
    // U+015F: byte 5F, and 01 OR-ed into the next byte ('b' 62 -> 63).
    QTest::newRow("s-cedilla at index 0") << QStringLiteral("şb") << QByteArray("\x5F\x63");
    // At index 3 the high byte falls off the word.
    QTest::newRow("s-cedilla at index 3") << QStringLiteral("abcş") << QByteArray("abc\x5F");
    // The second ş gains nothing from the first, because 5F already has bit 01. Its own 01 then
    // turns 'x' (78) into 79.
    QTest::newRow("two in a row") << QStringLiteral("şşxy") << QByteArray("\x5F\x5F\x79y");
    // ğ (U+011F) gives 1F and ı (U+0131) gives 31. Each OR-s 01 into an 'a' (61) that already has
    // it, and 'b' at index 4 starts a new word.
    QTest::newRow("g-breve and dotless i") << QStringLiteral("ğaıab") << QByteArray("\x1F\x61\x31\x61" "b");
    // U+20AC: byte AC, and 20 OR-ed into 'a' (61), which already has that bit.
    QTest::newRow("high byte 20") << QStringLiteral("\u20ACa") << QByteArray("\xAC\x61");
}

void TestFonksiyonlar::md5HighByteOredIntoNext()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // Each code unit contributes exactly one message byte; the high byte never adds one.
    QCOMPARE(bytes.size(), text.size());
    QCOMPARE(MD5(text).toLatin1(), md5Hex(bytes));
    // Not the digest of the Windows-1254 or UTF-8 bytes.
    QVERIFY(MD5(text).toLatin1() != md5Hex(text.toUtf8()));
}

// The words are little-endian: ş puts 5F in byte 0, and its high byte 01 is OR-ed with the 80
// padding byte in byte 1, giving 0x815F. Word 14 holds the length in bits, 1 × 8 = 8.
void TestFonksiyonlar::md5MessageWords()
{
    // A code unit above U+00FF as the last character: its high byte mixes with the closing 80.
    const QVector<uint32_t> w = Md5Detail::str2blks_MD5(QStringLiteral("ş"));
    QCOMPARE(w.size(), 16);
    QCOMPARE(w[0], 0x815Fu);
    QCOMPARE(w[14], 8u);
    QCOMPARE(w[15], 0u);
    // 56 code units need a second block: (56 + 8) div 64 + 1 = 2.
    QCOMPARE(Md5Detail::str2blks_MD5(QString(56, QLatin1Char('a'))).size(), 32);
    // 55 code units: (55 + 8) div 64 + 1 = 1 block, so 16 words.
    QCOMPARE(Md5Detail::str2blks_MD5(QString(55, QLatin1Char('a'))).size(), 16);
    // rhex prints a word's bytes lowest first, each as two hex digits, so 67452301 comes out as 01
    // 23 45 67.
    QCOMPARE(Md5Detail::rhex(0x67452301u), QStringLiteral("01234567"));
    // add wraps modulo 2^32.
    QCOMPARE(Md5Detail::add(0xFFFFFFFFu, 2u), 1u);
    // rol moves the top bit round to bit 0: 80000001 becomes 00000003.
    QCOMPARE(Md5Detail::rol(0x80000001u, 1), 3u);
}

// ---------------------------------------------------------------- text helpers

void TestFonksiyonlar::ondNokta_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    // OndNokta turns each comma into a point and leaves existing points, signs and blanks as they
    // are.
    QTest::newRow("only the comma") << "1,234.50" << "1.234.50";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks and sign kept") << " -1,5 " << " -1.5 ";
    QTest::newRow("several commas") << ",,1," << "..1.";
}

void TestFonksiyonlar::ondNokta()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(OndNokta(in), out);
}

void TestFonksiyonlar::ondalikNoktaToSystem_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("out");
    // Both points and commas become the separator, so with "," the thousands point becomes a comma
    // too.
    QTest::newRow("turkish separator") << "1.234,50" << "," << "1,234,50";
    QTest::newRow("point separator") << "1.234,50" << "." << "1.234.50";
    QTest::newRow("empty") << "" << "," << "";
    QTest::newRow("nothing to replace") << "12 TL" << "," << "12 TL";
}

void TestFonksiyonlar::ondalikNoktaToSystem()
{
    QFETCH(QString, in);
    QFETCH(QString, separator);
    QFETCH(QString, out);
    QCOMPARE(OndalikNoktaToStytem(in, separator), out);
    const QString sys = QLocale::system().decimalPoint();
    // Without a second argument, the result must match a call given the system locale's decimal
    // point.
    QCOMPARE(OndalikNoktaToStytem(in), OndalikNoktaToStytem(in, sys));
}

void TestFonksiyonlar::dosyaAdiDuzenle_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("five characters") << "a*b=c?d/e\\f" << "a_b_c_d_e_f";
    QTest::newRow("colon and blanks kept") << "AB: 1 2" << "AB: 1 2";
    // Slashes become underscores, so the dots stay but no longer name parent folders.
    QTest::newRow("no folders from a reference") << "../../etc/x" << ".._.._etc_x";
    QTest::newRow("empty") << "" << "";
}

void TestFonksiyonlar::dosyaAdiDuzenle()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(DosyaAdiDuzenle(in), out);
}

void TestFonksiyonlar::fill0_data()
{
    QTest::addColumn<int>("deger");
    QTest::addColumn<int>("basamak");
    QTest::addColumn<QString>("out");
    // Fill0 pads with '0' on the left up to basamak characters and keeps only the first basamak
    // characters of a longer number. -5 to width 4 gives 00-5, and 123 to width 2 gives 12.
    QTest::newRow("padded") << 7 << 2 << "07";
    QTest::newRow("exact") << 2024 << 4 << "2024";
    QTest::newRow("minus sign padded in front") << -5 << 4 << "00-5";
    QTest::newRow("longer keeps leading digits") << 123 << 2 << "12";
    QTest::newRow("zero digits") << 5 << 0 << "";
    QTest::newRow("zero") << 0 << 3 << "000";
    QTest::newRow("255 digits") << 1 << 255 << QString(254, QLatin1Char('0')) + QLatin1Char('1');
}

void TestFonksiyonlar::fill0()
{
    QFETCH(int, deger);
    QFETCH(int, basamak);
    QFETCH(QString, out);
    // basamak arrives as a quint8, so 255 is the widest width and the last row tests it.
    QCOMPARE(Fill0(deger, quint8(basamak)), out);
}

// ---------------------------------------------------------------- Base64 files

void TestFonksiyonlar::encodeFileLayout_data()
{
    // The lengths sit around 57 bytes (one 76-character line) and its multiples, and around the
    // 3-byte groups within the last line.
    QTest::addColumn<int>("length");
    for (int n : {0, 1, 2, 3, 4, 55, 56, 57, 58, 59, 60, 113, 114, 115, 116, 170, 171, 172, 57 * 20, 57 * 20 + 1})
        QTest::addRow("%d bytes", n) << n;
}

void TestFonksiyonlar::encodeFileLayout()
{
    QFETCH(int, length);
    const QByteArray data = patternBytes(length);
    const QString path = m_tmp.filePath(QStringLiteral("in_%1.bin").arg(length));
    writeFile(path, data);
    const QByteArray text = EncodeFile(path);

    // Each full 57-byte line becomes 76 characters plus CR LF, 78 in all. A remainder r adds 4 ×
    // ((r + 2) / 3) characters with no line end. For example, 58 bytes gives 78 + 4 = 82.
    const int fullLines = length / 57;
    const int rest = length % 57;
    const int lastLine = rest == 0 ? 0 : 4 * ((rest + 2) / 3);
    QCOMPARE(text.size(), fullLines * 78 + lastLine);
    for (int i = 0; i < fullLines; ++i)
        QCOMPARE(text.mid(i * 78 + 76, 2), QByteArray("\r\n"));
    // CR LF only there; the last short line has none.
    QCOMPARE(int(text.count("\r\n")), fullLines);
    QVERIFY(!text.mid(fullLines * 78).contains('\r'));
    QVERIFY(!text.mid(fullLines * 78).contains('\n'));
    // With the line ends removed, the text must be standard padded Base64.
    QCOMPARE(QByteArray(text).replace("\r\n", ""), data.toBase64());

    // And back through a file.
    const QString out = m_tmp.filePath(QStringLiteral("out_%1.bin").arg(length));
    DecodeFile(text, out);
    QCOMPARE(readFile(out), data);
}

void TestFonksiyonlar::encodeFileExamples()
{
    const QString path = m_tmp.filePath(QStringLiteral("ex.bin"));
    // A file of exactly 57 bytes gives one full line ending in CR LF and no empty line after it.
    writeFile(path, QByteArray(57, 'a'));
    QByteArray t = EncodeFile(path);
    QCOMPARE(t.size(), 78);
    QVERIFY(t.endsWith("\r\n"));

    writeFile(path, QByteArray(58, 'a'));
    t = EncodeFile(path);
    QCOMPARE(t.size(), 82);
    QVERIFY(t.endsWith("YQ=="));
    QCOMPARE(t.mid(76, 2), QByteArray("\r\n"));

    writeFile(path, QByteArray("ab"));
    QCOMPARE(EncodeFile(path), QByteArray("YWI="));

    writeFile(path, QByteArray());
    QCOMPARE(EncodeFile(path), QByteArray());
}

void TestFonksiyonlar::decodeFileSkipsForeignCharacters_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    // 116 bytes make two full lines plus 2 bytes, so the text has both line ends and padding.
    const QByteArray data = patternBytes(116);
    const QByteArray plain = data.toBase64();
    QTest::newRow("plain") << plain << data;
    QTest::newRow("CR LF lines") << EncodeBase64Lines(data) << data;
    QTest::newRow("LF only and blanks") << QByteArray(plain).insert(76, "\n ").insert(20, "  \t") << data;
    // The skipped characters include '-' and '_', the URL-safe Base64 letters, and non-ASCII
    // bytes.
    QTest::newRow("other bytes") << QByteArray(plain).insert(10, "*-_.\xC3\xA7\x80").insert(3, "\"") << data;
    // "=" is skipped like any foreign character: "YQYWI" is one stream of 30 bits.
    QTest::newRow("padding in the middle") << QByteArray("YQ==YWI=") << QByteArray("a\x06\x16");
    QTest::newRow("no padding") << QByteArray("YWI") << QByteArray("ab");
    // A lone Z gives only 6 bits, fewer than one byte, so it adds nothing.
    QTest::newRow("one leftover character gives no byte") << QByteArray("YWJj\r\nZ") << QByteArray("abc");
    QTest::newRow("empty text") << QByteArray() << QByteArray();
    QTest::newRow("nothing of the alphabet") << QByteArray("==\r\n** ") << QByteArray();
}

void TestFonksiyonlar::decodeFileSkipsForeignCharacters()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    const QString out = m_tmp.filePath(QStringLiteral("dec.bin"));
    DecodeFile(text, out);
    QCOMPARE(readFile(out), bytes);
}

// Decoding truncates an existing file: 1000 bytes become the 2 decoded ones. Empty text still
// leaves an empty file at the path.
void TestFonksiyonlar::decodeFileOverwritesAndCreates()
{
    const QString out = m_tmp.filePath(QStringLiteral("over.bin"));
    writeFile(out, QByteArray(1000, 'z'));
    DecodeFile("YWI=", out);
    QCOMPARE(readFile(out), QByteArray("ab"));
    DecodeFile(QByteArray(), out);
    QVERIFY(QFile::exists(out));
    QCOMPARE(readFile(out), QByteArray());
}

// Both directions report file failures as DovrekError. A missing input names its path in the
// message, and a missing output folder is not created.
void TestFonksiyonlar::fileErrorsRaise()
{
    const QString missing = m_tmp.filePath(QStringLiteral("yok.bin"));
    try {
        EncodeFile(missing);
        QFAIL("reading a missing file must raise");
    } catch (const DovrekError &e) {
        QVERIFY(e.message().contains(missing));
    }
    const QString noFolder = m_tmp.filePath(QStringLiteral("klasor-yok/x.pdf"));
    QVERIFY_THROWS_EXCEPTION(DovrekError, DecodeFile("YWI=", noFolder));
}

// ---------------------------------------------------------------- database lookups

void TestFonksiyonlar::vergiNoGetir_data()
{
    QTest::addColumn<QString>("adresId");
    QTest::addColumn<QString>("expected");
    // A stored value comes back untrimmed. Blank, NULL and empty values give "x", while a missing
    // row or an empty id gives an empty string.
    QTest::newRow("stored, untrimmed") << "1" << " 1234567890 ";
    QTest::newRow("blank") << "2" << "x";
    QTest::newRow("null") << "3" << "x";
    QTest::newRow("empty text") << "4" << "x";
    QTest::newRow("missing row") << "99" << "";
    QTest::newRow("empty id") << "" << "";
    // Bound, not joined: text that would change the statement finds nothing.
    QTest::newRow("injection attempt") << "1 OR 1=1" << "";
    QTest::newRow("second statement") << "99; DELETE FROM ADRES" << "";
}

void TestFonksiyonlar::vergiNoGetir()
{
    QFETCH(QString, adresId);
    QFETCH(QString, expected);
    QCOMPARE(VergiNoGetir(m_dm->QryGenelForAdres, adresId), expected);
    // The lookup must leave the shared query closed, so the next row can reuse it.
    QVERIFY(!m_dm->QryGenelForAdres.isActive());
    // Nothing was deleted by the odd ids.
    std::unique_ptr<Dataset> q;
    QVERIFY(OpenADOQuery(m_dm->TarvoDB, q, QStringLiteral("SELECT COUNT(*) AS N FROM ADRES")));
    // Five rows after every row, including the odd ids, shows that the bound id changed no data.
    QCOMPARE(q->asInteger(QStringLiteral("N")), 5);
    CloseADOQuery(q);
}

// A data module whose connection is never opened shows that an empty id returns "" before any
// query runs, while a real id reaches the database and raises.
void TestFonksiyonlar::vergiNoGetirEmptyIdMakesNoQuery()
{
    TempAppDir app(false);
    auto dm = app.newDataModule(); // connection never opened: any query would raise
    QCOMPARE(VergiNoGetir(dm->QryGenelForAdres, QString()), QString());
    QVERIFY_THROWS_EXCEPTION(DovrekError, VergiNoGetir(dm->QryGenelForAdres, QStringLiteral("1")));
}

void TestFonksiyonlar::openCloseAdoQuery()
{
    std::unique_ptr<Dataset> q;
    // Named parameters are bound from the list, here ID = 7, the row holding '42'.
    QVERIFY(OpenADOQuery(m_dm->TarvoDB, q, QStringLiteral("SELECT VERGINO FROM ADRES WHERE ADRESID = :ID"),
                         {{QStringLiteral("ID"), 7}}));
    QVERIFY(q);
    QCOMPARE(q->recordCount(), 1);
    QCOMPARE(q->asString(QStringLiteral("VERGINO")), QStringLiteral("42"));
    CloseADOQuery(q);
    // CloseADOQuery releases the dataset and leaves the pointer null.
    QVERIFY(!q);

    // A failing statement: false, no message, and the query still exists to be released.
    QVERIFY(!OpenADOQuery(m_dm->TarvoDB, q, QStringLiteral("SELECT * FROM TABLO_YOK")));
    // Even on failure the dataset stays allocated, so the caller must still close it.
    QVERIFY(q);
    QVERIFY(!q->isActive());
    CloseADOQuery(q);
    QVERIFY(!q);
    CloseADOQuery(q); // twice is harmless
}

// Builds main around a QCoreApplication with no GUI. The moc include after it is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestFonksiyonlar)
#include "tst_fonksiyonlar.moc"
