#pragma once
#include "platform/soap/XmlNode.h"

#include <QString>
#include <memory>

namespace soap {

// Raw XML carried unchanged through a request or an answer (one node, or none when new).
//  - loadFromXml(text): the node becomes the parsed text's top element.
//  - In a request it is written as the element named by its parameter or property, with a
//    copy of the node as that element's only child.
//  - Read from an answer element: when that element has exactly one child node (whitespace
//    between elements does not count), the node becomes a copy of that child, if it is an
//    element; otherwise the node stays as it was.
//  - xml(): the node's XML text.
class XmlData
{
public:
    XmlData() = default;
    XmlData(const XmlData &other);
    XmlData &operator=(const XmlData &other);
    XmlData(XmlData &&) = default;
    XmlData &operator=(XmlData &&) = default;

    // Parses the text; throws DovrekError("EDOMParseError", ...) when it is not well-formed.
    void loadFromXml(const QString &text);
    static XmlData fromXml(const QString &text);

    // Applies the answer rule above to `element`.
    void readFromElement(const XmlNode &element);
    // The same, but the child is moved out of `element` instead of copied (an answer that is
    // not read again afterwards): the node then reads exactly as a copy would.
    void takeFromElement(XmlNode &element);

    bool hasNode() const { return bool(m_node); }
    const XmlNode *node() const { return m_node.get(); }
    void setNode(std::unique_ptr<XmlNode> node) { m_node = std::move(node); }
    void clear() { m_node.reset(); }
    QString xml() const; // "" without a node

private:
    std::unique_ptr<XmlNode> m_node;
};

} // namespace soap
