#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/program_folder.h"
#include "tests/support/service_visible_folder.h"

namespace {

const std::string kUsage =
    "Parameters:\n"
    " -install to install the Service/\n"
    " -uninstall to uninstall the Service/\n"
    " -password to host password set/\n"
    " -user to host login user set/\n"
    " -testconnection <config_file> to test SSH connection/\n";

const std::map<std::string, std::string> kConsole = {
    {"NOTIFY_SOCKET", testsupport::kUnset}, {"INVOCATION_ID", testsupport::kUnset}, {"LC_ALL", "C.UTF-8"}};

testsupport::ProcessResult RunTidewatch(std::vector<std::string> args,
                                        std::map<std::string, std::string> env = kConsole) {
  args.insert(args.begin(), TIDEWATCH_BINARY);
  return testsupport::RunProgram(args, {}, env);
}

}  // namespace

TEST(EntryPoint, WithoutSwitchPrintsUsageAndTheDispatcherFailure) {
  const std::string expected =
      kUsage +
      "Service failed to run w/err The service process could not connect to the service controller.(0x00000427)\n";
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"install"}, {"x", "-install"}}) {
    const auto result = RunTidewatch(args);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, expected);
  }
}

TEST(EntryPoint, IgnoredSwitchesPrintNothing) {
  for (const char* arg : {"-", "/", "--install", "-installx", "-nothing", "/help", "-install2"}) {
    const auto result = RunTidewatch({arg});
    EXPECT_EQ(result.exitCode, 0) << arg;
    EXPECT_EQ(result.out, "") << arg;
    EXPECT_EQ(result.err, "") << arg;
  }
}

TEST(EntryPoint, MissingLocaleFallsBackInsteadOfCrashing) {
  auto env = kConsole;
  env["LC_ALL"] = "xx_NOWHERE.UTF-8";
  const auto result = RunTidewatch({}, env);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out.substr(0, kUsage.size()), kUsage);
}

TEST(EntryPoint, JapaneseLocaleGivesTheJapaneseSystemText) {
  auto env = kConsole;
  env["LC_ALL"] = "ja_JP.UTF-8";
  const auto result = RunTidewatch({}, env);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("Service failed to run w/err \xE3\x82\xB5\xE3\x83\xBC\xE3\x83\x93\xE3\x82\xB9"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("(0x00000427)\n"), std::string::npos);
}

// -install and -uninstall on a machine whose init system is not systemd (here: a
// mount namespace that hides /run/systemd, as on a machine that never booted
// systemd, and the catalog folder, which -uninstall still cleans) name that cause in
// the user's language; the exit code is the code's low 8 bits.
TEST(EntryPoint, InstallWithoutSystemdSaysSystemdIsNotRunning) {
  const std::string english = "systemd is not running on this machine.";
  const std::string japanese =
      "\xE3\x81\x93\xE3\x81\xAE\xE3\x83\x9E\xE3\x82\xB7\xE3\x83\xB3\xE3\x81\xA7\xE3\x81\xAF systemd "
      "\xE3\x81\x8C\xE5\x8B\x95\xE4\xBD\x9C\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x9B"
      "\xE3\x82\x93\xE3\x80\x82";
  struct Case {
    const char* locale;
    const char* command;
    std::string firstLine;
  };
  const Case cases[] = {
      {"C.UTF-8", "-install", "OpenSCManager failed w/err " + english + "(0x20000003)\n"},
      {"ja_JP.UTF-8", "-install", "OpenSCManager failed w/err " + japanese + "(0x20000003)\n"},
      {"C.UTF-8", "-uninstall", "OpenSCManager failed w/err " + english + "(0x20000003)\n"},
      {"ja_JP.UTF-8", "-uninstall", "OpenSCManager failed w/err " + japanese + "(0x20000003)\n"},
  };
  // The build folder may lie where the service could not see it; -install would refuse that first.
  const auto folder = testsupport::ServiceVisibleProgramFolder(TIDEWATCH_BINARY);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.command);
    auto env = kConsole;
    env["LC_ALL"] = c.locale;
    env["TIDEWATCH_SYSTEM_ROOT"] = testsupport::kUnset;
    const char* const hideSystemdFolders =
        "for d in /run/systemd /usr/local/lib/systemd; do"
        "  if [ -d \"$d\" ]; then mount -t tmpfs none \"$d\" || exit 99; fi; "
        "done; exec \"$0\" \"$1\"";
    const auto result = testsupport::RunProgram({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh",
                                                 "-c", hideSystemdFolders, folder->Program(), c.command},
                                                {}, env);
    EXPECT_EQ(result.out.substr(0, c.firstLine.size()), c.firstLine) << result.err;
    // -uninstall still removes the catalog, which is not there: the system's text for
    // ENOENT, in whatever language the machine's C library has.
    const std::string rest = result.out.substr(std::min(c.firstLine.size(), result.out.size()));
    if (std::string(c.command) == "-uninstall") {
      EXPECT_EQ(rest.rfind("RegDeleteKey failed w/err ", 0), 0u) << rest;
      EXPECT_TRUE(rest.ends_with("(0x00000002)\n")) << rest;
    } else {
      EXPECT_EQ(rest, "");
    }
    EXPECT_EQ(result.exitCode, 3);
  }
}

// Started by a parent that ignores SIGCHLD (a disposition inherited across exec), the
// install still learns how systemctl and journalctl ended: it sets SIGCHLD back to its
// default first. Worked on an offline system image.
TEST(EntryPoint, InstallWaitsForItsToolsThoughStartedWithChildSignalIgnored) {
  testsupport::TempFolder image("tidewatch-image");
  std::filesystem::create_directories(image.File("etc/systemd/system"));
  const auto folder = testsupport::ServiceVisibleProgramFolder(TIDEWATCH_BINARY);
  auto env = kConsole;
  env["TIDEWATCH_SYSTEM_ROOT"] = image.Path();
  const auto result =
      testsupport::RunProgram({"/bin/bash", "-c", "trap '' CHLD; exec \"$0\" -install", folder->Program()}, {}, env);
  EXPECT_EQ(result.out, "Tidewatch is installed.\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(image.File("etc/systemd/system/multi-user.target.wants/tidewatch.service")));
}

// A program folder that the unit's sandbox hides (here below /tmp, which the service
// sees as a private folder of its own) is refused, as a program others may change is:
// the service could never start. Nothing is installed.
TEST(EntryPoint, InstallRefusesAProgramFolderTheServiceCannotSee) {
  testsupport::TempFolder image("tidewatch-image");
  std::filesystem::create_directories(image.File("etc/systemd/system"));
  testsupport::ProgramFolder folder(TIDEWATCH_BINARY, "tw hidden program");
  ASSERT_EQ(folder.Root().string().rfind("/tmp/", 0), 0u) << "the test needs its temporary folders below /tmp";
  auto env = kConsole;
  env["TIDEWATCH_SYSTEM_ROOT"] = image.Path();
  const auto result = testsupport::RunProgram({folder.Program(), "-install"}, {}, env);
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_EQ(result.out, folder.Program() +
                            " lies below /tmp, which the service's sandbox hides from it (PrivateTmp=yes), so the "
                            "service could not start: put the program folder elsewhere, such as /opt/tidewatch.\n");
  EXPECT_FALSE(std::filesystem::exists(image.File("etc/systemd/system/tidewatch.service")));
}
