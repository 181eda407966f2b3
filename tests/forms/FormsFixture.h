/*
 * Provides each form test with a fresh SQLite database file in a temporary directory, opened
 * through the data module, with three empty tables created for the dialogs to query. Each test
 * builds its own fixture, so no rows or error texts carry over between tests. The reporter hands
 * dialogs a callback that collects their error texts in `errors` instead of showing them. The
 * `typeChars` helper feeds text to a widget one key event per character.
 */
#pragma once
#include "data/DataModule1.h"
#include "forms/FormErrors.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

// A data module on a fresh SQLite file holding the tables the dialogs read.
struct FormsFixture
{
    // Declared before `dm`, so the directory exists when `dm` is built from its path, and members
    // are destroyed in reverse order, so `dm` goes before the directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<TDM1> dm;
    QStringList errors; // what the dialogs reported

    FormsFixture()
    {
        dm = std::make_unique<TDM1>(dir.path());
        // The database file sits inside the temporary directory and disappears with it.
        dm->TarvoDB.setConnection(Database::Engine::SQLite, dir.filePath(QStringLiteral("tarvo.db")));
        dm->TarvoDB.open();
        exec(QStringLiteral(
            "CREATE TABLE WSMESAJQUE (WSMESAJQUEID INTEGER PRIMARY KEY, WSMQWSMESAJID int, WSMQREFID varchar(50),"
            " WSMQGUID varchar(40), WSMQSTATU int, WSMQTIPI int, WSMQGONDERENKULLANICI varchar(20),"
            " WSMQMESAJZAMANI datetime, WSMQMESAJGONDERIMZAMANI datetime, WSMQTESCILSORGULA bit,"
            " WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL bit, WSMQGECICITESCILIPTAL bit)"));
        exec(QStringLiteral(
            "CREATE TABLE IGHB (IGHBID INTEGER PRIMARY KEY, REFID varchar(36), ACIKLAMA varchar(255),"
            " TESISKODU varchar(60), GUMRUKKODU varchar(6), ADRESID int, PLAKABILGISI varchar(255), MESAJXML text,"
            " CEVAPXML text, CEVAPSTR varchar(255), STATU int, MESAJGONDERIMZAMANI datetime, MESAJIOLUSTURAN int,"
            " MESAJIGONDEREN int, MESAJGUID varchar(40))"));
        exec(QStringLiteral(
            "CREATE TABLE KULLANICI (KULLANICIID INTEGER PRIMARY KEY, LOGONADI varchar(12), WSKULLANICI varchar(20),"
            " WSSIFRE varchar(50))"));
    }

    void exec(const QString &sql) { dm->TarvoDB.exec(sql); }

    // The callback captures `this`, so the fixture must outlive any dialog holding it; every test
    // declares the fixture before the dialog.
    ErrorReporter reporter()
    {
        return [this](const QString &text) { errors.append(text); };
    }
};

// Sends one typed character as the keyboard would (QTest::keyClicks cannot type letters
// outside Latin-1).
inline void typeChars(QWidget *w, const QString &chars)
{
    for (QChar c : chars) {
        // Key code 0 leaves the character only in the event's text, which is what a line edit
        // inserts.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &release);
    }
}
