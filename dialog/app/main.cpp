// brindle: the configuration dialog of tidewatch. One instance per user and display; a
// second start brings the first one's window forward and ends. The exit code is 0 on
// every path except a refused start (no root rights, or a program folder that another
// user can change).
#include <QApplication>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dialog/app/brindle_dialog.h"
#include "dialog/app/single_instance.h"
#include "dialog/core/brindle_environment.h"
#include "dialog/core/command_line.h"
#include "dialog/core/instance_name.h"
#include "dialog/core/root_check.h"
#include "dialog/core/trial_folder.h"
#include "platform/environment.h"
#include "platform/private_folders.h"
#include "platform/signals.h"

namespace {

constexpr std::chrono::milliseconds kRaiseRequestLimit{2000};

Q_LOGGING_CATEGORY(lcStart, "brindle.start", QtWarningMsg)

bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (!platform::EnvironmentValue(name).empty()) return true;
  }
  return false;
}

int Refuse(int argc, char** argv, const std::string& reason) {
  const QString text = QString::fromStdString(reason);
  if (DisplayAvailable()) {
    QApplication app(argc, argv);
    QMessageBox::critical(nullptr, QStringLiteral("brindle"), text);
  } else {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  }
  return 1;
}

int RunFirst(int argc, char** argv, brindle::SingleInstance& instance, bool initializeData) {
  QApplication app(argc, argv);
  qCInfo(lcStart) << (initializeData ? "mode: initialize data" : "mode: normal");
  brindle::CBrindle dialog(brindle::InstalledEnvironment(initializeData));
  QObject::connect(&instance, &brindle::SingleInstance::raiseRequested, &dialog,
                   [&dialog] { brindle::BringForward(dialog); });
  dialog.show();
  // Only a window that exists can be brought forward, so requests are taken from now on.
  instance.Listen();
  dialog.exec();
  return 0;
}

int RunSecond(int argc, char** argv, brindle::SingleInstance& instance) {
  QCoreApplication app(argc, argv);
  instance.AskFirstToRaise(kRaiseRequestLimit);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The connection test judges by how its child ended, which only a wait can tell: an
  // inherited "ignore" of SIGCHLD would let the kernel reap the child unasked.
  platform::DefaultChildSignal();
  // Nor may a closed standard error (the terminal it was started from) end the
  // dialog between stopping the service and starting it.
  platform::IgnoreBrokenPipe();
  if (!brindle::HasNeededRights()) return Refuse(argc, argv, brindle::MissingRightsText());
  if (platform::RunsAsRoot()) {
    // Whatever the caller's environment chose (plugins, theme, OpenSSL configuration,
    // system bus, temporary folder) must not reach root: rebuilt before Qt starts.
    brindle::RestrictRootEnvironment();
    if (const auto changeable = brindle::ProgramPathOthersMayChange(); !changeable.empty())
      return Refuse(argc, argv, brindle::ChangeableProgramText(changeable));
  }
  // A brindle that was killed left its test folder (with the encrypted password).
  brindle::TrialFolder::RemoveStale();
  const bool initializeData = brindle::HasInitializeDataSwitch(std::vector<std::string>(argv + 1, argv + argc));

  std::filesystem::path folder;
  if (const auto error = platform::PrivateRuntimeFolder("brindle", folder)) {
    std::fprintf(stderr, "brindle: no private runtime folder (%s): errno %u\n", folder.c_str(), error);
    return 0;
  }
  brindle::SingleInstance instance(
      QString::fromStdString(folder.string()),
      QString::fromStdString(
          brindle::InstanceName(platform::EnvironmentValue("DISPLAY"), platform::EnvironmentValue("WAYLAND_DISPLAY"))));
  switch (instance.Claim()) {
    case brindle::SingleInstance::Role::First:
      return RunFirst(argc, argv, instance, initializeData);
    case brindle::SingleInstance::Role::Second:
      return RunSecond(argc, argv, instance);
    case brindle::SingleInstance::Role::Failed:
      return 0;
  }
  return 0;
}
