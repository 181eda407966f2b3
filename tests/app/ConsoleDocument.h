#pragma once
// What a console pane's text box shows: the paragraphs of its document.
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

inline QStringList documentLines(const QTextEdit &edit)
{
    QStringList out;
    if (edit.document()->isEmpty())
        return out;
    for (QTextBlock b = edit.document()->begin(); b.isValid(); b = b.next())
        out.append(b.text());
    return out;
}
