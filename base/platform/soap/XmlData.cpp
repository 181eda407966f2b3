/*
 * Implements XmlData's copying, parsing and answer reading, each of which replaces or fills the
 * one owned node. Copies go through XmlNode::clone, so a copied node keeps the namespace
 * declarations it borrowed from its ancestors. Parsing keeps only the top element of the parsed
 * document.
 */
#include "platform/soap/XmlData.h"

#include "platform/Errors.h"

namespace soap {

XmlData::XmlData(const XmlData &other) : m_node(other.m_node ? other.m_node->clone() : nullptr) {}

XmlData &XmlData::operator=(const XmlData &other)
{
    if (this != &other)
        m_node = other.m_node ? other.m_node->clone() : nullptr;
    return *this;
}

void XmlData::loadFromXml(const QString &text)
{
    QString error;
    std::unique_ptr<XmlNode> doc = XmlNode::parseDocument(text, &error);
    if (!doc)
        throw DovrekError(QStringLiteral("EDOMParseError"), QStringLiteral("XML okunamadı: ") + error);
    // takeChild detaches the top element from the document node. The document, with any
    // declaration or comments around the element, is freed when doc leaves scope.
    m_node = doc->takeChild(doc->documentElement());
}

XmlData XmlData::fromXml(const QString &text)
{
    XmlData d;
    d.loadFromXml(text);
    return d;
}

void XmlData::readFromElement(const XmlNode &element)
{
    const QList<const XmlNode *> nodes = element.significantChildren();
    if (nodes.size() == 1 && nodes.first()->isElement())
        m_node = nodes.first()->clone();
}

void XmlData::takeFromElement(XmlNode &element)
{
    // The child is moved out of element, and element loses that node. takeChild adds the ancestor
    // declarations the node uses, so it reads as a clone would.
    const QList<const XmlNode *> nodes = element.significantChildren();
    if (nodes.size() == 1 && nodes.first()->isElement())
        m_node = element.takeChild(nodes.first());
}

QString XmlData::xml() const
{
    return m_node ? m_node->toXml() : QString();
}

} // namespace soap
