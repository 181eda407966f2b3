/*
 * Turns a configured clock time into the daily exit check, reading the ini file at each call.
 */
#include "app/AutoClose.h"

#include "platform/IniFile.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace AutoClose {

QTime parseTime(const QString &text)
{
    // Accepts ':' or '.' as separators, one or two digits per part, optional seconds and blanks
    // around; "25:00" matches here, but its QTime is then invalid.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2})[:.](\\d{1,2})(?:[:.](\\d{1,2}))?\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return QTime();
    const int s = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    return QTime(m.captured(1).toInt(), m.captured(2).toInt(), s); // invalid when out of range
}

bool dueAt(const QString &iniPath, const QTime &now)
{
    if (!QFileInfo(iniPath).isFile())
        return false;
    const IniFile ini(iniPath);
    QTime t = parseTime(ini.readString(QStringLiteral("Main"), QStringLiteral("AutoCloseTime"), QString()));
    // A missing or unreadable time becomes now, so the check below is true at once.
    if (!t.isValid())
        t = now;
    // Seconds are ignored, so every tick within that minute is due.
    return t.hour() == now.hour() && t.minute() == now.minute();
}

} // namespace AutoClose
