// Declaration XML -> control request: golden requests under three flag sets, and tables of
// cases for each mapping rule.
#include "transfer/BeyannameMapping.h"

#include "GumrukWSDL/EGE_KONTROL_WS_PROD_Model.h"
#include "data/DataModule1.h"
#include "platform/Errors.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <QtTest>

#include <functional>
#include <set>

using beyanname::KontrolGelenOlustur;
using soap::SoapObject;

// Lets BeyannameFlags serve as a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(BeyannameFlags)

namespace {

QString serialise(const SoapObject &gelen)
{
    QString s;
    // No writeStartDocument is called here, so the text holds the Gelen element as writeObject
    // writes it, in the namespace of the Gelen class description.
    QXmlStreamWriter w(&s);
    soap::XmlOut out(w);
    soap::writeObject(out, EGE_KONTROL_WS_PROD::Gelen.ns, QStringLiteral("Gelen"), gelen);
    return s;
}

// One line per element in document order: path with positions, namespace, and the text of a
// leaf (exactly, blanks included). Prefixes and whitespace between elements do not count.
QStringList flatten(const QString &xml)
{
    QStringList lines;
    QXmlStreamReader r(xml);
    // One open element: its path, its namespace, the text gathered inside it, whether it has child
    // elements, the index of its reserved output line, and how many children of each name it has
    // seen so far.
    struct Open
    {
        QString path;
        QString ns;
        QString text;
        bool hasChildren = false;
        qsizetype line = 0;
        QMap<QString, int> childCount;
    };
    QList<Open> stack;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            QString step = r.name().toString();
            if (!stack.isEmpty()) {
                stack.last().hasChildren = true;
                // Positions count per name among siblings and start at 1; the root gets none.
                // "<a><b>1</b><b>2</b></a>" gives "/a {}", then "/a/b[1] {} = '1'", then "/a/b[2]
                // {} = '2'".
                const int n = ++stack.last().childCount[step];
                step += QStringLiteral("[%1]").arg(n);
            }
            Open o;
            o.path = (stack.isEmpty() ? QString() : stack.last().path) + QLatin1Char('/') + step;
            o.ns = r.namespaceUri().toString();
            // The line is reserved at the start tag and filled at the end tag. Lines therefore
            // stay in document order, although a line's content is only known once its element
            // closes.
            o.line = lines.size();
            lines.append(QString()); // filled at the end tag
            stack.append(o);
            break;
        }
        case QXmlStreamReader::Characters:
            // Text between child elements is gathered too, but it is printed only for leaves. This
            // is how whitespace between elements drops out.
            if (!stack.isEmpty())
                stack.last().text += r.text();
            break;
        case QXmlStreamReader::EndElement: {
            const Open o = stack.takeLast();
            QString line = o.path + QStringLiteral(" {") + o.ns + QLatin1Char('}');
            if (!o.hasChildren)
                line += QStringLiteral(" = '") + o.text + QLatin1Char('\'');
            lines[o.line] = line;
            break;
        }
        default:
            break;
        }
    }
    // A parse error adds a final line, so a broken file shows up as a differing line rather than
    // as a quietly short list. Lines reserved for elements that never closed stay empty.
    if (r.hasError())
        lines.append(QStringLiteral("XML ERROR: ") + r.errorString());
    return lines;
}

QString readFile(const QString &path)
{
    QFile f(path);
    // Returns an empty string for a file that cannot be opened; callers check for emptiness.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QString esc(const QString &s)
{
    QString o = s;
    // & is replaced first so that the & of a later &lt; is not escaped again. > needs no escaping
    // in element text.
    o.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    o.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    return o;
}

// A declaration with the given content under BeyannameBilgi.
QString declaration(const QString &body)
{
    // Fixed RefID, user and password. Only the body under BeyannameBilgi changes between cases.
    return QStringLiteral("<Gelen><RefID>R1</RefID><KullaniciAdi>u</KullaniciAdi><Sifre>s</Sifre><BeyannameBilgi>")
        + body + QStringLiteral("</BeyannameBilgi></Gelen>");
}

QString el(const QString &name, const QString &text) { return QStringLiteral("<%1>%2</%1>").arg(name, esc(text)); }

// Assumes the mapping created the BeyannameBilgi object; it is dereferenced without a check.
const SoapObject &decl(const SoapObject &gelen) { return *gelen.object(QStringLiteral("BeyannameBilgi")); }

BeyannameFlags flagsWith(std::initializer_list<bool BeyannameFlags::*> on)
{
    BeyannameFlags f;
    // Each listed member is set through its pointer-to-member; all other flags keep their default
    // values.
    for (auto m : on)
        f.*m = true;
    return f;
}

// Where a field lives: the XML around its element and how to reach the mapped object.
struct Place
{
    // Builds the XML around the field element, going from the BeyannameBilgi content inward.
    std::function<QString(const QString &)> wrap;
    // Walks from the mapped BeyannameBilgi object to the object holding the field, taking entry 0
    // of each list on the way.
    std::function<const SoapObject &(const SoapObject &)> reach;
    // The flags a group needs in order to be mapped at all. Without them the group is left out, as
    // valuationItems and "skipped group not read" show.
    BeyannameFlags flags;
};

Place placeOf(const QString &where)
{
    using F = BeyannameFlags;
    if (where == QLatin1String("header"))
        return {[](const QString &x) { return x; }, [](const SoapObject &b) -> const SoapObject & { return b; }, {}};
    if (where == QLatin1String("kalem"))
        return {[](const QString &x) { return QStringLiteral("<Kalemler><kalem>%1</kalem></Kalemler>").arg(x); },
                [](const SoapObject &b) -> const SoapObject & { return b.item(QStringLiteral("Kalemler"), 0); }, {}};
    if (where == QLatin1String("Marka"))
        return {[](const QString &x) {
                    return QStringLiteral("<Kalemler><kalem><marka_model_bilgi><Marka>%1</Marka></marka_model_bilgi></kalem></Kalemler>").arg(x);
                },
                [](const SoapObject &b) -> const SoapObject & {
                    return b.item(QStringLiteral("Kalemler"), 0).item(QStringLiteral("marka_model_bilgi"), 0);
                },
                flagsWith({&F::MARKAGONDER})};
    if (where == QLatin1String("tcgbacmakapatma"))
        return {[](const QString &x) {
                    return QStringLiteral("<Kalemler><kalem><tcgbacmakapatma_bilgi><x>%1</x></tcgbacmakapatma_bilgi></kalem></Kalemler>").arg(x);
                },
                [](const SoapObject &b) -> const SoapObject & {
                    return b.item(QStringLiteral("Kalemler"), 0).item(QStringLiteral("tcgbacmakapatma_bilgi"), 0);
                },
                {}};
    if (where == QLatin1String("KiymetKalem"))
        return {[](const QString &x) {
                    return QStringLiteral("<KiymetBildirim><Kiymet><KiymetKalemler><KiymetKalem>%1</KiymetKalem></KiymetKalemler></Kiymet></KiymetBildirim>").arg(x);
                },
                [](const SoapObject &b) -> const SoapObject & {
                    // The Kiymet element is the KiymetBildirim entry, so reach goes from
                    // KiymetBildirim straight to KiymetKalemler with no Kiymet step.
                    return b.item(QStringLiteral("KiymetBildirim"), 0).item(QStringLiteral("KiymetKalemler"), 0);
                },
                flagsWith({&F::KIYMETBILDIRIMGONDER})};
    if (where == QLatin1String("Vergi"))
        return {[](const QString &x) { return QStringLiteral("<Vergiler><Vergi>%1</Vergi></Vergiler>").arg(x); },
                [](const SoapObject &b) -> const SoapObject & { return b.item(QStringLiteral("Vergiler"), 0); }, {}};
    if (where == QLatin1String("Soru_Cevap"))
        return {[](const QString &x) { return QStringLiteral("<Sorular_cevaplar><a>%1</a></Sorular_cevaplar>").arg(x); },
                [](const SoapObject &b) -> const SoapObject & { return b.item(QStringLiteral("Sorular_cevaplar"), 0); }, {}};
    if (where == QLatin1String("OdemeSekli"))
        return {[](const QString &x) { return QStringLiteral("<OdemeSekilleri><OdemeSekli>%1</OdemeSekli></OdemeSekilleri>").arg(x); },
                [](const SoapObject &b) -> const SoapObject & { return b.item(QStringLiteral("OdemeSekilleri"), 0); }, {}};
    if (where == QLatin1String("Teminat"))
        return {[](const QString &x) { return QStringLiteral("<Teminat><Teminat>%1</Teminat></Teminat>").arg(x); },
                [](const SoapObject &b) -> const SoapObject & { return b.item(QStringLiteral("Teminat"), 0); }, {}};
    if (where == QLatin1String("tasimasatirlari"))
        return {[](const QString &x) {
                    return QStringLiteral("<Ozetbeyanlar><Ozetbeyan><ozbyacma_bilgi><tasimasenetleri><tasimasatir_bilgi>"
                                          "<tasimasatirlari>%1</tasimasatirlari></tasimasatir_bilgi></tasimasenetleri>"
                                          "</ozbyacma_bilgi></Ozetbeyan></Ozetbeyanlar>").arg(x);
                },
                [](const SoapObject &b) -> const SoapObject & {
                    // Each tasimasenetleri element becomes an ozbyacma_bilgi entry, and each
                    // tasimasatirlari element a tasimasatir_bilgi entry. The reach path therefore
                    // skips the source's wrapper levels.
                    return b.item(QStringLiteral("Ozetbeyanlar"), 0)
                        .item(QStringLiteral("ozbyacma_bilgi"), 0)
                        .item(QStringLiteral("tasimasatir_bilgi"), 0);
                },
                {}};
    // qFatal ends the process, so a misspelt place in a data table stops the run at once.
    qFatal("unknown place");
}

} // namespace

class TestBeyannameMapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void golden_data();
    void golden();
    void tablesMatchModel();
    void decimals_data();
    void decimals();
    void integers_data();
    void integers();
    void optionalTexts_data();
    void optionalTexts();
    void flagConditions_data();
    void flagConditions();
    void paymentMethods_data();
    void paymentMethods();
    void onlyBeyannameNo();
    void listsByPosition();
    void nestedListsAreOwnEach();
    void valuationItems();
    void notMapped();
    void badDocuments_data();
    void badDocuments();
    void encodingDeclarationInText();
    void textAsRead_data();
    void textAsRead();
    void flagsFromDataModule();
};

// ---- golden requests ----------------------------------------------------------------------

void TestBeyannameMapping::golden_data()
{
    using F = BeyannameFlags;
    QTest::addColumn<BeyannameFlags>("flags");
    QTest::addColumn<QString>("expectedFile");

    // The same full declaration is mapped under each flag set and compared with its own golden
    // request.
    QTest::newRow("all off") << BeyannameFlags() << "data/kontrol_gelen_off.xml";
    QTest::newRow("all on") << BeyannameFlags::allOn() << "data/kontrol_gelen_on.xml";
    // Payment methods as a single code per item plus the declaration-level list (TBFID must
    // still not be sent there), foreign costs without demurrage and interest.
    QTest::newRow("mixed") << flagsWith({&F::FAZLAMESAIIDGIDECEK, &F::ACENTASEVKBILDIRIMNOGONDER, &F::MARKAGONDER,
                                         &F::HAVACILIKYAKITTURUGONDER, &F::KALEMODEMESEKLIGONDER, &F::TBFIDGIDECEK,
                                         &F::YURTDISIDETAYLIGONDER, &F::GIRISCIKISAMACIACIK, &F::KIYMETBILDIRIMGONDER})
                           << "data/kontrol_gelen_mixed.xml";
}

void TestBeyannameMapping::golden()
{
    QFETCH(BeyannameFlags, flags);
    QFETCH(QString, expectedFile);

    // QFINDTESTDATA locates the file from the test; an empty text means it was not found or was
    // empty.
    const QString source = readFile(QFINDTESTDATA("data/beyanname_tam.xml"));
    QVERIFY(!source.isEmpty());
    const QStringList expected = flatten(readFile(QFINDTESTDATA(expectedFile)));
    // Requiring more than 300 lines guards against a missing or truncated golden file. flatten of
    // an empty text gives at most one error line.
    QVERIFY(expected.size() > 300);

    const auto gelen = KontrolGelenOlustur(source, flags);
    const QStringList actual = flatten(serialise(*gelen));
    // Lines are compared one by one first, so a failure names the first differing element. The
    // size check then catches extra or missing lines at the end.
    for (qsizetype i = 0; i < qMin(expected.size(), actual.size()); ++i)
        QCOMPARE(actual.at(i), expected.at(i));
    QCOMPARE(actual.size(), expected.size());
}

// Every mapping row names a property of its class with a kind that fits its rule, and every
// property is mapped exactly once (Gelen.IP is the one the mapping never assigns).
void TestBeyannameMapping::tablesMatchModel()
{
    using beyanname::Rule;
    // covered collects the classes that have a mapping table; seen holds the names in the current
    // table, to catch duplicates.
    std::set<const soap::ClassDesc *> covered;
    for (const beyanname::EntryMap *map : beyanname::AllMaps) {
        const soap::ClassDesc &cls = *map->cls;
        covered.insert(&cls);
        QSet<QString> seen;
        for (const beyanname::FieldRow &row : map->rows) {
            const QString where = cls.name + QLatin1Char('.') + row.name;
            QVERIFY2(!seen.contains(row.name), qPrintable(where + " twice"));
            seen.insert(row.name);
            const int i = cls.indexOf(row.name);
            QVERIFY2(i >= 0, qPrintable(where + " is no property"));
            const soap::PropertyDesc &p = cls.properties()[size_t(i)];
            switch (row.rule) {
            case Rule::T:
            case Rule::T1:
            case Rule::T2:
            case Rule::NotMapped:
                QVERIFY2(p.kind == soap::Kind::String && p.optional(), qPrintable(where));
                break;
            case Rule::I:
                QVERIFY2(p.kind == soap::Kind::Int && !p.optional(), qPrintable(where));
                break;
            case Rule::D:
            case Rule::D0:
                QVERIFY2(p.kind == soap::Kind::String && !p.optional(), qPrintable(where));
                break;
            case Rule::Object:
                QVERIFY2(p.kind == soap::Kind::Object && row.entries && p.cls->isA(*row.entries->cls), qPrintable(where));
                break;
            case Rule::List:
            case Rule::OptionalList:
                QVERIFY2(p.kind == soap::Kind::ObjectList && row.entries && p.cls == row.entries->cls
                             && p.optional() == (row.rule == Rule::OptionalList),
                         qPrintable(where));
                break;
            }
        }
        // Every property of a mapped class needs a row. The single exception is Gelen.IP.
        for (const soap::PropertyDesc &p : cls.properties())
            if (!(&cls == &EGE_KONTROL_WS_PROD::Gelen && p.name == QLatin1String("IP")))
                QVERIFY2(seen.contains(p.name), qPrintable(cls.name + QLatin1Char('.') + p.name + " not mapped"));
    }
    // Every class in the model needs a table except BeyannameBilgi.
    for (const soap::ClassDesc *cls : EGE_KONTROL_WS_PROD::Classes)
        if (cls != &EGE_KONTROL_WS_PROD::BeyannameBilgi)
            QVERIFY2(covered.count(cls), qPrintable(cls->name + " has no table"));
}

// ---- rules --------------------------------------------------------------------------------

void TestBeyannameMapping::decimals_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString blanks = QStringLiteral("   ");
    // D rules, traced: every comma becomes a point ("1.234,56" gives "1.234.56") and surrounding
    // blanks stay. Whitespace only, an empty text and a missing element all give "0". Text that is
    // no number goes out unchanged.
    QTest::newRow("comma") << "header" << "Toplam_fatura" << true << "1234,56" << "1234.56";
    QTest::newRow("blanks kept around") << "header" << "Toplam_fatura" << true << " 1,5 " << " 1.5 ";
    QTest::newRow("every comma") << "header" << "Toplam_fatura" << true << "1.234,56" << "1.234.56";
    QTest::newRow("two commas") << "kalem" << "Brut_agirlik" << true << "1,2,3" << "1.2.3";
    QTest::newRow("blanks only D") << "header" << "Toplam_fatura" << true << blanks << "0";
    QTest::newRow("tab and newline D") << "kalem" << "Brut_agirlik" << true << "\t\n " << "0";
    QTest::newRow("empty D") << "header" << "Telafi_edici_vergi" << true << "" << "0";
    QTest::newRow("missing D") << "header" << "Toplam_navlun" << false << "" << "0";
    QTest::newRow("not a number is sent") << "header" << "Toplam_sigorta" << true << "abc" << "abc";
    QTest::newRow("guarantee") << "Teminat" << "Diger_tutar" << true << blanks << "0";
    QTest::newRow("transport line") << "tasimasatirlari" << "Acilacak_miktar" << true << "7,25" << "7.25";
    QTest::newRow("closed line") << "tcgbacmakapatma" << "Kapatilan_miktar" << true << "3,5" << "3.5";
    QTest::newRow("brand value") << "Marka" << "Marka_Kiymeti" << true << "" << "0";
    QTest::newRow("tax amount blanks") << "Vergi" << "Miktar" << true << blanks << "0";
    QTest::newRow("tax base") << "Vergi" << "Vergi_matrahi" << true << "10,0" << "10.0";
    // D0: only an empty text gives "0"
    QTest::newRow("D0 statistic blanks") << "kalem" << "Istatistiki_miktar" << true << blanks << blanks;
    // Under D0 an empty or missing element still gives "0", while blanks are kept and commas still
    // become points.
    QTest::newRow("D0 statistic empty") << "kalem" << "Istatistiki_miktar" << true << "" << "0";
    QTest::newRow("D0 statistic missing") << "kalem" << "Istatistiki_miktar" << false << "" << "0";
    QTest::newRow("D0 environment blanks") << "kalem" << "Yurtici_Cevre" << true << "  " << "  ";
    QTest::newRow("D0 environment comma") << "kalem" << "Yurtici_Cevre" << true << " 2,5" << " 2.5";
    QTest::newRow("D0 freight blanks") << "KiymetKalem" << "Nakliye" << true << blanks << blanks;
    QTest::newRow("D0 tax fund empty") << "KiymetKalem" << "VergiHarcFon" << true << "" << "0";
    QTest::newRow("D0 payment amount blanks") << "OdemeSekli" << "OdemeTutari" << true << " " << " ";
    QTest::newRow("D0 payment amount comma") << "OdemeSekli" << "OdemeTutari" << true << "9,99" << "9.99";
}

void TestBeyannameMapping::decimals()
{
    QFETCH(QString, where);
    QFETCH(QString, field);
    QFETCH(bool, present);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const Place place = placeOf(where);
    // The field element is either written or left out entirely, so an absent element tests the
    // missing case rather than an empty one.
    const QString xml = declaration(place.wrap(present ? el(field, text) : QString()));
    const auto gelen = KontrolGelenOlustur(xml, place.flags);
    QCOMPARE(place.reach(decl(*gelen)).text(field), expected);
}

void TestBeyannameMapping::integers_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("fails");

    QTest::newRow("empty") << "header" << "Kap_adedi" << true << "" << 0 << false;
    QTest::newRow("missing") << "header" << "Kap_adedi" << false << "" << 0 << false;
    QTest::newRow("digits") << "header" << "Kap_adedi" << true << "12" << 12 << false;
    QTest::newRow("negative") << "header" << "Yuk_belgeleri_sayisi" << true << "-3" << -3 << false;
    QTest::newRow("plus sign") << "header" << "Yuk_belgeleri_sayisi" << true << "+7" << 7 << false;
    QTest::newRow("largest") << "header" << "Kap_adedi" << true << "2147483647" << 2147483647 << false;
    // Written as a long long literal and narrowed, because the negation of 2147483648 is not an
    // int constant.
    QTest::newRow("smallest") << "header" << "Kap_adedi" << true << "-2147483648" << int(-2147483648LL) << false;
    QTest::newRow("letters") << "header" << "Kap_adedi" << true << "abc" << 0 << true;
    QTest::newRow("one blank") << "header" << "Kap_adedi" << true << " " << 0 << true;
    QTest::newRow("blank before") << "header" << "Kap_adedi" << true << " 12" << 0 << true;
    QTest::newRow("decimal") << "header" << "Kap_adedi" << true << "12,0" << 0 << true;
    QTest::newRow("sign only") << "header" << "Kap_adedi" << true << "-" << 0 << true;
    QTest::newRow("too large") << "header" << "Kap_adedi" << true << "2147483648" << 0 << true;
    QTest::newRow("hex") << "header" << "Kap_adedi" << true << "0x10" << 0 << true;
    QTest::newRow("item no") << "kalem" << "Kalem_sira_no" << true << "5" << 5 << false;
    QTest::newRow("item no empty") << "kalem" << "Kalem_sira_no" << true << "" << 0 << false;
    QTest::newRow("item no letters") << "kalem" << "Kalem_sira_no" << true << "x1" << 0 << true;
    QTest::newRow("closed item no") << "tcgbacmakapatma" << "Kapatilan_kalem_no" << true << "abc" << 0 << true;
    QTest::newRow("cylinders") << "Marka" << "Silindir_adedi" << true << "8" << 8 << false;
    QTest::newRow("engine power bad") << "Marka" << "MotorGucu" << true << "1.5" << 0 << true;
    QTest::newRow("valuation item no") << "KiymetKalem" << "BeyannameKalemNo" << true << "17" << 17 << false;
    QTest::newRow("question item bad") << "Soru_Cevap" << "Kalem_no" << true << "1a" << 0 << true;
}

void TestBeyannameMapping::integers()
{
    QFETCH(QString, where);
    QFETCH(QString, field);
    QFETCH(bool, present);
    QFETCH(QString, text);
    QFETCH(int, expected);
    QFETCH(bool, fails);

    const Place place = placeOf(where);
    const QString xml = declaration(place.wrap(present ? el(field, text) : QString()));
    if (fails) {
        try {
            KontrolGelenOlustur(xml, place.flags);
            // Reached only when the mapping returned without throwing.
            QFAIL("no conversion error");
        } catch (const ConvertError &e) {
            // The message quotes the text exactly as read, blanks included, and the class name is
            // EConvertError.
            QCOMPARE(e.message(), QStringLiteral("'%1' geçerli bir tam sayı değil").arg(text));
            QCOMPARE(e.className(), QStringLiteral("EConvertError"));
        }
        return;
    }
    const auto gelen = KontrolGelenOlustur(xml, place.flags);
    QCOMPARE(place.reach(decl(*gelen)).intValue(field), expected);
}

void TestBeyannameMapping::optionalTexts_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sent");

    // T: sent as read, also empty or missing
    QTest::newRow("T blanks kept") << "kalem" << "Ticari_tanimi" << true << "  a b  " << true;
    QTest::newRow("T empty") << "header" << "Rejim" << true << "" << true;
    QTest::newRow("T missing") << "header" << "mail3" << false << "" << true;
    QTest::newRow("T point") << "header" << "Rejim" << true << "." << true;
    // T2: neither empty nor "."
    QTest::newRow("engine type point") << "Marka" << "MotorTipi" << true << "." << false;
    QTest::newRow("engine type empty") << "Marka" << "MotorTipi" << true << "" << false;
    QTest::newRow("engine type missing") << "Marka" << "MotorTipi" << false << "" << false;
    // Only an exact "." is left out, so " ." and ".." are sent.
    QTest::newRow("engine type blank point") << "Marka" << "MotorTipi" << true << " ." << true;
    QTest::newRow("engine type two points") << "Marka" << "MotorTipi" << true << ".." << true;
    QTest::newRow("gears point") << "Marka" << "Vites" << true << "." << false;
    QTest::newRow("gears text") << "Marka" << "Vites" << true << "Otomatik" << true;
    // T1: not empty
    QTest::newRow("engine no empty") << "Marka" << "MotorNo" << true << "" << false;
    QTest::newRow("engine no point") << "Marka" << "MotorNo" << true << "." << true;
    QTest::newRow("engine no blank") << "Marka" << "MotorNo" << true << " " << true;
    QTest::newRow("IMEI empty") << "Marka" << "IMEINo" << true << "" << false;
    QTest::newRow("IMEI missing") << "Marka" << "IMEINo" << false << "" << false;
    QTest::newRow("IMEI text") << "Marka" << "IMEINo" << true << "356938035643809" << true;
}

void TestBeyannameMapping::optionalTexts()
{
    QFETCH(QString, where);
    QFETCH(QString, field);
    QFETCH(bool, present);
    QFETCH(QString, text);
    QFETCH(bool, sent);

    const Place place = placeOf(where);
    const auto gelen = KontrolGelenOlustur(declaration(place.wrap(present ? el(field, text) : QString())), place.flags);
    const SoapObject &o = place.reach(decl(*gelen));
    // isSpecified tells whether the field is sent at all. A T field whose element is missing is
    // still sent, with an empty text.
    QCOMPARE(o.isSpecified(field), sent);
    if (sent)
        QCOMPARE(o.text(field), present ? text : QString());
}

void TestBeyannameMapping::flagConditions_data()
{
    using F = BeyannameFlags;
    QTest::addColumn<BeyannameFlags>("flags");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("assigned");

    struct Case
    {
        const char *where;
        const char *field;
        bool F::*flag;
    };
    // Optional texts whose element is only sent under one flag.
    const Case one[] = {
        {"header", "FazlaMesaiID", &F::FAZLAMESAIIDGIDECEK},
        {"header", "LimanKodu", &F::LIMANKODUGIDECEK},
        {"header", "AcentaSevkBildirimNo", &F::ACENTASEVKBILDIRIMNOGONDER},
        {"header", "OdeSaymanlikBilgi", &F::ODESAYMANLIKBILGIGONDER},
        {"kalem", "Yurtici_Diger_Aciklama", &F::YURTDISIDETAYLIGONDER},
        {"kalem", "Referans_Tarihi", &F::KALEMLERDEREFERANSTARIHIACIK},
        {"kalem", "Kalem_Islem_Niteligi", &F::GIRISCIKISAMACIACIK},
        {"kalem", "Giris_Cikis_Amaci_Aciklama", &F::GIRISCIKISAMACIACIK},
        {"kalem", "STM_IlKodu", &F::STMAGUSTOS2015},
        {"kalem", "SiparisTuru", &F::SIPARISKODUYIKDVMATRAHACIK},
    };
    // Each field gives two rows: one with all flags off and one with only its own flag on.
    for (const Case &c : one) {
        QTest::addRow("%s off", c.field) << BeyannameFlags() << c.where << c.field << false;
        BeyannameFlags f;
        f.*c.flag = true;
        QTest::addRow("%s on", c.field) << f << c.where << c.field << true;
    }
    // Foreign costs: demurrage and interest need STMAGUSTOS2015 as well.
    const BeyannameFlags ydd = flagsWith({&F::YURTDISIDETAYLIGONDER});
    const BeyannameFlags both = flagsWith({&F::YURTDISIDETAYLIGONDER, &F::STMAGUSTOS2015});
    const BeyannameFlags stm = flagsWith({&F::STMAGUSTOS2015});
    for (const char *field : {"YurtDisi_Komisyon_Dovizi", "YurtDisi_Royalti_Dovizi", "YurtDisi_Diger_Dovizi", "YurtDisi_Diger_Aciklama"}) {
        QTest::addRow("%s detail on", field) << ydd << "kalem" << field << true;
        // "detail off" sets only STMAGUSTOS2015, which shows that these four depend on
        // YURTDISIDETAYLIGONDER alone.
        QTest::addRow("%s detail off", field) << stm << "kalem" << field << false;
    }
    for (const char *field : {"YurtDisi_Demuraj_Dovizi", "YurtDisi_Faiz_Dovizi"}) {
        QTest::addRow("%s detail only", field) << ydd << "kalem" << field << false;
        QTest::addRow("%s STM only", field) << stm << "kalem" << field << false;
        // Demurrage and interest are sent only when both flags are on; either flag alone leaves
        // them out.
        QTest::addRow("%s both", field) << both << "kalem" << field << true;
    }
    // The visa date sits in a document entry and is sent under BELGELERDEVIZETARIHIACIK.
    QTest::newRow("visa date off") << BeyannameFlags() << "Dokuman" << "Vize_Tarihi" << false;
    QTest::newRow("visa date on") << flagsWith({&F::BELGELERDEVIZETARIHIACIK}) << "Dokuman" << "Vize_Tarihi" << true;
}

void TestBeyannameMapping::flagConditions()
{
    QFETCH(BeyannameFlags, flags);
    QFETCH(QString, where);
    QFETCH(QString, field);
    QFETCH(bool, assigned);

    // With the element present and with it missing: a met condition sends it (empty when missing).
    for (bool present : {true, false}) {
        QString body = present ? el(field, QStringLiteral("v")) : QString();
        if (where == QLatin1String("kalem"))
            body = QStringLiteral("<Kalemler><kalem>%1</kalem></Kalemler>").arg(body);
        else if (where == QLatin1String("Dokuman"))
            body = QStringLiteral("<Dokumanlar><Dokuman>%1</Dokuman></Dokumanlar>").arg(body);
        const auto gelen = KontrolGelenOlustur(declaration(body), flags);
        const SoapObject &b = decl(*gelen);
        // The field is read from the first item, the first document or BeyannameBilgi itself,
        // matching the wrapping above.
        const SoapObject &o = where == QLatin1String("kalem")     ? b.item(QStringLiteral("Kalemler"), 0)
                              : where == QLatin1String("Dokuman") ? b.item(QStringLiteral("Dokumanlar"), 0)
                                                                  : b;
        QCOMPARE(o.isSpecified(field), assigned);
        if (assigned)
            QCOMPARE(o.text(field), present ? QStringLiteral("v") : QString());
        const QString wire = serialise(*gelen);
        // On the wire the field is looked for as ":name>" or ":name/>", which covers a closing tag
        // and an empty element. Only prefixed element names match.
        QCOMPARE(wire.contains(QStringLiteral(":%1>").arg(field)) || wire.contains(QStringLiteral(":%1/>").arg(field)), assigned);
    }
}

void TestBeyannameMapping::paymentMethods_data()
{
    QTest::addColumn<bool>("kalemArray");
    QTest::addColumn<bool>("kalemSingle");
    QTest::addColumn<bool>("tbfid");
    // Bit 0 sets the item array flag, bit 1 the single item code and bit 2 TBFID. i = 5 gives
    // array=1 single=0 tbfid=1.
    for (int i = 0; i < 8; ++i)
        QTest::addRow("array=%d single=%d tbfid=%d", i & 1, (i >> 1) & 1, (i >> 2) & 1)
            << bool(i & 1) << bool((i >> 1) & 1) << bool((i >> 2) & 1);
}

void TestBeyannameMapping::paymentMethods()
{
    QFETCH(bool, kalemArray);
    QFETCH(bool, kalemSingle);
    QFETCH(bool, tbfid);
    BeyannameFlags f;
    f.ODEMESEKLIKALEMARRAY = kalemArray;
    f.KALEMODEMESEKLIGONDER = kalemSingle;
    f.TBFIDGIDECEK = tbfid;

    const QString os = QStringLiteral("<OdemeSekli><OdemeSekliKodu>K</OdemeSekliKodu><OdemeTutari>1,5</OdemeTutari><TBFID>T9</TBFID></OdemeSekli>");
    // The item holds the single code 3 plus two entries, and the declaration level holds three.
    // The counts then show which list was sent.
    const QString xml = declaration(QStringLiteral("<Kalemler><kalem><OdemeSekli>3</OdemeSekli><OdemeSekilleri>%1%1</OdemeSekilleri></kalem></Kalemler>"
                                                   "<OdemeSekilleri>%1%1%1</OdemeSekilleri>").arg(os));
    const auto gelen = KontrolGelenOlustur(xml, f);
    const SoapObject &b = decl(*gelen);
    const SoapObject &k = b.item(QStringLiteral("Kalemler"), 0);

    // The array flag wins over the single code: the code is sent only with the array off and its
    // own flag on.
    QCOMPARE(k.isSpecified(QStringLiteral("OdemeSekli")), !kalemArray && kalemSingle);
    // With the array flag on, the item's list is filled and the declaration-level list is left
    // empty. Otherwise the declaration's three entries are sent and the item gets none.
    QCOMPARE(k.itemCount(QStringLiteral("OdemeSekilleri")), kalemArray ? 2 : 0);
    QCOMPARE(b.itemCount(QStringLiteral("OdemeSekilleri")), kalemArray ? 0 : 3);
    if (kalemArray) {
        const SoapObject &e = k.item(QStringLiteral("OdemeSekilleri"), 1);
        QCOMPARE(e.text(QStringLiteral("OdemeSekliKodu")), QStringLiteral("K"));
        // Entry amounts follow the D0 rule, so "1,5" becomes "1.5".
        QCOMPARE(e.text(QStringLiteral("OdemeTutari")), QStringLiteral("1.5"));
        QCOMPARE(e.isSpecified(QStringLiteral("TBFID")), tbfid);
    } else {
        const SoapObject &e = b.item(QStringLiteral("OdemeSekilleri"), 2);
        QCOMPARE(e.text(QStringLiteral("OdemeTutari")), QStringLiteral("1.5"));
        QVERIFY(!e.isSpecified(QStringLiteral("TBFID"))); // never at declaration level
    }
    // TBFID appears anywhere on the wire only for item entries with its own flag on.
    QCOMPARE(serialise(*gelen).contains(QStringLiteral("TBFID")), kalemArray && tbfid);
}

void TestBeyannameMapping::onlyBeyannameNo()
{
    for (bool flagsOn : {false, true}) {
        const BeyannameFlags f = flagsOn ? BeyannameFlags::allOn() : BeyannameFlags();
        const auto gelen = KontrolGelenOlustur(declaration(el(QStringLiteral("Beyanname_no"), QStringLiteral("25341100EX000123"))), f);
        // IP stays unset under every flag set, as tablesMatchModel allows.
        QVERIFY(!gelen->isSpecified(QStringLiteral("IP")));
        QCOMPARE(gelen->text(QStringLiteral("RefID")), QStringLiteral("R1"));
        const SoapObject &b = decl(*gelen);
        const QStringList lines = flatten(serialise(*gelen));
        QStringList header;
        for (const QString &l : lines) {
            const QString prefix = QStringLiteral("/Gelen/BeyannameBilgi[1]/");
            // Keeps only elements directly under BeyannameBilgi, whose path part after the prefix
            // has no '/'. "/Gelen/BeyannameBilgi[1]/Beyanname_no[1] {ns} = 'x'" becomes
            // "Beyanname_no='x'". An empty list wrapper is a leaf, so it becomes "Kalemler=''".
            if (l.startsWith(prefix) && !l.section(QLatin1Char(' '), 0, 0).mid(prefix.size()).contains(QLatin1Char('/')))
                header.append(l.mid(prefix.size()).section(QLatin1Char('['), 0, 0) + QLatin1Char('=')
                              + l.section(QStringLiteral(" = "), 1));
        }
        // 53 + 9 header fields (4 of them under flags), 9 lists.
        QCOMPARE(header.size(), (flagsOn ? 62 : 58) + 9);
        // With only Beyanname_no given, other texts go out empty, integers and D decimals go out
        // as '0', and every list goes out as an empty wrapper.
        QVERIFY(header.contains(QStringLiteral("Beyanname_no='25341100EX000123'")));
        QVERIFY(header.contains(QStringLiteral("Rejim=''")));
        QVERIFY(header.contains(QStringLiteral("mail3=''")));
        QVERIFY(header.contains(QStringLiteral("Kap_adedi='0'")));
        QVERIFY(header.contains(QStringLiteral("Yuk_belgeleri_sayisi='0'")));
        for (const char *d : {"Toplam_fatura", "Toplam_navlun", "Toplam_sigorta", "Toplam_yurt_disi_harcamalar",
                              "Toplam_yurt_ici_harcamalar", "Telafi_edici_vergi"})
            QVERIFY2(header.contains(QLatin1String(d) + QStringLiteral("='0'")), d);
        for (const char *l : {"Firma_bilgi", "Teminat", "Ozetbeyanlar", "Kalemler", "Sorular_cevaplar", "Dokumanlar",
                              "Vergiler", "KiymetBildirim", "OdemeSekilleri"})
            QVERIFY2(header.contains(QLatin1String(l) + QStringLiteral("=''")), l);
        // FazlaMesaiID and OdeSaymanlikBilgi are two of the flagged fields: present and empty only
        // with all flags on.
        QCOMPARE(header.contains(QStringLiteral("FazlaMesaiID=''")), flagsOn);
        QCOMPARE(header.contains(QStringLiteral("OdeSaymanlikBilgi=''")), flagsOn);
        QCOMPARE(b.itemCount(QStringLiteral("Kalemler")), 0);
    }
}

void TestBeyannameMapping::listsByPosition()
{
    // Entries are the child elements by position whatever their names; text, comments and
    // whitespace between them are no entries.
    const QString xml = declaration(QStringLiteral(
        "<Firma_bilgi>\n  <firma><Tip>1</Tip></firma>\n  <!-- x -->\n  <party><Tip>2</Tip></party>\n  stray\n"
        "  <firma><Tip>3</Tip><Tip>ignored</Tip></firma>\n</Firma_bilgi>"
        "<Kalemler><kalem><Kalem_sira_no>1</Kalem_sira_no></kalem><Kalem><Kalem_sira_no>2</Kalem_sira_no></Kalem>"
        "<kalem><Kalem_sira_no>3</Kalem_sira_no></kalem></Kalemler>"
        "<Sorular_cevaplar>   </Sorular_cevaplar>"
        "<Vergiler><a><Kod>A</Kod></a><b><Kod>B</Kod></b></Vergiler>"));
    const auto gelen = KontrolGelenOlustur(xml, {});
    const SoapObject &b = decl(*gelen);
    // firma, party and the second firma are the three entries; the comment and the stray text are
    // not.
    QCOMPARE(b.itemCount(QStringLiteral("Firma_bilgi")), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(b.item(QStringLiteral("Firma_bilgi"), i).text(QStringLiteral("Tip")), QString::number(i + 1));
    QCOMPARE(b.itemCount(QStringLiteral("Kalemler")), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(b.item(QStringLiteral("Kalemler"), i).intValue(QStringLiteral("Kalem_sira_no")), i + 1);
    // A list holding only whitespace has no entries.
    QCOMPARE(b.itemCount(QStringLiteral("Sorular_cevaplar")), 0);
    QCOMPARE(b.item(QStringLiteral("Vergiler"), 1).text(QStringLiteral("Kod")), QStringLiteral("B"));
    // Item elements on the wire carry the item class's name, not the source's.
    const QString wire = serialise(*gelen);
    // Three entries written as "firma", each with a start and an end tag, give six matches. party
    // is renamed on the wire.
    QCOMPARE(wire.count(QStringLiteral(":firma>")), 6);
    QCOMPARE(wire.count(QStringLiteral(":kalem>")), 6);
    QVERIFY(!wire.contains(QStringLiteral("party")));
}

void TestBeyannameMapping::nestedListsAreOwnEach()
{
    const QString xml = declaration(QStringLiteral(
        "<Ozetbeyanlar>"
        "<Ozetbeyan><Ozetbeyan_no>O1</Ozetbeyan_no><ozbyacma_bilgi>"
        "<tasimasenetleri><Tasima_senedi_no>S1</Tasima_senedi_no><tasimasatir_bilgi>"
        "<tasimasatirlari><Tasima_satir_no>1</Tasima_satir_no></tasimasatirlari>"
        "<tasimasatirlari><Tasima_satir_no>2</Tasima_satir_no></tasimasatirlari></tasimasatir_bilgi></tasimasenetleri>"
        "<tasimasenetleri><Tasima_senedi_no>S2</Tasima_senedi_no></tasimasenetleri>"
        "</ozbyacma_bilgi></Ozetbeyan>"
        "<Ozetbeyan><Ozetbeyan_no>O2</Ozetbeyan_no><ozbyacma_bilgi/></Ozetbeyan>"
        "</Ozetbeyanlar>"
        "<Kalemler>"
        "<kalem><marka_model_bilgi><Marka><Model>A</Model></Marka><Marka><Model>B</Model></Marka></marka_model_bilgi></kalem>"
        "<kalem><Gtip>x</Gtip></kalem>"
        "</Kalemler>"));
    BeyannameFlags f;
    f.MARKAGONDER = true;
    const auto gelen = KontrolGelenOlustur(xml, f);
    const SoapObject &b = decl(*gelen);
    const SoapObject &o1 = b.item(QStringLiteral("Ozetbeyanlar"), 0);
    // Each tasimasenetleri element of O1 is one ozbyacma_bilgi entry: S1 with two lines and S2
    // with none.
    QCOMPARE(o1.itemCount(QStringLiteral("ozbyacma_bilgi")), 2);
    QCOMPARE(o1.item(QStringLiteral("ozbyacma_bilgi"), 0).itemCount(QStringLiteral("tasimasatir_bilgi")), 2);
    QCOMPARE(o1.item(QStringLiteral("ozbyacma_bilgi"), 1).itemCount(QStringLiteral("tasimasatir_bilgi")), 0);
    // O2's empty ozbyacma_bilgi element gives no entries at all.
    QCOMPARE(b.item(QStringLiteral("Ozetbeyanlar"), 1).itemCount(QStringLiteral("ozbyacma_bilgi")), 0);
    const SoapObject &k1 = b.item(QStringLiteral("Kalemler"), 0);
    // Each item's brand list comes from its own element: two entries for the first item, none for
    // the second.
    QCOMPARE(k1.itemCount(QStringLiteral("marka_model_bilgi")), 2);
    QCOMPARE(k1.item(QStringLiteral("marka_model_bilgi"), 1).text(QStringLiteral("Model")), QStringLiteral("B"));
    QCOMPARE(b.item(QStringLiteral("Kalemler"), 1).itemCount(QStringLiteral("marka_model_bilgi")), 0);

    // On the wire: the summary declaration's list comes first, empty lists are empty wrappers.
    const QStringList lines = flatten(serialise(*gelen));
    const QString o = QStringLiteral("/Gelen/BeyannameBilgi[1]/Ozetbeyanlar[1]/Ozetbeyan[1]/");
    // Looks up the line of O1's first ozbyacma_bilgi and the line of its Ozetbeyan_no; the list
    // must come before the number.
    const qsizetype first = lines.indexOf(QRegularExpression(QRegularExpression::escape(o) + QStringLiteral("ozbyacma_bilgi\\[1\\] .*")));
    const qsizetype no = lines.indexOf(QRegularExpression(QRegularExpression::escape(o) + QStringLiteral("Ozetbeyan_no\\[1\\] .*")));
    QVERIFY(first >= 0 && no > first);
    QVERIFY(lines.contains(QStringLiteral("/Gelen/BeyannameBilgi[1]/Ozetbeyanlar[1]/Ozetbeyan[2]/ozbyacma_bilgi[1] {http://tempuri.org/} = ''")));
    QVERIFY(lines.contains(o + QStringLiteral("ozbyacma_bilgi[1]/tasimasenetleri[2]/tasimasatir_bilgi[1] {http://tempuri.org/} = ''")));
}

void TestBeyannameMapping::valuationItems()
{
    // Each valuation item has a number and a Nakliye of two blanks, which D0 keeps as they are.
    const QString kk = QStringLiteral("<KiymetKalem><KiymetKalemNo>%1</KiymetKalemNo><Nakliye>  </Nakliye></KiymetKalem>");
    const QString xml = declaration(QStringLiteral("<KiymetBildirim>"
                                                   "<Kiymet><TeslimSekli>CIF</TeslimSekli><KiymetKalemler>%1%2</KiymetKalemler></Kiymet>"
                                                   "<Kiymet><TeslimSekli>FOB</TeslimSekli></Kiymet>"
                                                   "<Kiymet><KiymetKalemler/></Kiymet>"
                                                   "</KiymetBildirim>")
                                        .arg(kk.arg(1), kk.arg(2)));
    // Without the flag (no settings row) no valuation declaration is sent.
    {
        const auto gelen = KontrolGelenOlustur(xml, {});
        QCOMPARE(decl(*gelen).itemCount(QStringLiteral("KiymetBildirim")), 0);
    }
    BeyannameFlags f;
    f.KIYMETBILDIRIMGONDER = true;
    const auto gelen = KontrolGelenOlustur(xml, f);
    const SoapObject &b = decl(*gelen);
    // Each Kiymet element is one entry: the first has two items, the second has no KiymetKalemler
    // and the third has an empty one.
    QCOMPARE(b.itemCount(QStringLiteral("KiymetBildirim")), 3);
    const SoapObject &k0 = b.item(QStringLiteral("KiymetBildirim"), 0);
    QVERIFY(k0.isSpecified(QStringLiteral("KiymetKalemler")));
    QCOMPARE(k0.itemCount(QStringLiteral("KiymetKalemler")), 2);
    QCOMPARE(k0.item(QStringLiteral("KiymetKalemler"), 1).intValue(QStringLiteral("KiymetKalemNo")), 2);
    QCOMPARE(k0.item(QStringLiteral("KiymetKalemler"), 1).text(QStringLiteral("Nakliye")), QStringLiteral("  "));
    // A missing KiymetKalemler and an empty one both leave the list unspecified.
    for (int i : {1, 2}) {
        const SoapObject &k = b.item(QStringLiteral("KiymetBildirim"), i);
        QVERIFY(!k.isSpecified(QStringLiteral("KiymetKalemler")));
        QCOMPARE(k.itemCount(QStringLiteral("KiymetKalemler")), 0);
    }
    // Only the first entry writes a KiymetKalemler wrapper. The unspecified lists write none,
    // unlike the empty ozbyacma_bilgi wrappers in nestedListsAreOwnEach.
    QCOMPARE(serialise(*gelen).count(QStringLiteral("KiymetKalemler>")), 2); // one start, one end tag
}

void TestBeyannameMapping::notMapped()
{
    BeyannameFlags f = BeyannameFlags::allOn();
    // All flags are on except the item array, so payment entries stay at declaration level, where
    // TBFID is never sent.
    f.ODEMESEKLIKALEMARRAY = false;
    const QString xml = declaration(QStringLiteral(
        "<TBFID>T1</TBFID>"
        "<Kalemler><kalem><HavacilikYakitTurleri><HavacilikYakitTuru><VergiNumarasi>V</VergiNumarasi>"
        "<TicariUnvan>ACME</TicariUnvan></HavacilikYakitTuru></HavacilikYakitTurleri></kalem></Kalemler>"
        "<OdemeSekilleri><OdemeSekli><OdemeSekliKodu>1</OdemeSekliKodu><TBFID>T2</TBFID></OdemeSekli></OdemeSekilleri>"));
    const auto gelen = KontrolGelenOlustur(xml, f);
    const SoapObject &h = decl(*gelen).item(QStringLiteral("Kalemler"), 0).item(QStringLiteral("HavacilikYakitTurleri"), 0);
    QCOMPARE(h.text(QStringLiteral("VergiNumarasi")), QStringLiteral("V"));
    // VergiNumarasi of a fuel type is mapped but TicariUnvan is not, even with
    // HAVACILIKYAKITTURUGONDER on.
    QVERIFY(!h.isSpecified(QStringLiteral("TicariUnvan")));
    const QString wire = serialise(*gelen);
    QVERIFY(!wire.contains(QStringLiteral("TicariUnvan")));
    // Neither the header TBFID nor the one inside the payment entry goes out.
    QVERIFY(!wire.contains(QStringLiteral("TBFID")));
}

void TestBeyannameMapping::badDocuments_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<BeyannameFlags>("flags");
    QTest::addColumn<QString>("errorClass"); // empty: no error

    BeyannameFlags marka;
    marka.MARKAGONDER = true;
    // EDOMParseError marks a text that is not one well-formed document. EXMLDocError marks a
    // well-formed document the mapping cannot read, such as one with another root element, or with
    // elements inside a text or number field.
    QTest::newRow("not well-formed") << "<Gelen><BeyannameBilgi></Gelen>" << BeyannameFlags() << "EDOMParseError";
    QTest::newRow("empty text") << "" << BeyannameFlags() << "EDOMParseError";
    QTest::newRow("two top elements") << "<Gelen/><Gelen/>" << BeyannameFlags() << "EDOMParseError";
    QTest::newRow("other top element") << "<Hat><BeyannameBilgi/></Hat>" << BeyannameFlags() << "EXMLDocError";
    QTest::newRow("text field holds elements") << declaration("<Rejim><a>1</a></Rejim>") << BeyannameFlags() << "EXMLDocError";
    QTest::newRow("integer field holds elements") << declaration("<Kap_adedi><a/></Kap_adedi>") << BeyannameFlags() << "EXMLDocError";
    QTest::newRow("brand field holds elements")
        << declaration("<Kalemler><kalem><marka_model_bilgi><Marka><IMEINo><x/></IMEINo></Marka></marka_model_bilgi></kalem></Kalemler>")
        << marka << "EXMLDocError";
    // A group or field that its flag leaves out is not read at all.
    QTest::newRow("skipped group not read")
        << declaration("<Kalemler><kalem><marka_model_bilgi><Marka><Silindir_adedi>x</Silindir_adedi></Marka></marka_model_bilgi></kalem></Kalemler>")
        << BeyannameFlags() << "";
    // FazlaMesaiID holding an element raises nothing while its flag is off, because the field is
    // never read.
    QTest::newRow("skipped field not read") << declaration("<FazlaMesaiID><a/></FazlaMesaiID>") << BeyannameFlags() << "";
    // A Gelen without BeyannameBilgi still maps; badDocuments then checks that the BeyannameBilgi
    // object exists.
    QTest::newRow("missing declaration node") << "<Gelen><RefID>1</RefID></Gelen>" << BeyannameFlags() << "";
    // An undeclared prefix and, on the next row, attributes are accepted without error.
    QTest::newRow("undeclared prefix") << declaration("<x:Rejim>1</x:Rejim>") << BeyannameFlags() << "";
    QTest::newRow("attributes") << "<Gelen xmlns:a='urn:x' a:b=\"1 &amp; 2\"><BeyannameBilgi z='1'/></Gelen>" << BeyannameFlags() << "";
    QTest::newRow("mismatched end tag") << declaration("<Rejim>1</Rejm>") << BeyannameFlags() << "EDOMParseError";
    QTest::newRow("unclosed element") << "<Gelen><BeyannameBilgi>" << BeyannameFlags() << "EDOMParseError";
    QTest::newRow("unclosed comment") << declaration("<!-- x") << BeyannameFlags() << "EDOMParseError";
    // A DOCTYPE with an internal entity is rejected even though it is well-formed.
    QTest::newRow("doctype") << "<!DOCTYPE Gelen [<!ENTITY x \"y\">]><Gelen/>" << BeyannameFlags() << "EDOMParseError";
    QTest::newRow("undefined entity") << declaration("<Rejim>&nbsp;</Rejim>") << BeyannameFlags() << "EDOMParseError";
    QTest::newRow("bare ampersand") << declaration("<Rejim>a & b</Rejim>") << BeyannameFlags() << "EDOMParseError";
    QTest::newRow("bad character reference") << declaration("<Rejim>&#xD800;</Rejim>") << BeyannameFlags() << "EDOMParseError";
    // Only a lower-case x starts a hex character reference.
    QTest::newRow("upper-case X reference") << declaration("<Rejim>&#X15E;</Rejim>") << BeyannameFlags() << "EDOMParseError";
    QTest::newRow("text outside the top element") << "<Gelen/>x" << BeyannameFlags() << "EDOMParseError";
    QTest::newRow("unquoted attribute") << "<Gelen a=1/>" << BeyannameFlags() << "EDOMParseError";
    QTest::newRow("bad name") << declaration("<1Rejim>1</1Rejim>") << BeyannameFlags() << "EDOMParseError";
    QTest::newRow("less-than in attribute") << "<Gelen a='<'/>" << BeyannameFlags() << "EDOMParseError";
}

void TestBeyannameMapping::badDocuments()
{
    QFETCH(QString, xml);
    QFETCH(BeyannameFlags, flags);
    QFETCH(QString, errorClass);
    try {
        const auto gelen = KontrolGelenOlustur(xml, flags);
        // When nothing is thrown, only rows with an empty errorClass pass, and the BeyannameBilgi
        // object must then exist.
        QVERIFY2(errorClass.isEmpty(), "no error");
        QVERIFY(gelen->object(QStringLiteral("BeyannameBilgi")));
    } catch (const DovrekError &e) {
        // Expected errors are caught as DovrekError and told apart by className. A row expecting
        // no error that throws fails here against the empty class name.
        QCOMPARE(e.className(), errorClass);
        QVERIFY(!e.message().isEmpty());
    }
}

// The stored message is text: an encoding in its declaration does not apply any more.
void TestBeyannameMapping::encodingDeclarationInText()
{
    // The text declares windows-1254 but is already decoded, so it must be read as it stands,
    // Turkish letters included.
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1254\"?>\n")
        + declaration(el(QStringLiteral("Aciklamalar"), QStringLiteral("Şişli İĞÜ")));
    const auto gelen = KontrolGelenOlustur(xml, {});
    QCOMPARE(decl(*gelen).text(QStringLiteral("Aciklamalar")), QStringLiteral("Şişli İĞÜ"));
}

// A leaf's text exactly as XML defines it: references resolved, CDATA as written, line ends
// normalised, comments dropped; blanks are never trimmed.
void TestBeyannameMapping::textAsRead_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("expected");
    QTest::newRow("entities") << "&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;" << "<a> & \"b\" 'c'";
    // Decimal and hex references, including one beyond the Basic Multilingual Plane that becomes a
    // surrogate pair in QString.
    QTest::newRow("character references") << "&#351;&#x15F;&#x1F600;" << QString::fromUtf8("şş😀");
    QTest::newRow("blanks only") << "   " << "   ";
    QTest::newRow("CDATA") << "<![CDATA[ <x> & ]]>" << " <x> & ";
    QTest::newRow("CDATA blanks") << "<![CDATA[  ]]>" << "  ";
    // CR LF and a lone CR both become LF.
    QTest::newRow("CR LF") << "a\r\nb\rc\nd" << "a\nb\nc\nd";
    QTest::newRow("comment inside") << "ab<!-- x -->cd" << "abcd";
    QTest::newRow("empty element") << "" << "";
    QTest::newRow("Turkish") << QString::fromUtf8("ĞÜŞİÖÇ ğüşıöç") << QString::fromUtf8("ĞÜŞİÖÇ ğüşıöç");
}

void TestBeyannameMapping::textAsRead()
{
    QFETCH(QString, raw);
    QFETCH(QString, expected);
    // A leading U+FEFF is accepted before the document and does not end up in the text.
    const auto gelen = KontrolGelenOlustur(QChar(0xFEFF) + declaration("<Aciklamalar>" + raw + "</Aciklamalar>"), {});
    QCOMPARE(decl(*gelen).text(QStringLiteral("Aciklamalar")), expected);
}

// Each data-module flag reaches the mapping under its own name, and only that one.
void TestBeyannameMapping::flagsFromDataModule()
{
    using F = BeyannameFlags;
    struct Pair
    {
        const char *name;
        bool TDM1::*dm;
        bool F::*mapping;
    };
    const Pair pairs[] = {
        {"FAZLAMESAIIDGIDECEK", &TDM1::FAZLAMESAIIDGIDECEK, &F::FAZLAMESAIIDGIDECEK},
        {"LIMANKODUGIDECEK", &TDM1::LIMANKODUGIDECEK, &F::LIMANKODUGIDECEK},
        {"ACENTASEVKBILDIRIMNOGONDER", &TDM1::ACENTASEVKBILDIRIMNOGONDER, &F::ACENTASEVKBILDIRIMNOGONDER},
        {"ODESAYMANLIKBILGIGONDER", &TDM1::ODESAYMANLIKBILGIGONDER, &F::ODESAYMANLIKBILGIGONDER},
        {"MARKAGONDER", &TDM1::MARKAGONDER, &F::MARKAGONDER},
        {"COKLUKONTEYNERACIK", &TDM1::COKLUKONTEYNERACIK, &F::COKLUKONTEYNERACIK},
        {"MUAFVERGIKODUGONDER", &TDM1::MUAFVERGIKODUGONDER, &F::MUAFVERGIKODUGONDER},
        {"HAVACILIKYAKITTURUGONDER", &TDM1::HAVACILIKYAKITTURUGONDER, &F::HAVACILIKYAKITTURUGONDER},
        {"ODEMESEKLIKALEMARRAY", &TDM1::ODEMESEKLIKALEMARRAY, &F::ODEMESEKLIKALEMARRAY},
        {"KALEMODEMESEKLIGONDER", &TDM1::KALEMODEMESEKLIGONDER, &F::KALEMODEMESEKLIGONDER},
        {"TBFIDGIDECEK", &TDM1::TBFIDGIDECEK, &F::TBFIDGIDECEK},
        {"SIPARISKODUYIKDVMATRAHACIK", &TDM1::SIPARISKODUYIKDVMATRAHACIK, &F::SIPARISKODUYIKDVMATRAHACIK},
        {"YURTDISIDETAYLIGONDER", &TDM1::YURTDISIDETAYLIGONDER, &F::YURTDISIDETAYLIGONDER},
        {"STMAGUSTOS2015", &TDM1::STMAGUSTOS2015, &F::STMAGUSTOS2015},
        {"KALEMLERDEREFERANSTARIHIACIK", &TDM1::KALEMLERDEREFERANSTARIHIACIK, &F::KALEMLERDEREFERANSTARIHIACIK},
        {"GIRISCIKISAMACIACIK", &TDM1::GIRISCIKISAMACIACIK, &F::GIRISCIKISAMACIACIK},
        {"KIYMETBILDIRIMGONDER", &TDM1::KIYMETBILDIRIMGONDER, &F::KIYMETBILDIRIMGONDER},
        {"BELGELERDEVIZETARIHIACIK", &TDM1::BELGELERDEVIZETARIHIACIK, &F::BELGELERDEVIZETARIHIACIK}
    };
    // For each pair, a fresh data module has only that flag set. fromDM must set the matching
    // mapping flag and no other; pairs are matched by comparing pointers-to-member.
    for (const Pair &on : pairs) {
        TDM1 dm(QDir::tempPath());
        dm.*on.dm = true;
        const F f = F::fromDM(dm);
        for (const Pair &p : pairs)
            QVERIFY2(f.*p.mapping == (p.mapping == on.mapping), qPrintable(QStringLiteral("%1 set, %2 read").arg(on.name, p.name)));
        // allOn must set every flag that fromDM can carry.
        QVERIFY(F::allOn().*on.mapping);
    }
}

QTEST_GUILESS_MAIN(TestBeyannameMapping)
#include "tst_beyannamemapping.moc"
