#pragma once
// Mapping of a declaration message's XML onto the control request (EGE_KONTROL_WS_PROD.Gelen).
//
// The declaration application stores the declaration in the shape of the request itself:
// root Gelen, declaration element BeyannameBilgi, every field and list element named like the
// property it feeds. So the mapping is a set of tables (element = property, rule, flag
// condition) walked by one engine.
//
//   auto gelen = beyanname::KontrolGelenOlustur(wsMesajXml, BeyannameFlags::fromDM(dm));
//   // ... serialise *gelen as the body of Kontrol
//
// Errors (nothing is caught here; the caller ends that message's pass):
//  - ConvertError: an integer field whose text is not empty and not an integer;
//  - DovrekError "EXMLDocError": a field element that holds elements instead of text, or a
//    document whose top element is not Gelen;
//  - DovrekError "EDOMParseError": text that is not well-formed XML.

#include "platform/soap/SoapObject.h"

#include <QString>

#include <memory>
#include <vector>

class TDM1;

// The feature flags of the data module that the mapping reads (same names as in TDM1).
struct BeyannameFlags
{
    // Header groups.
    bool FAZLAMESAIIDGIDECEK = false;
    bool LIMANKODUGIDECEK = false;
    bool ACENTASEVKBILDIRIMNOGONDER = false;
    bool ODESAYMANLIKBILGIGONDER = false;
    // Items.
    bool MARKAGONDER = false;
    bool COKLUKONTEYNERACIK = false;
    bool MUAFVERGIKODUGONDER = false;
    bool HAVACILIKYAKITTURUGONDER = false;
    bool ODEMESEKLIKALEMARRAY = false;
    bool KALEMODEMESEKLIGONDER = false;
    bool TBFIDGIDECEK = false;
    bool SIPARISKODUYIKDVMATRAHACIK = false;
    bool YURTDISIDETAYLIGONDER = false;
    bool STMAGUSTOS2015 = false;
    bool KALEMLERDEREFERANSTARIHIACIK = false;
    bool GIRISCIKISAMACIACIK = false;
    // Valuation and closing groups.
    bool KIYMETBILDIRIMGONDER = false;
    bool BELGELERDEVIZETARIHIACIK = false;

    static BeyannameFlags fromDM(const TDM1 &dm);
    static BeyannameFlags allOn();
};

namespace beyanname {

// How an element's text becomes the property's value. The text is always read untrimmed.
enum class Rule {
    T,            // as written, through the setter (sent even when empty)
    T1,           // as T, only when the text is not empty
    T2,           // as T, only when the text is neither empty nor "."
    I,            // integer: 0 when empty, else a decimal 32-bit integer (ConvertError otherwise)
    D,            // decimal text: "0" when blank after trimming, else the text with "," -> "."
    D0,           // as D, but only an empty text gives "0" (blanks are sent as they are)
    Object,       // a new object of the entry table's class, filled from the element
    List,         // an always-written list: one entry per child element, by position
    OptionalList, // the same, assigned through the setter and only when it has entries
    NotMapped,    // never assigned: the optional element is never sent
};

// A condition on the feature flags: every named term must hold (at most two terms).
struct FlagTerm
{
    bool BeyannameFlags::*flag = nullptr;
    bool on = true;
};
struct Condition
{
    FlagTerm terms[2] = {};
    bool holds(const BeyannameFlags &f) const
    {
        for (const FlagTerm &t : terms)
            if (t.flag && (f.*t.flag) != t.on)
                return false;
        return true;
    }
};
constexpr Condition always() { return {}; }
constexpr Condition on(bool BeyannameFlags::*f) { return Condition{{FlagTerm{f, true}, FlagTerm{}}}; }
constexpr Condition off(bool BeyannameFlags::*f) { return Condition{{FlagTerm{f, false}, FlagTerm{}}}; }
// Joins two single-term conditions: on(&F::A) & on(&F::B).
constexpr Condition operator&(Condition a, Condition b) { return Condition{{a.terms[0], b.terms[0]}}; }

struct EntryMap;

// One mapping row: the source element (also the target property's name), its rule and the
// condition under which it is assigned. List and Object rows name the table of their entries.
struct FieldRow
{
    QString name;
    Rule rule;
    Condition when = {};
    const EntryMap *entries = nullptr;
};

// The rows of one target class, in the order they are assigned.
struct EntryMap
{
    const soap::ClassDesc *cls;
    std::vector<FieldRow> rows;
};

// The tables. GelenMap is the root: envelope fields and the declaration object.
extern const EntryMap GelenMap;
extern const EntryMap BeyannameMap;
extern const EntryMap FirmaMap, TeminatMap, OzetbeyanMap, TasimaSenediMap, TasimaSatiriMap;
extern const EntryMap KalemMap, TamamlayiciMap, TcgbAcmaKapatmaMap, MarkaMap, KonteynerMap,
    VergiMuafiyetiMap, HavacilikYakitTuruMap, KalemOdemeSekliMap;
extern const EntryMap KiymetMap, KiymetKalemMap, SoruCevapMap, DokumanMap, VergiMap, OdemeSekliMap;
// Every table, for tests that check them against the model.
extern const EntryMap *const AllMaps[21];

// Builds the control request from a kind-0 message's declaration XML (WSMESAJ.WSMESAJXML).
// The caller maps only messages with WSTIPI = 0 and WSYENISISTEMMESAJTIPI = 0.
// A leaf element's text is kept exactly, blanks included; text between elements is no node;
// a list's entries are its child elements by position, whatever their names. The request owns
// its whole tree; on an error nothing is returned and the partly built tree is freed.
std::unique_ptr<soap::SoapObject> KontrolGelenOlustur(const QString &declarationXml, const BeyannameFlags &flags);

// The value rules on their own.
QString decimalText(const QString &text);      // rule D
QString decimalTextUntrimmed(const QString &text); // rule D0
qint32 integerValue(const QString &text);       // rule I; throws ConvertError

} // namespace beyanname
