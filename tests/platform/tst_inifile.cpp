/*
 * Checks IniFile, which reads section and key values from text or from a file, together with the
 * Ansi code-page codec. Each test builds an IniFile with fromText or the path constructor,
 * sometimes with a Comments mode, and then asks readString (which takes a default for an absent
 * key) or hasKey. The encoding tests write a reference file in plain UTF-8 and a variant in
 * another encoding or quoting. They require every key in kKeys to read the same from both files,
 * in both comment modes. The last test pins the codec's exact bytes in both directions.
 */
#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"

#include <QTemporaryDir>
#include <QtTest>

class TestIniFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsLikeProfileFunctions_data();
    void readsLikeProfileFunctions();
    void trailingComments();
    void ansiFileDecodes();
    void encodingsAndQuotes_data();
    void encodingsAndQuotes();
    void quotesProtectComments_data();
    void quotesProtectComments();
    void ansiRoundTrip_data();
    void ansiRoundTrip();
};

void TestIniFile::readsLikeProfileFunctions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("hasKey");
    // The text mixes CRLF and LF line ends, pads a key and value with blanks ("AutoCloseTime =
    // 23:30 " must read as "23:30"), and repeats key A. It also has an empty value E and a
    // lower-case section looked up as "Other".
    const QString ini = QStringLiteral("[Main]\r\nAutoCloseTime = 23:30 \r\n; comment=x\r\nQ=\"  quoted \"\r\nA=first\r\nA=second\r\nE=\r\n[other]\nk=v ; not a comment\n");
    QTest::newRow("case-insensitive section and key") << ini << "MAIN" << "autoclosetime" << "23:30" << true;
    QTest::newRow("quotes removed, inner blanks kept") << ini << "main" << "Q" << "  quoted " << true;
    QTest::newRow("first of two equal keys") << ini << "Main" << "A" << "first" << true;
    QTest::newRow("empty value") << ini << "Main" << "E" << "" << true;
    // Without whole-line comments, the line "; comment=x" would yield a key "; comment". Here
    // readString must fall back to the default, and hasKey must be false.
    QTest::newRow("comment line is no key") << ini << "Main" << "; comment" << "dflt" << false;
    QTest::newRow("raw value keeps semicolon") << ini << "Other" << "k" << "v ; not a comment" << true;
    QTest::newRow("missing section") << ini << "Nope" << "k" << "dflt" << false;
    // A pair that comes before the first section header belongs to no section, so [s] stays empty.
    QTest::newRow("key before any section is ignored") << QStringLiteral("k=v\n[s]\n") << "s" << "k" << "dflt" << false;
}

void TestIniFile::readsLikeProfileFunctions()
{
    QFETCH(QString, text);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QFETCH(bool, hasKey);
    const IniFile ini = IniFile::fromText(text);
    // Together with hasKey, this tells an empty value (row "empty value": "" and true) from a
    // missing key ("dflt" and false).
    QCOMPARE(ini.readString(section, key, QStringLiteral("dflt")), expected);
    QCOMPARE(ini.hasKey(section, key), hasKey);
}

void TestIniFile::trailingComments()
{
    // With AlsoTrailing, "1   ; note" loses its comment and the blanks before it. "p;q" has no
    // blank before its ';' and is expected back whole. In the quoted z, the " ;" is kept.
    const IniFile ini = IniFile::fromText(QStringLiteral("[a]\nx=1   ; note\ny=p;q\nz=\"v ; kept\"\n"), IniFile::Comments::AlsoTrailing);
    QCOMPARE(ini.readString("a", "x"), QStringLiteral("1"));
    QCOMPARE(ini.readString("a", "y"), QStringLiteral("p;q"));
    QCOMPARE(ini.readString("a", "z"), QStringLiteral("v ; kept"));
}

void TestIniFile::ansiFileDecodes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ini");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is written in the code page, not UTF-8, so the path constructor must decode those
    // bytes to return the Turkish letters. The lower-case section and key names also test
    // case-insensitive lookup.
    f.write(Ansi::fromUnicode(QStringLiteral("[Adresler]\nK=İşğü\n")));
    f.close();
    const IniFile ini(path);
    QVERIFY(ini.exists());
    QCOMPARE(ini.readString("adresler", "k"), QStringLiteral("İşğü"));
    // A path with no file behind it still constructs an IniFile; exists() reports the absence.
    QVERIFY(!IniFile(dir.filePath("missing.ini")).exists());
}

namespace {

// The INI files the program reads, with values that an encoding or a quote could spoil.
const QString kPlain = QStringLiteral("[Adresler]\r\n"
                                      "KontrolHizmetiWSAdres=https://ws.örnek.gov.tr:8443/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS\r\n"
                                      "IGHBWSAdres=https://ws.gtb.gov.tr:8443/EXT/Gumruk/EGE/Provider/IGHB\r\n"
                                      "[Main]\r\n"
                                      "AutoCloseTime=18:30\r\n"
                                      "[Ayarlar]\r\n"
                                      "KullaniciAdi=müşavir İŞĞ\r\n"
                                      "Sifre=p a;s\r\n");
// Each pair is read from both files in encodingsAndQuotes; plain.ini must give a non-empty value
// for every one.
const QList<QPair<QString, QString>> kKeys = {
    {"Adresler", "KontrolHizmetiWSAdres"}, {"Adresler", "IGHBWSAdres"}, {"Main", "AutoCloseTime"},
    {"Ayarlar", "KullaniciAdi"}, {"Ayarlar", "Sifre"}};

// Every value of the file between the given quotes.
QString quoted(const QString &text, QChar quote)
{
    // Only lines whose '=' comes after at least one character are wrapped, so section headers and
    // the empty piece after the final CRLF stay as they are. For example, with a single quote,
    // "Sifre=p a;s" becomes "Sifre='p a;s'".
    QStringList lines = text.split(QStringLiteral("\r\n"));
    for (QString &l : lines) {
        const qsizetype eq = l.indexOf(QLatin1Char('='));
        if (eq > 0)
            l = l.left(eq + 1) + quote + l.mid(eq + 1) + quote;
    }
    return lines.join(QStringLiteral("\r\n"));
}

QByteArray utf16(const QString &text, bool bigEndian)
{
    // The byte-order mark comes first, then each UTF-16 code unit of the QString as two bytes in
    // the chosen order. For example, 'ö' (U+00F6) gives F6 00 little-endian and 00 F6 big-endian.
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return out;
}

} // namespace

// As Windows editors and the profile functions write them, the files give the values of the
// plain UTF-8 file.
void TestIniFile::encodingsAndQuotes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-16LE with BOM") << utf16(kPlain, false);
    QTest::newRow("UTF-16BE with BOM") << utf16(kPlain, true);
    // The three bytes EF BB BF are the UTF-8 byte-order mark; without it, this row would be the
    // same as plain.ini.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + kPlain.toUtf8();
    QTest::newRow("single quotes") << quoted(kPlain, QLatin1Char('\'')).toUtf8();
    QTest::newRow("double quotes") << quoted(kPlain, QLatin1Char('"')).toUtf8();
    // Combines a UTF-16 decoding with quote removal in one file.
    QTest::newRow("UTF-16LE, single quotes") << utf16(quoted(kPlain, QLatin1Char('\'')), false);
}

void TestIniFile::encodingsAndQuotes()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const auto write = [&dir](const QString &name, const QByteArray &content) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    // plain.ini is the reference that every variant row is compared with.
    write(QStringLiteral("plain.ini"), kPlain.toUtf8());
    write(QStringLiteral("other.ini"), bytes);
    for (const IniFile::Comments comments : {IniFile::Comments::WholeLine, IniFile::Comments::AlsoTrailing}) {
        const IniFile plain(dir.filePath(QStringLiteral("plain.ini")), comments);
        const IniFile other(dir.filePath(QStringLiteral("other.ini")), comments);
        for (const auto &[section, key] : kKeys) {
            // This guard keeps the next comparison from passing with both files reading empty.
            QVERIFY(!plain.readString(section, key).isEmpty());
            // The default "yok" makes a key missing from other.ini show up as a mismatch, not as
            // an empty value.
            QCOMPARE(other.readString(section, key, QStringLiteral("yok")), plain.readString(section, key));
        }
    }
}

// With trailing comments, a value in either kind of quotes keeps its " ;", also when a
// comment follows it; quotes that do not enclose the value stay.
void TestIniFile::quotesProtectComments_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("double") << "k=\"a ;b\"" << "a ;b";
    QTest::newRow("single") << "k='a ;b'" << "a ;b";
    // The comment after the closing quote is cut, and the " ;" inside the quotes stays.
    QTest::newRow("single, then a comment") << "k='a ;b'   ; not" << "a ;b";
    // The enclosing quotes are the first and last characters of the value part; the apostrophe
    // between them is kept.
    QTest::newRow("quote inside") << "k='it's ;x'  ; not" << "it's ;x";
    QTest::newRow("quote kinds differ") << "k='a\"" << "'a\"";
    // The quote encloses nothing, so the trailing comment is cut at " ;": "'a ; b" leaves "'a".
    QTest::newRow("only an opening quote") << "k='a ; b" << "'a";
    QTest::newRow("a lone quote") << "k='" << "'";
    QTest::newRow("empty quotes") << "k=''" << "";
}

void TestIniFile::quotesProtectComments()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    // Each row's line is placed under a section [s] and ended with a newline before parsing.
    const IniFile ini = IniFile::fromText(QStringLiteral("[s]\n") + line + QLatin1Char('\n'), IniFile::Comments::AlsoTrailing);
    QCOMPARE(ini.readString("s", "k"), expected);
}

void TestIniFile::ansiRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("turkish letters") << QStringLiteral("ĞİŞğış") << QByteArray("\xD0\xDD\xDE\xF0\xFD\xFE");
    QTest::newRow("latin-1 part") << QStringLiteral("çÇöÖüÜ") << QByteArray("\xE7\xC7\xF6\xD6\xFC\xDC");
    QTest::newRow("euro and quotes") << QStringLiteral("€“”") << QByteArray("\x80\x93\x94");
}

void TestIniFile::ansiRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    // Both directions must match byte for byte, so the mapping round-trips for these characters.
    QCOMPARE(Ansi::fromUnicode(text), bytes);
    QCOMPARE(Ansi::toUnicode(bytes), text);
    // Characters outside the code page become '?', letters it replaces (Ð, Ý) too.
    QCOMPARE(Ansi::fromUnicode(QStringLiteral("a\u4E2DÐÝ😀")), QByteArray("a????"));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
