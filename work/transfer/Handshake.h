#pragma once
#include <QString>

class Dataset;
class TDM1;

// The two rows through which the program and the declaration application talk: the
// program's PROGRAMSTATUS row (APPINUSE: a run is in progress) and the first DOVREK row
// (the run request DOVREKPROC and the UDP listener's address). "First" is the row with
// the lowest key, whatever order the database returns.
namespace Handshake {

// Moves the dataset's cursor to the row with the lowest value of keyField; false when empty.
bool gotoLowestKey(Dataset &ds, const QString &keyField);

// APPINUSE of the PROGRAMSTATUS row named programAdi, adding the row when it is missing.
void SetAppInUse(TDM1 &dm, const QString &programAdi, int appInUse);

// DOVREKIP and DOVREKIPPORT of the first DOVREK row (appended when the table is empty).
void PublishListener(TDM1 &dm, const QString &ip, int port);

// DVRVERSION of the first SABITLER row := the build number; nothing when there is no row.
void WriteBuildNumber(TDM1 &dm, const QString &derleme);

// The run request: 0 when DOVREK has no row, else the first row's DOVREKPROC.
int ReadRunRequest(TDM1 &dm);
// The first row's DOVREKPROC := value; an empty table gets a row holding only DOVREKPROC.
void SetRunRequest(TDM1 &dm, int value);
// DOVREKPROC 0 -> 1 on the first row (a run started by hand or over UDP); 1 stays, an empty table stays empty.
void MarkRunRequestTaken(TDM1 &dm);

} // namespace Handshake

// The three customs counters of the GTB tab.
struct QueueCounts
{
    int gidecek = 0;   // WSMQSTATU 10, 12, 15 + rows of DsIGHB, DsFazlaMesai, DsGlobalHesapBasvuru
    int guid = 0;      // WSMQSTATU 16
    int cevap = 0;     // WSMQSTATU 17, 18, 19, 118
    bool operator==(const QueueCounts &) const = default;
};

// Counts the queues over the open connection (the caller reconnects first): the rows the
// customs operations take up, each into the counter its operation's entry names
// (CustomsOperations).
QueueCounts CountQueues(TDM1 &dm);

// The watchdog limit worked out from the reply-check period text: empty 5, a whole number
// of 60 or more 1, n from 1 to 59 gives 60 div n. Any other text (it cannot arise while the
// field stays disabled) is treated as empty.
int WatchdogLimit(const QString &cevapKontrolSure);
