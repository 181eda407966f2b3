/*
 * False when the application object is not a QGuiApplication, or on the offscreen or minimal
 * platform plugins.
 */
#include "app/Display.h"

#include <QGuiApplication>

bool DisplayAvailable()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}
