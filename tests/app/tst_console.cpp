// Console panes: colour words, the 100-line rule, the "> " prefix, the caret, the change
// notification and the standard-output mirror.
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

    void lineColoursAndUnknownWordKeepsColour()
    {
        QTextEdit edit;
        ConsolePane pane(&edit, QStringLiteral("GUMRUK"));
        pane.setMirror(nullptr);
        pane.write(QStringLiteral("ilk"), QStringLiteral("bilinmeyen")); // start colour: black
        pane.write(QStringLiteral("hata"), QStringLiteral("kirmizi"));
        pane.write(QStringLiteral("yine kırmızı"), QStringLiteral("kırmızı")); // matches nothing: stays red
        pane.write(QStringLiteral("gönderildi"), QStringLiteral("YESIL"));
        pane.write(QStringLiteral("tamam"), QStringLiteral("Siyah"));
        QCOMPARE(pane.lineCount(), 5);
        QCOMPARE(colourOfLine(edit, 0), kBlack);
        QCOMPARE(colourOfLine(edit, 1), kRed);
        QCOMPARE(colourOfLine(edit, 2), kRed);
        QCOMPARE(colourOfLine(edit, 3), kGreen);
        QCOMPARE(colourOfLine(edit, 4), kBlack);
    }

    void prefixEmptyMessageAndCaret()
    {
        QTextEdit edit;
        ConsolePane pane(&edit, QStringLiteral("GUMRUK"));
        pane.setMirror(nullptr);
        pane.write(QString(), QStringLiteral("SIYAH"));
        pane.write(QStringLiteral("Mesaj gönderildi"), QStringLiteral("YESIL"));
        QCOMPARE(pane.lines(), (QStringList{QStringLiteral("> "), QStringLiteral("> Mesaj gönderildi")}));
        QCOMPARE(edit.textCursor().position(), edit.document()->characterCount() - 1);
        QCOMPARE(pane.text(), QStringLiteral("> \r\n> Mesaj gönderildi"));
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

    // While nobody can see the pane its lines are not laid out; shown, it is laid out and
    // scrolled to its last line. Without a display it is never laid out.
    void layoutOnlyWhileSeen()
    {
        QTextEdit edit;
        edit.setLineWrapMode(QTextEdit::NoWrap);
        edit.resize(300, 120);
        ConsolePane pane(&edit, QStringLiteral("GUMRUK"));
        pane.setMirror(nullptr);
        pane.setDisplayAvailable(true);

        edit.show();
        QVERIFY(pane.seen());
        for (int i = 1; i <= 40; ++i)
            pane.write(QStringLiteral("görünür %1").arg(i), QStringLiteral("SIYAH"));
        QVERIFY(laidOut(edit.document()->lastBlock()));
        QScrollBar *bar = edit.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QVERIFY(edit.viewport()->rect().contains(edit.cursorRect()));
        const int scrolledTo = bar->value();

        edit.hide(); // the window went into the tray
        QVERIFY(!pane.seen());
        for (int i = 1; i <= 40; ++i)
            pane.write(QStringLiteral("gizli %1").arg(i), i == 40 ? QStringLiteral("KIRMIZI") : QStringLiteral("SIYAH"));
        QVERIFY(!laidOut(edit.document()->lastBlock()));
        QCOMPARE(pane.lineCount(), 80);
        QCOMPARE(pane.lines().last(), QStringLiteral("> gizli 40"));
        QCOMPARE(colourOfLine(edit, 79), kRed);
        QCOMPARE(bar->value(), scrolledTo);

        edit.show();
        QVERIFY(laidOut(edit.document()->lastBlock()));
        QCOMPARE(edit.textCursor().position(), edit.document()->characterCount() - 1);
        QVERIFY(bar->value() > scrolledTo);
        QVERIFY(edit.viewport()->rect().contains(edit.cursorRect()));

        QTextEdit headless;
        headless.resize(300, 120);
        ConsolePane offscreen(&headless, QStringLiteral("GUMRUK"));
        offscreen.setMirror(nullptr);
        offscreen.setDisplayAvailable(false);
        headless.show();
        QVERIFY(!offscreen.seen());
        offscreen.write(QStringLiteral("kimse görmüyor"), QStringLiteral("SIYAH"));
        QVERIFY(!laidOut(headless.document()->lastBlock()));
        QCOMPARE(offscreen.lines(), QStringList{QStringLiteral("> kimse görmüyor")});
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
