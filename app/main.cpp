#include "app/Display.h"
#include "app/Program.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "data/DataModule1.h"
#include "data/ProgramInfo.h"
#include "forms/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

const QString kStartFailure =
    QStringLiteral("HATA: Veritabanı bağlantısı kurulamadı! Lütfen bağlantı ayarlarınızı kontrol ediniz...");

} // namespace

int main(int argc, char **argv)
{
    // Without a display the program still runs; its consoles go to standard output.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QApplication::setApplicationName(ProgramInfo::Adi);
    QApplication::setApplicationDisplayName(ProgramInfo::Adi);
    QApplication::setApplicationVersion(ProgramInfo::Uyarlama + QLatin1Char('.') + ProgramInfo::Derleme);
    // The window hides into the tray; only the program's own exits end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // The instance name can be changed for tests that must not meet a running program.
    const QString instanceName = qEnvironmentVariableIsEmpty("DOVREK_INSTANCE_NAME")
                                     ? QStringLiteral("VENKORA_DOVREK")
                                     : qEnvironmentVariable("DOVREK_INSTANCE_NAME");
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
        const QString detail = currentErrorText();
        QByteArray line = kStartFailure.toUtf8() + '\n';
        if (!detail.isEmpty())
            line += "HATA|" + detail.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        if (DisplayAvailable())
            QMessageBox::critical(nullptr, ProgramInfo::Adi, kStartFailure);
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
