// Installation and removal against a system image worked on offline
// (TIDEWATCH_SYSTEM_ROOT): real files, the real systemctl and journalctl with
// --root, no running service manager needed. The routines install this test program
// itself, so it runs from a folder the service could see (see main below).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "messages/message_table.h"
#include "platform/event_log.h"
#include "platform/paths.h"
#include "platform/systemd_units.h"
#include "service/event_source.h"
#include "service/service_install.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/service_visible_folder.h"

namespace fs = std::filesystem;

namespace {

// Identifies a file beyond its content: a file that was deleted and written anew, or replaced by a
// rename, normally shows another number even if the text is equal. A missing file gives 0, and
// links are followed.
ino_t Inode(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Each test works on its own temporary system root, which the routines under test find through the
// environment variable. Nothing is installed at the start, and the folder goes away with the
// fixture object.
class ServiceInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // The routines take a missing unit folder for a service manager that cannot be opened, so it
    // has to exist before anything else can succeed.
    fs::create_directories(root_ / "etc/systemd/system");
    ::setenv("TIDEWATCH_SYSTEM_ROOT", root_.c_str(), 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
  }
  // Later tests in the same process must not be pointed at a folder that has been deleted.
  void TearDown() override { ::unsetenv("TIDEWATCH_SYSTEM_ROOT"); }

  fs::path UnitFile() const { return root_ / "etc/systemd/system/tidewatch.service"; }
  // Enabling the unit creates this link, so its presence stands for "starts at boot" in the tests.
  fs::path WantsLink() const { return root_ / "etc/systemd/system/multi-user.target.wants/tidewatch.service"; }
  // The copy that -install writes goes below usr/local; a package's own catalog lies below usr/lib
  // instead.
  fs::path CatalogFile() const { return root_ / "usr/local/lib/systemd/catalog/tidewatch.catalog"; }

  // Runs one routine and returns what it printed.
  template <typename F>
  std::string Printed(F routine, int& result) {
    ::testing::internal::CaptureStdout();
    // The printed text is the return value, so the routine's code goes out through the reference.
    // Callers start it at -1, which keeps a value that was not set from passing as success.
    result = static_cast<int>(routine());
    return ::testing::internal::GetCapturedStdout();
  }

  // Declared before root_, which is initialized from its path; members are built in the order of
  // their declaration.
  testsupport::TempFolder folder_{"tidewatch-install"};
  const fs::path root_ = folder_.Path();
};

// The hexadecimal number in the text is the routine's result as well: 0x431 is 1073, and 0x424 in
// the next message is 1060.
const std::string kExists = "CreateService failed w/err The specified service already exists.(0x00000431)\n";
const std::string kMissing =
    "OpenService failed w/err The specified service does not exist as an installed service.(0x00000424)\n";

// The sandbox lines of the unit, with the folders beside the test program.
std::string Sandbox() {
  // Goes up two levels, from the program to its folder and on to the folder that holds it:
  // /var/lib/x/bin/program gives /var/lib/x. The data, log and metrics folders are expected there,
  // beside the program's folder.
  const std::string folder = std::filesystem::path(platform::ExecutablePath()).parent_path().parent_path().string();
  // The paths are quoted because the folder may contain spaces. The minus sign before the metrics
  // path tells systemd to ignore that folder if it does not exist, whereas the data and log
  // folders must be there when the unit starts.
  return "UMask=0027\nNoNewPrivileges=yes\nProtectSystem=strict\nReadWritePaths=\"" + folder + "/PersistentData\" \"" +
         folder +
         "/log\"\n"
         // The program folder's own metrics folder (no metrics.yml: the default), never
         // node_exporter's.
         "ReadWritePaths=-\"" +
         folder +
         "/metrics\"\n"
         "ProtectHome=yes\nPrivateTmp=yes\nPrivateDevices=yes\nPrivateMounts=yes\nPrivateUsers=yes\n"
         "ProtectHostname=yes\nProtectClock=yes\nProtectKernelTunables=yes\nProtectKernelModules=yes\n"
         "ProtectKernelLogs=yes\nProtectControlGroups=yes\nProtectProc=invisible\nProcSubset=pid\n"
         "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\nRestrictNamespaces=yes\nLockPersonality=yes\n"
         "MemoryDenyWriteExecute=yes\nRestrictRealtime=yes\nRestrictSUIDSGID=yes\nRemoveIPC=yes\n"
         "SystemCallArchitectures=native\nSystemCallFilter=@system-service\n"
         "SystemCallFilter=~@privileged @resources\nSystemCallErrorNumber=EPERM\nCapabilityBoundingSet=\n"
         "AmbientCapabilities=\nLimitCORE=0\nMemoryMax=512M\n"
         // Longer than the longest step of a cycle without progress (1200 s) plus 120 s.
         "WatchdogSec=120\n";
}

}  // namespace

TEST_F(ServiceInstall, InstallWritesTheUnitEnablesItAndRegistersTheCatalog) {
  int result = -1;
  EXPECT_EQ(Printed(RunInstall, result), "Tidewatch is installed.\n");
  EXPECT_EQ(result, 0);

  // Compared as a whole file, so a setting that is added, dropped or moved to another place fails
  // the test. A change to the generated unit has to be repeated here or in Sandbox().
  const std::string expected =
      "[Unit]\n"
      "Description=Tidewatch Service\n"
      "StartLimitIntervalSec=60\n"
      "StartLimitBurst=3\n"
      "\n"
      "[Service]\n"
      "Type=notify\n"
      "ExecStart=" +
      platform::QuoteExecProgram(platform::ExecutablePath()) +
      "\n"
      // The stop waits for a running cycle: 4 steps of 300 silent seconds, plus 30 s.
      "TimeoutStopSec=90\n" +
      Sandbox() +
      "Restart=on-failure\n"
      "RestartSec=5\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n";
  EXPECT_EQ(testsupport::ReadFile(UnitFile()), expected);
  // The mask leaves the nine permission bits, which must be 0644: the owner may write, everyone
  // else may read.
  EXPECT_EQ((fs::status(UnitFile()).permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Looks at the link itself. Its target is a path as seen inside the system image, so following
  // it from here could end up in the host's own folders.
  EXPECT_TRUE(fs::is_symlink(WantsLink()));
  EXPECT_EQ(testsupport::ReadFile(CatalogFile()), EventSourceCatalogText("Tidewatch"));
}

TEST_F(ServiceInstall, SecondInstallFailsWith1073AndLeavesTheFirstUntouched) {
  int result = -1;
  Printed(RunInstall, result);
  ASSERT_EQ(result, 0);
  const std::string unit = testsupport::ReadFile(UnitFile());
  // Equal text would not show a rewrite with the same content, so the inode numbers are kept for
  // the comparison below.
  const ino_t unitInode = Inode(UnitFile());
  const ino_t catalogInode = Inode(CatalogFile());

  EXPECT_EQ(Printed(RunInstall, result), kExists);
  EXPECT_EQ(result, 1073);
  EXPECT_EQ(testsupport::ReadFile(UnitFile()), unit);
  // The refused install must stop before it writes: even an identical new file moved into place
  // would change the number.
  EXPECT_EQ(Inode(UnitFile()), unitInode);
  EXPECT_EQ(Inode(CatalogFile()), catalogInode);
  EXPECT_TRUE(fs::is_symlink(WantsLink()));
  // No temporary file is left beside the unit.
  EXPECT_EQ(testsupport::EntryCount(root_ / "etc/systemd/system"), 2u);
}

TEST_F(ServiceInstall, UninstallOfAStoppedServicePrintsOnlyTheRemovedLine) {
  int result = -1;
  Printed(RunInstall, result);
  ASSERT_EQ(result, 0);

  EXPECT_EQ(Printed(RunUninstall, result), "Tidewatch is removed.\n");
  EXPECT_EQ(result, 0);
  // symlink_status does not follow links, so a dangling link left behind would still be found; a
  // plain exists() would report it as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(UnitFile())));
  EXPECT_FALSE(fs::exists(fs::symlink_status(WantsLink())));
  EXPECT_FALSE(fs::exists(CatalogFile()));

  // And the program can be installed again.
  Printed(RunInstall, result);
  // Anything the removal had left that counts as an installed service would turn this into 1073.
  EXPECT_EQ(result, 0);
}

// node_exporter's textfile folder gets a link to the metrics file, and only a link:
// -install makes it where the folder exists, -uninstall takes it and the file away; a
// link in the folder's place (its user may put one there) gains nothing.
TEST_F(ServiceInstall, MetricsAreLinkedForNodeExporterAndTakenAwayAgain) {
  // This folder lies beside the test program, outside the temporary root. Both cases therefore
  // share it, and removing the root does not clear it.
  const fs::path metrics = fs::path(platform::ExecutablePath()).parent_path().parent_path() / "metrics";
  const fs::path exporter = root_ / "var/lib/prometheus/node-exporter";
  // Target of the planted link. It lies below etc, so clearing var between the cases removes the
  // link and leaves this folder in place.
  const fs::path elsewhere = root_ / "etc/elsewhere";
  struct Case {
    const char* name;
    bool folderIsALink;
  } cases[] = {{"the folder", false}, {"a link in the folder's place", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "var");
    fs::create_directories(elsewhere);
    // Creates the parent only: the last component becomes a folder or a link depending on the
    // case, and a link cannot be made where a folder already stands.
    fs::create_directories(exporter.parent_path());
    if (c.folderIsALink)
      fs::create_directory_symlink(elsewhere, exporter);
    else
      fs::create_directories(exporter);
    int result = -1;
    const std::string printed = Printed(RunInstall, result);
    ASSERT_EQ(result, 0) << printed;
    // With mode 0755 another user, such as the one node_exporter runs as, can enter the folder and
    // read the file the link leads to.
    EXPECT_EQ((fs::status(metrics).permissions() & fs::perms::all), fs::perms(0755));
    if (c.folderIsALink) {
      // A link that cannot be made is mentioned in the output but does not fail the installation;
      // the result above is still 0.
      EXPECT_NE(printed.find("could not be linked to the metrics file"), std::string::npos) << printed;
      // Nothing was written through the planted link into the folder behind it.
      EXPECT_TRUE(fs::is_empty(elsewhere));
    } else {
      EXPECT_EQ(printed, "Tidewatch is installed.\n");
      // The target is the real path beside the program, without the root in front. Reading the
      // link works even though the metrics file need not exist yet.
      EXPECT_EQ(fs::read_symlink(exporter / "tidewatch.prom"), metrics / "tidewatch.prom");
    }
    // Written by hand, as no service runs here, to give -uninstall a file to delete.
    testsupport::WriteFile(metrics / "tidewatch.prom", "tidewatch_consecutive_failed_cycles 0\n");
    EXPECT_EQ(Printed(RunUninstall, result), "Tidewatch is removed.\n");
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(exporter / "tidewatch.prom")));
    EXPECT_FALSE(fs::exists(metrics / "tidewatch.prom"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
  fs::remove_all(root_ / "var");
}

TEST_F(ServiceInstall, UninstallOfAMissingServiceFailsWith1060AndStillRemovesTheCatalog) {
  int result = -1;
  // Registers the catalog without a unit, the state left behind when only the service itself has
  // gone.
  Printed([] { return RegisterEventSourceKey("Tidewatch"); }, result);
  ASSERT_EQ(result, 0);
  ASSERT_TRUE(fs::exists(CatalogFile()));

  // The missing service does not end the routine: the catalog is removed afterwards, and that
  // success prints nothing.
  EXPECT_EQ(Printed(RunUninstall, result), kMissing);
  EXPECT_EQ(result, 1060);
  EXPECT_FALSE(fs::exists(CatalogFile()));

  // Nothing left at all: the catalog's failure line follows.
  EXPECT_EQ(Printed(RunUninstall, result),
            kMissing + "RegDeleteKey failed w/err No such file or directory(0x00000002)\n");
  // With two failures the first one decides the result: 1060 for the service, not the 2 of the
  // missing catalog file.
  EXPECT_EQ(result, 1060);
}

// A package that ships the catalog owns it: -install adds no second copy (every entry
// would be there twice) and -uninstall leaves the package's file as it installed it.
TEST_F(ServiceInstall, PackagedCatalogIsLeftToThePackage) {
  const fs::path packaged = root_ / "usr/lib/systemd/catalog/tidewatch.catalog";
  fs::create_directories(packaged.parent_path());
  testsupport::WriteFile(packaged, EventSourceCatalogText("Tidewatch"));
  // Taken before both routines, so that rewriting the package's file with the same text would be
  // noticed too.
  const ino_t packagedInode = Inode(packaged);
  int result = -1;

  EXPECT_EQ(Printed(RunInstall, result), "Tidewatch is installed.\n");
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(CatalogFile())));

  EXPECT_EQ(Printed(RunUninstall, result), "Tidewatch is removed.\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Inode(packaged), packagedInode);
  EXPECT_EQ(testsupport::ReadFile(packaged), EventSourceCatalogText("Tidewatch"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(CatalogFile())));
}

// The folders beside the test program, which -install gives the unit.
fs::path ProgramFolder() { return fs::path(platform::ExecutablePath()).parent_path().parent_path(); }

// Every occurrence of `from` in the text replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again: "a" to "aa" turns "aba" into "aabaa". The searched text must not be
  // empty, since an empty one matches at every position and the loop would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The packaged unit is the unit -install writes, paths apart: one generator for both.
TEST_F(ServiceInstall, PackagedUnitIsTheInstalledUnitWithOtherPaths) {
  int result = -1;
  Printed(RunInstall, result);
  ASSERT_EQ(result, 0);
  // The folders are passed with a trailing slash but appear in the unit without it, which is why
  // the replacements below search for the short form.
  std::string packaged = PackagedUnitText("/usr/sbin/tidewatch", "/var/lib/tidewatch/", "/var/log/tidewatch/",
                                          "/var/lib/tidewatch-metrics/");
  packaged = Replaced(packaged, "\"/usr/sbin/tidewatch\"", platform::QuoteExecProgram(platform::ExecutablePath()));
  // The quotes are part of the search. Without them /var/lib/tidewatch would also match the start
  // of /var/lib/tidewatch-metrics and spoil that path before its own replacement.
  packaged = Replaced(packaged, "\"/var/lib/tidewatch\"", "\"" + (ProgramFolder() / "PersistentData").string() + "\"");
  packaged = Replaced(packaged, "\"/var/log/tidewatch\"", "\"" + (ProgramFolder() / "log").string() + "\"");
  packaged = Replaced(packaged, "\"/var/lib/tidewatch-metrics\"", "\"" + (ProgramFolder() / "metrics").string() + "\"");
  EXPECT_EQ(testsupport::ReadFile(UnitFile()), packaged);
}

// Starts each test with a package's unit already in the image, written for this very test program,
// so that -install recognizes it as its own.
class PackagedServiceInstall : public ServiceInstall {
 protected:
  void SetUp() override {
    // Comes first because it points the routines at the temporary root and creates the folder for
    // the administrator's units.
    ServiceInstall::SetUp();
    fs::create_directories(VendorUnit().parent_path());
    testsupport::WriteFile(VendorUnit(),
                           PackagedUnitText(platform::ExecutablePath(), ProgramFolder() / "PersistentData",
                                            ProgramFolder() / "log", ProgramFolder() / "metrics"));
    // Text and inode are the baseline for ExpectVendorUnitUntouched. A test that rewrites the
    // shipped unit itself can no longer use that check.
    vendorText_ = testsupport::ReadFile(VendorUnit());
    vendorInode_ = Inode(VendorUnit());
  }
  fs::path VendorUnit() const { return root_ / "usr/lib/systemd/system/tidewatch.service"; }
  // systemd reads the .conf files in a folder named after the unit with ".d" added and applies
  // them on top of the unit, whichever folder that comes from.
  fs::path DropIn() const { return root_ / "etc/systemd/system/tidewatch.service.d/tidewatch.conf"; }
  void ExpectVendorUnitUntouched() {
    EXPECT_EQ(testsupport::ReadFile(VendorUnit()), vendorText_);
    EXPECT_EQ(Inode(VendorUnit()), vendorInode_);
  }

  std::string vendorText_;
  ino_t vendorInode_ = 0;
};

// Where a package ships the unit for this program, -install enables it and writes its
// settings into a drop-in; the package's file stays as shipped. -uninstall disables
// it and removes only the drop-in.
TEST_F(PackagedServiceInstall, InstallEnablesTheShippedUnitAndUninstallDisablesIt) {
  int result = -1;
  EXPECT_EQ(Printed(RunInstall, result), "Tidewatch is installed.\n");
  EXPECT_EQ(result, 0);
  // A unit of the same name below etc would take precedence over the shipped one and hide the
  // package's later changes to it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(UnitFile())));
  ASSERT_TRUE(fs::is_symlink(WantsLink()));
  // The target has no root in front: it is the path that holds once the image runs as the system.
  EXPECT_EQ(fs::read_symlink(WantsLink()), "/usr/lib/systemd/system/tidewatch.service");
  // Only the description, the start limits and the restart settings are repeated here; the program
  // path and the sandbox keep coming from the shipped unit.
  EXPECT_EQ(testsupport::ReadFile(DropIn()),
            "[Unit]\nDescription=Tidewatch Service\nStartLimitIntervalSec=60\nStartLimitBurst=3\n\n"
            "[Service]\nRestart=on-failure\nRestartSec=5\n");
  ExpectVendorUnitUntouched();
  EXPECT_TRUE(fs::exists(CatalogFile()));

  // An enabled shipped unit counts as installed, although no unit file was written below etc.
  EXPECT_EQ(Printed(RunInstall, result), kExists);
  EXPECT_EQ(result, 1073);
  ExpectVendorUnitUntouched();

  EXPECT_EQ(Printed(RunUninstall, result), "Tidewatch is removed.\n");
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(WantsLink())));
  // The folder goes as well once the drop-in was the last file in it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(DropIn().parent_path())));
  EXPECT_FALSE(fs::exists(CatalogFile()));
  ExpectVendorUnitUntouched();

  // The shipped unit is still there, yet the service counts as missing: what matters is whether it
  // was installed, not whether a unit file exists.
  EXPECT_EQ(Printed(RunUninstall, result),
            kMissing + "RegDeleteKey failed w/err No such file or directory(0x00000002)\n");
  EXPECT_EQ(result, 1060);
  ExpectVendorUnitUntouched();
}

// The administrator's own drop-ins in the same folder stay, and so does the folder.
TEST_F(PackagedServiceInstall, UninstallKeepsOtherDropIns) {
  int result = -1;
  Printed(RunInstall, result);
  ASSERT_EQ(result, 0);
  // Added after the installation, beside the drop-in that -install has written, so the folder is
  // not empty when -uninstall has removed its own file.
  const fs::path own = DropIn().parent_path() / "local.conf";
  testsupport::WriteFile(own, "[Service]\nNice=5\n");
  EXPECT_EQ(Printed(RunUninstall, result), "Tidewatch is removed.\n");
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(fs::exists(DropIn()));
  EXPECT_EQ(testsupport::ReadFile(own), "[Service]\nNice=5\n");
}

// A shipped unit that runs another copy of the program is not this program's: the
// program-folder route writes a unit of its own, as without a package.
TEST_F(PackagedServiceInstall, ShippedUnitOfAnotherProgramIsNotThisOne) {
  // Replaces the unit from SetUp with one whose ExecStart names another path; that path is what
  // decides whose unit it is.
  testsupport::WriteFile(VendorUnit(), PackagedUnitText("/usr/sbin/tidewatch", "/var/lib/tidewatch/",
                                                        "/var/log/tidewatch/", "/var/lib/tidewatch-metrics/"));
  int result = -1;
  EXPECT_EQ(Printed(RunInstall, result), "Tidewatch is installed.\n");
  EXPECT_EQ(result, 0);
  // A regular file, not a link to the shipped unit, and no drop-in beside it: the two routes are
  // not mixed.
  EXPECT_TRUE(fs::is_regular_file(UnitFile()));
  EXPECT_FALSE(fs::exists(DropIn()));
  EXPECT_EQ(Printed(RunUninstall, result), "Tidewatch is removed.\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(UnitFile())));
}

TEST_F(ServiceInstall, EachRoutineNamesItsFailedStep) {
  fs::remove_all(root_ / "etc");  // no unit folder: the manager cannot be opened
  int result = -1;
  // The system's error 2 appears in the text as 0x00000002 and comes back as the result.
  const std::string noFolder = "w/err No such file or directory(0x00000002)\n";
  // Inside a TEST_F body the plain name ServiceInstall means the fixture class, so the function
  // needs the leading colons.
  EXPECT_EQ(Printed(::ServiceInstall, result), "OpenSCManager failed " + noFolder);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(Printed(ServiceUninstall, result), "OpenSCManager failed " + noFolder);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(Printed([] { return ApplyServiceConfig(ServiceConfigLevel::Description, TidewatchDescription()); }, result),
            "OpenSCManager failed " + noFolder);

  // With the folder back, the same call gets one step further and now fails because there is no
  // service to configure.
  fs::create_directories(root_ / "etc/systemd/system");
  EXPECT_EQ(Printed([] { return ApplyServiceConfig(ServiceConfigLevel::Description, TidewatchDescription()); }, result),
            kMissing);
  EXPECT_EQ(result, 1060);

  // The catalog folder cannot be created where a file stands in its way.
  fs::create_directories(root_ / "usr/local/lib");
  // The temporary stream creates the file and closes it at the end of the statement, so the text
  // is on disk before the next call.
  std::ofstream(root_ / "usr/local/lib/systemd") << "in the way";
  // Error 20 is 0x14. The step named is the creation of the key, as the catalog's folder cannot be
  // made below a regular file.
  EXPECT_EQ(Printed([] { return RegisterEventSourceKey("Tidewatch"); }, result),
            "RegCreateKeyEx failed w/err Not a directory(0x00000014)\n");
  EXPECT_EQ(result, 20);
}

TEST_F(ServiceInstall, FailureActionsMapToRestartSettings) {
  using T = ServiceActionType;
  using namespace std::chrono_literals;
  struct Case {
    std::vector<ServiceAction> actions;
    std::string unitLines;     // StartLimit lines of [Unit]
    std::string serviceLines;  // Restart lines of [Service]
  };
  // The restarts before None, plus the first start, give the burst: two restarts allow 3 starts
  // within 60 seconds. A list that ends with Restart goes on restarting, so its interval of 0
  // switches the limit off. Whole seconds are written plainly, 5000 ms as 5, while 1500 ms keeps
  // its unit. An empty list, or one that begins with None, means no restart and systemd's default
  // limits.
  const Case cases[] = {
      {{{T::Restart, 5000ms}, {T::Restart, 5000ms}, {T::None, 0ms}},
       "StartLimitIntervalSec=60\nStartLimitBurst=3\n",
       "Restart=on-failure\nRestartSec=5\n"},
      {{{T::Restart, 1500ms}, {T::None, 0ms}},
       "StartLimitIntervalSec=60\nStartLimitBurst=2\n",
       "Restart=on-failure\nRestartSec=1500ms\n"},
      {{{T::Restart, 2000ms}}, "StartLimitIntervalSec=0\nStartLimitBurst=2\n", "Restart=on-failure\nRestartSec=2\n"},
      {{}, "StartLimitIntervalSec=10s\nStartLimitBurst=5\n", "Restart=no\nRestartSec=100ms\n"},
      {{{T::None, 0ms}}, "StartLimitIntervalSec=10s\nStartLimitBurst=5\n", "Restart=no\nRestartSec=100ms\n"},
  };
  int result = -1;
  // Creates the service alone, without the configuration steps of RunInstall, so the description
  // is still the plain name, as the comparison below expects.
  Printed(::ServiceInstall, result);
  ASSERT_EQ(result, 0);
  // The cases are applied one after another to the same unit, so each has to overwrite the
  // settings of the one before. The empty list must therefore write the defaults out instead of
  // leaving the lines alone.
  for (const auto& c : cases) {
    EXPECT_EQ(
        Printed(
            [&] { return ApplyServiceConfig(ServiceConfigLevel::FailureActions, ServiceFailureActions{c.actions}); },
            result),
        "");
    EXPECT_EQ(result, 0);
    const std::string unit = testsupport::ReadFile(UnitFile());
    // The search text runs from one section header to the next, so a leftover or doubled
    // StartLimit line would break the match.
    EXPECT_NE(unit.find("[Unit]\nDescription=Tidewatch\n" + c.unitLines + "\n[Service]\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\"\nTimeoutStopSec=90\n" + Sandbox() + c.serviceLines + "\n[Install]\n"), std::string::npos)
        << unit;
  }

  // Lists that the service manager cannot carry out, and records of the wrong level.
  const ServiceFailureActions refused[] = {
      {{{T::None, 0ms}, {T::Restart, 5000ms}}},
      {{{T::Restart, 5000ms}, {T::Restart, 3000ms}, {T::None, 0ms}}},
  };
  const std::string before = testsupport::ReadFile(UnitFile());
  // The first list asks for a restart after a failure that is left alone. The second asks for
  // delays of 5 and then 3 seconds, while the unit has a single RestartSec for all restarts.
  for (const auto& r : refused) {
    EXPECT_EQ(Printed([&] { return ApplyServiceConfig(ServiceConfigLevel::FailureActions, r); }, result),
              "ChangeServiceConfig2 failed w/err The parameter is incorrect.(0x00000057)\n");
    // 87 is the 0x57 of the message.
    EXPECT_EQ(result, 87);
  }
  // The level and the type of the record must agree; here a list of failure actions is passed as a
  // description, and below it is the other way round.
  EXPECT_EQ(
      Printed([&] { return ApplyServiceConfig(ServiceConfigLevel::Description, TidewatchFailureActions()); }, result),
      "ChangeServiceConfig2 failed w/err The parameter is incorrect.(0x00000057)\n");
  EXPECT_EQ(
      Printed([&] { return ApplyServiceConfig(ServiceConfigLevel::FailureActions, TidewatchDescription()); }, result),
      "ChangeServiceConfig2 failed w/err The parameter is incorrect.(0x00000057)\n");
  // Covers all four refused calls: the parameters are turned down before the unit is written.
  EXPECT_EQ(testsupport::ReadFile(UnitFile()), before);
}

TEST_F(ServiceInstall, DescriptionCannotBreakTheUnitFile) {
  int result = -1;
  Printed(::ServiceInstall, result);
  ASSERT_EQ(result, 0);
  // Written unchanged, the line break would make "Type=simple" a line of its own, and systemd
  // would read the percent sign as the start of a specifier.
  Printed(
      [] { return ApplyServiceConfig(ServiceConfigLevel::Description, ServiceDescription{"50% done\nType=simple"}); },
      result);
  EXPECT_EQ(result, 0);
  const std::string unit = testsupport::ReadFile(UnitFile());
  // The line break has become a space and the percent sign is doubled, which systemd reads as one
  // literal percent sign.
  EXPECT_NE(unit.find("Description=50%% done Type=simple\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
}

TEST(ServiceInstallUnitText, ProgramPathIsOneQuotedWord) {
  // Quotes and backslashes get a backslash, percent signs are doubled, and control characters
  // become hexadecimal escapes, a tab \x09 and a line break \x0a. Spaces, dollar signs and single
  // quotes stay as they are inside the double quotes.
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/tidewatch/bin/tidewatch", "\"/opt/tidewatch/bin/tidewatch\""},
      {"/opt/Tide Watch/bin/tidewatch", "\"/opt/Tide Watch/bin/tidewatch\""},
      {"/opt/a\"b/tidewatch", "\"/opt/a\\\"b/tidewatch\""},
      {"/opt/a\\b/tidewatch", "\"/opt/a\\\\b/tidewatch\""},
      {"/opt/100%/tidewatch", "\"/opt/100%%/tidewatch\""},
      {"/opt/a\tb\nc/tidewatch", "\"/opt/a\\x09b\\x0ac/tidewatch\""},
      {"/opt/$HOME/'x'/tidewatch", "\"/opt/$HOME/'x'/tidewatch\""},
  };
  for (const auto& [path, quoted] : cases) EXPECT_EQ(platform::QuoteExecProgram(path), quoted) << path;
}

TEST(ServiceInstallSandbox, FoldersTheServiceCannotSee) {
  struct Case {
    const char* path;
    const char* folder;  // empty: the service sees the path
    const char* setting;
  };
  // Paths are judged after their dots and double slashes are resolved: /opt/../root counts as
  // /root, and /tmp/../opt is visible. Whole components are compared from the start of the path,
  // so /homeless is not /home, /run/userdata is not /run/user, and a home or tmp further down, as
  // in /srv/home/tmp, does not matter.
  const Case cases[] = {
      {"/home/admin/tidewatch/bin/tidewatch", "/home", "ProtectHome=yes"},
      {"/root/tidewatch/bin/tidewatch", "/root", "ProtectHome=yes"},
      {"/run/user/0/tidewatch/bin/tidewatch", "/run/user", "ProtectHome=yes"},
      {"/tmp/tidewatch/bin/tidewatch", "/tmp", "PrivateTmp=yes"},
      {"/var/tmp/tidewatch/bin/tidewatch", "/var/tmp", "PrivateTmp=yes"},
      {"/opt/../root/tidewatch/bin/tidewatch", "/root", "ProtectHome=yes"},
      {"//tmp/./x/tidewatch", "/tmp", "PrivateTmp=yes"},
      {"/opt/tidewatch/bin/tidewatch", "", ""},
      {"/homeless/bin/tidewatch", "", ""},
      {"/run/userdata/bin/tidewatch", "", ""},
      {"/run/tidewatch/bin/tidewatch", "", ""},
      {"/var/tmpfs/bin/tidewatch", "", ""},
      {"/srv/home/tmp/bin/tidewatch", "", ""},
      {"/tmp/../opt/tidewatch/bin/tidewatch", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto hidden = platform::FolderHiddenFromService(c.path);
    // Ends the test on a mismatch, because the lines below read the value; visible paths have none
    // and are skipped.
    ASSERT_EQ(hidden.has_value(), *c.folder != '\0');
    if (!hidden) continue;
    EXPECT_EQ(hidden->folder, c.folder);
    EXPECT_EQ(hidden->setting, c.setting);
  }
}

TEST(ServiceInstallUnitText, SettingsReplaceAppendAndAddSections) {
  // Holds the awkward cases on purpose: a commented-out Description that must not be taken for the
  // setting, and a Restart key that occurs twice.
  const std::string unit =
      "[Unit]\nDescription=old\n# Description=comment\n\n[Service]\nType=notify\n"
      "Restart=always\nRestart=no\n";
  struct Case {
    std::vector<platform::UnitSetting> settings;
    std::string expected;
  };
  // A replaced key keeps its place, and doubled lines of it shrink to one; keys that were not
  // named stay doubled. A new key goes to the end of its section, before the blank line, and a new
  // section goes to the end of the text. Setting the value already present changes nothing.
  const Case cases[] = {
      {{{"Unit", "Description", "new"}},
       "[Unit]\nDescription=new\n# Description=comment\n\n[Service]\nType=notify\nRestart=always\nRestart=no\n"},
      {{{"Service", "Restart", "on-failure"}},
       "[Unit]\nDescription=old\n# Description=comment\n\n[Service]\nType=notify\nRestart=on-failure\n"},
      {{{"Unit", "StartLimitBurst", "3"}},
       "[Unit]\nDescription=old\n# Description=comment\nStartLimitBurst=3\n\n[Service]\nType=notify\n"
       "Restart=always\nRestart=no\n"},
      {{{"Install", "WantedBy", "multi-user.target"}}, unit + "\n[Install]\nWantedBy=multi-user.target\n"},
      {{{"Service", "Type", "notify"}}, unit},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::ApplyUnitSettings(unit, c.settings), c.expected);
}

TEST(ServiceInstallCatalog, InsertFieldsAreSpelledInLetters) {
  // Counts like spreadsheet columns, with no letter for zero: 27 is 26 + 1, hence AA; 52 is 26 +
  // 26, hence AZ; 99 is 3 * 26 + 21, hence C and the 21st letter, U.
  const std::pair<std::size_t, std::string> cases[] = {{1, "TIDEWATCH_INSERT_A"},   {2, "TIDEWATCH_INSERT_B"},
                                                       {26, "TIDEWATCH_INSERT_Z"},  {27, "TIDEWATCH_INSERT_AA"},
                                                       {52, "TIDEWATCH_INSERT_AZ"}, {99, "TIDEWATCH_INSERT_CU"}};
  for (const auto& [n, field] : cases) EXPECT_EQ(platform::JournalInsertField(n), field) << n;
}

TEST(ServiceInstallCatalog, EveryEventIdHasAnEnglishAndAJapaneseEntry) {
  const std::string text = EventSourceCatalogText("Tidewatch");
  // Walks the whole message table, so a new event that lacks either language fails here without a
  // change to the test.
  for (const auto& message : resources::MessageTable()) {
    const std::string header = "-- " + platform::JournalMessageId(message.id);
    // The English entry has no language after its ID. The line break belongs to the search, as the
    // Japanese header begins with the same text.
    EXPECT_NE(text.find(header + "\n"), std::string::npos) << std::hex << message.id;
    EXPECT_NE(text.find(header + " ja\n"), std::string::npos) << std::hex << message.id;
  }
  // Inserts become the entry's fields; the line breaks of the table collapse to one.
  EXPECT_NE(text.find("-- " + platform::JournalMessageId(resources::kMsgConnectError) +
                      "\nSubject: @TIDEWATCH_INSERT_A@ connect error.\nDefined-By: Tidewatch\n\n"
                      "@TIDEWATCH_INSERT_A@ connect error.\n@TIDEWATCH_INSERT_B@\n\n"),
            std::string::npos);
  EXPECT_NE(
      text.find("-- " + platform::JournalMessageId(resources::kMsgLoginError) +
                " ja\nSubject: @TIDEWATCH_INSERT_A@ へ @TIDEWATCH_INSERT_B@ユーザーでのログインに失敗しました。\n"),
      std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST_F(ServiceInstall, JournalctlReadsTheInstalledCatalog) {
  int result = -1;
  Printed([] { return RegisterEventSourceKey("Tidewatch"); }, result);
  ASSERT_EQ(result, 0);
  // journalctl reads this compiled database and not the catalog's text file, so registering has to
  // rebuild it as well.
  ASSERT_TRUE(fs::exists(root_ / "var/lib/systemd/catalog/database"));
  // The root option makes journalctl use the image's database instead of the host's, and the
  // locale picks the English entries over the Japanese ones.
  const auto list = testsupport::RunProgram({"/usr/bin/journalctl", "--root=" + root_.string(), "--list-catalog",
                                             platform::JournalMessageId(resources::kMsgConnectError),
                                             platform::JournalMessageId(resources::kMsgServiceStarted)},
                                            {}, {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  // Each line holds the ID, the Defined-By name and the subject, with the insert fields unfilled
  // because no journal entry is involved.
  EXPECT_EQ(list.out, platform::JournalMessageId(resources::kMsgConnectError) +
                          " Tidewatch: @TIDEWATCH_INSERT_A@ connect error.\n" +
                          platform::JournalMessageId(resources::kMsgServiceStarted) +
                          " Tidewatch: @TIDEWATCH_INSERT_A@ Service Started.\n");
}

// -install refuses a program that the service's sandbox would hide, as this one is when
// the build folder lies below /root or /tmp: a copy below /var/lib runs the tests then.
int main(int argc, char** argv) {
  const auto self = platform::ExecutablePath();
  // Decided before InitGoogleTest, which removes the options it knows from argv: the copy still
  // gets filters and output options in full. The copy's result becomes this program's exit code,
  // and no test runs in the hidden location.
  if (platform::FolderHiddenFromService(self)) return testsupport::RunFromServiceVisibleCopy(self, argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
