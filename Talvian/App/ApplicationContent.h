#pragma once
// What the process runs between its application object and its event loop (Application.h).

#include <QStringList>

#include <functional>
#include <memory>

class QApplication;

namespace talvian {

class InstanceGate;
class Workspace;

// What runs between the application object and its event loop: the window with its controller
// (TalvianApp), or a stand-in for it. Main thread.
class ApplicationContent {
  public:
    virtual ~ApplicationContent() = default;
    // The controller whose work the quit's teardown cancels and waits for.
    virtual Workspace& workspace() = 0;
    // Runs once the teardown and the termination signals are in place, before the event loop.
    virtual void start() = 0;
    // A termination signal's close, after the gate stopped answering later launches.
    virtual void closeForTermination() = 0;
};

// Makes the content for the application object, the instance gate (which outlives the content)
// and the launch arguments.
using ApplicationContentFactory = std::function<std::unique_ptr<ApplicationContent>(
    QApplication& application, InstanceGate& gate, const QStringList& arguments)>;

}  // namespace talvian
