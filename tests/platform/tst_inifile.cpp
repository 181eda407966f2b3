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
    const QString ini = QStringLiteral("[Main]\r\nAutoCloseTime = 23:30 \r\n; comment=x\r\nQ=\"  quoted \"\r\nA=first\r\nA=second\r\nE=\r\n[other]\nk=v ; not a comment\n");
    QTest::newRow("case-insensitive section and key") << ini << "MAIN" << "autoclosetime" << "23:30" << true;
    QTest::newRow("quotes removed, inner blanks kept") << ini << "main" << "Q" << "  quoted " << true;
    QTest::newRow("first of two equal keys") << ini << "Main" << "A" << "first" << true;
    QTest::newRow("empty value") << ini << "Main" << "E" << "" << true;
    QTest::newRow("comment line is no key") << ini << "Main" << "; comment" << "dflt" << false;
    QTest::newRow("raw value keeps semicolon") << ini << "Other" << "k" << "v ; not a comment" << true;
    QTest::newRow("missing section") << ini << "Nope" << "k" << "dflt" << false;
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
    QCOMPARE(ini.readString(section, key, QStringLiteral("dflt")), expected);
    QCOMPARE(ini.hasKey(section, key), hasKey);
}

void TestIniFile::trailingComments()
{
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
    f.write(Ansi::fromUnicode(QStringLiteral("[Adresler]\nK=İşğü\n")));
    f.close();
    const IniFile ini(path);
    QVERIFY(ini.exists());
    QCOMPARE(ini.readString("adresler", "k"), QStringLiteral("İşğü"));
    QVERIFY(!IniFile(dir.filePath("missing.ini")).exists());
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
    QCOMPARE(Ansi::fromUnicode(text), bytes);
    QCOMPARE(Ansi::toUnicode(bytes), text);
    // Characters outside the code page become '?', letters it replaces (Ð, Ý) too.
    QCOMPARE(Ansi::fromUnicode(QStringLiteral("a\u4E2DÐÝ😀")), QByteArray("a????"));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
