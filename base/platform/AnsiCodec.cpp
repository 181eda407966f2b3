/*
 * Converts between Unicode text and single-byte code-page text through one 256-entry decode table.
 * Encoding searches that table in reverse, and any character it cannot find becomes '?'.
 */
#include "platform/AnsiCodec.h"

#include <array>

namespace {
// 0x80..0x9F; bytes the code page leaves undefined map to the same C1 code point, as Windows does.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x008E, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x009E, 0x0178};

// Bytes below 0x80, and those not named here, become the code point with the same value.
char16_t decodeByte(unsigned char b)
{
    if (b >= 0x80 && b <= 0x9F)
        return kHigh[b - 0x80];
    switch (b) {
    case 0xD0: return 0x011E; // Ğ
    case 0xDD: return 0x0130; // İ
    case 0xDE: return 0x015E; // Ş
    case 0xF0: return 0x011F; // ğ
    case 0xFD: return 0x0131; // ı
    case 0xFE: return 0x015F; // ş
    default: return b;
    }
}

const std::array<char16_t, 256> &decodeTable()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = decodeByte(static_cast<unsigned char>(i));
        return t;
    }();
    return table;
}

// Returns -1 when no byte decodes to c. Example: 0x011F is found at 0xF0. 0x00D0 is not found,
// because byte 0xD0 decodes to 0x011E.
int encodeChar(char16_t c)
{
    if (c < 0x80)
        return c;
    const auto &t = decodeTable();
    // A linear scan over the 128 upper entries; the first matching byte wins.
    for (int i = 0x80; i < 256; ++i)
        if (t[i] == c)
            return i;
    return -1;
}
} // namespace

namespace Ansi {
QByteArray fromUnicode(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // A surrogate pair is one character, so it yields a single '?' byte: "a" plus an emoji
        // gives two bytes, "a?". A lone surrogate is never in the table and also becomes '?'.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append('?');
            ++i;
            continue;
        }
        const int b = encodeChar(ch.unicode());
        out.append(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

bool canEncode(QChar c)
{
    return !c.isSurrogate() && encodeChar(c.unicode()) >= 0;
}

QString toUnicode(const QByteArray &bytes)
{
    const auto &t = decodeTable();
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes)
        out.append(QChar(t[static_cast<unsigned char>(c)]));
    return out;
}
} // namespace Ansi
