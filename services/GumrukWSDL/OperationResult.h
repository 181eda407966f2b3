#pragma once
// The operation-result document: a data-set answer of the customs query service (an XML
// schema, then a diffgram whose single data-set element holds the items), as every reader
// sees it.
#include "platform/soap/SoapObject.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace gumruk {

enum class ItemKind {
    List,   // none of the kinds below (the rows of the operation lists: RefID, GUID, Durum, Optime)
    Status, // first field "Islem"
    Error,  // first field "Hata"
    Reply,  // first field "GidenXML", second "GelenXML"
};

// One item: a child element of the data-set element. Valid while its result lives.
class ResultItem
{
public:
    explicit ResultItem(const soap::XmlNode *element = nullptr) : m_el(element) {}
    bool isNull() const { return !m_el; }
    QString name() const;          // the item element's own name ("Table", "HATA", ...)
    QStringList fieldNames() const; // child element names in document order
    // Text of the first field of exactly this name (letter case counts); "" when missing.
    QString field(const QString &fieldName) const;
    bool hasField(const QString &fieldName) const;
    ItemKind kind() const;
    bool isStatus() const { return kind() == ItemKind::Status; }
    bool isError() const { return kind() == ItemKind::Error; }
    bool isReply() const { return kind() == ItemKind::Reply; }
    const soap::XmlNode *element() const { return m_el; }

private:
    const soap::XmlNode *m_el;
};

class OperationResult
{
public:
    OperationResult() = default; // unusable
    // `result`: an object of one of the result classes (schema, diffgram), or null.
    explicit OperationResult(std::unique_ptr<soap::SoapObject> result);
    OperationResult(OperationResult &&) = default;
    OperationResult &operator=(OperationResult &&) = default;

    // A result element was returned, its diffgram is present and keeps a node.
    bool usable() const { return m_dataSet != nullptr; }
    const soap::SoapObject *result() const { return m_result.get(); }
    // The kept data-set element; null when unusable.
    const soap::XmlNode *dataSet() const { return m_dataSet; }
    QString dataSetXml() const;

    int itemCount() const { return int(m_items.size()); } // 0 when unusable
    ResultItem item(int k) const;
    // A list answer whose first item is named "HATA": the provider's error answer, no list.
    bool isListError() const;

private:
    std::unique_ptr<soap::SoapObject> m_result;
    const soap::XmlNode *m_dataSet = nullptr;
    QList<const soap::XmlNode *> m_items;
};

} // namespace gumruk
