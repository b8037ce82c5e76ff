#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace talvian {

namespace {

// The one request and its answer, each a line.
constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaised[] = "raised\n";
// A launch that finds the lock held retries this often while the running instance may still be
// setting up its socket.
constexpr std::chrono::milliseconds kConnectRetry{50};
// The profile digest is shortened: the socket's full path must fit a sockaddr_un.
constexpr int kProfileDigestLength = 12;

int remaining(const QElapsedTimer& clock, std::chrono::milliseconds wait) {
    return static_cast<int>(std::max<qint64>(0, wait.count() - clock.elapsed()));
}

}  // namespace

QString InstanceGate::defaultName() {
    // Two profiles of one user (a test's own folders, another XDG_DATA_HOME) never meet.
    const QString profile = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                            QLatin1Char('\n') +
                            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(profile.toUtf8(), QCryptographicHash::Sha256)
                                .toHex()
                                .left(kProfileDigestLength));
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime).filePath(QStringLiteral("talvian-%1-%2").arg(::getuid()).arg(digest));
}

InstanceGate::InstanceGate(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

InstanceGate::~InstanceGate() = default;

bool InstanceGate::listening() const {
    return server_ && server_->isListening();
}

InstanceGate::Outcome InstanceGate::claim(std::chrono::milliseconds wait) {
    QDir().mkpath(QFileInfo(name_).absolutePath());
    const QByteArray lockPath = QFile::encodeName(name_ + QStringLiteral(".lock"));
    UniqueFd lock(::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // Without a runtime folder to lock in, no other instance can be found either: run alone
    // rather than make every start wait.
    if (!lock) return Outcome::runs;
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
        lock_ = std::move(lock);
        listen();
        return Outcome::runs;
    }
    // Someone holds the lock: ask them; a hung or unreachable instance leaves this process to
    // open its own window.
    return handOver(wait) ? Outcome::handedOver : Outcome::runs;
}

void InstanceGate::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Whatever socket is there was left by an instance that no longer holds the lock.
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) return;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) return;
                if (socket->readLine() != QByteArray(kRaiseRequest)) return socket->disconnectFromServer();
                emit handOverRequested();
                socket->write(kRaised);
                socket->flush();
                socket->disconnectFromServer();
            });
        }
    });
}

bool InstanceGate::handOver(std::chrono::milliseconds wait) {
    QElapsedTimer clock;
    clock.start();
    while (remaining(clock, wait) > 0) {
        QLocalSocket socket;
        socket.connectToServer(name_);
        if (!socket.waitForConnected(remaining(clock, wait))) {
            // The running instance may not listen yet.
            QThread::msleep(
                static_cast<unsigned long>(std::min<int>(kConnectRetry.count(), remaining(clock, wait))));
            continue;
        }
        socket.write(kRaiseRequest);
        socket.flush();
        while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
               socket.waitForReadyRead(remaining(clock, wait))) {
        }
        return socket.canReadLine() && socket.readLine() == QByteArray(kRaised);
    }
    return false;
}

}  // namespace talvian
