#pragma once
// What the run benchmarks share: queue rows at status 17, and a minimal loopback fake of the
// customs query service: one request per connection, answered at once from its operation
// (IslemSorgula3: the row is correct, or the list given; anything else: the stored result), on
// a thread of its own; it keeps the time it spends.
#include "platform/db/Database.h"
#include "platform/db/Dataset.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace bench {

inline QByteArray envelope(const QString &body)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                           "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>")
            + body + QStringLiteral("</soap:Body></soap:Envelope>"))
        .toUtf8();
}

inline QString dataSet(const QString &op, const QString &items)
{
    return QStringLiteral("<%1Response xmlns=\"http://tempuri.org/\"><%1Result>"
                          "<xs:schema id=\"NewDataSet\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>"
                          "<diffgr:diffgram xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\">"
                          "<NewDataSet xmlns=\"\">%2</NewDataSet></diffgr:diffgram></%1Result></%1Response>")
        .arg(op, items);
}

inline QString esc(QString s)
{
    return s.replace(QLatin1Char('&'), QStringLiteral("&amp;")).replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

// A minimal loopback HTTP server on its own thread: one request per connection, answered at
// once; it keeps the time it spends per connection.
class InstantFake
{
public:
    // `result`: the whole HTTP body of every answer but IslemSorgula3 (empty: a result with one
    // "sonuc" reply); `list`: the whole HTTP body of the IslemSorgula3 answers (empty: one row of
    // the queried reference, correct).
    explicit InstantFake(QByteArray result = QByteArray(), QByteArray list = QByteArray())
        : m_result(std::move(result)), m_list(std::move(list))
    {
        // Not inherited by the program the benchmark starts: it must not hold the port open.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
        if (m_result.isEmpty()) {
            const QString reply = esc(QStringLiteral("<?xml version=\"1.0\"?><sonuc><Beyanname_no>24340100EX000001</Beyanname_no>"
                                                     "<Tescil_tarihi>07.03.2024</Tescil_tarihi><Hatalar/></sonuc>"));
            m_result = envelope(dataSet(QStringLiteral("IslemSonucGetir"),
                                        QStringLiteral("<Table><GidenXML>%1</GidenXML><GelenXML>&lt;Gelen/&gt;</GelenXML></Table>")
                                            .arg(reply)));
        }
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
            const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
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
            if (in.contains("IslemSorgula3") && !m_list.isEmpty()) {
                body = m_list;
            } else if (in.contains("IslemSorgula3")) {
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
            for (qsizetype sent = 0; sent < out.size();) {
                const ssize_t n = ::send(c, out.constData() + sent, size_t(out.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
            ::close(c);
            m_busyNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
            ++m_requests;
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    QByteArray m_result;
    QByteArray m_list;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_busyNs{0};
    std::atomic<int> m_requests{0};
};

// Rows 1..rows in WSMESAJ and WSMESAJQUE at status 17, each with its GUID, in one transaction.
inline void queueRowsAtStatus17(Database &db, int rows)
{
    db.qt().transaction();
    Dataset ins(&db, QStringLiteral("ins"), {QStringLiteral(
        "INSERT INTO WSMESAJ (WSMESAJID, WSTIPI, WSREFID, WSEDIKODU, WSPASSWORD, WSSTATU, WSGUID, WSSORGUSAYAC)"
        " VALUES (:ID, 0, :REF, 'EDI', 'pw', 17, :GUID, 0)")});
    Dataset insQ(&db, QStringLiteral("insq"), {QStringLiteral(
        "INSERT INTO WSMESAJQUE (WSMESAJQUEID, WSMQWSMESAJID, WSMQREFID, WSMQGUID, WSMQSTATU, WSMQTIPI,"
        " WSMQMESAJGONDERIMZAMANI) VALUES (:ID, :ID, :REF, :GUID, 17, 0, '2024-03-07 10:15:00')")});
    for (int i = 1; i <= rows; ++i) {
        const QString ref = QStringLiteral("REF-%1").arg(i);
        for (Dataset *d : {&ins, &insQ}) {
            d->setParam(QStringLiteral("ID"), i);
            d->setParam(QStringLiteral("REF"), ref);
            d->setParam(QStringLiteral("GUID"), QStringLiteral("G-") + ref);
            d->execSql();
        }
    }
    db.qt().commit();
}

} // namespace bench
