#pragma once
#include <QDateTime>
#include <QString>

// The daily automatic exit: "dvautoclose.ini" beside the executable, section "Main", key
// "AutoCloseTime". The program ends at the tick whose hour and minute equal that time.
// A missing key or a text that is not a time counts as the current time, so the program
// then ends at the first tick; no file, no exit.
namespace AutoClose {
bool dueAt(const QString &iniPath, const QTime &now);
// "18:30", "18:30:00", "8:05" ...; an invalid QTime when the text is no time.
QTime parseTime(const QString &text);
}
