// The stored-reply step: declaration fix-up, byte forms, "gelencevap.xml", the top-level
// node rules of the parsed reply.
#include "GumrukWSDL/StoredReply.h"
#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"

#include <QTemporaryDir>
#include <QtTest>

class TestStoredReply : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void declarationFixUp_data();
    void declarationFixUp();
    void byteForms_data();
    void byteForms();
    void topLevelNodes_data();
    void topLevelNodes();
    void wholeStepOnARow();
    void malformedReplyFailsAfterStoring();
};

// fixReplyDeclaration adds encoding="utf-8" to a version 1.0 declaration that has no encoding,
// keeping any blank before "?>". Declarations with an encoding, with another version, or missing
// altogether are left as they are. When both forms occur, only the spaced one changes, even if a
// tight one comes earlier. A declaration after leading text is still changed, and empty input
// stays empty.
void TestStoredReply::declarationFixUp_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tight form") << R"(<?xml version="1.0"?><sonuc/>)" << R"(<?xml version="1.0" encoding="utf-8"?><sonuc/>)";
    QTest::newRow("spaced form keeps its blank") << R"(<?xml version="1.0" ?><sonuc/>)"
                                                 << R"(<?xml version="1.0" encoding="utf-8" ?><sonuc/>)";
    QTest::newRow("already utf-8") << R"(<?xml version="1.0" encoding="utf-8"?><sonuc/>)"
                                   << R"(<?xml version="1.0" encoding="utf-8"?><sonuc/>)";
    QTest::newRow("other encoding") << R"(<?xml version="1.0" encoding="windows-1254"?><a/>)"
                                    << R"(<?xml version="1.0" encoding="windows-1254"?><a/>)";
    QTest::newRow("other version") << R"(<?xml version="1.1"?><a/>)" << R"(<?xml version="1.1"?><a/>)";
    QTest::newRow("no declaration") << "<sonuc><a>1</a></sonuc>" << "<sonuc><a>1</a></sonuc>";
    QTest::newRow("only the first changes") << R"(<?xml version="1.0"?><a><![CDATA[<?xml version="1.0"?>]]></a>)"
                                            << R"(<?xml version="1.0" encoding="utf-8"?><a><![CDATA[<?xml version="1.0"?>]]></a>)";
    QTest::newRow("spaced form wins over an earlier tight one")
        << R"(<?xml version="1.0"?><a>x</a><?xml version="1.0" ?>)"
        << R"(<?xml version="1.0"?><a>x</a><?xml version="1.0" encoding="utf-8" ?>)";
    QTest::newRow("not at the start") << R"( <?xml version="1.0"?><a/>)" << R"( <?xml version="1.0" encoding="utf-8"?><a/>)";
    QTest::newRow("empty") << "" << "";
}

void TestStoredReply::declarationFixUp()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(gumruk::fixReplyDeclaration(text), expected);
}

// replyColumnBytes fixes the declaration and then writes UTF-8. Characters outside the code page
// become '?', while Turkish letters keep their UTF-8 bytes, as in "中ş" giving "?" plus the two
// bytes of ş.
void TestStoredReply::byteForms_data()
{
    QTest::addColumn<QString>("giden");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("Turkish letters as UTF-8") << QStringLiteral("<a>şİğ</a>") << QByteArray("<a>\xc5\x9f\xc4\xb0\xc4\x9f</a>");
    QTest::newRow("outside the code page") << QStringLiteral("<a>中ş</a>") << QByteArray("<a>?\xc5\x9f</a>");
    QTest::newRow("fixed and encoded") << QStringLiteral("<?xml version=\"1.0\"?><a>ü</a>")
                                       << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xc3\xbc</a>");
}

void TestStoredReply::byteForms()
{
    QFETCH(QString, giden);
    QFETCH(QByteArray, reply);
    QCOMPARE(gumruk::replyColumnBytes(giden), reply);
    // The echo keeps every character unless it is reduced too.
    QCOMPARE(gumruk::echoColumnBytes(QStringLiteral("中ş")), QStringLiteral("中ş").toUtf8());
    QCOMPARE(gumruk::echoColumnBytes(QStringLiteral("中ş"), true), QByteArray("?\xc5\x9f"));
}

// The declaration is listed as "xml" and a comment as "#comment", and a prefixed element by its
// local name. An error reply is one whose first or second top-level node is named error in any
// letter case; an Error third is not counted.
void TestStoredReply::topLevelNodes_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("error");
    QTest::newRow("declaration and root") << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><sonuc><Guid>g</Guid></sonuc>")
                                          << QStringList{"xml", "sonuc"} << false;
    QTest::newRow("root only") << QByteArray("<TescilSonuc/>") << QStringList{"TescilSonuc"} << false;
    QTest::newRow("Error after declaration") << QByteArray("<?xml version=\"1.0\"?><Error>x</Error>")
                                             << QStringList{"xml", "Error"} << true;
    QTest::newRow("ERROR alone") << QByteArray("<ERROR/>") << QStringList{"ERROR"} << true;
    QTest::newRow("error in lower case") << QByteArray("<error/>") << QStringList{"error"} << true;
    QTest::newRow("comment first, then Error") << QByteArray("<!-- c --><Error/>") << QStringList{"#comment", "Error"} << true;
    QTest::newRow("Error third is not counted") << QByteArray("<?xml version=\"1.0\"?><!-- c --><Error/>")
                                                << QStringList{"xml", "#comment", "Error"} << false;
    QTest::newRow("prefixed Error") << QByteArray("<ns0:Error xmlns:ns0=\"urn:x\"/>") << QStringList{"Error"} << true;
}

void TestStoredReply::topLevelNodes()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, names);
    QFETCH(bool, error);
    auto doc = gumruk::ReplyDocument::fromBytes(xml);
    QCOMPARE(doc->topLevelCount(), names.size());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(doc->topLevelName(i), names.at(i));
    QCOMPARE(doc->isErrorReply(), error);
}

void TestStoredReply::wholeStepOnARow()
{
    // A temporary SQLite database with one IGHB row, opened through a Dataset so storeReply can
    // write its two columns.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Database db;
    db.setConnection(Database::Engine::SQLite, dir.filePath(QStringLiteral("t.db")));
    db.open();
    db.exec(QStringLiteral("CREATE TABLE IGHB (IGHBID INTEGER PRIMARY KEY, CEVAPXML text, MESAJXML text)"));
    db.exec(QStringLiteral("INSERT INTO IGHB (IGHBID) VALUES (1)"));
    Dataset ds(&db, QStringLiteral("DsIGHB"), {QStringLiteral("SELECT * FROM IGHB")});
    ds.open();

    // A reply item as the provider sends it: the reply document as escaped text.
    auto item = soap::XmlNode::parseDocument(QStringLiteral(
        "<Table><GidenXML>&lt;?xml version=\"1.0\"?&gt;&lt;IGHBSonuc&gt;&lt;Durum&gt;Kabul şİ&lt;/Durum&gt;&lt;/IGHBSonuc&gt;</GidenXML>"
        "<GelenXML>&lt;IGHB&gt;中&lt;/IGHB&gt;</GelenXML></Table>"));
    // In the item, GidenXML carries the reply document, which goes to CEVAPXML, and GelenXML
    // carries the message, which goes to MESAJXML; both arrive as escaped text.
    QVERIFY(item);
    const gumruk::ResultItem reply(item->documentElement());
    QVERIFY(reply.isReply());

    // An earlier file is replaced.
    QFile old(dir.filePath(QStringLiteral("gelencevap.xml")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The old file is 5000 bytes, far longer than the reply, so a write that did not truncate
    // would leave trailing 'x' bytes and fail the comparison.
    old.write(QByteArray(5000, 'x'));
    old.close();

    ds.edit();
    // storeReply runs between edit() and post(), writing both columns on the current row and the
    // file in the given folder.
    auto doc = gumruk::storeReply(ds, QStringLiteral("CEVAPXML"), QStringLiteral("MESAJXML"), reply, dir.path());
    ds.post();

    const QByteArray expected = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><IGHBSonuc><Durum>Kabul şİ</Durum></IGHBSonuc>").toUtf8();
    QFile f(dir.filePath(QStringLiteral("gelencevap.xml")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), expected); // no byte-order mark
    // Closing and reopening reads the row back from the database, so the comparisons see what was
    // stored, not the dataset's buffer.
    ds.close();
    ds.open();
    QCOMPARE(ds.asBytes(QStringLiteral("CEVAPXML")), expected);
    // The message column keeps 中 in UTF-8, unlike the reply's reduction.
    QCOMPARE(ds.asBytes(QStringLiteral("MESAJXML")), QStringLiteral("<IGHB>中</IGHB>").toUtf8());

    QCOMPARE(doc->topLevelCount(), 2);
    QVERIFY(!doc->isErrorReply());
    // secondNodeNamed and childText match names with their case; only findRootUpper matches the
    // upper-cased name, and it returns the same node.
    const soap::XmlNode *root = doc->secondNodeNamed(QStringLiteral("IGHBSonuc"));
    QVERIFY(root);
    QCOMPARE(root->childText(QStringLiteral("Durum")), QStringLiteral("Kabul şİ"));
    QCOMPARE(root->childText(QStringLiteral("durum")), QString());
    QCOMPARE(doc->findRootUpper(QStringLiteral("IGHBSONUC")), root);
    QVERIFY(!doc->secondNodeNamed(QStringLiteral("ighbsonuc")));
}

void TestStoredReply::malformedReplyFailsAfterStoring()
{
    QTemporaryDir dir;
    // The reply "<a><b></a>" is malformed and has no declaration, so its stored bytes match the
    // input.
    auto item = soap::XmlNode::parseDocument(QStringLiteral("<Table><GidenXML>&lt;a&gt;&lt;b&gt;&lt;/a&gt;</GidenXML><GelenXML/></Table>"));
    const gumruk::ResultItem reply(item->documentElement());
    Database db;
    db.setConnection(Database::Engine::SQLite, dir.filePath(QStringLiteral("t.db")));
    db.open();
    db.exec(QStringLiteral("CREATE TABLE R (ID INTEGER PRIMARY KEY, A text, B text)"));
    Dataset ds(&db, QStringLiteral("Ds"), {QStringLiteral("SELECT * FROM R")});
    ds.open();
    // A newly appended row receives the columns before the parse is attempted.
    ds.append();
    try {
        gumruk::storeReply(ds, QStringLiteral("A"), QStringLiteral("B"), reply, dir.path());
        QFAIL("no error");
    } catch (const DovrekError &e) {
        // The parse failure surfaces as a DovrekError of class EDOMParseError.
        QCOMPARE(e.className(), QStringLiteral("EDOMParseError"));
    }
    // The column and gelencevap.xml are both written even though the parse then fails.
    QCOMPARE(ds.asBytes(QStringLiteral("A")), QByteArray("<a><b></a>"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("gelencevap.xml"))));
}

QTEST_GUILESS_MAIN(TestStoredReply)
#include "tst_storedreply.moc"
