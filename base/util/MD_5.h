#pragma once
#include <QString>
#include <QVector>
#include <cstdint>

// MD5 digest as the customs services expect it for passwords: the text's UTF-16 code units
// are laid one per byte position. A code unit above U+00FF ORs its high byte into the next
// position (or loses it at the fourth position of a word), and the bit length counts eight
// bits per code unit. A text of Latin-1 characters therefore gives the ordinary MD5 of its
// bytes; other texts give the digest the services were built against, which must not be
// "corrected" to the MD5 of UTF-8 or Windows-1254 bytes.
QString MD5(const QString &str);

namespace Md5Detail {
// One state word as eight lowercase hex digits, lowest byte first.
QString rhex(uint32_t num);
// The message words of the text, padding and length included.
QVector<uint32_t> str2blks_MD5(const QString &str);
uint32_t add(uint32_t x, uint32_t y);
uint32_t rol(uint32_t num, int cnt);
}
