#pragma once
#include <QString>
#include <QStringList>

// Whether anyone can see the program's windows: false on a platform with no screen
// (offscreen, minimal), where there is no tray, no window anyone can close and no dialog
// anyone can answer. Valid once the application object exists.
bool DisplayAvailable();

// The platform, chosen before the application object exists, unless QT_QPA_PLATFORM
// names one: offscreen without a display variable; with DISPLAY or WAYLAND_DISPLAY the
// display's platform, then offscreen, which Qt tries in that order, so a variable left over
// from a closed ssh session gives a program without a display instead of an abort. Only a
// display that answers the first request whole within 3 seconds, its host name's lookup
// included, is tried (not a hung server, a dead forwarded display, a resolver that never
// answers): DISPLAY in any form, read as libxcb reads it. A host named by name is then given
// to Qt as the address that answered.
class PlatformChoice
{
public:
    PlatformChoice(); // sets QT_QPA_PLATFORM
    ~PlatformChoice();
    PlatformChoice(const PlatformChoice &) = delete;
    PlatformChoice &operator=(const PlatformChoice &) = delete;

    // Once the application object exists: the line for standard error when the display
    // named by the variables did not answer and offscreen was taken; empty otherwise.
    QString fallbackText();

private:
    bool m_withFallback = false;
    bool m_quiet = false;
    QStringList m_silent; // the variables whose display did not answer
};
