#pragma once
#include <QColor>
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

// One console pane: a read-only rich-text box that takes one coloured line per call,
// starts afresh when it holds more than 100 lines, and copies every entry to standard
// output as "<prefix>|<colour>|> <text>", so a machine without a desktop and the tests can
// follow it. The copy goes through the stream's queue: a reader that stalls or goes away
// loses lines there, never the pane.
// A line costs its text, not a layout: while nobody can see the pane (its window in the
// tray, its tab not current, or no display at all) its text is not laid out or scrolled;
// when it is shown it is laid out once and scrolled to its last line.
class ConsolePane : public QObject
{
    Q_OBJECT
public:
    ConsolePane(QTextEdit *edit, const QString &mirrorPrefix, QObject *parent = nullptr);

    void write(const QString &mesaj, const QString &renk);
    void clear();

    int lineCount() const;          // as the pane counts them: an empty pane has none
    QString text() const;           // lines joined by CR LF
    QStringList lines() const;
    QColor currentColour() const { return ConsoleColour::color(m_colour); }
    QTextEdit *edit() const { return m_edit; }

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
    void holdLayout();
    void scrollToEnd();

    QTextEdit *m_edit;
    QString m_prefix;
    ConsoleColour::Word m_colour = ConsoleColour::Word::Siyah;
    ConsoleStream *m_mirror;
    bool m_displayAvailable = false;
};
