#include "app/Display.h"
#include "app/InstallationLock.h"
#include "app/Program.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "data/DataModule1.h"
#include "data/ProgramInfo.h"
#include "forms/ErrorReport.h"
#include "platform/ConsoleStream.h"

#include <QApplication>
#include <QMessageBox>

namespace {

const QString kStartFailure =
    QStringLiteral("HATA: Veritabanı bağlantısı kurulamadı! Lütfen bağlantı ayarlarınızı kontrol ediniz...");

// A start that cannot go on: every line on standard error, the box where someone sees it.
void startFailed(const QString &boxText, const QString &detail = QString())
{
    writeErrorText(boxText);
    if (!detail.isEmpty())
        writeErrorText(detail);
    if (DisplayAvailable())
        QMessageBox::critical(nullptr, ProgramInfo::Adi, boxText);
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything writes: the console copies must not end or stall the program.
    ConsoleStream::setUpProcess();

    // Without a display the program still runs; its consoles go to standard output.
    PlatformChoice platform;
    QApplication app(argc, argv);
    if (const QString fallback = platform.fallbackText(); !fallback.isEmpty())
        writeErrorText(fallback);
    QApplication::setApplicationName(ProgramInfo::Adi);
    QApplication::setApplicationDisplayName(ProgramInfo::Adi);
    QApplication::setApplicationVersion(ProgramInfo::Uyarlama + QLatin1Char('.') + ProgramInfo::Derleme);
    // The window hides into the tray; only the program's own exits end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // The instance name can be changed for tests that must not meet a running program.
    const QString instanceName = qEnvironmentVariableIsEmpty("DOVREK_INSTANCE_NAME")
                                     ? QStringLiteral("VENKORA_DOVREK")
                                     : qEnvironmentVariable("DOVREK_INSTANCE_NAME");
    // First the installation: its folder names the database, whoever starts it and
    // whatever their temporary folder.
    InstallationLock installation(QCoreApplication::applicationDirPath());
    switch (installation.acquire()) {
    case InstallationLock::State::Held:
        break;
    case InstallationLock::State::Busy:
        SingleInstance(instanceName).askFirstToRestore();
        return 0;
    case InstallationLock::State::Failed:
        startFailed(installation.errorText());
        return 1;
    }
    SingleInstance instance(instanceName);
    if (!instance.tryBecomeFirst()) {
        instance.askFirstToRestore();
        return 0;
    }
    // A service manager's stop ends the program like its own exit command; a signal that
    // comes during the start-up is served once the event loop runs.
    TerminationSignals stopSignals;
    // An error box without a display is a window nobody sees; the error goes to standard
    // error all the same.
    ErrorReport::setBoxesEnabled(DisplayAvailable());

    // The program's data module; the window and the work get it from Program.
    TDM1 DM1(QCoreApplication::applicationDirPath());
    try {
        DM1.DataModuleCreate();
    } catch (...) {
        startFailed(kStartFailure, currentErrorText());
        return 1;
    }

    int rc = 0;
    {
        Program program(DM1);
        TfrmMain &frmMain = program.frmMain;
        if (!frmMain.startupComplete() && !DisplayAvailable()) {
            // Nobody sees the error box that lets the window come up half started: a process
            // that holds the instance lock but never listens or polls. The error is already on
            // standard error; end, so that a service manager can start the program again.
            rc = 1;
        } else {
            QObject::connect(&instance, &SingleInstance::restoreRequested, &frmMain, &TfrmMain::RestoreWindow);
            QObject::connect(&frmMain, &TfrmMain::endRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
            QObject::connect(&stopSignals, &TerminationSignals::received, &frmMain, &TfrmMain::endWhenIdle);
            frmMain.show();
            rc = app.exec();
        }
    }
    ErrorReport::guarded([&DM1] { DM1.DataModuleDestroy(); });
    return rc;
}
