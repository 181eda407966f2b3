// The SOAP runtime: raw XML elements, the message-object writer and reader, the envelope
// and the HTTP transport against a loopback fake service.
#include "platform/http/HttpClient.h"
#include "platform/soap/SoapClient.h"
#include "platform/soap/SoapObject.h"
#include "platform/soap/XmlData.h"
#include "support/FakeSoapServer.h"

#include <QElapsedTimer>
#include <QStringEncoder>
#include <QXmlStreamWriter>
#include <QtTest>

using namespace soap;

Q_DECLARE_METATYPE(FakeReply)

namespace {

const char NsA[] = "urn:a";
const char NsB[] = "urn:b";

extern const ClassDesc Item2;
extern const ClassDesc ItemCls;
extern const ClassDesc Inner;

const ClassDesc Outer{
    .name = "Outer",
    .ns = NsA,
    .props = {
        text("Ref", Optional | Unqualified),
        text("Opt", Optional),
        text("Req"),
        integer("Count"),
        integer("OptCount", Optional),
        decimal("Amount"),
        dateTime("When"),
        object("Inner", &Inner, Required, NsB),
        list("Items", &ItemCls, "Item"),
        list("OptItems", &ItemCls, "Item", Optional),
        stringList("Tags", "Tag"),
        raw("Blob", Optional, NsB),
        boolean("Flag"),
    }};
const ClassDesc Inner{.name = "Inner", .ns = NsB, .props = {text("X", Optional), text("Y")}};
// The "2" rule: Item2 carries the properties under the type name "Item"; Item derives.
const ClassDesc Item2{.name = "Item2", .xmlType = "Item", .ns = NsA, .props = {text("Name", Optional), integer("No")}};
const ClassDesc ItemCls{.name = "Item", .ns = NsA, .base = &Item2};

QString write(const SoapObject &obj, const QString &ns, const QString &name)
{
    QString s;
    QXmlStreamWriter w(&s);
    XmlOut out(w);
    writeObject(out, ns, name, obj);
    return s;
}

std::unique_ptr<XmlNode> parse(const QString &text)
{
    QString error;
    auto doc = XmlNode::parseDocument(text, &error);
    if (!doc)
        qWarning() << error;
    return doc;
}

// The transport as the program has it: every call through one kept handle.
http::Client &keptClient()
{
    static http::Client client;
    return client;
}

http::HttpOptions quick()
{
    http::HttpOptions o;
    o.client = &keptClient();
    o.timeoutMs = 5000;
    return o;
}

} // namespace

class TestSoapRuntime : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rawLoadAndText();
    void rawReadFromAnswerElement_data();
    void rawReadFromAnswerElement();
    void rawCopyKeepsPrefixesAndDeclarations();
    void parseBytesInBlocks_data();
    void parseBytesInBlocks();
    void rawWrittenInsideItsElement();
    void deepDocuments_data();
    void deepDocuments();
    void deepTreeWalks();
    void textAndWhitespaceKept_data();
    void textAndWhitespaceKept();
    void objectWriteRules();
    void objectWriteOptionalAfterAssigned();
    void objectOwnershipAndKinds();
    void dateTimeForm();
    void readObjectFromAnswer();

    void envelopeAndHeaders();
    void basicCredentialsOnlyWhenAsked();
    void proxyExactlyAsConfigured();
    void proxyTakenApart_data();
    void proxyTakenApart();
    void proxyCredentialsOnTheWire_data();
    void proxyCredentialsOnTheWire();
    void refusedProxyShowsNoSecret_data();
    void refusedProxyShowsNoSecret();
    void errorTextCleaned_data();
    void errorTextCleaned();
    void environmentProxyIgnored();
    void answerErrors_data();
    void answerErrors();
    void closedPortAndDroppedConnection();
    void displayUrlDropsUserInformation_data();
    void displayUrlDropsUserInformation();
    void timeOut();
    void answerCapped();
    void readBackIntoRawParameter();
};

// ---- raw XML element ---------------------------------------------------------------------

void TestSoapRuntime::rawLoadAndText()
{
    XmlData d;
    QVERIFY(!d.hasNode());
    QCOMPARE(d.xml(), QString());
    d.loadFromXml(QStringLiteral("<?xml version=\"1.0\"?><Root>QUJD</Root>"));
    QVERIFY(d.hasNode());
    QCOMPARE(d.node()->localName(), QStringLiteral("Root"));
    QCOMPARE(d.xml(), QStringLiteral("<Root>QUJD</Root>"));
    // Not well-formed text is an error, the element stays as it was.
    QVERIFY_THROWS_EXCEPTION(DovrekError, d.loadFromXml(QStringLiteral("<Root><a></Root>")));
    QCOMPARE(d.xml(), QStringLiteral("<Root>QUJD</Root>"));
}

void TestSoapRuntime::rawReadFromAnswerElement_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected"); // "" : the element keeps its earlier node
    QTest::newRow("one element") << "<Root><Response><Guid>g</Guid></Response></Root>"
                                 << "<Response><Guid>g</Guid></Response>";
    QTest::newRow("whitespace around one element") << "<Root>\n  <Error><Message>m</Message></Error>\n</Root>"
                                                    << "<Error><Message>m</Message></Error>";
    QTest::newRow("two elements") << "<Root><Response/><Error/></Root>" << "";
    QTest::newRow("text beside an element") << "<Root>x<Response/></Root>" << "";
    QTest::newRow("text only") << "<Root>just text</Root>" << "";
    QTest::newRow("empty") << "<Root/>" << "";
    QTest::newRow("whitespace only") << "<Root>  \n </Root>" << "";
}

void TestSoapRuntime::rawReadFromAnswerElement()
{
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    auto doc = parse(answer);
    QVERIFY(doc);
    XmlData fresh;
    fresh.readFromElement(*doc->documentElement());
    QCOMPARE(fresh.xml(), expected);

    // An element that already holds a node keeps it when the answer has not exactly one child.
    XmlData kept = XmlData::fromXml(QStringLiteral("<Root>request</Root>"));
    kept.readFromElement(*doc->documentElement());
    QCOMPARE(kept.xml(), expected.isEmpty() ? QStringLiteral("<Root>request</Root>") : expected);

    // Taking the node out of the answer follows the same rule.
    XmlData takenFresh;
    takenFresh.takeFromElement(*parse(answer)->documentElement());
    QCOMPARE(takenFresh.xml(), expected);
    XmlData takenKept = XmlData::fromXml(QStringLiteral("<Root>request</Root>"));
    takenKept.takeFromElement(*parse(answer)->documentElement());
    QCOMPARE(takenKept.xml(), kept.xml());
}

void TestSoapRuntime::rawCopyKeepsPrefixesAndDeclarations()
{
    auto doc = parse(QStringLiteral(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns0=\"urn:any\">"
        "<s:Body><R><ns0:Root><Guid>g</Guid></ns0:Root></R></s:Body></s:Envelope>"));
    QVERIFY(doc);
    const XmlNode *r = doc->findElement(QStringLiteral("R"));
    QVERIFY(r);
    XmlData d;
    d.readFromElement(*r);
    QVERIFY(d.hasNode());
    QCOMPARE(d.node()->qualifiedName(), QStringLiteral("ns0:Root"));
    // The copy stands on its own: it parses again, with the same namespace.
    auto again = parse(d.xml());
    QVERIFY(again);
    QCOMPARE(again->documentElement()->namespaceUri(), QStringLiteral("urn:any"));
    QCOMPARE(again->documentElement()->qualifiedName(), QStringLiteral("ns0:Root"));

    // A data set taken out of its answer reads exactly as its copy: the declarations of the
    // prefixes that its rows' attributes and xsi:type values use come along, unused ones stay.
    const QString answer = QStringLiteral(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><s:Body><R xmlns=\"urn:r\">"
        "<diffgr:diffgram xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\">"
        "<NewDataSet><Table diffgr:id=\"Table1\" msdata:rowOrder=\"0\"><Islem xsi:type=\"xs:string\">Şu an &amp; sonra</Islem>"
        "</Table></NewDataSet></diffgr:diffgram></R></s:Body></s:Envelope>");
    auto copied = parse(answer);
    XmlData copy;
    copy.readFromElement(*copied->findElement(QStringLiteral("diffgram")));
    auto spent = parse(answer);
    XmlNode *diffgram = spent->documentElement()->firstChildElement(QStringLiteral("Body"))->firstChildElement(QStringLiteral("R"))
                            ->firstChildElement(QStringLiteral("diffgram"));
    QVERIFY(diffgram);
    XmlData taken;
    taken.takeFromElement(*diffgram);
    QCOMPARE(taken.xml(), copy.xml());
    QCOMPARE(taken.xml(),
             QStringLiteral("<NewDataSet xmlns=\"urn:r\" xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\" "
                            "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><Table diffgr:id=\"Table1\" msdata:rowOrder=\"0\">"
                            "<Islem xsi:type=\"xs:string\">Şu an &amp; sonra</Islem></Table></NewDataSet>"));
    QVERIFY(!taken.node()->parent());
    QVERIFY(!diffgram->firstChildElement(QStringLiteral("NewDataSet")));
}

void TestSoapRuntime::parseBytesInBlocks_data()
{
    // Texts longer than the reader's blocks, with characters of two, three and four bytes in
    // UTF-8 that fall across block ends.
    QString text;
    for (int i = 0; i < 6000; ++i)
        text += QStringLiteral("ş€İ") + QString::fromUtf8("\xF0\x9F\x98\x80") + QString::number(i % 10);
    const QString doc = QStringLiteral("<a><b x=\"%1\">%2</b><c>&lt;%2&gt;</c></a>").arg(text.left(3000), text);
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("UTF-8, no declaration") << doc.toUtf8() << text;
    QTest::newRow("UTF-8 declared") << (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + doc).toUtf8() << text;
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("UTF-16 with byte-order mark") << QByteArray(utf16(doc)) << text;
}

void TestSoapRuntime::parseBytesInBlocks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QString error;
    const auto doc = XmlNode::parseDocument(bytes, &error);
    QVERIFY2(doc, qPrintable(error));
    const XmlNode *a = doc->documentElement();
    QCOMPARE(a->childText(QStringLiteral("b")), text);
    QCOMPARE(a->firstChildElement(QStringLiteral("b"))->attribute(QStringLiteral("x")), text.left(3000));
    QCOMPARE(a->childText(QStringLiteral("c")), QLatin1Char('<') + text + QLatin1Char('>'));
    // A document cut off in the middle is an error, not a shorter tree.
    QVERIFY(!XmlNode::parseDocument(bytes.left(bytes.size() / 2), &error));
}

void TestSoapRuntime::rawWrittenInsideItsElement()
{
    SoapObject o(Outer);
    o.setRaw(QStringLiteral("Blob"), XmlData::fromXml(QStringLiteral("<Root>QUJD</Root>")));
    const QString xml = write(o, QString::fromLatin1(NsA), QStringLiteral("Outer"));
    // The property's element in its namespace, the copied node inside it without namespace.
    QVERIFY2(xml.contains(QStringLiteral("<ns2:Blob xmlns:ns2=\"urn:b\"><Root>QUJD</Root></ns2:Blob>")), qPrintable(xml));
}

// ---- deep documents ----------------------------------------------------------------------

namespace {
// `depth` nested elements "x" (the top one counted) around a text.
QString nested(int depth, const QString &inner = QStringLiteral("t"))
{
    QString s;
    s.reserve(depth * 7 + inner.size());
    for (int i = 0; i < depth; ++i)
        s += QStringLiteral("<x>");
    s += inner;
    for (int i = 0; i < depth; ++i)
        s += QStringLiteral("</x>");
    return s;
}
} // namespace

void TestSoapRuntime::deepDocuments_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("readable");
    QTest::newRow("256 levels") << 256 << true;
    QTest::newRow("257 levels") << 257 << false;
    QTest::newRow("1,000 levels") << 1000 << false;
    QTest::newRow("1,000,000 levels") << 1000000 << false;
}

// Nesting is read up to MaxDepth levels; deeper input is an error that names the limit,
// from bytes, from text and as a raw element, far below the depth that would use up the stack.
void TestSoapRuntime::deepDocuments()
{
    QFETCH(int, depth);
    QFETCH(bool, readable);
    const QString text = nested(depth);
    QString error;
    const auto fromBytes = XmlNode::parseDocument(text.toUtf8(), &error);
    QCOMPARE(bool(fromBytes), readable);
    if (readable) {
        QCOMPARE(fromBytes->textContent(), QStringLiteral("t"));
        QCOMPARE(fromBytes->documentElement()->toXml(), text);
        return;
    }
    QVERIFY2(error.contains(QStringLiteral("öğeler 256 düzeyden derin iç içe")), qPrintable(error));
    QVERIFY(!XmlNode::parseDocument(text, &error));
    QVERIFY2(error.contains(QStringLiteral("öğeler 256 düzeyden derin iç içe")), qPrintable(error));
    XmlData d = XmlData::fromXml(QStringLiteral("<Root>eski</Root>"));
    QVERIFY_THROWS_EXCEPTION(DovrekError, d.loadFromXml(text));
    QCOMPARE(d.xml(), QStringLiteral("<Root>eski</Root>"));
}

// A tree made in code has no depth limit: every walk over it (copy, text, search, writing,
// taking a node out, freeing) goes without recursion.
void TestSoapRuntime::deepTreeWalks()
{
    const int depth = 300000;
    auto top = XmlNode::makeElement(QStringLiteral("p:x"), QStringLiteral("urn:p"));
    XmlNode *n = top.get();
    for (int i = 1; i < depth; ++i)
        n = n->appendChild(XmlNode::makeElement(QStringLiteral("p:x")));
    n->appendChild(XmlNode::makeElement(QStringLiteral("y")))->appendChild(XmlNode::makeText(QStringLiteral("t")));
    QCOMPARE(top->textContent(), QStringLiteral("t"));
    const XmlNode *y = top->findElement(QStringLiteral("y"));
    QVERIFY(y);
    QCOMPARE(y->lookupNamespace(QStringLiteral("p")), QStringLiteral("urn:p"));
    QVERIFY(!top->findElement(QStringLiteral("z")));

    const QString xml = top->toXml();
    QVERIFY(xml.startsWith(QStringLiteral("<p:x xmlns:p=\"urn:p\"><p:x><p:x>")));
    QCOMPARE(xml.indexOf(QStringLiteral("<y>t</y></p:x></p:x>")), 21 + 5 * qsizetype(depth - 1));
    QCOMPARE(xml.size(), qsizetype(depth) * 11 + 24); // <p:x xmlns:p="urn:p">, <p:x> and </p:x> each level, <y>t</y>

    // A copy of an inner element brings the declaration its prefix needs; so does a node taken out.
    const XmlNode *inner = top->child(0)->child(0);
    const auto copy = inner->clone();
    QCOMPARE(copy->namespaceDeclarations(), (QList<XmlNode::NamespaceDecl>{{QStringLiteral("p"), QStringLiteral("urn:p")}}));
    QCOMPARE(copy->textContent(), QStringLiteral("t"));
    auto taken = top->child(0)->takeChild(inner);
    QVERIFY(taken);
    QCOMPARE(taken->toXml(), copy->toXml());
    QCOMPARE(top->child(0)->childCount(), 0);
    QCOMPARE(top->toXml(), QStringLiteral("<p:x xmlns:p=\"urn:p\"><p:x/></p:x>"));
}

void TestSoapRuntime::textAndWhitespaceKept_data()
{
    QTest::addColumn<QString>("xml");         // as the writer writes it again
    QTest::addColumn<QString>("text");        // text content of the top element
    QTest::addColumn<int>("significant");     // its child nodes that count
    QTest::newRow("indented data set")
        << "<NewDataSet>\n  <Table>\n    <Islem>a</Islem>\n    <Kod>18</Kod>\n  </Table>\n  <Table>\n    <Islem>b</Islem>\n  </Table>\n</NewDataSet>"
        << "\n  \n    a\n    18\n  \n  \n    b\n  \n" << 2;
    QTest::newRow("mixed content") << "<a>x <b>y</b> <c>z</c> w</a>" << "x y z w" << 4;
    QTest::newRow("blanks between elements") << "<a><b>y</b> <c>z</c></a>" << "y z" << 2;
    QTest::newRow("blanks only") << "<a>   </a>" << "   " << 0;
    QTest::newRow("text only") << "<a> t </a>" << " t " << 1;
    QTest::newRow("xml:space") << "<a xml:space=\"preserve\">  <b> </b>\n\t</a>" << "   \n\t" << 1;
    QTest::newRow("CDATA, comment, instruction")
        << "<a> <![CDATA[ <c> ]]> <!-- n --> <?p d?> t</a>" << "  <c>    t" << 3 + 1;
    QTest::newRow("blanks beside text beside an element") << "<a> \n<b/>\n x \n<c/> </a>" << " \n\n x \n " << 3;
}

// The tree keeps every text as it stood: the whitespace between elements needs no node, yet
// text content, the XML text (raw elements, stored replies, dumps) and copies come out the same.
void TestSoapRuntime::textAndWhitespaceKept()
{
    QFETCH(QString, xml);
    QFETCH(QString, text);
    QFETCH(int, significant);
    const auto doc = parse(QStringLiteral("<?xml version=\"1.0\"?>\n") + xml + QStringLiteral("\n"));
    QVERIFY(doc);
    const XmlNode *top = doc->documentElement();
    QCOMPARE(top->toXml(), xml);
    QCOMPARE(top->textContent(), text);
    QCOMPARE(top->significantChildren().size(), significant);
    QCOMPARE(top->clone()->toXml(), xml);
    QCOMPARE(XmlData::fromXml(xml).xml(), xml);
    // A field of whitespace reads as whitespace.
    if (const XmlNode *kod = top->findElement(QStringLiteral("Kod")))
        QCOMPARE(kod->textContent(), QStringLiteral("18"));

    // An element taken out of the middle leaves the whitespace around it together.
    auto spent = parse(xml);
    XmlNode *a = spent->documentElement();
    const QList<const XmlNode *> elements = a->childElements();
    if (!elements.isEmpty()) {
        const auto taken = a->takeChild(elements.first());
        QVERIFY(taken);
        QCOMPARE(taken->toXml(), top->childElements().first()->toXml());
        QString rest = xml;
        rest.remove(rest.indexOf(taken->toXml()), taken->toXml().size());
        QCOMPARE(a->toXml(), rest);
    }
}

// ---- writer ------------------------------------------------------------------------------

void TestSoapRuntime::objectWriteRules()
{
    SoapObject o(Outer);
    const QString xml = write(o, QString::fromLatin1(NsA), QStringLiteral("Outer"));
    // Nothing assigned: optionals absent, required text empty, integer 0, lists as empty
    // wrappers (the optional list absent), decimal/dateTime/object holding nothing absent.
    QCOMPARE(xml, QStringLiteral("<ns1:Outer xmlns:ns1=\"urn:a\"><ns1:Req/><ns1:Count>0</ns1:Count>"
                                 "<ns1:Items/><ns1:Tags/><ns1:Flag>false</ns1:Flag></ns1:Outer>"));

    o.set(QStringLiteral("Ref"), QStringLiteral("R-1"));
    o.store(QStringLiteral("Req"), QStringLiteral("a<b&c"));
    o.storeInt(QStringLiteral("Count"), -3);
    o.setDecimal(QStringLiteral("Amount"), QStringLiteral("12.50"));
    SoapObject &in = o.newObject(QStringLiteral("Inner"));
    in.set(QStringLiteral("X"), QStringLiteral("x"));
    for (int i = 0; i < 3; ++i) {
        SoapObject &it = o.appendItem(QStringLiteral("Items"));
        it.storeInt(QStringLiteral("No"), i + 1);
    }
    o.item(QStringLiteral("Items"), 1).set(QStringLiteral("Name"), QStringLiteral("second"));
    o.appendString(QStringLiteral("Tags"), QStringLiteral("t1"));
    o.setBool(QStringLiteral("Flag"), true);
    QCOMPARE(write(o, QString::fromLatin1(NsA), QStringLiteral("Outer")),
             QStringLiteral("<ns1:Outer xmlns:ns1=\"urn:a\"><Ref>R-1</Ref><ns1:Req>a&lt;b&amp;c</ns1:Req>"
                            "<ns1:Count>-3</ns1:Count><ns1:Amount>12.50</ns1:Amount>"
                            "<ns2:Inner xmlns:ns2=\"urn:b\"><ns2:X>x</ns2:X><ns2:Y/></ns2:Inner>"
                            "<ns1:Items><ns1:Item><ns1:No>1</ns1:No></ns1:Item>"
                            "<ns1:Item><ns1:Name>second</ns1:Name><ns1:No>2</ns1:No></ns1:Item>"
                            "<ns1:Item><ns1:No>3</ns1:No></ns1:Item></ns1:Items>"
                            "<ns1:Tags><ns1:Tag>t1</ns1:Tag></ns1:Tags><ns1:Flag>true</ns1:Flag></ns1:Outer>"));
}

void TestSoapRuntime::objectWriteOptionalAfterAssigned()
{
    SoapObject o(Outer);
    // Direct stores leave an optional unassigned; the setter with an empty text writes it empty.
    o.store(QStringLiteral("Opt"), QStringLiteral("stored"));
    o.storeInt(QStringLiteral("OptCount"), 7);
    QVERIFY(!o.isSpecified(QStringLiteral("Opt")));
    QString xml = write(o, QString::fromLatin1(NsA), QStringLiteral("Outer"));
    QVERIFY(!xml.contains(QStringLiteral("Opt")));

    o.set(QStringLiteral("Opt"), QString());
    o.set(QStringLiteral("Ref"), QString());
    QVERIFY(o.isSpecified(QStringLiteral("Opt")));
    xml = write(o, QString::fromLatin1(NsA), QStringLiteral("Outer"));
    QVERIFY2(xml.contains(QStringLiteral("<Ref/><ns1:Opt/><ns1:Req/>")), qPrintable(xml));

    // The optional list: absent until its setter ran, then written even when empty.
    o.setList(QStringLiteral("OptItems"), {});
    xml = write(o, QString::fromLatin1(NsA), QStringLiteral("Outer"));
    QVERIFY2(xml.contains(QStringLiteral("<ns1:Items/><ns1:OptItems/>")), qPrintable(xml));
}

void TestSoapRuntime::objectOwnershipAndKinds()
{
    SoapObject o(Outer);
    // The list is typed with the plain class, which derives from the "2" class: a plain
    // object fits, a bare "2" object does not; both carry the type name "Item".
    QVERIFY(ItemCls.isA(Item2));
    QCOMPARE(ItemCls.typeName(), QStringLiteral("Item"));
    QCOMPARE(Item2.typeName(), QStringLiteral("Item"));
    o.appendItem(QStringLiteral("Items"), std::make_unique<SoapObject>(ItemCls));
    QVERIFY_THROWS_EXCEPTION(DovrekError, o.appendItem(QStringLiteral("Items"), std::make_unique<SoapObject>(Item2)));
    QCOMPARE(o.itemCount(QStringLiteral("Items")), 1);
    QVERIFY_THROWS_EXCEPTION(DovrekError, o.setObject(QStringLiteral("Inner"), std::make_unique<SoapObject>(Item2)));
    // Unknown names and wrong kinds are programming errors, reported as such.
    QVERIFY_THROWS_EXCEPTION(DovrekError, o.set(QStringLiteral("NoSuch"), QString()));
    QVERIFY_THROWS_EXCEPTION(DovrekError, o.set(QStringLiteral("Count"), QStringLiteral("1")));
    QVERIFY_THROWS_EXCEPTION(DovrekError, o.item(QStringLiteral("Items"), 2));
    try {
        o.set(QStringLiteral("NoSuch"), QString());
        QFAIL("no error");
    } catch (const DovrekError &e) {
        QCOMPARE(e.className(), QStringLiteral("ESoapError"));
    }
}

void TestSoapRuntime::dateTimeForm()
{
    const QDateTime utc(QDate(2024, 3, 7), QTime(10, 5), Qt::UTC);
    const QDateTime plus3(QDate(2024, 3, 7), QTime(10, 5), Qt::OffsetFromUTC, 3 * 3600);
    // The local form: compare with what the workstation's offset gives.
    const QDateTime local = plus3.toLocalTime();
    const int off = local.offsetFromUtc();
    const QString expectedSuffix = off == 0 ? QStringLiteral("Z")
                                            : QStringLiteral("%1%2:%3").arg(off < 0 ? '-' : '+')
                                                  .arg(qAbs(off) / 3600, 2, 10, QLatin1Char('0'))
                                                  .arg((qAbs(off) % 3600) / 60, 2, 10, QLatin1Char('0'));
    QCOMPARE(formatXmlDateTime(plus3), local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + expectedSuffix);
    QVERIFY(formatXmlDateTime(utc).contains(QStringLiteral(".000")));
    QCOMPARE(parseXmlDateTime(formatXmlDateTime(plus3)), plus3);
}

void TestSoapRuntime::readObjectFromAnswer()
{
    auto doc = parse(QStringLiteral(
        "<Outer xmlns=\"urn:a\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<Opt>o</Opt><Count>42</Count><Amount xsi:nil=\"true\"/>"
        "<Inner xmlns=\"urn:b\"><Y>y</Y></Inner>"
        "<Items><Item><No>1</No></Item><Other/><Item><Name>n</Name><No>2</No></Item></Items>"
        "<Blob><Root>r</Root></Blob></Outer>"));
    QVERIFY(doc);
    SoapObject o(Outer);
    readObject(*doc->documentElement(), o);
    QCOMPARE(o.text(QStringLiteral("Opt")), QStringLiteral("o"));
    QVERIFY(o.isSpecified(QStringLiteral("Opt")));
    QCOMPARE(o.intValue(QStringLiteral("Count")), 42);
    QVERIFY(!o.holds(QStringLiteral("Amount")));
    QCOMPARE(o.object(QStringLiteral("Inner"))->text(QStringLiteral("Y")), QStringLiteral("y"));
    QCOMPARE(o.itemCount(QStringLiteral("Items")), 2);
    QCOMPARE(o.item(QStringLiteral("Items"), 1).text(QStringLiteral("Name")), QStringLiteral("n"));
    // The copy keeps the namespace its element had in the answer (the default one here).
    QCOMPARE(o.rawValue(QStringLiteral("Blob"))->xml(), QStringLiteral("<Root xmlns=\"urn:a\">r</Root>"));

    // Reading a spent answer, which gives up its raw nodes, reads the same.
    SoapObject t(Outer);
    readObjectTakingRaw(*doc->documentElement(), t);
    for (const char *p : {"Opt", "Req", "Count", "Flag"})
        QCOMPARE(t.text(QString::fromLatin1(p)), o.text(QString::fromLatin1(p)));
    QCOMPARE(t.isSpecified(QStringLiteral("Opt")), o.isSpecified(QStringLiteral("Opt")));
    QVERIFY(!t.holds(QStringLiteral("Amount")));
    QCOMPARE(t.object(QStringLiteral("Inner"))->text(QStringLiteral("Y")), QStringLiteral("y"));
    QCOMPARE(t.itemCount(QStringLiteral("Items")), 2);
    QCOMPARE(t.item(QStringLiteral("Items"), 1).text(QStringLiteral("Name")), QStringLiteral("n"));
    QCOMPARE(t.rawValue(QStringLiteral("Blob"))->xml(), o.rawValue(QStringLiteral("Blob"))->xml());

    auto bad = parse(QStringLiteral("<Outer><Count>x1</Count></Outer>"));
    SoapObject o2(Outer);
    QVERIFY_THROWS_EXCEPTION(DovrekError, readObject(*bad->documentElement(), o2));
}

// ---- envelope and transport --------------------------------------------------------------

namespace {

const ClassDesc Params{.name = "Op", .ns = NsA, .props = {text("P1"), text("P2", Optional)}};
const ClassDesc Answer{.name = "OpResponse", .ns = NsA, .props = {text("OpResult", Optional)}};
const ClassDesc RawParams{.name = "Send", .ns = NsA, .props = {raw("Root", Required, NsB)}};
// Its answer both reads back into the request's Root and is the result's Root, beside a text.
const ClassDesc EchoAnswer{.name = "EchoResponse", .ns = NsA, .props = {raw("Root", Optional, NsB), text("Note", Optional)}};

const PortTypeDesc &testPort()
{
    static const PortTypeDesc pt{
        .name = "TestPort",
        .ns = NsA,
        .soapAction = "urn:a/",
        .actionAppendsOperation = true,
        .style = InvokeStyle::Document,
        .operations = {{.name = "Op", .returnName = "OpResult", .request = &Params, .response = &Answer},
                       {.name = "Send", .request = &RawParams},
                       {.name = "Echo", .returnName = "Root", .request = &RawParams, .response = &EchoAnswer}},
    };
    return pt;
}

QString callOp(const QString &url, const http::HttpOptions &options = quick())
{
    SoapProxy proxy(testPort(), url, options);
    SoapObject req(Params);
    req.set(QStringLiteral("P1"), QStringLiteral("v"));
    auto resp = proxy.invoke(QStringLiteral("Op"), req);
    return resp ? resp->text(QStringLiteral("OpResult")) : QStringLiteral("<none>");
}

} // namespace

void TestSoapRuntime::envelopeAndHeaders()
{
    FakeSoapServer server;
    server.enqueue(FakeReply::envelope(QStringLiteral("<OpResponse xmlns=\"urn:a\"><OpResult>done</OpResult></OpResponse>")));
    QCOMPARE(callOp(server.url(QStringLiteral("/svc/path"))), QStringLiteral("done"));

    const RecordedRequest r = server.lastRequest();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.target, QByteArray("/svc/path"));
    QCOMPARE(r.version, QByteArray("HTTP/1.1"));
    QCOMPARE(r.header("SOAPAction"), QByteArray("\"urn:a/Op\""));
    QCOMPARE(r.header("Content-Type"), QByteArray("text/xml; charset=utf-8"));
    QVERIFY(!r.hasHeader("Expect"));
    QVERIFY(!r.hasHeader("Authorization"));
    QCOMPARE(r.bodyText(),
             QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                            "<ns1:Op xmlns:ns1=\"urn:a\"><ns1:P1>v</ns1:P1></ns1:Op>"
                            "</soap:Body></soap:Envelope>"));
}

void TestSoapRuntime::basicCredentialsOnlyWhenAsked()
{
    FakeSoapServer server;
    const QString answer = QStringLiteral("<OpResponse xmlns=\"urn:a\"><OpResult/></OpResponse>");
    server.enqueue(FakeReply::envelope(answer));
    server.enqueue(FakeReply::envelope(answer));
    http::HttpOptions o = quick();
    o.userName = QStringLiteral("user");
    o.password = QStringLiteral("pässword");
    callOp(server.url(), o);
    QVERIFY(!server.lastRequest().hasHeader("Authorization"));
    o.basicAuth = true;
    callOp(server.url(), o);
    QCOMPARE(server.lastRequest().header("Authorization"),
             "Basic " + QStringLiteral("user:pässword").toUtf8().toBase64());
}

void TestSoapRuntime::proxyExactlyAsConfigured()
{
    FakeSoapServer proxyServer;
    proxyServer.enqueue(FakeReply::envelope(QStringLiteral("<OpResponse xmlns=\"urn:a\"><OpResult>via proxy</OpResult></OpResponse>")));
    http::HttpOptions o = quick();
    o.useProxy = true;
    o.proxy = proxyServer.hostPort();
    // The target host is never resolved or contacted: the proxy gets the whole address.
    QCOMPARE(callOp(QStringLiteral("http://gumruk.invalid:8080/EXT/x"), o), QStringLiteral("via proxy"));
    QCOMPARE(proxyServer.lastRequest().target, QByteArray("http://gumruk.invalid:8080/EXT/x"));
}

// A configured proxy address in the parts libcurl gets: the address without any user
// information, and the credentials as the proxy's own options.
void TestSoapRuntime::proxyTakenApart_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("configuredUser"); // proxyUserName / proxyPassword
    QTest::addColumn<QString>("configuredPassword");
    QTest::addColumn<QString>("address");       // "" : an error
    QTest::addColumn<QString>("credentials");   // "user:password"; "" : none
    QTest::addColumn<QString>("error");         // a part of the error text
    const QString svc = QStringLiteral("svc");
    const QString pw = QStringLiteral("p@ss:w/rd%41");
    QTest::newRow("host and port") << "127.0.0.1:3128" << "" << "" << "http://127.0.0.1:3128" << "" << "";
    QTest::newRow("configured credentials") << "127.0.0.1:3128" << svc << pw << "http://127.0.0.1:3128"
                                            << "svc:p@ss:w/rd%41" << "";
    QTest::newRow("blanks around and at the colon") << "  127.0.0.1 : 3128 " << svc << pw << "http://127.0.0.1:3128"
                                                    << "svc:p@ss:w/rd%41" << "";
    QTest::newRow("http scheme") << "http://127.0.0.1:3128" << "" << "" << "http://127.0.0.1:3128" << "" << "";
    QTest::newRow("https scheme in capitals") << "HTTPS://proxy.example:443" << "" << "" << "https://proxy.example:443"
                                              << "" << "";
    QTest::newRow("own user information wins") << " http://vekil:V%40k%3Al%2F%25@127.0.0.1:3128" << svc << pw
                                               << "http://127.0.0.1:3128" << "vekil:V@k:l/%" << "";
    QTest::newRow("own user without password") << "vekil@127.0.0.1:3128" << svc << pw << "http://127.0.0.1:3128"
                                               << "vekil:" << "";
    QTest::newRow("raw @ and / in its own password") << "vekil:p@ss/w@127.0.0.1:3128" << "" << ""
                                                     << "http://127.0.0.1:3128" << "vekil:p@ss/w" << "";
    QTest::newRow("IPv6 literal") << "[::1]:3128" << "" << "" << "http://[::1]:3128" << "" << "";
    QTest::newRow("empty port") << "127.0.0.1:" << "" << "" << "http://127.0.0.1:" << "" << "";
    QTest::newRow("user name only") << "127.0.0.1:3128" << svc << "" << "http://127.0.0.1:3128" << "svc:" << "";
    QTest::newRow("other scheme") << "socks5://vekil:Gizli7@127.0.0.1:1080" << "" << "" << "" << ""
                                  << "Proxy adresi \"socks5://127.0.0.1:1080\" \"socks5\" şemasını veriyor";
    QTest::newRow("no host") << " :3128" << "" << "" << "" << "" << "Proxy adresi \":3128\" bir sunucu adı vermiyor.";
}

void TestSoapRuntime::proxyTakenApart()
{
    QFETCH(QString, configured);
    QFETCH(QString, configuredUser);
    QFETCH(QString, configuredPassword);
    QFETCH(QString, address);
    QFETCH(QString, credentials);
    QFETCH(QString, error);
    http::HttpOptions o = quick();
    o.useProxy = true;
    o.proxy = configured;
    o.proxyUserName = configuredUser;
    o.proxyPassword = configuredPassword;
    if (!error.isEmpty()) {
        try {
            http::proxyTarget(o);
            QFAIL("no error");
        } catch (const http::TransportError &e) {
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
            QVERIFY2(!e.message().contains(QStringLiteral("Gizli7")), qPrintable(e.message()));
        }
        // The call says the same, before anything is sent.
        QVERIFY_THROWS_EXCEPTION(http::TransportError, callOp(QStringLiteral("http://gumruk.invalid/x"), o));
        return;
    }
    const http::ProxyTarget t = http::proxyTarget(o);
    QCOMPARE(t.address, address);
    QCOMPARE(t.credentials, !credentials.isEmpty());
    if (t.credentials)
        QCOMPARE(t.userName + QLatin1Char(':') + t.password, credentials);
}

// Through a loopback fake proxy: the proxy gets the whole address and the proxy credentials
// as Basic, the configured ones or the address's own; nothing goes as the host's Authorization.
void TestSoapRuntime::proxyCredentialsOnTheWire_data()
{
    QTest::addColumn<QString>("ip");           // joined with ":" and the fake's port
    QTest::addColumn<QString>("configuredUser");
    QTest::addColumn<QByteArray>("proxyAuthorization");
    const QByteArray svc = "Basic " + QByteArray("svc:p@ss:w/rd%41").toBase64();
    QTest::newRow("configured credentials") << "127.0.0.1" << "svc" << svc;
    QTest::newRow("scheme") << "http://127.0.0.1" << "svc" << svc;
    QTest::newRow("blanks") << "  127.0.0.1 " << "svc" << svc;
    QTest::newRow("own user information") << " http://vekil:V%40k%3Al%2F%25@127.0.0.1 " << "svc"
                                           << "Basic " + QByteArray("vekil:V@k:l/%").toBase64();
    QTest::newRow("none") << "127.0.0.1" << "" << QByteArray();
}

void TestSoapRuntime::proxyCredentialsOnTheWire()
{
    QFETCH(QString, ip);
    QFETCH(QString, configuredUser);
    QFETCH(QByteArray, proxyAuthorization);
    FakeSoapServer proxyServer;
    proxyServer.enqueue(FakeReply::envelope(QStringLiteral("<OpResponse xmlns=\"urn:a\"><OpResult>via proxy</OpResult></OpResponse>")));
    http::HttpOptions o = quick();
    o.useProxy = true;
    o.proxy = ip + QLatin1Char(':') + QString::number(proxyServer.port());
    o.proxyUserName = configuredUser;
    o.proxyPassword = configuredUser.isEmpty() ? QString() : QStringLiteral("p@ss:w/rd%41");
    QCOMPARE(callOp(QStringLiteral("http://medos.invalid/services/x.php"), o), QStringLiteral("via proxy"));
    const RecordedRequest r = proxyServer.lastRequest();
    QCOMPARE(r.target, QByteArray("http://medos.invalid/services/x.php"));
    QCOMPARE(r.header("Proxy-Authorization"), proxyAuthorization);
    QVERIFY(!r.hasHeader("Authorization"));
}

// A proxy address the call cannot use: the error says so and holds no password, neither the
// configured one nor the address's own, raw or percent-encoded, and no user information.
void TestSoapRuntime::refusedProxyShowsNoSecret_data()
{
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("error"); // a part of the error text
    QTest::newRow("syntax libcurl refuses") << "pro xy:3128" << "pro xy:3128";
    QTest::newRow("own user information, syntax libcurl refuses") << "vekil:V%40k%3Al%2F%25@pro xy:3128" << "pro xy:3128";
    QTest::newRow("raw own password, syntax libcurl refuses") << "vekil:V@k:l/%@pro xy:3128" << "pro xy:3128";
    QTest::newRow("other scheme") << "socks5://vekil:V%40k%3Al%2F%25@127.0.0.1:1080" << "socks5";
    QTest::newRow("port in the address field") << "127.0.0.1:80:3128" << "127.0.0.1:80:3128";
}

void TestSoapRuntime::refusedProxyShowsNoSecret()
{
    QFETCH(QString, proxy);
    QFETCH(QString, error);
    http::HttpOptions o = quick();
    o.basicAuth = true;
    o.userName = QStringLiteral("svc");
    o.password = QStringLiteral("p@ss:w/rd%41");
    o.useProxy = true;
    o.proxy = proxy;
    o.proxyUserName = o.userName;
    o.proxyPassword = o.password;
    try {
        callOp(QStringLiteral("http://svc:p%40ss%3Aw%2Frd%2541@medos.invalid/x"), o);
        QFAIL("no error");
    } catch (const http::TransportError &e) {
        const QString m = e.message();
        QVERIFY2(m.contains(error), qPrintable(m));
        for (const char *secret : {"p@ss", "p%40ss", "w/rd", "%2541", "V@k", "V%40k", "l/%", "vekil", "svc"})
            QVERIFY2(!m.contains(QLatin1String(secret), Qt::CaseInsensitive), qPrintable(m));
    }
}

void TestSoapRuntime::errorTextCleaned_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("proxy syntax") << "Unsupported proxy syntax in 'u:p%40ss@pro xy:3128'" << "http://h/x"
                                  << "u:p%40ss@pro xy:3128" << "Unsupported proxy syntax in 'pro xy:3128'";
    QTest::newRow("configured password, lower-case escapes") << "Login refused for 'p%40ss%3aw%2frd%2541'"
                                                             << "http://h/x" << "" << "Login refused for '***'";
    QTest::newRow("configured password raw") << "Login refused (p@ss:w/rd%41)" << "http://h/x" << ""
                                             << "Login refused (***)";
    QTest::newRow("address of the call") << "Failed https://kullanici:Gizli-9@h:8443/x: reset" << "https://kullanici:Gizli-9@h:8443/x"
                                         << "" << "Failed https://h:8443/x: reset";
    QTest::newRow("an address without user information stays") << "No route to http://h:8443/x?m=a@b" << "http://h:8443/x"
                                                                << "" << "No route to http://h:8443/x?m=a@b";
}

void TestSoapRuntime::errorTextCleaned()
{
    QFETCH(QString, text);
    QFETCH(QString, url);
    QFETCH(QString, proxy);
    QFETCH(QString, cleaned);
    http::HttpOptions o;
    o.password = QStringLiteral("p@ss:w/rd%41");
    o.useProxy = !proxy.isEmpty();
    o.proxy = proxy;
    QCOMPARE(http::cleanErrorText(text, url, o), cleaned);
}

void TestSoapRuntime::environmentProxyIgnored()
{
    // A proxy in the environment that does not exist: the call must not go there.
    const QString dead = FakeSoapServer::closedPortUrl();
    for (const char *var : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
        qputenv(var, dead.toLatin1());
    FakeSoapServer server;
    server.enqueue(FakeReply::envelope(QStringLiteral("<OpResponse xmlns=\"urn:a\"><OpResult>direct</OpResult></OpResponse>")));
    const QString got = callOp(server.url());
    for (const char *var : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
        qunsetenv(var);
    QCOMPARE(got, QStringLiteral("direct"));
}

void TestSoapRuntime::answerErrors_data()
{
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("message"); // the message, %1 the service's address
    QTest::newRow("fault with 500") << FakeReply::fault(QStringLiteral("Kullanıcı adı hatalı"))
                                    << "ERemotableException" << "Kullanıcı adı hatalı";
    FakeReply fault200 = FakeReply::fault(QStringLiteral("fault anyway"));
    fault200.status = 200;
    QTest::newRow("fault with 200") << fault200 << "ERemotableException" << "fault anyway";
    QTest::newRow("404") << FakeReply::httpStatus(404, "<html><body>Not here</body></html>") << "ESOAPHTTPException"
                         << "Servis HTTP 404 Not Found ile cevap verdi (%1)";
    QTest::newRow("500 without fault") << FakeReply::httpStatus(500, "oops", "text/plain") << "ESOAPHTTPException"
                                       << "Servis HTTP 500 Internal Server Error ile cevap verdi (%1)";
    FakeReply redirect = FakeReply::httpStatus(302, QByteArray());
    redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("http://127.0.0.1:1/elsewhere")));
    QTest::newRow("redirect not followed") << redirect << "ESOAPHTTPException" << "Servis HTTP 302 Found ile cevap verdi (%1)";
    // What the XML reader says of a document that is not XML stays its own, after the cause.
    QTest::newRow("HTML with 200") << FakeReply::httpStatus(200, "<html><body><p>Login<br></body></html>")
                                   << "EInvalidSoapAnswer"
                                   << "Servisin cevabı XML olarak okunamadı (%1): Opening and ending tag mismatch.";
    QTest::newRow("nested too deep") << FakeReply::httpStatus(200, QString(nested(300)).toUtf8(), "text/xml")
                                     << "EInvalidSoapAnswer"
                                     << "Servisin cevabı XML olarak okunamadı (%1): öğeler 256 düzeyden derin iç içe";
    QTest::newRow("undeclared entity") << FakeReply::httpStatus(200, "<a>&yok;</a>", "text/xml") << "EInvalidSoapAnswer"
                                       << "Servisin cevabı XML olarak okunamadı (%1): Entity 'yok' not declared. (satır 1, sütun 8)";
    QTest::newRow("XML that is no envelope") << FakeReply::httpStatus(200, "<Root/>", "text/xml")
                                             << "EInvalidSoapAnswer" << "Servisin cevabı bir SOAP zarfı değil (%1).";
    QTest::newRow("empty body") << FakeReply::empty() << "EInvalidSoapAnswer" << "Servisin cevabı boş (%1).";
    QTest::newRow("blank body") << FakeReply::httpStatus(200, " \r\n\t\r\n", "text/xml") << "EInvalidSoapAnswer"
                                << "Servisin cevabı boş (%1).";
}

void TestSoapRuntime::answerErrors()
{
    QFETCH(FakeReply, reply);
    QFETCH(QString, className);
    QFETCH(QString, message);
    FakeSoapServer server;
    server.enqueue(reply);
    try {
        callOp(server.url());
        QFAIL("no error");
    } catch (const DovrekError &e) {
        QCOMPARE(e.className(), className);
        QVERIFY2(e.message().startsWith(message.arg(server.url())), qPrintable(e.message()));
    }
    QCOMPARE(server.requestCount(), 1);
}

void TestSoapRuntime::closedPortAndDroppedConnection()
{
    try {
        callOp(FakeSoapServer::closedPortUrl());
        QFAIL("no error");
    } catch (const http::TransportError &e) {
        QCOMPARE(e.className(), QStringLiteral("ETransportError"));
    }
    FakeSoapServer server;
    server.enqueue(FakeReply::dropConnection());
    QVERIFY_THROWS_EXCEPTION(http::TransportError, callOp(server.url()));
    // Credentials never appear in an error text.
    try {
        callOp(QStringLiteral("http://user:secret@") + FakeSoapServer::closedPortUrl().mid(7));
    } catch (const DovrekError &e) {
        QVERIFY2(!e.message().contains(QStringLiteral("secret")), qPrintable(e.message()));
    }
}

// What every shown or sent-out address goes through: nothing of a user name or password is
// left, and the rest stays as written, also for addresses QUrl would not take.
void TestSoapRuntime::displayUrlDropsUserInformation_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << "https://ws.example:8443/EXT/K" << "https://ws.example:8443/EXT/K";
    QTest::newRow("user and password") << "https://u:pw@ws.example:8443/EXT/K" << "https://ws.example:8443/EXT/K";
    QTest::newRow("user only") << "http://u@ws.example/K" << "http://ws.example/K";
    QTest::newRow("no scheme") << "u:pw@ws.example:8443/K" << "ws.example:8443/K";
    QTest::newRow("raw @ and / in the password") << "https://u:p@s/s@ws.example/K" << "https://ws.example/K";
    QTest::newRow("@ in the query stays") << "https://ws.example/K?m=a@b" << "https://ws.example/K?m=a@b";
    QTest::newRow("user information and query") << "https://u:pw@ws.example/K?m=a@b#f@g" << "https://ws.example/K?m=a@b#f@g";
    QTest::newRow("not a valid QUrl") << "https://u:p w@ws example/K" << "https://ws example/K";
    QTest::newRow("empty") << "" << "";
}

void TestSoapRuntime::displayUrlDropsUserInformation()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(http::displayUrl(url), shown);
}

void TestSoapRuntime::timeOut()
{
    FakeSoapServer server;
    server.enqueue(FakeReply::envelope(QStringLiteral("<OpResponse xmlns=\"urn:a\"/>")).delayed(4000));
    http::HttpOptions o = quick();
    o.timeoutMs = 1000;
    QElapsedTimer t;
    t.start();
    try {
        callOp(server.url(), o);
        QFAIL("no error");
    } catch (const http::TimeoutError &e) {
        QCOMPARE(e.className(), QStringLiteral("ETimeoutError"));
        // The console shows the program's own words, not the HTTP library's.
        QVERIFY2(!e.message().contains(QStringLiteral("Callback aborted"), Qt::CaseInsensitive), qPrintable(e.message()));
        QCOMPARE(e.message(), QStringLiteral("Servis 1000 ms içinde cevap vermedi (%1): 1000 ms boyunca hiçbir şey gönderilmedi, "
                                             "alınmadı.")
                                  .arg(server.url()));
    }
    QVERIFY2(t.elapsed() < 3500, qPrintable(QString::number(t.elapsed())));
}

void TestSoapRuntime::answerCapped()
{
    FakeSoapServer server;
    FakeReply big = FakeReply::envelope(QStringLiteral("<OpResponse xmlns=\"urn:a\"><OpResult>%1</OpResult></OpResponse>")
                                            .arg(QString(5000, QLatin1Char('x'))));
    server.enqueue(big);
    http::HttpOptions o = quick();
    o.maxAnswerBytes = 1000;
    QVERIFY_THROWS_EXCEPTION(http::TransportError, callOp(server.url(), o));
    QCOMPARE(http::HttpOptions().maxAnswerBytes, 64ll * 1024 * 1024);
}

void TestSoapRuntime::readBackIntoRawParameter()
{
    FakeSoapServer server;
    server.enqueue(FakeReply::envelope(QStringLiteral("<SendResponse xmlns=\"urn:a\"><ns0:Root xmlns:ns0=\"urn:b\">"
                                                      "<Response><Guid>g-1</Guid></Response></ns0:Root></SendResponse>")));
    server.enqueue(FakeReply::envelope(QStringLiteral("<SendResponse xmlns=\"urn:a\"><Other/></SendResponse>")));
    SoapProxy proxy(testPort(), server.url(), quick());
    SoapObject req(RawParams);
    req.setRaw(QStringLiteral("Root"), XmlData::fromXml(QStringLiteral("<Root>QUJD</Root>")));
    proxy.invoke(QStringLiteral("Send"), req);
    QVERIFY(server.lastRequest().bodyText().contains(
        QStringLiteral("<ns1:Send xmlns:ns1=\"urn:a\"><ns2:Root xmlns:ns2=\"urn:b\"><Root>QUJD</Root></ns2:Root></ns1:Send>")));
    QCOMPARE(req.rawValue(QStringLiteral("Root"))->xml(), QStringLiteral("<Response xmlns=\"urn:a\"><Guid>g-1</Guid></Response>"));

    // No Root in the answer: the parameter keeps what it held.
    SoapObject req2(RawParams);
    req2.setRaw(QStringLiteral("Root"), XmlData::fromXml(QStringLiteral("<Root>QUJD</Root>")));
    proxy.invoke(QStringLiteral("Send"), req2);
    QCOMPARE(req2.rawValue(QStringLiteral("Root"))->xml(), QStringLiteral("<Root>QUJD</Root>"));

    // The result takes its raw node out of the answer only after the read-back had its copy,
    // and the fields after it are still read.
    server.enqueue(FakeReply::envelope(QStringLiteral("<EchoResponse xmlns=\"urn:a\"><ns0:Root xmlns:ns0=\"urn:b\">"
                                                      "<Response><Guid>g-2</Guid></Response></ns0:Root><Note>n</Note></EchoResponse>")));
    SoapObject req3(RawParams);
    req3.setRaw(QStringLiteral("Root"), XmlData::fromXml(QStringLiteral("<Root>QUJD</Root>")));
    const auto answer = proxy.invoke(QStringLiteral("Echo"), req3);
    const QString response = QStringLiteral("<Response xmlns=\"urn:a\"><Guid>g-2</Guid></Response>");
    QCOMPARE(req3.rawValue(QStringLiteral("Root"))->xml(), response);
    QVERIFY(answer);
    QCOMPARE(answer->rawValue(QStringLiteral("Root"))->xml(), response);
    QCOMPARE(answer->text(QStringLiteral("Note")), QStringLiteral("n"));
}

QTEST_GUILESS_MAIN(TestSoapRuntime)
#include "tst_soapruntime.moc"
