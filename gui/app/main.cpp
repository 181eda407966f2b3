#include "app/ApplicationSetup.h"
#include "app/Display.h"
#include "app/Program.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignals.h"
#include "data/DataModule1.h"
#include "data/ProgramInfo.h"
#include "forms/ErrorReport.h"
#include "platform/ConsoleStream.h"
#include "platform/LocalTimeZone.h"
#include "platform/LockFile.h"
#include "platform/StopRequest.h"
#include "platform/http/HttpClient.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <sys/stat.h>

namespace {

const QString kStartFailure =
    QStringLiteral("HATA: Veritabanı bağlantısı kurulamadı! Lütfen bağlantı ayarlarınızı kontrol ediniz...");

// A start that cannot go on: every line on standard error, and the same lines in the box
// where someone sees it.
void startFailed(const QString &boxText, const QStringList &details = {})
{
    writeErrorText(boxText);
    for (const QString &detail : details)
        if (!detail.isEmpty())
            writeErrorText(detail);
    if (DisplayAvailable()) {
        QStringList paragraphs{boxText};
        for (const QString &detail : details)
            if (!detail.isEmpty())
                paragraphs.append(detail);
        QMessageBox::critical(nullptr, ProgramInfo::Adi, paragraphs.join(QStringLiteral("\n\n")));
    }
}

// A start that ends because another program runs: said on standard output, where the
// consoles of a program without a window go, since it is no error.
void secondStart(const QString &text, SingleInstance::Restore restore)
{
    QString what;
    switch (restore) {
    case SingleInstance::Restore::BroughtForward:
        what = QStringLiteral("Onun penceresi öne getirildi");
        break;
    case SingleInstance::Restore::NoDisplay:
        what = QStringLiteral("O ekransız çalışıyor, öne getirilecek bir penceresi yok");
        break;
    case SingleInstance::Restore::NotShown:
        what = QStringLiteral("Penceresi şu an gösterilmiyor (sistem tepsisinde), öne getirilmedi");
        break;
    case SingleInstance::Restore::NoAnswer:
        what = QStringLiteral("Ona ulaşıldı ama cevap vermedi (bir çalışması sürüyor olabilir), penceresinin öne gelip "
                              "gelmediği bilinmiyor");
        break;
    case SingleInstance::Restore::Unreachable:
        what = QStringLiteral("Ona ulaşılamadı, penceresi öne getirilemedi");
        break;
    }
    ConsoleStream::standardOutput().writeLine(
        "GUMRUK|SIYAH|> " + (text + QLatin1Char(' ') + what + QStringLiteral("; bu başlatma sona eriyor.")).toUtf8());
}

// The journal's last line of a start that could not come up.
void startEnded()
{
    writeErrorText(QStringLiteral("Dovrek durdu: başlatılamadı (çıkış durumu 1)."));
}

// The journal's line once the start-up is done: where the program runs and on which
// database, never with a password (the SQL Server's connection string holds one).
QString readyLine(const TDM1 &dm)
{
    const bool sqlite = dm.TarvoDB.engine() == Database::Engine::SQLite;
    const QString database = sqlite ? QDir::toNativeSeparators(dm.TarvoDB.connectionString())
                                    : QStringLiteral("%1 (SQL Server %2)").arg(dm.DatabaseAdi.trimmed(), dm.SunucuAdi.trimmed());
    return QStringLiteral("Dovrek hazır: klasör %1, veritabanı %2.")
        .arg(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()), database);
}

QString stoppedWhy()
{
    const QString why = stop::reason();
    return why.isEmpty() ? QStringLiteral("çıkış komutu") : why;
}

} // namespace

int main(int argc, char **argv)
{
    // Everything the program creates (the database and its -wal and -shm files, the journal,
    // working files and folders, logs) is its user's alone: the database and the journal hold
    // the users' service passwords.
    ::umask(0077);
    // First, while no thread runs: it sets TZ when unset (datasets convert every datetime).
    UseLocalTimeZoneFileOnce();
    // Before anything writes: the console copies must not end or stall the program.
    ConsoleStream::setUpProcess();

    // Without a display the program still runs; its consoles go to standard output.
    PlatformChoice platform;
    QApplication app(argc, argv);
    if (const QString fallback = platform.fallbackText(); !fallback.isEmpty())
        writeErrorText(fallback);
    SetUpApplication();

    // The instance name can be changed for tests that must not meet a running program.
    const QString instanceName = qEnvironmentVariableIsEmpty("DOVREK_INSTANCE_NAME")
                                     ? QStringLiteral("VENKORA_DOVREK")
                                     : qEnvironmentVariable("DOVREK_INSTANCE_NAME");
    // One program per installation, whoever starts it and whatever their temporary folder:
    // an advisory lock on "dovrek.lock" beside the dovrek.ini that names the database, taken
    // first and held while the process lives. A lock that cannot be taken for another reason
    // than a running instance ends the start: two instances would send every row twice.
    LockFile installation(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dovrek.lock")));
    switch (installation.acquire()) {
    case LockFile::State::Held:
        break;
    case LockFile::State::Busy:
        secondStart(QStringLiteral("Bu kurulumda (%1) Dovrek zaten çalışıyor: bir kurulumda bir Dovrek çalışır.")
                        .arg(QDir::toNativeSeparators(QCoreApplication::applicationDirPath())),
                    SingleInstance(instanceName).askFirstToRestore());
        return 0;
    case LockFile::State::Failed:
        startFailed(QStringLiteral("Kurulum kilidi alınamadı (%1): %2")
                        .arg(QDir::toNativeSeparators(installation.path()), installation.reason()));
        return 1;
    }
    SingleInstance instance(instanceName);
    if (!instance.tryBecomeFirst()) {
        secondStart(QStringLiteral("Bu kullanıcının bir Dovrek'i bu makinede zaten çalışıyor (başka bir kurulumunki de "
                                   "olabilir): bir kullanıcıya bir Dovrek çalışır (kilit: %1).")
                        .arg(QDir::toNativeSeparators(instance.lockPath())),
                    instance.askFirstToRestore());
        return 0;
    }
    // A service manager's stop ends the program like its own exit command: no new call after
    // it, the run ends after the call on the wire; a signal that comes during the start-up is
    // served once the event loop runs (during a connection attempt it ends the process).
    TerminationSignals stopSignals;
    // An error box without a display is a window nobody sees; the error goes to standard
    // error all the same.
    ErrorReport::setBoxesEnabled(DisplayAvailable());

    // Every service call of the program goes through it: one libcurl handle and one
    // certificate store for the program's life, kept past the data module that hands it to
    // the calls.
    http::Client httpClient;

    // The program's data module; the window and the work get it from Program.
    TDM1 DM1(QCoreApplication::applicationDirPath());
    DM1.httpClient = &httpClient;
    try {
        DM1.DataModuleCreate();
    } catch (const DatabaseInUseError &e) {
        // Another installation's program works this database; a second one would send
        // every queued message again.
        startFailed(QStringLiteral("HATA: ") + e.message(), DM1.startupWarnings());
        startEnded();
        return 1;
    } catch (const DatabaseError &e) {
        // What the settings got wrong is said too: it may be why the connection failed.
        startFailed(kStartFailure, QStringList{DM1.startupErrorText(e.message())} + DM1.startupWarnings());
        startEnded();
        return 1;
    } catch (...) {
        startFailed(kStartFailure, QStringList{currentErrorText()} + DM1.startupWarnings());
        startEnded();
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
            startEnded();
        } else {
            // Without a display there is no window to bring forward (and Qt's offscreen
            // platform would only complain about it).
            instance.setRestoreHandler([&frmMain] {
                if (!DisplayAvailable())
                    return SingleInstance::Restore::NoDisplay;
                return frmMain.RestoreWindow() ? SingleInstance::Restore::BroughtForward
                                               : SingleInstance::Restore::NotShown;
            });
            QObject::connect(&frmMain, &TfrmMain::endRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
            QObject::connect(&stopSignals, &TerminationSignals::received, &frmMain, &TfrmMain::endWhenIdle);
            // The stop's line, when it comes during a run, goes to the console like the run's.
            stop::setNotice([&frmMain](const QString &line) { frmMain.KonsolaYaz(line, SIYAH); });
            frmMain.show();
            frmMain.KonsolaYaz(readyLine(DM1), SIYAH);
            rc = app.exec();
            stop::setNotice({});
            frmMain.KonsolaYaz(QStringLiteral("Dovrek durdu: %1.").arg(stoppedWhy()), SIYAH);
        }
    }
    ErrorReport::guarded([&DM1] { DM1.DataModuleDestroy(); });
    return rc;
}
