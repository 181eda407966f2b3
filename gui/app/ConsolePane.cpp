#include "app/ConsolePane.h"

#include "app/Display.h"
#include "platform/ConsoleSink.h"
#include "platform/ConsoleStream.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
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
    if (watched == m_edit && event->type() == QEvent::Show && !m_inShowEvent) {
        // The edit takes its show first: at its first one it scrolls to the caret, which
        // would leave a wide last line's end in view. The pane then brings its lines.
        m_inShowEvent = true;
        QCoreApplication::sendEvent(m_edit, event);
        m_inShowEvent = false;
        if (seen())
            showLines(true);
        return true;
    }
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
    // The caret brings the last line into view, and with it the end of a line wider than the
    // pane; the view stays at the start of the lines, where the reference stands.
    m_edit->horizontalScrollBar()->setValue(0);
}

// The document takes the lines it does not hold yet, each a paragraph in its colour, and
// shows the last one. The lines written while nobody saw the pane are laid out once, at the
// end, instead of one by one.
void ConsolePane::showLines(bool layoutOnce)
{
    if (m_inDocument < 0) {
        m_edit->clear();
        m_inDocument = 0;
    }
    if (layoutOnce && m_lines.size() - m_inDocument > 1)
        holdLayout();
    QTextCursor cur(m_edit->document());
    cur.movePosition(QTextCursor::End);
    for (; m_inDocument < m_lines.size(); ++m_inDocument) {
        const Line &l = m_lines.at(m_inDocument);
        QTextCharFormat fmt;
        fmt.setForeground(ConsoleColour::color(l.colour));
        fmt.setFontWeight(QFont::Bold);
        if (m_inDocument > 0)
            cur.insertBlock(QTextBlockFormat(), fmt);
        cur.insertText(l.text, fmt);
    }
    scrollToEnd();
}

QStringList ConsolePane::lines() const
{
    QStringList out;
    out.reserve(m_lines.size());
    for (const Line &l : m_lines)
        out.append(l.text);
    return out;
}

// The line's paragraphs as the document makes them: it ends a paragraph at a line feed, a
// paragraph separator and the two marks it keeps for frames, U+FDD0 and U+FDD1 (carriage
// returns are line feeds by now).
void ConsolePane::append(const QString &line)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i <= line.size(); ++i) {
        if (i < line.size()) {
            const char16_t c = line.at(i).unicode();
            if (c != u'\n' && c != QChar::ParagraphSeparator && c != u'\xFDD0' && c != u'\xFDD1')
                continue;
        }
        const QString paragraph = line.mid(from, i - from);
        if (!m_lines.isEmpty())
            m_text += QStringLiteral("\r\n");
        m_text += paragraph;
        m_lines.append(Line{paragraph, m_colour});
        from = i + 1;
    }
}

void ConsolePane::write(const QString &mesaj, const QString &renk)
{
    if (lineCount() > MaxLines)
        clear();

    const ConsoleColour::Word w = ConsoleColour::parse(renk);
    if (w != ConsoleColour::Word::None)
        m_colour = w;

    QString line = QStringLiteral("> ") + mesaj;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    line.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    append(line);
    if (seen())
        showLines(false);

    if (m_mirror)
        m_mirror->writeLine(m_prefix.toUtf8() + '|' + ConsoleColour::name(m_colour).toUtf8() + '|' + line.toUtf8());
    Q_EMIT changed();
}

void ConsolePane::clear()
{
    m_lines.clear();
    m_text.clear();
    // Unseen, the document keeps its old lines until the pane is shown.
    if (seen()) {
        m_edit->clear();
        m_inDocument = 0;
    } else if (m_inDocument != 0) {
        m_inDocument = -1;
    }
    Q_EMIT changed();
}
