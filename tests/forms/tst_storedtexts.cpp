// One Turkish user name and reference in every form the declaration application may store them
// (UTF-8 text, Windows-1254 bytes, UTF-8 bytes, text that is not UTF-8) read the same in the
// message viewer, in the provisional-registration dialog's grid and copy button, and in what the
// deletion call sends; so do signs whose Windows-1254 bytes are 0x80-0x9F (€, “ ”, –, ™).
#include "support/ConsoleCapture.h"
#include "support/FakeSoapServer.h"
#include "support/FixtureDb.h"

#include "data/DataModule1.h"
#include "forms/SnapshotModel.h"
#include "forms/frmGeciciSil.h"
#include "forms/frmMesajGoster.h"
#include "platform/AnsiCodec.h"
#include "transfer/IptalVeGeciciSil.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QXmlStreamReader>
#include <QtTest>

namespace {


// The SQL literal that stores the text in the given form.
QString stored(const QString &form, const QString &text)
{
    if (form == QLatin1String("utf-8 text"))
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    if (form == QLatin1String("windows-1254 blob"))
        return QStringLiteral("X'%1'").arg(QString::fromLatin1(Ansi::fromUnicode(text).toHex()));
    if (form == QLatin1String("utf-8 blob"))
        return QStringLiteral("X'%1'").arg(QString::fromLatin1(text.toUtf8().toHex()));
    return QStringLiteral("CAST(X'%1' AS TEXT)").arg(QString::fromLatin1(Ansi::fromUnicode(text).toHex()));
}

// The text of the first element of that local name in a request body.
QString sentParameter(const QByteArray &body, const QString &name)
{
    QXmlStreamReader r(body);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == name)
            return r.readElementText();
    return QStringLiteral("<none>");
}

} // namespace

class TestStoredTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameTextEverywhere_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("kUser");
        QTest::addColumn<QString>("kRef");
        for (const char *form : {"utf-8 text", "windows-1254 blob", "utf-8 blob", "text not utf-8"})
            QTest::newRow(form) << QString::fromLatin1(form) << QStringLiteral("ŞÜKRÜ-İĞÇ") << QStringLiteral("REF-ÖĞÜŞ-ıi");
        for (const char *form : {"windows-1254 blob", "text not utf-8"})
            QTest::newRow(qPrintable(QStringLiteral("%1, only bytes 0x80-0x9F").arg(QLatin1String(form))))
                << QString::fromLatin1(form) << QStringLiteral("“Ali” – 100 €") << QStringLiteral("REF–€™");
    }
    void sameTextEverywhere()
    {
        QFETCH(QString, form);
        QFETCH(QString, kUser);
        QFETCH(QString, kRef);
        TempAppDir dir(TempAppDir::Contents::CurrentSchema);
        auto dm = dir.createDataModule();
        const QString user = stored(form, kUser);
        const QString ref = stored(form, kRef);
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO KULLANICI (KULLANICIID, LOGONADI, WSKULLANICI, WSSIFRE)"
                                        " VALUES (7, 'sukru', %1, 'sifre')").arg(user));
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQREFID, WSMQSTATU, WSMQTIPI,"
                                        " WSMQGONDERENKULLANICI) VALUES (1, %1, 10, 0, %2)").arg(ref, user));
        dm->TarvoDB.exec(QStringLiteral("INSERT INTO IGHB (IGHBID, REFID, STATU) VALUES (1, %1, 1)").arg(ref));
        QStringList errors;
        const auto report = [&errors](const QString &text) { errors.append(text); };

        {
            TfrmMesajGoster viewer(*dm, nullptr, report);
            const SnapshotModel *queue = viewer.model1();
            QCOMPARE(queue->rowCount(), 1);
            QCOMPARE(queue->displayText(0, 1), kRef);  // "Mesaj RefID"
            QCOMPARE(queue->displayText(0, 5), kUser); // "Kullanıcı"
            QCOMPARE(viewer.model2()->rowCount(), 1);
            QCOMPARE(viewer.model2()->displayText(0, 0), kRef); // "Referans No"
        }

        FakeSoapServer server;
        server.enqueue(FakeReply::envelope(
            FakeAnswers::queryAnswer(QStringLiteral("IslemdeKalmisGeciciNumaraSil"), QStringLiteral("Silindi"))));
        ConsoleCapture console;
        QString shown, copied;
        lemdeKalmGeiciTescilNoSil(*dm, console, server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/GumrukWS")), {}, [&] {
            TfrmGeciciSil dialog(*dm, nullptr, report);
            shown = dialog.kullaniciModel()->displayText(0, 0);
            dialog.Edit1->setText(QStringLiteral("24P0001"));
            dialog.BitBtn3->click(); // copy the selected user
            copied = dialog.Edit2->text();
            dialog.BitBtn1->click(); // "&Tamam"
        });
        QCOMPARE(shown, kUser);
        QCOMPARE(copied, kUser);
        QCOMPARE(server.requestCount(), 1);
        const QByteArray body = server.lastRequest().body;
        QCOMPARE(sentParameter(body, QStringLiteral("KullaniciAdi")), kUser);
        QVERIFY(body.contains(kUser.toUtf8()));
        QVERIFY(!body.contains("\xEF\xBF\xBD")); // no replacement character on the wire
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestStoredTexts)
#include "tst_storedtexts.moc"
