#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace gumruk {
class OperationResult;
}
namespace soap {
class XmlNode;
}

// The operation-result document of the customs query service as the run's phases read it:
// each call builds a fresh proxy for the given address (empty: the built-in one) and makes
// one call. Service failures are thrown (DovrekError); an unusable result is not an error.
//
// An item reads its fields from the answer, which it keeps: a data set of hundreds of
// thousands of rows is held once, not once more as copied texts.
struct QueryItem
{
    QString name; // the item element's own name ("HATA" marks a list error answer)
    // Text of the field of exactly this name; "" when the item lacks it.
    QString field(const QString &fieldName) const;
    QStringList fieldNames() const; // in document order
    bool isStatus() const;
    bool isError() const;
    bool isReply() const;

    const soap::XmlNode *element = nullptr; // the item element in `answer`
    std::shared_ptr<const gumruk::OperationResult> answer;
};

struct QueryResult
{
    bool usable = false;
    // The answer the items were read from, kept for dataSetXml(). Before the items, so that
    // it goes after them: the answer's memory is given back when the last of it goes.
    std::shared_ptr<const gumruk::OperationResult> answer;
    QList<QueryItem> items;
    // The kept data-set element's XML ("" when unusable). Written anew at each call, so only
    // where it is written out (the debug dump): a large data set is not serialised for nothing.
    QString dataSetXml() const;
};

class TDM1;

namespace GumrukQuery {
QueryResult IslemSorgula(TDM1 &dm, const QString &address, const QString &KullaniciAdi, const QString &KullaniciSifre,
                         const QString &IslemTipi, const QString &IslemSonucu, const QString &BasIslemGunu);
QueryResult IslemSorgula3(TDM1 &dm, const QString &address, const QString &KullaniciAdi, const QString &KullaniciSifre,
                          const QString &RefID, const QString &BasIslemGunu);
QueryResult IslemSonucGetir(TDM1 &dm, const QString &address, const QString &GUIDof, const QString &KullaniciAdi,
                            const QString &KullaniciSifre);
QueryResult IslemSonucGetir1(TDM1 &dm, const QString &address, const QString &RefID, const QString &KullaniciAdi,
                             const QString &KullaniciSifre);
QueryResult IslemSonucGetir4(TDM1 &dm, const QString &address, const QString &KullaniciAdi, const QString &KullaniciSifre,
                             const QString &GUIDof);
QueryResult TescilSorgula(TDM1 &dm, const QString &address, const QString &KullaniciAdi, const QString &KullaniciSifre,
                          const QString &GUID, const QString &Gumruk, const QString &MusavirReferansi);
}
