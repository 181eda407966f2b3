/*
 * Describes the IMesaiHizmeti SOAP port and provides its client. It defines eight answer
 * descriptors, each a literal element in the ASP.NET namespace with one optional raw Root. It also
 * builds a port-type table that ties each operation name to its answer descriptor. Each client
 * method passes its operation name and request object to the shared proxy's invoke.
 * GetIMesaiHizmeti builds that proxy from portType, so the table must list every name the methods
 * send.
 */
#include "GumrukWSDL/EGE_FAZLA_MESAI_WS_PROD.h"

#include "GumrukWSDL/GumrukNamespaces.h"

namespace EGE_FAZLA_MESAI_WS_PROD {

// Answer descriptors are tied to operations by the pointers in portType, not by name. This one
// serves FazlaMesaiBasvuruYap, and the wrapper names drop the operation's trailing "Yap".
const soap::ClassDesc FazlaMesaiBasvuruResponse{
    .name = "FazlaMesaiBasvuruResponse",
    .ns = gumruk::AspNetNamespace,
    .props = {soap::raw("Root", soap::Optional)},
    .literal = true,
};
const soap::ClassDesc FazlaMesaiBasvuruIptalResponse{
    .name = "FazlaMesaiBasvuruIptalResponse",
    .ns = gumruk::AspNetNamespace,
    .props = {soap::raw("Root", soap::Optional)},
    .literal = true,
};
const soap::ClassDesc GlobalHesapBasvuruResponse{
    .name = "GlobalHesapBasvuruResponse",
    .ns = gumruk::AspNetNamespace,
    .props = {soap::raw("Root", soap::Optional)},
    .literal = true,
};
const soap::ClassDesc GlobalHesapBasvuruIptalResponse{
    .name = "GlobalHesapBasvuruIptalResponse",
    .ns = gumruk::AspNetNamespace,
    .props = {soap::raw("Root", soap::Optional)},
    .literal = true,
};
const soap::ClassDesc GlobalHesapBakiyeTransferResponse{
    .name = "GlobalHesapBakiyeTransferResponse",
    .ns = gumruk::AspNetNamespace,
    .props = {soap::raw("Root", soap::Optional)},
    .literal = true,
};
const soap::ClassDesc FazlaMesaiEslestirResponse{
    .name = "FazlaMesaiEslestirResponse",
    .ns = gumruk::AspNetNamespace,
    .props = {soap::raw("Root", soap::Optional)},
    .literal = true,
};
const soap::ClassDesc FazlaMesaiSorgulaBasvuruTarihResponse{
    .name = "FazlaMesaiSorgulaBasvuruTarihResponse",
    .ns = gumruk::AspNetNamespace,
    .props = {soap::raw("Root", soap::Optional)},
    .literal = true,
};
const soap::ClassDesc GlobalHesapSorgulaBasvuruTarihResponse{
    .name = "GlobalHesapSorgulaBasvuruTarihResponse",
    .ns = gumruk::AspNetNamespace,
    .props = {soap::raw("Root", soap::Optional)},
    .literal = true,
};

const soap::PortTypeDesc &portType()
{
    // The table is built once, on the first call, as a function-local static, and every call
    // returns the same object. The response pointers it holds name namespace-scope constants that
    // live for the whole program.
    static const soap::PortTypeDesc pt = [] {
        soap::PortTypeDesc p;
        p.name = QStringLiteral("IMesaiHizmeti");
        p.ns = QString::fromLatin1(gumruk::AspNetNamespace);
        // With actionAppendsOperation set, the action for FazlaMesaiEslestir is this namespace
        // followed by "IMesaiHizmeti/FazlaMesaiEslestir".
        p.soapAction = p.ns + QStringLiteral("IMesaiHizmeti/"); // followed by the operation's name
        p.actionAppendsOperation = true;
        p.style = soap::InvokeStyle::DocumentLiteral;
        // Each name here is the exact string that the method of the same name passes to invoke,
        // and every answer element is Root. Renaming an operation means changing it in both
        // places.
        p.operations = {
            {.name = QStringLiteral("FazlaMesaiBasvuruYap"), .returnName = QStringLiteral("Root"), .response = &FazlaMesaiBasvuruResponse},
            {.name = QStringLiteral("FazlaMesaiBasvuruIptal"), .returnName = QStringLiteral("Root"), .response = &FazlaMesaiBasvuruIptalResponse},
            {.name = QStringLiteral("GlobalHesapBasvuruYap"), .returnName = QStringLiteral("Root"), .response = &GlobalHesapBasvuruResponse},
            {.name = QStringLiteral("GlobalHesapBasvuruIptal"), .returnName = QStringLiteral("Root"), .response = &GlobalHesapBasvuruIptalResponse},
            {.name = QStringLiteral("GlobalHesapBakiyeTransfer"), .returnName = QStringLiteral("Root"), .response = &GlobalHesapBakiyeTransferResponse},
            {.name = QStringLiteral("FazlaMesaiEslestir"), .returnName = QStringLiteral("Root"), .response = &FazlaMesaiEslestirResponse},
            {.name = QStringLiteral("FazlaMesaiSorgulaBasvuruTarih"), .returnName = QStringLiteral("Root"), .response = &FazlaMesaiSorgulaBasvuruTarihResponse},
            {.name = QStringLiteral("GlobalHesapSorgulaBasvuruTarih"), .returnName = QStringLiteral("Root"), .response = &GlobalHesapSorgulaBasvuruTarihResponse},
        };
        return p;
    }();
    return pt;
}

// Returns invoke's result unchanged, and the caller owns the answer object. The seven methods
// below follow the same pattern with their own operation names.
std::unique_ptr<soap::SoapObject> IMesaiHizmeti::FazlaMesaiBasvuruYap(const soap::SoapObject &parameters)
{
    return m_proxy.invoke(QStringLiteral("FazlaMesaiBasvuruYap"), parameters);
}

std::unique_ptr<soap::SoapObject> IMesaiHizmeti::FazlaMesaiBasvuruIptal(const soap::SoapObject &parameters)
{
    return m_proxy.invoke(QStringLiteral("FazlaMesaiBasvuruIptal"), parameters);
}

std::unique_ptr<soap::SoapObject> IMesaiHizmeti::GlobalHesapBasvuruYap(const soap::SoapObject &parameters)
{
    return m_proxy.invoke(QStringLiteral("GlobalHesapBasvuruYap"), parameters);
}

std::unique_ptr<soap::SoapObject> IMesaiHizmeti::GlobalHesapBasvuruIptal(const soap::SoapObject &parameters)
{
    return m_proxy.invoke(QStringLiteral("GlobalHesapBasvuruIptal"), parameters);
}

std::unique_ptr<soap::SoapObject> IMesaiHizmeti::GlobalHesapBakiyeTransfer(const soap::SoapObject &parameters)
{
    return m_proxy.invoke(QStringLiteral("GlobalHesapBakiyeTransfer"), parameters);
}

std::unique_ptr<soap::SoapObject> IMesaiHizmeti::FazlaMesaiEslestir(const soap::SoapObject &parameters)
{
    return m_proxy.invoke(QStringLiteral("FazlaMesaiEslestir"), parameters);
}

std::unique_ptr<soap::SoapObject> IMesaiHizmeti::FazlaMesaiSorgulaBasvuruTarih(const soap::SoapObject &parameters)
{
    return m_proxy.invoke(QStringLiteral("FazlaMesaiSorgulaBasvuruTarih"), parameters);
}

std::unique_ptr<soap::SoapObject> IMesaiHizmeti::GlobalHesapSorgulaBasvuruTarih(const soap::SoapObject &parameters)
{
    return m_proxy.invoke(QStringLiteral("GlobalHesapSorgulaBasvuruTarih"), parameters);
}

// Each call makes a new client with its own proxy. The proxy is built for the
// EGE_FAZLA_MESAI_WS_PROD unit from the shared port type, the service address and the transport
// settings.
std::unique_ptr<IMesaiHizmeti> GetIMesaiHizmeti(const QString &address, const gumruk::TransportSettings &settings)
{
    return std::make_unique<IMesaiHizmeti>(
        gumruk::makeProxy(gumruk::Unit::EGE_FAZLA_MESAI_WS_PROD, portType(), address, settings));
}

} // namespace EGE_FAZLA_MESAI_WS_PROD
