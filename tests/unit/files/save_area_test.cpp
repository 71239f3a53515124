/*
 * Checks how file names given to the LoadSave calls become real paths, and what the whole-file
 * reads and writes built on those mappings do on success and on failure. The first group of tests
 * uses a small fixture that sets just a save area. The second builds on the shared sandbox, which
 * adds a game directory, an outside directory and a captured console, and plants symbolic links
 * between them. Both work on real files in a fresh temporary tree, and the save area is global
 * state, so each fixture sets it before a test and resets it afterwards. A refused name shows up
 * as an empty path.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "files/files.h"
#include "files/memory_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "unit/files/sandbox_fixture.h"

namespace {

namespace fs = std::filesystem;

// Fixture for the mapping alone: it sets no game directory and captures no console output, so
// tests that need either use the sandbox further down.
class SaveArea : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in the pattern's own buffer, so root_ can be taken from pattern only
  // after the call. The area is created before it is set, and lies one level below root_, so that
  // names climbing out of it still end up inside the tree that TearDown removes.
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "tw-save-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    area_ = root_ + "/area";
    ASSERT_TRUE(File_MakeDirectories(area_));
    LoadSave_SetSaveArea(area_);
  }
  void TearDown() override {
    LoadSave_SetSaveArea("");
    File_RemoveTree(root_);
  }
  std::string root_, area_;
};

// Each accepted name must come back as the area's path plus its cleaned form: backslashes turned
// into slashes, empty and "." parts dropped, ".." resolved. What counts is where the whole name
// ends up, so "a/../b.png" gives "b.png", while "a/../../up.png" climbs one level too far and is
// refused. Absolute names are accepted below the save area or the working directory, and their
// remainder is placed in the area.
TEST_F(SaveArea, TableOfNames) {
  const std::string cwd = Path_WorkingDirectory();
  const struct {
    std::string name;
    std::string want;  // relative to the area; "-" for refused
  } cases[] = {
      {"shot.png", "shot.png"},
      {"dir/shot.png", "dir/shot.png"},
      {"dir\\sub\\shot.png", "dir/sub/shot.png"},
      {"./a//b/./c.png", "a/b/c.png"},
      {"a/../b.png", "b.png"},
      {area_ + "/x/y.png", "x/y.png"},     // already in the save area
      {cwd + "/from_cwd.png", "from_cwd.png"},  // under the working directory
      {"", "-"},
      {".", "-"},
      {"dir/", "-"},
      {"..", "-"},
      {"../up.png", "-"},
      {"a/../../up.png", "-"},
      {"..\\up.png", "-"},
      {"/etc/passwd", "-"},
      {area_ + "/../outside.png", "-"},
      {area_ + "x/near.png", "-"},  // a sibling whose name starts the same
      {"tab\there.png", "-"},
      {std::string("new\nline"), "-"},
  };
  for (const auto& c : cases) {
    std::string got = LoadSave_MapToSaveArea(c.name);
    if (c.want == "-") EXPECT_EQ(got, "") << c.name;
    else EXPECT_EQ(got, area_ + "/" + c.want) << c.name;
  }
}

// The target "elsewhere/file" is never created, so file.png is a dangling link. It must be refused
// all the same, because writing through it would create the file outside the area. plain.png does
// not exist either but is accepted, which shows that the link is the reason for refusal and not
// the missing file.
TEST_F(SaveArea, SymbolicLinksAreNotFollowed) {
  ASSERT_TRUE(File_MakeDirectories(root_ + "/elsewhere"));
  fs::create_directory_symlink(root_ + "/elsewhere", area_ + "/link");
  fs::create_symlink(root_ + "/elsewhere/file", area_ + "/file.png");
  EXPECT_EQ(LoadSave_MapToSaveArea("link/x.png"), "");
  EXPECT_EQ(LoadSave_MapToSaveArea("file.png"), "");
  EXPECT_EQ(LoadSave_MapToSaveArea("plain.png"), area_ + "/plain.png");
}

// The form that fills a caller's buffer returns whether it succeeded and leaves an empty string on
// failure. The second call reuses the buffer that still holds the first path, and small starts
// uninitialised, so both empty-string checks prove that the failing call itself wrote the
// terminator. A null name and a null buffer of size 0 also have to return false.
TEST_F(SaveArea, FixedBufferForm) {
  char out[2048];
  EXPECT_TRUE(LoadSave_MapToSaveArea(out, sizeof out, "a.png"));
  EXPECT_EQ(std::string(out), area_ + "/a.png");
  EXPECT_FALSE(LoadSave_MapToSaveArea(out, sizeof out, "../a.png"));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(LoadSave_MapToSaveArea(out, sizeof out, nullptr));
  char small[8];
  EXPECT_FALSE(LoadSave_MapToSaveArea(small, sizeof small, "a.png"));  // too long for the buffer
  EXPECT_STREQ(small, "");
  EXPECT_FALSE(LoadSave_MapToSaveArea(nullptr, 0, "a.png"));
}

// Only the directories leading to the file are made, not the file itself. Directories that already
// exist, or a name without any directory part, count as success.
TEST_F(SaveArea, CreateDirectoryFor) {
  EXPECT_TRUE(File_CreateDirectoryFor(area_ + "/one/two/file.png"));
  EXPECT_TRUE(fs::is_directory(area_ + "/one/two"));
  EXPECT_FALSE(fs::exists(area_ + "/one/two/file.png"));
  EXPECT_TRUE(File_CreateDirectoryFor(area_ + "/one/two/other.png"));  // already there
  EXPECT_TRUE(File_CreateDirectoryFor("file.png"));                   // no directory part
}

// SetUp passed the area without a trailing slash and this test passes it with one. Both must read
// back with exactly one, so that a name can be appended directly.
TEST_F(SaveArea, AreaEndsInSlash) {
  EXPECT_EQ(LoadSave_GetSaveArea(), area_ + "/");
  LoadSave_SetSaveArea(area_ + "/");
  EXPECT_EQ(LoadSave_GetSaveArea(), area_ + "/");
}

}  // namespace

// ---- Both mappings on one table, with the whole-file operations on top ----------

namespace {

using filetest::FilesBelow;
using filetest::Got;
using filetest::Put;

// The base SetUp has to run first, since it makes the directories and fills in the paths used for
// the links. "out" and "file-out" lead out of both trees, while "in" stays within the save area.
// FilesBelow skips whatever resolves to a directory, so of these links only "file-out" appears in
// the file lists that later tests expect for the area.
class Sandbox : public filetest::Sandbox {
 protected:
  void SetUp() override {
    filetest::Sandbox::SetUp();
    fs::create_directory_symlink(outside_, area_ + "/out");
    fs::create_directory_symlink(outside_, game_ + "/out");
    fs::create_directories(area_ + "/sub");
    fs::create_directory_symlink(area_ + "/sub", area_ + "/in");
    Put(outside_ + "/secret", "secret");
    fs::create_symlink(outside_ + "/secret", area_ + "/file-out");
    fs::create_symlink(outside_ + "/secret", game_ + "/file-out");
  }
};

TEST_F(Sandbox, EveryNameMapsInsideOrIsRefused) {
  const std::string cwd = Path_WorkingDirectory();
  const struct {
    std::string name;
    std::string save;    // below the save area; "-" refused
    std::string bundle;  // below the game's directory; "-" refused
    const char* said;    // why the save-area mapping redirected it
  } cases[] = {
      {"a.txt", "a.txt", "a.txt", "currdir"},
      {"dir\\b.dat", "dir/b.dat", "dir/b.dat", "currdir"},
      {"a@b.txt", "a@b.txt", "a@b.txt", "currdir"},  // '@' is a plain character here
      {"a/../x", "x", "x", "currdir"},
      {"in/x", "in/x", "in/x", "currdir"},  // a link that stays inside the save area
      {area_ + "/x", "x", "-", nullptr},
      {game_ + "/x", "x", "x", "workdir"},
      {cwd + "/x", "x", "x", "currdir"},
      {"../x", "-", "-", nullptr},
      {"a/../../x", "-", "-", nullptr},
      {"..\\..\\x", "-", "-", nullptr},
      {"/etc/passwd", "-", "-", nullptr},
      {outside_ + "/x", "-", "-", nullptr},
      {area_ + "/../outside/x", "-", "-", nullptr},
      {"C:\\x.txt", "-", "-", nullptr},
      {"out/x", "-", "-", nullptr},      // a link leading out
      {"file-out", "-", "-", nullptr},   // a link to a file outside
      {"", "-", "-", nullptr},
      {".", "-", "-", nullptr},
      {"nl\nx", "-", "-", nullptr},
  };
  // Said() empties the console, so each case sees just its own lines. It is read before the bundle
  // mapping runs, so a line printed by that mapping would fail the next case's check. A path
  // already in the save area maps without a message, as nothing was redirected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string save = LoadSave_MapToSaveArea(c.name);
    EXPECT_EQ(save, c.save == "-" ? "" : Area(c.save));
    if (c.said) {
      EXPECT_EQ(Said(), std::string("Invalid Save location(") + c.said + ") - redirected to: '" + save + "'\n");
    } else {
      EXPECT_EQ(Said(), "");
    }
    EXPECT_EQ(LoadSave_MapToBundle(c.name), c.bundle == "-" ? "" : Game(c.bundle));
  }
}

// The results of the writes are ignored and the tree is compared before and after instead. Of the
// eight names just two may add a file: the path in the game's directory, which moves to the save
// area, and the plain nested name. Writing through "file-out" would change an existing file
// without adding one, hence the check of the secret's content, and the /tmp name lies outside the
// compared tree, hence its own check.
TEST_F(Sandbox, AWriteNeverLandsOutsideTheSaveArea) {
  const std::vector<std::string> before = FilesBelow(root_);
  const std::string names[] = {"../escape", "a/../../escape", "/tmp/escape-tw-files", outside_ + "/escape",
                               "out/escape", "file-out", game_ + "/moved.txt", "deep/er/name.txt"};
  for (const std::string& name : names) LoadSave_WriteFile(name, "x", 1);
  std::vector<std::string> added;
  for (const std::string& f : FilesBelow(root_))
    if (std::find(before.begin(), before.end(), f) == before.end()) added.push_back(f);
  EXPECT_EQ(added, (std::vector<std::string>{"area/deep/er/name.txt", "area/moved.txt"}));
  EXPECT_EQ(Got(outside_ + "/secret"), "secret");
  EXPECT_FALSE(fs::exists("/tmp/escape-tw-files"));
}

TEST_F(Sandbox, ReadsTryTheSaveAreaFirstAndFOpenTheBundleFirst) {
  Put(Game("both.txt"), "game");
  Put(Area("both.txt"), "saved");
  Put(Game("game-only.txt"), "game only");
  auto text = [](const std::optional<std::vector<uint8_t>>& b) { return b ? std::string(b->begin(), b->end()) : "-"; };
  EXPECT_EQ(text(LoadSave_ReadGameFile("both.txt")), "saved");
  EXPECT_EQ(text(LoadSave_ReadGameFile("game-only.txt")), "game only");
  // Starts as true so that the read of a missing file has to clear it: not found and refused are
  // different outcomes, though both return no bytes.
  bool refused = true;
  EXPECT_EQ(text(LoadSave_ReadGameFile("missing.txt", &refused)), "-");
  EXPECT_FALSE(refused);
  EXPECT_EQ(text(LoadSave_ReadGameFile("../outside/secret", &refused)), "-");
  EXPECT_TRUE(refused);
  EXPECT_EQ(text(LoadSave_ReadSaveFile("both.txt")), "saved");
  EXPECT_EQ(text(LoadSave_ReadBundleFile("both.txt")), "game");
  EXPECT_EQ(text(LoadSave_ReadSaveFile("game-only.txt")), "-");
  EXPECT_TRUE(LoadSave_BundleFileExists("game-only.txt"));
  EXPECT_FALSE(LoadSave_SaveFileExists("game-only.txt"));
  EXPECT_FALSE(LoadSave_SaveFileExists("sub"));  // a directory is no file

  // The order is reversed here: with a copy in both places the game's one is opened, and the save
  // area serves names the game's directory lacks.
  auto file = LoadSave_FOpen("both.txt", "rb");
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(file->data.begin(), file->data.end()), "game");
  Put(Area("saved-only.txt"), "s");
  ASSERT_TRUE(LoadSave_FOpen("saved-only.txt", "rb"));
  EXPECT_FALSE(LoadSave_FOpen("../outside/secret", "rb"));
}

// A read with a limit stops at a longer file, in the save area or the
// game's own folder, and never falls back past the save area's copy.
TEST_F(Sandbox, AGameFileLongerThanTheLimitIsNotRead) {
  Put(Game("both.txt"), "game");
  Put(Area("both.txt"), "saved");
  Put(Game("game-only.txt"), "game only");
  struct Case {
    const char* name;
    size_t limit;
    const char* got;
    bool tooLarge;
  };
  // The limit is inclusive: "saved" has 5 bytes and is read at 5 but not at 4. At 4 the game's
  // copy, "game", would fit, yet the result must be nothing rather than the other file's content.
  // A missing file is not reported as too large, even with a limit of 0.
  const Case cases[] = {
      {"both.txt", 5, "saved", false},
      {"both.txt", 4, "-", true},
      {"game-only.txt", 9, "game only", false},
      {"game-only.txt", 8, "-", true},
      {"missing.txt", 0, "-", false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a call that leaves the flag untouched fails
    // the case.
    bool tooLarge = !c.tooLarge;
    const auto bytes = LoadSave_ReadGameFile(c.name, nullptr, c.limit, &tooLarge);
    EXPECT_EQ(bytes ? std::string(bytes->begin(), bytes->end()) : "-", c.got) << c.name << " " << c.limit;
    EXPECT_EQ(tooLarge, c.tooLarge) << c.name << " " << c.limit;
  }
}

// Permission is given per path and per direction: allowing reads opens the bundle mapping alone,
// and writing needs its own call. An allowed path is returned where it stands instead of being
// moved into the save area, so no redirection is printed. The comparison is made on the cleaned
// path, which is why "/./" still matches.
TEST_F(Sandbox, PickedPathsAreAllowedAsTheyStand) {
  const std::string picked = outside_ + "/picked.txt";
  EXPECT_EQ(LoadSave_MapToBundle(picked), "");
  EXPECT_EQ(LoadSave_MapToSaveArea(picked), "");
  LoadSave_AllowRead(picked);
  EXPECT_EQ(LoadSave_MapToBundle(outside_ + "/./picked.txt"), picked);
  EXPECT_EQ(LoadSave_MapToSaveArea(picked), "") << "picked for reading only";
  LoadSave_AllowWrite(picked);
  EXPECT_EQ(LoadSave_MapToSaveArea(picked), picked);
  EXPECT_EQ(Said(), "");
  // Names differing in letter case are other files here.
  EXPECT_EQ(LoadSave_MapToBundle(outside_ + "/PICKED.txt"), "");
  EXPECT_EQ(LoadSave_MapToBundle(outside_ + "/other.txt"), "");
}

// While it exists, the temporary directory is accepted by both mappings as an absolute path,
// though it is not below the save area's name; climbing out of it with ".." is still refused.
// Deleting it must also remove the nested file and clear the stored path.
TEST_F(Sandbox, TheTemporaryDirectoryIsTheGamesOwn) {
  ASSERT_EQ(Support_GetTempDirectory(), "");
  Support_CreateTempDirectory();
  const std::string temp = Support_GetTempDirectory();
  ASSERT_FALSE(temp.empty());
  EXPECT_NE(temp.back(), '/');
  EXPECT_TRUE(Directory_Exists(temp));
  EXPECT_EQ(LoadSave_MapToSaveArea(temp + "/t.txt"), temp + "/t.txt");
  EXPECT_EQ(LoadSave_MapToBundle(temp + "\\t.txt"), temp + "/t.txt");
  EXPECT_EQ(LoadSave_MapToSaveArea(temp + "/../t.txt"), "");
  ASSERT_TRUE(LoadSave_WriteFile(temp + "/deep/t.txt", "t", 1));
  Support_DeleteTempDirectory();
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(Support_GetTempDirectory(), "");
}

// The second write is shorter than the first, so leftover bytes would show as "2irst". The reason
// for a failure tells a refused name from a directory that cannot be made, here because "plain" is
// a file.
TEST_F(Sandbox, WriteFileMakesItsDirectoriesAndReplacesWhole) {
  ASSERT_TRUE(LoadSave_WriteFile("sub\\b.dat", "first", 5));
  EXPECT_EQ(Got(Area("sub/b.dat")), "first");
  ASSERT_TRUE(LoadSave_WriteFile("sub/b.dat", "2", 1));
  EXPECT_EQ(Got(Area("sub/b.dat")), "2");
  std::string why;
  EXPECT_FALSE(LoadSave_WriteFile("../b.dat", "x", 1, &why));
  EXPECT_EQ(why, "file name refused");
  EXPECT_FALSE(LoadSave_WriteFile("", "x", 1));
  Put(Area("plain"), "");
  EXPECT_FALSE(LoadSave_WriteFile("plain/b.dat", "x", 1, &why));
  EXPECT_EQ(why, "cannot make the directory of " + Area("plain/b.dat"));
}

// Every writer (files, INI, buffers, registry, high scores, saves) goes
// through the one replacing write.
TEST_F(Sandbox, NamesAsLongAsTheSystemAllowsAreReplaced) {
  // The length includes the 4 characters of ".dat", so 255 means 251 n's plus the ending. Names
  // this close to the limit leave no room for a temporary name made by lengthening them. Each is
  // written twice to cover both creating and replacing, then removed so that the next round's file
  // list holds one name.
  for (const size_t length : {245u, 250u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".dat";
    SCOPED_TRACE(length);
    std::string why;
    ASSERT_TRUE(LoadSave_WriteFile(name, "first", 5, &why)) << why;
    ASSERT_TRUE(LoadSave_WriteFile(name, "2", 1, &why)) << why;
    EXPECT_EQ(Got(Area(name)), "2");
    EXPECT_EQ(FilesBelow(area_), (std::vector<std::string>{"file-out", name})) << "no temporary file is left behind";
    fs::remove(Area(name));
  }
  std::string why;
  EXPECT_FALSE(LoadSave_WriteFile(std::string(256, 'n'), "x", 1, &why));
  EXPECT_THAT(why, ::testing::HasSubstr("File name too long"));
}

// Takes full paths, not names to be mapped, and gives the system's own error text as the reason.
// The final list shows that the successful probe of the 255-character name did not leave a file
// behind.
TEST_F(Sandbox, CanWriteSaysWhatAWriteWouldMeet) {
  std::string why;
  EXPECT_TRUE(File_CanWrite(Area(std::string(255, 'n')), false, &why)) << why;
  EXPECT_FALSE(File_CanWrite(Area(std::string(256, 'n')), false, &why));
  EXPECT_EQ(why, "File name too long");
  EXPECT_FALSE(File_CanWrite(Area(std::string(256, 'd') + "/x"), false, &why));
  EXPECT_EQ(why, "File name too long");
  EXPECT_FALSE(File_CanWrite(area_, false, &why));
  EXPECT_EQ(why, "Is a directory");
  Put(Area("plain"), "a file");
  EXPECT_FALSE(File_CanWrite(Area("plain/x"), false, &why));
  EXPECT_EQ(why, "Not a directory");
  EXPECT_FALSE(File_CanWrite(Area("missing/x"), true, &why));
  EXPECT_EQ(why, "No such file or directory");
  EXPECT_TRUE(File_CanWrite(Area("plain"), true, &why)) << why;
  EXPECT_EQ(FilesBelow(area_), (std::vector<std::string>{"file-out", "plain"})) << "the probe leaves nothing";
}

TEST_F(Sandbox, AFailedWriteKeepsTheOldFile) {
  Put(Area("save.dat"), "old");
  Put(Area("plain"), "a file");
  // A file where a directory should be, and a directory where the file should be.
  EXPECT_FALSE(LoadSave_WriteFile("plain/save.dat", "new", 3));
  EXPECT_FALSE(LoadSave_WriteFile("sub", "new", 3));
  EXPECT_TRUE(fs::is_directory(Area("sub")));

  // A write cut short: the system refuses to let files grow past 16 bytes.
  const std::string big(1000, 'n');
  // Starts as true so that the check also fails if the helper returns before running the write.
  // The limit holds for the whole process, so just the write runs under it and the checks follow
  // once it is lifted. With 1000 bytes to write and 16 allowed, finding "old" intact shows that
  // the new bytes did not go straight into save.dat.
  bool written = true;
  filetest::WithFilesCutAt(16, [&] { written = LoadSave_WriteFile("save.dat", big.data(), big.size()); });
  EXPECT_FALSE(written);
  EXPECT_EQ(Got(Area("save.dat")), "old");
  EXPECT_EQ(FilesBelow(area_), (std::vector<std::string>{"file-out", "plain", "save.dat"}))
      << "no temporary file is left behind";
}

}  // namespace
