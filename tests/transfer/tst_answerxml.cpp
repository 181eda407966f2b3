// Answers and stored declarations as XML, end to end through the run against one loopback fake
// of the customs services and of MEDOS: nested far deeper than anything the services send, they
// are unreadable XML with a red line, never a crash, and handled as any unreadable answer is;
// indented, their whitespace is kept exactly where an answer is written out.
#include "SendFixture.h"

#include "medos/MEDOSFrame.h"
#include "medos/MEDOS_BelgeIslemleri.h"
#include "medos/service20200427.h"

#include "platform/AnsiCodec.h"

#include <QtTest>

namespace {

// Request targets that the fake server records are matched against, one per service, so requestsTo
// can tell the control, registration and MEDOS calls apart.
const QString kKontrolPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/KontrolHizmetiWS");
const QString kTescilPath = QStringLiteral("/EXT/Gumruk/EGE/Provider/TescilWS");
// Taken from the service's own endpoint constant, so the MEDOS address set below and the count of
// MEDOS requests both use one path.
const QString kMedosPath = QString::fromLatin1(service20200427::EndpointPath);
// A fragment of the nesting error text. Every deep case looks for it as a substring of a console
// line, not as the whole message.
const QString kTooDeep = QStringLiteral("öğeler 256 düzeyden derin iç içe");

// A small stored declaration for the control send: credentials plus a BeyannameBilgi with two
// fields, well inside the nesting limit.
const QString kBeyanname = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<Gelen><RefID>R-1</RefID><KullaniciAdi>musavir</KullaniciAdi><Sifre>gizli</Sifre>"
    "<BeyannameBilgi><Beyanname_no>B-1</Beyanname_no><Kap_adedi>3</Kap_adedi></BeyannameBilgi></Gelen>");

// `depth` nested elements around a text.
QString nested(int depth)
{
    QString s;
    // Each level adds "<d>" (3 characters) and "</d>" (4), plus one for the text. Depth 2 gives
    // "<d><d>x</d></d>", which is 15 = 2*7+1 characters. The product is formed in qsizetype.
    s.reserve(qsizetype(depth) * 7 + 1);
    for (int i = 0; i < depth; ++i)
        s += QStringLiteral("<d>");
    s += QLatin1Char('x');
    for (int i = 0; i < depth; ++i)
        s += QStringLiteral("</d>");
    return s;
}

// A good answer of its service with the deep element beside what the program reads.
QString deepResponse(int depth)
{
    // Guid and Durum come before the deep element, so a reader that stopped after its fields would
    // succeed. The tests expect the whole answer to be rejected instead.
    return QStringLiteral("<Response><Guid>G-1</Guid><Durum>tamam</Durum>") + nested(depth) + QStringLiteral("</Response>");
}

QString medosAnswer(const QString &operation, const QString &extra = QString())
{
    // The answer element is the operation name plus "Response", in the urn:TobbMedos namespace.
    // Sonuc carries the escaped JSON status and Veri an empty object. extra lands after Veri, so
    // an empty extra gives a plain successful answer.
    return QStringLiteral("<%1Response xmlns=\"urn:TobbMedos\"><Sonuc>%2</Sonuc><Veri>{}</Veri>%3</%1Response>")
        .arg(operation, FakeAnswers::escape(QStringLiteral("{\"Durum\":\"Success\",\"Aciklama\":\"ok\"}")), extra);
}

int requestsTo(const FakeSoapServer &server, const QString &path)
{
    int n = 0;
    for (const RecordedRequest &r : server.requests())
        n += r.target == path.toLatin1() ? 1 : 0;
    return n;
}

// The debug dump of a text: ANSI lines with CR LF.
QByteArray dumpOf(const QString &xml)
{
    QByteArray out;
    // Every piece gets its own CR LF, the last one too. "a\nb" becomes "a\r\nb\r\n", and a text
    // with no newline ends in a single CR LF.
    for (const QString &line : xml.split(QLatin1Char('\n')))
        out += Ansi::fromUnicode(line) + "\r\n";
    return out;
}

bool hasLine(const ConsoleCapture &console, const QString &pane, const QString &renk, const QString &part)
{
    // Pane and colour must match exactly; the text only has to contain part.
    for (const ConsoleCapture::Line &l : console.lines)
        if (l.pane == pane && l.renk == renk && l.text.contains(part))
            return true;
    return false;
}

} // namespace

class TestAnswerXml : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deepAnswer_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("depth");
        // Three services by three depths gives nine rows, named like "control, 1000 levels".
        for (const char *call : {"control", "registration", "MEDOS"})
            for (const int depth : {1000, 50000, 1000000})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 levels").arg(QLatin1String(call)).arg(depth)))
                    << QString::fromLatin1(call) << depth;
    }

    // The control send stays at 10 (the next run sends it again), a registration answered
    // with 2xx goes to 16 and is not sent again, a MEDOS row stays queued with its certificate
    // untouched; each with a red line that names the nesting.
    void deepAnswer()
    {
        QFETCH(QString, call);
        QFETCH(int, depth);
        SendFixture f;
        if (call == QLatin1String("control")) {
            const int id = f.ekle(0, kBeyanname);
            f.rootCevap(QStringLiteral("Kontrol"), deepResponse(depth));
            f.execute(2);
            // Exactly one request: the unreadable answer is not retried within the same run.
            QCOMPARE(requestsTo(f.server, kKontrolPath), 1);
            QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 10);
            QCOMPARE(f.mesaj(id).value("WSSTATU").toInt(), 10);
            QCOMPARE(f.mesaj(id).value("WSSTATUSTR").toString(), QStringLiteral("eski"));
            QVERIFY(hasLine(f.console, QStringLiteral("GUMRUK"), QStringLiteral("KIRMIZI"), QStringLiteral("Mesaj gönderilemedi")));
            // The nesting detail appears as a black line in the same pane. On failure every
            // captured console line is printed to show what was written instead.
            QVERIFY2(hasLine(f.console, QStringLiteral("GUMRUK"), QStringLiteral("SIYAH"), kTooDeep),
                     qPrintable(f.satirlar().join(QLatin1Char('\n'))));

            // The second run gets a good answer. The same row is sent again, which raises the
            // count to two and moves the row to 17 with the new Guid.
            f.rootCevap(QStringLiteral("Kontrol"), FakeAnswers::rootResponse(QStringLiteral("G-2"), QStringLiteral("tamam")));
            f.execute(2);
            QCOMPARE(requestsTo(f.server, kKontrolPath), 2);
            QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 17);
            QCOMPARE(f.que(id).value("WSMQGUID").toString(), QStringLiteral("G-2"));
        } else if (call == QLatin1String("registration")) {
            SendFixture::Mesaj m;
            m.tipi = 1;
            m.statu = 12;
            // A type 1 row at status 12 with a 120-byte signature is the row this case sends to
            // the registration service.
            m.imza = QByteArray(120, 'S');
            const int id = f.ekle(m);
            f.rootCevap(QStringLiteral("Tescil"), deepResponse(depth));
            f.execute(2);
            QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 16);
            QCOMPARE(f.mesaj(id).value("WSSTATU").toInt(), 16);
            // No Guid could be read from the unreadable answer, so WSGUID stays empty even though
            // the row counts as sent.
            QCOMPARE(f.mesaj(id).value("WSGUID").toString(), QString());
            QVERIFY2(hasLine(f.console, QStringLiteral("GUMRUK"), QStringLiteral("KIRMIZI"),
                             QStringLiteral("HATA: Tescil cevabı okunamadı, mesaj gönderildi sayıldı (16): ")),
                     qPrintable(f.satirlar().join(QLatin1Char('\n'))));
            QVERIFY(hasLine(f.console, QStringLiteral("GUMRUK"), QStringLiteral("KIRMIZI"), kTooDeep));

            // If the row were sent again it would meet this dropped connection and be recorded.
            // The count staying at one shows it was not sent.
            f.server.enqueue(FakeReply::dropConnection());
            f.execute(2);
            QCOMPARE(requestsTo(f.server, kTescilPath), 1);
            QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 16);
        } else {
            DovrekSettings s = f.dm->settings();
            // Points MEDOS calls at the fake server; the settings are copied, changed and written
            // back.
            s.MEDOSAdres = f.server.url(kMedosPath);
            f.dm->setSettings(s);
            // The certificate starts at Statu 5 with a known text, so an untouched row can be told
            // apart from one the answer changed.
            f.exec(QStringLiteral("INSERT INTO MEDOS_ATRBelgesi (DOSYAID, BelgeSeri, BelgeSira, BelgeNo, Statu, SonucAciklama)"
                                  " VALUES (1, 'A', 1, 'Q1', 5, 'önceki')"));
            // The ATRID of the certificate row just inserted, bound into the queue row and the
            // checks below.
            const int belge = f.scalar(QStringLiteral("SELECT MAX(ATRID) FROM MEDOS_ATRBelgesi")).toInt();
            // A queued MEDOS message of type 321 for that certificate at Statu 40; its Statu after
            // the run shows whether it left the queue.
            f.exec(QStringLiteral("INSERT INTO MEDOS_MessageQue (MessageType, BelgeID, Statu, LOGINNAME, PASSWORD)"
                                  " VALUES (321, :ID, 40, '111', 'p')"),
                   {{QStringLiteral("ID"), belge}});
            // The dispatcher serves MEDOS rows for the run once its document operations are
            // registered and it is set as the run's certificate hook. All three steps come before
            // execute.
            MedosDispatcher d(*f.dm, f.console);
            RegisterBelgeIslemleri(d);
            f.run->hooks().certificates = &d;
            // The deep nesting sits inside the operation's answer element, after Veri, so Sonuc is
            // readable on its own.
            f.server.enqueue(FakeReply::envelope(medosAnswer(QStringLiteral("BelgeBilgi321"), nested(depth))));
            f.execute();
            QCOMPARE(requestsTo(f.server, kMedosPath), 1);
            // Reads one column of the certificate row. The column name is spliced into the SQL
            // text, so only the fixed names below are passed.
            auto certificate = [&](const char *column) {
                return f.scalar(QStringLiteral("SELECT %1 FROM MEDOS_ATRBelgesi WHERE ATRID = :ID").arg(QLatin1String(column)),
                                {{QStringLiteral("ID"), belge}});
            };
            QCOMPARE(certificate("Statu").toInt(), 5);
            QCOMPARE(certificate("SonucAciklama").toString(), QStringLiteral("önceki"));
            // The queue row keeps Statu 40, which is what lets the later run below pick it up
            // again.
            QCOMPARE(f.scalar(QStringLiteral("SELECT Statu FROM MEDOS_MessageQue")).toInt(), 40);
            QVERIFY(hasLine(f.console, QStringLiteral("MEDOS"), QStringLiteral("KIRMIZI"), QStringLiteral("Servis çağrılamadı.")));
            QVERIFY2(hasLine(f.console, QStringLiteral("MEDOS"), QStringLiteral("KIRMIZI"), QStringLiteral("HATA: ")),
                     qPrintable(f.console.texts(QStringLiteral("MEDOS")).join(QLatin1Char('\n'))));
            QVERIFY(hasLine(f.console, QStringLiteral("MEDOS"), QStringLiteral("KIRMIZI"), kTooDeep));

            // A later run serves the row.
            f.server.enqueue(FakeReply::envelope(medosAnswer(QStringLiteral("BelgeBilgi321"))));
            f.execute();
            QCOMPARE(requestsTo(f.server, kMedosPath), 2);
            // The good answer empties the queue, and SonucAciklama takes the Aciklama value "ok"
            // from the JSON in Sonuc.
            QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM MEDOS_MessageQue")).toInt(), 0);
            QCOMPARE(certificate("SonucAciklama").toString(), QStringLiteral("ok"));
        }
    }

    void deepDeclaration_data()
    {
        QTest::addColumn<int>("tipi");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("message");
        for (const int depth : {1000, 1000000}) {
            // Two depths by two kinds. Type 0 is checked for its whole message; type 3 only for
            // the nesting fragment.
            QTest::newRow(qPrintable(QStringLiteral("declaration control, %1 levels").arg(depth)))
                << 0 << depth << QStringLiteral("HATA: Beyanname XML okunamadı: 256 düzeyden derin iç içe eleman");
            QTest::newRow(qPrintable(QStringLiteral("line query, %1 levels").arg(depth))) << 3 << depth << kTooDeep;
        }
    }

    // A stored declaration nested too deep is not read: a red line, nothing sent, the row at 10.
    void deepDeclaration()
    {
        QFETCH(int, tipi);
        QFETCH(int, depth);
        QFETCH(QString, message);
        SendFixture f;
        // Type 0 stores a Gelen document; type 3 wraps one in Hat. Both carry the deep element
        // right after RefID.
        const QString xml = tipi == 0 ? QStringLiteral("<Gelen><RefID>R-1</RefID>") + nested(depth) + QStringLiteral("</Gelen>")
                                      : QStringLiteral("<Hat><Gelen><RefID>R-1</RefID>") + nested(depth)
                                            + QStringLiteral("</Gelen></Hat>");
        const int id = f.ekle(tipi, xml);
        f.execute(2);
        // No request at all: the declaration is rejected before anything reaches the fake server.
        QCOMPARE(f.server.requestCount(), 0);
        QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 10);
        QCOMPARE(f.mesaj(id).value("WSSTATU").toInt(), 10);
        QVERIFY2(hasLine(f.console, QStringLiteral("GUMRUK"), QStringLiteral("KIRMIZI"), message),
                 qPrintable(f.satirlar().join(QLatin1Char('\n'))));
    }

    // Indentation is read past where fields are read, and written out where an answer is
    // written out: "sonuc.xml" and the dump of a control answer, the dump of a data set.
    void indentedAnswersKeptExactly()
    {
        // An indented answer with blanks around the Durum value, to show that they survive both in
        // the stored message text and in the written files.
        const QString response = QStringLiteral("<Response>\n  <Guid>G-1</Guid>\n  <Durum> tamam </Durum>\n</Response>");
        {
            SendFixture f;
            // Debug on makes the run write the dump files that are read below.
            f.host->runChoices.gumrukServisDebug = true;
            const int id = f.ekle(0, kBeyanname);
            // The whitespace before and after the root element lies outside the answer element and
            // appears in neither written file.
            f.rootCevap(QStringLiteral("Kontrol"), QStringLiteral("\n  ") + response + QStringLiteral("\n"));
            f.execute(2);
            QCOMPARE(f.que(id).value("WSMQSTATU").toInt(), 17);
            QCOMPARE(f.mesaj(id).value("WSGUID").toString(), QStringLiteral("G-1"));
            // The blanks around the value are stored as read, not trimmed.
            QCOMPARE(f.mesaj(id).value("WSGONDERIMSONUCMESAJI").toString(), QStringLiteral(" tamam "));
            // As it stood, with the declaration of the namespace it is in.
            QString written = response;
            // "<Response" is nine characters long, so the namespace declaration is inserted right
            // after the element name.
            written.insert(9, QStringLiteral(" xmlns=\"%1\"").arg(QLatin1String(FakeAnswers::BizTalkIntegrationNs)));
            QCOMPARE(f.dosyaBaytlari(QStringLiteral("sonuc.xml")), bom(written.toUtf8()));
            QFile dump(f.debugDosyasi(QStringLiteral("Kontrol__REF-1.xml")));
            QVERIFY(dump.open(QIODevice::ReadOnly));
            // The dump is the same text as sonuc.xml, but in ANSI lines ending in CR LF, following
            // dumpOf.
            QCOMPARE(dump.readAll(), dumpOf(written));
        }

        RunFixture f;
        f.host->runChoices.gumrukServisDebug = true;
        RunFixture::Msg m;
        m.statu = 18;
        const int id = f.add(m);
        // The rows keep their own indentation and a Turkish text, so the dump can be checked for
        // whitespace and for the ANSI conversion.
        const QString rows = QStringLiteral("\n      <Table diffgr:id=\"Table1\" msdata:rowOrder=\"0\">\n        <Islem>Şu an</Islem>"
                                            "\n      </Table>\n    ");
        f.server.enqueue(FakeReply::envelope(FakeAnswers::queryAnswer(
            QStringLiteral("IslemSonucGetir"),
            QStringLiteral("\n  <xs:schema id=\"NewDataSet\" xmlns=\"\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>\n"
                           "  <diffgr:diffgram xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" "
                           "xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\">\n    <NewDataSet xmlns=\"\">")
                + rows + QStringLiteral("</NewDataSet>\n  </diffgr:diffgram>\n"))));
        // The status text is built from the row's Islem value after the prefix and status number.
        f.execute(4);
        QCOMPARE(f.server.requestCount(), 1);
        QCOMPARE(f.mesaj(id).value("WSSTATUSTR").toString(), QStringLiteral("İKA(18)D-Şu an"));
        // Dump files go in a folder named after today's date in yyyy.MM.dd form.
        const QString day = QDate::currentDate().toString(QStringLiteral("yyyy.MM.dd"));
        QFile dump(QDir(f.app.path()).filePath(QStringLiteral("GumrukServisDebug/%1/IslemSonucGetir__G-1.xml").arg(day)));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        // The dump holds only the NewDataSet element. The diffgr and msdata declarations of its
        // ancestors are written onto it before its own xmlns="", and the indented rows between
        // them are kept exactly.
        QCOMPARE(dump.readAll(),
                 dumpOf(QStringLiteral("<NewDataSet xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\" "
                                       "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" xmlns=\"\">")
                        + rows + QStringLiteral("</NewDataSet>")));
    }
};

// A test main without a GUI application object.
QTEST_GUILESS_MAIN(TestAnswerXml)
#include "tst_answerxml.moc"
