/*
 * Stores, writes and reads SOAP objects whose shape comes from runtime class descriptors. A
 * ClassDesc lists PropertyDesc entries made by the factory functions here, and each SoapObject
 * keeps one lazily created Slot per property, reached through checked lookups that throw
 * DovrekError("ESoapError") on a wrong name or kind. The set* methods also mark a property as
 * assigned, while the store* methods do not. For an optional property, the assigned flag decides
 * whether writeObject emits it; XmlOut tracks namespace prefixes per open element while it writes.
 * ObjectReader fills objects back from parsed elements, either copying raw XML or taking it out of
 * the answer.
 */
#include "platform/soap/SoapObject.h"

#include "platform/Errors.h"

#include <QTimeZone>
#include <QXmlStreamWriter>

#include <algorithm>
#include <type_traits>

namespace soap {

namespace {

// Gives the kind's display name, which goes only into the kind mismatch message of checkedIndex.
QString kindName(Kind k)
{
    switch (k) {
    case Kind::String: return QStringLiteral("metin");
    case Kind::Int: return QStringLiteral("tam sayı");
    case Kind::Decimal: return QStringLiteral("ondalık sayı");
    case Kind::Bool: return QStringLiteral("mantıksal");
    case Kind::DateTime: return QStringLiteral("tarih ve saat");
    case Kind::Date: return QStringLiteral("tarih");
    case Kind::Object: return QStringLiteral("nesne");
    case Kind::ObjectList: return QStringLiteral("nesne listesi");
    case Kind::StringList: return QStringLiteral("metin listesi");
    case Kind::RawXml: return QStringLiteral("ham XML");
    }
    return QString();
}

// Every lookup, type check and parse failure in this file ends here, so callers see one error kind
// for all of them.
[[noreturn]] void fail(const QString &message)
{
    throw DovrekError(QStringLiteral("ESoapError"), message);
}

PropertyDesc make(const QString &name, Kind kind, unsigned flags, const QString &ns)
{
    PropertyDesc p;
    p.name = name;
    p.kind = kind;
    p.flags = flags;
    p.ns = ns;
    return p;
}

// The first attribute named nil in the XML Schema instance namespace decides the result, and only
// "true" or "1" counts as nil. An element without that attribute is not nil.
bool isNil(const XmlNode &el)
{
    for (const XmlNode::Attribute &a : el.attributes())
        if (a.localName() == QLatin1String("nil")
            && el.attributeNamespace(a) == QLatin1String("http://www.w3.org/2001/XMLSchema-instance"))
            return a.value == QLatin1String("true") || a.value == QLatin1String("1");
    return false;
}

} // namespace

// ---- descriptors -------------------------------------------------------------------------

int ClassDesc::indexOf(const QString &propertyName) const
{
    // This is a linear scan that returns the first property with that name, or -1. Duplicate names
    // make any later entries unreachable by name.
    const auto &ps = properties();
    for (size_t i = 0; i < ps.size(); ++i)
        if (ps[i].name == propertyName)
            return int(i);
    return -1;
}

bool ClassDesc::isA(const ClassDesc &other) const
{
    // Walks the base chain starting at this class itself, so a class is always a kind of itself.
    for (const ClassDesc *c = this; c; c = c->base)
        if (c == &other)
            return true;
    return false;
}

// These factories differ only in the Kind they set. The element name stays empty, and named() can
// set it afterwards.
PropertyDesc text(const QString &name, unsigned flags, const QString &ns) { return make(name, Kind::String, flags, ns); }
PropertyDesc integer(const QString &name, unsigned flags, const QString &ns) { return make(name, Kind::Int, flags, ns); }
PropertyDesc decimal(const QString &name, unsigned flags, const QString &ns) { return make(name, Kind::Decimal, flags, ns); }
PropertyDesc boolean(const QString &name, unsigned flags, const QString &ns) { return make(name, Kind::Bool, flags, ns); }
PropertyDesc dateTime(const QString &name, unsigned flags, const QString &ns) { return make(name, Kind::DateTime, flags, ns); }
PropertyDesc date(const QString &name, unsigned flags, const QString &ns) { return make(name, Kind::Date, flags, ns); }
PropertyDesc raw(const QString &name, unsigned flags, const QString &ns) { return make(name, Kind::RawXml, flags, ns); }

PropertyDesc object(const QString &name, const ClassDesc *cls, unsigned flags, const QString &ns)
{
    PropertyDesc p = make(name, Kind::Object, flags, ns);
    p.cls = cls;
    return p;
}

// An empty itemElement makes the reader accept every child element as an item.
PropertyDesc list(const QString &name, const ClassDesc *itemClass, const QString &itemElement, unsigned flags,
                  const QString &ns)
{
    PropertyDesc p = make(name, Kind::ObjectList, flags, ns);
    p.cls = itemClass;
    p.itemElement = itemElement;
    return p;
}

PropertyDesc stringList(const QString &name, const QString &itemElement, unsigned flags, const QString &ns)
{
    PropertyDesc p = make(name, Kind::StringList, flags, ns);
    p.itemElement = itemElement;
    return p;
}

// Takes the descriptor by value and returns the changed copy, so it can wrap any factory call
// inline.
PropertyDesc named(PropertyDesc p, const QString &element)
{
    p.element = element;
    return p;
}

// ---- instances ---------------------------------------------------------------------------

struct SoapObject::Slot
{
    // The value fields are shared, so any kind uses only the ones it needs. String and Decimal
    // share text, for example.
    QString text;
    qint32 i = 0;
    bool b = false;
    QDateTime dt;
    QDate d;
    // Being set and being held are separate facts. An invalid date can be assigned without being
    // held, and it is then left out of the output.
    bool holds = false; // Decimal/Date/DateTime hold a value
    std::unique_ptr<SoapObject> obj;
    Items items;
    QStringList strings;
    std::unique_ptr<XmlData> raw;
    // Tells whether the caller or the reader set this property, which is what gates writing
    // optional properties.
    bool assigned = false;
};

SoapObject::SoapObject(const ClassDesc &cls) : m_cls(&cls)
{
    // Each slot starts out null and is allocated on the first non-const access, so untouched
    // properties cost one pointer each.
    m_slots.resize(cls.properties().size());
}

SoapObject::~SoapObject() = default;

const PropertyDesc &SoapObject::property(const QString &name) const
{
    const int i = m_cls->indexOf(name);
    if (i < 0)
        fail(QStringLiteral("%1 sınıfında %2 özelliği yok").arg(m_cls->name, name));
    return m_cls->properties()[size_t(i)];
}

// An empty kinds list accepts any kind. Only the name is checked then, which is how text(),
// isSpecified() and the reader use it.
int SoapObject::checkedIndex(const QString &prop, std::initializer_list<Kind> kinds) const
{
    const int i = m_cls->indexOf(prop);
    if (i < 0)
        fail(QStringLiteral("%1 sınıfında %2 özelliği yok").arg(m_cls->name, prop));
    const Kind k = m_cls->properties()[size_t(i)].kind;
    if (kinds.size() && std::find(kinds.begin(), kinds.end(), k) == kinds.end())
        fail(QStringLiteral("%1.%2 bir %3 özelliği").arg(m_cls->name, prop, kindName(k)));
    return i;
}

SoapObject::Slot &SoapObject::slot(const QString &prop, std::initializer_list<Kind> kinds)
{
    // The kind check runs before allocation, so a rejected call leaves no slot behind.
    auto &s = m_slots[size_t(checkedIndex(prop, kinds))];
    if (!s)
        s = std::make_unique<Slot>();
    return *s;
}

const SoapObject::Slot &SoapObject::slot(const QString &prop, std::initializer_list<Kind> kinds) const
{
    // When nothing was ever stored, the const overload returns a shared default Slot and never
    // allocates. Reads of untouched properties therefore give 0, false, an empty string or a null
    // pointer.
    static const Slot empty;
    const auto &s = m_slots[size_t(checkedIndex(prop, kinds))];
    return s ? *s : empty;
}

void SoapObject::set(const QString &prop, const QString &value)
{
    Slot &s = slot(prop, {Kind::String, Kind::Decimal});
    s.text = value;
    s.holds = true;
    s.assigned = true;
}

// This is the same as set() but leaves assigned alone, so an optional property set this way is
// still not written.
void SoapObject::store(const QString &prop, const QString &value)
{
    Slot &s = slot(prop, {Kind::String, Kind::Decimal});
    s.text = value;
    s.holds = true;
}

QString SoapObject::text(const QString &prop) const
{
    // The first check narrows the allowed kinds. The second lookup passes no kinds because the
    // index is already known to be valid.
    const int i = checkedIndex(prop, {Kind::String, Kind::Decimal, Kind::Int, Kind::Bool, Kind::Date, Kind::DateTime});
    const Slot &s = slot(prop, {});
    switch (m_cls->properties()[size_t(i)].kind) {
    case Kind::Int: return QString::number(s.i);
    case Kind::Bool: return s.b ? QStringLiteral("true") : QStringLiteral("false");
    // A date or time that is not held gives an empty string rather than the text of an invalid
    // value.
    case Kind::Date: return s.holds ? s.d.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    case Kind::DateTime: return s.holds ? formatXmlDateTime(s.dt) : QString();
    default: return s.text;
    }
}

void SoapObject::setInt(const QString &prop, qint32 value)
{
    Slot &s = slot(prop, {Kind::Int});
    s.i = value;
    s.assigned = true;
}

void SoapObject::storeInt(const QString &prop, qint32 value) { slot(prop, {Kind::Int}).i = value; }
qint32 SoapObject::intValue(const QString &prop) const { return slot(prop, {Kind::Int}).i; }

void SoapObject::setBool(const QString &prop, bool value)
{
    Slot &s = slot(prop, {Kind::Bool});
    s.b = value;
    s.assigned = true;
}

bool SoapObject::boolValue(const QString &prop) const { return slot(prop, {Kind::Bool}).b; }

void SoapObject::setDecimal(const QString &prop, const QString &text)
{
    Slot &s = slot(prop, {Kind::Decimal});
    s.text = text;
    s.holds = true;
    s.assigned = true;
}

void SoapObject::setDateTime(const QString &prop, const QDateTime &value)
{
    Slot &s = slot(prop, {Kind::DateTime});
    s.dt = value;
    // An invalid QDateTime still counts as assigned but not held, so isWritten skips it even when
    // the property is required.
    s.holds = value.isValid();
    s.assigned = true;
}

QDateTime SoapObject::dateTimeValue(const QString &prop) const { return slot(prop, {Kind::DateTime}).dt; }

void SoapObject::setDate(const QString &prop, const QDate &value)
{
    Slot &s = slot(prop, {Kind::Date});
    s.d = value;
    s.holds = value.isValid();
    s.assigned = true;
}

QDate SoapObject::dateValue(const QString &prop) const { return slot(prop, {Kind::Date}).d; }

bool SoapObject::holds(const QString &prop) const
{
    // Only these kinds can lack a value. For Object and RawXml, the presence of the pointer is
    // what answers.
    const Slot &s = slot(prop, {Kind::Decimal, Kind::Date, Kind::DateTime, Kind::Object, Kind::RawXml});
    return s.holds || s.obj || s.raw;
}

SoapObject &SoapObject::storeObject(const QString &prop, std::unique_ptr<SoapObject> obj)
{
    // property() reports an unknown name before slot() checks the kind, and both run before the
    // null and class checks.
    const PropertyDesc &p = property(prop);
    Slot &s = slot(prop, {Kind::Object});
    if (!obj)
        fail(QStringLiteral("%1.%2: nesne verilmedi").arg(m_cls->name, prop));
    // When the property names a class, a derived class is accepted through isA. A property without
    // a class takes any object.
    if (p.cls && !obj->classDesc().isA(*p.cls))
        fail(QStringLiteral("%1.%2 %3 alır, %4 değil").arg(m_cls->name, prop, p.cls->name, obj->classDesc().name));
    s.obj = std::move(obj);
    return *s.obj;
}

SoapObject &SoapObject::setObject(const QString &prop, std::unique_ptr<SoapObject> obj)
{
    SoapObject &o = storeObject(prop, std::move(obj));
    // Assigned is marked only after storeObject returns, so a rejected object leaves the flag as
    // it was.
    slot(prop, {Kind::Object}).assigned = true;
    return o;
}

SoapObject &SoapObject::newObject(const QString &prop)
{
    const PropertyDesc &p = property(prop);
    if (p.kind != Kind::Object || !p.cls)
        fail(QStringLiteral("%1.%2 bir nesne sınıfı tutmuyor").arg(m_cls->name, prop));
    return setObject(prop, std::make_unique<SoapObject>(*p.cls));
}

SoapObject &SoapObject::newObject(const QString &prop, const ClassDesc &derived)
{
    // The derived class is checked against the declared class inside storeObject.
    return setObject(prop, std::make_unique<SoapObject>(derived));
}

SoapObject *SoapObject::object(const QString &prop) { return slot(prop, {Kind::Object}).obj.get(); }
// This leaves the slot empty while its assigned flag stays set. isWritten then skips the property,
// because an Object needs a held pointer.
std::unique_ptr<SoapObject> SoapObject::takeObject(const QString &prop)
{
    return std::move(slot(prop, {Kind::Object}).obj);
}

const SoapObject *SoapObject::object(const QString &prop) const { return slot(prop, {Kind::Object}).obj.get(); }

void SoapObject::storeList(const QString &prop, Items items)
{
    const PropertyDesc &p = property(prop);
    // Every item is checked before the old list is replaced, so a bad item leaves the current list
    // unchanged.
    for (const auto &it : items)
        if (!it || (p.cls && !it->classDesc().isA(*p.cls)))
            fail(QStringLiteral("%1.%2: bir öğe %3 değil").arg(m_cls->name, prop, p.cls ? p.cls->name : QString()));
    slot(prop, {Kind::ObjectList}).items = std::move(items);
}

void SoapObject::setList(const QString &prop, Items items)
{
    storeList(prop, std::move(items));
    slot(prop, {Kind::ObjectList}).assigned = true;
}

SoapObject &SoapObject::appendItem(const QString &prop)
{
    const PropertyDesc &p = property(prop);
    if (p.kind != Kind::ObjectList || !p.cls)
        fail(QStringLiteral("%1.%2 bir nesne listesi değil").arg(m_cls->name, prop));
    return appendItem(prop, std::make_unique<SoapObject>(*p.cls));
}

// Appending does not mark the list as assigned. An optional list filled only this way is not
// written until setList or markAssigned runs.
SoapObject &SoapObject::appendItem(const QString &prop, std::unique_ptr<SoapObject> item)
{
    const PropertyDesc &p = property(prop);
    Slot &s = slot(prop, {Kind::ObjectList});
    if (!item || (p.cls && !item->classDesc().isA(*p.cls)))
        fail(QStringLiteral("%1.%2: öğe %3 değil").arg(m_cls->name, prop, p.cls ? p.cls->name : QString()));
    s.items.push_back(std::move(item));
    return *s.items.back();
}

int SoapObject::itemCount(const QString &prop) const { return int(slot(prop, {Kind::ObjectList}).items.size()); }

SoapObject &SoapObject::item(const QString &prop, int i)
{
    Slot &s = slot(prop, {Kind::ObjectList});
    // Bounds are checked in both overloads, so index -1 or itemCount() fails with a message
    // instead of reading out of range.
    if (i < 0 || size_t(i) >= s.items.size())
        fail(QStringLiteral("%1.%2: %3. öğe yok").arg(m_cls->name, prop).arg(i));
    return *s.items[size_t(i)];
}

const SoapObject &SoapObject::item(const QString &prop, int i) const
{
    const Slot &s = slot(prop, {Kind::ObjectList});
    if (i < 0 || size_t(i) >= s.items.size())
        fail(QStringLiteral("%1.%2: %3. öğe yok").arg(m_cls->name, prop).arg(i));
    return *s.items[size_t(i)];
}

void SoapObject::setStrings(const QString &prop, const QStringList &values)
{
    Slot &s = slot(prop, {Kind::StringList});
    s.strings = values;
    s.assigned = true;
}

// Like appendItem, this leaves assigned untouched.
void SoapObject::appendString(const QString &prop, const QString &value) { slot(prop, {Kind::StringList}).strings.append(value); }
QStringList SoapObject::strings(const QString &prop) const { return slot(prop, {Kind::StringList}).strings; }

void SoapObject::setRaw(const QString &prop, const XmlData &value)
{
    Slot &s = slot(prop, {Kind::RawXml});
    s.raw = std::make_unique<XmlData>(value);
    s.assigned = true;
}

// This creates an empty XmlData on first access without marking the property assigned. holds() is
// true from then on, so a required raw property gets written as an empty element.
XmlData &SoapObject::raw(const QString &prop)
{
    Slot &s = slot(prop, {Kind::RawXml});
    if (!s.raw)
        s.raw = std::make_unique<XmlData>();
    return *s.raw;
}

const XmlData *SoapObject::rawValue(const QString &prop) const { return slot(prop, {Kind::RawXml}).raw.get(); }

bool SoapObject::isSpecified(const QString &prop) const { return slot(prop, {}).assigned; }
void SoapObject::markAssigned(const QString &prop) { slot(prop, {}).assigned = true; }

// The index must be valid for this class. The optional flag gates on assigned first, and then each
// kind needs its value: Decimal, Date and DateTime need holds, Object needs an object and RawXml
// needs data. Strings, numbers, booleans and both list kinds are always written once they pass the
// gate.
bool SoapObject::isWritten(int index) const
{
    const PropertyDesc &p = m_cls->properties()[size_t(index)];
    const Slot *s = m_slots[size_t(index)].get();
    if (p.optional() && !(s && s->assigned))
        return false;
    switch (p.kind) {
    case Kind::Decimal:
    case Kind::Date:
    case Kind::DateTime:
        return s && s->holds;
    case Kind::Object:
        return s && s->obj;
    case Kind::RawXml:
        return s && s->raw;
    default:
        return true;
    }
}

// ---- values ------------------------------------------------------------------------------

QString formatXmlDateTime(const QDateTime &value)
{
    // The value is written in local time with milliseconds. An offset of 10800 seconds gives
    // "+03:00". An offset of -16200 gives a=16200, 16200/3600=4 and (16200%3600)/60=30, so
    // "-04:30". Any seconds in the offset are dropped.
    const QDateTime local = value.toLocalTime();
    QString out = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    const int offset = local.offsetFromUtc();
    // A zero offset is written as "Z" rather than "+00:00".
    if (offset == 0)
        return out + QLatin1Char('Z');
    const int a = offset < 0 ? -offset : offset;
    out += QLatin1Char(offset < 0 ? '-' : '+');
    out += QStringLiteral("%1:%2").arg(a / 3600, 2, 10, QLatin1Char('0')).arg((a % 3600) / 60, 2, 10, QLatin1Char('0'));
    return out;
}

QDateTime parseXmlDateTime(const QString &text)
{
    // Surrounding whitespace is trimmed first. Text that does not parse gives an invalid
    // QDateTime, which the reader turns into an error.
    QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    return dt;
}

// ---- writer ------------------------------------------------------------------------------

struct XmlOut::Scope
{
    // Holds the namespaces whose xmlns declaration was written on this element. They stay visible
    // to its descendants until endElement pops the scope.
    QStringList declared;
};

XmlOut::XmlOut(QXmlStreamWriter &w) : m_w(w) {}
XmlOut::~XmlOut() = default;

// Rebinding a namespace replaces its prefix in place. Elements already written keep the prefix
// they were given.
void XmlOut::bindPrefix(const QString &ns, const QString &prefix)
{
    for (auto &p : m_prefixes)
        if (p.first == ns) {
            p.second = prefix;
            return;
        }
    m_prefixes.append({ns, prefix});
}

// The loop does not stop at the first match, so the last entry for a namespace wins. An unknown
// namespace gets the first free "nsN": with ns1 taken, the next is ns2. The declare flag asks for
// an xmlns attribute when no open scope has declared the namespace yet. This includes namespaces
// given a prefix by bindPrefix.
QString XmlOut::prefixFor(const QString &ns, bool *declare)
{
    QString prefix;
    for (const auto &p : m_prefixes)
        if (p.first == ns)
            prefix = p.second;
    if (prefix.isEmpty()) {
        int n = 1;
        auto taken = [&](const QString &candidate) {
            return std::any_of(m_prefixes.cbegin(), m_prefixes.cend(), [&](const auto &p) { return p.second == candidate; });
        };
        while (taken(QStringLiteral("ns%1").arg(n)))
            ++n;
        prefix = QStringLiteral("ns%1").arg(n);
        m_prefixes.append({ns, prefix});
    }
    *declare = std::none_of(m_scopes.cbegin(), m_scopes.cend(),
                            [&](const std::unique_ptr<Scope> &s) { return s->declared.contains(ns); });
    return prefix;
}

void XmlOut::startElement(const QString &ns, const QString &localName)
{
    auto scope = std::make_unique<Scope>();
    // An empty namespace writes a bare local name without a prefix or declaration.
    if (ns.isEmpty()) {
        m_w.writeStartElement(localName);
    } else {
        bool declare = false;
        const QString prefix = prefixFor(ns, &declare);
        m_w.writeStartElement(prefix + QLatin1Char(':') + localName);
        if (declare) {
            // The declaration is written right after the start tag, before any attributes the
            // caller adds.
            m_w.writeAttribute(QStringLiteral("xmlns:") + prefix, ns);
            scope->declared.append(ns);
        }
    }
    // A scope is pushed for every element, including unqualified ones, so endElement can always
    // pop exactly one.
    m_scopes.push_back(std::move(scope));
}

void XmlOut::endElement()
{
    m_w.writeEndElement();
    // Calls must pair with startElement. Popping drops this element's declarations, so a sibling
    // declares the namespace again.
    m_scopes.pop_back();
}

void XmlOut::characters(const QString &text) { m_w.writeCharacters(text); }

void XmlOut::node(const XmlNode &node) { node.write(m_w); }

class ObjectWriter
{
public:
    // Reads the private descriptor and slots directly. A missing slot is read as the shared
    // default, so untouched required properties are still written with default values.
    static void property(XmlOut &out, const SoapObject &owner, int index)
    {
        const PropertyDesc &p = owner.m_cls->properties()[size_t(index)];
        static const SoapObject::Slot empty;
        const SoapObject::Slot &s = owner.m_slots[size_t(index)] ? *owner.m_slots[size_t(index)] : empty;
        QString ns;
        // Unqualified properties are written with no namespace. Otherwise the explicit namespace
        // wins, then for Ref properties the held object's class namespace or the declared class
        // namespace, and last the owner's class namespace.
        if (!p.unqualified()) {
            if (!p.ns.isEmpty())
                ns = p.ns;
            else if ((p.flags & Ref) && p.kind == Kind::Object && s.obj)
                ns = s.obj->classDesc().ns;
            else if ((p.flags & Ref) && p.cls)
                ns = p.cls->ns;
            else
                ns = owner.m_cls->ns;
        }
        const QString name = p.elementName();
        switch (p.kind) {
        case Kind::String:
        case Kind::Decimal:
            textElement(out, ns, name, s.text);
            break;
        case Kind::Int:
            textElement(out, ns, name, QString::number(s.i));
            break;
        case Kind::Bool:
            textElement(out, ns, name, s.b ? QStringLiteral("true") : QStringLiteral("false"));
            break;
        case Kind::DateTime:
            textElement(out, ns, name, formatXmlDateTime(s.dt));
            break;
        case Kind::Date:
            textElement(out, ns, name, s.d.toString(QStringLiteral("yyyy-MM-dd")));
            break;
        case Kind::Object:
            // writeObject reaches this only for indices that isWritten accepted, which for an
            // Object means an object is held.
            writeObject(out, ns, name, *s.obj);
            break;
        case Kind::ObjectList: {
            out.startElement(ns, name);
            // List items follow the same unqualified rule. Otherwise they use their own itemNs, or
            // the list element's namespace when itemNs is empty.
            const QString itemNs = p.unqualified() ? QString() : (p.itemNs.isEmpty() ? ns : p.itemNs);
            for (const auto &it : s.items)
                writeObject(out, itemNs, p.itemElement, *it);
            out.endElement();
            break;
        }
        case Kind::StringList: {
            out.startElement(ns, name);
            const QString itemNs = p.unqualified() ? QString() : (p.itemNs.isEmpty() ? ns : p.itemNs);
            for (const QString &t : s.strings)
                textElement(out, itemNs, p.itemElement, t);
            out.endElement();
            break;
        }
        case Kind::RawXml:
            out.startElement(ns, name);
            // A raw property with no node is written as an empty element.
            if (s.raw && s.raw->node())
                out.node(*s.raw->node());
            out.endElement();
            break;
        }
    }

    // Empty text writes no character data, so the element ends up empty.
    static void textElement(XmlOut &out, const QString &ns, const QString &name, const QString &text)
    {
        out.startElement(ns, name);
        if (!text.isEmpty())
            out.characters(text);
        out.endElement();
    }
};

void writeProperty(XmlOut &out, const SoapObject &owner, int index)
{
    ObjectWriter::property(out, owner, index);
}

// Properties are written in descriptor order, so the element order follows the order in which the
// class lists them.
void writeObject(XmlOut &out, const QString &ns, const QString &name, const SoapObject &obj)
{
    out.startElement(ns, name);
    const int n = int(obj.classDesc().properties().size());
    for (int i = 0; i < n; ++i)
        if (obj.isWritten(i))
            ObjectWriter::property(out, obj, i);
    out.endElement();
}

// ---- reader ------------------------------------------------------------------------------

namespace {

// Decides which kinds have their element's text content collected before the switch.
bool isSimple(Kind k)
{
    switch (k) {
    case Kind::String:
    case Kind::Decimal:
    case Kind::Int:
    case Kind::Bool:
    case Kind::DateTime:
    case Kind::Date:
        return true;
    case Kind::Object:
    case Kind::ObjectList:
    case Kind::StringList:
    case Kind::RawXml:
        return false;
    }
    return false;
}

} // namespace

// Node is `const XmlNode` (raw elements get copies) or `XmlNode` (raw elements take their
// node out of the answer).
class ObjectReader
{
public:
    // Each property takes only the first child element with its element name. A missing element
    // leaves that slot as it was, including its assigned flag. On a throw, properties read earlier
    // keep their new values.
    template <class Node>
    static void read(Node &element, SoapObject &obj)
    {
        const auto &ps = obj.m_cls->properties();
        for (size_t i = 0; i < ps.size(); ++i) {
            const PropertyDesc &p = ps[i];
            Node *el = element.firstChildElement(p.elementName());
            if (!el)
                continue;
            SoapObject::Slot &s = obj.slot(p.name, {});
            // An element that is present marks the property as assigned even when it is nil, so an
            // optional nil value is sent back as present.
            s.assigned = true;
            // A nil element leaves the old value in place. Raw properties are the exception: they
            // still take the element.
            if (isNil(*el) && p.kind != Kind::RawXml)
                continue;
            // The text of a whole subtree (a data set) is large and of no use to the other kinds.
            const QString t = isSimple(p.kind) ? el->textContent() : QString();
            switch (p.kind) {
            case Kind::String:
                s.text = t;
                break;
            case Kind::Decimal:
                s.text = t.trimmed();
                s.holds = true;
                break;
            case Kind::Int: {
                bool ok = false;
                // Surrounding whitespace is trimmed before parsing, and a value that does not fit
                // a 32-bit integer fails like any other non-number.
                s.i = t.trimmed().toInt(&ok);
                if (!ok)
                    fail(QStringLiteral("'%1' geçerli bir tam sayı değil (%2)").arg(t, p.name));
                break;
            }
            case Kind::Bool: {
                const QString v = t.trimmed();
                // Only the four lexical forms true, 1, false and 0 are accepted, with no case
                // folding.
                if (v == QLatin1String("true") || v == QLatin1String("1"))
                    s.b = true;
                else if (v == QLatin1String("false") || v == QLatin1String("0"))
                    s.b = false;
                else
                    fail(QStringLiteral("'%1' geçerli bir mantıksal değer değil (%2)").arg(t, p.name));
                break;
            }
            case Kind::DateTime:
                s.dt = parseXmlDateTime(t);
                if (!s.dt.isValid())
                    fail(QStringLiteral("'%1' geçerli bir tarih ve saat değil (%2)").arg(t, p.name));
                s.holds = true;
                break;
            case Kind::Date:
                // Only the first ten characters are parsed, so a date followed by a time part
                // still reads as a date.
                s.d = QDate::fromString(t.trimmed().left(10), Qt::ISODate);
                if (!s.d.isValid())
                    fail(QStringLiteral("'%1' geçerli bir tarih değil (%2)").arg(t, p.name));
                s.holds = true;
                break;
            case Kind::Object:
                // The child always gets the declared class, never a derived one. Without a
                // declared class the element is skipped but still counts as assigned.
                if (p.cls) {
                    auto child = std::make_unique<SoapObject>(*p.cls);
                    read(*el, *child);
                    s.obj = std::move(child);
                }
                break;
            case Kind::ObjectList:
                // The list is cleared first, so a read that fails partway leaves only the items
                // read before the failure.
                s.items.clear();
                if (p.cls)
                    for (int k = 0; k < el->childCount(); ++k) {
                        Node *itemEl = el->child(k);
                        // Non-element children are skipped, and so are elements with another name
                        // when an item name is set.
                        if (!itemEl->isElement() || (!p.itemElement.isEmpty() && itemEl->localName() != p.itemElement))
                            continue;
                        auto child = std::make_unique<SoapObject>(*p.cls);
                        read(*itemEl, *child);
                        s.items.push_back(std::move(child));
                    }
                break;
            case Kind::StringList:
                s.strings.clear();
                for (const XmlNode *itemEl : el->childElements())
                    if (p.itemElement.isEmpty() || itemEl->localName() == p.itemElement)
                        s.strings.append(itemEl->textContent());
                break;
            case Kind::RawXml:
                if (!s.raw)
                    s.raw = std::make_unique<XmlData>();
                // The choice between copying and taking is made at compile time, from whether the
                // answer tree may be changed.
                if constexpr (std::is_const_v<Node>)
                    s.raw->readFromElement(*el);
                else
                    s.raw->takeFromElement(*el);
                break;
            }
        }
    }
};

// The const instantiation copies raw subtrees and leaves the answer tree intact.
void readObject(const XmlNode &element, SoapObject &obj) { ObjectReader::read(element, obj); }
// The non-const instantiation moves raw subtrees out of the element, so the answer tree must not
// be read again for those parts.
void readObjectTakingRaw(XmlNode &element, SoapObject &obj) { ObjectReader::read(element, obj); }

} // namespace soap
