#pragma once
// Request wrappers, payload classes and the date-query classes of the overtime and
// global-account service. The answer wrappers and the port type are in EGE_FAZLA_MESAI_WS_PROD.h.
#include "platform/soap/SoapObject.h"

namespace EGE_FAZLA_MESAI_WS_PROD {

// Payload namespaces.
inline constexpr char MesaiBasvuruNamespace[] = "http://MesaiBasvuru";
inline constexpr char MesaiBasvuruIptalNamespace[] = "http://MesaiBasvuruIptal";
inline constexpr char FazlaMesaiEslestirNamespace[] = "http://FazlaMesaiEslestir";
inline constexpr char GlobalHesapBasvuruNamespace[] = "http://GlobalHesapBasvuru";
inline constexpr char GlobalHesapBasvuruIptalNamespace[] = "http://GlobalHesapBasvuruIptal";
inline constexpr char GlobalHesapBakiyeTransferNamespace[] = "http://GlobalHesapBakiyeTransfer";

// Request wrappers (literal parameters: the wrapper is the body element).
extern const soap::ClassDesc MesaiBasvuru;
extern const soap::ClassDesc MesaiBasvuruIptal;
extern const soap::ClassDesc GlobalHesapBasvuru;
extern const soap::ClassDesc GlobalHesapBasvuruIptal;
extern const soap::ClassDesc GlobalHesapBakiyeTransfer;
extern const soap::ClassDesc FazlaMesaiEslestir;
extern const soap::ClassDesc FazlaMesaiSorgulaBasvuruTarih;
extern const soap::ClassDesc GlobalHesapSorgulaBasvuruTarih;

// Payloads and the element classes derived from them (the wrappers hold the derived ones).
extern const soap::ClassDesc MesaiBasvuru2, GelenBasvuruBilgisi;
extern const soap::ClassDesc MesaiBasvuruIptal2, GelenBasvuruIptalBilgisi;
extern const soap::ClassDesc FazlaMesaiEslestir2, GelenFazlaMesaiEslestirBilgisi;
extern const soap::ClassDesc GlobalHesapBasvuru2, GelenGlobalHesapBasvuruBilgisi;
extern const soap::ClassDesc GlobalHesapBasvuruIptal2, GelenGlobalHesapIptalBilgisi;
extern const soap::ClassDesc GlobalHesapBakiyeTransfer3, GlobalHesapBakiyeTransfer2;

// Date queries and their result classes (no caller in the program).
extern const soap::ClassDesc FazlaMesaiSorguBasvuruTarih, GlobalHesapSorguBasvuruTarih;
extern const soap::ClassDesc FazlaMesaiSorguBasvuruTarihSonuc, GlobalHesapSorguBasvuruTarihSonuc;
extern const soap::ClassDesc FazlaMesaiOzetBilgi, GlobalHesapOzetBilgi, KullanilanFazlaMesaiOzetBilgi, Hata;

} // namespace EGE_FAZLA_MESAI_WS_PROD
