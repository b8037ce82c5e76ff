#include "Application.h"

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <optional>
#include <string>

#include "DeveloperHooks.h"
#include "Kit/Studio.h"
#include "Kit/StudioPopover.h"
#include "LaunchInformation.h"
#include "QtTranslations.h"
#include "QuitTeardown.h"
#include "SingleInstance.h"
#include "Support/Allocator.h"
#include "Support/CryptoLibrary.h"
#include "TalvianApp.h"
#include "Workspace/UserSettings.h"

namespace talvian {

int runApplication(int argc, char** argv, const ApplicationContentFactory& makeContent) {
    // Answered before anything of Qt exists: they need no display, and no instance hears of them.
    if (const std::optional<LaunchAnswer> answer = launchInformation(argc, argv)) {
        std::FILE* stream = answer->refused ? stderr : stdout;
        const bool written =
            std::fwrite(answer->text.data(), 1, answer->text.size(), stream) == answer->text.size();
        if (answer->refused) return 2;
        return std::fflush(stream) == 0 && written ? 0 : 1;
    }
    // Before any thread: the players' and the work's pictures and buffers go back to the system.
    keepLargeBlocksReturnable();
    keepCryptoLibraryUntilExit();
    applyTimeLimitSwitch();
    ignoreRelativeBaseDirectories();
    // Before the application object: the accessibility bridge may ask for its windows at once.
    StudioPopover::installApplicationAccessibility();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Talvian"));
    QApplication::setOrganizationName(QStringLiteral("Talvian"));
    // The desktop entry (talvian.desktop) the window belongs to: its name and icon in the dock.
    QGuiApplication::setDesktopFileName(QStringLiteral("talvian"));
    // libmpv refuses to start under a locale whose numbers are not written the C way.
    std::setlocale(LC_NUMERIC, "C");

    // Before the window and its controller: a second instance must not touch the backup the first
    // holds.
    InstanceGate gate(InstanceGate::defaultName());
    if (gate.claim() == InstanceGate::Outcome::handedOver) return 0;

    installQtTranslations(application);
    Studio::applyToApplication(application);

    const QStringList arguments = QApplication::arguments();
    int status = 0;
    {
        const std::unique_ptr<ApplicationContent> content =
            makeContent ? makeContent(application, gate, arguments)
                        : std::make_unique<TalvianApp>(arguments, gate);
        // A launch during the quit finds nobody listening and waits for the lock, instead of being
        // answered by a window that is going: connected before the teardown, which takes its time.
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &gate, &InstanceGate::stopListening);
        quitWithTeardown(application, content->workspace(), kQuitBound);
        // A logout, a shutdown or Ctrl+C in a terminal takes the path of 退出 (closing the window),
        // without the question nobody is there to answer.
        quitOnTerminationSignals(application, [&gate, &content] {
            gate.stopListening();
            content->closeForTermination();
        });
        content->start();
        status = QApplication::exec();
    }
    // Work that outlived the quit's bound ends with the process, here, before anything else waits.
    return endProcess(status);
}

}  // namespace talvian
