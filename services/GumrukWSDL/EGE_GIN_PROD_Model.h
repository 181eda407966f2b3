#pragma once
// Request classes of the customs-office notes service: the request element Gelen of this
// contract and its notes query ginBilgi.
//
//   auto g = std::make_unique<soap::SoapObject>(EGE_GIN_PROD::Gelen);
//   soap::SoapObject &b = g->newObject("ginBilgi");
//   b.setDecimal("Muhur_no", "12.5");   // decimal objects: left out until set
//   b.setInt("Cikis_suresi", 3);        // required integer: 0 when never set

#include "platform/soap/SoapObject.h"

namespace EGE_GIN_PROD {

// XML type "Gelen" in "http://LoginKontrol.GINGelen": RefID, KullaniciAdi, Sifre (optional,
// unqualified), then the referenced element ginBilgi of the ASP.NET namespace.
extern const soap::ClassDesc Gelen;
// Complex type "ginBilgi"; ginBilgi derives from it and adds nothing.
extern const soap::ClassDesc ginBilgi2;
extern const soap::ClassDesc ginBilgi;

} // namespace EGE_GIN_PROD
