// Memory of one large data-set answer: a loopback fake of the customs query service answers
// with a data set of about 50 MB, and a child process of its own makes the query through the
// program's query path (GumrukQuery, as the phases call it, with the debug dump and the overtime
// log off) and reads the items as the phases do. Prints the child's peak resident set, its
// resident set once the answer is done with, and the CPU time of the query, for six shapes of
// answer: IslemSonucGetir with many small status rows, many error rows with longer texts, many
// reply items, or one reply item that holds a single large reply, the status rows also indented
// (whitespace between elements); and the operation list of IslemSorgula3 with 330,001 rows.
// Arguments: the shapes to run ("status", "indented", "error", "reply", "one", "list"); none:
// all six.
#include "InstantFake.h"
#include "support/FixtureDb.h"

#include "data/DataModule1.h"
#include "platform/Errors.h"
#include "transfer/GumrukQuery.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <ctime>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr qsizetype kAnswerBytes = 50ll * 1024 * 1024;
constexpr double kLimitMb = 400.0;
constexpr double kAfterLimitMb = 150.0;
constexpr int kListRows = 330001;

// The process's resident set now, in MB.
double residentMb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

QByteArray hata(int k)
{
    return QStringLiteral("<Hata><Hata_kodu>%1</Hata_kodu><Hata_aciklamasi>Kalem %1: Gümrük kıymeti ile fatura "
                          "tutarı uyuşmuyor; İhracatçı beyanı ve menşe şahadetnamesi eksik.</Hata_aciklamasi></Hata>")
        .arg(k)
        .toUtf8();
}

QByteArray escaped(const QByteArray &xml)
{
    QByteArray s = xml;
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
}

QByteArray reply(int no, int errors)
{
    QByteArray xml = "<?xml version=\"1.0\"?><sonuc><Beyanname_no>24340100EX" + QByteArray::number(no).rightJustified(6, '0')
        + "</Beyanname_no><Tescil_tarihi>07.03.2024</Tescil_tarihi><Hatalar>";
    for (int k = 1; k <= errors; ++k)
        xml += hata(k);
    return xml + "</Hatalar></sonuc>";
}

QByteArray item(int row, const QByteArray &fields)
{
    return "<Table diffgr:id=\"Table" + QByteArray::number(row + 1) + "\" msdata:rowOrder=\"" + QByteArray::number(row)
        + "\">" + fields + "</Table>";
}

QByteArray replyItem(int row, const QByteArray &giden)
{
    const QByteArray gelen = escaped("<Gelen><RefID>REF-" + QByteArray::number(row)
                                     + "</RefID><KullaniciAdi>EDI</KullaniciAdi></Gelen>");
    return item(row, "<GidenXML>" + escaped(giden) + "</GidenXML><GelenXML>" + gelen + "</GelenXML>");
}

enum class Shape { StatusItems, IndentedStatusItems, ErrorItems, ReplyItems, OneReply, ListItems };

// The reference the list query asks for: the last row of the list.
const QString kListRefId = QStringLiteral("REF-%1").arg(kListRows);

// A row of the operation list as the service writes it.
QByteArray listItem(int row)
{
    const QByteArray ref = "REF-" + QByteArray::number(row + 1);
    return item(row, "<RefID>" + ref + "</RefID><GUID>G-" + ref
                         + "</GUID><Durum>1</Durum><Optime>2024-03-07T10:20:00.000</Optime>");
}

QByteArray statusItem(int row)
{
    return item(row, "<Islem>" + QStringLiteral("Kalem %1 işlendi, beyanname kontrol edildi").arg(row).toUtf8()
                         + "</Islem><Tarih>2024-03-07T10:20:00+03:00</Tarih><Kod>18</Kod>");
}

// The same rows as a serializer that indents writes them.
QByteArray indentedStatusItem(int row)
{
    return "\n    <Table diffgr:id=\"Table" + QByteArray::number(row + 1) + "\" msdata:rowOrder=\"" + QByteArray::number(row)
        + "\">\n      <Islem>" + QStringLiteral("Kalem %1 işlendi, beyanname kontrol edildi").arg(row).toUtf8()
        + "</Islem>\n      <Tarih>2024-03-07T10:20:00+03:00</Tarih>\n      <Kod>18</Kod>\n    </Table>";
}

QByteArray errorItem(int row)
{
    QString text = QStringLiteral("Kalem %1: ").arg(row);
    for (int k = 1; k <= 5; ++k)
        text += QStringLiteral("Gümrük kıymeti ile fatura tutarı uyuşmuyor (%1); İhracatçı beyanı eksik. ").arg(k);
    return item(row, "<Hata>" + text.toUtf8() + "</Hata><HataKodu>" + QByteArray::number(1000 + row % 500)
                         + "</HataKodu><Tarih>2024-03-07T10:20:00+03:00</Tarih>");
}

QByteArray columns(const QList<QByteArray> &names)
{
    QByteArray out;
    for (const QByteArray &n : names)
        out += "<xs:element name=\"" + n + "\" type=\"xs:string\" minOccurs=\"0\"/>";
    return out;
}

// The whole HTTP body: the .NET data set (schema, then the diffgram); of IslemSonucGetir: a
// status item and further items of the shape, about kAnswerBytes in all; of IslemSorgula3:
// kListRows rows.
QByteArray answer(Shape shape)
{
    const bool list = shape == Shape::ListItems;
    const QByteArray op = list ? "IslemSorgula3" : "IslemSonucGetir";
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body><"
        + op + "Response xmlns=\"http://tempuri.org/\"><" + op
        + "Result><xs:schema id=\"NewDataSet\" xmlns=\"\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
          "xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\"><xs:element name=\"NewDataSet\" "
          "msdata:IsDataSet=\"true\"><xs:complexType><xs:choice minOccurs=\"0\" maxOccurs=\"unbounded\">"
          "<xs:element name=\"Table\"><xs:complexType><xs:sequence>"
        + (list ? columns({"RefID", "GUID", "Durum", "Optime"}) : columns({"Islem", "GidenXML", "GelenXML"}))
        + "</xs:sequence></xs:complexType></xs:element></xs:choice></xs:complexType></xs:element></xs:schema>"
          "<diffgr:diffgram xmlns:msdata=\"urn:schemas-microsoft-com:xml-msdata\" "
          "xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\"><NewDataSet xmlns=\"\">";
    const QByteArray tail = "</NewDataSet></diffgr:diffgram></" + op + "Result></" + op
        + "Response></soap:Body></soap:Envelope>";
    QByteArray body;
    body.reserve(kAnswerBytes + 8 * 1024 * 1024);
    body += head;
    if (list) {
        for (int row = 0; row < kListRows; ++row)
            body += listItem(row);
        return body + tail;
    }
    body += item(0, QStringLiteral("<Islem>Sonuçlandı</Islem>").toUtf8());
    if (shape == Shape::StatusItems) {
        for (int row = 1; body.size() < kAnswerBytes - qsizetype(tail.size()); ++row)
            body += statusItem(row);
    } else if (shape == Shape::IndentedStatusItems) {
        for (int row = 1; body.size() < kAnswerBytes - qsizetype(tail.size()); ++row)
            body += indentedStatusItem(row);
    } else if (shape == Shape::ErrorItems) {
        for (int row = 1; body.size() < kAnswerBytes - qsizetype(tail.size()); ++row)
            body += errorItem(row);
    } else if (shape == Shape::ReplyItems) {
        for (int row = 1; body.size() < kAnswerBytes - qsizetype(tail.size()); ++row)
            body += replyItem(row, reply(row, 10));
    } else {
        const qsizetype perError = escaped(hata(1000)).size();
        const int errors = int((kAnswerBytes - body.size() - tail.size() - 1024) / perError);
        body += replyItem(1, reply(1, errors));
    }
    body += tail;
    return body;
}

double cpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// The items of IslemSonucGetir read as the result readers read them.
bool readResult(TDM1 &dm, const QString &url)
{
    const QueryResult r = GumrukQuery::IslemSonucGetir(dm, url, QStringLiteral("G-REF-1"), QStringLiteral("EDI"),
                                                       QStringLiteral("pw"));
    int status = 0, errors = 0, replies = 0;
    qint64 replyChars = 0;
    for (const QueryItem &i : r.items) {
        if (i.isStatus())
            ++status;
        if (i.isError() && !i.field(QStringLiteral("Hata")).isEmpty())
            ++errors;
        if (i.isReply()) {
            ++replies;
            replyChars += i.field(QStringLiteral("GidenXML")).size() + i.field(QStringLiteral("GelenXML")).size();
        }
    }
    std::printf("  usable: %s, items: %lld (status %d, error %d, reply %d), reply texts: %.1f M characters\n",
                r.usable ? "yes" : "no", static_cast<long long>(r.items.size()), status, errors, replies,
                replyChars / 1e6);
    return r.usable && !r.items.isEmpty();
}

// The rows of IslemSorgula3 read as the status phase reads them: from the last, each row's GUID
// and reference, and the state of the rows of the queried reference.
bool readList(TDM1 &dm, const QString &url)
{
    const QueryResult r = GumrukQuery::IslemSorgula3(dm, url, QStringLiteral("EDI"), QStringLiteral("pw"), kListRefId,
                                                     QStringLiteral("07.03.2024"));
    int own = 0, correct = 0;
    for (qsizetype i = r.items.size() - 1; i >= 0; --i) {
        const QueryItem &item = r.items.at(i);
        const QString guid = item.field(QStringLiteral("GUID"));
        if (item.field(QStringLiteral("RefID")) != kListRefId || guid.isEmpty())
            continue;
        ++own;
        if (item.field(QStringLiteral("Durum")).trimmed() == QLatin1String("1"))
            ++correct;
    }
    std::printf("  usable: %s, rows: %lld (of the queried reference %d, correct %d)\n", r.usable ? "yes" : "no",
                static_cast<long long>(r.items.size()), own, correct);
    return r.usable && r.items.size() == kListRows && correct == 1;
}

// The child: one query, then the items read; once the answer is gone, its resident set goes to
// `reportFd`.
int child(const QString &url, int reportFd, bool list)
{
    TempAppDir dir(TempAppDir::Contents::CurrentSchema);
    std::unique_ptr<TDM1> dm = dir.createDataModule();
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds();
    const bool ok = list ? readList(*dm, url) : readResult(*dm, url);
    std::printf("  query and reading: %.2f s, CPU %.2f s\n", t.nsecsElapsed() / 1e9, cpuSeconds() - cpu0);
    std::fflush(stdout);
    const double after = residentMb();
    if (::write(reportFd, &after, sizeof after) != ssize_t(sizeof after))
        return 4;
    return ok ? 0 : 3;
}

struct Memory
{
    double peakMb = -1;  // negative: the child failed
    double afterMb = -1; // resident set once the answer was done with
};

// Runs this program as a child for one answer.
Memory runChild(const char *self, const QString &url, bool list)
{
    Memory m;
    int fds[2];
    if (::pipe(fds) != 0)
        return m;
    const QByteArray u = url.toUtf8();
    const QByteArray fd = QByteArray::number(fds[1]);
    char childArg[] = "--child";
    char listArg[] = "list";
    char *args[] = {const_cast<char *>(self), childArg, const_cast<char *>(u.constData()), const_cast<char *>(fd.constData()),
                    list ? listArg : nullptr, nullptr};
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::execv("/proc/self/exe", args);
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return m;
    }
    double after = -1;
    const bool reported = ::read(fds[0], &after, sizeof after) == ssize_t(sizeof after);
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !reported)
        return m;
    m.peakMb = usage.ru_maxrss / 1024.0; // kilobytes on Linux
    m.afterMb = after;
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--child") == 0)
            return child(QString::fromUtf8(argv[2]), std::atoi(argv[3]), argc == 5);

        bool allMet = true;
        const struct
        {
            Shape shape;
            const char *arg;
            const char *name;
        } shapes[] = {{Shape::StatusItems, "status", "many small status rows"},
                      {Shape::IndentedStatusItems, "indented", "many small status rows, indented"},
                      {Shape::ErrorItems, "error", "many error rows with longer texts"},
                      {Shape::ReplyItems, "reply", "many reply items"},
                      {Shape::OneReply, "one", "one large reply item"},
                      {Shape::ListItems, "list", "an operation list of 330,001 rows"}};
        for (const auto &[shape, arg, name] : shapes) {
            bool wanted = argc == 1;
            for (int i = 1; i < argc; ++i)
                wanted = wanted || std::strcmp(argv[i], arg) == 0;
            if (!wanted)
                continue;
            QByteArray body = answer(shape);
            std::printf("answer with %s: %.1f MB\n", name, double(body.size()) / (1024 * 1024));
            const bool list = shape == Shape::ListItems;
            bench::InstantFake fake(list ? QByteArray() : body, list ? body : QByteArray());
            body.clear();
            const QString url = QStringLiteral("http://127.0.0.1:%1/EXT/Gumruk/EGE/Provider/GumrukWS").arg(fake.port());
            const Memory m = runChild(argv[0], url, list);
            if (m.peakMb < 0) {
                std::printf("  the query failed\n");
                allMet = false;
                continue;
            }
            const bool met = m.peakMb < kLimitMb;
            const bool afterMet = m.afterMb < kAfterLimitMb;
            allMet = allMet && met && afterMet;
            std::printf("  peak resident set of the query process: %.1f MB (limit %.0f MB) -> %s\n", m.peakMb, kLimitMb,
                        met ? "met" : "NOT met");
            std::printf("  resident set once the answer is done with: %.1f MB (limit %.0f MB) -> %s\n", m.afterMb,
                        kAfterLimitMb, afterMet ? "met" : "NOT met");
        }
        return allMet ? 0 : 1;
    } catch (const DovrekError &e) {
        std::fprintf(stderr, "HATA|%s\n", e.message().toUtf8().constData());
        return 2;
    }
}
