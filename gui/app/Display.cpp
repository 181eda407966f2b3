#include "app/Display.h"

#include <QGuiApplication>
#include <QLoggingCategory>

bool DisplayAvailable()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

PlatformChoice::PlatformChoice()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return;
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!wayland && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return;
    }
    qputenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb;offscreen" : "xcb;offscreen");
    m_withFallback = true;
    // The platforms that fail on the way report it in several lines; fallbackText() says
    // it in one.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.*=false"));
    m_quiet = true;
}

PlatformChoice::~PlatformChoice()
{
    if (m_quiet)
        QLoggingCategory::setFilterRules(QString());
}

QString PlatformChoice::fallbackText()
{
    if (m_quiet) {
        QLoggingCategory::setFilterRules(QString());
        m_quiet = false;
    }
    if (!m_withFallback || QGuiApplication::platformName() != QLatin1String("offscreen"))
        return QString();
    QStringList vars;
    for (const char *name : {"WAYLAND_DISPLAY", "DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name))
            vars << QString::fromLatin1(name) + QLatin1Char('=') + qEnvironmentVariable(name);
    return QStringLiteral("Ekran sunucusuna bağlanılamadı (%1); program ekransız çalışıyor, konsollar standart "
                          "çıkışta.")
        .arg(vars.join(QStringLiteral(", ")));
}
