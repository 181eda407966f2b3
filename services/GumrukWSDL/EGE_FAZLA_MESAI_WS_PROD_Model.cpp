/*
 * Describes, as soap::ClassDesc constants, the request objects of this service and the types of
 * its two date queries. Six request wrappers are literal elements in the ASP.NET namespace, each
 * holding one optional Ref property. That property's element descriptor declares no properties and
 * names a payload class as its .base. The payload class holds the fields and the XML type name,
 * each under its own namespace constant. The two date-query wrappers instead point straight at
 * their types. Descriptors refer to one another by address, so every referenced descriptor must
 * outlive its users.
 */
#include "GumrukWSDL/EGE_FAZLA_MESAI_WS_PROD_Model.h"
#include "GumrukWSDL/GumrukNamespaces.h"

namespace EGE_FAZLA_MESAI_WS_PROD {
using namespace soap;

// --- request wrappers ---------------------------------------------------------------------

const ClassDesc MesaiBasvuru{
    .name = "MesaiBasvuru", .ns = gumruk::AspNetNamespace,
    .props = {object("GelenBasvuruBilgisi", &GelenBasvuruBilgisi, Optional | Ref)},
    .literal = true};
// The property element and its descriptor share the name GelenBasvuruIptalBilgisi. The wrapper
// stays in the ASP.NET namespace, while that descriptor names MesaiBasvuruIptalNamespace.
const ClassDesc MesaiBasvuruIptal{
    .name = "MesaiBasvuruIptal", .ns = gumruk::AspNetNamespace,
    .props = {object("GelenBasvuruIptalBilgisi", &GelenBasvuruIptalBilgisi, Optional | Ref)},
    .literal = true};
const ClassDesc GlobalHesapBasvuru{
    .name = "GlobalHesapBasvuru", .ns = gumruk::AspNetNamespace,
    .props = {object("GelenGlobalHesapBasvuruBilgisi", &GelenGlobalHesapBasvuruBilgisi, Optional | Ref)},
    .literal = true};
// The element is GelenGlobalHesapIptalBilgisi, not GelenGlobalHesapBasvuruIptalBilgisi. Element
// names here do not follow the wrapper names, so copy them exactly.
const ClassDesc GlobalHesapBasvuruIptal{
    .name = "GlobalHesapBasvuruIptal", .ns = gumruk::AspNetNamespace,
    .props = {object("GelenGlobalHesapIptalBilgisi", &GelenGlobalHesapIptalBilgisi, Optional | Ref)},
    .literal = true};
// Wrapper, payload element and payload type share one name; only the namespaces differ.
const ClassDesc GlobalHesapBakiyeTransfer{
    .name = "GlobalHesapBakiyeTransfer", .ns = gumruk::AspNetNamespace,
    .props = {object("GlobalHesapBakiyeTransfer", &GlobalHesapBakiyeTransfer2, Optional | Ref)},
    .literal = true};
// The element name GelenFazlaMesaiEslestirBilgisi must match the descriptor it points at, which is
// defined further down.
const ClassDesc FazlaMesaiEslestir{
    .name = "FazlaMesaiEslestir", .ns = gumruk::AspNetNamespace,
    .props = {object("GelenFazlaMesaiEslestirBilgisi", &GelenFazlaMesaiEslestirBilgisi, Optional | Ref)},
    .literal = true};
// The two date-query wrappers differ from the others in three ways. Their property names start in
// lower case, they carry Optional without Ref, and they point at a type in the ASP.NET namespace
// with no separate element descriptor.
const ClassDesc FazlaMesaiSorgulaBasvuruTarih{
    .name = "FazlaMesaiSorgulaBasvuruTarih", .ns = gumruk::AspNetNamespace,
    .props = {object("fazlaMesaiSorguBasvuruTarih", &FazlaMesaiSorguBasvuruTarih, Optional)},
    .literal = true};
const ClassDesc GlobalHesapSorgulaBasvuruTarih{
    .name = "GlobalHesapSorgulaBasvuruTarih", .ns = gumruk::AspNetNamespace,
    .props = {object("globalHesapSorguBasvuruTarih", &GlobalHesapSorguBasvuruTarih, Optional)},
    .literal = true};

// --- payloads -----------------------------------------------------------------------------

const ClassDesc MesaiBasvuru2{
    .name = "MesaiBasvuru2", .xmlType = "MesaiBasvuru", .ns = MesaiBasvuruNamespace,
    .props = {
        text("KullaniciAdi", Optional),
        text("Sifre", Optional),
        text("RefID", Optional),
        text("IP", Optional),
        text("IslemTipi", Optional),
        text("DigerNo", Optional),
        text("BeyannameNo", Optional),
        text("IrtibatAdSoyad", Optional),
        text("IrtibatTelefonNo", Optional),
        text("GumrukSahasinda", Optional),
        dateTime("BaslangicZamani"),
        text("Adres", Optional),
        integer("Uzaklik"),
        text("GlobalHesaptanOdeme", Optional),
        text("GlobalHesapID", Optional),
        text("GumrukKodu", Optional),
        text("EsyaninBulunduguYer", Optional),
        text("EsyaninBulunduguYerAdi", Optional),
        text("EsyaninBulunduguYerKodu", Optional),
        text("FirmaVergiNo", Optional),
        text("OdemeYapacakFirmaVergiNo", Optional),
        integer("OZBYSayisi"),
        integer("NCTSSayisi"),
        integer("AracAdedi"),
    }};
// Declares no properties of its own and names MesaiBasvuru2 as .base, which holds all 24 fields.
// Of those, only BaslangicZamani, Uzaklik and the three counts lack Optional.
const ClassDesc GelenBasvuruBilgisi{.name = "GelenBasvuruBilgisi", .ns = MesaiBasvuruNamespace, .base = &MesaiBasvuru2};

// The suffix 2 keeps the C++ name apart from the wrapper MesaiBasvuruIptal. Its .xmlType repeats
// the wrapper's .name text, but under a different namespace constant.
const ClassDesc MesaiBasvuruIptal2{
    .name = "MesaiBasvuruIptal2", .xmlType = "MesaiBasvuruIptal", .ns = MesaiBasvuruIptalNamespace,
    .props = {
        text("KullaniciAdi", Optional),
        text("Sifre", Optional),
        text("RefID", Optional),
        text("IP", Optional),
        text("MesaiID", Optional),
    }};
const ClassDesc GelenBasvuruIptalBilgisi{
    .name = "GelenBasvuruIptalBilgisi", .ns = MesaiBasvuruIptalNamespace, .base = &MesaiBasvuruIptal2};

// Every request payload here opens with KullaniciAdi, Sifre, RefID and IP, in that order. The
// fields that follow are specific to each request.
const ClassDesc FazlaMesaiEslestir2{
    .name = "FazlaMesaiEslestir2", .xmlType = "FazlaMesaiEslestir", .ns = FazlaMesaiEslestirNamespace,
    .props = {
        text("KullaniciAdi", Optional),
        text("Sifre", Optional),
        text("RefID", Optional),
        text("IP", Optional),
        text("FazlaMesaiID", Optional),
        text("BeyannameNo", Optional),
        text("IslemTipi", Optional),
    }};
const ClassDesc GelenFazlaMesaiEslestirBilgisi{
    .name = "GelenFazlaMesaiEslestirBilgisi", .ns = FazlaMesaiEslestirNamespace, .base = &FazlaMesaiEslestir2};

// Tutar is a decimal and carries no Optional flag, like the integer and date-time fields elsewhere
// in this file.
const ClassDesc GlobalHesapBasvuru2{
    .name = "GlobalHesapBasvuru2", .xmlType = "GlobalHesapBasvuru", .ns = GlobalHesapBasvuruNamespace,
    .props = {
        text("KullaniciAdi", Optional),
        text("Sifre", Optional),
        text("RefID", Optional),
        text("IP", Optional),
        text("Adres", Optional),
        decimal("Tutar"),
        text("OdemeYapacakFirmaVergiNo", Optional),
        text("GumrukKodu", Optional),
    }};
const ClassDesc GelenGlobalHesapBasvuruBilgisi{
    .name = "GelenGlobalHesapBasvuruBilgisi", .ns = GlobalHesapBasvuruNamespace, .base = &GlobalHesapBasvuru2};

const ClassDesc GlobalHesapBasvuruIptal2{
    .name = "GlobalHesapBasvuruIptal2", .xmlType = "GlobalHesapBasvuruIptal", .ns = GlobalHesapBasvuruIptalNamespace,
    .props = {
        text("KullaniciAdi", Optional),
        text("Sifre", Optional),
        text("RefID", Optional),
        text("IP", Optional),
        text("HesapID", Optional),
        text("OdemeYapacakFirmaVergiNo", Optional),
    }};
const ClassDesc GelenGlobalHesapIptalBilgisi{
    .name = "GelenGlobalHesapIptalBilgisi", .ns = GlobalHesapBasvuruIptalNamespace, .base = &GlobalHesapBasvuruIptal2};

// The fields sit in GlobalHesapBakiyeTransfer3 because GlobalHesapBakiyeTransfer is the wrapper
// and GlobalHesapBakiyeTransfer2 is the element descriptor. Unlike the other element descriptors,
// GlobalHesapBakiyeTransfer2 also sets .xmlType, so the two carry the same type name and
// namespace.
const ClassDesc GlobalHesapBakiyeTransfer3{
    .name = "GlobalHesapBakiyeTransfer3", .xmlType = "GlobalHesapBakiyeTransfer", .ns = GlobalHesapBakiyeTransferNamespace,
    .props = {
        text("KullaniciAdi", Optional),
        text("Sifre", Optional),
        text("RefID", Optional),
        text("IP", Optional),
        text("HesapSahibiFirmaVergiNo", Optional),
        text("KaynakHesapID", Optional),
        text("HedefHesapID", Optional),
    }};
const ClassDesc GlobalHesapBakiyeTransfer2{
    .name = "GlobalHesapBakiyeTransfer2", .xmlType = "GlobalHesapBakiyeTransfer", .ns = GlobalHesapBakiyeTransferNamespace,
    .base = &GlobalHesapBakiyeTransfer3};

// --- date queries -------------------------------------------------------------------------

const ClassDesc FazlaMesaiSorguBasvuruTarih{
    .name = "FazlaMesaiSorguBasvuruTarih", .ns = gumruk::AspNetNamespace,
    .props = {
        text("KullaniciKodu", Optional),
        text("Sifre", Optional),
        dateTime("BaslangicTarihi"),
        dateTime("BitisTarihi"),
    }};
// Has the same four fields as FazlaMesaiSorguBasvuruTarih. The user field here is KullaniciKodu,
// not KullaniciAdi as in the request payloads.
const ClassDesc GlobalHesapSorguBasvuruTarih{
    .name = "GlobalHesapSorguBasvuruTarih", .ns = gumruk::AspNetNamespace,
    .props = {
        text("KullaniciKodu", Optional),
        text("Sifre", Optional),
        dateTime("BaslangicTarihi"),
        dateTime("BitisTarihi"),
    }};
// Results and errors come side by side: a list of summary records and a Hatalar list of Hata
// items. Both are optional, so an answer may carry either, both or neither.
const ClassDesc FazlaMesaiSorguBasvuruTarihSonuc{
    .name = "FazlaMesaiSorguBasvuruTarihSonuc", .ns = gumruk::AspNetNamespace,
    .props = {
        list("FazlaMesaiOzetBilgiListesi", &FazlaMesaiOzetBilgi, "FazlaMesaiOzetBilgi", Optional),
        list("Hatalar", &Hata, "Hata", Optional),
    }};
const ClassDesc GlobalHesapSorguBasvuruTarihSonuc{
    .name = "GlobalHesapSorguBasvuruTarihSonuc", .ns = gumruk::AspNetNamespace,
    .props = {
        list("GlobalHesapOzetBilgiListesi", &GlobalHesapOzetBilgi, "GlobalHesapOzetBilgi", Optional),
        list("Hatalar", &Hata, "Hata", Optional),
    }};
// Element names are matched as written. The identifier here is MesaiId, while the cancel payload
// spells it MesaiID, and XML names that differ only by case are different names.
const ClassDesc FazlaMesaiOzetBilgi{
    .name = "FazlaMesaiOzetBilgi", .ns = gumruk::AspNetNamespace,
    .props = {
        text("MesaiId", Optional),
        text("Durum", Optional),
        text("BeyannameNo", Optional),
        text("IslemTuru", Optional),
        integer("MesaiSuresiSaat"),
        decimal("Tutar"),
        text("GlobalHesaptanOdeme", Optional),
        text("GlobalHesapNo", Optional),
        text("FirmaVergiNo", Optional),
        text("OdemeYapacakFirmaVergiNo", Optional),
        text("DigerBilgi", Optional),
        dateTime("BasvuruZamani"),
        dateTime("OnayZamani"),
        dateTime("SonIslemZamani"),
    }};
// The name KullanılanTutar is spelled with a dotless ı, unlike
// KullanilanFazlaMesaiOzetBilgiListesi below, so keep it exactly as written. Each record also
// nests its own list of used overtime summaries.
const ClassDesc GlobalHesapOzetBilgi{
    .name = "GlobalHesapOzetBilgi", .ns = gumruk::AspNetNamespace,
    .props = {
        text("GlobalHesapId", Optional),
        text("Durum", Optional),
        decimal("ToplamTutar"),
        decimal("KullanılanTutar"),
        decimal("KalanTutar"),
        text("OdemeYapacakFirmaVergiNo", Optional),
        text("Adres", Optional),
        dateTime("BasvuruZamani"),
        dateTime("OdemeZamani"),
        dateTime("KapanmaZamani"),
        dateTime("SonIslemZamani"),
        list("KullanilanFazlaMesaiOzetBilgiListesi", &KullanilanFazlaMesaiOzetBilgi, "KullanilanFazlaMesaiOzetBilgi",
             Optional),
    }};
// Item type of the list nested inside each GlobalHesapOzetBilgi record.
const ClassDesc KullanilanFazlaMesaiOzetBilgi{
    .name = "KullanilanFazlaMesaiOzetBilgi", .ns = gumruk::AspNetNamespace,
    .props = {
        text("MesaiId", Optional),
        decimal("Tutar"),
        dateTime("IslemTarihi"),
        text("IslemTuru", Optional),
    }};
// Shared by both date-query answer types as the item type of their Hatalar lists.
const ClassDesc Hata{
    .name = "Hata", .ns = gumruk::AspNetNamespace,
    .props = {
        text("HataKodu", Optional),
        text("HataAciklamasi", Optional),
    }};

} // namespace EGE_FAZLA_MESAI_WS_PROD
