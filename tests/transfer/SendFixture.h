/*
 * Extends the run fixture with the send and registration phases installed and the other customs
 * services' addresses on the same fake. It adds builders for messages that carry XML, plus helpers
 * that read back files, console lines and request bodies.
 */
#pragma once
// The send phases in a real run (mode 2: send and signed registration only) on a data module
// with the current schema, against one loopback fake that plays every customs service.
#include "RunFixture.h"

#include "transfer/GonderimFazi.h"
#include "transfer/TescilFazi.h"

#include <QDate>
#include <QDir>
#include <QFile>

struct SendFixture : RunFixture
{
    SendFixture()
    {
        addresses.KontrolHizmetiWSAdres = server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS"));
        addresses.TescilHizmetiWSAdres = server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/TescilWS"));
        addresses.HatBildirWSAdres = server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/HatBildirWS"));
        addresses.GumrukIdareleriNotlariWSAdres = server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/GumrukIdareleriNotlariWS"));
        // The send and signed-registration phases are bound to their functions before any test
        // runs.
        run->setPhase(RunPhase::Send, GonderimFazi);
        run->setPhase(RunPhase::SignedRegistration, TescilFazi);
    }

    struct Mesaj
    {
        int tipi = 0;
        // Queued messages start at state 10, unlike the run fixture's 17.
        int statu = 10;
        QString xml;
        QVariant imza; // WSIMZALANMISXML: bytes, or null
        int yeniSistem = 0;
    };
    // A queued message of kind `tipi` with its XML.
    int ekle(int tipi, const QString &xml, int yeniSistem = 0)
    {
        Mesaj m;
        m.tipi = tipi;
        m.xml = xml;
        m.yeniSistem = yeniSistem;
        return ekle(m);
    }

    // A message row with its queue row (same key); the message starts with the texts "eski".
    int ekle(const Mesaj &m)
    {
        // The message and its queue row share the key from the fixture's counter, and the queue
        // row repeats kind and state; the guid starts empty.
        const int id = next++;
        exec(QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, DOSYAID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU,"
                            " WSSTATUSTR, WSGONDERIMSONUCMESAJI, WSGUID, WSMESAJXML, WSIMZALANMISXML,"
                            " WSYENISISTEMMESAJTIPI)"
                            " VALUES (:ID, 1, :TIPI, :REF, 'EDI77', 'pw77', :STATU, 'eski', 'eski sonuç', '', :XML, :IMZA, :YENI)"),
             {{QStringLiteral("ID"), id}, {QStringLiteral("TIPI"), m.tipi},
              {QStringLiteral("REF"), QStringLiteral("REF-%1").arg(id)}, {QStringLiteral("STATU"), m.statu},
              {QStringLiteral("XML"), m.xml}, {QStringLiteral("IMZA"), m.imza}, {QStringLiteral("YENI"), m.yeniSistem}});
        queEkle(id, id, m.tipi, m.statu);
        return id;
    }
    void queEkle(int id, int mesajId, int tipi, int statu)
    {
        // A queue row with an empty guid, a fixed queue time and every flag off; callers may pass
        // a message key other than its own to point it at another message.
        exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU, WSMQTIPI,"
                            " WSMQMESAJZAMANI, WSMQTESCILSORGULA, WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL,"
                            " WSMQGECICITESCILIPTAL)"
                            " VALUES (:ID, :MID, :REF, '', :STATU, :TIPI, '2024-03-06 09:00:00', 0, 0, 0)"),
             {{QStringLiteral("ID"), id}, {QStringLiteral("MID"), mesajId},
              {QStringLiteral("REF"), QStringLiteral("REF-%1").arg(id)}, {QStringLiteral("STATU"), statu},
              {QStringLiteral("TIPI"), tipi}});
    }

    // The BizTalk answer of an operation: <opResponse><ns0:Root>content</ns0:Root></opResponse>.
    void rootCevap(const QString &operation, const QString &content)
    {
        server.enqueue(FakeReply::envelope(FakeAnswers::rootAnswer(operation + QStringLiteral("Response"), content)));
    }

    QString dosya(const QString &name) const { return QDir(app.path()).filePath(name); }
    QByteArray dosyaBaytlari(const QString &name) const
    {
        QFile f(dosya(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool dosyaVar(const QString &name) const { return QFile::exists(dosya(name)); }
    QString debugDosyasi(const QString &name) const
    {
        const QDate d = QDate::currentDate();
        // The folder is named by today's date at the time of the call: for a.xml on 7 March 2024
        // it gives GumrukServisDebug/2024.03.07/a.xml under the application folder.
        return QDir(app.path()).filePath(QStringLiteral("GumrukServisDebug/%1/%2").arg(d.toString(QStringLiteral("yyyy.MM.dd")), name));
    }

    // "RENK|text" of every customs console line.
    QStringList satirlar() const
    {
        QStringList out;
        for (const ConsoleCapture::Line &l : console.lines)
            if (l.pane == QLatin1String("GUMRUK"))
                out.append(l.renk + QLatin1Char('|') + l.text);
        return out;
    }

    // The XML inside soap:Body of a request, as sent.
    static QString govde(const RecordedRequest &r)
    {
        const QString s = r.bodyText();
        const int a = s.indexOf(QStringLiteral("<soap:Body>"));
        const int b = s.lastIndexOf(QStringLiteral("</soap:Body>"));
        // Missing tags, or a closing tag before the opening one, give an empty string; otherwise
        // the text between the first opening and the last closing tag is returned.
        if (a < 0 || b < a)
            return QString();
        // Eleven is the length of <soap:Body>, skipped so that only the inner XML remains.
        return s.mid(a + 11, b - a - 11);
    }
};

// Registers FakeReply with the meta-type system so it can be held in a QVariant, as QTest data
// columns need.
Q_DECLARE_METATYPE(FakeReply)

inline QByteArray bom(const QByteArray &utf8) { return QByteArray("\xEF\xBB\xBF") + utf8; }
