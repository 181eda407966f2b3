#pragma once
// Message classes as data. A class is a table of properties in wire order; one generic object
// type holds the values of any class, and one writer and one reader handle every class.
//
//   extern const soap::ClassDesc firma;          // tables may point at each other freely
//   const soap::ClassDesc Gelen{
//       .name = "Gelen", .ns = "http://LoginKontrol.KontrolGelen",
//       .props = {
//           soap::text("RefID", soap::Optional | soap::Unqualified),
//           soap::object("BeyannameBilgi", &BeyannameBilgi, soap::Required, AspNetNamespace),
//           soap::list("Firma_bilgi", &firma, "firma"),
//       }};
//
//   soap::SoapObject g(Gelen);
//   g.set("RefID", ref);                          // optional: marks it assigned
//   soap::SoapObject &b = g.newObject("BeyannameBilgi");
//   b.appendItem("Firma_bilgi").set("Tip", "1");
//
// Only addresses of other tables and plain `const char *` constants may be used inside a table's
// initializer (tables live in different files; their dynamic initialisation order is unknown).

#include "platform/soap/XmlData.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QXmlStreamWriter;

namespace soap {

enum class Kind {
    String,     // xs:string: the text
    Int,        // xs:int: decimal digits
    Decimal,    // xs:decimal object: the text it holds (absent until set)
    Bool,       // xs:boolean: "true" / "false"
    DateTime,   // xs:dateTime object: 2024-03-07T10:05:00.000+03:00 (absent until set)
    Date,       // xs:date object: 2024-03-07 (absent until set)
    Object,     // nested message object (owned; absent until set)
    ObjectList, // wrapper element holding one item element per entry (owned entries)
    StringList, // wrapper element holding one text item element per entry
    RawXml,     // raw XML element (XmlData)
};

enum Flag : unsigned {
    Required = 0,
    Optional = 1u << 0,    // written only after its setter ran (then also when empty)
    Unqualified = 1u << 1, // written without a namespace
    // Element takes the namespace of the class it holds (a referenced element), unless the
    // property names a namespace of its own. Object and ObjectList only.
    Ref = 1u << 2,
};
inline constexpr unsigned operator|(Flag a, Flag b) { return unsigned(a) | unsigned(b); }

struct ClassDesc;

struct PropertyDesc
{
    QString name{};         // property name, the key of every accessor
    QString element{};      // element name on the wire; empty: the property name
    QString ns{};           // element namespace; empty: the owning class's namespace
    Kind kind = Kind::String;
    unsigned flags = Required;
    const ClassDesc *cls = nullptr; // Object: the class held; ObjectList: the item class
    QString itemElement{};  // ObjectList/StringList: the item element name
    QString itemNs{};       // item element namespace; empty: the wrapper element's namespace

    bool optional() const { return flags & Optional; }
    bool unqualified() const { return flags & Unqualified; }
    QString elementName() const { return element.isEmpty() ? name : element; }
};

struct ClassDesc
{
    QString name{};    // class name in the program ("hatBilgi2", "GelenBasvuruBilgisi")
    QString xmlType{}; // registered XML type name; empty: the class name ("hatBilgi2" -> "hatBilgi")
    QString ns{};      // namespace of the class (and of its qualified properties)
    std::vector<PropertyDesc> props{};
    // A class that derives from another and adds nothing ("hatBilgi" from "hatBilgi2") names
    // it here and leaves props empty; its properties are the base's.
    const ClassDesc *base = nullptr;
    // Literal-parameter wrapper: the object itself is the body element, named by its XML type.
    bool literal = false;

    QString typeName() const { return xmlType.isEmpty() ? name : xmlType; }
    const std::vector<PropertyDesc> &properties() const { return base && props.empty() ? base->properties() : props; }
    int indexOf(const QString &propertyName) const; // -1 when unknown
    // True when this class is `other` or derives from it.
    bool isA(const ClassDesc &other) const;
};

// Table helpers. `ns` empty: the owning class's namespace.
PropertyDesc text(const QString &name, unsigned flags = Required, const QString &ns = QString());
PropertyDesc integer(const QString &name, unsigned flags = Required, const QString &ns = QString());
PropertyDesc decimal(const QString &name, unsigned flags = Required, const QString &ns = QString());
PropertyDesc boolean(const QString &name, unsigned flags = Required, const QString &ns = QString());
PropertyDesc dateTime(const QString &name, unsigned flags = Required, const QString &ns = QString());
PropertyDesc date(const QString &name, unsigned flags = Required, const QString &ns = QString());
PropertyDesc object(const QString &name, const ClassDesc *cls, unsigned flags = Required, const QString &ns = QString());
PropertyDesc list(const QString &name, const ClassDesc *itemClass, const QString &itemElement,
                  unsigned flags = Required, const QString &ns = QString());
PropertyDesc stringList(const QString &name, const QString &itemElement, unsigned flags = Required,
                        const QString &ns = QString());
PropertyDesc raw(const QString &name, unsigned flags = Required, const QString &ns = QString());
// The property under another element name (rare: a name that is no identifier).
PropertyDesc named(PropertyDesc p, const QString &element);

// An instance of any message class. It owns the objects in its properties (nested objects,
// list entries) and frees them with itself. Accessors take the property name; an unknown
// name or a kind that does not fit throws DovrekError("ESoapError").
//
// set...: the property's setter: stores the value and marks the property assigned.
// store...: direct store into the field: an optional property stays unassigned.
// Required properties are written whether assigned or not (text "", integer 0, false);
// a Decimal/Date/DateTime/Object that holds nothing is left out.
class SoapObject
{
public:
    explicit SoapObject(const ClassDesc &cls);
    ~SoapObject();
    SoapObject(const SoapObject &) = delete;
    SoapObject &operator=(const SoapObject &) = delete;

    const ClassDesc &classDesc() const { return *m_cls; }
    const PropertyDesc &property(const QString &name) const;

    // Texts (String, and Decimal as its text).
    void set(const QString &prop, const QString &value);
    void store(const QString &prop, const QString &value);
    QString text(const QString &prop) const; // String/Decimal/Int/Bool/Date/DateTime as wire text

    void setInt(const QString &prop, qint32 value);
    void storeInt(const QString &prop, qint32 value);
    qint32 intValue(const QString &prop) const;

    void setBool(const QString &prop, bool value);
    bool boolValue(const QString &prop) const;

    void setDecimal(const QString &prop, const QString &text); // the decimal object's text
    void setDateTime(const QString &prop, const QDateTime &value);
    QDateTime dateTimeValue(const QString &prop) const;
    void setDate(const QString &prop, const QDate &value);
    QDate dateValue(const QString &prop) const;
    // Decimal/Date/DateTime/Object/RawXml: does the property hold a value?
    bool holds(const QString &prop) const;

    // Object: takes over `obj` (must be of the property's class or derive from it).
    SoapObject &setObject(const QString &prop, std::unique_ptr<SoapObject> obj);
    SoapObject &storeObject(const QString &prop, std::unique_ptr<SoapObject> obj);
    // Makes a new object of the property's class, sets it (marks assigned) and returns it.
    SoapObject &newObject(const QString &prop);
    SoapObject &newObject(const QString &prop, const ClassDesc &derived);
    SoapObject *object(const QString &prop);
    // Hands the held object over to the caller; the property then holds none.
    std::unique_ptr<SoapObject> takeObject(const QString &prop);
    const SoapObject *object(const QString &prop) const;

    // ObjectList.
    using Items = std::vector<std::unique_ptr<SoapObject>>;
    void setList(const QString &prop, Items items); // the setter: takes over the entries
    void storeList(const QString &prop, Items items);
    SoapObject &appendItem(const QString &prop); // new entry of the item class; no assigned mark
    SoapObject &appendItem(const QString &prop, std::unique_ptr<SoapObject> item);
    int itemCount(const QString &prop) const;
    SoapObject &item(const QString &prop, int i);
    const SoapObject &item(const QString &prop, int i) const;

    // StringList.
    void setStrings(const QString &prop, const QStringList &values);
    void appendString(const QString &prop, const QString &value); // no assigned mark
    QStringList strings(const QString &prop) const;

    // RawXml.
    void setRaw(const QString &prop, const XmlData &value);
    XmlData &raw(const QString &prop); // the held element, made empty on first use
    const XmlData *rawValue(const QString &prop) const; // null when none

    // The assigned mark (the `..._Specified` test).
    bool isSpecified(const QString &prop) const;
    void markAssigned(const QString &prop);

    // Would the writer write this property?
    bool isWritten(int index) const;

    struct Slot;

private:
    Slot &slot(const QString &prop, std::initializer_list<Kind> kinds);
    const Slot &slot(const QString &prop, std::initializer_list<Kind> kinds) const;
    int checkedIndex(const QString &prop, std::initializer_list<Kind> kinds) const;

    const ClassDesc *m_cls;
    std::vector<std::unique_ptr<Slot>> m_slots;

    friend class ObjectWriter;
    friend class ObjectReader;
};

// xs:dateTime text with milliseconds and the local UTC offset ("Z" when zero).
QString formatXmlDateTime(const QDateTime &value);
QDateTime parseXmlDateTime(const QString &text); // invalid when not a dateTime

// Writes XML with explicit prefixes only (never a default namespace, so an element without
// namespace is really unqualified). A namespace gets one prefix per message ("ns1", "ns2", ...
// in order of first use) and is declared on the element that needs it when not in scope.
class XmlOut
{
public:
    explicit XmlOut(QXmlStreamWriter &w);
    ~XmlOut();
    // Fixes the prefix of a namespace (the envelope's "soap").
    void bindPrefix(const QString &ns, const QString &prefix);
    void startElement(const QString &ns, const QString &localName); // ns empty: no namespace
    void endElement();
    void characters(const QString &text);
    void node(const XmlNode &node); // a raw node, copied as it is
    QXmlStreamWriter &stream() { return m_w; }

private:
    struct Scope;
    QString prefixFor(const QString &ns, bool *declare);
    QXmlStreamWriter &m_w;
    std::vector<std::unique_ptr<Scope>> m_scopes;
    QList<QPair<QString, QString>> m_prefixes; // ns -> prefix, for the whole message
};

// Writes `obj` as the element {ns}name with its properties as children in wire order.
void writeObject(XmlOut &out, const QString &ns, const QString &name, const SoapObject &obj);
// Writes one property of `owner` (with its element) as writeObject would.
void writeProperty(XmlOut &out, const SoapObject &owner, int index);

// Fills `obj` from an answer element: each property from the first child element with the
// property's element name (local name; namespaces are not checked). Missing elements leave
// the property as it was; a found one is assigned. Int/Bool texts that do not convert throw.
void readObject(const XmlNode &element, SoapObject &obj);
// The same, but raw elements take their node out of `element` instead of a copy: for an
// answer that is not read again afterwards (a data set is the bulk of its answer).
void readObjectTakingRaw(XmlNode &element, SoapObject &obj);

} // namespace soap
