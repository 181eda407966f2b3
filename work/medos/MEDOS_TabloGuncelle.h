#pragma once
// The refresh of MEDOS's six reference lists (certificate types, customs offices, countries,
// units, currencies, document kinds) into their tables, on the login of the current
// DsMEDOS_MessageQue row. Tarvo asks for it with a queue row of type 0, operation 0; the run
// deletes that row afterwards.
#include <QString>
#include <QVector>

class MedosDispatcher;
class MedosFrame;

struct MedosReferenceList
{
    QString operation;   // the MEDOS operation, also the start text's name of the list
    QString table;       // the table that keeps the copy
    bool withDirectorate; // the customs offices carry their directorate's name and address
    QString startText;
    QString successText;
    QString errorText;
};

// The six lists in the order they are refreshed.
const QVector<MedosReferenceList> &MedosReferenceLists();

// Refreshes every list, one after another; each list has its own guard, so a failing one
// (transport, SOAP fault, unreadable JSON, database) writes two red lines and the next one
// still runs. Items are matched to rows by MEDOSID: a match is updated, a new id appended,
// rows the answer leaves out are kept as they are. Never raises; the queue row is only read.
void MEDOSTabloGuncelle(MedosFrame &frame);

// Makes the dispatcher's MEDOSTabloGuncelle the refresh above.
void RegisterTabloGuncelle(MedosDispatcher &d);
