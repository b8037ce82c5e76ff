#pragma once
// One running instance per user and profile: a later launch hands over to the running one,
// which brings its window to the front, and ends before it touches the backup. Main thread.
//
// The instance that runs holds an exclusive lock beside its socket for its whole life (the
// kernel frees it however the process ends), so a socket a killed instance left behind is
// recognised as stale and replaced, never mistaken for a live one.

#include <QObject>
#include <QString>

#include <chrono>

#include "Support/FileSystem.h"

class QLocalServer;

namespace talvian {

// How long a launch waits for the running instance to answer before it opens its own window.
inline constexpr std::chrono::milliseconds kHandOverWait{2000};

class InstanceGate : public QObject {
    Q_OBJECT

  public:
    enum class Outcome {
        handedOver,  // a running instance answered: end this process
        runs,        // this process opens its window (listening, when it is the only one)
    };

    // The socket of this user and profile: "talvian-<uid>-<profile digest>" in the user's
    // runtime folder; the profile is the data and settings folders in use.
    static QString defaultName();

    explicit InstanceGate(QString name, QObject* parent = nullptr);
    ~InstanceGate() override;

    // Decides once, before anything else starts: takes the instance lock and listens, or asks
    // the instance holding it to come to the front and waits at most `wait` for its answer.
    Outcome claim(std::chrono::milliseconds wait = kHandOverWait);
    bool listening() const;

  signals:
    // A later launch asked this instance to come to the front.
    void handOverRequested();

  private:
    bool handOver(std::chrono::milliseconds wait);
    void listen();

    QString name_;
    UniqueFd lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace talvian
