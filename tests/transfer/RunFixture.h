#pragma once
// A send/receive run on a real data module (SQLite, current schema) against a loopback fake
// of the customs query service, with a window stand-in that refreshes the counters the way
// the window does (reconnect, then count).
#include "support/ConsoleCapture.h"
#include "support/FakeSoapServer.h"
#include "support/FixtureDb.h"

#include "data/DataModule1.h"
#include "platform/db/Dataset.h"
#include "transfer/Handshake.h"
#include "transfer/RunState.h"
#include "transfer/ServiceAddresses.h"
#include "transfer/TransferRun.h"

#include <QDomDocument>
#include <QVariantMap>
#include <QtTest>

#include <memory>

struct WindowStandIn : SchedulerHost
{
    TDM1 &dm;
    ConsoleSink &console;
    RunChoices runChoices;
    CounterTexts texts{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
    QList<int> progress;
    QList<bool> lamps;
    int counterRefreshes = 0;
    bool reconnect = true;

    WindowStandIn(TDM1 &d, ConsoleSink &c) : dm(d), console(c) {}
    // Counts each call; with reconnect on it reopens the database first, and when the connection
    // is down the texts keep their earlier values.
    void refreshCounters() override
    {
        ++counterRefreshes;
        if (reconnect)
            dm.OpenTarvoDB(console);
        if (!dm.TarvoDB.connected())
            return;
        const QueueCounts c = CountQueues(dm);
        texts.gidecek = QString::number(c.gidecek);
        texts.guid = QString::number(c.guid);
        texts.cevap = QString::number(c.cevap);
    }
    // The dataset is closed and reopened to requery, then closed again so it is not left open
    // between refreshes; only the medos text changes.
    void refreshMedosCounter() override
    {
        if (!dm.TarvoDB.connected())
            return;
        dm.DsMEDOS_MessageQue.close();
        dm.DsMEDOS_MessageQue.open();
        texts.medos = QString::number(dm.DsMEDOS_MessageQue.recordCount());
        dm.DsMEDOS_MessageQue.close();
    }
    RunChoices choices() const override { return runChoices; }
    void setProgressMax(int) override {}
    // Each call is recorded in order, so a test can check the sequence of progress positions and
    // lamp states.
    void setProgress(int pos) override { progress.append(pos); }
    void setRunLamp(bool running) override { lamps.append(running); }
    QString replyCheckPeriodText() const override { return QStringLiteral("15"); }
    void runEntry() override {}
};

// The operation element of a request body: its name and parameters in order.
struct SentCall
{
    QString operation;
    QStringList names, values;
    QByteArray soapAction;
};

inline SentCall sentCall(const RecordedRequest &r)
{
    SentCall c;
    c.soapAction = r.header("SOAPAction");
    QDomDocument doc;
    if (!doc.setContent(r.body, true))
        return c;
    // The parse is namespace-aware, so localName works, and the walk skips a Header to stop at
    // Body. Without a Body the null element yields an empty operation and no parameters; an
    // unparsable body leaves only soapAction set.
    QDomElement body = doc.documentElement().firstChildElement();
    while (!body.isNull() && body.localName() != QLatin1String("Body"))
        body = body.nextSiblingElement();
    const QDomElement op = body.firstChildElement();
    c.operation = op.localName();
    for (QDomElement p = op.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
        c.names.append(p.localName());
        c.values.append(p.text());
    }
    return c;
}

// "Op(v1, v2, ...)" of every request the fake received, in order.
inline QStringList sentCalls(const FakeSoapServer &server)
{
    QStringList out;
    for (const RecordedRequest &r : server.requests()) {
        const SentCall c = sentCall(r);
        // Parameter names are dropped: an operation Sorgula sent with values 5 and abc gives
        // "Sorgula(5, abc)".
        out.append(c.operation + QLatin1Char('(') + c.values.join(QStringLiteral(", ")) + QLatin1Char(')'));
    }
    return out;
}

struct RunFixture
{
    TempAppDir app{TempAppDir::Contents::CurrentSchema};
    std::unique_ptr<TDM1> dm;
    ConsoleCapture console;
    FakeSoapServer server;
    RunState state;
    ServiceAddresses addresses;
    // Declared after the members it references, and run after host, so destruction in reverse
    // order tears down run first and the data module after both.
    std::unique_ptr<WindowStandIn> host;
    std::unique_ptr<TransferRun> run;

    RunFixture()
    {
        // The data module comes from the temporary application folder, the earliest member and so
        // already constructed.
        dm = app.createDataModule();
        host = std::make_unique<WindowStandIn>(*dm, console);
        addresses.BeyannameSorgulamaWSAdres = server.url(QStringLiteral("/EXT/Gumruk/EGE/Provider/GumrukWS"));
        // The callback reads host->texts each time it is called, so the run sees whatever the last
        // refresh wrote.
        run = std::make_unique<TransferRun>(*dm, console, *host, state, addresses, [this] { return host->texts; });
        // Seed rows: file 1, which every message added here points to, and the DOVREK and
        // PROGRAMSTATUS rows that appInUse and dovrekProc read, both starting at 0.
        exec(QStringLiteral("INSERT INTO DOSYALAR (DOSYAID) VALUES (1)"));
        exec(QStringLiteral("INSERT INTO DOVREK (DOVREKIP, DOVREKIPPORT, DOVREKPROC) VALUES ('127.0.0.1', 40410, 0)"));
        exec(QStringLiteral("INSERT INTO PROGRAMSTATUS (NAME, APPINUSE) VALUES ('Dovrek', 0)"));
    }

    void exec(const QString &sql, const QVariantMap &params = {})
    {
        // Each map entry binds the parameter of the same name; the statement runs without reading
        // a result.
        Dataset q(&dm->TarvoDB, QStringLiteral("q"), {sql});
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.execSql();
    }

    // A row of `table` with these columns; returns its ROWID (the key of an identity table).
    int insert(const QString &table, QVariantMap values)
    {
        QStringList cols, params;
        for (auto it = values.begin(); it != values.end(); ++it) {
            cols.append(it.key());
            params.append(QLatin1Char(':') + it.key());
        }
        // The map's keys serve as both column and parameter names in the map's sorted order, so
        // the two lists stay aligned: {B: 1, A: 2} on T gives INSERT INTO T (A,B) VALUES (:A,:B).
        exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, cols.join(QLatin1Char(',')), params.join(QLatin1Char(','))),
             values);
        // The largest ROWID in the table, which is the new row's when no row with a higher one is
        // there.
        return scalar(QStringLiteral("SELECT MAX(ROWID) FROM ") + table).toInt();
    }

    QVariant scalar(const QString &sql, const QVariantMap &params = {})
    {
        Dataset q(&dm->TarvoDB, QStringLiteral("s"), {sql});
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.open();
        // The first column of the first row, or a null QVariant when nothing matches, which toInt
        // turns into 0 in the helpers below.
        return q.isEmpty() ? QVariant() : q.value(q.fieldNames().first());
    }

    struct Msg
    {
        int tipi = 0;
        int statu = 17;
        QString guid = QStringLiteral("G-1");
        QString queGuid;       // WSMQGUID; "=" copies guid
        bool tescilSorgula = false;
        bool iptal = false;
        QString gumrukKodu, musavirRef;
        int sorguSayac = 0;
        // An empty time binds null, so the queue's time column becomes NULL rather than an empty
        // string.
        QString sentAt = QStringLiteral("2024-03-07 10:15:00");
        QString queuedAt = QStringLiteral("2024-03-06 09:00:00");
    };

    // A message with its queue row; returns the message key (the queue key is the same).
    int add(const Msg &m)
    {
        // The key comes from the shared counter and serves both rows, the queue row pointing back
        // through WSMQWSMESAJID: the first call gives key 1 and reference REF-1 in both.
        const int id = next++;
        exec(QStringLiteral("INSERT INTO WSMESAJ (WSMESAJID, DOSYAID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU,"
                            " WSSTATUSTR, WSGUID, WSSORGUSAYAC, WSTESCILSORGULASAYAC, WSTESCILSORGULA,"
                            " WSSONUCLANMAMISISLEMDEKIMESAJIPTAL, WSGUMRUKKODU, WSMUSAVIRREFERANSI, WSYENISISTEMMESAJTIPI)"
                            " VALUES (:ID, 1, :TIPI, :REF, 'EDI77', 'pw77', :STATU, 'eski', :GUID, :SAYAC, 0, :TS, :IP,"
                            " :GK, :MR, 0)"),
             {{QStringLiteral("ID"), id}, {QStringLiteral("TIPI"), m.tipi},
              {QStringLiteral("REF"), QStringLiteral("REF-%1").arg(id)}, {QStringLiteral("STATU"), m.statu},
              {QStringLiteral("GUID"), m.guid}, {QStringLiteral("SAYAC"), m.sorguSayac},
              {QStringLiteral("TS"), m.tescilSorgula}, {QStringLiteral("IP"), m.iptal},
              {QStringLiteral("GK"), m.gumrukKodu}, {QStringLiteral("MR"), m.musavirRef}});
        exec(QStringLiteral("INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU, WSMQTIPI,"
                            " WSMQMESAJZAMANI, WSMQMESAJGONDERIMZAMANI, WSMQTESCILSORGULA,"
                            " WSMQSONUCLANMAMISISLEMDEKIMESAJIPTAL, WSMQGECICITESCILIPTAL)"
                            " VALUES (:ID, :ID, :REF, :GUID, :STATU, :TIPI, :QAT, :SAT, :TS, :IP, 0)"),
             {{QStringLiteral("ID"), id}, {QStringLiteral("REF"), QStringLiteral("REF-%1").arg(id)},
              {QStringLiteral("GUID"), m.queGuid == QLatin1String("=") ? m.guid : m.queGuid},
              {QStringLiteral("STATU"), m.statu}, {QStringLiteral("TIPI"), m.tipi},
              {QStringLiteral("QAT"), m.queuedAt.isEmpty() ? QVariant() : QVariant(m.queuedAt)},
              {QStringLiteral("SAT"), m.sentAt.isEmpty() ? QVariant() : QVariant(m.sentAt)},
              {QStringLiteral("TS"), m.tescilSorgula}, {QStringLiteral("IP"), m.iptal}});
        return id;
    }

    QVariantMap row(const QString &table, const QString &key, int id) { return FixtureDb::row(dm->TarvoDB, table, key, id); }
    QVariantMap mesaj(int id) { return row(QStringLiteral("WSMESAJ"), QStringLiteral("WSMESAJID"), id); }
    QVariantMap que(int id) { return row(QStringLiteral("WSMESAJQUE"), QStringLiteral("WSMESAJQUEID"), id); }
    int appInUse() { return scalar(QStringLiteral("SELECT APPINUSE FROM PROGRAMSTATUS WHERE NAME = 'Dovrek'")).toInt(); }
    // Ordering by DOVREKID returns the first row's value when several exist.
    int dovrekProc() { return scalar(QStringLiteral("SELECT DOVREKPROC FROM DOVREK ORDER BY DOVREKID")).toInt(); }

    // One item of a list answer.
    static FakeAnswers::Item li(const QString &ref, const QString &guid, const QString &durum,
                                const QString &optime = QStringLiteral("2024-03-07T10:20:00"))
    {
        return FakeAnswers::listItem(ref, guid, durum, optime);
    }
    void answer(const QString &operation, const QList<FakeAnswers::Item> &items)
    {
        server.enqueue(FakeReply::envelope(FakeAnswers::dataSetAnswer(operation, items)));
    }

    void execute(int mode = 0)
    {
        host->runChoices.runMode = mode;
        run->execute();
    }

    // Starts at 1 and grows by one per added message; add and the derived fixtures' builders draw
    // from it, so the keys they make do not repeat.
    int next = 1;
};

inline bool flag(const QVariantMap &m, const char *field)
{
    // A missing or null field counts as false; anything whose integer value is nonzero counts as
    // true.
    const QVariant v = m.value(QString::fromLatin1(field));
    return !v.isNull() && v.toInt() != 0;
}
