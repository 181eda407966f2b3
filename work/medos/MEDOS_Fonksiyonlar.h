#pragma once
// The JSON payloads of MEDOS: record types, the array builders of the requests, the answer
// readers and the two date converters.
//
// The builders write compact JSON in a fixed property order. The readers scan tokens and
// take a value by the most recent property name, whatever the nesting; a text that is not
// JSON raises MedosJsonError (what was read before stays in the out value).
#include "platform/Errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

class MedosJsonError : public DovrekError
{
public:
    explicit MedosJsonError(const QString &message) : DovrekError(QStringLiteral("EJSONReaderException"), message) {}
};

struct MEDOS_Sonuc_Type
{
    QString Durum;
    QString Aciklama;
};

struct MEDOS_Tablo_Type
{
    int Id = 0;
    QString Kodu;
    QString Adi;
    QString BagliOlduguMudurlukAdi;
    QString BagliOlduguMudurlukAdres;
};

struct MEDOS_BelgeBilgi321_Veri_Type
{
    QString BelgeNo;
    int Onay = 0;
    QString OnayZamani;
    int Vize = 0;
    QString VizeZamani;
    int Ret = 0;
    QString RetZamani;
    QString RetGerekce;
    QString GtbReferansNo;
    QString GtbGuid;
    QString BeyannameNo;
    QString KapasiteRaporu;
};

struct MEDOS_BelgeYazdir321_Veri_Type
{
    QByteArray PdfBase64; // in the ANSI code page
};

struct MEDOS_Hata_Type
{
    int HataKodu = 0;
    QString HataAciklama;
};

struct MEDOS_Mal_Type
{
    QString PaketNo;
    QString MenseKriteri;
    QString Bilgi;
    double Agirlik = 0;
    int BirimId = 0;
};

struct MEDOS_Fatura_Type
{
    QString FaturaNo;
    QDateTime FaturaTarihi;   // invalid (a NULL date) counts as day 0, 1899-12-30
    double FaturaTutari = 0;  // the amount (numeric(18,2) goes past a 64-bit count of ten-thousandths)
    int FaturaDovizId = 0;
};

struct MEDOS_Evrak_Type
{
    int EvrakTurId = 0;
    QString Uzanti;
    QString EvrakBase64;
};

using MEDOS_Tablo_Array_Type = QVector<MEDOS_Tablo_Type>;
using MEDOS_Hata_Array_Type = QVector<MEDOS_Hata_Type>;
using MEDOS_Mallar_Array_Type = QVector<MEDOS_Mal_Type>;
using MEDOS_Faturalar_Array_Type = QVector<MEDOS_Fatura_Type>;
using MEDOS_Evraklar_Array_Type = QVector<MEDOS_Evrak_Type>;

// Builders: the JSON array text, "[" to "]".
QString MEDOS_MallarJSON(const MEDOS_Mallar_Array_Type &mallar);
QString MEDOS_MallarJSON_for325(const MEDOS_Mallar_Array_Type &mallar);
QString MEDOS_FaturalarJSON(const MEDOS_Faturalar_Array_Type &faturalar);
QString MEDOS_EvraklarJSON(const MEDOS_Evraklar_Array_Type &evraklar);

// Readers. The records are filled in place (fields not in the text keep their values);
// the arrays are emptied first.
void MEDOS_Sonuc(const QString &sonuc, MEDOS_Sonuc_Type &out);
void MEDOS_Veri(const QString &veri, MEDOS_Tablo_Array_Type &out);
void MEDOS_BelgeBilgi321_Veri(const QString &veri, MEDOS_BelgeBilgi321_Veri_Type &out);
void MEDOS_BelgeYazdir321_Veri(const QString &veri, MEDOS_BelgeYazdir321_Veri_Type &out);
bool MEDOS_HataVeriVar(const QString &veri); // "HataKodu" occurs in the text
void MEDOS_Hata_Veri(const QString &veri, MEDOS_Hata_Array_Type &out);

// Day 0 of the date-times (1899-12-30 00:00:00), what a failed conversion gives.
QDateTime MEDOS_ZeroDate();
// "yyyy-mm-dd"; "0000-00-00" for a year below 1900 or an invalid (NULL) date.
QString MEDOS_DateFormat(const QDateTime &date);
// Fixed positions yyyy?mm?dd?hh?nn?ss; day 0 when empty or unreadable.
QDateTime MEDOS_ReturnDateStrToDate(const QString &text);

// JSON pieces shared with the request builders of the operations.
QString MEDOS_JsonString(const QString &text);  // quoted and escaped
QString MEDOS_JsonNumber(double value);         // general format, 15 significant digits
