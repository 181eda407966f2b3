#pragma once
#include <QString>

// The program's name (its PROGRAMSTATUS row, the application and the titles of its boxes)
// and its version, whose numbers come from the project's version in CMakeLists.txt
// (major.minor is the Uyarlama, the third number the Derleme).
namespace ProgramInfo {
inline const QString Adi = QStringLiteral("Dovrek");
inline const QString Uyarlama = QStringLiteral(DOVREK_UYARLAMA);
inline const QString Derleme = QStringLiteral(DOVREK_DERLEME);
} // namespace ProgramInfo
