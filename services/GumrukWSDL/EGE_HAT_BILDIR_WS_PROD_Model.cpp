/*
 * Describes the line-notification request shapes as static descriptors. Gelen carries three
 * optional unqualified login texts and a reference to the hatBilgi element, and hatBilgi takes all
 * six of its optional texts from its base hatBilgi2.
 */
#include "GumrukWSDL/EGE_HAT_BILDIR_WS_PROD_Model.h"
#include "GumrukWSDL/GumrukNamespaces.h"

namespace EGE_HAT_BILDIR_WS_PROD {

// Only the address of hatBilgi is stored. That address is fixed, so Gelen can use it before
// hatBilgi is defined below.
const soap::ClassDesc Gelen{
    .name = "Gelen", .ns = gumruk::HatBildirGelenNamespace,
    .props = {
        soap::text("RefID", soap::Optional | soap::Unqualified),
        soap::text("KullaniciAdi", soap::Optional | soap::Unqualified),
        soap::text("Sifre", soap::Optional | soap::Unqualified),
        soap::object("hatBilgi", &hatBilgi, soap::Ref),
    }};

// The 2 only separates this C++ name from the element class. Its XML type stays hatBilgi in the
// ASP.NET namespace.
const soap::ClassDesc hatBilgi2{
    .name = "hatBilgi2", .xmlType = "hatBilgi", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("Gumruk_idaresi", soap::Optional),
        soap::text("Kullanici_kodu", soap::Optional),
        soap::text("Beyanname_no", soap::Optional),
        soap::text("GuidOf", soap::Optional),
        soap::text("EsyaGumrukSahasinda", soap::Optional),
        soap::text("MesaiUcretiIslemleriTamamlandi", soap::Optional),
    }};

// This element class adds no properties, so everything written for a hatBilgi comes from hatBilgi2
// through .base.
const soap::ClassDesc hatBilgi{.name = "hatBilgi", .ns = gumruk::AspNetNamespace, .base = &hatBilgi2};

} // namespace EGE_HAT_BILDIR_WS_PROD
