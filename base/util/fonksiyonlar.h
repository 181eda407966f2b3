#pragma once
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <memory>

class Database;
class Dataset;

// Short-lived query on the connection (the data module's TarvoDB). The SQL takes its values
// as bound parameters (":NAME" in the text, NAME in params). Returns whether the query is
// open; a failure to open is swallowed. The query exists afterwards in every case and is
// released with CloseADOQuery.
bool OpenADOQuery(Database &db, std::unique_ptr<Dataset> &AQTable, const QString &SQLText,
                  const QVariantMap &params = {});
// Closes and frees the query; the pointer is left empty.
void CloseADOQuery(std::unique_ptr<Dataset> &AQTable);

// Tax number of an ADRES row through the scratch query (the data module's QryGenelForAdres):
// empty for an empty id or a missing row, "x" for a blank tax number, else the stored text
// untrimmed. Database errors raise to the caller.
QString VergiNoGetir(Dataset &QryGenelForAdres, const QString &AdresId);

// Every "," becomes "."; nothing else changes.
QString OndNokta(const QString &DegerStr);
// Every "," and "." becomes the workstation's decimal separator.
QString OndalikNoktaToStytem(const QString &DegerStr);
QString OndalikNoktaToStytem(const QString &DegerStr, const QString &decimalSeparator);
// "*", "=", "?", "/" and "\" become "_" (so a reference can't open folders in a file name).
QString DosyaAdiDuzenle(const QString &DosyaAdi);
// Decimal text of Deger padded in front with "0" to Basamak characters, or cut to its
// first Basamak characters when longer (-5,4 gives "00-5"; 123,2 gives "12").
QString Fill0(int Deger, quint8 Basamak);

// Base64 of a whole file in lines of 76 characters; CR LF after every complete line, the
// last one too. A file that can't be read raises DovrekError ("EFOpenError").
QByteArray EncodeFile(const QString &FileName);
// Decodes Base64 text, skipping every character outside the alphabet ("=", blanks and line
// breaks included), and writes the bytes to FileName, creating or overwriting it. A file that
// can't be written raises DovrekError ("EFCreateError").
void DecodeFile(const QByteArray &base64, const QString &FileName);

// The same layouts on memory, for callers and tests that hold the bytes already.
QByteArray EncodeBase64Lines(const QByteArray &data);
QByteArray DecodeBase64Lenient(const QByteArray &text);
