#pragma once
#include <QByteArray>
#include <QString>

// The workstation's ANSI code page (Windows-1254, Turkish), used for single-byte text
// columns, the command channel's datagrams and ANSI text files.
namespace Ansi {
// Characters the code page lacks become '?'.
QByteArray fromUnicode(const QString &text);
QString toUnicode(const QByteArray &bytes);
// Whether the code page holds the character (a surrogate it never does).
bool canEncode(QChar c);
// The text as the code page can hold it (unknown characters already '?').
inline QString roundTrip(const QString &text) { return toUnicode(fromUnicode(text)); }
}
