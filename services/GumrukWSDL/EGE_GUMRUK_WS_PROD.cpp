/*
 * Builds the customs query port at runtime from a table of operation rows. A lazily built registry
 * turns each row into a request class, a response class and an operation descriptor, next to 21
 * shared data-set result classes. The client's invoke looks up an operation by name, checks the
 * number of positional text values, fills the request (dates parsed as XML dateTime) and sends it.
 * callDataSet and callText then take the result element out as an object or a text, and the named
 * methods are one-line wrappers over those two.
 */
#include "GumrukWSDL/EGE_GUMRUK_WS_PROD.h"

#include "GumrukWSDL/GumrukNamespaces.h"
#include "platform/Errors.h"

#include <deque>

namespace EGE_GUMRUK_WS_PROD {

namespace {

// One row of the operation table. The name is both the operation and its request class name, and
// the order of params is the order of values expected by invoke.
struct OperationRow
{
    const char *name;
    std::vector<const char *> params;
    const char *resultClass; // null: a text result
    const char *resultElement = nullptr; // null: operation name + "Result"
};

// In the order of the interface. Parameters are texts, except the two dates of
// MesaiBasvuruSorgula (dateTimeParams below).
const std::vector<OperationRow> &operationRows()
{
    // Built once on first use. Each row's resultClass must be one of resultClassNames, since
    // Registry looks it up by that name.
    static const std::vector<OperationRow> rows{
        {"IslemSorgula", {"KullaniciAdi", "KullaniciSifre", "IslemTipi", "IslemSonucu", "BasIslemGunu"}, "IslemSorgulaResult"},
        {"IslemSorgula1", {"KullaniciAdi", "KullaniciSifre", "IslemTipi", "BasIslemGunu"}, "IslemSorgula1Result"},
        {"IslemSorgula2", {"KullaniciAdi", "KullaniciSifre", "BasIslemGunu"}, "IslemSorgula2Result"},
        {"IslemSorgula3", {"KullaniciAdi", "KullaniciSifre", "RefID", "BasIslemGunu"}, "IslemSorgula3Result"},
        {"IslemSonucGetir", {"GUIDof", "KullaniciAdi", "KullaniciSifre"}, "IslemSonucGetirResult"},
        // Its answer element is "IslemSonucGetir1Result", read into the class of IslemSonucGetir.
        {"IslemSonucGetir1", {"RefID", "KullaniciAdi", "KullaniciSifre"}, "IslemSonucGetirResult", "IslemSonucGetir1Result"},
        {"IslemSonucGetir2", {"GUIDof", "KullaniciAdi", "KullaniciSifre"}, "IslemSonucGetir2Result"},
        {"IslemSonucGetir3", {"RefID", "KullaniciAdi", "KullaniciSifre"}, "IslemSonucGetir3Result"},
        {"IslemSonucGetir4", {"KullaniciAdi", "KullaniciSifre", "GUIDof"}, "IslemSonucGetir4Result"},
        {"SonuclanmamisIslemdekiMesajiIptalet", {"KullaniciAdi", "KullaniciSifre", "GUID"}, nullptr},
        {"IslemdeKalmisGeciciNumaraSil", {"KullaniciAdi", "KullaniciSifre", "Beyanname_No", "GUID"}, nullptr},
        {"TescilSorgula", {"KullaniciAdi", "KullaniciSifre", "GUID", "Gumruk", "Müsavir_referansi"}, "TescilSorgulaResult"},
        {"ozetBeyanTescilSorgula", {"KullaniciAdi", "KullaniciSifre", "Gumruk", "tarih"}, "ozetBeyanTescilSorgulaResult"},
        {"ozetBeyanTescilSorgulaEmsg", {"KullaniciAdi", "KullaniciSifre", "Gumruk", "tarih"}, "ozetBeyanTescilSorgulaEmsgResult"},
        {"ozetBeyanDurumSorgula", {"KullaniciAdi", "KullaniciSifre", "Gumruk", "TescilNo"}, "ozetBeyanDurumSorgulaResult"},
        {"ozbyMuayeneMemuruAdiSorgula", {"KullaniciAdi", "KullaniciSifre", "Gumruk", "TescilNo"}, "ozbyMuayeneMemuruAdiSorgulaResult"},
        {"tasinanOzbyBilgiSorgula",
         {"KullaniciAdi", "KullaniciSifre", "Gumruk", "VergiNo", "TasitNo", "ReferansNo", "BasTarihi", "BitTarihi"},
         "tasinanOzbyBilgiSorgulaResult"},
        {"tasinanOzbyBilgiSorgulaTsNoyaGore", {"KullaniciAdi", "KullaniciSifre", "Gumruk", "TasimaSenediNo"},
         "tasinanOzbyBilgiSorgulaTsNoyaGoreResult"},
        {"mesajSorgula", {"KullaniciAdi", "KullaniciSifre", "Gumruk", "TescilNo"}, "mesajSorgulaResult"},
        {"aktarmaTescilSorgula", {"KullaniciAdi", "KullaniciSifre", "Gumruk", "BasTarihi", "BitTarihi"}, "aktarmaTescilSorgulaResult"},
        {"IGHBSonucSorgula", {"KullaniciAdi", "KullaniciSifre", "VergiNo", "IGHBNo"}, "IGHBSonucSorgulaResult"},
        {"MesaiBasvuruSorgula", {"KullaniciAdi", "KullaniciSifre", "BaslangicTarihi", "BitisTarihi"}, "MesaiBasvuruSorgulaResult"},
        {"TCGBMemurBilgisiSorgula", {"KullaniciAdi", "KullaniciSifre", "BeyannameNo"}, "TCGBMemurBilgisiSorgulaResult"},
    };
    return rows;
}

// Registry creates the result classes in this order, before any request class. resultClass also
// uses this list as a filter, because find searches every class in the registry, including
// requests and responses.
const char *const resultClassNames[] = {
    "IslemSorgulaResult", "IslemSorgula1Result", "IslemSorgula2Result", "IslemSorgula3Result",
    "IslemSonucGetirResult", "IslemSonucGetir1Result", "IslemSonucGetir2Result", "IslemSonucGetir3Result",
    "IslemSonucGetir4Result", "TescilSorgulaResult", "ozetBeyanTescilSorgulaResult",
    "ozetBeyanTescilSorgulaEmsgResult", "ozetBeyanDurumSorgulaResult", "ozbyMuayeneMemuruAdiSorgulaResult",
    "tasinanOzbyBilgiSorgulaResult", "tasinanOzbyBilgiSorgulaTsNoyaGoreResult", "mesajSorgulaResult",
    "aktarmaTescilSorgulaResult", "IGHBSonucSorgulaResult", "MesaiBasvuruSorgulaResult",
    "TCGBMemurBilgisiSorgulaResult",
};

// Dates are matched by operation and parameter name together, so a same-named parameter elsewhere
// stays a text. Example: ("MesaiBasvuruSorgula", "BitisTarihi") gives true, while
// ("aktarmaTescilSorgula", "BitTarihi") gives false.
bool isDateTimeParam(const QString &operation, const QString &param)
{
    return operation == QLatin1String("MesaiBasvuruSorgula")
        && (param == QLatin1String("BaslangicTarihi") || param == QLatin1String("BitisTarihi"));
}

// Owns every class descriptor of the port and the port type that points into them. It is never
// copied, only reached through registry().
struct Registry
{
    // A deque keeps references to existing elements valid across push_back. The operation
    // descriptors and response properties hold raw pointers into it, and a vector would leave
    // those dangling on reallocation.
    std::deque<soap::ClassDesc> classes; // stable addresses
    soap::PortTypeDesc portType;

    // Linear search that returns the first class with that exact name, or null. Result classes are
    // pushed first, so they win over any later class of the same name.
    const soap::ClassDesc *find(const QString &name) const
    {
        for (const soap::ClassDesc &c : classes)
            if (c.name == name)
                return &c;
        return nullptr;
    }

    // Order matters: result classes go in first, because each response property looks its class up
    // through find while the rows are read.
    Registry()
    {
        // All classes and the port share the ASP.NET namespace.
        const QString ns = QString::fromLatin1(gumruk::AspNetNamespace);
        // Result classes: a data set, schema then diffgram, each a raw element.
        for (const char *name : resultClassNames)
            classes.push_back(soap::ClassDesc{
                .name = QString::fromLatin1(name),
                .ns = ns,
                .props = {soap::raw(QStringLiteral("schema"), soap::Optional, QString::fromLatin1(gumruk::XmlSchemaNamespace)),
                          soap::raw(QStringLiteral("diffgram"), soap::Optional, QString::fromLatin1(gumruk::DiffgramNamespace))},
            });

        portType.name = QStringLiteral("GumrukWSSoap");
        portType.ns = ns;
        portType.soapAction = ns; // followed by the operation's name
        portType.actionAppendsOperation = true;
        portType.style = soap::InvokeStyle::Document;

        // For each row, three things are appended in a fixed order: the request class, then the
        // response class, then the operation descriptor pointing at both.
        for (const OperationRow &row : operationRows()) {
            const QString op = QString::fromUtf8(row.name);
            // Parameters: children of the operation element, qualified in the port's namespace.
            soap::ClassDesc request{.name = op, .ns = ns};
            for (const char *p : row.params) {
                const QString name = QString::fromUtf8(p);
                // Only the two MesaiBasvuruSorgula dates become dateTime properties. Every other
                // parameter is a plain text, qualified in the port's namespace.
                request.props.push_back(isDateTimeParam(op, name) ? soap::dateTime(name) : soap::text(name));
            }
            classes.push_back(std::move(request));
            // This address is taken right after the push and stays valid while the response class
            // is appended after it.
            const soap::ClassDesc *requestCls = &classes.back();

            // The row may override the result element. Example: IslemSonucGetir1 gives
            // "IslemSonucGetir1Result" from the row, and TescilSorgula gives the derived
            // "TescilSorgulaResult".
            const QString resultElement = row.resultElement ? QString::fromLatin1(row.resultElement) : op + QStringLiteral("Result");
            // The response class is named operation + "Response", e.g. "IslemSorgulaResponse".
            soap::ClassDesc response{.name = op + QStringLiteral("Response"), .ns = ns};
            // The two rows with no result class get an optional text result instead of a data-set
            // object.
            if (row.resultClass)
                response.props.push_back(soap::object(resultElement, find(QString::fromLatin1(row.resultClass)), soap::Optional));
            else
                response.props.push_back(soap::text(resultElement, soap::Optional));
            classes.push_back(std::move(response));

            // returnName is the result element, and callDataSet and callText read the answer
            // through it.
            portType.operations.push_back(soap::OperationDesc{
                .name = op, .returnName = resultElement, .request = requestCls, .response = &classes.back()});
        }
    }
};

// The static local is built on the first call to portType(), resultClass() or a factory, and is
// then shared by every client.
const Registry &registry()
{
    static const Registry r;
    return r;
}

} // namespace

const soap::PortTypeDesc &portType() { return registry().portType; }

// Only names in resultClassNames are looked up. For example, "IslemSorgulaResponse" gives null
// here even though the registry holds a class of that name.
const soap::ClassDesc *resultClass(const QString &name)
{
    for (const char *n : resultClassNames)
        if (name == QLatin1String(n))
            return registry().find(name);
    return nullptr;
}

// The values must be in the row's parameter order. Only their count is checked, so swapped values
// reach the service unchanged.
std::unique_ptr<soap::SoapObject> GumrukWSSoap::invoke(const QString &operation, const QStringList &values)
{
    const soap::OperationDesc *op = portType().operation(operation);
    // An unknown operation name is rejected before any request is built.
    if (!op)
        throw DovrekError(QStringLiteral("ESoapError"), QStringLiteral("GumrukWSSoap'ta %1 işlemi yok").arg(operation));
    const auto &params = op->request->properties();
    // Example: IslemSorgula2 called with four values throws "IslemSorgula2 3 parametre alır, 4
    // değil".
    if (size_t(values.size()) != params.size())
        throw DovrekError(QStringLiteral("ESoapError"),
                          QStringLiteral("%1 %2 parametre alır, %3 değil").arg(operation).arg(params.size()).arg(values.size()));
    // A fresh request object is made from the operation's own request class on each call.
    soap::SoapObject request(*op->request);
    for (size_t i = 0; i < params.size(); ++i) {
        const QString &value = values.at(qsizetype(i));
        // The kind comes from the request class, so only properties declared as dateTime by
        // isDateTimeParam are parsed. Every other value is set as text.
        if (params[i].kind == soap::Kind::DateTime)
            request.setDateTime(params[i].name, soap::parseXmlDateTime(value));
        else
            request.set(params[i].name, value);
    }
    // The answer can be null, and both callers check for that before reading the result.
    return m_proxy.invoke(operation, request);
}

// This serves operations whose result is a data-set object, which covers 21 of the 23 rows.
gumruk::OperationResult GumrukWSSoap::callDataSet(const QString &operation, const QStringList &values)
{
    std::unique_ptr<soap::SoapObject> response = invoke(operation, values);
    // An answer without a response object becomes an empty OperationResult instead of an error.
    if (!response)
        return gumruk::OperationResult();
    // This lookup cannot miss, because invoke has already thrown for unknown names.
    const soap::OperationDesc *op = portType().operation(operation);
    const soap::PropertyDesc &p = response->property(op->returnName);
    // Calling a text-result operation such as IslemdeKalmisGeciciNumaraSil here throws instead of
    // returning an empty set.
    if (p.kind != soap::Kind::Object)
        throw DovrekError(QStringLiteral("ESoapError"), QStringLiteral("%1 işleminin sonucu bir metin").arg(operation));
    // takeObject moves the result object out of the response, and the rest of the response is
    // dropped when it goes out of scope.
    return gumruk::OperationResult(response->takeObject(op->returnName));
}

QString GumrukWSSoap::callText(const QString &operation, const QStringList &values)
{
    std::unique_ptr<soap::SoapObject> response = invoke(operation, values);
    // A null answer gives an empty string, which the header documents as the no-result case.
    if (!response)
        return QString();
    const soap::OperationDesc *op = portType().operation(operation);
    return response->text(op->returnName);
}

// The value list follows the parameter order of the IslemSorgula row exactly.
gumruk::OperationResult GumrukWSSoap::IslemSorgula(const QString &KullaniciAdi, const QString &KullaniciSifre,
                                                   const QString &IslemTipi, const QString &IslemSonucu,
                                                   const QString &BasIslemGunu)
{
    return callDataSet(QStringLiteral("IslemSorgula"), {KullaniciAdi, KullaniciSifre, IslemTipi, IslemSonucu, BasIslemGunu});
}

gumruk::OperationResult GumrukWSSoap::IslemSorgula3(const QString &KullaniciAdi, const QString &KullaniciSifre,
                                                    const QString &RefID, const QString &BasIslemGunu)
{
    return callDataSet(QStringLiteral("IslemSorgula3"), {KullaniciAdi, KullaniciSifre, RefID, BasIslemGunu});
}

gumruk::OperationResult GumrukWSSoap::IslemSonucGetir(const QString &GUIDof, const QString &KullaniciAdi,
                                                      const QString &KullaniciSifre)
{
    return callDataSet(QStringLiteral("IslemSonucGetir"), {GUIDof, KullaniciAdi, KullaniciSifre});
}

gumruk::OperationResult GumrukWSSoap::IslemSonucGetir1(const QString &RefID, const QString &KullaniciAdi,
                                                       const QString &KullaniciSifre)
{
    return callDataSet(QStringLiteral("IslemSonucGetir1"), {RefID, KullaniciAdi, KullaniciSifre});
}

gumruk::OperationResult GumrukWSSoap::IslemSonucGetir4(const QString &KullaniciAdi, const QString &KullaniciSifre,
                                                       const QString &GUIDof)
{
    return callDataSet(QStringLiteral("IslemSonucGetir4"), {KullaniciAdi, KullaniciSifre, GUIDof});
}

gumruk::OperationResult GumrukWSSoap::TescilSorgula(const QString &KullaniciAdi, const QString &KullaniciSifre,
                                                    const QString &GUID, const QString &Gumruk,
                                                    const QString &Musavir_referansi)
{
    // The C++ parameter is spelled without ü, but it fills the row's "Müsavir_referansi" parameter
    // by position.
    return callDataSet(QStringLiteral("TescilSorgula"), {KullaniciAdi, KullaniciSifre, GUID, Gumruk, Musavir_referansi});
}

QString GumrukWSSoap::SonuclanmamisIslemdekiMesajiIptalet(const QString &KullaniciAdi, const QString &KullaniciSifre,
                                                          const QString &GUID)
{
    // Text operations go through callText, so the answer element is read as a string.
    return callText(QStringLiteral("SonuclanmamisIslemdekiMesajiIptalet"), {KullaniciAdi, KullaniciSifre, GUID});
}

QString GumrukWSSoap::IslemdeKalmisGeciciNumaraSil(const QString &KullaniciAdi, const QString &KullaniciSifre,
                                                   const QString &Beyanname_No, const QString &GUID)
{
    return callText(QStringLiteral("IslemdeKalmisGeciciNumaraSil"), {KullaniciAdi, KullaniciSifre, Beyanname_No, GUID});
}

// portType() builds the registry first if nothing has used it yet, before makeProxy gets the
// EGE_GUMRUK_WS_PROD unit tag.
std::unique_ptr<GumrukWSSoap> GetGumrukWSSoap(const QString &address, const gumruk::TransportSettings &settings)
{
    return std::make_unique<GumrukWSSoap>(
        gumruk::makeProxy(gumruk::Unit::EGE_GUMRUK_WS_PROD, portType(), address, settings));
}

} // namespace EGE_GUMRUK_WS_PROD
