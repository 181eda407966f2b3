/*
 * Writes coloured, bold lines into a text edit, copies each one to a mirror stream, and defers
 * layout while the pane cannot be seen. write takes up the colour word, normalises line ends,
 * appends a block, and then either scrolls or holds layout. eventFilter catches the edit's Show
 * event so the text is laid out and scrolled once. The colour carries over from one write to the
 * next until a recognised word changes it.
 */
#include "app/ConsolePane.h"

#include "app/Display.h"
#include "platform/ConsoleSink.h"
#include "platform/ConsoleStream.h"

#include <QEvent>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace ConsoleColour {

QString asciiUpper(const QString &word)
{
    QString out = word;
    for (QChar &c : out)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

Word parse(const QString &renk)
{
    const QString up = asciiUpper(renk);
    // An unrecognised or empty word gives None, which write treats as keeping the current colour.
    if (up == KIRMIZI)
        return Word::Kirmizi;
    if (up == YESIL)
        return Word::Yesil;
    if (up == SIYAH)
        return Word::Siyah;
    return Word::None;
}

QColor color(Word w)
{
    switch (w) {
    case Word::Kirmizi: return QColor(0xFF, 0x00, 0x00);
    case Word::Yesil: return QColor(0x00, 0x80, 0x00);
    default: return QColor(0x00, 0x00, 0x00);
    }
}

QString name(Word w)
{
    switch (w) {
    case Word::Kirmizi: return KIRMIZI;
    case Word::Yesil: return YESIL;
    default: return SIYAH;
    }
}

} // namespace ConsoleColour

ConsolePane::ConsolePane(QTextEdit *edit, const QString &mirrorPrefix, QObject *parent)
    : QObject(parent), m_edit(edit), m_prefix(mirrorPrefix), m_mirror(&ConsoleStream::standardOutput()),
      m_displayAvailable(DisplayAvailable())
{
    m_edit->installEventFilter(this);
}

bool ConsolePane::seen() const { return m_displayAvailable && m_edit->isVisible(); }

bool ConsolePane::eventFilter(QObject *watched, QEvent *event)
{
    // The event is never consumed. Scrolling on Show lays out the text that was written while the
    // pane could not be seen.
    if (watched == m_edit && event->type() == QEvent::Show && seen())
        scrollToEnd();
    return QObject::eventFilter(watched, event);
}

// A document without a page size is not laid out; its blocks wait for the next layout.
void ConsolePane::holdLayout()
{
    QTextDocument *doc = m_edit->document();
    if (!doc->pageSize().isNull())
        doc->setPageSize(QSizeF(0, 0));
}

void ConsolePane::scrollToEnd()
{
    // The edit gives its document the page size of its viewport again, as on a resize.
    if (m_edit->document()->pageSize().isNull())
        m_edit->setLineWrapColumnOrWidth(m_edit->lineWrapColumnOrWidth());
    QTextCursor end = m_edit->textCursor();
    end.movePosition(QTextCursor::End);
    m_edit->setTextCursor(end);
    m_edit->ensureCursorVisible();
}

int ConsolePane::lineCount() const
{
    const QTextDocument *doc = m_edit->document();
    // An empty document still has one block, so blockCount alone would count an empty pane as one
    // line.
    return doc->isEmpty() ? 0 : doc->blockCount();
}

QStringList ConsolePane::lines() const
{
    QStringList out;
    if (lineCount() == 0)
        return out;
    for (QTextBlock b = m_edit->document()->begin(); b.isValid(); b = b.next())
        out.append(b.text());
    return out;
}

QString ConsolePane::text() const { return lines().join(QStringLiteral("\r\n")); }

void ConsolePane::write(const QString &mesaj, const QString &renk)
{
    // The count is taken before writing. With 101 lines the next write clears first, so the pane
    // then holds only the new line, and changed is emitted twice.
    if (lineCount() > MaxLines)
        clear();
    const bool visible = seen();
    if (!visible)
        holdLayout();

    const ConsoleColour::Word w = ConsoleColour::parse(renk);
    // Example: write("a", "kirmizi") followed by write("b", "") leaves both lines red.
    if (w != ConsoleColour::Word::None)
        m_colour = w;

    QString line = QStringLiteral("> ") + mesaj;
    // CR LF is replaced first so it becomes one LF rather than two. QTextCursor turns each LF into
    // a new block, so a multi-line message counts as several lines.
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    line.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    QTextCursor cur(m_edit->document());
    cur.movePosition(QTextCursor::End);
    QTextCharFormat fmt;
    fmt.setForeground(ConsoleColour::color(m_colour));
    fmt.setFontWeight(QFont::Bold);
    // The first line goes into the empty document's existing block, so no blank line leads the
    // pane.
    if (!m_edit->document()->isEmpty())
        cur.insertBlock(QTextBlockFormat(), fmt);
    cur.insertText(line, fmt);
    if (visible)
        scrollToEnd();

    // The mirrored text is the normalised line, so a multi-line message keeps its LFs inside one
    // mirrored entry.
    if (m_mirror)
        m_mirror->writeLine(m_prefix.toUtf8() + '|' + ConsoleColour::name(m_colour).toUtf8() + '|' + line.toUtf8());
    Q_EMIT changed();
}

void ConsolePane::clear()
{
    m_edit->clear();
    Q_EMIT changed();
}
