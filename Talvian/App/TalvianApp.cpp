#include "TalvianApp.h"

#include <QApplication>
#include <nlohmann/json.hpp>

#include "Analysis/PauseAnalysis.h"
#include "DeveloperHooks.h"
#include "Model/SessionBackup.h"
#include "Panels/AboutSheet.h"
#include "Panels/ShortcutReference.h"
#include "Panels/UpdateDialogs.h"
#include "Shell/WorkspaceView.h"
#include "SingleInstance.h"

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

TalvianApp::TalvianApp(const QStringList& arguments, InstanceGate& gate)
    : arguments_(arguments),
      gate_(gate),
      services_(readInfoDictionary()),
      mediaBackend_(previewSettings()),
      workspace_(mediaBackend_, SessionBackup::defaultURL(), standardArguments(arguments),
                 &VevazAvezud::analyze),
      window_(workspace_, arguments) {
    window_.installMenus({services_, [this]() -> UpdateService& { return updates(); },
                          [](QWidget* parent) -> QDialog* { return new ShortcutReference(parent); },
                          [](QWidget* parent) -> QDialog* { return new AboutSheet(parent); }});
    // The media module loads in the background once the window is on screen, so that the first
    // recording opens without waiting for it; the sweep of the work an instance killed outright
    // left behind starts then too, so that it never delays the first paint.
    QObject::connect(&window_.view(), &WorkspaceView::firstPainted, &window_, [this] {
        MediaModule::preload();
        workspace_.removeStaleWorkInBackground();
    });
}

void TalvianApp::start() {
    window_.show();
    workspace_.announceKeptEdit();
    QObject::connect(&gate_, &InstanceGate::handOverRequested, &window_, &MainWindow::bringToFront);
    installDeveloperHooks(window_, workspace_, gate_, arguments_.contains(QStringLiteral("--demo")));
}

void TalvianApp::closeForTermination() {
    workspace_.keepEditBeforeTermination();
    window_.closeWithoutAsking();
}

UpdateService& TalvianApp::updates() {
    if (!updates_) updates_ = std::make_unique<UpdateService>(readInfoDictionary(), &makeUpdaterWithDialogs);
    return *updates_;
}

}  // namespace talvian
