/*
 * Makes one process the first instance through a lock file and lets later ones signal it over a
 * local socket. Claim must come first: its holder then calls Listen, and a process that gets
 * Second calls AskFirstToRaise instead. A request arriving in Accept becomes the raiseRequested
 * signal.
 */
#include "dialog/app/single_instance.h"

#include <QLocalSocket>
#include <QLoggingCategory>
#include <QWidget>

namespace brindle {
namespace {

Q_LOGGING_CATEGORY(lcInstance, "brindle.instance", QtWarningMsg)

const QByteArray kRaiseRequest = "raise\n";

}  // namespace

SingleInstance::SingleInstance(const QString& folder, const QString& name)
    : lockPath_(folder + QLatin1Char('/') + name + QStringLiteral(".lock")),
      socketPath_(folder + QLatin1Char('/') + name + QStringLiteral(".socket")) {
  // Restricts the socket to the same user; it must be set before listen to take effect.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::Accept);
}

SingleInstance::Role SingleInstance::Claim() {
  lock_ = std::make_unique<QLockFile>(lockPath_);
  // Age never makes the lock stale, only the death of its holder does.
  lock_->setStaleLockTime(0);
  // A limit of 0 tries without waiting. A lock held elsewhere means Second; another error, such as
  // an unwritable folder, means Failed.
  if (lock_->tryLock(0)) return Role::First;
  return lock_->error() == QLockFile::LockFailedError ? Role::Second : Role::Failed;
}

bool SingleInstance::Listen() {
  // We hold the lock, so a socket file left here belongs to a crashed instance.
  QLocalServer::removeServer(socketPath_);
  const bool listening = server_.listen(socketPath_);
  if (listening) qCInfo(lcInstance) << "listening";
  return listening;
}

bool SingleInstance::AskFirstToRaise(std::chrono::milliseconds limit) {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  const int milliseconds = static_cast<int>(limit.count());
  // The limit applies to connecting and to writing separately, so 2000 ms can add up to about 4000
  // ms.
  if (!socket.waitForConnected(milliseconds)) return false;
  socket.write(kRaiseRequest);
  const bool sent = socket.waitForBytesWritten(milliseconds);
  socket.disconnectFromServer();
  return sent;
}

void SingleInstance::Accept() {
  // One signal may stand for several waiting connections, so the queue is drained.
  while (QLocalSocket* client = server_.nextPendingConnection()) {
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QLocalSocket::readyRead, this, [this, client] {
      if (!client->readAll().contains(kRaiseRequest)) return;
      qCInfo(lcInstance) << "raise requested";
      emit raiseRequested();
    });
  }
}

void BringForward(QWidget& window) {
  // Clears just the minimised bit, so a maximised window stays maximised.
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace brindle
