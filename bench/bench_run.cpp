// One send/receive run over 1,000 queue rows at status 17 against a loopback fake of the
// query service that answers at once: each row is asked for its state (correct), then its
// result is fetched and stored (status 20). Prints the program's own time per row: the
// run's total time minus the time the fake spent serving the requests. The database has the
// program's own settings (WAL journal, a full sync at every commit).
#include "support/ConsoleCapture.h"
#include "support/FixtureDb.h"

#include "app/Handshake.h"
#include "app/RunState.h"
#include "app/ServiceAddresses.h"
#include "data/DataModule1.h"
#include "platform/db/Dataset.h"
#include "transfer/TransferRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kRows = 1000;

QByteArray envelope(const QString &body)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>")
            + body + QStringLiteral("</soap:Body></soap:Envelope>"))
        .toUtf8();
}

QString dataSet(const QString &op, const QString &items)
{
    return QStringLiteral("<%1Response xmlns=\"http://tempuri.org/\"><%1Result>"
                          "<xs:schema id=\"NewDataSet\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>"
                          "<diffgr:diffgram xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\">"
                          "<NewDataSet xmlns=\"\">%2</NewDataSet></diffgr:diffgram></%1Result></%1Response>")
        .arg(op, items);
}

QString esc(QString s)
{
    return s.replace(QLatin1Char('&'), QStringLiteral("&amp;")).replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

// A minimal loopback HTTP server on its own thread: one request per connection, answered at
// once; it keeps the time it spends per connection.
class InstantFake
{
public:
    InstantFake()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_fd, 64);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        const QString reply = esc(QStringLiteral("<?xml version=\"1.0\"?><sonuc><Beyanname_no>24340100EX000001</Beyanname_no>"
                                                 "<Tescil_tarihi>07.03.2024</Tescil_tarihi><Hatalar/></sonuc>"));
        m_result = envelope(dataSet(QStringLiteral("IslemSonucGetir"),
                                    QStringLiteral("<Table><GidenXML>%1</GidenXML><GelenXML>&lt;Gelen/&gt;</GelenXML></Table>")
                                        .arg(reply)));
        m_thread = std::thread([this] { serve(); });
    }
    ~InstantFake()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    quint16 port() const { return m_port; }
    double busySeconds() const { return m_busyNs.load() / 1e9; }
    int requests() const { return m_requests.load(); }

private:
    void serve()
    {
        static const QRegularExpression refRe(QStringLiteral("<[^>]*RefID>([^<]*)<"));
        while (!m_stop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            const auto t0 = std::chrono::steady_clock::now();
            QByteArray in;
            char buf[16384];
            qsizetype need = -1;
            while (true) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, n);
                const qsizetype headEnd = in.indexOf("\r\n\r\n");
                if (headEnd >= 0 && need < 0) {
                    const QByteArray head = in.left(headEnd).toLower();
                    const qsizetype cl = head.indexOf("content-length:");
                    const int length = cl < 0 ? 0 : head.mid(cl + 15, head.indexOf('\r', cl) - cl - 15).trimmed().toInt();
                    need = headEnd + 4 + length;
                }
                if (need >= 0 && in.size() >= need)
                    break;
            }
            QByteArray body;
            if (in.contains("IslemSorgula3")) {
                const QString ref = refRe.match(QString::fromUtf8(in)).captured(1);
                body = envelope(dataSet(QStringLiteral("IslemSorgula3"),
                                        QStringLiteral("<Table><RefID>%1</RefID><GUID>G-%1</GUID><Durum>1</Durum>"
                                                       "<Optime>2024-03-07T10:20:00</Optime></Table>")
                                            .arg(ref)));
            } else {
                body = m_result;
            }
            const QByteArray out = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            ::send(c, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
            ::close(c);
            m_busyNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
            ++m_requests;
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    QByteArray m_result;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_busyNs{0};
    std::atomic<int> m_requests{0};
};

struct Host : SchedulerHost
{
    TDM1 &dm;
    ConsoleSink &console;
    CounterTexts texts;
    Host(TDM1 &d, ConsoleSink &c) : dm(d), console(c) {}
    void refreshCounters() override
    {
        dm.OpenTarvoDB(console);
        const QueueCounts c = CountQueues(dm);
        texts = {QString::number(c.gidecek), QString::number(c.guid), QString::number(c.cevap), QStringLiteral("0")};
    }
    void refreshMedosCounter() override {}
    RunChoices choices() const override { return {}; }
    void setProgressMax(int) override {}
    void setProgress(int) override {}
    void setRunLamp(bool) override {}
    QString replyCheckPeriodText() const override { return QStringLiteral("15"); }
    void runEntry() override {}
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    std::unique_ptr<TDM1> dm = dir.createDataModule();
    ConsoleCapture console;

    dm->TarvoDB.qt().transaction();
    Dataset ins(&dm->TarvoDB, QStringLiteral("ins"), {QStringLiteral(
        "INSERT INTO WSMESAJ (WSMESAJID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU, WSGUID, WSSORGUSAYAC)"
        " VALUES (:ID, 0, :REF, 'EDI', 'pw', 17, :GUID, 0)")});
    Dataset insQ(&dm->TarvoDB, QStringLiteral("insq"), {QStringLiteral(
        "INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU, WSMQTIPI,"
        " WSMQMESAJGONDERIMZAMANI) VALUES (:ID, :ID, :REF, :GUID, 17, 0, '2024-03-07 10:15:00')")});
    for (int i = 1; i <= kRows; ++i) {
        const QString ref = QStringLiteral("REF-%1").arg(i);
        for (Dataset *d : {&ins, &insQ}) {
            d->setParam(QStringLiteral("ID"), i);
            d->setParam(QStringLiteral("REF"), ref);
            d->setParam(QStringLiteral("GUID"), QStringLiteral("G-") + ref);
            d->execSql();
        }
    }
    dm->TarvoDB.qt().commit();
    dm->TarvoDB.exec(QStringLiteral("INSERT INTO DOVREK (DOVREKPROC) VALUES (1)"));

    InstantFake fake;
    ServiceAddresses addresses;
    addresses.BeyannameSorgulamaWSAdres = QStringLiteral("http://127.0.0.1:%1/EXT/Gumruk/EGE/Provider/GumrukWS").arg(fake.port());
    RunState state;
    Host host(*dm, console);
    TransferRun run(*dm, console, host, state, addresses, [&] { return host.texts; });

    QElapsedTimer t;
    t.start();
    run.execute();
    const double total = t.nsecsElapsed() / 1e9;

    Dataset left(&dm->TarvoDB, QStringLiteral("left"), {QStringLiteral("SELECT COUNT(*) AS N FROM WSMESAJQUE")});
    left.open();
    Dataset done(&dm->TarvoDB, QStringLiteral("done"), {QStringLiteral("SELECT COUNT(*) AS N FROM WSMESAJ WHERE WSSTATU = 20")});
    done.open();
    const double own = total - fake.busySeconds();
    std::printf("rows: %d, requests: %d, results stored: %d, rows left in the queue: %d\n", kRows, fake.requests(),
                done.asInteger(QStringLiteral("N")), left.asInteger(QStringLiteral("N")));
    std::printf("total: %.3f s, fake: %.3f s, program: %.3f s\n", total, fake.busySeconds(), own);
    std::printf("program time per row: %.3f ms (limit 3 ms)\n", own * 1000.0 / kRows);
    return 0;
}
