// Console panes: colour words, the 100-line rule, the "> " prefix, the caret, the change
// notification and the standard-output mirror, each whether anyone sees the pane or not; the
// document only while the pane is seen.
#include "ConsoleDocument.h"
#include "app/ConsolePane.h"
#include "platform/ConsoleStream.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

namespace {

QColor colourOfLine(QTextEdit &edit, int line)
{
    QTextBlock b = edit.document()->findBlockByNumber(line);
    QTextCursor c(b);
    c.movePosition(QTextCursor::EndOfBlock);
    return c.charFormat().foreground().color();
}

const QColor kRed(0xFF, 0, 0), kGreen(0, 0x80, 0), kBlack(0, 0, 0);

// A block that has been laid out has lines; one waiting for its layout has none.
bool laidOut(const QTextBlock &b) { return b.layout() && b.layout()->lineCount() > 0; }

bool caretAtEnd(const QTextEdit &edit) { return edit.textCursor().position() == edit.document()->characterCount() - 1; }

// The caret's line, the last one, lies within the pane's height.
bool lastLineInView(const QTextEdit &edit)
{
    const QRect caret = edit.cursorRect();
    const QRect view = edit.viewport()->rect();
    return caret.top() >= view.top() && caret.bottom() <= view.bottom();
}

// A pane on a desktop, on screen or not (as its window in the tray), without a mirror.
struct DesktopPane
{
    QTextEdit edit;
    ConsolePane pane{&edit, QStringLiteral("GUMRUK")};
    explicit DesktopPane(bool onScreen)
    {
        edit.setLineWrapMode(QTextEdit::NoWrap);
        edit.resize(300, 120);
        pane.setMirror(nullptr);
        pane.setDisplayAvailable(true);
        if (onScreen)
            edit.show();
    }
    void show()
    {
        edit.show();
        QVERIFY(pane.seen());
    }
};

int clearStep() { return 170; }

struct Step
{
    QString text, colour;
    bool clear = false;
};

// Lines as a run writes them, and some no run writes: line breaks CR LF, CR and LF, the
// document's own paragraph marks (U+2029, U+FDD0, U+FDD1), a line separator inside a line
// (U+2028), a trailing break, one message of 150 lines; colour words in every case, unknown
// ones among them; a clearing by hand at clearStep().
QList<Step> steps()
{
    const QString colours[] = {QStringLiteral("SIYAH"), QStringLiteral("kirmizi"), QStringLiteral("bilinmeyen"),
                               QStringLiteral("YESIL"), QStringLiteral("kırmızı"), QString(),
                               QStringLiteral("Siyah"), QStringLiteral("MAVI")};
    QList<Step> out;
    for (int i = 0; i < 260; ++i) {
        QString text;
        if (i == 5)
            text = QString();
        else if (i == 120)
            text = QStringLiteral("dökümü\n").repeated(150);
        else if (i % 17 == 0)
            text = QStringLiteral("ayraç %1\u2029bir\uFDD0iki\uFDD1").arg(i);
        else if (i % 11 == 0)
            text = QStringLiteral("a %1\nb\rc").arg(i);
        else if (i % 7 == 0)
            text = QStringLiteral("HATA: %1\r\nServis çağrılamadı.").arg(i);
        else if (i % 19 == 0)
            text = QStringLiteral("satır içi\u2028kırılma %1").arg(i);
        else
            text = QStringLiteral("satır %1").arg(i);
        out.append(Step{text, colours[i % 8]});
    }
    out.insert(clearStep(), Step{QString(), QString(), true});
    return out;
}
void seenOrNot()
{
    QTest::addColumn<bool>("onScreen");
    QTest::newRow("on screen") << true;
    QTest::newRow("in the tray") << false;
}

} // namespace

class TestConsole : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void colourWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("expected"); // ConsoleColour::Word
        using W = ConsoleColour::Word;
        QTest::newRow("KIRMIZI") << "KIRMIZI" << int(W::Kirmizi);
        QTest::newRow("kirmizi lower") << "kirmizi" << int(W::Kirmizi);
        QTest::newRow("Yesil mixed") << "Yesil" << int(W::Yesil);
        QTest::newRow("siyah lower") << "siyah" << int(W::Siyah);
        QTest::newRow("dotless i") << QStringLiteral("kırmızı") << int(W::None);
        QTest::newRow("dotted capital I") << QStringLiteral("SİYAH") << int(W::None);
        QTest::newRow("Turkish s-cedilla") << QStringLiteral("YEŞİL") << int(W::None);
        QTest::newRow("padded") << " SIYAH" << int(W::None);
        QTest::newRow("empty") << "" << int(W::None);
        QTest::newRow("other") << "MAVI" << int(W::None);
    }
    void colourWords()
    {
        QFETCH(QString, word);
        QFETCH(int, expected);
        QCOMPARE(int(ConsoleColour::parse(word)), expected);
    }

    void asciiUpperLeavesOtherLetters()
    {
        QCOMPARE(ConsoleColour::asciiUpper(QStringLiteral("aızçİ")), QStringLiteral("AıZçİ"));
    }

    // Written on screen, or in the tray and then shown: the document has the same colours.
    void lineColoursAndUnknownWordKeepsColour_data() { seenOrNot(); }
    void lineColoursAndUnknownWordKeepsColour()
    {
        QFETCH(bool, onScreen);
        DesktopPane p(onScreen);
        p.pane.write(QStringLiteral("ilk"), QStringLiteral("bilinmeyen")); // start colour: black
        p.pane.write(QStringLiteral("hata"), QStringLiteral("kirmizi"));
        p.pane.write(QStringLiteral("yine kırmızı"), QStringLiteral("kırmızı")); // matches nothing: stays red
        QCOMPARE(p.pane.currentColour(), kRed);
        p.pane.write(QStringLiteral("gönderildi"), QStringLiteral("YESIL"));
        p.pane.write(QStringLiteral("tamam"), QStringLiteral("Siyah"));
        QCOMPARE(p.pane.lineCount(), 5);
        p.show();
        QCOMPARE(colourOfLine(p.edit, 0), kBlack);
        QCOMPARE(colourOfLine(p.edit, 1), kRed);
        QCOMPARE(colourOfLine(p.edit, 2), kRed);
        QCOMPARE(colourOfLine(p.edit, 3), kGreen);
        QCOMPARE(colourOfLine(p.edit, 4), kBlack);
    }

    void prefixEmptyMessageAndCaret_data() { seenOrNot(); }
    void prefixEmptyMessageAndCaret()
    {
        QFETCH(bool, onScreen);
        DesktopPane p(onScreen);
        p.pane.write(QString(), QStringLiteral("SIYAH"));
        p.pane.write(QStringLiteral("Mesaj gönderildi"), QStringLiteral("YESIL"));
        QCOMPARE(p.pane.lines(), (QStringList{QStringLiteral("> "), QStringLiteral("> Mesaj gönderildi")}));
        QCOMPARE(p.pane.text(), QStringLiteral("> \r\n> Mesaj gönderildi"));
        p.show();
        QCOMPARE(documentLines(p.edit), p.pane.lines());
        QVERIFY(caretAtEnd(p.edit));
    }

    void hundredLineRule()
    {
        QTextEdit edit;
        ConsolePane pane(&edit, QStringLiteral("GUMRUK"));
        pane.setMirror(nullptr);
        for (int i = 1; i <= 100; ++i)
            pane.write(QStringLiteral("satır %1").arg(i), QStringLiteral("SIYAH"));
        QCOMPARE(pane.lineCount(), 100);
        pane.write(QStringLiteral("satır 101"), QStringLiteral("SIYAH"));
        QCOMPARE(pane.lineCount(), 101); // the 101st keeps the first 100
        QCOMPARE(pane.lines().first(), QStringLiteral("> satır 1"));
        pane.write(QStringLiteral("satır 102"), QStringLiteral("SIYAH"));
        QCOMPARE(pane.lines(), QStringList{QStringLiteral("> satır 102")}); // a fresh pane
    }

    void lineBreakInsideCountsTwice()
    {
        QTextEdit edit;
        ConsolePane pane(&edit, QStringLiteral("GUMRUK"));
        pane.setMirror(nullptr);
        for (int i = 0; i < 50; ++i)
            pane.write(QStringLiteral("a\r\nb"), QStringLiteral("SIYAH"));
        QCOMPARE(pane.lineCount(), 100);
        pane.write(QStringLiteral("c\nd"), QStringLiteral("SIYAH"));
        QCOMPARE(pane.lineCount(), 102);
        pane.write(QStringLiteral("e"), QStringLiteral("SIYAH"));
        QCOMPARE(pane.lines(), QStringList{QStringLiteral("> e")});
    }

    void changeNotificationPerLineAndClear()
    {
        QTextEdit edit;
        ConsolePane pane(&edit, QStringLiteral("MEDOS"));
        pane.setMirror(nullptr);
        QSignalSpy spy(&pane, &ConsolePane::changed);
        pane.write(QStringLiteral("bir"), QStringLiteral("SIYAH"));
        pane.write(QStringLiteral("iki"), QStringLiteral("SIYAH"));
        QCOMPARE(spy.count(), 2);
        pane.clear();
        QCOMPARE(spy.count(), 3);
        QCOMPARE(pane.lineCount(), 0);
        QCOMPARE(pane.text(), QString());
    }

    // The clearing at the 102nd line is a change like any other: the console client gets
    // the emptied pane, then the new line.
    void autoClearReportsItsChange()
    {
        QTextEdit edit;
        ConsolePane pane(&edit, QStringLiteral("GUMRUK"));
        pane.setMirror(nullptr);
        for (int i = 1; i <= 101; ++i)
            pane.write(QStringLiteral("satır %1").arg(i), QStringLiteral("SIYAH"));
        QStringList seenTexts;
        connect(&pane, &ConsolePane::changed, this, [&] { seenTexts << pane.text(); });
        pane.write(QStringLiteral("satır 102"), QStringLiteral("SIYAH"));
        QCOMPARE(seenTexts, (QStringList{QString(), QStringLiteral("> satır 102")}));
    }

    // Seen, each line goes into the document, laid out and scrolled to. Unseen (the window in
    // the tray), the document is left as it was; shown again it takes the lines written
    // meanwhile, laid out once and scrolled to the last. Without a display it never gets any.
    void documentOnlyWhileSeen()
    {
        DesktopPane p(true);
        for (int i = 1; i <= 40; ++i)
            p.pane.write(QStringLiteral("görünür %1").arg(i), QStringLiteral("SIYAH"));
        QTextDocument *doc = p.edit.document();
        QCOMPARE(doc->blockCount(), 40);
        QVERIFY(laidOut(doc->lastBlock()));
        QScrollBar *bar = p.edit.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QVERIFY(p.edit.viewport()->rect().contains(p.edit.cursorRect()));
        const int scrolledTo = bar->value();

        p.edit.hide(); // the window went into the tray
        QVERIFY(!p.pane.seen());
        const int revision = doc->revision();
        for (int i = 1; i <= 40; ++i)
            p.pane.write(QStringLiteral("gizli %1").arg(i), i == 40 ? QStringLiteral("KIRMIZI") : QStringLiteral("SIYAH"));
        QCOMPARE(doc->revision(), revision);
        QCOMPARE(doc->blockCount(), 40);
        QCOMPARE(p.pane.lineCount(), 80);
        QCOMPARE(p.pane.lines().at(39), QStringLiteral("> görünür 40"));
        QCOMPARE(p.pane.lines().last(), QStringLiteral("> gizli 40"));
        QCOMPARE(p.pane.currentColour(), kRed);
        QCOMPARE(bar->value(), scrolledTo);

        p.show();
        QCOMPARE(documentLines(p.edit), p.pane.lines());
        QCOMPARE(colourOfLine(p.edit, 78), kBlack);
        QCOMPARE(colourOfLine(p.edit, 79), kRed);
        QVERIFY(laidOut(doc->lastBlock()));
        QVERIFY(caretAtEnd(p.edit));
        QVERIFY(bar->value() > scrolledTo);
        QVERIFY(p.edit.viewport()->rect().contains(p.edit.cursorRect()));

        QTextEdit headless;
        headless.resize(300, 120);
        ConsolePane offscreen(&headless, QStringLiteral("GUMRUK"));
        offscreen.setMirror(nullptr);
        offscreen.setDisplayAvailable(false);
        headless.show();
        QVERIFY(!offscreen.seen());
        const int untouched = headless.document()->revision();
        offscreen.write(QStringLiteral("kimse görmüyor"), QStringLiteral("SIYAH"));
        offscreen.clear();
        offscreen.write(QStringLiteral("yine"), QStringLiteral("SIYAH"));
        QCOMPARE(headless.document()->revision(), untouched);
        QVERIFY(headless.document()->isEmpty());
        QCOMPARE(offscreen.lines(), QStringList{QStringLiteral("> yine")});
    }

    // A line wider than the pane leaves the view at the start of the lines, where the
    // reference stands, and the view follows the newest line downwards: on screen, in a pane
    // shown for the first time after the lines came (the edit's own first show scrolls to
    // the caret) and in one hidden and shown again; after a clearing as well. Sideways
    // scrolling stays the user's until the next line.
    void viewStaysAtLineStarts_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("on screen") << "on screen";
        QTest::newRow("first shown afterwards") << "first shown";
        QTest::newRow("hidden and shown again") << "hidden";
    }
    void viewStaysAtLineStarts()
    {
        QFETCH(QString, how);
        DesktopPane p(how != QLatin1String("first shown"));
        if (how == QLatin1String("hidden"))
            p.edit.hide();
        QScrollBar *h = p.edit.horizontalScrollBar();
        QScrollBar *v = p.edit.verticalScrollBar();
        const QString wide = QStringLiteral("R3 nolu mesaj gönderilemedi, servis çağrılamadı: ").repeated(6);
        for (int i = 0; i < 30; ++i)
            p.pane.write(QStringLiteral("R%1 nolu mesaj gönderilecek...").arg(i), QStringLiteral("SIYAH"));
        p.pane.write(QStringLiteral("Mesaj gönderildi"), QStringLiteral("YESIL"));
        p.pane.write(wide, QStringLiteral("KIRMIZI"));
        if (how != QLatin1String("on screen"))
            p.show();
        QVERIFY(h->maximum() > 0); // the wide line can be read by scrolling
        QCOMPARE(h->value(), 0);
        QVERIFY(v->value() > 0);
        QVERIFY(lastLineInView(p.edit));
        QVERIFY(caretAtEnd(p.edit));

        h->setValue(h->maximum()); // the user reads the end of the line
        QCOMPARE(h->value(), h->maximum());
        p.pane.write(QStringLiteral("R4 nolu mesaj"), QStringLiteral("SIYAH"));
        QCOMPARE(h->value(), 0);
        QVERIFY(lastLineInView(p.edit));

        h->setValue(h->maximum());
        p.pane.clear();
        QCOMPARE(h->value(), 0);
        p.pane.write(wide, QStringLiteral("KIRMIZI"));
        QCOMPARE(h->value(), 0);
        QVERIFY(h->maximum() > 0);
    }

    // One run of lines (past the 100-line rule, with line breaks of every kind, unknown
    // colour words, a clearing by hand) into a pane seen throughout and into one that is
    // hidden and shown between the lines: the same lines, count, colour, changes and mirror
    // at every step; the unseen document untouched; once shown the same document, line for
    // line and colour for colour.
    void sameLinesSeenOrNot_data()
    {
        QTest::addColumn<bool>("display");
        QTest::addColumn<QList<int>>("hideAt"); // before that step
        QTest::addColumn<QList<int>>("showAt"); // before that step; steps().size(): after the last
        const int end = int(steps().size());
        const int byHand = clearStep();
        QTest::newRow("unseen throughout") << true << QList<int>{0} << QList<int>{end};
        QTest::newRow("hidden after some lines") << true << QList<int>{30} << QList<int>{end};
        QTest::newRow("shown again now and then")
            << true << QList<int>{10, 40, 95, byHand - 2, 200} << QList<int>{20, 90, byHand - 4, byHand + 5, end};
        QTest::newRow("shown with nothing new") << true << QList<int>{25, end} << QList<int>{25, end};
        QTest::newRow("cleared by hand unseen, shown before the next line")
            << true << QList<int>{byHand - 3} << QList<int>{byHand + 1};
        QTest::newRow("no display") << false << QList<int>{} << QList<int>{};
    }
    void sameLinesSeenOrNot()
    {
        QFETCH(bool, display);
        QFETCH(QList<int>, hideAt);
        QFETCH(QList<int>, showAt);
        const QList<Step> run = steps();

        QTemporaryFile refFile, subjectFile;
        QVERIFY(refFile.open() && subjectFile.open());
        ConsoleStream refMirror(refFile.handle(), QStringLiteral("%1")), subjectMirror(subjectFile.handle(), QStringLiteral("%1"));
        DesktopPane ref(true), subject(true);
        ref.pane.setMirror(&refMirror);
        subject.pane.setMirror(&subjectMirror);
        subject.pane.setDisplayAvailable(display);
        QStringList refChanges, subjectChanges;
        connect(&ref.pane, &ConsolePane::changed, this, [&] { refChanges << ref.pane.text(); });
        connect(&subject.pane, &ConsolePane::changed, this, [&] { subjectChanges << subject.pane.text(); });

        // The subject's document while nobody sees it.
        int revision = display ? -1 : subject.edit.document()->revision();
        for (int i = 0; i <= int(run.size()); ++i) {
            if (hideAt.contains(i)) {
                subject.edit.hide();
                revision = subject.edit.document()->revision();
            }
            if (showAt.contains(i)) {
                subject.show();
                QCOMPARE(documentLines(subject.edit), subject.pane.lines());
                revision = -1;
            }
            if (i == int(run.size()))
                break;
            for (ConsolePane *pane : {&ref.pane, &subject.pane}) {
                if (run.at(i).clear)
                    pane->clear();
                else
                    pane->write(run.at(i).text, run.at(i).colour);
            }
            QCOMPARE(ref.pane.lines(), documentLines(ref.edit)); // the list counts as the document does
            QCOMPARE(subject.pane.lines(), ref.pane.lines());
            QCOMPARE(subject.pane.text(), ref.pane.text());
            QCOMPARE(subject.pane.lineCount(), ref.pane.lineCount());
            QCOMPARE(subject.pane.currentColour(), ref.pane.currentColour());
            QCOMPARE(subject.pane.seen(), revision < 0);
            if (revision >= 0)
                QCOMPARE(subject.edit.document()->revision(), revision);
            else
                QCOMPARE(documentLines(subject.edit), ref.pane.lines());
        }
        QCOMPARE(subjectChanges, refChanges);
        QVERIFY(refChanges.count(QString()) >= 3); // the clearings at the 102nd line and by hand
        QVERIFY(refMirror.flush(QDeadlineTimer(1000)) && subjectMirror.flush(QDeadlineTimer(1000)));
        QFile refBack(refFile.fileName()), subjectBack(subjectFile.fileName());
        QVERIFY(refBack.open(QIODevice::ReadOnly) && subjectBack.open(QIODevice::ReadOnly));
        QCOMPARE(subjectBack.readAll(), refBack.readAll());

        if (!display) {
            QVERIFY(subject.edit.document()->isEmpty());
            subject.edit.hide();
            subject.pane.setDisplayAvailable(true);
            subject.show();
        }
        QCOMPARE(documentLines(subject.edit), documentLines(ref.edit));
        for (int line = 0; line < ref.pane.lineCount(); ++line)
            QCOMPARE(colourOfLine(subject.edit, line), colourOfLine(ref.edit, line));
        QVERIFY(caretAtEnd(subject.edit));
        QVERIFY(laidOut(subject.edit.document()->lastBlock()));
    }

    void stdoutMirror()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        ConsoleStream stream(file.handle(), QStringLiteral("%1"));
        QTextEdit edit;
        ConsolePane gumruk(&edit, QStringLiteral("GUMRUK"));
        gumruk.setMirror(&stream);
        gumruk.write(QStringLiteral("Servis çağrılamadı."), QStringLiteral("kirmizi"));
        gumruk.write(QStringLiteral("devam"), QStringLiteral("yok")); // shown red, mirrored red
        QTextEdit edit2;
        ConsolePane medos(&edit2, QStringLiteral("MEDOS"));
        medos.setMirror(&stream);
        medos.write(QString(), QStringLiteral("YESIL"));
        QVERIFY(stream.flush(QDeadlineTimer(1000)));
        QFile back(file.fileName());
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(back.readAll()),
                 QStringLiteral("GUMRUK|KIRMIZI|> Servis çağrılamadı.\nGUMRUK|KIRMIZI|> devam\nMEDOS|YESIL|> \n"));
    }
};

QTEST_MAIN(TestConsole)
#include "tst_console.moc"
