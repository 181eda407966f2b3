/*
 * Describes the SOAP port type of a certificate service and calls it with hand-built envelopes. A
 * process-wide Registry, built once, holds a request type, request element, response type and
 * response element for each of its 75 operations. It also maps each operation to its member names
 * and its request descriptor. newRequest makes a request object from that map. TobbMedosPortType
 * checks the object against the same map, writes the envelope, posts it with options from
 * MedosTransport and reads Sonuc and Veri from the answer element. MedosTransport reuses the
 * customs transport settings but adds its own address setting and credential rule.
 */
#include "medos/service20200427.h"

#include "data/DataModule1.h"
#include "platform/Errors.h"
#include "platform/soap/XmlNode.h"

#include <deque>
#include <map>
#include <vector>

namespace service20200427 {

namespace {

// One request member; isInt chooses an integer property instead of a text property in
// Registry::add.
struct Member
{
    const char *name;
    bool isInt;
};

using Members = std::vector<Member>;

// Appends one by one: GCC 12 reports a false overflow for vector::insert of a list here.
void append(Members &m, std::initializer_list<Member> more)
{
    for (const Member &x : more)
        m.push_back(x);
}
void append(Members &m, const Members &more)
{
    for (const Member &x : more)
        m.push_back(x);
}

// Certificate codes in the port type's order.
const char *const Codes[] = {"321", "322", "323", "324", "325", "326", "327", "328", "329", "2810", "2812", "2814"};

// Codes 324 and 325 get no Vize and BelgeNoDegistir operations.
bool hasEndorsement(const QString &code)
{
    return code != QLatin1String("324") && code != QLatin1String("325");
}

// The members of IYO<code> / IYS<code> in wire order.
Members referenceMembers(const QString &code, bool withDeclaration)
{
    // The vector order becomes the property order of the request type in Registry::add.
    Members m{{"TcKimlikNo", false}, {"Sifre", false}, {"BelgeNo", false}, {"BeyanTipi", false}};
    // Only the IYS operations carry BeyannameNo and TescilTarihi.
    if (withDeclaration) {
        m.push_back({"BeyannameNo", false});
        m.push_back({"TescilTarihi", false});
    }
    append(m, {{"IhracatciVergiNo", false}, {"IhracatciAdi", false}, {"IhracatciAdres", false},
                       {"IhracatciYer", false}, {"IhracatciUlkeId", true}});
    if (code == QLatin1String("321"))
        append(m, {{"TasimaBelgesiNo", false}, {"TasimaBelgesiTarihi", false}});
    append(m, {{"MalinGonderildigiSahisAdi", false}, {"MalinGonderildigiSahisAdres", false},
                       {"MalinGonderildigiSahisUlkeId", true}, {"IhracUlkesiId", true}});
    // The first group goes before TasimayaIliskinBilgiler and the second after it. For 324 without
    // a declaration the list has 23 members: the 4 opening fields, 5 exporter fields, 4 consignee
    // and country fields, MenseUlkeleri, TasimayaIliskinBilgiler and the closing 8.
    Members first, second;
    if (code == QLatin1String("321")) {
        first = {{"VarisUlkesiId", true}};
    } else if (code == QLatin1String("322")) {
        first = {{"MenseUlkeId", true}, {"VarisUlkesiId", true}, {"GtsSecim", true}};
    } else if (code == QLatin1String("323")) {
        first = {{"MenseUlkeId", true}, {"VarisUlkesiId", true}};
        // A string here, unlike 328 and 2810: that is the service's wire format.
        second = {{"Gozlemler2", false}, {"Gozlemler2UlkeId", false}};
    } else if (code == QLatin1String("324")) {
        first = {{"MenseUlkeleri", false}};
    } else if (code == QLatin1String("325")) {
        first = {{"MenseUlkeId", true}};
    } else if (code == QLatin1String("328") || code == QLatin1String("2810")) {
        first = {{"MenseUlkeId", true}, {"VarisUlkesiId", true}, {"MenseKriteri", false}};
        second = {{"Gozlemler", false}, {"Gozlemler2", false}, {"Gozlemler2UlkeId", true}};
    } else if (code == QLatin1String("2814")) {
        // Gozlemler2 stands before TasimayaIliskinBilgiler in this type.
        first = {{"MenseUlkeId", true}, {"VarisUlkesiId", true}, {"Gozlemler2", false}};
    } else { // 326, 327, 329, 2812
        first = {{"MenseUlkeId", true}, {"VarisUlkesiId", true}};
    }
    append(m, first);
    m.push_back({"TasimayaIliskinBilgiler", false});
    append(m, second);
    append(m, {{"GumrukId", true}, {"TaahhutnameSecimi", false}, {"KapasiteRaporuTarihi", false},
                       {"KapasiteRaporuVizeNo", true}, {"SignedMime", false}, {"Mallar", false},
                       {"Faturalar", false}, {"Evraklar", false}});
    return m;
}

struct Registry
{
    // A deque keeps element addresses when it grows, which the base and operation pointers taken
    // below rely on; a vector could reallocate and leave them dangling.
    std::deque<soap::ClassDesc> classes; // stable addresses for the descriptors
    soap::PortTypeDesc portType;
    std::map<QString, QStringList> members;
    std::map<QString, const soap::ClassDesc *> requestElement;

    // Each operation adds four descriptors: RequestType with the members, the request element op
    // derived from it, ResponseType with the text members Sonuc and Veri, and the Response element
    // derived from that.
    void add(const QString &op, const Members &m)
    {
        const QString ns = QString::fromLatin1(TobbMedosNamespace);
        soap::ClassDesc reqType{.name = op + QStringLiteral("RequestType"), .ns = ns, .literal = true};
        QStringList names;
        for (const Member &x : m) {
            const QString n = QString::fromLatin1(x.name);
            reqType.props.push_back(x.isInt ? soap::integer(n, soap::Unqualified) : soap::text(n, soap::Unqualified));
            names << n;
        }
        classes.push_back(std::move(reqType));
        // This is taken right after push_back, so it points at the descriptor just added.
        const soap::ClassDesc *reqTypePtr = &classes.back();
        classes.push_back(soap::ClassDesc{.name = op, .ns = ns, .base = reqTypePtr, .literal = true});
        const soap::ClassDesc *reqPtr = &classes.back();
        classes.push_back(soap::ClassDesc{.name = op + QStringLiteral("ResponseType"), .ns = ns,
                                          .props = {soap::text(QStringLiteral("Sonuc"), soap::Unqualified),
                                                    soap::text(QStringLiteral("Veri"), soap::Unqualified)},
                                          .literal = true});
        const soap::ClassDesc *respTypePtr = &classes.back();
        classes.push_back(soap::ClassDesc{.name = op + QStringLiteral("Response"), .ns = ns, .base = respTypePtr,
                                          .literal = true});
        // The operation pairs the request element with the response element, the last descriptor
        // pushed.
        portType.operations.push_back({op, op + QStringLiteral("Response"), reqPtr, &classes.back()});
        // Adding an operation name twice overwrites both maps but still appends a second operation
        // to the port type.
        members[op] = names;
        requestElement[op] = reqPtr;
    }

    Registry()
    {
        portType.name = QStringLiteral("TobbMedosPortType");
        portType.ns = QString::fromLatin1(TobbMedosNamespace);
        portType.soapAction = QStringLiteral("urn:TobbMedos#");
        portType.actionAppendsOperation = true;
        portType.style = soap::InvokeStyle::DocumentLiteral;
        const Members login{{"TcKimlikNo", false}, {"Sifre", false}};
        // The six list operations need only the login members.
        for (const char *list : {"BelgeListesi", "UlkeListesi", "GumrukListesi", "BirimListesi", "DovizListesi",
                                 "EvrakTurListesi"})
            add(QString::fromLatin1(list), login);
        add(QStringLiteral("YktsKontrol"), {{"TcKimlikNo", false}, {"Sifre", false}, {"IhracatciVergiNo", false}});
        const Members belge{{"TcKimlikNo", false}, {"Sifre", false}, {"BelgeNo", false}};
        // Each code adds IYO, IYS, BelgeBilgi and BelgeYazdir, plus Vize and BelgeNoDegistir for
        // all codes but 324 and 325. The 12 codes give 68 operations, 75 with the seven above.
        for (const char *c : Codes) {
            const QString code = QString::fromLatin1(c);
            add(QStringLiteral("IYO") + code, referenceMembers(code, false));
            add(QStringLiteral("IYS") + code, referenceMembers(code, true));
            if (hasEndorsement(code)) {
                add(QStringLiteral("Vize") + code, {{"TcKimlikNo", false}, {"Sifre", false}, {"BelgeNo", false},
                                                     {"BeyanTipi", false}, {"BeyannameNo", false}});
                add(QStringLiteral("BelgeNoDegistir") + code,
                    {{"TcKimlikNo", false}, {"Sifre", false}, {"EskiBelgeNo", false}, {"YeniBelgeNo", false},
                     {"SignedMime", false}});
            }
            add(QStringLiteral("BelgeBilgi") + code, belge);
            add(QStringLiteral("BelgeYazdir") + code, belge);
        }
    }
};

const Registry &registry()
{
    // A function-local static is built once, on first use, and C++ makes that initialization
    // thread-safe.
    static const Registry r;
    return r;
}

// Registered before any call, as the contract's unit does at program start.
const bool registeredAtStart = (registry(), true);

// The answer element: the body's only child element, or of several the one named Result or
// Return (any case). Anything else is no answer.
const soap::XmlNode *answerElement(const soap::SoapAnswer &answer, const QString &where)
{
    // A missing body gives an empty list and so ends in the throw below.
    const soap::XmlNode *body = answer.body();
    const QList<const soap::XmlNode *> els = body ? body->childElements() : QList<const soap::XmlNode *>();
    // A single child element is taken whatever its name.
    if (els.size() == 1)
        return els.first();
    // With several elements the first whose name matches wins; a body with no match throws
    // InvalidAnswerError naming the address.
    for (const soap::XmlNode *el : els) {
        const QString n = el->localName();
        if (n.compare(QLatin1String("Result"), Qt::CaseInsensitive) == 0
            || n.compare(QLatin1String("Return"), Qt::CaseInsensitive) == 0)
            return el;
    }
    throw soap::InvalidAnswerError(QStringLiteral("Servisin cevabında cevap öğesi yok (%1).").arg(where));
}

} // namespace

QString builtInAddress()
{
    // No port is written, so the https default port applies.
    return QStringLiteral("https://%1%2").arg(QLatin1String(DefaultMedosHost), QLatin1String(EndpointPath));
}

const soap::PortTypeDesc &TobbMedosPortTypeDesc()
{
    (void)registeredAtStart;
    // registry() builds the table on first use if start-up initialization has not yet run.
    return registry().portType;
}

QStringList operationNames()
{
    QStringList names;
    // Names come in registration order, not sorted.
    for (const soap::OperationDesc &op : TobbMedosPortTypeDesc().operations)
        names << op.name;
    return names;
}

QStringList requestMembers(const QString &operation)
{
    const auto &m = registry().members;
    const auto it = m.find(operation);
    // An unknown operation gives an empty list, not an error.
    return it == m.end() ? QStringList() : it->second;
}

QString soapActionFor(const QString &operation)
{
    return TobbMedosPortTypeDesc().actionFor(operation);
}

std::unique_ptr<soap::SoapObject> newRequest(const QString &operation)
{
    const auto &m = registry().requestElement;
    const auto it = m.find(operation);
    if (it == m.end())
        throw DovrekError(QStringLiteral("ESoapError"),
                          QStringLiteral("TobbMedosPortType'ta \"%1\" işlemi yok.").arg(operation));
    // The new object has the request element's class, so envelopeFor's isA check accepts it.
    return std::make_unique<soap::SoapObject>(*it->second);
}

MedosTransport MedosTransport::fromDataModule(const TDM1 &dm)
{
    MedosTransport t;
    t.transport = gumruk::TransportSettings::fromDataModule(dm);
    // The value is trimmed once here, so a value made only of spaces selects builtInAddress.
    t.MEDOSAdres = dm.settings().MEDOSAdres.trimmed();
    return t;
}

http::HttpOptions MedosTransport::httpOptions() const
{
    http::HttpOptions o;
    o.client = transport.client;
    o.timeoutMs = transport.ServiceTimeOut;
    // Either a user or a password is enough; only when both are empty are credentials off, even
    // with the flag set.
    const bool credentials = transport.WEBSERVICEGUVENLIKACIK
        && !(transport.RioUser.isEmpty() && transport.RioPassword.isEmpty());
    // The customs services' user and password never go to the MEDOS host: MEDOS is another
    // organisation's service and authenticates by the identity number and password in the
    // body. With a proxy they serve as the proxy's credentials (the HTTP layer prefers those
    // that the proxy address holds).
    if (transport.WSSPROXYKULLANILACAK) {
        // Without the proxy flag no credentials are set at all.
        o.useProxy = true;
        o.proxy = transport.WSSPROXYIP + QLatin1Char(':') + transport.WSSPROXYPORT;
        if (credentials) {
            o.proxyUserName = transport.RioUser;
            o.proxyPassword = transport.RioPassword;
        }
    }
    return o;
}

QString MedosTransport::address() const
{
    return MEDOSAdres.isEmpty() ? builtInAddress() : MEDOSAdres;
}

TobbMedosPortType::TobbMedosPortType(const QString &url, const http::HttpOptions &options)
    : m_url(url), m_options(options)
{
}

// The parameters must be of the operation's request element class or a class derived from it; a
// wrong class or an unknown operation throws ESoapError before anything is written.
QByteArray TobbMedosPortType::envelopeFor(const QString &operation, const soap::SoapObject &parameters)
{
    const auto &m = registry().requestElement;
    const auto it = m.find(operation);
    if (it == m.end() || !parameters.classDesc().isA(*it->second))
        throw DovrekError(QStringLiteral("ESoapError"),
                          QStringLiteral("\"%1\" işleminin parametreleri %2 sınıfından.")
                              .arg(operation, parameters.classDesc().name));
    QByteArray envelope = soap::buildEnvelope([&](soap::XmlOut &out) {
        // Binding tns first makes the writer use that prefix for the service namespace.
        out.bindPrefix(QString::fromLatin1(TobbMedosNamespace), QStringLiteral("tns"));
        soap::writeObject(out, QString::fromLatin1(TobbMedosNamespace), operation, parameters);
    });
    // The service's own clients send the declaration without an encoding (the body is UTF-8).
    const QByteArray declared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // Only an exact leading match is rewritten, so <?xml version="1.0" encoding="UTF-8"?> becomes
    // <?xml version="1.0"?> and any other start is sent as built.
    if (envelope.startsWith(declared))
        envelope.replace(0, declared.size(), "<?xml version=\"1.0\"?>");
    return envelope;
}

MedosResponse TobbMedosPortType::call(const QString &operation, const soap::SoapObject &parameters) const
{
    const QByteArray envelope = envelopeFor(operation, parameters);
    // The service takes the action bare, without the quotes other SOAP stacks put around it.
    const QList<http::Header> headers{
        {"Content-Type", "text/xml; charset=utf-8"},
        {"SOAPAction", soapActionFor(operation).toUtf8()},
        {"Accept", "*/*"},
    };
    // A non-2xx status skips the content-type check and goes straight to parseAnswer.
    http::Response response = http::post(m_url, envelope, headers, m_options);
    const QString where = http::displayUrl(m_url);
    if (response.status >= 200 && response.status < 300) {
        // The type is trimmed and lower-cased, so Text/HTML; charset=utf-8 is also refused as a
        // non-SOAP answer.
        const QByteArray type = response.header("Content-Type").trimmed().toLower();
        if (type.startsWith("text/html") || type.startsWith("text/plain"))
            throw soap::InvalidAnswerError(
                QStringLiteral("Servisin cevabı bir SOAP zarfı değil, %2 (%1).").arg(where, QString::fromLatin1(type)));
    }
    // response is moved here, so it must not be used after this line.
    const soap::SoapAnswer answer = soap::parseAnswer(std::move(response), where);
    // answerElement throws when the body has no usable element, so el is never null below.
    const soap::XmlNode *el = answerElement(answer, where);
    MedosResponse r;
    r.Sonuc = el->childText(QStringLiteral("Sonuc"));
    r.Veri = el->childText(QStringLiteral("Veri"));
    return r;
}

// UseWSDL set to true always throws. Otherwise a non-empty Addr overrides the configured address,
// which is MEDOSAdres or the built-in one.
std::unique_ptr<TobbMedosPortType> GetTobbMedosPortType(const MedosTransport &settings, const QString &Addr, bool UseWSDL)
{
    if (UseWSDL)
        throw DovrekError(QStringLiteral("ESoapError"),
                          QStringLiteral("TobbMedosPortType yalnız adresinden çağrılır, tanımından (WSDL) değil."));
    return std::make_unique<TobbMedosPortType>(Addr.isEmpty() ? settings.address() : Addr, settings.httpOptions());
}

} // namespace service20200427
