// metrics.yml: where the metrics file goes, and what makes the file unusable.
#include "config/metrics_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/files.h"

namespace {

// Each row writes its text to the same metrics.yml and loads it. A usable row gives the folder in
// normal form and no error, so "/srv/a/../textfile/" becomes "/srv/textfile". An unusable row
// gives an empty folder and an error that starts with the file's path.
TEST(MetricsSettings, FolderOrReason) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // nullopt: no file
    const char* folder;               // empty: unusable
    const char* reason;               // part of the error text
  } cases[] = {
      {"no file", std::nullopt, "/var/lib/tidewatch-metrics", ""},
      {"empty file", "", "/var/lib/tidewatch-metrics", ""},
      {"only a comment", "# nothing set\n", "/var/lib/tidewatch-metrics", ""},
      {"folder", "folder: /srv/textfile\n", "/srv/textfile", ""},
      {"folder with a slash and dots", "folder: /srv/a/../textfile/\n", "/srv/textfile", ""},
      {"folder with blanks", "folder: \"/srv/text file\"\n", "/srv/text file", ""},
      {"relative folder", "folder: textfile\n", "", "not an absolute path"},
      {"unknown key", "folder: /srv/x\ndirectory: /srv/y\n", "", "unknown key \"directory\""},
      {"folder not a text", "folder: [a, b]\n", "", "bad conversion"},
      {"not a map", "- folder\n", "", "not a map of settings"},
      {"broken YAML", "folder: {/srv\n", "", "yaml-cpp: error"},
  };
  testsupport::TempFolder dir("tw-metrics-settings");
  const std::filesystem::path path = std::filesystem::path(dir.Path()) / "metrics.yml";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous row's file, so the "no file" case holds wherever it stands in the
    // table.
    std::filesystem::remove(path);
    if (c.text) testsupport::WriteFile(path, *c.text);
    // The default goes in with a trailing slash but is expected without one. Paths compare element
    // by element and a trailing slash counts, so the loader has to normalise the default just like
    // a folder from the file.
    const conf::MetricsSettings settings = conf::LoadMetricsSettings(path, "/var/lib/tidewatch-metrics/");
    EXPECT_EQ(settings.folder, std::filesystem::path(c.folder));
    if (*c.reason == '\0') {
      EXPECT_EQ(settings.error, "");
    } else {
      EXPECT_NE(settings.error.find(c.reason), std::string::npos) << settings.error;
      EXPECT_EQ(settings.error.rfind(path.string(), 0), 0u) << "the error names the file: " << settings.error;
    }
  }
}

}  // namespace
