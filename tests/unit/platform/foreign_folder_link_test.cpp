// A link of ours in a folder that is not ours: placed and removed by name only, never
// through a link that stands in the folder's place.
#include "platform/foreign_folder_link.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

struct Folders {
  testsupport::TempFolder root{"tw-foreign-link"};
  fs::path exporter = fs::path(root.Path()) / "exporter";  // the foreign folder
  fs::path elsewhere = fs::path(root.Path()) / "elsewhere";
  fs::path target = fs::path(root.Path()) / "ours" / "tidewatch.prom";
  fs::path link = exporter / "tidewatch.prom";
};

TEST(ForeignFolderLink, PlacesAndRemovesOnlyItsOwnLink) {
  struct Case {
    const char* name;
    const char* before;  // "", "file", "other link", "ours"
    std::uint32_t placed;
  } cases[] = {
      {"new", "", 0},
      {"an old file in its place", "file", 0},
      {"another link in its place", "other link", 0},
      {"already there", "ours", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders f;
    fs::create_directories(f.exporter);
    const std::string before = c.before;
    if (before == "file") testsupport::WriteFile(f.link, "old\n");
    if (before == "other link") fs::create_symlink("/etc/hostname", f.link);
    if (before == "ours") fs::create_symlink(f.target, f.link);
    ASSERT_EQ(platform::PlaceLinkInForeignFolder(f.exporter, "tidewatch.prom", f.target), c.placed);
    ASSERT_TRUE(fs::is_symlink(f.link));
    EXPECT_EQ(fs::read_symlink(f.link), f.target);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(f.exporter)) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary name is left";
    EXPECT_EQ(platform::RemoveLinkFromForeignFolder(f.exporter, "tidewatch.prom", f.target), 0u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.link)));
  }
}

// Someone else's file of the name stays, and so does everything of a folder that a
// link stands in for.
TEST(ForeignFolderLink, TouchesNothingThroughALinkOrOfOthers) {
  Folders f;
  fs::create_directories(f.elsewhere);
  fs::create_symlink(f.elsewhere, f.exporter);
  EXPECT_EQ(platform::PlaceLinkInForeignFolder(f.exporter, "tidewatch.prom", f.target),
            static_cast<std::uint32_t>(ELOOP));
  EXPECT_TRUE(fs::is_empty(f.elsewhere));
  fs::create_symlink(f.target, f.elsewhere / "tidewatch.prom");
  EXPECT_EQ(platform::RemoveLinkFromForeignFolder(f.exporter, "tidewatch.prom", f.target), 0u);
  EXPECT_TRUE(fs::is_symlink(f.elsewhere / "tidewatch.prom")) << "removed through the link in the folder's place";

  Folders g;
  EXPECT_EQ(platform::PlaceLinkInForeignFolder(g.exporter, "tidewatch.prom", g.target),
            static_cast<std::uint32_t>(ENOENT));
  fs::create_directories(g.exporter);
  testsupport::WriteFile(g.link, "theirs\n");
  EXPECT_EQ(platform::RemoveLinkFromForeignFolder(g.exporter, "tidewatch.prom", g.target), 0u);
  EXPECT_EQ(testsupport::ReadFile(g.link), "theirs\n");
}

}  // namespace
