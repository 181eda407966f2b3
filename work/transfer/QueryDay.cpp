/*
 * Formats dates for the customs query calls and the console: text() gives an unpadded
 * year-month-day, chosen() falls back through a queue row's two times to today, and dateTimeText()
 * gives the dotted local form.
 */
#include "transfer/QueryDay.h"

#include "platform/db/Dataset.h"

#include <QDate>

namespace QueryDay {

QString text(const QDateTime &value)
{
    // An invalid value prints as "1899-12-30", because neither its month nor its day needs
    // padding, so chosen()'s literal matches it exactly.
    const QDate d = value.isValid() ? value.date() : QDate(1899, 12, 30);
    return QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month()).arg(d.day());
}

QString chosen(const Dataset &queueRow)
{
    static const QString zero = QStringLiteral("1899-12-30");
    QString day = text(queueRow.asDateTime(QStringLiteral("WSMQMESAJGONDERIMZAMANI")));
    if (day == zero)
        day = text(queueRow.asDateTime(QStringLiteral("WSMQMESAJZAMANI")));
    if (day == zero)
        day = text(QDateTime::currentDateTime());
    return day;
}

QString dateTimeText(const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    if (value.time() == QTime(0, 0))
        return value.toString(QStringLiteral("dd.MM.yyyy"));
    return value.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

}
