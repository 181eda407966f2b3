/*
 * Rewrites a record's text so that values which change from run to run become fixed tokens, in a
 * set order: the session's literals (longest first), then UUIDs numbered by first appearance, then
 * the fixed id patterns, and last the digits of date-times inside the run's days. The literals and
 * the UUID numbering persist across apply calls until newSession clears both, so all of one
 * session's records share one numbering, while the date window is fixed at construction.
 */
#include "Masking.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// A year, month and day as the program writes them: ISO (2024-03-07, 2024-3-7, with a time
// after a blank or a "T", seconds, fractions and a zone), Turkish (07.03.2024 10:15), a
// folder's day (2024.03.07) and a file's stamp (20240307-101500).
struct DatePattern
{
    QRegularExpression re;
    // The capture numbers let maskDateTimes read year, month and day in whatever order a pattern
    // writes them; the dotted day-first pattern lists 3, 2, 1.
    int year, month, day; // capture numbers
};

const QList<DatePattern> &datePatterns()
{
    // Built once on first use. The digit look-arounds keep a match from starting or ending inside
    // a longer run of digits, and the optional time part belongs to the match, so its digits are
    // masked too.
    static const QList<DatePattern> patterns = {
        {QRegularExpression(QStringLiteral(R"((?<!\d)(\d{4})-(\d{1,2})-(\d{1,2})(?:[T ]\d{1,2}:\d{2}(?::\d{2}(?:[.,]\d{1,9})?)?)"
                                           R"((?:Z|[+-]\d{2}:?\d{2})?)?(?!\d))")),
         1, 2, 3},
        {QRegularExpression(QStringLiteral(R"((?<!\d)(\d{1,2})\.(\d{1,2})\.(\d{4})(?: \d{1,2}:\d{2}(?::\d{2})?)?(?!\d))")), 3, 2, 1},
        {QRegularExpression(QStringLiteral(R"((?<!\d)(\d{4})\.(\d{2})\.(\d{2})(?!\d))")), 1, 2, 3},
        {QRegularExpression(QStringLiteral(R"((?<!\d)(\d{4})(\d{2})(\d{2})-\d{6}(?!\d))")), 1, 2, 3},
    };
    return patterns;
}

// Ids a run makes, and what follows from them.
const QRegularExpression &uuidPattern()
{
    static const QRegularExpression re(
        QStringLiteral("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}"));
    return re;
}

const QList<QPair<QRegularExpression, QString>> &idPatterns()
{
    static const QList<QPair<QRegularExpression, QString>> patterns = {
        {QRegularExpression(QStringLiteral("\\.yeni-[0-9a-fA-F]{12}")), QStringLiteral(".yeni-<id>")},
        {QRegularExpression(QStringLiteral("\"sum\":\"[^\"]*\"")), QStringLiteral("\"sum\":\"<sum>\"")},
        {QRegularExpression(QStringLiteral("sqlite-dosya:\\d+:\\d+")), QStringLiteral("sqlite-dosya:<dev>:<inode>")},
        {QRegularExpression(QStringLiteral("after \\d+ milliseconds")), QStringLiteral("after <ms> milliseconds")},
    };
    return patterns;
}

} // namespace

Masking::Masking(const QDate &first, const QDate &last) : m_first(first.addDays(-1)), m_last(last.addDays(1)) {}

void Masking::addLiteral(const QString &text, const QString &token)
{
    if (text.isEmpty())
        return;
    m_literals.append({text, token});
    // Longest first, so a literal that contains a shorter one is replaced whole before the shorter
    // one can split it; the stable sort keeps equal lengths in the order they were added.
    std::stable_sort(m_literals.begin(), m_literals.end(),
                     [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
}

void Masking::newSession()
{
    m_literals.clear();
    m_ids.clear();
}

QString Masking::numberIds(const QString &text)
{
    QString out;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = uuidPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString id = m.captured().toLower();
        if (!m_ids.contains(id))
            m_ids.insert(id, int(m_ids.size()) + 1);
        out += text.mid(from, m.capturedStart() - from) + QStringLiteral("<uuid-%1>").arg(m_ids.value(id));
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

bool Masking::isRunDate(int year, int month, int day) const
{
    // An impossible date such as month 13, or a capture that toInt reads as 0, gives an invalid
    // QDate and stays unmasked; the bounds were already widened by a day each side.
    const QDate d(year, month, day);
    return d.isValid() && d >= m_first && d <= m_last;
}

QString Masking::maskDateTimes(const QString &text) const
{
    QString out = text;
    for (const DatePattern &p : datePatterns()) {
        QRegularExpressionMatchIterator it = p.re.globalMatch(out);
        QList<QPair<qsizetype, qsizetype>> spans;
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (isRunDate(m.captured(p.year).toInt(), m.captured(p.month).toInt(), m.captured(p.day).toInt()))
                spans.append({m.capturedStart(), m.capturedLength()});
        }
        // Masking after the match loop, one character for one, keeps every span's start and length
        // valid; a later pattern needs digits, so it cannot match what an earlier one masked.
        for (const auto &[start, length] : spans)
            for (qsizetype i = start; i < start + length; ++i)
                if (out.at(i).isDigit())
                    out[i] = QLatin1Char('#');
    }
    return out;
}

QString Masking::apply(const QString &text)
{
    QString out = text;
    for (const auto &[literal, token] : m_literals)
        out.replace(literal, token);
    out = numberIds(out);
    for (const auto &[re, token] : idPatterns())
        out.replace(re, token);
    return maskDateTimes(out);
}
