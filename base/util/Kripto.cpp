/*
 * Turns the Kripto setting texts into cipher parameters, falling back to the built-in value field
 * by field, and runs the channel cipher. Crypt2 passes the key's printable characters through the
 * same step as the text, so the key only sets the starting state. Scrypt adds a nine-digit random
 * prefix, which decryption strips again.
 */
#include "util/Kripto.h"

#include "data/DovrekSettings.h"

#include <QRandomGenerator>

namespace {

bool parseNumber(const QString &text, uint32_t *out)
{
    const QString t = text.trimmed();
    bool ok = false;
    qulonglong v = 0;
    // "0x1F" and "31" both give 31; a value above 0xFFFFFFFF is refused, so it cannot wrap into
    // range.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toULongLong(&ok, 16);
    else
        v = t.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    *out = uint32_t(v);
    return true;
}

void takeParam(const char *key, const QString &text, uint32_t maxValue, uint32_t minValue,
               uint32_t *target, QStringList *errors)
{
    // Blank text keeps the default already in *target; a bad or out-of-range text also keeps it
    // and adds a line naming the key, the text and the allowed range.
    if (text.trimmed().isEmpty())
        return;
    uint32_t v = 0;
    if (parseNumber(text, &v) && v >= minValue && v <= maxValue) {
        *target = v;
        return;
    }
    if (errors)
        errors->append(QStringLiteral("%1 ayarı geçersiz (\"%2\"): %3 ile %4 arasında bir sayı olmalı; "
                                      "varsayılan değer kullanılıyor.")
                           .arg(QLatin1String(key), text.trimmed())
                           .arg(minValue)
                           .arg(maxValue));
}

} // namespace

KriptoParams KriptoParams::fromTexts(const QString &m, const QString &r, const QString &x, const QString &w,
                                     QStringList *errors)
{
    KriptoParams p = defaults();
    takeParam("KriptoM", m, 0xFFFFFFFFu, 0u, &p.M, errors);
    takeParam("KriptoR", r, 31u, 0u, &p.R, errors);
    takeParam("KriptoX", x, 0xFFu, 0u, &p.X, errors);
    takeParam("KriptoW", w, 65535u, 1u, &p.W, errors);
    return p;
}

KriptoParams KriptoParams::fromSettings(const DovrekSettings &s, QStringList *errors)
{
    return fromTexts(s.KriptoM, s.KriptoR, s.KriptoX, s.KriptoW, errors);
}

bool KriptoParams::keepsStateBelow2p31() const
{
    // The masked state is at most M | X, c ^ c2 at most 127 and nSalt at most W - 1; with the
    // defaults, 2 * 0x1FFFFFFF + 127 + 9972 stays below 2^31.
    const uint64_t bound = 2ull * uint64_t(M | X) + 127ull + uint64_t(W - 1);
    return R < 32 && X <= 0xFF && W >= 1 && W <= 65535 && bound < (1ull << 31);
}

int Mod95(int64_t nVal)
{
    // C++ % keeps the sign of nVal, so -3 % 95 is -3, which becomes 92.
    const int64_t r = nVal % 95;
    return int(r < 0 ? r + 95 : r);
}

QString RandomGenerate()
{
    // bounded() excludes its limit; a short number is padded at the end, so 42 gives "420000000".
    QString s = QString::number(QRandomGenerator::global()->bounded(999999999u));
    while (s.size() < 9)
        s.append(QLatin1Char('0'));
    return s;
}

QString Crypt2(const QString &cString, const QString &KeyText, const KriptoParams &p)
{
    // The state lives only for one call: both ends start every text from zero.
    uint32_t nKey = 0;
    uint32_t nSalt = 0;

    auto step = [&](uint32_t c) -> uint32_t {
        nKey = (nKey & p.M) ^ ((nKey >> p.R) & p.X);
        const int64_t q = int64_t(nKey / 95u);
        // c2 - 32 ≡ q - (c - 32) (mod 95) also means c - 32 ≡ q - (c2 - 32), and the state then
        // takes c ^ c2, the same in both directions, so running the output again with the same key
        // gives back the input.
        const uint32_t c2 = uint32_t(Mod95(q - int64_t(c - 32u)) + 32);
        ++nSalt;
        if (nSalt >= p.W)
            nSalt = 0;
        nKey = 2u * nKey + (c ^ c2) + nSalt;
        return c2;
    };
    auto printable = [](char16_t c) { return c >= 32 && c <= 126; };

    for (QChar k : KeyText)
        if (printable(k.unicode()))
            step(k.unicode());

    QString out = cString;
    for (QChar &c : out)
        if (printable(c.unicode()))
            c = QChar(char16_t(step(c.unicode())));
    return out;
}

QString Scrypt(const QString &Text, const QString &KeyText, bool Encrypt, const KriptoParams &p)
{
    if (Encrypt)
        return Crypt2(RandomGenerate() + Text, KeyText, p);
    const QString plain = Crypt2(Text, KeyText, p);
    return plain.size() > 9 ? plain.mid(9) : QString();
}
