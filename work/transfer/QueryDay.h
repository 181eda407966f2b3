#pragma once
#include <QDateTime>
#include <QString>

class Dataset;

// Dates as the customs query services and the console want them.
namespace QueryDay {
// Year, month and day without leading zeros joined by "-" (2024-3-7). An empty (invalid)
// value is the zero date 1899-12-30.
QString text(const QDateTime &value);
// The first non-empty of the queue row's send time, its queue time, today's local date.
QString chosen(const Dataset &queueRow);
// The workstation's date and time text (Turkish form "dd.MM.yyyy HH:mm:ss", the time left
// out at midnight); empty for an empty value.
QString dateTimeText(const QDateTime &value);
}
