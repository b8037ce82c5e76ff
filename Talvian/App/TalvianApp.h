#pragma once
// The application: its service settings from Info.json, the one controller, the update
// service, and the one window with its menus. Built once by runApplication and kept for the
// life of the process; nothing here is global. Part of the executable only (its players come from the media
// module). Main thread.

#include <QStringList>

#include <chrono>
#include <memory>

#include "ApplicationContent.h"
#include "Loader/MediaModule.h"
#include "Shell/MainWindow.h"
#include "Support/AppConfiguration.h"
#include "Update/UpdateService.h"
#include "Workspace/Workspace.h"

namespace talvian {

class InstanceGate;

class TalvianApp : public ApplicationContent {
  public:
    // `arguments` are the launch arguments ("--demo", "--output <folder>"); `gate` (which must
    // outlive the object) stops answering later launches as soon as the quit begins.
    TalvianApp(const QStringList& arguments, InstanceGate& gate);
    TalvianApp(const TalvianApp&) = delete;
    TalvianApp& operator=(const TalvianApp&) = delete;

    const AppServiceConfiguration& services() const { return services_; }
    Workspace& workspace() override { return workspace_; }
    // Shows the window, says whether a termination kept an edit, and from then on answers later
    // launches and the developer's switches.
    void start() override;
    // An edit that exists only on screen is written as a project file first.
    void closeForTermination() override;
    MainWindow& window() { return window_; }
    // Created on first use (when the menus first read it), then kept for the process.
    UpdateService& updates();

  private:
    QStringList arguments_;
    InstanceGate& gate_;
    AppServiceConfiguration services_;
    MediaModule::ModuleMediaBackend mediaBackend_;
    Workspace workspace_;
    // Declared before the window: the menus hold on to it until the window goes.
    std::unique_ptr<UpdateService> updates_;
    MainWindow window_;
};

}  // namespace talvian
