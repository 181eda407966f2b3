#pragma once
#include <QAtomicInt>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <memory>
#include <utility>

class QXmlStreamWriter;

namespace soap {

// A small read-mostly XML tree. Unlike QDom it keeps every node exactly as the sender wrote it
// (prefixes, namespace declarations, the XML declaration), which the answer handling needs:
// a copied node must still carry "ns0:Root" and the declarations that give its prefixes meaning.
//
// Kept compact, for data-set answers of hundreds of thousands of rows:
//  - an element whose content is text alone holds that text itself (no child node for it until
//    someone asks for the element's child nodes);
//  - whitespace-only text between child nodes (indentation) is no node: the element keeps it
//    beside its children, so that text content and XML text come out exactly as they stood;
//  - names, namespaces and indentation are shared texts, one pointer each; the children and
//    what else an element holds are one block beside the node, which a node without them
//    does without.
// Every walk over a tree is iterative, and a parsed document nests at most MaxDepth elements.
class XmlNode
{
public:
    enum class Type : quint8 { Document, Declaration, Element, Text, CData, Comment, ProcessingInstruction };

    // The deepest element nesting that a parsed document may have (the top element is level 1):
    // far above what the services send; deeper input is no readable XML.
    static constexpr int MaxDepth = 256;
    // A tree whose nodes held more than this gives the freed memory back to the system when it
    // is freed (the heap of a large answer would otherwise stay with the process).
    static constexpr qsizetype TrimAfterBytes = 4 * 1024 * 1024;

    // A text that many nodes hold alike (a name, a namespace, indentation): one counted
    // pointer in each of them rather than a string of its own.
    class SharedText
    {
    public:
        SharedText() noexcept = default;
        explicit SharedText(const QString &text); // null when empty
        SharedText(const SharedText &other) noexcept : m_e(other.m_e)
        {
            if (m_e)
                m_e->ref.ref();
        }
        SharedText(SharedText &&other) noexcept : m_e(std::exchange(other.m_e, nullptr)) {}
        SharedText &operator=(SharedText other) noexcept
        {
            std::swap(m_e, other.m_e);
            return *this;
        }
        ~SharedText()
        {
            if (m_e && !m_e->ref.deref())
                delete m_e;
        }
        const QString &text() const; // "" when null
        bool isEmpty() const { return !m_e; }

    private:
        struct Entry
        {
            QAtomicInt ref{1};
            QString text;
        };
        Entry *m_e = nullptr;
    };

    struct Attribute
    {
        SharedText name; // the qualified name
        QString value;
        QString qualifiedName() const { return name.text(); }
        QString prefix() const;    // "" when none
        QString localName() const;
    };
    using NamespaceDecl = QPair<QString, QString>; // prefix (empty: default namespace), uri

    explicit XmlNode(Type type);
    ~XmlNode();
    XmlNode(const XmlNode &) = delete;
    XmlNode &operator=(const XmlNode &) = delete;

    // Parses a whole document. Returns a Document node, or null with *error set (also for a
    // document nested deeper than MaxDepth). The XML declaration, when present, becomes the
    // first child (type Declaration).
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
    QString qualifiedName() const { return m_name.text(); }
    QString prefix() const;
    QString localName() const;
    QString namespaceUri() const;
    // Declaration: version and encoding ("" when absent). ProcessingInstruction: target.
    QString declarationVersion() const { return m_name.text(); }
    QString declarationEncoding() const { return m_text; }

    const QList<Attribute> &attributes() const;
    QString attribute(const QString &localName) const; // by local name; "" when missing
    // The namespace of one of this element's attributes (none without a prefix).
    QString attributeNamespace(const Attribute &a) const;
    const QList<NamespaceDecl> &namespaceDeclarations() const;
    // Text, CData, Comment: the text; ProcessingInstruction: its data.
    QString text() const { return m_type == Type::Element ? QString() : m_text; }

    XmlNode *parent() const { return m_parent; }
    // Child nodes in order: elements, text beside elements, CDATA, comments, processing
    // instructions (whitespace between them is no node).
    int childCount() const;
    XmlNode *child(int i) const;
    XmlNode *appendChild(std::unique_ptr<XmlNode> node);
    // Removes `child` from this node and hands it over standing on its own, as clone() would
    // have copied it (the declarations of its old ancestors that it uses are added to it);
    // null when it is no child of this node.
    std::unique_ptr<XmlNode> takeChild(const XmlNode *child);

    // Child nodes that count as nodes: all but whitespace-only text.
    QList<const XmlNode *> significantChildren() const;
    QList<const XmlNode *> childElements() const;
    // The k-th child element (from 0); null when there are not so many.
    const XmlNode *childElement(int k) const;
    // First child element with this local name (any namespace); null when none.
    const XmlNode *firstChildElement(QStringView localName) const;
    XmlNode *firstChildElement(QStringView localName);
    // The same, also requiring the namespace.
    const XmlNode *firstChildElementNS(const QString &namespaceUri, QStringView localName) const;
    // The first element below this node with this local name, in document order (this node excluded).
    const XmlNode *findElement(QStringView localName) const;
    // The top element of a document; null when none.
    const XmlNode *documentElement() const;
    XmlNode *documentElement();

    // Concatenated text of every Text/CData node below (like DOM textContent).
    QString textContent() const;
    // Text of the first child element of this exact local name; "" when missing.
    QString childText(QStringView localName) const;

    // Namespace bound to a prefix at this node (walking up the ancestors); null when unbound.
    QString lookupNamespace(QStringView prefix) const;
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
    struct ElementData;
    struct Branch;
    quint32 count() const;
    XmlNode *kid(quint32 i) const;
    const ElementData *elementData() const;
    QStringView localNameView() const;
    ElementData &data();
    QList<NamespaceDecl> &declarations();
    // The block for `capacity` children (made when there is none).
    void setCapacity(quint32 capacity);
    // An element that holds its text itself gets a text node for it.
    void materialize() const;
    void pushChild(std::unique_ptr<XmlNode> child);
    void ensureGaps();
    std::unique_ptr<XmlNode> copyNode() const;
    std::unique_ptr<XmlNode> copyTree() const;
    qsizetype footprint() const; // about what the node itself holds
    // The in-scope declarations of the ancestors that this subtree uses and does not make itself.
    QList<NamespaceDecl> ancestorDeclarationsUsed() const;

    XmlNode *m_parent = nullptr;
    SharedText m_name; // element: qualified name; declaration: version; processing instruction: target
    // Text, CData, Comment: the text; processing instruction: data; declaration: encoding;
    // element without child nodes: its text.
    QString m_text;
    Branch *m_branch = nullptr; // children, namespace, attributes, declarations, whitespace beside children
    Type m_type;

    friend class XmlTreeBuilder;
    friend class XmlWalk;
};

} // namespace soap
