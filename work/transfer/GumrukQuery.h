#pragma once
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace gumruk {
class OperationResult;
}

// The operation-result document of the customs query service as the run's phases read it:
// each call builds a fresh proxy for the given address (empty: the built-in one) and makes
// one call. Service failures are thrown (DovrekError); an unusable result is not an error.
struct QueryItem
{
    QString name;           // the item element's own name ("HATA" marks a list error answer)
    QStringList fieldNames; // in document order
    QStringList values;
    // Text of the field of exactly this name; "" when the item lacks it.
    QString field(const QString &fieldName) const;
    bool isStatus() const { return !fieldNames.isEmpty() && fieldNames.first() == QLatin1String("Islem"); }
    bool isError() const { return !fieldNames.isEmpty() && fieldNames.first() == QLatin1String("Hata"); }
    bool isReply() const
    {
        return fieldNames.size() >= 2 && fieldNames.at(0) == QLatin1String("GidenXML")
            && fieldNames.at(1) == QLatin1String("GelenXML");
    }
};

struct QueryResult
{
    bool usable = false;
    QList<QueryItem> items;
    // The answer the items were read from, kept for dataSetXml().
    std::shared_ptr<const gumruk::OperationResult> answer;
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
