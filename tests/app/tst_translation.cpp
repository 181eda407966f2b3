// The program's application set-up: Qt's own texts in Turkish where Qt's Turkish translation
// is installed, and window titles that are the windows' captions, nothing appended.
#include "app/ApplicationSetup.h"
#include "app/Program.h"
#include "data/DataModule1.h"
#include "forms/frmGeciciSil.h"
#include "forms/frmMesajGoster.h"
#include "medos/formMEDOSMesajGoster.h"
#include "support/FixtureDb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <memory>

namespace {

// Checks only whether the qtbase_tr.qm file exists in Qt's translations folder, and only to decide
// whether to skip; whether SetUpApplication actually loads it shows in the comparisons that
// follow.
bool translationInstalled()
{
    return QFile::exists(QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath(QStringLiteral("qtbase_tr.qm")));
}

// A button or menu text as the user reads it: without its mnemonic mark and shortcut.
QString shown(QString text)
{
    // Keeps the part before the first tab and then drops every ampersand, so "&Kopyala\tCtrl+C"
    // becomes "Kopyala".
    text = text.section(QLatin1Char('\t'), 0, 0);
    return text.remove(QLatin1Char('&'));
}

} // namespace

class TestTranslation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { SetUpApplication(); }

    void standardTextsInTurkish()
    {
        if (!translationInstalled())
            QSKIP("Qt's Turkish translation (qtbase_tr.qm, Debian package qt6-translations-l10n) is not installed");
        // All four standard buttons are asked for so each one's text comes from Qt's own
        // translation; the title and message are the program's own and are not checked.
        QMessageBox question(QMessageBox::Question, QStringLiteral("Dovrek"), QStringLiteral("Mesaj kuyruktan çıkartılsın mı?"),
                             QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(shown(question.button(QMessageBox::Yes)->text()), QStringLiteral("Evet"));
        QCOMPARE(shown(question.button(QMessageBox::No)->text()), QStringLiteral("Hayır"));
        QCOMPARE(shown(question.button(QMessageBox::Ok)->text()), QStringLiteral("Tamam"));
        QCOMPARE(shown(question.button(QMessageBox::Cancel)->text()), QStringLiteral("İptal"));

        // The console's context menu.
        QTextEdit console;
        console.setReadOnly(true);
        console.setPlainText(QStringLiteral("> Mesaj gönderildi"));
        // createStandardContextMenu hands its menu to the caller, so the unique_ptr deletes it
        // when the test ends; with a read-only edit that holds text, the menu offers Copy and
        // Select All.
        std::unique_ptr<QMenu> menu(console.createStandardContextMenu());
        QStringList items;
        for (const QAction *a : menu->actions())
            if (!a->isSeparator())
                items << shown(a->text());
        QVERIFY2(items.contains(QStringLiteral("Kopyala")), qPrintable(items.join(QLatin1Char(','))));
        QVERIFY2(items.contains(QStringLiteral("Tümünü Seç")), qPrintable(items.join(QLatin1Char(','))));
    }

    // Qt appends a display name to every title when one is set: the program sets none, so
    // the display name follows the application name.
    void titlesAreTheCaptions()
    {
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Dovrek"));
        // The name is swapped, the display name is read, and "Dovrek" is restored before the
        // comparison, so a failing QCOMPARE cannot leave the throwaway name in place for the
        // window checks below.
        QCoreApplication::setApplicationName(QStringLiteral("yoklama"));
        const QString displayName = QGuiApplication::applicationDisplayName();
        QCoreApplication::setApplicationName(QStringLiteral("Dovrek"));
        QCOMPARE(displayName, QStringLiteral("yoklama"));

        TempAppDir dir(TempAppDir::Contents::CurrentSchema);
        auto dm = dir.createDataModule();
        TfrmMain::Options o;
        o.tray = TfrmMain::Options::Tray::Off;
        Program program(*dm, o);
        TfrmMain &w = program.frmMain;
        TfrmMesajGoster viewer(*dm, &w);
        TfrmMEDOSMesajGoster medos(*dm, &w);
        TfrmGeciciSil gecici(*dm, &w);
        const QList<QPair<QWidget *, QString>> windows{
            {&w, QStringLiteral("Dovrek (Gümrük Mesaj Entegrasyon Modülü)")},
            {&viewer, QStringLiteral("Mesaj Gösterimi")},
            {&medos, QStringLiteral("MEDOS Mesajlar")},
            {&gecici, QStringLiteral("Geçici Tescil No Sil")},
        };
        // Each window is shown and waited on until it is exposed, because windowHandle() returns
        // null until the widget is shown; the widget's title and the native window's title must
        // both equal the caption exactly.
        for (const auto &[window, caption] : windows) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QCOMPARE(window->windowTitle(), caption);
            QCOMPARE(window->windowHandle()->title(), caption);
            window->hide();
        }
    }
};

QTEST_MAIN(TestTranslation)
#include "tst_translation.moc"
