/*
 * Reads back the recorded lines: one pane's texts in arrival order, or whether a line matches text
 * and colour.
 */
#include "ConsoleCapture.h"

QStringList ConsoleCapture::texts(const QString &pane) const
{
    QStringList out;
    for (const Line &l : lines)
        if (l.pane == pane)
            out.append(l.text);
    return out;
}

bool ConsoleCapture::contains(const QString &text, const QString &renk) const
{
    for (const Line &l : lines)
        if (l.text == text && (renk.isEmpty() || l.renk.compare(renk, Qt::CaseInsensitive) == 0))
            return true;
    return false;
}
