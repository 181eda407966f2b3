/*
 * Describes the authorised-consignor ready-notification contract as static descriptor tables and
 * calls it through one proxy. A request nests three levels: the literal IGHB wrapper holds
 * IGHBGelen, whose three credential fields come before the IGHB2 payload, and IGHB2 takes every
 * field from IGHB3, including the TCGBBilgi list. portType() builds the single document-literal
 * operation once and names IGHBResponse as its answer class. The client method only forwards to
 * the proxy, and the factory binds that port type to the EGE_IGHB_PROD unit.
 */
#include "GumrukWSDL/EGE_IGHB_PROD.h"

#include "GumrukWSDL/GumrukNamespaces.h"

namespace EGE_IGHB_PROD {

const soap::ClassDesc IGHB{
    .name = "IGHB",
    .ns = gumruk::BizTalkIntegrationNamespace,
    .props = {soap::object("IGHBGelen", &IGHBGelen, soap::Optional | soap::Ref)},
    .literal = true,
};

// Refers to IGHB2 by address although IGHB2 is defined further down; the extern declaration in the
// header makes that address a constant, so no initialisation order is involved.
const soap::ClassDesc IGHBGelen{
    .name = "IGHBGelen",
    .ns = gumruk::IGHBGelenNamespace,
    .props = {
        soap::text("RefID", soap::Optional | soap::Unqualified),
        soap::text("KullaniciAdi", soap::Optional | soap::Unqualified),
        soap::text("Sifre", soap::Optional | soap::Unqualified),
        soap::object("IGHB", &IGHB2, soap::Ref, gumruk::AspNetNamespace),
    }};

const soap::ClassDesc IGHB3{
    .name = "IGHB3", .xmlType = "IGHB", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("TesisKodu", soap::Optional),
        soap::text("IzinliGondericiVergiNo", soap::Optional),
        soap::text("GumrukKodu", soap::Optional),
        soap::text("PlakaBilgisi", soap::Optional),
        soap::list("TCGBBilgiListesi", &TCGBBilgi, "TCGBBilgi"),
    }};

// With no props of its own and IGHB3 as base, every field this payload writes comes from IGHB3,
// and both share the XML type "IGHB", so an edit to IGHB3 changes what IGHBGelen sends.
const soap::ClassDesc IGHB2{.name = "IGHB2", .xmlType = "IGHB", .ns = gumruk::AspNetNamespace, .base = &IGHB3};

const soap::ClassDesc TCGBBilgi{
    .name = "TCGBBilgi", .ns = gumruk::AspNetNamespace,
    .props = {soap::text("TCGBNumarasi", soap::Optional)}};

const soap::ClassDesc IGHBResponse{
    .name = "IGHBResponse",
    .ns = gumruk::BizTalkIntegrationNamespace,
    .props = {soap::raw("Root", soap::Optional, gumruk::BizTalkAnyNamespace)},
    .literal = true,
};

const soap::PortTypeDesc &portType()
{
    // A function-local static is built on the first call; every later call, and so every proxy the
    // factory makes, gets this same object.
    static const soap::PortTypeDesc pt = gumruk::bizTalkPortType(
        QStringLiteral("Gumruk_Biztalk_IGHB"), QStringLiteral("http://Gumruk.BizTalk.Integration/IzinliGondericiHazirBildirimi"),
        soap::InvokeStyle::DocumentLiteral,
        {soap::OperationDesc{.name = QStringLiteral("IzinliGondericiHazirBildirimiYap"),
                             .returnName = QStringLiteral("Root"),
                             .response = &IGHBResponse}});
    return pt;
}

std::unique_ptr<soap::SoapObject> Gumruk_Biztalk_IGHB::IzinliGondericiHazirBildirimiYap(const soap::SoapObject &parameters)
{
    return m_proxy.invoke(QStringLiteral("IzinliGondericiHazirBildirimiYap"), parameters);
}

std::unique_ptr<Gumruk_Biztalk_IGHB> GetGumruk_Biztalk_IGHB(const QString &address, const gumruk::TransportSettings &settings)
{
    return std::make_unique<Gumruk_Biztalk_IGHB>(gumruk::makeProxy(gumruk::Unit::EGE_IGHB_PROD, portType(), address, settings));
}

} // namespace EGE_IGHB_PROD
