#pragma once
// One brindle per user and display: the first instance holds a lock file named by
// the instance (InstanceName) in the user's private runtime folder and, once its
// window exists, listens on a local socket beside it.
// A later start finds the lock held, asks the first over the socket to bring its
// window forward, and ends. The lock of a crashed instance is recognised as stale
// (its process is gone) and taken over.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QWidget;

namespace brindle {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role { First, Second, Failed };

  // `folder` must be private to the user (platform::PrivateRuntimeFolder); `name`
  // names the lock and the socket (InstanceName).
  SingleInstance(const QString& folder, const QString& name);

  // Decides whether this process is the first brindle.
  Role Claim();
  // First instance, once its window exists: accepts requests to bring it forward.
  bool Listen();
  // Later instance: delivers the request; false when no first instance listens yet.
  bool AskFirstToRaise(std::chrono::milliseconds limit);

 signals:
  void raiseRequested();

 private:
  void Accept();

  QString lockPath_;
  QString socketPath_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
};

// Restores the window if it is minimised, raises it and gives it the input focus.
void BringForward(QWidget& window);

}  // namespace brindle
