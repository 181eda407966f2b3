// The control request's message classes: property kinds, namespaces and how each kind is
// written (optional after its setter, required always, arrays as wrappers).
#include "GumrukWSDL/EGE_KONTROL_WS_PROD_Model.h"
#include "GumrukWSDL/GumrukNamespaces.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

using soap::SoapObject;
namespace K = EGE_KONTROL_WS_PROD;

namespace {

// Writes the object as the root element "Gelen" in the Gelen class's namespace into a string;
// every test reads the result back through elements().
QString serialise(const SoapObject &gelen)
{
    QString s;
    QXmlStreamWriter w(&s);
    soap::XmlOut out(w);
    soap::writeObject(out, K::Gelen.ns, QStringLiteral("Gelen"), gelen);
    return s;
}

// "{ns}local" of every element, each with its depth, in document order.
QStringList elements(const QString &xml, QStringList *texts = nullptr)
{
    // Each entry is the element's namespace URI in braces and its local name, after two spaces per
    // nesting level, so a prefix of exactly four spaces and "{" picks out the children of
    // BeyannameBilgi (Gelen is level 0, BeyannameBilgi level 1).
    QStringList out;
    QXmlStreamReader r(xml);
    int depth = 0;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            out.append(QStringLiteral("%1{%2}%3").arg(QString(depth * 2, QLatin1Char(' ')), r.namespaceUri().toString(), r.name().toString()));
            ++depth;
            // texts gets one entry per start element, so texts.at(i) always belongs to els.at(i);
            // characters are added to the element started most recently, which for the leaf
            // elements read here is the element itself.
            if (texts)
                texts->append(QString());
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        } else if (t == QXmlStreamReader::Characters && texts) {
            texts->last() += r.text();
        }
    }
    return out;
}

// A Gelen with its BeyannameBilgi child already created, so each test can fetch that child with
// object("BeyannameBilgi") and fill it.
std::unique_ptr<SoapObject> newGelen()
{
    auto g = std::make_unique<SoapObject>(K::Gelen);
    g->newObject(QStringLiteral("BeyannameBilgi"));
    return g;
}

} // namespace

class TestKontrolModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void propertyCounts();
    void arraysNameTheirItemClass();
    void namespaces();
    void optionalAndRequired();
    void arrays();
    void valuationItemsOptional();
};

// 275 properties: 185 optional (one the array KiymetKalemler), 71 required, 18 arrays that are
// always written, one reference.
void TestKontrolModel::propertyCounts()
{
    // The order of the checks decides the bucket: a reference counts first, then anything optional
    // (which puts the optional array KiymetKalemler under optional rather than arrays), then
    // lists, and whatever is left is required. So 1 + 185 + 18 + 71 gives the 275 total.
    int optional = 0, required = 0, arrays = 0, refs = 0, all = 0;
    for (const soap::ClassDesc *cls : K::Classes) {
        // BeyannameBilgi is a BeyannameBilgi2 with the same properties and type name, so it is
        // checked for that and skipped; counting it too would count those properties twice.
        if (cls == &K::BeyannameBilgi) {
            QVERIFY(cls->isA(K::BeyannameBilgi2));
            QCOMPARE(cls->properties().size(), K::BeyannameBilgi2.properties().size());
            QCOMPARE(cls->typeName(), K::BeyannameBilgi2.typeName());
            continue;
        }
        for (const soap::PropertyDesc &p : cls->properties()) {
            ++all;
            if (p.kind == soap::Kind::Object)
                ++refs;
            else if (p.optional())
                ++optional;
            else if (p.kind == soap::Kind::ObjectList)
                ++arrays;
            else
                ++required;
            // Names the failing class and property if any property has a kind other than text,
            // integer, list or single object.
            QVERIFY2(p.kind == soap::Kind::String || p.kind == soap::Kind::Int || p.kind == soap::Kind::ObjectList
                         || p.kind == soap::Kind::Object,
                     qPrintable(cls->name + '.' + p.name));
        }
    }
    QCOMPARE(all, 275);
    QCOMPARE(optional, 185);
    QCOMPARE(required, 71);
    QCOMPARE(arrays, 18);
    QCOMPARE(refs, 1);
}

void TestKontrolModel::arraysNameTheirItemClass()
{
    // Collecting the item classes into a set counts distinct classes, so two array types sharing
    // an item class would make the size smaller than 18.
    QSet<const soap::ClassDesc *> itemClasses;
    for (const auto &a : K::ArrayTypes)
        itemClasses.insert(a.item);
    QCOMPARE(itemClasses.size(), 18);
    for (const soap::ClassDesc *cls : K::Classes)
        for (const soap::PropertyDesc &p : cls->properties())
            if (p.kind == soap::Kind::ObjectList) {
                // For every list property, including the optional one, the element written per
                // item carries the item class's name, and that class is one of the declared array
                // item classes.
                QCOMPARE(p.itemElement, p.cls->name);
                QVERIFY(itemClasses.contains(p.cls));
            }
}

void TestKontrolModel::namespaces()
{
    auto g = newGelen();
    // Only RefID and Sifre are set on Gelen; one Firma_bilgi item with Tip set gives the array
    // something to write.
    g->set(QStringLiteral("RefID"), QStringLiteral("R"));
    g->set(QStringLiteral("Sifre"), QStringLiteral("s"));
    SoapObject &b = *g->object(QStringLiteral("BeyannameBilgi"));
    b.appendItem(QStringLiteral("Firma_bilgi")).set(QStringLiteral("Tip"), QStringLiteral("1"));
    const QStringList els = elements(serialise(*g));
    const QString kns = QLatin1String(gumruk::KontrolGelenNamespace);
    const QString ans = QLatin1String(gumruk::AspNetNamespace);
    // The root is in the control namespace, Gelen's own text fields are in no namespace, and
    // BeyannameBilgi switches to the ASP.NET namespace.
    QCOMPARE(els.at(0), QStringLiteral("{%1}Gelen").arg(kns));
    QCOMPARE(els.at(1), QStringLiteral("  {}RefID"));
    QCOMPARE(els.at(2), QStringLiteral("  {}Sifre")); // IP and KullaniciAdi never assigned
    QCOMPARE(els.at(3), QStringLiteral("  {%1}BeyannameBilgi").arg(ans));
    // Everything from BeyannameBilgi down is in the ASP.NET default namespace.
    for (qsizetype i = 4; i < els.size(); ++i)
        QVERIFY2(els.at(i).trimmed().startsWith(QStringLiteral("{%1}").arg(ans)), qPrintable(els.at(i)));
    // The Firma_bilgi wrapper's item element is "firma" (level 3), and its Tip field sits one
    // level below it.
    QVERIFY(els.contains(QStringLiteral("      {%1}firma").arg(ans)));
    QVERIFY(els.contains(QStringLiteral("        {%1}Tip").arg(ans)));
}

void TestKontrolModel::optionalAndRequired()
{
    auto g = newGelen();
    SoapObject &b = *g->object(QStringLiteral("BeyannameBilgi"));
    // An optional field set to an empty string is still written, as an empty element.
    b.set(QStringLiteral("Rejim"), QString());                 // optional, assigned empty
    // store() bypasses the setter, so the field stays unspecified and is left out.
    b.store(QStringLiteral("GUMRUK"), QStringLiteral("x"));    // stored without the setter
    b.set(QStringLiteral("Referans_no"), QStringLiteral("a"));
    // Setting a field twice writes it once, with the second value.
    b.set(QStringLiteral("Referans_no"), QStringLiteral("b")); // the later value counts
    QStringList texts;
    const QStringList els = elements(serialise(*g), &texts);
    // Returns the text of the first element in document order whose local name matches, or
    // "<absent>" when no element has that name.
    auto textOf = [&](const QString &name) -> QString {
        for (qsizetype i = 0; i < els.size(); ++i)
            if (els.at(i).endsWith(QLatin1Char('}') + name))
                return texts.at(i);
        return QStringLiteral("<absent>");
    };
    QCOMPARE(textOf(QStringLiteral("Rejim")), QString());
    QCOMPARE(textOf(QStringLiteral("GUMRUK")), QStringLiteral("<absent>"));
    QVERIFY(!b.isSpecified(QStringLiteral("GUMRUK")));
    // Beyanname_no is never assigned, so as an optional field it is not written at all.
    QCOMPARE(textOf(QStringLiteral("Beyanname_no")), QStringLiteral("<absent>"));
    QCOMPARE(textOf(QStringLiteral("Referans_no")), QStringLiteral("b"));
    // A required integer that was never set is written as 0, and a required text field as an empty
    // element.
    QCOMPARE(textOf(QStringLiteral("Kap_adedi")), QStringLiteral("0"));     // required integer
    QCOMPARE(textOf(QStringLiteral("Toplam_fatura")), QString());           // required text
    // IP is an optional field of Gelen itself, so it is absent there too.
    QCOMPARE(textOf(QStringLiteral("IP")), QStringLiteral("<absent>"));
    // Required and array elements appear in wire order with nothing assigned.
    QStringList names;
    // section() after the first '}' keeps only the local name of each level-2 element, so the
    // comparison checks which children appear and their order, not their namespaces.
    for (qsizetype i = 0; i < els.size(); ++i)
        if (els.at(i).startsWith(QStringLiteral("    {")))
            names.append(els.at(i).section(QLatin1Char('}'), 1));
    QCOMPARE(names, (QStringList{"Rejim", "Yuk_belgeleri_sayisi", "Kap_adedi", "Referans_no", "Toplam_fatura", "Toplam_navlun",
                                 "Toplam_sigorta", "Toplam_yurt_disi_harcamalar", "Toplam_yurt_ici_harcamalar",
                                 "Telafi_edici_vergi", "Firma_bilgi", "Teminat", "Ozetbeyanlar", "Kalemler",
                                 "Sorular_cevaplar", "Dokumanlar", "Vergiler", "KiymetBildirim", "OdemeSekilleri"}));
}

void TestKontrolModel::arrays()
{
    auto g = newGelen();
    SoapObject &b = *g->object(QStringLiteral("BeyannameBilgi"));
    // Three Teminat items whose Teminat_sekli values are 1, 2 and 3, appended in that order.
    for (int i = 1; i <= 3; ++i)
        b.appendItem(QStringLiteral("Teminat")).set(QStringLiteral("Teminat_sekli"), QString::number(i));
    // Both the Kalemler item and BeyannameBilgi get an OdemeSekilleri array, so the item element
    // can be checked at two depths.
    SoapObject &k = b.appendItem(QStringLiteral("Kalemler"));
    k.appendItem(QStringLiteral("OdemeSekilleri")).set(QStringLiteral("OdemeSekliKodu"), QStringLiteral("K"));
    b.appendItem(QStringLiteral("OdemeSekilleri")).set(QStringLiteral("OdemeSekliKodu"), QStringLiteral("D"));
    // Stored without the setter, like GUMRUK in optionalAndRequired, yet it is expected in the
    // output with its minus sign.
    k.storeInt(QStringLiteral("Kalem_sira_no"), -4);
    QStringList texts;
    const QStringList els = elements(serialise(*g), &texts);
    const QString ans = QStringLiteral("{%1}").arg(QLatin1String(gumruk::AspNetNamespace));
    // The Teminat wrapper holds Teminat items, in index order.
    const qsizetype w = els.indexOf(QStringLiteral("    ") + ans + QStringLiteral("Teminat"));
    // Index 0 is Gelen, so a positive index means the Teminat wrapper was found at level 2.
    QVERIFY(w > 0);
    QStringList items;
    // Scans the entries after the wrapper while they are at level 3 or deeper. Each level-3
    // Teminat opens a new item, and the level-4 Teminat_sekli fills that item's text; the scan
    // stops at the next level-2 sibling.
    for (qsizetype i = w + 1; i < els.size() && els.at(i).startsWith(QStringLiteral("      ")); ++i) {
        if (els.at(i) == QStringLiteral("      ") + ans + QStringLiteral("Teminat"))
            items.append(QString());
        else if (els.at(i) == QStringLiteral("        ") + ans + QStringLiteral("Teminat_sekli"))
            items.last() = texts.at(i);
    }
    QCOMPARE(items, (QStringList{"1", "2", "3"}));
    // Both payment-method arrays use the item element OdemeSekli.
    QCOMPARE(els.count(QStringLiteral("      ") + ans + QStringLiteral("OdemeSekli")), 1);   // declaration level
    QCOMPARE(els.count(QStringLiteral("          ") + ans + QStringLiteral("OdemeSekli")), 1); // in the item
    // An item's empty arrays are empty wrappers; its integer is written with its sign.
    for (const char *name : {"tamamlayici_bilgi", "tcgbacmakapatma_bilgi", "marka_model_bilgi", "konteyner_Bilgi",
                             "VergiMuafiyetleri", "HavacilikYakitTurleri"})
        QVERIFY2(els.contains(QStringLiteral("        ") + ans + QLatin1String(name)), name);
    QCOMPARE(texts.at(els.indexOf(QStringLiteral("        ") + ans + QStringLiteral("Kalem_sira_no"))), QStringLiteral("-4"));
    // An array wrapper with no items has no text.
    QCOMPARE(texts.at(els.indexOf(QStringLiteral("    ") + ans + QStringLiteral("Firma_bilgi"))), QString());
}

void TestKontrolModel::valuationItemsOptional()
{
    auto g = newGelen();
    SoapObject &b = *g->object(QStringLiteral("BeyannameBilgi"));
    // Three valuation items: the first never touches KiymetKalemler, the second assigns it an
    // empty list, and the third a list of one unfilled KiymetKalem.
    b.appendItem(QStringLiteral("KiymetBildirim")).set(QStringLiteral("TeslimSekli"), QStringLiteral("CIF"));
    SoapObject &second = b.appendItem(QStringLiteral("KiymetBildirim"));
    second.setList(QStringLiteral("KiymetKalemler"), {}); // assigned empty: an empty element
    SoapObject &third = b.appendItem(QStringLiteral("KiymetBildirim"));
    SoapObject::Items kk;
    kk.push_back(std::make_unique<SoapObject>(K::KiymetKalem));
    third.setList(QStringLiteral("KiymetKalemler"), std::move(kk));
    QStringList texts;
    const QStringList els = elements(serialise(*g), &texts);
    const QString ans = QStringLiteral("{%1}").arg(QLatin1String(gumruk::AspNetNamespace));
    // Only the second and third items write the optional KiymetKalemler wrapper at level 4; the
    // first leaves it out.
    QCOMPARE(els.count(QStringLiteral("        ") + ans + QStringLiteral("KiymetKalemler")), 2);
    QVERIFY(!b.item(QStringLiteral("KiymetBildirim"), 0).isSpecified(QStringLiteral("KiymetKalemler")));
    // A valuation line never filled: required integers 0, required texts empty, optional absent.
    const qsizetype kkAt = els.indexOf(QStringLiteral("          ") + ans + QStringLiteral("KiymetKalem"));
    QVERIFY(kkAt > 0);
    QCOMPARE(els.at(kkAt + 1).trimmed(), ans + QStringLiteral("KiymetKalemNo"));
    QCOMPARE(texts.at(kkAt + 1), QStringLiteral("0"));
    QVERIFY(!els.contains(QStringLiteral("            ") + ans + QStringLiteral("DigerOdemelerNiteligi")));
    int children = 0;
    // Counts the consecutive entries after the KiymetKalem at level 6 or deeper, that is,
    // everything it writes.
    for (qsizetype i = kkAt + 1; i < els.size() && els.at(i).startsWith(QStringLiteral("            ")); ++i)
        ++children;
    QCOMPARE(children, 18);
}

QTEST_GUILESS_MAIN(TestKontrolModel)
#include "tst_kontrolmodel.moc"
