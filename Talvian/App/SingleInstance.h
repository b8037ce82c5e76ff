#pragma once
// One running instance per user and profile: a later launch hands over to the running one,
// which brings its window to the front, and ends before it touches the backup. Main thread.
//
// The instance that runs holds an exclusive lock beside its socket for its whole life (the
// kernel frees it however the process ends), so a socket a killed instance left behind is
// recognised as stale and replaced, never mistaken for a live one. A launch that opened its
// window while another process held the lock (one that was quitting, or hung) keeps waiting
// for it, and listens once it has it: when the others are gone, exactly one process listens.
// Only a process of this user is ever asked or answered.

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

#include "Support/FileSystem.h"

class QLocalServer;
class QLocalSocket;

namespace talvian {

// How long a launch waits for the running instance to answer before it opens its own window
// (this wait and the next as stated; TimeLimits' factor stretches them where they are enforced).
inline constexpr std::chrono::milliseconds kHandOverWait{2000};
// A client that has not sent its request line by then is dropped: nothing may hold a
// connection (and the memory behind it) open.
inline constexpr std::chrono::milliseconds kRequestWait{2000};
// The longest request line accepted, newline included; a longer one ends the connection
// without being buffered further. The one request is a few bytes.
inline constexpr qint64 kLongestRequest = 32;

class InstanceGate : public QObject {
    Q_OBJECT

  public:
    enum class Outcome {
        handedOver,  // a running instance answered: end this process
        runs,        // this process opens its window (listening, or waiting for the lock)
    };

    // The socket of this user and profile: "talvian-<uid>-<profile digest>" in the user's
    // runtime folder; the profile is the data and settings folders in use. Empty, with one line
    // on standard error saying why, when there is no runtime folder of this user's own (a
    // private folder that only this user can enter): the process then runs without a gate.
    static QString defaultName();

    // An empty `name` is no gate: claim() runs alone.
    explicit InstanceGate(QString name, QObject* parent = nullptr);
    ~InstanceGate() override;

    // Decides once, before anything else starts: takes the instance lock and listens, or asks
    // the instance holding it to come to the front and waits at most `wait` for its answer.
    // Without an answer (or with one from another user's process) this process runs, and waits
    // for the lock in the background; it listens once it has it, unless it quits first.
    Outcome claim(std::chrono::milliseconds wait = kHandOverWait);
    bool listening() const;
    // The quit has begun: a later launch must not be answered by a window that is going. Stops
    // listening (the socket goes) but keeps the lock until the process ends, so that the next
    // launch waits for the lock instead; a lock that comes later is let go at once.
    void stopListening();

  signals:
    // A later launch asked this instance to come to the front.
    void handOverRequested();

  private:
    struct LockWait;

    // What a launch found: an instance that came to the front, the lock free (now held), no
    // answer, or another user's process at the socket.
    enum class Answer { raised, taken, none, foreign };
    Answer handOver(std::chrono::milliseconds wait, UniqueFd& lock);
    void waitForLock(UniqueFd lock);
    void forgetLockWait();
    void holdLock(UniqueFd lock);
    void listen();
    void serve(QLocalSocket* socket);

    QString name_;
    UniqueFd lock_;
    QLocalServer* server_ = nullptr;
    bool quitting_ = false;
    // Shared with the thread blocked on the lock, which outlives this object when the lock
    // never comes.
    std::shared_ptr<LockWait> lockWait_;
};

}  // namespace talvian
