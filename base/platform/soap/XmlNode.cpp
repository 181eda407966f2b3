/*
 * Builds, queries, copies and writes an in-memory XML tree that is kept small for large answers
 * such as data sets. XmlTreeBuilder turns QXmlStreamReader events into nodes and shares repeated
 * names through a NameTable. A leaf element keeps its text on itself, and whitespace between
 * children sits in a per-element gaps list instead of in nodes. An element's child pointers and
 * optional ElementData share one realloc'd Branch block, and materialize turns stored text into a
 * Text child before any call that exposes children. XmlWalk is the non-recursive document-order
 * traversal behind search, text collection, prefix scanning and writing; the destructor also frees
 * without recursion.
 */
#include "platform/soap/XmlNode.h"

#include <QBuffer>
#include <QFile>
#include <QHashFunctions>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace soap {

namespace {

// One shared copy of each name of a document: a data set repeats the same element and
// attribute names and namespaces in every row, and a text of its own for each would be most
// of the tree's memory.
class NameTable
{
public:
    // Returns the kept copy of name, creating it the first time it is seen. An empty name gives an
    // empty SharedText and is never entered, so a thousand rows of the same element share one name
    // text.
    XmlNode::SharedText operator()(QStringView name)
    {
        if (name.isEmpty())
            return XmlNode::SharedText();
        const auto it = m_names.find(name);
        if (it != m_names.end())
            return it->second;
        XmlNode::SharedText s(name.toString());
        m_names.emplace(QStringView(s.text()), s); // the key views the kept copy's characters
        return s;
    }

private:
    // QStringView has no std::hash, so qHash over the characters is used. A view into the reader's
    // buffer then finds the kept entry with the same characters.
    struct Hash
    {
        size_t operator()(QStringView v) const noexcept { return qHash(v); }
    };
    // The map holds each SharedText, so the characters its key views stay alive as long as the
    // table does.
    std::unordered_map<QStringView, XmlNode::SharedText, Hash> m_names;
};

// Only space, tab, CR and LF count as blank. An empty view is blank too, because all_of holds over
// no elements.
bool isBlank(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
    });
}

// Splits at the first colon: "p:Ad" gives prefix "p". A name without a colon gives a null view,
// which callers treat as no prefix.
QStringView prefixOf(QStringView qualifiedName)
{
    const qsizetype colon = qualifiedName.indexOf(QLatin1Char(':'));
    return colon < 0 ? QStringView() : qualifiedName.left(colon);
}

// For "p:Ad" gives "Ad". A name without a colon is returned whole.
QStringView localPartOf(QStringView qualifiedName)
{
    const qsizetype colon = qualifiedName.indexOf(QLatin1Char(':'));
    return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

// The freed nodes of a large tree are many small blocks amid the heap: without a trim the
// process keeps their pages.
void releaseFreedMemory()
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

// Lets xsi:type attributes be recognised, because their values carry prefixes that must stay
// declared.
const QString XsiNamespace = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

} // namespace

// An empty text allocates no entry, so text() then returns the static empty string.
XmlNode::SharedText::SharedText(const QString &text)
{
    if (!text.isEmpty())
        m_e = new Entry{1, text};
}

const QString &XmlNode::SharedText::text() const
{
    // Static, so a reference can be returned even when there is no entry.
    static const QString none;
    return m_e ? m_e->text : none;
}

// The part that only some elements need: namespace, attributes, whitespace gaps and declarations.
// It is kept outside XmlNode so that plain field nodes stay small.
struct XmlNode::ElementData
{
    ElementData() = default;
    // nsDecls is a unique_ptr, so it is deep-copied by hand; the other members use their own copy
    // constructors.
    ElementData(const ElementData &o)
        : namespaceUri(o.namespaceUri), attributes(o.attributes), gaps(o.gaps),
          nsDecls(o.nsDecls ? std::make_unique<QList<NamespaceDecl>>(*o.nsDecls) : nullptr)
    {
    }

    SharedText namespaceUri;
    QList<Attribute> attributes;
    // Empty, or one entry per child and one more: the whitespace-only text that stood before
    // child i (the last: before the end tag) where no text node takes it.
    QList<SharedText> gaps;
    std::unique_ptr<QList<NamespaceDecl>> nsDecls; // few elements declare namespaces
};

// The block an element keeps beside itself: its data and its children, `capacity` pointers
// after the header.
struct XmlNode::Branch
{
    ElementData *data; // owned; null when none
    // Child pointers in use; kids()[0..count) are owned by this node.
    quint32 count;
    // Pointer slots allocated after the header; always at least count.
    quint32 capacity;
    // The child pointers start right after the header, in the same block. This is why the block is
    // sized and resized with realloc and released with std::free rather than new/delete.
    XmlNode **kids() { return reinterpret_cast<XmlNode **>(this + 1); }
};

// Walks a tree in document order without recursion. visit(node) says whether to go into the
// node's children (Enter), pass them by (Skip) or end the walk (Stop); gap(parent, i) gets the
// whitespace kept before child i (i == count: before the end tag); leave(node) follows the
// children of every node entered.
class XmlWalk
{
public:
    enum Step { Skip, Enter, Stop };

    // The top node is visited first. If it is not entered, neither gap nor leave is called for it.
    // Each frame holds the next child index, so a child's gap comes just before its visit, and the
    // end-tag gap and leave come after the last child.
    template <class Visit, class Gap, class Leave>
    static void run(const XmlNode &top, Visit visit, Gap gap, Leave leave)
    {
        if (visit(top) != Enter)
            return;
        struct Frame
        {
            const XmlNode *node;
            quint32 next;
        };
        std::vector<Frame> stack{{&top, 0}};
        while (!stack.empty()) {
            const XmlNode *n = stack.back().node;
            const quint32 i = stack.back().next;
            if (i < n->count()) {
                gapAt(*n, i, gap);
                // The index moves on before the child is pushed, so when the child's frame is
                // popped the parent continues with the following child.
                ++stack.back().next;
                const XmlNode *c = n->kid(i);
                const Step s = visit(*c);
                if (s == Stop)
                    return;
                // A skipped child gets no frame, so it is never left and its gaps are never
                // reported; only entered nodes get leave.
                if (s == Enter)
                    stack.push_back({c, 0});
            } else {
                gapAt(*n, n->count(), gap);
                leave(*n);
                stack.pop_back();
            }
        }
    }

    // gaps is empty or holds count+1 entries, so any i up to count is in range when it is
    // non-empty. An empty entry calls nothing.
    template <class Gap>
    static void gapAt(const XmlNode &n, quint32 i, Gap &gap)
    {
        const XmlNode::ElementData *d = n.elementData();
        if (d && !d->gaps.isEmpty() && !d->gaps.at(i).isEmpty())
            gap(QStringView(d->gaps.at(i).text()));
    }
};

class XmlTreeBuilder
{
public:
    // Turns reader events into a Document node. On any error, whether from the reader or raised
    // here, it returns null and fills error with the message, line and column. current is the open
    // node that new nodes join. depth counts open elements so that nesting beyond MaxDepth is
    // refused. raiseError makes atEnd true, which ends the loop.
    static std::unique_ptr<XmlNode> build(QXmlStreamReader &r, QString *error)
    {
        NameTable name;
        auto doc = std::make_unique<XmlNode>(XmlNode::Type::Document);
        XmlNode *current = doc.get();
        int depth = 0;
        bool sawElement = false;
        while (!r.atEnd()) {
            switch (r.readNext()) {
            case QXmlStreamReader::StartDocument:
                // A Declaration node is made only when the XML declaration gives a version: the
                // version goes in the name, the encoding (possibly empty) in the text.
                if (!r.documentVersion().isEmpty()) {
                    auto decl = std::make_unique<XmlNode>(XmlNode::Type::Declaration);
                    decl->m_name = XmlNode::SharedText(r.documentVersion().toString());
                    decl->m_text = r.documentEncoding().toString();
                    doc->pushChild(std::move(decl));
                }
                break;
            case QXmlStreamReader::StartElement: {
                // A second top-level element is refused; the document keeps exactly one element
                // child.
                if (current == doc.get() && sawElement) {
                    r.raiseError(QStringLiteral("birden çok üst öğe var"));
                    break;
                }
                if (depth >= XmlNode::MaxDepth) {
                    r.raiseError(QStringLiteral("öğeler %1 düzeyden derin iç içe").arg(XmlNode::MaxDepth));
                    break;
                }
                ++depth;
                sawElement = true;
                auto el = std::make_unique<XmlNode>(XmlNode::Type::Element);
                el->m_name = name(r.qualifiedName());
                const QStringView ns = r.namespaceUri();
                const QXmlStreamNamespaceDeclarations decls = r.namespaceDeclarations();
                const QXmlStreamAttributes attrs = r.attributes();
                // An element with no namespace, declarations or attributes gets no ElementData,
                // and no Branch until a child arrives.
                if (!ns.isEmpty() || !decls.isEmpty() || !attrs.isEmpty()) {
                    XmlNode::ElementData &d = el->data();
                    d.namespaceUri = name(ns);
                    if (!decls.isEmpty()) {
                        QList<XmlNode::NamespaceDecl> &own = el->declarations();
                        own.reserve(decls.size());
                        // Prefixes and URIs come from the name table, so repeated declarations
                        // share their texts.
                        for (const QXmlStreamNamespaceDeclaration &dc : decls)
                            own.append({name(dc.prefix()).text(), name(dc.namespaceUri()).text()});
                    }
                    d.attributes.reserve(attrs.size());
                    for (const QXmlStreamAttribute &a : attrs)
                        d.attributes.append({name(a.qualifiedName()), a.value().toString()});
                }
                // The new element becomes current, so its content and end tag apply to it.
                current = addChild(*current, std::move(el), name);
                break;
            }
            case QXmlStreamReader::EndElement:
                // On the end tag, current's parent becomes current after the unused slots are
                // trimmed.
                --depth;
                // No room kept for children that will not come.
                if (current->m_branch && current->m_branch->capacity > current->m_branch->count)
                    current->setCapacity(current->m_branch->count);
                current = current->m_parent;
                break;
            case QXmlStreamReader::Characters:
                if (current == doc.get())
                    break; // whitespace around the top element
                // CDATA always becomes its own node and is never merged into stored text or a text
                // node, so write can emit it as CDATA again.
                if (r.isCDATA()) {
                    auto n = std::make_unique<XmlNode>(XmlNode::Type::CData);
                    n->m_text = r.text().toString();
                    addChild(*current, std::move(n), name);
                } else {
                    addText(*current, r.text(), r.isWhitespace(), name);
                }
                break;
            case QXmlStreamReader::Comment: {
                auto n = std::make_unique<XmlNode>(XmlNode::Type::Comment);
                n->m_text = r.text().toString();
                addChild(*current, std::move(n), name);
                break;
            }
            case QXmlStreamReader::ProcessingInstruction: {
                auto n = std::make_unique<XmlNode>(XmlNode::Type::ProcessingInstruction);
                n->m_name = name(r.processingInstructionTarget());
                n->m_text = r.processingInstructionData().toString();
                addChild(*current, std::move(n), name);
                break;
            }
            // An undeclared entity ends the parse with an error instead of being kept as a
            // reference.
            case QXmlStreamReader::EntityReference:
                r.raiseError(QStringLiteral("tanımlanmamış varlık &%1;").arg(r.name().toString()));
                break;
            // Other token types, such as end of document or a DTD, add no node.
            default:
                break;
            }
        }
        // A document with no element at all, for example only a declaration, is an error unless
        // the reader has already failed.
        if (!r.hasError() && !sawElement)
            r.raiseError(QStringLiteral("üst öğe yok"));
        if (r.hasError()) {
            if (error)
                *error = QStringLiteral("%1 (satır %2, sütun %3)")
                             .arg(r.errorString())
                             .arg(r.lineNumber())
                             .arg(r.columnNumber());
            return nullptr;
        }
        return doc;
    }

private:
    // A child node after the text the element held itself: that text becomes a node of its
    // own, or, when it is whitespace only, the whitespace before the new child.
    static XmlNode *addChild(XmlNode &parent, std::unique_ptr<XmlNode> child, NameTable &name)
    {
        // Stored text exists only while the parent has no children, so it is converted just before
        // the first child. With "\n  " stored before <a>, ensureGaps sizes gaps to 1 and gaps[0]
        // gets "\n  ". pushChild then appends gaps[1] for the space after <a>, keeping count+1
        // entries.
        if (parent.count() == 0 && !parent.m_text.isEmpty()) {
            if (isBlank(parent.m_text)) {
                parent.ensureGaps();
                // exchange empties m_text, so the whitespace is not also seen as the element's own
                // text.
                parent.data().gaps[0] = name(std::exchange(parent.m_text, QString()));
            } else {
                auto t = std::make_unique<XmlNode>(XmlNode::Type::Text);
                t->m_text = parent.m_text;
                parent.pushChild(std::move(t));
                parent.m_text.clear();
            }
        }
        XmlNode *raw = child.get();
        parent.pushChild(std::move(child));
        return raw;
    }

    // Before any child, text stays on the element itself. After children it extends a trailing
    // text node, joins the last gap when blank, or starts a new text node.
    static void addText(XmlNode &parent, QStringView text, bool blank, NameTable &name)
    {
        if (parent.count() == 0) {
            // The element's own text (indentation repeats as often as the names).
            if (parent.m_text.isEmpty())
                parent.m_text = blank ? name(text).text() : text.toString();
            else
                parent.m_text.append(text);
            return;
        }
        XmlNode *last = parent.kid(parent.count() - 1);
        // Text after a text node extends it, so adjacent pieces never make two text nodes.
        if (last->m_type == XmlNode::Type::Text) {
            last->m_text.append(text);
            return;
        }
        // Blank text after an element child goes into the last gap, the slot before the end tag or
        // the next child, and is joined with what is already there: "\n" and then "  " give "\n
        // ".
        if (blank) {
            parent.ensureGaps();
            XmlNode::SharedText &gap = parent.data().gaps.last();
            gap = gap.isEmpty() ? name(text) : name(gap.text() + text.toString());
            return;
        }
        auto t = std::make_unique<XmlNode>(XmlNode::Type::Text);
        // The whitespace before it begins this text.
        if (const XmlNode::ElementData *d = parent.elementData(); d && !d->gaps.isEmpty())
            t->m_text = std::exchange(parent.data().gaps.last(), XmlNode::SharedText()).text();
        t->m_text.append(text);
        parent.pushChild(std::move(t));
    }
};

std::unique_ptr<XmlNode> XmlNode::parseDocument(const QByteArray &bytes, QString *error)
{
    // Through a device the reader decodes the bytes a block at a time; given the bytes
    // themselves it would first decode all of them into one text.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Reading from a device lets the reader detect the encoding from the declaration or BOM.
    QXmlStreamReader r(&buffer);
    return XmlTreeBuilder::build(r, error);
}

std::unique_ptr<XmlNode> XmlNode::parseDocument(const QString &text, QString *error)
{
    // The text is already decoded, so any encoding named in the declaration is only recorded in
    // the Declaration node.
    QXmlStreamReader r(text);
    return XmlTreeBuilder::build(r, error);
}

// A file that cannot be opened gives null and the file's error text. Otherwise its bytes go
// through the byte parser.
std::unique_ptr<XmlNode> XmlNode::loadFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return nullptr;
    }
    return parseDocument(f.readAll(), error);
}

XmlNode::XmlNode(Type type) : m_type(type) {}

// A node in a heap chunk of 64 bytes: a data set has a node for each field of each row.
static_assert(sizeof(void *) != 8 || sizeof(XmlNode) <= 56);

// Because each child's count falls to zero before it is deleted, that child's own destructor finds
// no children and breaks at once. The sizes of the freed nodes are added up so that only a large
// tree pays for a heap trim.
XmlNode::~XmlNode()
{
    // Without recursion and without memory of its own: go down to a node without children,
    // free it, and climb back by the parent links.
    qsizetype freed = 0;
    XmlNode *cur = this;
    for (;;) {
        if (cur->count() > 0) {
            // Taking the last child by lowering count is what leaves each node childless by the
            // time it is deleted.
            cur = cur->m_branch->kids()[--cur->m_branch->count];
            continue;
        }
        if (cur == this)
            break;
        XmlNode *up = cur->m_parent;
        freed += cur->footprint();
        delete cur; // it has no children left
        cur = up;
    }
    // This node's own block is released last: ElementData with delete because it was made with
    // new, and the block with free because realloc made it.
    if (m_branch) {
        delete m_branch->data;
        std::free(m_branch);
    }
    // Only the outermost destructor sums anything. Inner nodes have no children when deleted, so
    // freed stays 0 for them and they never trim.
    if (freed > TrimAfterBytes)
        releaseFreedMemory();
}

// Estimates the bytes one node holds: the node, its text at two bytes per UTF-16 unit, the branch
// block, and the element data with attribute values. Names are shared, so they are not counted.
qsizetype XmlNode::footprint() const
{
    qsizetype n = qsizetype(sizeof(XmlNode)) + m_text.size() * 2;
    if (m_branch)
        n += qsizetype(sizeof(Branch) + m_branch->capacity * sizeof(XmlNode *));
    if (const ElementData *d = elementData()) {
        n += qsizetype(sizeof(ElementData)) + d->attributes.size() * qsizetype(sizeof(Attribute));
        for (const Attribute &a : std::as_const(d->attributes))
            n += a.value.size() * 2;
    }
    return n;
}

// A namespaced element declares its prefix itself, or the default namespace when the name has no
// prefix. makeElement("p:Ad", uri) therefore carries xmlns:p=uri and keeps its namespace when
// written alone.
std::unique_ptr<XmlNode> XmlNode::makeElement(const QString &qualifiedName, const QString &namespaceUri)
{
    auto n = std::make_unique<XmlNode>(Type::Element);
    n->m_name = SharedText(qualifiedName);
    if (!namespaceUri.isEmpty()) {
        n->data().namespaceUri = SharedText(namespaceUri);
        n->declarations().append({prefixOf(qualifiedName).toString(), namespaceUri});
    }
    return n;
}

std::unique_ptr<XmlNode> XmlNode::makeText(const QString &text)
{
    auto n = std::make_unique<XmlNode>(Type::Text);
    n->m_text = text;
    return n;
}

quint32 XmlNode::count() const
{
    return m_branch ? m_branch->count : 0;
}

// There is no bounds check; callers keep i below count().
XmlNode *XmlNode::kid(quint32 i) const
{
    return m_branch->kids()[i];
}

const XmlNode::ElementData *XmlNode::elementData() const
{
    return m_branch ? m_branch->data : nullptr;
}

// Resizes the branch block with realloc, which keeps data, count and the child pointers already
// stored. A new block starts with no data and no children. Capacity 0 still makes a header, which
// data() needs on a node without children. Callers pass at least count().
void XmlNode::setCapacity(quint32 capacity)
{
    Branch *old = m_branch;
    void *p = std::realloc(old, sizeof(Branch) + sizeof(XmlNode *) * capacity);
    // If realloc fails, the old block is left as it was and stays owned by the node.
    if (!p)
        throw std::bad_alloc();
    m_branch = static_cast<Branch *>(p);
    if (!old) {
        m_branch->data = nullptr;
        m_branch->count = 0;
    }
    m_branch->capacity = capacity;
}

// Creates the header and the ElementData on first use, so read-only accessors can test
// elementData() for null instead.
XmlNode::ElementData &XmlNode::data()
{
    if (!m_branch)
        setCapacity(0);
    if (!m_branch->data)
        m_branch->data = new ElementData;
    return *m_branch->data;
}

QList<XmlNode::NamespaceDecl> &XmlNode::declarations()
{
    ElementData &d = data();
    if (!d.nsDecls)
        d.nsDecls = std::make_unique<QList<NamespaceDecl>>();
    return *d.nsDecls;
}

// Once gaps are in use they hold count()+1 entries; pushChild keeps that true by adding one slot
// per child.
void XmlNode::ensureGaps()
{
    ElementData &d = data();
    if (d.gaps.isEmpty())
        d.gaps.resize(qsizetype(count()) + 1);
}

void XmlNode::pushChild(std::unique_ptr<XmlNode> child)
{
    const quint32 n = count();
    // 3, 7, 15, ... pointers: with the header, each block fills its heap chunk.
    if (!m_branch || n == m_branch->capacity)
        setCapacity(n ? n * 2 + 1 : 3);
    // With gaps in use, each new child adds the slot for the whitespace after it, which is now the
    // slot before the end tag.
    if (ElementData *d = m_branch->data; d && !d->gaps.isEmpty())
        d->gaps.append(SharedText());
    // The parent link is what the destructor, namespace lookup and ancestorDeclarationsUsed climb
    // through.
    child->m_parent = this;
    m_branch->kids()[n] = child.release();
    m_branch->count = n + 1;
}

// A leaf element's text lives in m_text until someone asks for children. It then becomes one Text
// child, so the child API sees the text as a node, as a DOM would.
void XmlNode::materialize() const
{
    if (m_type != Type::Element || count() || m_text.isEmpty())
        return;
    // Only the form changes, not what the node holds; nodes are never made const objects.
    auto *self = const_cast<XmlNode *>(this);
    auto t = std::make_unique<XmlNode>(Type::Text);
    t->m_text = m_text;
    self->pushChild(std::move(t));
    self->m_text.clear();
}

// Only Text nodes count; blank CDATA is kept as significant.
bool XmlNode::isWhitespaceText() const
{
    return m_type == Type::Text && isBlank(m_text);
}

namespace {

QString localNameOf(const QString &qualifiedName)
{
    const qsizetype colon = qualifiedName.indexOf(QLatin1Char(':'));
    return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

} // namespace

QString XmlNode::Attribute::prefix() const
{
    return prefixOf(name.text()).toString();
}

QString XmlNode::Attribute::localName() const
{
    return localNameOf(name.text());
}

QString XmlNode::prefix() const
{
    return prefixOf(m_name.text()).toString();
}

QString XmlNode::localName() const
{
    return localNameOf(m_name.text());
}

QStringView XmlNode::localNameView() const
{
    return localPartOf(m_name.text());
}

QString XmlNode::namespaceUri() const
{
    const ElementData *d = elementData();
    return d ? d->namespaceUri.text() : QString();
}

const QList<XmlNode::Attribute> &XmlNode::attributes() const
{
    static const QList<Attribute> none;
    const ElementData *d = elementData();
    return d ? d->attributes : none;
}

const QList<XmlNode::NamespaceDecl> &XmlNode::namespaceDeclarations() const
{
    static const QList<NamespaceDecl> none;
    const ElementData *d = elementData();
    return d && d->nsDecls ? *d->nsDecls : none;
}

// Matches on the local name only, ignoring prefix and namespace; the first match wins. A missing
// attribute gives a null QString.
QString XmlNode::attribute(const QString &localName) const
{
    for (const Attribute &a : attributes())
        if (localPartOf(a.name.text()) == localName)
            return a.value;
    return QString();
}

// An unprefixed attribute has no namespace in XML. A prefixed one is resolved from this element
// upward.
QString XmlNode::attributeNamespace(const Attribute &a) const
{
    const QStringView p = prefixOf(a.name.text());
    return p.isEmpty() ? QString() : lookupNamespace(p);
}

// materialize first, so stored text shows up as one Text child in the count.
int XmlNode::childCount() const
{
    materialize();
    return int(count());
}

XmlNode *XmlNode::child(int i) const
{
    materialize();
    // Unlike kid(), an index outside 0..count-1 throws std::out_of_range.
    if (i < 0 || quint32(i) >= count())
        throw std::out_of_range("XmlNode::child");
    return kid(quint32(i));
}

// materialize first, so the element's stored text stays in front of the new child.
XmlNode *XmlNode::appendChild(std::unique_ptr<XmlNode> node)
{
    materialize();
    XmlNode *raw = node.get();
    pushChild(std::move(node));
    return raw;
}

// Whitespace-only text nodes are skipped, and gaps are not nodes at all; comments and processing
// instructions still count. "<a> <b/> </a>" therefore gives only b.
QList<const XmlNode *> XmlNode::significantChildren() const
{
    materialize();
    QList<const XmlNode *> out;
    for (quint32 i = 0; i < count(); ++i)
        if (!kid(i)->isWhitespaceText())
            out.append(kid(i));
    return out;
}

// No materialize is needed: stored text never becomes an element.
QList<const XmlNode *> XmlNode::childElements() const
{
    QList<const XmlNode *> out;
    for (quint32 i = 0; i < count(); ++i)
        if (kid(i)->isElement())
            out.append(kid(i));
    return out;
}

// k counts element children from zero, skipping other nodes. A k past the last element gives null.
const XmlNode *XmlNode::childElement(int k) const
{
    for (quint32 i = 0; i < count(); ++i)
        if (kid(i)->isElement() && k-- == 0)
            return kid(i);
    return nullptr;
}

// Compares local names only, so "p:Ad" and "Ad" both match "Ad"; the first such child wins.
const XmlNode *XmlNode::firstChildElement(QStringView localName) const
{
    for (quint32 i = 0; i < count(); ++i)
        if (kid(i)->isElement() && kid(i)->localNameView() == localName)
            return kid(i);
    return nullptr;
}

XmlNode *XmlNode::firstChildElement(QStringView localName)
{
    return const_cast<XmlNode *>(std::as_const(*this).firstChildElement(localName));
}

// Also compares the namespace. An empty namespaceUri matches elements that are in no namespace,
// because namespaceUri() then returns a null QString.
const XmlNode *XmlNode::firstChildElementNS(const QString &namespaceUri, QStringView localName) const
{
    for (quint32 i = 0; i < count(); ++i) {
        const XmlNode *c = kid(i);
        if (c->isElement() && c->localNameView() == localName && c->namespaceUri() == namespaceUri)
            return c;
    }
    return nullptr;
}

// Depth-first in document order, entering only elements and documents, and stopping at the first
// match. The node itself is never a match, only its descendants.
const XmlNode *XmlNode::findElement(QStringView localName) const
{
    const XmlNode *found = nullptr;
    XmlWalk::run(
        *this,
        [&](const XmlNode &n) {
            if (&n != this && n.isElement() && n.localNameView() == localName) {
                found = &n;
                return XmlWalk::Stop;
            }
            return n.isElement() || n.m_type == Type::Document ? XmlWalk::Enter : XmlWalk::Skip;
        },
        [](QStringView) {}, [](const XmlNode &) {});
    return found;
}

// An element is its own document element. A document returns its first element child; anything
// else returns null.
const XmlNode *XmlNode::documentElement() const
{
    if (m_type == Type::Element)
        return this;
    for (quint32 i = 0; i < count(); ++i)
        if (kid(i)->isElement())
            return kid(i);
    return nullptr;
}

XmlNode *XmlNode::documentElement()
{
    return const_cast<XmlNode *>(std::as_const(*this).documentElement());
}

// Joins text and CDATA of the subtree in document order, with kept whitespace gaps and the stored
// text of leaf elements; comments and processing instructions add nothing.
QString XmlNode::textContent() const
{
    if (m_type == Type::Text || m_type == Type::CData)
        return m_text;
    // The usual field: its text, shared rather than copied.
    if (m_type == Type::Element && count() == 0)
        return m_text;
    const ElementData *d = elementData();
    // Gaps put whitespace around the single child, so that case must take the full walk to keep
    // it.
    const bool gaps = d && !d->gaps.isEmpty();
    if (count() == 1 && !gaps && (kid(0)->m_type == Type::Text || kid(0)->m_type == Type::CData))
        return kid(0)->m_text;
    QString out;
    XmlWalk::run(
        *this,
        [&](const XmlNode &n) {
            switch (n.m_type) {
            case Type::Text:
            case Type::CData:
                out += n.m_text;
                return XmlWalk::Skip;
            case Type::Element:
                // An element holds stored text only while it has no children, so appending it on
                // entry keeps document order.
                out += n.m_text;
                return XmlWalk::Enter;
            case Type::Document:
                return XmlWalk::Enter;
            default:
                return XmlWalk::Skip;
            }
        },
        [&](QStringView gap) { out += gap; }, [](const XmlNode &) {});
    return out;
}

// Null when there is no such child element; an empty element gives an empty text.
QString XmlNode::childText(QStringView localName) const
{
    const XmlNode *c = firstChildElement(localName);
    return c ? c->textContent() : QString();
}

// The xml prefix is fixed by the XML namespaces rules. Any other prefix takes the nearest
// declaration, starting at this element; the empty prefix finds the default namespace. An
// undeclared prefix gives a null QString.
QString XmlNode::lookupNamespace(QStringView prefix) const
{
    if (prefix == QLatin1String("xml"))
        return QStringLiteral("http://www.w3.org/XML/1998/namespace");
    for (const XmlNode *n = this; n; n = n->m_parent)
        for (const NamespaceDecl &d : n->namespaceDeclarations())
            if (d.first == prefix)
                return d.second;
    return QString();
}

// A nearer declaration shadows a farther one with the same prefix. The result is sorted by prefix,
// so its order does not depend on where each one was declared.
QList<XmlNode::NamespaceDecl> XmlNode::inScopeNamespaces() const
{
    QList<NamespaceDecl> out;
    for (const XmlNode *n = this; n; n = n->m_parent)
        for (const NamespaceDecl &d : n->namespaceDeclarations())
            if (std::none_of(out.cbegin(), out.cend(), [&](const NamespaceDecl &o) { return o.first == d.first; }))
                out.append(d);
    std::sort(out.begin(), out.end(), [](const NamespaceDecl &a, const NamespaceDecl &b) { return a.first < b.first; });
    return out;
}

// Copies the type, name, text and element data, but no children and no parent. The copy gets a
// header-only branch to hold the data, and its copied gaps already have the count+1 entries the
// children will need.
std::unique_ptr<XmlNode> XmlNode::copyNode() const
{
    auto n = std::make_unique<XmlNode>(m_type);
    n->m_name = m_name;
    n->m_text = m_text;
    if (const ElementData *d = elementData()) {
        n->setCapacity(0);
        n->m_branch->data = new ElementData(*d);
    }
    return n;
}

// Copies the subtree without recursion. Each pair joins a source node to its copy; the copy's
// child slots are sized once and filled by index, and only children that have children of their
// own are queued.
std::unique_ptr<XmlNode> XmlNode::copyTree() const
{
    auto root = copyNode();
    std::vector<std::pair<const XmlNode *, XmlNode *>> todo{{this, root.get()}};
    while (!todo.empty()) {
        const auto [from, to] = todo.back();
        todo.pop_back();
        const quint32 n = from->count();
        if (!n)
            continue;
        // Filled in place: the copied whitespace list already has its entries.
        to->setCapacity(n);
        for (quint32 i = 0; i < n; ++i) {
            const XmlNode *c = from->kid(i);
            std::unique_ptr<XmlNode> copy = c->copyNode();
            copy->m_parent = to;
            XmlNode *raw = copy.release();
            to->m_branch->kids()[to->m_branch->count++] = raw;
            // The queue order does not matter, because each copy's slots are filled completely
            // when its pair is taken.
            if (c->count())
                todo.emplace_back(c, raw);
        }
    }
    return root;
}

namespace {

// Prefixes the subtree relies on: of its elements and attributes, "" for an unprefixed
// element in a namespace, and the prefix of an xsi:type value.
struct UsedPrefixes
{
    QStringList used;
    void add(QStringView p)
    {
        if (!used.contains(p))
            used.append(p.toString());
    }
};

} // namespace

// Lists the declarations in scope at the parent whose prefixes the subtree uses and that this
// element does not declare itself. A top or non-element node gets none. Called before a subtree is
// copied or detached, so that it still resolves its prefixes afterwards.
QList<XmlNode::NamespaceDecl> XmlNode::ancestorDeclarationsUsed() const
{
    QList<NamespaceDecl> added;
    if (m_type != Type::Element || !m_parent)
        return added;
    UsedPrefixes u;
    XmlWalk::run(
        *this,
        [&](const XmlNode &n) {
            if (!n.isElement())
                return XmlWalk::Skip;
            const QStringView p = prefixOf(n.m_name.text());
            if (!p.isEmpty())
                u.add(p);
            else if (!n.namespaceUri().isEmpty())
                u.add(QStringView());
            for (const Attribute &a : n.attributes()) {
                const QStringView ap = prefixOf(a.name.text());
                if (!ap.isEmpty())
                    u.add(ap);
                // An xsi:type value such as "p:T" names a type through a prefix. That prefix must
                // stay declared even though no element or attribute name uses it.
                if (localPartOf(a.name.text()) == QLatin1String("type") && n.attributeNamespace(a) == XsiNamespace) {
                    const QStringView vp = prefixOf(a.value).trimmed();
                    if (!vp.isEmpty())
                        u.add(vp);
                }
            }
            return XmlWalk::Enter;
        },
        [](QStringView) {}, [](const XmlNode &) {});
    const QList<NamespaceDecl> &own = namespaceDeclarations();
    for (const NamespaceDecl &d : m_parent->inScopeNamespaces())
        if (u.used.contains(d.first)
            && std::none_of(own.cbegin(), own.cend(), [&](const NamespaceDecl &o) { return o.first == d.first; }))
            added.append(d);
    return added;
}

std::unique_ptr<XmlNode> XmlNode::clone() const
{
    auto n = copyTree();
    // So that the copy reads the same on its own.
    const QList<NamespaceDecl> added = ancestorDeclarationsUsed();
    // Borrowed declarations go first, then the element's own.
    if (!added.isEmpty())
        n->declarations() = added + n->declarations();
    return n;
}

// Detaches a direct child and hands it to the caller. A pointer that is not among the children
// gives null and changes nothing. The borrowed declarations are collected before the parent link
// is cut, because their lookup climbs through it.
std::unique_ptr<XmlNode> XmlNode::takeChild(const XmlNode *child)
{
    const quint32 n = count();
    quint32 i = 0;
    while (i < n && kid(i) != child)
        ++i;
    if (i == n)
        return nullptr;
    const QList<NamespaceDecl> added = child->ancestorDeclarationsUsed();
    std::unique_ptr<XmlNode> taken(kid(i));
    XmlNode **kids = m_branch->kids();
    // Later children move down one slot to keep document order.
    std::copy(kids + i + 1, kids + n, kids + i);
    --m_branch->count;
    if (ElementData *d = m_branch->data; d && !d->gaps.isEmpty()) {
        // The whitespace on both sides of the child now stands together.
        const SharedText before = d->gaps.at(i);
        const SharedText after = d->gaps.at(i + 1);
        if (before.isEmpty() || after.isEmpty())
            d->gaps[i] = before.isEmpty() ? after : before;
        else
            d->gaps[i] = SharedText(before.text() + after.text());
        d->gaps.removeAt(i + 1);
        // Children [a] with gaps ["\n  ", "\n"]: taking a joins the gaps into "\n  \n". With no
        // children left, that text becomes the element's stored text, as the parser would have
        // kept it.
        if (m_branch->count == 0) {
            m_text = d->gaps.first().text();
            d->gaps.clear();
        }
    }
    taken->m_parent = nullptr;
    if (!added.isEmpty())
        taken->declarations() = added + taken->declarations();
    return taken;
}

// Writes the node and its subtree through the walk. The start tag gets its declarations as xmlns
// attributes, then its attributes and stored text; gaps and children follow, and leave closes each
// element. Names are written qualified, as stored.
void XmlNode::write(QXmlStreamWriter &w) const
{
    XmlWalk::run(
        *this,
        [&](const XmlNode &n) {
            switch (n.m_type) {
            case Type::Document:
                return XmlWalk::Enter;
            // The declaration is written as an xml processing instruction with the version and,
            // when known, the encoding.
            case Type::Declaration: {
                QString data = QStringLiteral("version=\"%1\"").arg(n.m_name.text());
                if (!n.m_text.isEmpty())
                    data += QStringLiteral(" encoding=\"%1\"").arg(n.m_text);
                w.writeProcessingInstruction(QStringLiteral("xml"), data);
                return XmlWalk::Skip;
            }
            case Type::Element:
                w.writeStartElement(n.m_name.text());
                for (const NamespaceDecl &d : n.namespaceDeclarations())
                    w.writeAttribute(d.first.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + d.first, d.second);
                for (const Attribute &a : n.attributes())
                    w.writeAttribute(a.name.text(), a.value);
                if (!n.m_text.isEmpty())
                    w.writeCharacters(n.m_text);
                return XmlWalk::Enter;
            case Type::Text:
                w.writeCharacters(n.m_text);
                return XmlWalk::Skip;
            case Type::CData:
                w.writeCDATA(n.m_text);
                return XmlWalk::Skip;
            case Type::Comment:
                w.writeComment(n.m_text);
                return XmlWalk::Skip;
            case Type::ProcessingInstruction:
                w.writeProcessingInstruction(n.m_name.text(), n.m_text);
                return XmlWalk::Skip;
            }
            return XmlWalk::Skip;
        },
        [&](QStringView gap) { w.writeCharacters(gap.toString()); },
        [&](const XmlNode &n) {
            if (n.isElement())
                w.writeEndElement();
        });
}

// Auto-formatting is off, so whitespace comes only from text nodes and gaps, and the document
// keeps its own layout.
QString XmlNode::toXml() const
{
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(false);
    write(w);
    return out;
}

} // namespace soap
