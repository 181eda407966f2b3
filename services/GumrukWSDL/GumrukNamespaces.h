#pragma once
// Namespace URIs shared by the customs contracts. Plain character constants, so message
// tables in any file may use them in their initializers.

namespace gumruk {

// Namespace of ASP.NET web services whose authors declared none (payload types of the customs
// services, the query and overtime port types).
inline constexpr const char AspNetNamespace[] = "http://tempuri.org/";
// Untyped Any root element of BizTalk Server 2003 (the raw `Root` of the BizTalk services).
inline constexpr const char BizTalkAnyNamespace[] = "http://schemas.microsoft.com/BizTalk/2003/Any";
// Target namespace of the BizTalk-hosted port types.
inline constexpr const char BizTalkIntegrationNamespace[] = "http://Gumruk.BizTalk.Integration";

// Request element namespaces of the BizTalk services.
inline constexpr const char KontrolGelenNamespace[] = "http://LoginKontrol.KontrolGelen";
inline constexpr const char HatBildirGelenNamespace[] = "http://LoginKontrol.HatBildirGelen";
inline constexpr const char GINGelenNamespace[] = "http://LoginKontrol.GINGelen";
inline constexpr const char IGHBGelenNamespace[] = "http://LoginKontrol.IGHBGelen";

// Data sets of ASP.NET answers.
inline constexpr const char XmlSchemaNamespace[] = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char DiffgramNamespace[] = "urn:schemas-microsoft-com:xml-diffgram-v1";

} // namespace gumruk
