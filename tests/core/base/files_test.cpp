/*
 * Exercises the file helpers in a temporary folder of each test's own. The writers are checked by
 * what is left on the disk: the exact bytes, no temporary beside them and, for private files, the
 * access rights. Failures must come back as results whose text starts with the bare file name,
 * which the reason helper then strips off again.
 */
#include "base/files.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quarv {
namespace {

TEST(Files, WriteReplacingGoesThroughATemporaryAndKeepsBytes) {
  test::TempDir dir;
  auto p = dir.path() / "config.json";
  ASSERT_TRUE(files::write_replacing(p, "old"));
  // The length is given because the text holds a NUL: a, CR, LF, b, NUL and c make 6 bytes, and a
  // plain literal would end after b.
  ASSERT_TRUE(files::write_replacing(p, std::string("a\r\nb\0c", 6)));
  EXPECT_EQ(dir.read("config.json"), std::string("a\r\nb\0c", 6));
  EXPECT_FALSE(dir.exists("config.new"));

  auto r = files::read(p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 6u);
}

TEST(Files, FailuresNameTheFile) {
  test::TempDir dir;
  auto missing = files::read(dir.path() / "nope.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("nope.json: cannot open", 0), 0u) << missing.error();

  // A folder under the file's name is a failure too, not a throw.
  for (const char* name : {"config.json", "menu.json"}) {
    // Some systems open a folder like a file and fail only at the read, so the check below stops
    // at "cannot " and leaves the verb open.
    std::filesystem::create_directory(dir.path() / name);
    auto folder = files::read(dir.path() / name);
    ASSERT_FALSE(folder) << name;
    EXPECT_EQ(folder.error().rfind(std::string(name) + ": cannot ", 0), 0u) << folder.error();
  }

  auto r = files::write_replacing(dir.path() / "no-folder" / "x.json", "data");
  ASSERT_FALSE(r);
  EXPECT_FALSE(dir.exists("no-folder"));
}

TEST(Files, ReasonIsTheSystemsTextWithoutTheFile) {
  EXPECT_EQ(files::reason("x.json: cannot open (No such file or directory)"), "No such file or directory");
  // The name has brackets of its own, so the reason is the last bracketed part, not the first: "2"
  // would be wrong here.
  EXPECT_EQ(files::reason("shot (2).png: cannot create (Access is denied.)"), "Access is denied.");
  EXPECT_EQ(files::reason("something else"), "something else");
}

TEST(Files, WritePrivateLeavesAFileForTheUserAlone) {
  test::TempDir dir;
  auto p = dir.path() / "website.key";
  dir.write("website.new", "leftover");
  // The leftover temporary is open to everyone; the finished file must not take over its rights.
  std::filesystem::permissions(dir.path() / "website.new", std::filesystem::perms::all);
  ASSERT_TRUE(files::write_private(p, "old"));
  ASSERT_TRUE(files::write_private(p, "secret"));
  EXPECT_EQ(dir.read("website.key"), "secret");
  EXPECT_FALSE(dir.exists("website.new"));
#ifndef _WIN32  // Windows keeps the rights in an access list, which perms() does not show
  EXPECT_EQ(std::filesystem::status(p).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  EXPECT_FALSE(files::write_private(dir.path() / "no-folder" / "website.key", "secret"));
}

TEST(Files, AppendAddsToTheEnd) {
  test::TempDir dir;
  auto p = dir.path() / "encounters.csv";
  // The first append also has to create the file.
  ASSERT_TRUE(files::append(p, "a\r\n"));
  ASSERT_TRUE(files::append(p, "b\r\n"));
  EXPECT_EQ(dir.read("encounters.csv"), "a\r\nb\r\n");
}

TEST(Files, Utf8PathsRoundTrip) {
  test::TempDir dir;
  auto p = dir.path() / files::path("café.json");
  ASSERT_TRUE(files::write_replacing(p, "{}"));
  EXPECT_EQ(files::utf8(p.filename()), "café.json");
  EXPECT_TRUE(dir.exists("café.json"));
}

}  // namespace
}  // namespace quarv
