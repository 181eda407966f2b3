#pragma once
#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

class ConsoleStream;
class QTextEdit;

// The colour words of the console lines. Only the letters a to z are upper-cased before
// the comparison, so "siyah" is black while "kırmızı" (dotless ı) or "Sİyah" match nothing.
namespace ConsoleColour {
enum class Word { None, Kirmizi, Yesil, Siyah };
QString asciiUpper(const QString &word);
Word parse(const QString &renk);
QColor color(Word w);           // red, half-intensity green, black
QString name(Word w);           // "KIRMIZI", "YESIL", "SIYAH"
}

// One console pane: takes one coloured line per call, starts afresh when it holds more than
// 100 lines, and copies every entry to standard output as "<prefix>|<colour>|> <text>", so a
// machine without a desktop and the tests can follow it. The copy goes through the stream's
// queue: a reader that stalls or goes away loses lines there, never the pane.
// The pane keeps its lines and their colours itself; the read-only rich-text box only shows
// them. While nobody can see the pane (its window in the tray, its tab not current, or no
// display at all) a line costs its text and nothing goes into the box's document; when the
// pane is shown the document takes the lines it does not hold yet, is laid out once and
// scrolled to its last line. The view stays at the start of the lines (a line wider than the
// pane does not scroll it sideways); the user may still scroll to read a long line. Lines are counted as the document counts paragraphs: a line
// break inside a message starts a line of its own.
class ConsolePane : public QObject
{
    Q_OBJECT
public:
    ConsolePane(QTextEdit *edit, const QString &mirrorPrefix, QObject *parent = nullptr);

    void write(const QString &mesaj, const QString &renk);
    void clear();

    int lineCount() const { return int(m_lines.size()); } // an empty pane has none
    QString text() const { return m_text; }               // lines joined by CR LF
    QStringList lines() const;
    QColor currentColour() const { return ConsoleColour::color(m_colour); }
    QTextEdit *edit() const { return m_edit; } // holds the lines as they were when last seen

    void setMirror(ConsoleStream *stream) { m_mirror = stream; } // nullptr: no copy
    // Whether the platform shows windows at all (without a display no pane is ever seen);
    // taken from the platform at construction.
    void setDisplayAvailable(bool available) { m_displayAvailable = available; }
    bool seen() const;

    static constexpr int MaxLines = 100;

Q_SIGNALS:
    void changed(); // once per line written and per clearing, the clearing at the 102nd line too

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Line
    {
        QString text;
        ConsoleColour::Word colour;
    };
    void append(const QString &line);
    void showLines(bool layoutOnce);
    void holdLayout();
    void scrollToEnd();

    QTextEdit *m_edit;
    QString m_prefix;
    ConsoleColour::Word m_colour = ConsoleColour::Word::Siyah;
    QList<Line> m_lines;
    QString m_text;
    // How many of the first lines the document holds; -1 when it still holds lines the pane
    // dropped while nobody saw it.
    qsizetype m_inDocument = 0;
    ConsoleStream *m_mirror;
    bool m_displayAvailable = false;
    bool m_inShowEvent = false;
};
