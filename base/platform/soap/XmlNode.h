#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <vector>

class QXmlStreamWriter;

namespace soap {

// A small read-mostly XML tree. Unlike QDom it keeps every node exactly as the sender wrote it
// (prefixes, namespace declarations, the XML declaration), which the answer handling needs:
// a copied node must still carry "ns0:Root" and the declarations that give its prefixes meaning.
class XmlNode
{
public:
    enum class Type { Document, Declaration, Element, Text, CData, Comment, ProcessingInstruction };

    struct Attribute
    {
        QString qualifiedName;
        QString namespaceUri;
        QString localName;
        QString value;
    };
    using NamespaceDecl = QPair<QString, QString>; // prefix (empty: default namespace), uri

    explicit XmlNode(Type type) : m_type(type) {}
    XmlNode(const XmlNode &) = delete;
    XmlNode &operator=(const XmlNode &) = delete;

    // Parses a whole document. Returns a Document node, or null with *error set.
    // The XML declaration, when present, becomes the first child (type Declaration).
    static std::unique_ptr<XmlNode> parseDocument(const QByteArray &bytes, QString *error = nullptr);
    static std::unique_ptr<XmlNode> parseDocument(const QString &text, QString *error = nullptr);
    // Reads a file and parses it; null with *error set when it cannot be read or parsed.
    static std::unique_ptr<XmlNode> loadFile(const QString &path, QString *error = nullptr);

    static std::unique_ptr<XmlNode> makeElement(const QString &qualifiedName, const QString &namespaceUri = QString());
    static std::unique_ptr<XmlNode> makeText(const QString &text);

    Type type() const { return m_type; }
    bool isElement() const { return m_type == Type::Element; }
    // Text that is blanks, tabs and line breaks only: never counted as a child node.
    bool isWhitespaceText() const;

    // Element names.
    QString qualifiedName() const { return m_qualifiedName; }
    QString prefix() const;
    QString localName() const;
    QString namespaceUri() const { return m_namespaceUri; }
    // Declaration: version and encoding ("" when absent). ProcessingInstruction: target.
    QString declarationVersion() const { return m_qualifiedName; }
    QString declarationEncoding() const { return m_text; }

    const QList<Attribute> &attributes() const { return m_attributes; }
    QString attribute(const QString &localName) const; // by local name; "" when missing
    const QList<NamespaceDecl> &namespaceDeclarations() const { return m_nsDecls; }
    // Text, CData, Comment: the text; ProcessingInstruction: its data.
    QString text() const { return m_text; }

    XmlNode *parent() const { return m_parent; }
    const std::vector<std::unique_ptr<XmlNode>> &children() const { return m_children; }
    int childCount() const { return int(m_children.size()); }
    XmlNode *child(int i) const { return m_children.at(size_t(i)).get(); }
    XmlNode *appendChild(std::unique_ptr<XmlNode> node);
    // Removes `child` from this node and hands it over standing on its own, as clone() would
    // have copied it (the declarations of its old ancestors that it uses are added to it);
    // null when it is no child of this node.
    std::unique_ptr<XmlNode> takeChild(const XmlNode *child);

    // Child nodes that count as nodes: all but whitespace-only text.
    QList<const XmlNode *> significantChildren() const;
    QList<const XmlNode *> childElements() const;
    // First child element with this local name (any namespace); null when none.
    const XmlNode *firstChildElement(const QString &localName) const;
    XmlNode *firstChildElement(const QString &localName);
    // The same, also requiring the namespace.
    const XmlNode *firstChildElementNS(const QString &namespaceUri, const QString &localName) const;
    // Depth-first search below this node (this node excluded).
    const XmlNode *findElement(const QString &localName) const;
    // The top element of a document; null when none.
    const XmlNode *documentElement() const;
    XmlNode *documentElement();

    // Concatenated text of every Text/CData node below (like DOM textContent).
    QString textContent() const;
    // Text of the first child element of this exact local name; "" when missing.
    QString childText(const QString &localName) const;

    // Namespace bound to a prefix at this node (walking up the ancestors); null when unbound.
    QString lookupNamespace(const QString &prefix) const;
    // Every namespace declaration in scope here, nearest first wins, sorted by prefix.
    QList<NamespaceDecl> inScopeNamespaces() const;

    // Deep copy. A copied element gets the in-scope namespace declarations of its old
    // ancestors added to its own, so it reads the same outside its old document.
    std::unique_ptr<XmlNode> clone() const;

    // The node as XML text (no declaration, no added whitespace). For a Document: its nodes,
    // the declaration included.
    QString toXml() const;
    void write(QXmlStreamWriter &w) const;

private:
    std::unique_ptr<XmlNode> cloneInto(XmlNode *parent) const;
    // The in-scope declarations of the ancestors that this subtree uses and does not make itself.
    QList<NamespaceDecl> ancestorDeclarationsUsed() const;

    Type m_type;
    QString m_qualifiedName;
    QString m_namespaceUri;
    QList<Attribute> m_attributes;
    QList<NamespaceDecl> m_nsDecls;
    QString m_text;
    XmlNode *m_parent = nullptr;
    std::vector<std::unique_ptr<XmlNode>> m_children;

    friend class XmlTreeBuilder;
};

} // namespace soap
