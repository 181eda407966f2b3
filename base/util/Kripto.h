#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>

struct DovrekSettings;

// Text cipher of the local command channel. It is not cryptography: it only keeps the
// wire format of the programs that send us commands, and must match them exactly.
//
// Only printable ASCII (32..126) is changed; every other character keeps its place and
// leaves the state alone, so a ciphertext is a text of the same length.

// Parameters of the state update; both ends of the channel must hold the same values.
// With the defaults the state stays below 2^31 at every step:
//   2 * (M | X) + 127 + (W - 1) < 2^31.
struct KriptoParams
{
    uint32_t M; // mask of the running state
    uint32_t R; // right-shift count, below 32
    uint32_t X; // mask of the shifted state, at most 8 bits
    uint32_t W; // wrap count of the step counter, 1..65535

    // The built-in values, used where dovrek.ini sets none (README, settings section).
    static constexpr uint32_t DefaultM = 0x1FFFFFFFu;
    static constexpr uint32_t DefaultR = 11u;
    static constexpr uint32_t DefaultX = 0xA5u;
    static constexpr uint32_t DefaultW = 9973u;
    static constexpr KriptoParams defaults() { return {DefaultM, DefaultR, DefaultX, DefaultW}; }

    // KriptoM, KriptoR, KriptoX, KriptoW of the settings, each decimal or hex with "0x".
    // An empty text takes the default; a text that is no number or out of range also takes
    // the default and adds a line to errors (the values are not secret; the key never
    // appears there).
    static KriptoParams fromSettings(const DovrekSettings &s, QStringList *errors = nullptr);
    static KriptoParams fromTexts(const QString &m, const QString &r, const QString &x, const QString &w,
                                  QStringList *errors = nullptr);

    // Whether the values guarantee the state bound above (peers divide with signed numbers).
    bool keepsStateBelow2p31() const;

    bool operator==(const KriptoParams &) const = default;
};

// Non-negative remainder of nVal divided by 95 (0..94), negative values included.
int Mod95(int64_t nVal);

// Nine random decimal digits: a number 0..999,999,998 without leading zeros, followed by
// "0" characters up to nine.
QString RandomGenerate();

// The cipher proper; its own inverse under the same key and parameters. Key characters
// outside 32..126 are ignored.
QString Crypt2(const QString &cString, const QString &KeyText,
               const KriptoParams &p = KriptoParams::defaults());

// Encrypt: Crypt2(RandomGenerate() + Text). Decrypt: Crypt2(Text) without its first nine
// characters (empty when nine or fewer).
QString Scrypt(const QString &Text, const QString &KeyText, bool Encrypt,
               const KriptoParams &p = KriptoParams::defaults());
