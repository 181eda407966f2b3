/*
 * Computes an MD5 digest of a text as 32 lowercase hex digits. str2blks_MD5 packs the characters
 * one byte each into little-endian 32-bit words, followed by the 0x80 end marker and the bit
 * length. MD5 then runs four rounds of sixteen steps over each 64-byte block. Finally, rhex prints
 * the four state words byte by byte.
 */
#include "util/MD_5.h"

namespace Md5Detail {

QString rhex(uint32_t num)
{
    static const char hex[] = "0123456789abcdef";
    QString s;
    s.reserve(8);
    // Prints the low byte first, each byte as its high nibble and then its low nibble: 0x67452301
    // becomes "01234567".
    for (int j = 0; j < 4; ++j) {
        s.append(QLatin1Char(hex[(num >> (j * 8 + 4)) & 0x0F]));
        s.append(QLatin1Char(hex[(num >> (j * 8)) & 0x0F]));
    }
    return s;
}

QVector<uint32_t> str2blks_MD5(const QString &str)
{
    const qsizetype n = str.size();
    // Leaves room for the text, the 0x80 byte and the 8-byte length: n = 3 gives one block, while
    // n = 56 gives (56 + 8) / 64 + 1 = 2 blocks, because 56 + 1 + 8 is more than 64.
    const qsizetype nblk = (n + 8) / 64 + 1;
    QVector<uint32_t> blks(nblk * 16, 0u);
    for (qsizetype i = 0; i < n; ++i) {
        // The whole 16-bit unit is shifted in: its high byte lands on the next byte
        // position, or falls off the word at position 3.
        const uint32_t unit = str.at(i).unicode();
        // Character i goes into word i / 4 at byte i % 4, so "abc" fills word 0 with 0x00636261.
        blks[i / 4] |= unit << ((i % 4) * 8);
    }
    // The marker byte follows the last character; for "abc", word 0 becomes 0x80636261.
    blks[n / 4] |= 0x80u << ((n % 4) * 8);
    // The bit count goes into the second-to-last word of the last block. The last word stays 0, so
    // only the low 32 bits of the length are stored.
    blks[nblk * 16 - 2] = uint32_t(n) * 8u;
    return blks;
}

uint32_t add(uint32_t x, uint32_t y)
{
    // Adds in two 16-bit halves, carrying from the low half into the high half; the result equals
    // the sum modulo 2^32.
    const uint32_t lsw = (x & 0xFFFFu) + (y & 0xFFFFu);
    const uint32_t msw = (x >> 16) + (y >> 16) + (lsw >> 16);
    return (msw << 16) | (lsw & 0xFFFFu);
}

uint32_t rol(uint32_t num, int cnt)
{
    // Every caller passes a shift count from 4 to 23.
    return (num << cnt) | (num >> (32 - cnt));
}

} // namespace Md5Detail

namespace {
using namespace Md5Detail;

uint32_t cmn(uint32_t q, uint32_t a, uint32_t b, uint32_t x, int s, uint32_t t)
{
    // One MD5 step: a + q + x + t is rotated left by s, then b is added.
    return add(rol(add(add(a, q), add(x, t)), s), b);
}
uint32_t ff(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t)
{
    return cmn((b & c) | (~b & d), a, b, x, s, t);
}
uint32_t gg(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t)
{
    return cmn((b & d) | (c & ~d), a, b, x, s, t);
}
uint32_t hh(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t)
{
    return cmn(b ^ c ^ d, a, b, x, s, t);
}
uint32_t ii(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t)
{
    return cmn(c ^ (b | ~d), a, b, x, s, t);
}
} // namespace

QString MD5(const QString &str)
{
    const QVector<uint32_t> x = str2blks_MD5(str);
    uint32_t a = 0x67452301u;
    uint32_t b = 0xEFCDAB89u;
    uint32_t c = 0x98BADCFEu;
    uint32_t d = 0x10325476u;

    for (qsizetype i = 0; i < x.size(); i += 16) {
        // Each block starts from the state left by the block before, and adds that state back
        // after its 64 steps.
        const uint32_t olda = a, oldb = b, oldc = c, oldd = d;
        // w points at the block's sixteen words; each round reads them in its own order.
        const uint32_t *w = x.constData() + i;

        a = ff(a, b, c, d, w[0], 7, 0xD76AA478u);
        d = ff(d, a, b, c, w[1], 12, 0xE8C7B756u);
        c = ff(c, d, a, b, w[2], 17, 0x242070DBu);
        b = ff(b, c, d, a, w[3], 22, 0xC1BDCEEEu);
        a = ff(a, b, c, d, w[4], 7, 0xF57C0FAFu);
        d = ff(d, a, b, c, w[5], 12, 0x4787C62Au);
        c = ff(c, d, a, b, w[6], 17, 0xA8304613u);
        b = ff(b, c, d, a, w[7], 22, 0xFD469501u);
        a = ff(a, b, c, d, w[8], 7, 0x698098D8u);
        d = ff(d, a, b, c, w[9], 12, 0x8B44F7AFu);
        c = ff(c, d, a, b, w[10], 17, 0xFFFF5BB1u);
        b = ff(b, c, d, a, w[11], 22, 0x895CD7BEu);
        a = ff(a, b, c, d, w[12], 7, 0x6B901122u);
        d = ff(d, a, b, c, w[13], 12, 0xFD987193u);
        c = ff(c, d, a, b, w[14], 17, 0xA679438Eu);
        b = ff(b, c, d, a, w[15], 22, 0x49B40821u);

        a = gg(a, b, c, d, w[1], 5, 0xF61E2562u);
        d = gg(d, a, b, c, w[6], 9, 0xC040B340u);
        c = gg(c, d, a, b, w[11], 14, 0x265E5A51u);
        b = gg(b, c, d, a, w[0], 20, 0xE9B6C7AAu);
        a = gg(a, b, c, d, w[5], 5, 0xD62F105Du);
        d = gg(d, a, b, c, w[10], 9, 0x02441453u);
        c = gg(c, d, a, b, w[15], 14, 0xD8A1E681u);
        b = gg(b, c, d, a, w[4], 20, 0xE7D3FBC8u);
        a = gg(a, b, c, d, w[9], 5, 0x21E1CDE6u);
        d = gg(d, a, b, c, w[14], 9, 0xC33707D6u);
        c = gg(c, d, a, b, w[3], 14, 0xF4D50D87u);
        b = gg(b, c, d, a, w[8], 20, 0x455A14EDu);
        a = gg(a, b, c, d, w[13], 5, 0xA9E3E905u);
        d = gg(d, a, b, c, w[2], 9, 0xFCEFA3F8u);
        c = gg(c, d, a, b, w[7], 14, 0x676F02D9u);
        b = gg(b, c, d, a, w[12], 20, 0x8D2A4C8Au);

        a = hh(a, b, c, d, w[5], 4, 0xFFFA3942u);
        d = hh(d, a, b, c, w[8], 11, 0x8771F681u);
        c = hh(c, d, a, b, w[11], 16, 0x6D9D6122u);
        b = hh(b, c, d, a, w[14], 23, 0xFDE5380Cu);
        a = hh(a, b, c, d, w[1], 4, 0xA4BEEA44u);
        d = hh(d, a, b, c, w[4], 11, 0x4BDECFA9u);
        c = hh(c, d, a, b, w[7], 16, 0xF6BB4B60u);
        b = hh(b, c, d, a, w[10], 23, 0xBEBFBC70u);
        a = hh(a, b, c, d, w[13], 4, 0x289B7EC6u);
        d = hh(d, a, b, c, w[0], 11, 0xEAA127FAu);
        c = hh(c, d, a, b, w[3], 16, 0xD4EF3085u);
        b = hh(b, c, d, a, w[6], 23, 0x04881D05u);
        a = hh(a, b, c, d, w[9], 4, 0xD9D4D039u);
        d = hh(d, a, b, c, w[12], 11, 0xE6DB99E5u);
        c = hh(c, d, a, b, w[15], 16, 0x1FA27CF8u);
        b = hh(b, c, d, a, w[2], 23, 0xC4AC5665u);

        a = ii(a, b, c, d, w[0], 6, 0xF4292244u);
        d = ii(d, a, b, c, w[7], 10, 0x432AFF97u);
        c = ii(c, d, a, b, w[14], 15, 0xAB9423A7u);
        b = ii(b, c, d, a, w[5], 21, 0xFC93A039u);
        a = ii(a, b, c, d, w[12], 6, 0x655B59C3u);
        d = ii(d, a, b, c, w[3], 10, 0x8F0CCC92u);
        c = ii(c, d, a, b, w[10], 15, 0xFFEFF47Du);
        b = ii(b, c, d, a, w[1], 21, 0x85845DD1u);
        a = ii(a, b, c, d, w[8], 6, 0x6FA87E4Fu);
        d = ii(d, a, b, c, w[15], 10, 0xFE2CE6E0u);
        c = ii(c, d, a, b, w[6], 15, 0xA3014314u);
        b = ii(b, c, d, a, w[13], 21, 0x4E0811A1u);
        a = ii(a, b, c, d, w[4], 6, 0xF7537E82u);
        d = ii(d, a, b, c, w[11], 10, 0xBD3AF235u);
        c = ii(c, d, a, b, w[2], 15, 0x2AD7D2BBu);
        b = ii(b, c, d, a, w[9], 21, 0xEB86D391u);

        a = add(a, olda);
        b = add(b, oldb);
        c = add(c, oldc);
        d = add(d, oldd);
    }
    // An empty text still makes one block, so MD5("") gives the standard
    // d41d8cd98f00b204e9800998ecf8427e.
    return rhex(a) + rhex(b) + rhex(c) + rhex(d);
}
