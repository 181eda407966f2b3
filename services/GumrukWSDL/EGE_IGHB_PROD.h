#pragma once
// The authorised-consignor ready-notification service (document style, literal parameters):
// the port type, the request classes and the answer wrapper.
//
//   auto req = std::make_unique<soap::SoapObject>(EGE_IGHB_PROD::IGHB);
//   soap::SoapObject &gelen = req->newObject("IGHBGelen");
//   gelen.set("RefID", ref);
//   soap::SoapObject &bildirim = gelen.newObject("IGHB");      // an IGHB2
//   bildirim.set("TesisKodu", kod);
//   bildirim.appendItem("TCGBBilgiListesi").set("TCGBNumarasi", no);
#include "GumrukWSDL/GumrukService.h"

#include <memory>

namespace EGE_IGHB_PROD {

// Request wrapper "IGHB" ("http://Gumruk.BizTalk.Integration", literal parameter): the
// optional referenced element IGHBGelen.
extern const soap::ClassDesc IGHB;
// "IGHBGelen" in "http://LoginKontrol.IGHBGelen": RefID, KullaniciAdi, Sifre (optional,
// unqualified), then the notification `IGHB` (an IGHB2) in the ASP.NET namespace.
extern const soap::ClassDesc IGHBGelen;
// The payload, XML type "IGHB" in the ASP.NET namespace: TesisKodu, IzinliGondericiVergiNo,
// GumrukKodu, PlakaBilgisi (optional), and the list TCGBBilgiListesi (ArrayOfTCGBBilgi,
// items "TCGBBilgi"). A notification without numbers sends the list as an empty element.
extern const soap::ClassDesc IGHB3;
// Derives from IGHB3 and adds nothing; on the wire it is "IGHB" as well.
extern const soap::ClassDesc IGHB2;
// "TCGBBilgi" in the ASP.NET namespace: TCGBNumarasi (optional).
extern const soap::ClassDesc TCGBBilgi;

// Answer wrapper "IGHBResponse" ("http://Gumruk.BizTalk.Integration"): `Root`, a raw element
// in the BizTalk Any namespace, optional.
extern const soap::ClassDesc IGHBResponse;
const soap::PortTypeDesc &portType();

class Gumruk_Biztalk_IGHB
{
public:
    explicit Gumruk_Biztalk_IGHB(soap::SoapProxy proxy) : m_proxy(std::move(proxy)) {}
    const soap::SoapProxy &proxy() const { return m_proxy; }

    // `parameters`: the request wrapper (class with .literal, XML type "IGHB" in
    // "http://Gumruk.BizTalk.Integration"), written as the body element itself. Returns the
    // IGHBResponse (its raw "Root" holds the single node inside the answer's Root, or none),
    // null when the answer body is empty.
    std::unique_ptr<soap::SoapObject> IzinliGondericiHazirBildirimiYap(const soap::SoapObject &parameters);

private:
    soap::SoapProxy m_proxy;
};

std::unique_ptr<Gumruk_Biztalk_IGHB> GetGumruk_Biztalk_IGHB(const QString &address, const gumruk::TransportSettings &settings);

} // namespace EGE_IGHB_PROD
