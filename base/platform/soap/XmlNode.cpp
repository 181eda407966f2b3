#include "platform/soap/XmlNode.h"

#include <QBuffer>
#include <QFile>
#include <QHashFunctions>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <unordered_map>
#include <utility>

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
            return name.toString();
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

} // namespace

class XmlTreeBuilder
{
public:
    static std::unique_ptr<XmlNode> build(QXmlStreamReader &r, QString *error)
    {
        NameTable name;
        auto doc = std::make_unique<XmlNode>(XmlNode::Type::Document);
        XmlNode *current = doc.get();
        bool sawElement = false;
        while (!r.atEnd()) {
            switch (r.readNext()) {
            case QXmlStreamReader::StartDocument:
                if (!r.documentVersion().isEmpty()) {
                    auto decl = std::make_unique<XmlNode>(XmlNode::Type::Declaration);
                    decl->m_qualifiedName = r.documentVersion().toString();
                    decl->m_text = r.documentEncoding().toString();
                    doc->appendChild(std::move(decl));
                }
                break;
            case QXmlStreamReader::StartElement: {
                if (current == doc.get() && sawElement) {
                    r.raiseError(QStringLiteral("more than one top element"));
                    break;
                }
                sawElement = true;
                auto el = std::make_unique<XmlNode>(XmlNode::Type::Element);
                el->m_qualifiedName = name(r.qualifiedName());
                el->m_namespaceUri = name(r.namespaceUri());
                for (const QXmlStreamNamespaceDeclaration &d : r.namespaceDeclarations())
                    el->m_nsDecls.append({name(d.prefix()), name(d.namespaceUri())});
                for (const QXmlStreamAttribute &a : r.attributes())
                    el->m_attributes.append({name(a.qualifiedName()), name(a.namespaceUri()), name(a.name()),
                                             a.value().toString()});
                current = current->appendChild(std::move(el));
                break;
            }
            case QXmlStreamReader::EndElement:
                current = current->m_parent;
                break;
            case QXmlStreamReader::Characters: {
                if (current == doc.get())
                    break; // whitespace around the top element
                const XmlNode::Type t = r.isCDATA() ? XmlNode::Type::CData : XmlNode::Type::Text;
                if (!current->m_children.empty() && current->m_children.back()->m_type == t
                    && t == XmlNode::Type::Text) {
                    current->m_children.back()->m_text += r.text();
                } else {
                    auto n = std::make_unique<XmlNode>(t);
                    // Indentation repeats as often as the names.
                    n->m_text = r.isWhitespace() ? name(r.text()) : r.text().toString();
                    current->appendChild(std::move(n));
                }
                break;
            }
            case QXmlStreamReader::Comment: {
                auto n = std::make_unique<XmlNode>(XmlNode::Type::Comment);
                n->m_text = r.text().toString();
                current->appendChild(std::move(n));
                break;
            }
            case QXmlStreamReader::ProcessingInstruction: {
                auto n = std::make_unique<XmlNode>(XmlNode::Type::ProcessingInstruction);
                n->m_qualifiedName = r.processingInstructionTarget().toString();
                n->m_text = r.processingInstructionData().toString();
                current->appendChild(std::move(n));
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

std::unique_ptr<XmlNode> XmlNode::makeElement(const QString &qualifiedName, const QString &namespaceUri)
{
    auto n = std::make_unique<XmlNode>(Type::Element);
    n->m_qualifiedName = qualifiedName;
    n->m_namespaceUri = namespaceUri;
    const qsizetype colon = qualifiedName.indexOf(QLatin1Char(':'));
    if (!namespaceUri.isEmpty())
        n->m_nsDecls.append({colon < 0 ? QString() : qualifiedName.left(colon), namespaceUri});
    return n;
}

std::unique_ptr<XmlNode> XmlNode::makeText(const QString &text)
{
    auto n = std::make_unique<XmlNode>(Type::Text);
    n->m_text = text;
    return n;
}

bool XmlNode::isWhitespaceText() const
{
    if (m_type != Type::Text)
        return false;
    return std::all_of(m_text.cbegin(), m_text.cend(), [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
    });
}

QString XmlNode::prefix() const
{
    const qsizetype colon = m_qualifiedName.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : m_qualifiedName.left(colon);
}

QString XmlNode::localName() const
{
    const qsizetype colon = m_qualifiedName.indexOf(QLatin1Char(':'));
    return colon < 0 ? m_qualifiedName : m_qualifiedName.mid(colon + 1);
}

QString XmlNode::attribute(const QString &localName) const
{
    for (const Attribute &a : m_attributes)
        if (a.localName == localName)
            return a.value;
    return QString();
}

XmlNode *XmlNode::appendChild(std::unique_ptr<XmlNode> node)
{
    node->m_parent = this;
    m_children.push_back(std::move(node));
    return m_children.back().get();
}

QList<const XmlNode *> XmlNode::significantChildren() const
{
    QList<const XmlNode *> out;
    for (const auto &c : m_children)
        if (!c->isWhitespaceText())
            out.append(c.get());
    return out;
}

QList<const XmlNode *> XmlNode::childElements() const
{
    QList<const XmlNode *> out;
    for (const auto &c : m_children)
        if (c->isElement())
            out.append(c.get());
    return out;
}

const XmlNode *XmlNode::firstChildElement(const QString &localName) const
{
    for (const auto &c : m_children)
        if (c->isElement() && c->localName() == localName)
            return c.get();
    return nullptr;
}

XmlNode *XmlNode::firstChildElement(const QString &localName)
{
    return const_cast<XmlNode *>(std::as_const(*this).firstChildElement(localName));
}

const XmlNode *XmlNode::firstChildElementNS(const QString &namespaceUri, const QString &localName) const
{
    for (const auto &c : m_children)
        if (c->isElement() && c->localName() == localName && c->m_namespaceUri == namespaceUri)
            return c.get();
    return nullptr;
}

const XmlNode *XmlNode::findElement(const QString &localName) const
{
    for (const auto &c : m_children) {
        if (!c->isElement())
            continue;
        if (c->localName() == localName)
            return c.get();
        if (const XmlNode *d = c->findElement(localName))
            return d;
    }
    return nullptr;
}

const XmlNode *XmlNode::documentElement() const
{
    if (m_type == Type::Element)
        return this;
    for (const auto &c : m_children)
        if (c->isElement())
            return c.get();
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
    // The usual field: one text node, whose text is shared rather than copied.
    if (m_children.size() == 1 && (m_children.front()->m_type == Type::Text || m_children.front()->m_type == Type::CData))
        return m_children.front()->m_text;
    QString out;
    for (const auto &c : m_children)
        if (c->m_type == Type::Text || c->m_type == Type::CData || c->m_type == Type::Element)
            out += c->textContent();
    return out;
}

QString XmlNode::childText(const QString &localName) const
{
    const XmlNode *c = firstChildElement(localName);
    return c ? c->textContent() : QString();
}

QString XmlNode::lookupNamespace(const QString &prefix) const
{
    if (prefix == QLatin1String("xml"))
        return QStringLiteral("http://www.w3.org/XML/1998/namespace");
    for (const XmlNode *n = this; n; n = n->m_parent)
        for (const NamespaceDecl &d : n->m_nsDecls)
            if (d.first == prefix)
                return d.second;
    return QString();
}

QList<XmlNode::NamespaceDecl> XmlNode::inScopeNamespaces() const
{
    QList<NamespaceDecl> out;
    for (const XmlNode *n = this; n; n = n->m_parent)
        for (const NamespaceDecl &d : n->m_nsDecls)
            if (std::none_of(out.cbegin(), out.cend(), [&](const NamespaceDecl &o) { return o.first == d.first; }))
                out.append(d);
    std::sort(out.begin(), out.end(), [](const NamespaceDecl &a, const NamespaceDecl &b) { return a.first < b.first; });
    return out;
}

std::unique_ptr<XmlNode> XmlNode::cloneInto(XmlNode *parent) const
{
    auto n = std::make_unique<XmlNode>(m_type);
    n->m_qualifiedName = m_qualifiedName;
    n->m_namespaceUri = m_namespaceUri;
    n->m_attributes = m_attributes;
    n->m_nsDecls = m_nsDecls;
    n->m_text = m_text;
    n->m_parent = parent;
    for (const auto &c : m_children)
        n->m_children.push_back(c->cloneInto(n.get()));
    return n;
}

namespace {

// Prefixes the subtree relies on: of its elements and attributes, "" for an unprefixed
// element in a namespace, and the prefix of an xsi:type value.
void collectUsedPrefixes(const XmlNode &n, QStringList &used)
{
    if (!n.isElement())
        return;
    auto add = [&](const QString &p) {
        if (!used.contains(p))
            used.append(p);
    };
    if (!n.prefix().isEmpty())
        add(n.prefix());
    else if (!n.namespaceUri().isEmpty())
        add(QString());
    for (const XmlNode::Attribute &a : n.attributes()) {
        const qsizetype colon = a.qualifiedName.indexOf(QLatin1Char(':'));
        if (colon > 0)
            add(a.qualifiedName.left(colon));
        if (a.localName == QLatin1String("type") && a.namespaceUri == QLatin1String("http://www.w3.org/2001/XMLSchema-instance")) {
            const qsizetype vc = a.value.indexOf(QLatin1Char(':'));
            if (vc > 0)
                add(a.value.left(vc).trimmed());
        }
    }
    for (const auto &c : n.children())
        collectUsedPrefixes(*c, used);
}

} // namespace

QList<XmlNode::NamespaceDecl> XmlNode::ancestorDeclarationsUsed() const
{
    QList<NamespaceDecl> added;
    if (m_type != Type::Element || !m_parent)
        return added;
    QStringList used;
    collectUsedPrefixes(*this, used);
    for (const NamespaceDecl &d : m_parent->inScopeNamespaces())
        if (used.contains(d.first)
            && std::none_of(m_nsDecls.cbegin(), m_nsDecls.cend(), [&](const NamespaceDecl &o) { return o.first == d.first; }))
            added.append(d);
    return added;
}

std::unique_ptr<XmlNode> XmlNode::clone() const
{
    auto n = cloneInto(nullptr);
    // So that the copy reads the same on its own.
    n->m_nsDecls = ancestorDeclarationsUsed() + n->m_nsDecls;
    return n;
}

std::unique_ptr<XmlNode> XmlNode::takeChild(const XmlNode *child)
{
    const auto it = std::find_if(m_children.begin(), m_children.end(), [&](const auto &c) { return c.get() == child; });
    if (it == m_children.end())
        return nullptr;
    const QList<NamespaceDecl> added = (*it)->ancestorDeclarationsUsed();
    std::unique_ptr<XmlNode> n = std::move(*it);
    m_children.erase(it);
    n->m_parent = nullptr;
    n->m_nsDecls = added + n->m_nsDecls;
    return n;
}

void XmlNode::write(QXmlStreamWriter &w) const
{
    switch (m_type) {
    case Type::Document:
        for (const auto &c : m_children)
            c->write(w);
        break;
    case Type::Declaration: {
        QString data = QStringLiteral("version=\"%1\"").arg(m_qualifiedName);
        if (!m_text.isEmpty())
            data += QStringLiteral(" encoding=\"%1\"").arg(m_text);
        w.writeProcessingInstruction(QStringLiteral("xml"), data);
        break;
    }
    case Type::Element:
        w.writeStartElement(m_qualifiedName);
        for (const NamespaceDecl &d : m_nsDecls)
            w.writeAttribute(d.first.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + d.first, d.second);
        for (const Attribute &a : m_attributes)
            w.writeAttribute(a.qualifiedName, a.value);
        for (const auto &c : m_children)
            c->write(w);
        w.writeEndElement();
        break;
    case Type::Text:
        w.writeCharacters(m_text);
        break;
    case Type::CData:
        w.writeCDATA(m_text);
        break;
    case Type::Comment:
        w.writeComment(m_text);
        break;
    case Type::ProcessingInstruction:
        w.writeProcessingInstruction(m_qualifiedName, m_text);
        break;
    }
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
