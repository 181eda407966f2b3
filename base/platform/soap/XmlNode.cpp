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
    QString operator()(QStringView name)
    {
        if (name.isEmpty())
            return QString();
        const auto it = m_names.find(name);
        if (it != m_names.end())
            return it->second;
        const QString s = name.toString();
        m_names.emplace(QStringView(s), s); // the key views the kept copy's characters
        return s;
    }

private:
    struct Hash
    {
        size_t operator()(QStringView v) const noexcept { return qHash(v); }
    };
    std::unordered_map<QStringView, QString, Hash> m_names;
};

bool isBlank(QStringView text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
    });
}

QStringView prefixOf(QStringView qualifiedName)
{
    const qsizetype colon = qualifiedName.indexOf(QLatin1Char(':'));
    return colon < 0 ? QStringView() : qualifiedName.left(colon);
}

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

const QString XsiNamespace = QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

} // namespace

struct XmlNode::ElementData
{
    QString namespaceUri;
    QList<Attribute> attributes;
    QList<NamespaceDecl> nsDecls;
    // Empty, or one entry per child and one more: the whitespace-only text that stood before
    // child i (the last: before the end tag) where no text node takes it.
    QList<QString> gaps;
};

// Walks a tree in document order without recursion. visit(node) says whether to go into the
// node's children (Enter), pass them by (Skip) or end the walk (Stop); gap(parent, i) gets the
// whitespace kept before child i (i == count: before the end tag); leave(node) follows the
// children of every node entered.
class XmlWalk
{
public:
    enum Step { Skip, Enter, Stop };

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
            if (i < n->m_count) {
                gapAt(*n, i, gap);
                ++stack.back().next;
                const XmlNode *c = n->m_kids[i];
                const Step s = visit(*c);
                if (s == Stop)
                    return;
                if (s == Enter)
                    stack.push_back({c, 0});
            } else {
                gapAt(*n, n->m_count, gap);
                leave(*n);
                stack.pop_back();
            }
        }
    }

    template <class Gap>
    static void gapAt(const XmlNode &n, quint32 i, Gap &gap)
    {
        if (n.m_data && !n.m_data->gaps.isEmpty() && !n.m_data->gaps.at(i).isEmpty())
            gap(n.m_data->gaps.at(i));
    }
};

class XmlTreeBuilder
{
public:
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
                if (!r.documentVersion().isEmpty()) {
                    auto decl = std::make_unique<XmlNode>(XmlNode::Type::Declaration);
                    decl->m_name = r.documentVersion().toString();
                    decl->m_text = r.documentEncoding().toString();
                    doc->pushChild(std::move(decl));
                }
                break;
            case QXmlStreamReader::StartElement: {
                if (current == doc.get() && sawElement) {
                    r.raiseError(QStringLiteral("more than one top element"));
                    break;
                }
                if (depth >= XmlNode::MaxDepth) {
                    r.raiseError(QStringLiteral("elements nested deeper than %1 levels").arg(XmlNode::MaxDepth));
                    break;
                }
                ++depth;
                sawElement = true;
                auto el = std::make_unique<XmlNode>(XmlNode::Type::Element);
                el->m_name = name(r.qualifiedName());
                const QStringView ns = r.namespaceUri();
                const QXmlStreamNamespaceDeclarations decls = r.namespaceDeclarations();
                const QXmlStreamAttributes attrs = r.attributes();
                if (!ns.isEmpty() || !decls.isEmpty() || !attrs.isEmpty()) {
                    XmlNode::ElementData &d = el->data();
                    d.namespaceUri = name(ns);
                    d.nsDecls.reserve(decls.size());
                    for (const QXmlStreamNamespaceDeclaration &dc : decls)
                        d.nsDecls.append({name(dc.prefix()), name(dc.namespaceUri())});
                    d.attributes.reserve(attrs.size());
                    for (const QXmlStreamAttribute &a : attrs)
                        d.attributes.append({name(a.qualifiedName()), a.value().toString()});
                }
                current = addChild(*current, std::move(el));
                break;
            }
            case QXmlStreamReader::EndElement:
                --depth;
                current = current->m_parent;
                break;
            case QXmlStreamReader::Characters:
                if (current == doc.get())
                    break; // whitespace around the top element
                if (r.isCDATA()) {
                    auto n = std::make_unique<XmlNode>(XmlNode::Type::CData);
                    n->m_text = r.text().toString();
                    addChild(*current, std::move(n));
                } else {
                    addText(*current, r.text(), r.isWhitespace(), name);
                }
                break;
            case QXmlStreamReader::Comment: {
                auto n = std::make_unique<XmlNode>(XmlNode::Type::Comment);
                n->m_text = r.text().toString();
                addChild(*current, std::move(n));
                break;
            }
            case QXmlStreamReader::ProcessingInstruction: {
                auto n = std::make_unique<XmlNode>(XmlNode::Type::ProcessingInstruction);
                n->m_name = r.processingInstructionTarget().toString();
                n->m_text = r.processingInstructionData().toString();
                addChild(*current, std::move(n));
                break;
            }
            case QXmlStreamReader::EntityReference:
                r.raiseError(QStringLiteral("undeclared entity &%1;").arg(r.name().toString()));
                break;
            default:
                break;
            }
        }
        if (!r.hasError() && !sawElement)
            r.raiseError(QStringLiteral("no top element"));
        if (r.hasError()) {
            if (error)
                *error = QStringLiteral("%1 (line %2, column %3)")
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
    static XmlNode *addChild(XmlNode &parent, std::unique_ptr<XmlNode> child)
    {
        if (parent.m_count == 0 && !parent.m_text.isEmpty()) {
            if (isBlank(parent.m_text)) {
                parent.ensureGaps();
                parent.m_data->gaps[0] = std::exchange(parent.m_text, QString());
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

    static void addText(XmlNode &parent, QStringView text, bool blank, NameTable &name)
    {
        if (parent.m_count == 0) {
            // The element's own text (indentation repeats as often as the names).
            if (parent.m_text.isEmpty())
                parent.m_text = blank ? name(text) : text.toString();
            else
                parent.m_text.append(text);
            return;
        }
        XmlNode *last = parent.m_kids[parent.m_count - 1];
        if (last->m_type == XmlNode::Type::Text) {
            last->m_text.append(text);
            return;
        }
        if (blank) {
            parent.ensureGaps();
            QString &gap = parent.m_data->gaps.last();
            if (gap.isEmpty())
                gap = name(text);
            else
                gap.append(text);
            return;
        }
        auto t = std::make_unique<XmlNode>(XmlNode::Type::Text);
        if (parent.m_data && !parent.m_data->gaps.isEmpty())
            t->m_text = std::exchange(parent.m_data->gaps.last(), QString()); // the whitespace begins this text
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
    QXmlStreamReader r(&buffer);
    return XmlTreeBuilder::build(r, error);
}

std::unique_ptr<XmlNode> XmlNode::parseDocument(const QString &text, QString *error)
{
    QXmlStreamReader r(text);
    return XmlTreeBuilder::build(r, error);
}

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

XmlNode::~XmlNode()
{
    // Without recursion and without memory of its own: go down to a node without children,
    // free it, and climb back by the parent links.
    qsizetype freed = 0;
    XmlNode *cur = this;
    for (;;) {
        if (cur->m_count > 0) {
            cur = cur->m_kids[--cur->m_count];
            continue;
        }
        if (cur == this)
            break;
        XmlNode *up = cur->m_parent;
        freed += cur->footprint();
        delete cur; // it has no children left
        cur = up;
    }
    std::free(m_kids);
    if (freed > TrimAfterBytes)
        releaseFreedMemory();
}

qsizetype XmlNode::footprint() const
{
    qsizetype n = qsizetype(sizeof(XmlNode) + m_capacity * sizeof(XmlNode *)) + m_text.size() * 2;
    if (m_data) {
        n += qsizetype(sizeof(ElementData)) + m_data->attributes.size() * qsizetype(sizeof(Attribute));
        for (const Attribute &a : std::as_const(m_data->attributes))
            n += a.value.size() * 2;
    }
    return n;
}

std::unique_ptr<XmlNode> XmlNode::makeElement(const QString &qualifiedName, const QString &namespaceUri)
{
    auto n = std::make_unique<XmlNode>(Type::Element);
    n->m_name = qualifiedName;
    if (!namespaceUri.isEmpty()) {
        ElementData &d = n->data();
        d.namespaceUri = namespaceUri;
        d.nsDecls.append({prefixOf(qualifiedName).toString(), namespaceUri});
    }
    return n;
}

std::unique_ptr<XmlNode> XmlNode::makeText(const QString &text)
{
    auto n = std::make_unique<XmlNode>(Type::Text);
    n->m_text = text;
    return n;
}

XmlNode::ElementData &XmlNode::data()
{
    if (!m_data)
        m_data = std::make_unique<ElementData>();
    return *m_data;
}

void XmlNode::ensureGaps()
{
    ElementData &d = data();
    if (d.gaps.isEmpty())
        d.gaps.resize(qsizetype(m_count) + 1);
}

void XmlNode::pushChild(std::unique_ptr<XmlNode> child)
{
    if (m_count == m_capacity) {
        // 3, 7, 15, ... pointers: each array fills its heap block.
        const quint32 capacity = m_capacity ? m_capacity * 2 + 1 : 3;
        void *p = std::realloc(m_kids, sizeof(XmlNode *) * capacity);
        if (!p)
            throw std::bad_alloc();
        m_kids = static_cast<XmlNode **>(p);
        m_capacity = capacity;
    }
    if (m_data && !m_data->gaps.isEmpty())
        m_data->gaps.append(QString());
    child->m_parent = this;
    m_kids[m_count++] = child.release();
}

void XmlNode::materialize() const
{
    if (m_type != Type::Element || m_count || m_text.isEmpty())
        return;
    // Only the form changes, not what the node holds; nodes are never made const objects.
    auto *self = const_cast<XmlNode *>(this);
    auto t = std::make_unique<XmlNode>(Type::Text);
    t->m_text = m_text;
    self->pushChild(std::move(t));
    self->m_text.clear();
}

bool XmlNode::isWhitespaceText() const
{
    return m_type == Type::Text && isBlank(m_text);
}

QString XmlNode::Attribute::prefix() const
{
    return prefixOf(qualifiedName).toString();
}

QString XmlNode::Attribute::localName() const
{
    const qsizetype colon = qualifiedName.indexOf(QLatin1Char(':'));
    return colon < 0 ? qualifiedName : qualifiedName.mid(colon + 1);
}

QString XmlNode::prefix() const
{
    return prefixOf(m_name).toString();
}

QString XmlNode::localName() const
{
    const qsizetype colon = m_name.indexOf(QLatin1Char(':'));
    return colon < 0 ? m_name : m_name.mid(colon + 1);
}

QStringView XmlNode::localNameView() const
{
    return localPartOf(m_name);
}

QString XmlNode::namespaceUri() const
{
    return m_data ? m_data->namespaceUri : QString();
}

const QList<XmlNode::Attribute> &XmlNode::attributes() const
{
    static const QList<Attribute> none;
    return m_data ? m_data->attributes : none;
}

const QList<XmlNode::NamespaceDecl> &XmlNode::namespaceDeclarations() const
{
    static const QList<NamespaceDecl> none;
    return m_data ? m_data->nsDecls : none;
}

QString XmlNode::attribute(const QString &localName) const
{
    for (const Attribute &a : attributes())
        if (localPartOf(a.qualifiedName) == localName)
            return a.value;
    return QString();
}

QString XmlNode::attributeNamespace(const Attribute &a) const
{
    const QStringView p = prefixOf(a.qualifiedName);
    return p.isEmpty() ? QString() : lookupNamespace(p);
}

int XmlNode::childCount() const
{
    materialize();
    return int(m_count);
}

XmlNode *XmlNode::child(int i) const
{
    materialize();
    if (i < 0 || quint32(i) >= m_count)
        throw std::out_of_range("XmlNode::child");
    return m_kids[i];
}

XmlNode *XmlNode::appendChild(std::unique_ptr<XmlNode> node)
{
    materialize();
    XmlNode *raw = node.get();
    pushChild(std::move(node));
    return raw;
}

QList<const XmlNode *> XmlNode::significantChildren() const
{
    materialize();
    QList<const XmlNode *> out;
    for (quint32 i = 0; i < m_count; ++i)
        if (!m_kids[i]->isWhitespaceText())
            out.append(m_kids[i]);
    return out;
}

QList<const XmlNode *> XmlNode::childElements() const
{
    QList<const XmlNode *> out;
    for (quint32 i = 0; i < m_count; ++i)
        if (m_kids[i]->isElement())
            out.append(m_kids[i]);
    return out;
}

const XmlNode *XmlNode::childElement(int k) const
{
    for (quint32 i = 0; i < m_count; ++i)
        if (m_kids[i]->isElement() && k-- == 0)
            return m_kids[i];
    return nullptr;
}

const XmlNode *XmlNode::firstChildElement(QStringView localName) const
{
    for (quint32 i = 0; i < m_count; ++i)
        if (m_kids[i]->isElement() && m_kids[i]->localNameView() == localName)
            return m_kids[i];
    return nullptr;
}

XmlNode *XmlNode::firstChildElement(QStringView localName)
{
    return const_cast<XmlNode *>(std::as_const(*this).firstChildElement(localName));
}

const XmlNode *XmlNode::firstChildElementNS(const QString &namespaceUri, QStringView localName) const
{
    for (quint32 i = 0; i < m_count; ++i) {
        const XmlNode *c = m_kids[i];
        if (c->isElement() && c->localNameView() == localName && c->namespaceUri() == namespaceUri)
            return c;
    }
    return nullptr;
}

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

const XmlNode *XmlNode::documentElement() const
{
    if (m_type == Type::Element)
        return this;
    for (quint32 i = 0; i < m_count; ++i)
        if (m_kids[i]->isElement())
            return m_kids[i];
    return nullptr;
}

XmlNode *XmlNode::documentElement()
{
    return const_cast<XmlNode *>(std::as_const(*this).documentElement());
}

QString XmlNode::textContent() const
{
    if (m_type == Type::Text || m_type == Type::CData)
        return m_text;
    // The usual field: its text, shared rather than copied.
    if (m_type == Type::Element && m_count == 0)
        return m_text;
    const bool gaps = m_data && !m_data->gaps.isEmpty();
    if (m_count == 1 && !gaps && (m_kids[0]->m_type == Type::Text || m_kids[0]->m_type == Type::CData))
        return m_kids[0]->m_text;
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

QString XmlNode::childText(QStringView localName) const
{
    const XmlNode *c = firstChildElement(localName);
    return c ? c->textContent() : QString();
}

QString XmlNode::lookupNamespace(QStringView prefix) const
{
    if (prefix == QLatin1String("xml"))
        return QStringLiteral("http://www.w3.org/XML/1998/namespace");
    for (const XmlNode *n = this; n; n = n->m_parent)
        if (n->m_data)
            for (const NamespaceDecl &d : std::as_const(n->m_data->nsDecls))
                if (d.first == prefix)
                    return d.second;
    return QString();
}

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

std::unique_ptr<XmlNode> XmlNode::copyNode() const
{
    auto n = std::make_unique<XmlNode>(m_type);
    n->m_name = m_name;
    n->m_text = m_text;
    if (m_data)
        n->m_data = std::make_unique<ElementData>(*m_data);
    return n;
}

std::unique_ptr<XmlNode> XmlNode::copyTree() const
{
    auto root = copyNode();
    std::vector<std::pair<const XmlNode *, XmlNode *>> todo{{this, root.get()}};
    while (!todo.empty()) {
        const auto [from, to] = todo.back();
        todo.pop_back();
        if (!from->m_count)
            continue;
        // Filled in place: the copied whitespace list already has its entries.
        to->m_kids = static_cast<XmlNode **>(std::malloc(sizeof(XmlNode *) * from->m_count));
        if (!to->m_kids)
            throw std::bad_alloc();
        to->m_capacity = from->m_count;
        for (quint32 i = 0; i < from->m_count; ++i) {
            const XmlNode *c = from->m_kids[i];
            std::unique_ptr<XmlNode> copy = c->copyNode();
            copy->m_parent = to;
            to->m_kids[to->m_count++] = copy.release();
            if (c->m_count)
                todo.emplace_back(c, to->m_kids[to->m_count - 1]);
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
            const QStringView p = prefixOf(n.m_name);
            if (!p.isEmpty())
                u.add(p);
            else if (!n.namespaceUri().isEmpty())
                u.add(QStringView());
            for (const Attribute &a : n.attributes()) {
                const QStringView ap = prefixOf(a.qualifiedName);
                if (!ap.isEmpty())
                    u.add(ap);
                if (localPartOf(a.qualifiedName) == QLatin1String("type") && n.attributeNamespace(a) == XsiNamespace) {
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
    if (!added.isEmpty())
        n->data().nsDecls = added + n->data().nsDecls;
    return n;
}

std::unique_ptr<XmlNode> XmlNode::takeChild(const XmlNode *child)
{
    quint32 i = 0;
    while (i < m_count && m_kids[i] != child)
        ++i;
    if (i == m_count)
        return nullptr;
    const QList<NamespaceDecl> added = child->ancestorDeclarationsUsed();
    std::unique_ptr<XmlNode> n(m_kids[i]);
    std::copy(m_kids + i + 1, m_kids + m_count, m_kids + i);
    --m_count;
    if (m_data && !m_data->gaps.isEmpty()) {
        // The whitespace on both sides of the child now stands together.
        m_data->gaps[i] += m_data->gaps.at(i + 1);
        m_data->gaps.removeAt(i + 1);
        if (m_count == 0) {
            m_text = m_data->gaps.first();
            m_data->gaps.clear();
        }
    }
    n->m_parent = nullptr;
    if (!added.isEmpty())
        n->data().nsDecls = added + n->data().nsDecls;
    return n;
}

void XmlNode::write(QXmlStreamWriter &w) const
{
    XmlWalk::run(
        *this,
        [&](const XmlNode &n) {
            switch (n.m_type) {
            case Type::Document:
                return XmlWalk::Enter;
            case Type::Declaration: {
                QString data = QStringLiteral("version=\"%1\"").arg(n.m_name);
                if (!n.m_text.isEmpty())
                    data += QStringLiteral(" encoding=\"%1\"").arg(n.m_text);
                w.writeProcessingInstruction(QStringLiteral("xml"), data);
                return XmlWalk::Skip;
            }
            case Type::Element:
                w.writeStartElement(n.m_name);
                for (const NamespaceDecl &d : n.namespaceDeclarations())
                    w.writeAttribute(d.first.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + d.first, d.second);
                for (const Attribute &a : n.attributes())
                    w.writeAttribute(a.qualifiedName, a.value);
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
                w.writeProcessingInstruction(n.m_name, n.m_text);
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

QString XmlNode::toXml() const
{
    QString out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(false);
    write(w);
    return out;
}

} // namespace soap
