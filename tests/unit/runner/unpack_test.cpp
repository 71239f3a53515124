#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runner/entry.h"

namespace fs = std::filesystem;

namespace {

class UnpackAtFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    // The process id keeps test processes running at the same time apart. The tests work one level
    // down, in work, so a name that climbs out by one folder lands in dir_, where it can be seen
    // and is removed.
    dir_ = fs::temp_directory_path() / ("tw-unpack-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work");
    fs::current_path(dir_ / "work");
  }
  void TearDown() override {
    // Comes before the removal, so the process is not left in a deleted directory, where the next
    // SetUp could not read its current path.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // The temporary stream closes at the end of the statement, so the byte is written before the
  // unpacker runs.
  static void Touch(const std::string& name) { std::ofstream(name) << "x"; }
  fs::path old_, dir_;
};

TEST_F(UnpackAtFiles, NamesSpellDirectories) {
  Touch("a@b@c.txt");
  Main_UnpackAtFiles();
  EXPECT_TRUE(fs::is_regular_file("a/b/c.txt"));
  EXPECT_FALSE(fs::exists("a@b@c.txt"));
}

TEST_F(UnpackAtFiles, ReadOnlyAndHiddenFilesStay) {
  Touch("r@x.txt");
  chmod("r@x.txt", 0444);
  Touch(".h@x.txt");
  Main_UnpackAtFiles();
  EXPECT_TRUE(fs::exists("r@x.txt"));
  EXPECT_TRUE(fs::exists(".h@x.txt"));
  // A refused file must not leave behind the folder its name spells.
  EXPECT_FALSE(fs::exists("r"));
}

TEST_F(UnpackAtFiles, NamesThatWouldClimbOutStay) {
  // As paths these spell ../escaped.txt, a/../../escaped2.txt, /abs.txt, a//b.txt, a/./b.txt and
  // trail/, so parent, empty and dot parts are each refused, as is an empty file name.
  for (const char* name : {"..@escaped.txt", "a@..@..@escaped2.txt", "@abs.txt", "a@@b.txt", "a@.@b.txt", "trail@"})
    Touch(name);
  Main_UnpackAtFiles();
  EXPECT_FALSE(fs::exists(dir_ / "escaped.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "escaped2.txt"));
  for (const char* name : {"..@escaped.txt", "a@..@..@escaped2.txt", "@abs.txt", "a@@b.txt", "a@.@b.txt", "trail@"})
    EXPECT_TRUE(fs::exists(name)) << name;
}

// What is there already is never replaced, and a refused file stays put.
TEST_F(UnpackAtFiles, ExistingFilesAreKept) {
  fs::create_directory("notes");
  std::ofstream("notes/todo.txt") << "old";
  std::ofstream("notes@todo.txt") << "new";
  // Here the target of d@sub is an existing folder rather than a file.
  fs::create_directories("d/sub");
  Touch("d@sub");
  Main_UnpackAtFiles();
  std::ifstream kept("notes/todo.txt");
  std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "old");
  EXPECT_TRUE(fs::exists("notes@todo.txt"));
  EXPECT_TRUE(fs::is_directory("d/sub"));
  EXPECT_TRUE(fs::exists("d@sub"));
}

// The walk goes through real folders only: a link to a folder outside, a
// link to one inside, or a file on the way refuses the move.
TEST_F(UnpackAtFiles, LinksAndFilesOnTheWayAreRefused) {
  fs::create_directory(dir_ / "outside");
  fs::create_directory_symlink(dir_ / "outside", "lnk");
  fs::create_directory("real");
  fs::create_directory_symlink("real", "inner");
  Touch("plain");
  fs::create_directory("a");
  fs::create_symlink(dir_ / "outside", "a/deep");
  const char* refused[] = {"lnk@planted.txt", "inner@x.txt", "plain@x.txt", "a@deep@planted2.txt", "lnk@new@y.txt"};
  for (const char* name : refused) Touch(name);
  Main_UnpackAtFiles();
  for (const char* name : refused) EXPECT_TRUE(fs::exists(name)) << name;
  EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
  EXPECT_TRUE(fs::is_empty("real"));
  EXPECT_TRUE(fs::is_regular_file("plain"));
}

TEST_F(UnpackAtFiles, NamesWithASlashAreRefused) {
  // Calls the single-file function directly, because a directory listing cannot yield a name that
  // contains a slash.
  EXPECT_FALSE(Main_UnpackAtFile("../x@y"));
  EXPECT_FALSE(Main_UnpackAtFile("no-at.txt"));
}

TEST_F(UnpackAtFiles, DirectoriesAndLinksStay) {
  fs::create_directory("d@e");
  Touch("target");
  fs::create_symlink("target", "l@m");
  Main_UnpackAtFiles();
  EXPECT_TRUE(fs::is_directory("d@e"));
  EXPECT_TRUE(fs::is_symlink("l@m"));
  EXPECT_FALSE(fs::exists("l"));
}

}  // namespace
