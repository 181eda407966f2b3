/*
 * Sets up the application object's name, version, quit-on-close behaviour and Qt's Turkish texts,
 * and installs that translation on its own when asked.
 */
#include "app/ApplicationSetup.h"

#include "data/ProgramInfo.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

void SetUpApplication()
{
    QApplication::setApplicationName(ProgramInfo::Adi);
    QApplication::setApplicationVersion(ProgramInfo::Uyarlama + QLatin1Char('.') + ProgramInfo::Derleme);
    // The window hides into the tray; only the program's own exits end it.
    QApplication::setQuitOnLastWindowClosed(false);
    InstallQtTranslation();
}

bool InstallQtTranslation()
{
    QCoreApplication *app = QCoreApplication::instance();
    // Before the application object exists there is nothing to own or install the translator, so
    // the call reports false.
    if (!app)
        return false;
    // The application is the translator's parent, so the translator lives as long as the
    // application does.
    auto *translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_tr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
