#include "transfer/ServiceDebug.h"

#include "data/DataModule1.h"
#include "platform/AnsiCodec.h"
#include "transfer/RunContext.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {
// A name part may not lead outside the day folder: the characters that are not allowed in
// a file name become "_".
QString safeNamePart(QString s)
{
    for (QChar &c : s) {
        if (c == QLatin1Char('*') || c == QLatin1Char('=') || c == QLatin1Char('?') || c == QLatin1Char('/')
            || c == QLatin1Char('\\'))
            c = QLatin1Char('_');
    }
    return s;
}
}

void GumrukServisDebug(const QString &appDir, const QString &MesajTipi, const QString &MesajReferans,
                       const QString &CevapXML)
{
    try {
        const QDate today = QDate::currentDate();
        const QString dayName = QStringLiteral("%1.%2.%3")
                                    .arg(today.year(), 4, 10, QLatin1Char('0'))
                                    .arg(today.month(), 2, 10, QLatin1Char('0'))
                                    .arg(today.day(), 2, 10, QLatin1Char('0'));
        const QString base = QDir(appDir).filePath(QStringLiteral("GumrukServisDebug"));
        QDir dir;
        if (!QDir(base).exists() && !dir.mkdir(base))
            return;
        const QString day = QDir(base).filePath(dayName);
        if (!QDir(day).exists() && !dir.mkdir(day))
            return;
        // The kind carries the EDI code of a message for one caller: it is cleaned like the
        // reference so that no value from the database can name another folder.
        const QString fileName = QDir(day).filePath(safeNamePart(MesajTipi) + QLatin1Char('_')
                                                    + safeNamePart(MesajReferans) + QStringLiteral(".xml"));
        QString text = CevapXML;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QStringList lines = text.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        QByteArray bytes;
        for (const QString &line : lines)
            bytes += Ansi::fromUnicode(line) + "\r\n";
        QFile f(fileName);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        f.write(bytes);
        f.close();
    } catch (...) {
        // a diagnosis aid must never disturb the run
    }
}

void GumrukServisDebug(RunContext &ctx, const QString &MesajTipi, const QString &MesajReferans,
                       const QString &CevapXML)
{
    GumrukServisDebug(ctx, MesajTipi, MesajReferans, [&] { return CevapXML; });
}

void GumrukServisDebug(RunContext &ctx, const QString &MesajTipi, const QString &MesajReferans,
                       const std::function<QString()> &CevapXML)
{
    if (!ctx.options.gumrukServisDebug)
        return;
    try {
        GumrukServisDebug(ctx.dm.appDir(), MesajTipi, MesajReferans, CevapXML());
    } catch (...) {
        // a diagnosis aid
    }
}
