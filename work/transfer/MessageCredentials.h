#pragma once
// The customs login a message is sent and queried with: the EDI code and password of its
// WSMESAJ row.
#include <QString>

class Dataset;

struct MessageCredentials
{
    QString ediKodu;  // WSEDIKODU
    QString password; // WSPASSWORD

    // Read from the current row of the open message dataset (DSWsMesaj).
    static MessageCredentials of(const Dataset &mesaj);
};
