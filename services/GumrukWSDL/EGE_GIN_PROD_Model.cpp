/*
 * Describes the GIN request shapes as static descriptors. Gelen carries three optional unqualified
 * login texts and then a reference to the ginBilgi element; ginBilgi takes every property from its
 * base ginBilgi2.
 */
#include "GumrukWSDL/EGE_GIN_PROD_Model.h"
#include "GumrukWSDL/GumrukNamespaces.h"

namespace EGE_GIN_PROD {

// Gelen stores only the address of ginBilgi, which is declared in the model header. Taking that
// address here, before ginBilgi is defined further down, needs no particular initialisation order.
const soap::ClassDesc Gelen{
    .name = "Gelen", .ns = gumruk::GINGelenNamespace,
    .props = {
        soap::text("RefID", soap::Optional | soap::Unqualified),
        soap::text("KullaniciAdi", soap::Optional | soap::Unqualified),
        soap::text("Sifre", soap::Optional | soap::Unqualified),
        soap::object("ginBilgi", &ginBilgi, soap::Ref),
    }};

// The trailing 2 keeps this C++ name apart from the element class. On the wire its XML type is
// still ginBilgi.
const soap::ClassDesc ginBilgi2{
    .name = "ginBilgi2", .xmlType = "ginBilgi", .ns = gumruk::AspNetNamespace,
    .props = {
        soap::text("Gumruk_idaresi", soap::Optional),
        soap::text("Kullanici_kodu", soap::Optional),
        soap::text("Beyanname_no", soap::Optional),
        // Decimal objects: written only when the query carries a value.
        soap::decimal("Muhur_no"),
        soap::decimal("Muhur_sayisi"),
        soap::integer("Cikis_suresi"),
        soap::text("Asil_sorumlu_vergino", soap::Optional),
        soap::text("Aciklama", soap::Optional),
    }};

// This element class has no properties of its own, so everything written for a ginBilgi comes from
// ginBilgi2 through .base.
const soap::ClassDesc ginBilgi{.name = "ginBilgi", .ns = gumruk::AspNetNamespace, .base = &ginBilgi2};

} // namespace EGE_GIN_PROD
