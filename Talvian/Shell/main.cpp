// The process entry: the Qt application; a hand-over to the instance already running, if any;
// its look and the Chinese texts of Qt's own dialogs, then the application object, then the
// event loop, then the end of the process.

#include <QApplication>

#include <clocale>

#include "DeveloperHooks.h"
#include "Kit/Studio.h"
#include "Kit/StudioPopover.h"
#include "QtTranslations.h"
#include "QuitTeardown.h"
#include "SingleInstance.h"
#include "TalvianApp.h"

int main(int argc, char** argv) {
    // Before the application object: the accessibility bridge may ask for its windows at once.
    talvian::StudioPopover::installApplicationAccessibility();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvian"));
    QApplication::setOrganizationName(QStringLiteral("Talvian"));
    // The desktop entry (talvian.desktop) the window belongs to: its name and icon in the dock.
    QGuiApplication::setDesktopFileName(QStringLiteral("talvian"));
    // libmpv refuses to start under a locale whose numbers are not written the C way.
    std::setlocale(LC_NUMERIC, "C");

    // Before the application object: a second instance must not touch the backup the first holds.
    talvian::InstanceGate gate(talvian::InstanceGate::defaultName());
    if (gate.claim() == talvian::InstanceGate::Outcome::handedOver) return 0;

    talvian::installQtTranslations(application);
    talvian::Studio::applyToApplication(application);

    const QStringList arguments = QApplication::arguments();
    int status = 0;
    {
        talvian::TalvianApp app(application, arguments, gate);
        QObject::connect(&gate, &talvian::InstanceGate::handOverRequested, &app.window(),
                         &talvian::MainWindow::bringToFront);
        talvian::installDeveloperHooks(app.window(), app.workspace(), gate,
                                       arguments.contains(QStringLiteral("--demo")));
        status = QApplication::exec();
    }
    // Work that outlived the quit's bound ends with the process, here, before anything else waits.
    return talvian::endProcess(status);
}
