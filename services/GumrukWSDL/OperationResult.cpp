/*
 * Wraps a query answer object and exposes the items of its diffgram data set. The constructor
 * finds the data-set node once, and each ResultItem is a view pointing into that tree.
 */
#include "GumrukWSDL/OperationResult.h"

namespace gumruk {

QString ResultItem::name() const
{
    return m_el ? m_el->localName() : QString();
}

QStringList ResultItem::fieldNames() const
{
    QStringList out;
    if (m_el)
        for (const soap::XmlNode *f : m_el->childElements())
            out.append(f->localName());
    return out;
}

QString ResultItem::field(const QString &fieldName) const
{
    return m_el ? m_el->childText(fieldName) : QString();
}

bool ResultItem::hasField(const QString &fieldName) const
{
    return m_el && m_el->firstChildElement(fieldName);
}

ItemKind ResultItem::kind() const
{
    // By the first two fields, read in place (items are many).
    const soap::XmlNode *first = m_el ? m_el->childElement(0) : nullptr;
    // An item with no child elements, including a null item, counts as List.
    if (!first)
        return ItemKind::List;
    const QString f0 = first->localName();
    if (f0 == QLatin1String("Islem"))
        return ItemKind::Status;
    if (f0 == QLatin1String("Hata"))
        return ItemKind::Error;
    const soap::XmlNode *second = m_el->childElement(1);
    // Reply needs GidenXML first and GelenXML second; an item with GidenXML alone stays List.
    if (second && f0 == QLatin1String("GidenXML") && second->localName() == QLatin1String("GelenXML"))
        return ItemKind::Reply;
    return ItemKind::List;
}

OperationResult::OperationResult(std::unique_ptr<soap::SoapObject> result) : m_result(std::move(result))
{
    // The result stays unusable unless the object's class declares a diffgram member.
    if (!m_result || m_result->classDesc().indexOf(QStringLiteral("diffgram")) < 0)
        return;
    const soap::XmlData *diffgram = m_result->rawValue(QStringLiteral("diffgram"));
    if (!diffgram || !diffgram->node())
        return;
    m_dataSet = diffgram->node();
    // The item pointers belong to m_result's tree, so they stay valid across moves, which only
    // transfer the owning pointer.
    m_items = m_dataSet->childElements();
}

QString OperationResult::dataSetXml() const
{
    return m_dataSet ? m_dataSet->toXml() : QString();
}

ResultItem OperationResult::item(int k) const
{
    return k >= 0 && k < m_items.size() ? ResultItem(m_items.at(k)) : ResultItem();
}

bool OperationResult::isListError() const
{
    // This checks the item element's own name, upper-case HATA, unlike kind(), which reads a first
    // field named Hata.
    return !m_items.isEmpty() && m_items.first()->localName() == QLatin1String("HATA");
}

} // namespace gumruk
