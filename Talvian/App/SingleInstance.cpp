#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "Support/TimeLimits.h"

namespace talvian {

namespace {

// The one request and its answer, each a line.
constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaised[] = "raised\n";
// A launch that finds the lock held retries this often while the running instance may still be
// setting up its socket, or is about to let go of the lock.
constexpr std::chrono::milliseconds kConnectRetry{50};
// The profile digest is shortened: the socket's full path must fit a sockaddr_un.
constexpr int kProfileDigestLength = 12;

int remaining(const QElapsedTimer& clock, std::chrono::milliseconds wait) {
    return static_cast<int>(std::max<qint64>(0, wait.count() - clock.elapsed()));
}

// The user of the process at the other end of a connected local socket, as the kernel saw it
// when that process connected or listened.
std::optional<uid_t> peerUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}

bool isOwnPeer(qintptr descriptor) {
    return peerUser(descriptor) == ::getuid();
}

// Why `folder` cannot hold the gate: it must be this user's own folder that nobody else may
// enter, or another user could take the socket's name or listen in its place. Empty when it can.
std::string runtimeFolderIssue(const QString& folder) {
    if (folder.isEmpty()) return "no runtime folder of this user's own";
    if (QDir::isRelativePath(folder)) return "the runtime folder's path is relative";
    struct stat facts {};
    if (::lstat(QFile::encodeName(folder).constData(), &facts) != 0) return std::strerror(errno);
    if (!S_ISDIR(facts.st_mode)) return "the runtime folder is not a folder";
    if (facts.st_uid != ::getuid()) return "the runtime folder belongs to another user";
    if ((facts.st_mode & (S_IRWXG | S_IRWXO)) != 0) return "other users may enter the runtime folder";
    return {};
}

}  // namespace

// The state the thread blocked on the lock shares with the gate: the gate while it exists and
// wants the lock.
struct InstanceGate::LockWait {
    std::mutex mutex;
    InstanceGate* gate = nullptr;  // guarded by `mutex`; null once the gate is gone or quits
    UniqueFd taken;                // the lock once it came, for the gate's thread to hold
};

QString InstanceGate::defaultName() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a private runtime folder there is no gate at all rather than one somewhere else:
    // a name in the current or the shared temporary folder is one another user can take, and a
    // folder of our own under the data folder may be too deep for a socket's path. A second
    // window is then possible, but the backup's own lock keeps it off the backup, and it says so.
    if (const std::string issue = runtimeFolderIssue(runtime); !issue.empty()) {
        std::fprintf(stderr, "talvian: %s%s%s; running without the single-instance check\n", issue.c_str(),
                     runtime.isEmpty() ? "" : ": ", QFile::encodeName(runtime).constData());
        return {};
    }
    // Two profiles of one user (a test's own folders, another XDG_DATA_HOME) never meet.
    const QString profile = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                            QLatin1Char('\n') +
                            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(profile.toUtf8(), QCryptographicHash::Sha256)
                                .toHex()
                                .left(kProfileDigestLength));
    return QDir(runtime).filePath(QStringLiteral("talvian-%1-%2").arg(::getuid()).arg(digest));
}

InstanceGate::InstanceGate(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

InstanceGate::~InstanceGate() {
    forgetLockWait();
}

void InstanceGate::forgetLockWait() {
    if (!lockWait_) return;
    const std::lock_guard guard(lockWait_->mutex);
    lockWait_->gate = nullptr;
}

bool InstanceGate::listening() const {
    return server_ && server_->isListening();
}

InstanceGate::Outcome InstanceGate::claim(std::chrono::milliseconds wait) {
    if (name_.isEmpty()) return Outcome::runs;
    const QByteArray encoded = QFile::encodeName(name_);
    if (QDir::isRelativePath(name_)) {
        // Where the process happens to start is no place for the gate.
        std::fprintf(stderr,
                     "talvian: the instance name %s is relative; running without the single-instance check\n",
                     encoded.constData());
        return Outcome::runs;
    }
    const QByteArray lockPath = encoded + ".lock";
    UniqueFd lock(::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
        // No other instance can be found either: run alone rather than make every start wait.
        std::fprintf(
            stderr,
            "talvian: cannot open the instance lock %s: %s; running without the single-instance check\n",
            lockPath.constData(), std::strerror(errno));
        return Outcome::runs;
    }
    // On a busy machine the running instance may answer late, yet answer: the wait is stretched
    // with the program's other time limits.
    switch (handOver(TimeLimits::enforced(wait), lock)) {
        case Answer::raised:
            return Outcome::handedOver;
        case Answer::taken:
            return Outcome::runs;
        case Answer::none:
            // A hung instance, or one that quits: this window opens, and becomes the instance
            // once the other one is gone.
            waitForLock(std::move(lock));
            return Outcome::runs;
        case Answer::foreign:
            std::fprintf(stderr,
                         "talvian: the instance socket %s is another user's; not handing over to it\n",
                         encoded.constData());
            waitForLock(std::move(lock));
            return Outcome::runs;
    }
    return Outcome::runs;
}

InstanceGate::Answer InstanceGate::handOver(std::chrono::milliseconds wait, UniqueFd& lock) {
    QElapsedTimer clock;
    clock.start();
    do {
        // Free (at first, or since the instance holding it ended): this process is the instance.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            holdLock(std::move(lock));
            return Answer::taken;
        }
        QLocalSocket socket;
        socket.connectToServer(name_);
        if (!socket.waitForConnected(remaining(clock, wait))) {
            // The running instance may not listen yet, or no longer (it is quitting).
            QThread::msleep(
                static_cast<unsigned long>(std::min<int>(kConnectRetry.count(), remaining(clock, wait))));
            continue;
        }
        // Whoever listens there must be this user: another user's process is never asked.
        if (!isOwnPeer(socket.socketDescriptor())) return Answer::foreign;
        socket.write(kRaiseRequest);
        socket.flush();
        while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
               socket.waitForReadyRead(remaining(clock, wait))) {
        }
        return socket.canReadLine() && socket.readLine() == QByteArray(kRaised) ? Answer::raised
                                                                                : Answer::none;
    } while (remaining(clock, wait) > 0);
    return Answer::none;
}

void InstanceGate::waitForLock(UniqueFd lock) {
    lockWait_ = std::make_shared<LockWait>();
    lockWait_->gate = this;
    // A thread of its own, blocked on the lock for as long as it takes (possibly the whole life
    // of the process); it only hands the lock to the gate's thread.
    std::thread([wait = lockWait_, lock = std::move(lock)]() mutable {
        while (::flock(lock.get(), LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "talvian: cannot wait for the instance lock: %s\n", std::strerror(errno));
            return;
        }
        const std::lock_guard guard(wait->mutex);
        if (!wait->gate) return;
        wait->taken = std::move(lock);
        // A gate destroyed before this runs takes the queued call with it; the lock then goes
        // with the shared state.
        QMetaObject::invokeMethod(
            wait->gate,
            [gate = wait->gate, wait] {
                const std::lock_guard guard(wait->mutex);
                gate->holdLock(std::move(wait->taken));
            },
            Qt::QueuedConnection);
    }).detach();
}

void InstanceGate::holdLock(UniqueFd lock) {
    // A process that is quitting lets the lock go at once to the launch waiting for it.
    if (quitting_) return;
    lock_ = std::move(lock);
    listen();
}

void InstanceGate::stopListening() {
    quitting_ = true;
    // The thread still waiting lets the lock go as soon as it has it, without this thread.
    forgetLockWait();
    // The clients it has not answered yet go with it, and find no answer.
    delete server_;
    server_ = nullptr;
}

void InstanceGate::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Whatever socket is there was left by an instance that no longer holds the lock.
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) {
        std::fprintf(stderr, "talvian: cannot listen on the instance socket %s: %s\n",
                     QFile::encodeName(name_).constData(), server_->errorString().toLocal8Bit().constData());
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
}

void InstanceGate::serve(QLocalSocket* socket) {
    const auto drop = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    // Another user's process is not answered, whatever it sends.
    if (!isOwnPeer(socket->socketDescriptor())) return drop();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Nothing beyond one short line is ever kept, and a silent client is not waited for.
    socket->setReadBufferSize(kLongestRequest);
    QTimer::singleShot(TimeLimits::enforced(kRequestWait), socket, drop);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, drop] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() >= kLongestRequest) drop();
            return;
        }
        if (socket->readLine(kLongestRequest) != QByteArray(kRaiseRequest)) return drop();
        emit handOverRequested();
        socket->write(kRaised);
        socket->flush();
        socket->disconnectFromServer();
    });
}

}  // namespace talvian
