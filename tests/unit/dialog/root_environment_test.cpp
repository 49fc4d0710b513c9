// The environment brindle keeps as root, and the one its child gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialog/core/root_environment.h"

namespace {

using Texts = std::vector<std::string>;

// Both environments are expected to carry this fixed entry in place of the caller's PATH.
const std::string kPath = std::string("PATH=") + brindle::kRootSearchPath;

// What a caller of "sudo -E" brings along: what may stay, and what must not.
const Texts kCallers = {
    "DISPLAY=:1",
    "XAUTHORITY=/home/admin/.Xauthority",
    "WAYLAND_DISPLAY=wayland-0",
    "LANG=ja_JP.UTF-8",
    "LANGUAGE=ja",
    "LC_ALL=C.UTF-8",
    "LC_MESSAGES=ja_JP.UTF-8",
    "QT_LOGGING_RULES=brindle.*.info=true",
    "XDG_RUNTIME_DIR=/run/user/1000",
    "QT_QPA_PLATFORM=offscreen",
    "LSAN_OPTIONS=suppressions=/x/lsan.supp",
    "PATH=/home/admin/bin:/usr/bin",
    "HOME=/home/admin",
    "QT_PLUGIN_PATH=/home/admin/plugins",
    "QT_QPA_PLATFORM_PLUGIN_PATH=/home/admin/platforms",
    "QT_STYLE_OVERRIDE=evil",
    "QT_QPA_PLATFORMTHEME=evil",
    "OPENSSL_CONF=/home/admin/openssl.cnf",
    "OPENSSL_MODULES=/home/admin/ossl-modules",
    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/home/admin/bus",
    "LD_PRELOAD=/home/admin/evil.so",
    "LD_LIBRARY_PATH=/home/admin/lib",
    "GCONV_PATH=/home/admin/gconv",
    "QT_DEBUG_PLUGINS=1",
    "SHELL=/bin/bash",
    "NOLANG=x",
    "LCX=1",
};

// Replaces the look at the real file system, so the results don't depend on the folders of the
// machine that runs the tests. It accepts a single path and refuses everything else, including
// relative and empty ones.
bool OnlyRootMayChange(const std::filesystem::path& folder) { return folder == "/var/lib/root-tmp"; }

TEST(RootEnvironment, KeepsOnlyTheListedVariablesThenFixesPathAndHome) {
  // Vectors compare in order: the kept variables follow the caller's order, then come PATH and
  // HOME. The caller's own PATH and HOME are gone, so each name appears once. NOLANG and LCX guard
  // the name match: the first would slip through a search for LANG inside the name, the second
  // through a prefix test for LC without the underscore.
  const Texts expected = {
      "DISPLAY=:1",
      "XAUTHORITY=/home/admin/.Xauthority",
      "WAYLAND_DISPLAY=wayland-0",
      "LANG=ja_JP.UTF-8",
      "LANGUAGE=ja",
      "LC_ALL=C.UTF-8",
      "LC_MESSAGES=ja_JP.UTF-8",
      "QT_LOGGING_RULES=brindle.*.info=true",
      "XDG_RUNTIME_DIR=/run/user/1000",
      "QT_QPA_PLATFORM=offscreen",
      "LSAN_OPTIONS=suppressions=/x/lsan.supp",
      kPath,
      "HOME=/root",
  };
  EXPECT_EQ(brindle::RootEnvironment(kCallers, "/root", OnlyRootMayChange), expected);
}

TEST(RootEnvironment, ATemporaryFolderOrPlatformStaysOnlyWhenHarmless) {
  // A platform stays when it is a bare name such as xcb or wayland-egl. After a colon Qt reads
  // parameters, and platformpluginpath would let the caller choose the folder that plugins are
  // loaded from. An empty value is dropped as well.
  const struct {
    std::string variable;
    bool kept;
  } cases[] = {
      {"TMPDIR=/var/lib/root-tmp", true},
      {"TMPDIR=/home/admin/tmp", false},  // another user could swap the test folder
      {"TMPDIR=relative", false},
      {"TMPDIR=", false},
      {"QT_QPA_PLATFORM=xcb", true},
      {"QT_QPA_PLATFORM=wayland-egl", true},
      {"QT_QPA_PLATFORM=xcb:platformpluginpath=/home/admin", false},
      {"QT_QPA_PLATFORM=/home/admin/platform.so", false},
      {"QT_QPA_PLATFORM=", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const Texts kept = brindle::RootEnvironment({c.variable}, "/root", OnlyRootMayChange);
    // A dropped variable leaves just the two fixed entries, which are there whatever the caller
    // brings.
    const Texts expected = c.kept ? Texts{c.variable, kPath, "HOME=/root"} : Texts{kPath, "HOME=/root"};
    EXPECT_EQ(kept, expected);
  }
}

TEST(ChildEnvironment, TheSearchPathHomeLanguageAndSanitizerOptionsOnly) {
  // Unlike root's list, PATH comes first here and HOME keeps the caller's value instead of /root.
  // The display, Qt and runtime folder variables that root keeps are not handed on.
  const Texts expected = {
      kPath,
      "LANG=ja_JP.UTF-8",
      "LANGUAGE=ja",
      "LC_ALL=C.UTF-8",
      "LC_MESSAGES=ja_JP.UTF-8",
      "LSAN_OPTIONS=suppressions=/x/lsan.supp",
      "HOME=/home/admin",
  };
  EXPECT_EQ(brindle::ChildEnvironment(kCallers), expected);
}

}  // namespace
