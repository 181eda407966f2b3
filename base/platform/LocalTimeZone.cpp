#include "platform/LocalTimeZone.h"

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

void UseLocalTimeZoneFileOnce()
{
#if defined(__GLIBC__)
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    // The leading ':' names a zone file; Qt's time-zone code reads this value as "the
    // system zone" too.
    qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
    tzset();
#endif
}
