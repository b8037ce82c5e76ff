#include "TalvianApp.h"

#include <QApplication>
#include <nlohmann/json.hpp>

#include "Analysis/PauseAnalysis.h"
#include "Model/SessionBackup.h"
#include "Process/MediaProbe.h"
#include "QuitTeardown.h"
#include "ShortcutReference.h"
#include "SingleInstance.h"
#include "UpdateDialogs.h"
#include "WorkspaceView.h"

namespace talvian {

namespace {

std::vector<std::string> standardArguments(const QStringList& arguments) {
    std::vector<std::string> result;
    for (const QString& argument : arguments) result.push_back(argument.toStdString());
    return result;
}

MpvSettings previewSettings() {
    MpvSettings settings;
    settings.videoFrames = true;
    return settings;
}

}  // namespace

TalvianApp::TalvianApp(QApplication& application, const QStringList& arguments, InstanceGate& gate)
    : services_(readInfoDictionary()),
      mediaBackend_(previewSettings()),
      workspace_(mediaBackend_, SessionBackup::defaultURL(), standardArguments(arguments),
                 &VevazAvezud::analyze),
      window_(workspace_, arguments) {
    workspace_.setExportAudioInfoReader(&AudioStreamProbe::read);
    // A launch during the quit finds nobody listening and waits for the lock, instead of being
    // answered by a window that is going: connected before the teardown, which takes its time.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &gate, &InstanceGate::stopListening);
    quitWithTeardown(application, workspace_, kQuitBound);
    // A logout, a shutdown or Ctrl+C in a terminal takes the path of 退出 (closing the window),
    // without the question nobody is there to answer: an edit that exists only on screen is
    // written as a project file first.
    quitOnTerminationSignals(application, [this, &gate] {
        gate.stopListening();
        workspace_.keepEditBeforeTermination();
        window_.closeWithoutAsking();
    });
    window_.installMenus({services_, [this]() -> UpdateService& { return updates(); },
                          [](QWidget* parent) -> QDialog* { return new ShortcutReference(parent); }});
    // The media module loads in the background once the window is on screen, so that the first
    // recording opens without waiting for it; the sweep of the work an instance killed outright
    // left behind starts then too, so that it never delays the first paint.
    QObject::connect(&window_.view(), &WorkspaceView::firstPainted, &window_, [this] {
        MediaModule::preload();
        workspace_.removeStaleWorkInBackground();
    });
    window_.show();
    workspace_.announceKeptEdit();
}

UpdateService& TalvianApp::updates() {
    if (!updates_) updates_ = std::make_unique<UpdateService>(readInfoDictionary(), &makeUpdaterWithDialogs);
    return *updates_;
}

}  // namespace talvian
