/*
 * Tests the dialog that takes a provisional registration number, a user code and a password and
 * stores them in the data module. The tests cover its texts and layout, and the uppercasing of
 * typed letters in the number field only. They cover storing on "&Tamam", with or without MD5, and
 * what each way of closing keeps or clears. They also cover copying from the user grid, the grid
 * keeping its rows after the connection closes, and error reporting. Each test builds a fresh
 * fixture and a new dialog. The last test runs the static modal helper through a timer that fires
 * inside its event loop.
 */
#include "FormsFixture.h"

#include "forms/SnapshotModel.h"
#include "forms/frmGeciciSil.h"
#include "util/MD_5.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

class TestFrmGeciciSil : public QObject
{
    Q_OBJECT

private:
    // Rows 2 and 3 have an empty and a NULL web-service user name, so only rows 1 and 4 reach the
    // grid. Row 4's mixed-case password shows that copying keeps the case.
    static void addUsers(FormsFixture &f)
    {
        f.exec(QStringLiteral("INSERT INTO KULLANICI (KULLANICIID, LOGONADI, WSKULLANICI, WSSIFRE) VALUES"
                              " (1, 'ali', 'EDI001', 'sifre1'),"
                              " (2, 'veli', '', 'bos'),"
                              " (3, 'can', NULL, 'yok'),"
                              " (4, 'ayse', 'EDI004', 'Gizli4')"));
    }

private Q_SLOTS:
    void texts()
    {
        FormsFixture f;
        TfrmGeciciSil d(*f.dm, nullptr, f.reporter());
        QCOMPARE(d.windowTitle(), QStringLiteral("Geçici Tescil No Sil"));
        QCOMPARE(d.PanelUyari->text(),
                 QStringLiteral("UYARI: Bu bölümü yalnızca tescil gönderimi silinmiş beyannameler için kullanınız!"));
        QCOMPARE(d.Label1->text(), QStringLiteral("İşlemde Kalmış Geçici Tescil No'yu giriniz (İçerisinde P olmalı)"));
        QCOMPARE(d.Label2->text(), QStringLiteral("Kullanıcı Kodu (EDI Kodu)"));
        QCOMPARE(d.Label3->text(), QStringLiteral("Şifre"));
        QCOMPARE(d.Edit3->echoMode(), QLineEdit::Password);
        QCOMPARE(d.CheckBox1->text(), QStringLiteral("Şifre MD5 kriptolu gidecek"));
        QVERIFY(d.CheckBox1->isChecked());
        QCOMPARE(d.BitBtn3->toolTip(), QStringLiteral("Kullanıcı Kodu Şifre Aktar"));
        // Neither the copy button nor the grid is reached with Tab.
        QVERIFY(!(d.BitBtn3->focusPolicy() & Qt::TabFocus));
        QVERIFY(!(d.DBGrid1->focusPolicy() & Qt::TabFocus));
        QCOMPARE(d.BitBtn1->text(), QStringLiteral("&Tamam"));
        QCOMPARE(d.BitBtn2->text(), QStringLiteral("&Vazgeç"));
        QVERIFY(d.BitBtn1->isDefault());
        QVERIFY(!d.BitBtn2->isDefault());
        // The user grid: one column, no title row, read-only whole-row selection.
        QCOMPARE(d.kullaniciModel()->columnCount(), 1);
        QCOMPARE(d.kullaniciModel()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("WS Kullanıcı"));
        QVERIFY(d.DBGrid1->horizontalHeader()->isHidden());
        QVERIFY(d.DBGrid1->verticalHeader()->isHidden());
        QCOMPARE(d.DBGrid1->columnWidth(0), 104);
        QCOMPARE(d.DBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(d.DBGrid1->selectionBehavior(), QAbstractItemView::SelectRows);
        // An empty KULLANICI table is not reported as an error.
        QVERIFY(f.errors.isEmpty());
    }

    // Opening puts the data module's number into the field and lists only users with a
    // web-service user name.
    void opening()
    {
        FormsFixture f;
        addUsers(f);
        // Set before construction, because the dialog reads the number when it is built.
        f.dm->GeciciTescilNo = QStringLiteral("24P0001");
        TfrmGeciciSil d(*f.dm, nullptr, f.reporter());
        QCOMPARE(d.Edit1->text(), QStringLiteral("24P0001"));
        // The two rows are users 1 and 4, in that order; `copyFromGrid` relies on this order.
        QCOMPARE(d.kullaniciModel()->rowCount(), 2);
        QCOMPARE(d.kullaniciModel()->displayText(0, 0), QStringLiteral("EDI001"));
        QCOMPARE(d.kullaniciModel()->displayText(1, 0), QStringLiteral("EDI004"));
        // The user dataset stays open while the dialog lives; the closing tests check that every
        // exit closes it.
        QVERIFY(f.dm->DsKullanici.isActive());
    }

    void typedLetters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // Only ASCII a–z are raised: "i" becomes "I" whatever the locale, while ı, İ and the other
        // Turkish letters pass through unchanged.
        QTest::newRow("lower a-z") << "abcxyz" << "ABCXYZ";
        QTest::newRow("i without locale") << "i" << "I";
        QTest::newRow("dotless i stays") << QStringLiteral("ı") << QStringLiteral("ı");
        QTest::newRow("Turkish letters stay") << QStringLiteral("çğöşü") << QStringLiteral("çğöşü");
        // Digits, punctuation and capitals are untouched; only the trailing x is raised.
        QTest::newRow("capitals and digits") << "24P-01/x" << "24P-01/X";
        QTest::newRow("capital dotted I stays") << QStringLiteral("İ") << QStringLiteral("İ");
    }
    void typedLetters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        FormsFixture f;
        TfrmGeciciSil d(*f.dm, nullptr, f.reporter());
        // Each character arrives as its own key press, so the rule is applied one character at a
        // time.
        typeChars(d.Edit1, typed);
        QCOMPARE(d.Edit1->text(), shown);
        // Other fields are not touched by the rule.
        typeChars(d.Edit2, QStringLiteral("abc"));
        QCOMPARE(d.Edit2->text(), QStringLiteral("abc"));
    }

    void typedThroughQTest()
    {
        FormsFixture f;
        TfrmGeciciSil d(*f.dm, nullptr, f.reporter());
        // The same rule applies to key events produced by `QTest::keyClicks` for Latin-1 text.
        QTest::keyClicks(d.Edit1, QStringLiteral("22p1"));
        QCOMPARE(d.Edit1->text(), QStringLiteral("22P1"));
    }

    void pastedTextStays()
    {
        FormsFixture f;
        TfrmGeciciSil d(*f.dm, nullptr, f.reporter());
        QApplication::clipboard()->setText(QStringLiteral("22p1i"));
        // Reading the text back detects platforms without a working clipboard.
        if (QApplication::clipboard()->text() != QStringLiteral("22p1i"))
            QSKIP("no clipboard on this platform");
        d.Edit1->setFocus();
        // A paste does not go through typed key text, so "22p1i" keeps its lowercase letters.
        QTest::keyClick(d.Edit1, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(d.Edit1->text(), QStringLiteral("22p1i"));
    }

    void tamamStores_data()
    {
        QTest::addColumn<bool>("md5");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("stored");
        // With the box ticked the stored value is a lowercase hex digest, and an empty password
        // still gets one. With the box clear the text is stored as typed, including empty.
        QTest::newRow("md5 of text") << true << "abc" << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("md5 of empty") << true << "" << "d41d8cd98f00b204e9800998ecf8427e";
        // The expected value comes from the same `MD5` helper, so this row checks that the dialog
        // hashes non-Latin-1 text the same way the helper does.
        QTest::newRow("md5 Turkish") << true << QStringLiteral("şifre") << MD5(QStringLiteral("şifre"));
        QTest::newRow("plain") << false << "abc" << "abc";
        QTest::newRow("plain empty") << false << "" << "";
    }
    void tamamStores()
    {
        QFETCH(bool, md5);
        QFETCH(QString, password);
        QFETCH(QString, stored);
        FormsFixture f;
        TfrmGeciciSil d(*f.dm, nullptr, f.reporter());
        // Shown first, so `!isVisible()` afterwards proves that the click closed it.
        d.show();
        d.Edit1->setText(QStringLiteral("24P0001"));
        d.Edit2->setText(QStringLiteral("EDI9"));
        d.Edit3->setText(password);
        d.CheckBox1->setChecked(md5);
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!d.isVisible());
        QCOMPARE(f.dm->GeciciTescilNo, QStringLiteral("24P0001"));
        QCOMPARE(f.dm->GeciciEDIKodu, QStringLiteral("EDI9"));
        QCOMPARE(f.dm->GeciciSifre, stored);
        // Accepting also closes the user dataset.
        QVERIFY(!f.dm->DsKullanici.isActive());
    }

    // Enter is "&Tamam" (from the number field too); nothing is checked, empty values are stored.
    void enterIsTamam()
    {
        FormsFixture f;
        // A non-empty old value shows that "&Tamam" overwrites it with the empty field.
        f.dm->GeciciEDIKodu = QStringLiteral("old");
        TfrmGeciciSil d(*f.dm, nullptr, f.reporter());
        d.show();
        d.Edit1->setFocus();
        // Return from the number field triggers `BitBtn1`, the default button checked in `texts`.
        QTest::keyClick(d.Edit1, Qt::Key_Return);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(f.dm->GeciciTescilNo, QString());
        QCOMPARE(f.dm->GeciciEDIKodu, QString());
        // The MD5 box is ticked by default, so the empty password is stored as the same digest as
        // the "md5 of empty" row.
        QCOMPARE(f.dm->GeciciSifre, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    }

    // "&Vazgeç" and Escape empty the number and store nothing else; the close box stores
    // and empties nothing.
    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("numberAfter");
        // Cancel, Escape in the edit and Escape in the grid clear the number; the close box keeps
        // the value set before opening. The typed "99P9" is never stored either way.
        QTest::newRow("Vazgec") << "button" << "";
        QTest::newRow("Escape") << "escape" << "";
        QTest::newRow("Escape in the grid") << "escapeGrid" << "";
        QTest::newRow("close box") << "close" << "24P0009";
    }
    void closing()
    {
        QFETCH(QString, how);
        QFETCH(QString, numberAfter);
        FormsFixture f;
        f.dm->GeciciTescilNo = QStringLiteral("24P0009");
        f.dm->GeciciEDIKodu = QStringLiteral("kod");
        f.dm->GeciciSifre = QStringLiteral("sifre");
        TfrmGeciciSil d(*f.dm, nullptr, f.reporter());
        d.show();
        QVERIFY(f.dm->DsKullanici.isActive());
        d.Edit1->setText(QStringLiteral("99P9"));
        d.Edit2->setText(QStringLiteral("yeni"));
        d.Edit3->setText(QStringLiteral("yeni"));
        if (how == QLatin1String("button"))
            QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(d.Edit1, Qt::Key_Escape);
        else if (how == QLatin1String("escapeGrid"))
            QTest::keyClick(d.DBGrid1, Qt::Key_Escape);
        else
            d.close();
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(f.dm->GeciciTescilNo, numberAfter);
        // On every reject path the code and password keep their prior values, not the typed
        // "yeni".
        QCOMPARE(f.dm->GeciciEDIKodu, QStringLiteral("kod"));
        QCOMPARE(f.dm->GeciciSifre, QStringLiteral("sifre"));
        QVERIFY(!f.dm->DsKullanici.isActive());
    }

    // The copy button takes the selected row's code and password; "&Tamam" with the box
    // ticked then stores the digest of the stored password.
    void copyFromGrid()
    {
        FormsFixture f;
        addUsers(f);
        TfrmGeciciSil d(*f.dm, nullptr, f.reporter());
        d.show();
        // Row 1 is the second user, EDI004, given the order checked in `opening`.
        d.DBGrid1->selectRow(1);
        QTest::mouseClick(d.BitBtn3, Qt::LeftButton);
        QCOMPARE(d.Edit2->text(), QStringLiteral("EDI004"));
        QCOMPARE(d.Edit3->text(), QStringLiteral("Gizli4"));
        d.Edit1->setText(QStringLiteral("1P"));
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        QCOMPARE(f.dm->GeciciEDIKodu, QStringLiteral("EDI004"));
        // The copied plain password is hashed on "&Tamam" because the box is ticked by default.
        QCOMPARE(f.dm->GeciciSifre, MD5(QStringLiteral("Gizli4")));
    }

    void copyWithFirstRowCurrent()
    {
        FormsFixture f;
        addUsers(f);
        TfrmGeciciSil d(*f.dm, nullptr, f.reporter());
        // With nothing selected and the dialog not even shown, the copy takes the first row.
        QTest::mouseClick(d.BitBtn3, Qt::LeftButton);
        QCOMPARE(d.Edit2->text(), QStringLiteral("EDI001"));
        QCOMPARE(d.Edit3->text(), QStringLiteral("sifre1"));
    }

    void copyWithoutUsersDoesNothing()
    {
        FormsFixture f;
        TfrmGeciciSil d(*f.dm, nullptr, f.reporter());
        d.Edit2->setText(QStringLiteral("typed"));
        d.Edit3->setText(QStringLiteral("typed"));
        // With no users the copy leaves typed text in place.
        QTest::mouseClick(d.BitBtn3, Qt::LeftButton);
        QCOMPARE(d.Edit2->text(), QStringLiteral("typed"));
        QCOMPARE(d.Edit3->text(), QStringLiteral("typed"));
    }

    // The grid shows the rows as they were when the dialog opened: a reconnection that closes
    // every dataset does not empty it, and the copy still works.
    void gridIsASnapshot()
    {
        FormsFixture f;
        addUsers(f);
        TfrmGeciciSil d(*f.dm, nullptr, f.reporter());
        d.show();
        // Closing the connection deactivates the user dataset, but the grid's model holds its own
        // copy of the rows.
        f.dm->TarvoDB.close();
        QVERIFY(!f.dm->DsKullanici.isActive());
        QCOMPARE(d.DBGrid1->model()->rowCount(), 2);
        d.DBGrid1->selectRow(1);
        QTest::mouseClick(d.BitBtn3, Qt::LeftButton);
        QCOMPARE(d.Edit2->text(), QStringLiteral("EDI004"));
        // "&Tamam" still works with the connection closed.
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(f.dm->GeciciEDIKodu, QStringLiteral("EDI004"));
    }

    // A failed open of the user list is reported; the dialog opens with the number and the
    // values can still be stored.
    void userListFails()
    {
        FormsFixture f;
        // Without the table the user query fails when the dialog is built.
        f.exec(QStringLiteral("DROP TABLE KULLANICI"));
        f.dm->GeciciTescilNo = QStringLiteral("7L7");
        TfrmGeciciSil d(*f.dm, nullptr, f.reporter());
        // Exactly one error, reported during construction.
        QCOMPARE(f.errors.size(), 1);
        QCOMPARE(d.Edit1->text(), QStringLiteral("7L7"));
        QCOMPARE(d.kullaniciModel()->rowCount(), 0);
        d.show();
        d.Edit2->setText(QStringLiteral("E"));
        // Unticked so the password is stored as plain "p".
        d.CheckBox1->setChecked(false);
        d.Edit3->setText(QStringLiteral("p"));
        QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
        QCOMPARE(f.dm->GeciciTescilNo, QStringLiteral("7L7"));
        QCOMPARE(f.dm->GeciciEDIKodu, QStringLiteral("E"));
        QCOMPARE(f.dm->GeciciSifre, QStringLiteral("p"));
    }

    // Without a reporter of the caller the error shows in a box over the dialog, which the
    // dialog's modality does not block.
    void defaultErrorBoxBelongsToTheDialog()
    {
        FormsFixture f;
        f.exec(QStringLiteral("DROP TABLE KULLANICI"));
        // No reporter is passed, so the dialog's default error display is used.
        TfrmGeciciSil d(*f.dm, nullptr);
        d.show();
        QMessageBox *box = nullptr;
        // Polls the event loop until a message box appears as a child of the dialog, since it
        // shows only once events are processed after `show`.
        QTRY_VERIFY((box = d.findChild<QMessageBox *>()) != nullptr && box->isVisible());
        QCOMPARE(box->windowTitle(), QStringLiteral("Dovrek"));
        QVERIFY(box->text().contains(QStringLiteral("KULLANICI")));
        // Window-modal blocks only the dialog's own window hierarchy.
        QCOMPARE(box->windowModality(), Qt::WindowModal);
        box->accept();
        // Dismissing the error leaves the dialog open.
        QVERIFY(d.isVisible());
    }

    // The modal helper keeps the dialog in frmGeciciSil while it is shown and frees it after.
    void showModalHelper()
    {
        FormsFixture f;
        QWidget owner;
        bool seen = false;
        // A zero-delay timer fires only once an event loop runs, here the one inside `showModal`.
        // Binding it to `owner` drops it if that loop never runs.
        QTimer::singleShot(0, &owner, [&] {
            seen = frmGeciciSil != nullptr && frmGeciciSil->parentWidget() == &owner && frmGeciciSil->isVisible();
            if (frmGeciciSil) {
                frmGeciciSil->Edit1->setText(QStringLiteral("5P5"));
                // Clicking "&Tamam" ends the modal loop; without it `showModal` would not return.
                frmGeciciSil->BitBtn1->click();
            }
        });
        TfrmGeciciSil::showModal(*f.dm, &owner, f.reporter());
        QVERIFY(seen);
        QVERIFY(frmGeciciSil == nullptr);
        // No dialog is left as a child of `owner`.
        QVERIFY(owner.findChildren<TfrmGeciciSil *>().isEmpty());
        QCOMPARE(f.dm->GeciciTescilNo, QStringLiteral("5P5"));
    }
};

// With QtWidgets included this creates a `QApplication` and runs every private slot as a test.
QTEST_MAIN(TestFrmGeciciSil)
#include "tst_frmgecicisil.moc"
