/*
 * Helpers for short-lived queries opened and closed through a caller-held pointer, a tax-number
 * lookup on a shared scratch query, small text fixes for decimal separators, file names and zero
 * padding, and Base64 transfer of whole files. EncodeFile reads the file and hands its bytes to
 * EncodeBase64Lines. DecodeFile runs DecodeBase64Lenient first and only then creates the file.
 * Every file failure raises DovrekError, named after the step that failed.
 */
#include "util/fonksiyonlar.h"

#include "platform/Errors.h"
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"

#include <QFile>
#include <QLocale>

bool OpenADOQuery(Database &db, std::unique_ptr<Dataset> &AQTable, const QString &SQLText,
                  const QVariantMap &params)
{
    // Assigning the new query frees whatever query AQTable held before.
    AQTable = std::make_unique<Dataset>(&db, QStringLiteral("AQTable"), QStringList{SQLText});
    try {
        for (auto it = params.constBegin(); it != params.constEnd(); ++it)
            AQTable->setParam(it.key(), it.value());
        AQTable->open();
    } catch (const std::exception &) {
        return false;
    }
    // The result comes from the query's own state, not only from the absence of an exception.
    return AQTable->isActive();
}

void CloseADOQuery(std::unique_ptr<Dataset> &AQTable)
{
    // An empty pointer is left alone, so a second call does nothing.
    if (!AQTable)
        return;
    AQTable->close();
    AQTable.reset();
}

namespace {
// Blanks and control characters, as the platform's Trim removed them.
bool blankOnly(const QString &s)
{
    // Only code units above 0x20 count as text, so an empty string counts as blank and gives "x".
    for (QChar c : s)
        if (c.unicode() > 0x20)
            return false;
    return true;
}
}

QString VergiNoGetir(Dataset &q, const QString &AdresId)
{
    if (AdresId.isEmpty())
        return QString();
    // Any earlier query on the shared dataset is closed before its SQL is replaced.
    q.close();
    q.setSql(QStringLiteral("SELECT VERGINO FROM ADRES WHERE ADRESID = :ADRESID"));
    // The id is the text of an integer key; bound as a number so that both engines compare
    // it with the integer column directly.
    bool ok = false;
    const qlonglong id = AdresId.trimmed().toLongLong(&ok);
    // " 42 " binds as the number 42; text that isn't an integer binds as given.
    q.setParam(QStringLiteral("ADRESID"), ok ? QVariant(id) : QVariant(AdresId));
    q.open();
    QString result;
    if (!q.isEmpty()) {
        const QString vergiNo = q.asString(QStringLiteral("VERGINO"));
        result = blankOnly(vergiNo) ? QStringLiteral("x") : vergiNo;
    }
    // The dataset is left closed on every path that returns normally.
    q.close();
    return result;
}

QString OndNokta(const QString &DegerStr)
{
    QString s = DegerStr;
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    return s;
}

QString OndalikNoktaToStytem(const QString &DegerStr, const QString &decimalSeparator)
{
    QString s;
    s.reserve(DegerStr.size());
    for (QChar c : DegerStr) {
        // Both marks are replaced, so "1.234,5" with "," becomes "1,234,5"; the separator may be
        // longer than one character.
        if (c == QLatin1Char(',') || c == QLatin1Char('.'))
            s += decimalSeparator;
        else
            s += c;
    }
    return s;
}

QString OndalikNoktaToStytem(const QString &DegerStr)
{
    return OndalikNoktaToStytem(DegerStr, QLocale::system().decimalPoint());
}

QString DosyaAdiDuzenle(const QString &DosyaAdi)
{
    QString s = DosyaAdi;
    for (QChar &c : s) {
        switch (c.unicode()) {
        case '*': case '=': case '?': case '/': case '\\':
            c = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    return s;
}

QString Fill0(int Deger, quint8 Basamak)
{
    const QString s = QString::number(Deger);
    // 7 with 3 digits gives "007"; Basamak can't exceed 255.
    if (s.size() < Basamak)
        return QString(Basamak - s.size(), QLatin1Char('0')) + s;
    return s.left(Basamak);
}

QByteArray EncodeBase64Lines(const QByteArray &data)
{
    // Line breaks follow the input: each complete group of 57 bytes is one line of 76
    // characters with its CR LF. The rest (up to 56 bytes) is the last line, without a break
    // even when its padded text is 76 characters long (55 or 56 bytes).
    constexpr qsizetype kGroup = 57;
    QByteArray out;
    // Four characters per three bytes, rounded up, plus two per complete group; 114 bytes reserve
    // 152 + 4.
    out.reserve((data.size() + 2) / 3 * 4 + (data.size() / kGroup) * 2);
    for (qsizetype pos = 0; pos < data.size(); pos += kGroup) {
        const qsizetype len = qMin(kGroup, data.size() - pos);
        out.append(QByteArray::fromRawData(data.constData() + pos, len).toBase64());
        // 57 bytes give 76 characters and CR LF; 60 bytes add "AAAA"-length text of 4 characters
        // with no break.
        if (len == kGroup)
            out.append("\r\n", 2);
    }
    return out;
}

QByteArray DecodeBase64Lenient(const QByteArray &text)
{
    // "=", blanks, line breaks and URL-safe "-" or "_" all map to -1 and are skipped.
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    QByteArray out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0)
            continue;
        // Fewer than 8 bits stay pending after each step, so at most 14 live bits matter. "TWE="
        // gives 6, then 12 bits (one byte out, 4 left), then 10 bits (one byte out, 2 left): the
        // two bytes "Ma".
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.append(char((acc >> bits) & 0xFF));
        }
    }
    // Leftover bits (fewer than a byte) are the padding of the last group.
    return out;
}

QByteArray EncodeFile(const QString &FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw DovrekError(QStringLiteral("EFOpenError"),
                          QStringLiteral("\"%1\" dosyası açılamadı: %2").arg(FileName, f.errorString()));
    const QByteArray data = f.readAll();
    // readAll doesn't report failure by itself, so the device's error state is checked afterwards.
    if (f.error() != QFileDevice::NoError)
        throw DovrekError(QStringLiteral("EReadError"),
                          QStringLiteral("\"%1\" dosyası okunamadı: %2").arg(FileName, f.errorString()));
    return EncodeBase64Lines(data);
}

void DecodeFile(const QByteArray &base64, const QString &FileName)
{
    // The whole text is decoded before the file is opened; decoding itself never fails.
    const QByteArray data = DecodeBase64Lenient(base64);
    QFile f(FileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw DovrekError(QStringLiteral("EFCreateError"),
                          QStringLiteral("\"%1\" dosyası oluşturulamadı: %2").arg(FileName, f.errorString()));
    // A short write and a failed flush both raise EWriteError.
    if (f.write(data) != data.size() || !f.flush())
        throw DovrekError(QStringLiteral("EWriteError"),
                          QStringLiteral("\"%1\" dosyasına yazılamadı: %2").arg(FileName, f.errorString()));
}
