// Maps and serialises a declaration of 999 items with every sub-group filled, and prints the
// time and the peak memory of that work.
//
//   bench_mapping [items=999] [entries per list=3] [rounds=5]
#include "GumrukWSDL/EGE_KONTROL_WS_PROD_Model.h"
#include "platform/soap/SoapClient.h"
#include "transfer/BeyannameMapping.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Values shaped like the declaration application's: amounts with a decimal comma.
void writeEntry(QXmlStreamWriter &w, const soap::ClassDesc &cls, const QString &element, int entries, int &serial,
                int items)
{
    // Writes one element and its children from the class descriptor, recursing into objects and
    // lists; serial grows once per property, objects and lists included, so every value in the
    // document differs.
    w.writeStartElement(element);
    for (const soap::PropertyDesc &p : cls.properties()) {
        ++serial;
        switch (p.kind) {
        case soap::Kind::Int:
            // For example, serial 1234 gives "234".
            w.writeTextElement(p.name, QString::number(serial % 1000));
            break;
        case soap::Kind::String:
            // Optional strings get the property name and serial, e.g. "<name> 7"; required ones
            // get an amount with a decimal comma, serial 7 giving "7,07" and 1234 giving
            // "1234,34".
            if (p.optional())
                w.writeTextElement(p.name, QStringLiteral("%1 %2").arg(p.name).arg(serial));
            else
                w.writeTextElement(p.name, QStringLiteral("%1,%2").arg(serial).arg(serial % 100, 2, 10, QLatin1Char('0')));
            break;
        case soap::Kind::Object:
            writeEntry(w, *p.cls, p.name, entries, serial, items);
            break;
        case soap::Kind::ObjectList: {
            w.writeStartElement(p.name);
            // Only the list named "Kalemler" takes the item count; every other list, including
            // those inside each item, takes entries, so the defaults give 999 items with lists of
            // 3 in each.
            const int n = p.name == QLatin1String("Kalemler") ? items : entries;
            for (int i = 0; i < n; ++i)
                writeEntry(w, *p.cls, p.itemElement, entries, serial, items);
            w.writeEndElement();
            break;
        }
        default:
            // Other kinds write no element.
            break;
        }
    }
    w.writeEndElement();
}

// The document is built in memory from the Gelen descriptor; serial starts at 0, so the same
// arguments always give the same text.
QString declaration(int items, int entries)
{
    QString xml;
    QXmlStreamWriter w(&xml);
    // Indentation is part of the text, so it counts in the size printed below.
    w.setAutoFormatting(true);
    w.writeStartDocument();
    int serial = 0;
    writeEntry(w, EGE_KONTROL_WS_PROD::Gelen, QStringLiteral("Gelen"), entries, serial, items);
    w.writeEndDocument();
    return xml;
}

// From a line such as "VmRSS:    12345 kB" this returns 12345; -1 when the file cannot be read or
// no line has the key.
long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Process CPU time in milliseconds, summed over all its threads.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Resets the peak resident size to the current one (Linux).
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // When the file cannot be opened the peak is not reset and keeps any earlier, higher value.
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A missing argument takes its default; a non-number gives 0. Rounds stay at least 1, so the
    // medians and the minimum below have an element.
    const int items = args.value(1, QStringLiteral("999")).toInt();
    const int entries = args.value(2, QStringLiteral("3")).toInt();
    const int rounds = std::max(1, args.value(3, QStringLiteral("5")).toInt());

    // Built once before the rounds, so its cost is not timed and its memory is already in each
    // round's base.
    const QString xml = declaration(items, entries);
    const BeyannameFlags flags = BeyannameFlags::allOn(); // every group and field mapped
    std::printf("declaration: %d items, %d entries in every list, %.1f MB of XML text (UTF-8)\n", items, entries,
                double(xml.toUtf8().size()) / (1024.0 * 1024.0));

    std::vector<double> mapMs, writeMs, totalMs, cpuTotalMs;
    qint64 requestBytes = 0;
    long peakGrowthKb = 0;
    for (int round = 0; round < rounds; ++round) {
        const long baseKb = statusKb("VmRSS:");
        resetPeak();
        const double cpu0 = cpuMs();
        QElapsedTimer t;
        t.start();
        auto gelen = beyanname::KontrolGelenOlustur(xml, flags);
        // One timer gives cumulative marks: serialising is written minus mapped, and total also
        // holds the release of the mapped tree.
        const qint64 mapped = t.nsecsElapsed();
        // The request as the SOAP layer sends it: UTF-8 envelope bytes.
        QByteArray body = soap::buildEnvelope([&](soap::XmlOut &out) {
            soap::writeObject(out, EGE_KONTROL_WS_PROD::Gelen.ns, QStringLiteral("Gelen"), *gelen);
        });
        const qint64 written = t.nsecsElapsed();
        gelen.reset();
        const qint64 total = t.nsecsElapsed();
        cpuTotalMs.push_back(cpuMs() - cpu0);
        // The largest growth over all rounds is kept.
        peakGrowthKb = std::max(peakGrowthKb, statusKb("VmHWM:") - baseKb);
        requestBytes = body.size();
        mapMs.push_back(double(mapped) / 1e6);
        writeMs.push_back(double(written - mapped) / 1e6);
        totalMs.push_back(double(total) / 1e6);
    }
    // For an even count this takes the upper middle: 4 rounds give index 2.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("request envelope: %.1f MB\n", double(requestBytes) / (1024.0 * 1024.0));
    std::printf("time (median of %d): map %.1f ms, serialise %.1f ms, total with release %.1f ms (best %.1f ms)\n", rounds,
                median(mapMs), median(writeMs), median(totalMs), *std::min_element(totalMs.begin(), totalMs.end()));
    std::printf("processor time (median): %.1f ms\n", median(cpuTotalMs));
    std::printf("peak memory: %.1f MB above the input text (resident peak of a round %.1f MB, input included)\n",
                double(peakGrowthKb) / 1024.0,
                double(statusKb("VmHWM:")) / 1024.0);
    return 0;
}
