#pragma once
// Request classes of the line notification service: the request element Gelen of this
// contract and its line query hatBilgi.
//
//   auto g = std::make_unique<soap::SoapObject>(EGE_HAT_BILDIR_WS_PROD::Gelen);
//   g->set("RefID", ref);
//   soap::SoapObject &h = g->newObject("hatBilgi");
//   h.set("Beyanname_no", no);

#include "platform/soap/SoapObject.h"

namespace EGE_HAT_BILDIR_WS_PROD {

// XML type "Gelen" in "http://LoginKontrol.HatBildirGelen": RefID, KullaniciAdi, Sifre
// (optional, unqualified), then the referenced element hatBilgi of the ASP.NET namespace.
extern const soap::ClassDesc Gelen;
// Complex type "hatBilgi" (all six texts optional); hatBilgi derives from it, adds nothing.
extern const soap::ClassDesc hatBilgi2;
extern const soap::ClassDesc hatBilgi;

} // namespace EGE_HAT_BILDIR_WS_PROD
