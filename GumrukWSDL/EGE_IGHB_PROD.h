#pragma once
// The authorised-consignor ready-notification service (document style, literal parameters).
// The request classes (IGHB, IGHBGelen, IGHB3/IGHB2, TCGBBilgi) belong with the notification
// pass; this unit holds the port type and the answer wrapper.
#include "GumrukWSDL/GumrukService.h"

#include <memory>

namespace EGE_IGHB_PROD {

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
std::unique_ptr<Gumruk_Biztalk_IGHB> GetGumruk_Biztalk_IGHB(const QString &address); // the data module's settings

} // namespace EGE_IGHB_PROD
