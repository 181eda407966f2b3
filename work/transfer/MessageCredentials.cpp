/*
 * Reads a message's customs login, EDI code then password, from the dataset's current row.
 */
#include "transfer/MessageCredentials.h"

#include "platform/db/Dataset.h"

MessageCredentials MessageCredentials::of(const Dataset &mesaj)
{
    return {mesaj.asString(QStringLiteral("WSEDIKODU")), mesaj.asString(QStringLiteral("WSPASSWORD"))};
}
