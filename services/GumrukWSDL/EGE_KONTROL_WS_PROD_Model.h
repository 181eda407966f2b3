#pragma once
// Message classes of the customs control service (the declaration check): the request
// element Gelen of this contract, the declaration BeyannameBilgi and every group below it.
// One descriptor table per class, properties in wire order; the SOAP runtime writes them.
//
//   auto g = std::make_unique<soap::SoapObject>(EGE_KONTROL_WS_PROD::Gelen);
//   g->set("RefID", ref);                                   // optional: setter marks it
//   soap::SoapObject &b = g->newObject("BeyannameBilgi");    // a BeyannameBilgi
//   b.setInt... / b.store("Toplam_fatura", "0");            // required: direct store

#include "platform/soap/SoapObject.h"

namespace EGE_KONTROL_WS_PROD {

// Request envelope, XML type "Gelen" in "http://LoginKontrol.KontrolGelen". RefID, IP,
// KullaniciAdi and Sifre are unqualified; BeyannameBilgi is the referenced global element
// of the ASP.NET default namespace.
extern const soap::ClassDesc Gelen;
// The declaration (complex type "BeyannameBilgi"); BeyannameBilgi derives from it and adds
// nothing (the global element "BeyannameBilgi").
extern const soap::ClassDesc BeyannameBilgi2;
extern const soap::ClassDesc BeyannameBilgi;

extern const soap::ClassDesc firma;
extern const soap::ClassDesc Teminat;
extern const soap::ClassDesc Ozetbeyan;
extern const soap::ClassDesc tasimasenetleri;
extern const soap::ClassDesc tasimasatirlari;
extern const soap::ClassDesc kalem;
extern const soap::ClassDesc tamamlayici;
extern const soap::ClassDesc tcgbacmakapatma;
extern const soap::ClassDesc Marka;
extern const soap::ClassDesc Konteyner;
extern const soap::ClassDesc VergiMuafiyeti;
extern const soap::ClassDesc HavacilikYakitTuru;
extern const soap::ClassDesc OdemeSekli;
extern const soap::ClassDesc Soru_Cevap;
extern const soap::ClassDesc Dokuman;
extern const soap::ClassDesc Vergi;
extern const soap::ClassDesc Kiymet;
extern const soap::ClassDesc KiymetKalem;

// The array types of the contract (XML type names in the ASP.NET default namespace). Every
// item element carries its item class's name.
struct ArrayType
{
    const char *name;
    const soap::ClassDesc *item;
};
extern const ArrayType ArrayTypes[18];

// Every class of the contract, for registration and tests.
extern const soap::ClassDesc *const Classes[21];

} // namespace EGE_KONTROL_WS_PROD
