/*
 * Works the command queue and the daily operation query. CommandPass walks every WSMESAJCOMMAND
 * row, hands rows of type "İŞLEM SORGULA" to IslemSorgula_GunlukMesaj, and deletes each row
 * whatever its type. IslemSorgula_GunlukMesaj clears the user's MESAJISLEM rows first. It then
 * queries the operation list once for each state from 0 to 3 and writes one row per item, turning
 * each item's Optime into local time through xmlDateTimeToLocal.
 */
#include "transfer/CommandQueue.h"

#include "data/DataModule1.h"
#include "platform/ConsoleSink.h"
#include "platform/Errors.h"
#include "platform/db/Dataset.h"
#include "transfer/GuardedCall.h"
#include "transfer/GumrukQuery.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

}

QDateTime xmlDateTimeToLocal(const QString &text)
{
    // [-]yyyy-mm-ddThh:mm:ss[.f+][Z|(+|-)hh:mm]
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})?\s*$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return QDateTime();
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    int ms = 0;
    // Fraction digits are padded and then cut to milliseconds: ".5" becomes "500", which is 500
    // ms, and ".123456" becomes "123".
    if (m.hasCaptured(7) && !m.captured(7).isEmpty())
        ms = (m.captured(7) + QStringLiteral("00")).left(3).toInt();
    int hour = m.captured(4).toInt();
    bool endOfDay = false;
    // 24:00:00 with no fraction means the end of the day. It is built as 00:00 and moved one day
    // on after the zone is applied, so day D at 24:00 becomes day D+1 at 00:00.
    if (hour == 24 && m.captured(5).toInt() == 0 && m.captured(6).toInt() == 0 && ms == 0) {
        hour = 0;
        endOfDay = true;
    }
    const QTime time(hour, m.captured(5).toInt(), m.captured(6).toInt(), ms);
    // Out-of-range parts, such as month 13 or hour 25, give an invalid result rather than a
    // wrapped one.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    const QString zone = m.captured(8);
    QDateTime dt;
    if (zone.isEmpty()) {
        dt = QDateTime(date, time); // no offset: the time as written
    } else if (zone == QLatin1String("Z")) {
        dt = QDateTime(date, time, Qt::UTC).toLocalTime();
    } else {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        // An offset of "+03:00" gives 3*3600 + 0 = 10800 seconds; "-05:30" gives -(18000 + 1800) =
        // -19800.
        const int offset = sign * (zone.mid(1, 2).toInt() * 3600 + zone.mid(4, 2).toInt() * 60);
        dt = QDateTime(date, time, Qt::OffsetFromUTC, offset).toLocalTime();
    }
    if (endOfDay)
        dt = dt.addDays(1);
    return dt;
}

bool IslemSorgula_GunlukMesaj(RunContext &ctx, const QString &EDIKODU, const QString &PASSWORD,
                              const QString &DateStr, int KullaniciID)
{
    TDM1 &dm = ctx.dm;
    ctx.console.KonsolaYaz(QStringLiteral("İşlem sorgulama servisi çağrılıyor.(Mesajİşlem)"), SIYAH);

    // The user's old rows go first, so the four states below rebuild MESAJISLEM for KullaniciID
    // from scratch; a state whose query fails leaves no rows behind.
    Dataset &cmd = dm.TvCommand;
    cmd.close();
    cmd.setSql(QStringLiteral("DELETE FROM MESAJISLEM WHERE KULLANICIID = :KULLANICIID"));
    cmd.setParam(QStringLiteral("KULLANICIID"), KullaniciID);
    cmd.execSql();

    bool state3Ok = false;
    for (int s = 0; s <= 3; ++s) {
        QueryResult r;
        // A call that guardedCall reports as failed, or an answer that is not usable, skips only
        // that state; when this happens at state 3, the result stays false.
        if (!guardedCall(ctx.console, GuardedCallKind::Query, [&] {
                r = GumrukQuery::IslemSorgula(dm, ctx.options.BeyannameSorgulamaWSAdres, EDIKODU, PASSWORD,
                                              QStringLiteral("2"), QString::number(s), DateStr);
            }))
            continue;
        if (!r.usable)
            continue;
        bool itemsOk = true;
        for (const QueryItem &item : r.items) {
            Dataset &ds = dm.DsMesajIslem;
            try {
                ds.close();
                // The dataset is reopened for each item, so every append starts on a freshly
                // opened dataset, including after an earlier item failed.
                ds.open();
                ds.append();
                ds.setValue(QStringLiteral("KULLANICIID"), KullaniciID);
                ds.setValue(QStringLiteral("REFID"), item.field(QStringLiteral("RefID")));
                ds.setValue(QStringLiteral("GUID"), item.field(QStringLiteral("GUID")));
                ds.setValue(QStringLiteral("STATU"), s);
                const QDateTime opTime = xmlDateTimeToLocal(item.field(QStringLiteral("Optime")));
                // An Optime that does not parse leaves MESAJZAMANI unset instead of failing the
                // item.
                if (opTime.isValid())
                    ds.setValue(QStringLiteral("MESAJZAMANI"), opTime);
                ds.post();
                ds.close();
            } catch (const std::exception &e) {
                itemsOk = false;
                // An insert or edit the failure left open is cancelled before the close. Errors
                // raised while cleaning up are dropped, so the original error decides what happens
                // next.
                try {
                    if (ds.state() == Dataset::State::Insert || ds.state() == Dataset::State::Edit)
                        ds.cancel();
                    ds.close();
                } catch (...) {
                }
                // Errors that endsRun marks stop the whole pass; any other error is printed, and
                // the next item is tried.
                if (endsRun(e))
                    throw;
                ctx.console.KonsolaYaz(QStringLiteral("HATA: ") + errorText(e), KIRMIZI);
            }
        }
        // Only the items of state 3 decide the result; failures at states 0 to 2 are printed but
        // do not change it.
        if (s == 3)
            state3Ok = itemsOk;
    }
    ctx.console.KonsolaYaz(QStringLiteral("İşlem sorgulama tamamlandı.(Mesajİşlem)"), SIYAH);
    return state3Ok;
}

void CommandPass(RunContext &ctx)
{
    Dataset &ds = ctx.dm.DsWsMesajCommand;
    ds.close();
    ds.open();
    if (!ds.isEmpty()) {
        ds.first();
        while (!ds.eof()) {
            if (ds.asString(QStringLiteral("COMMANDTYPE")) == QStringLiteral("İŞLEM SORGULA"))
                IslemSorgula_GunlukMesaj(ctx, ds.asString(QStringLiteral("PARAMETER1")),
                                         ds.asString(QStringLiteral("PARAMETER2")),
                                         ds.asString(QStringLiteral("PARAMETER3")),
                                         ds.asInteger(QStringLiteral("KULLANICIID")));
            // The loop has no next() and advances only through this delete, so a row of any other
            // type is deleted without being handled.
            ds.deleteRecord();
        }
    }
    ds.close();
}
