/*
 * Calls the script functions for files, searches, programs, the command line, the environment and
 * the registry by name through Call, and checks both their results and what they did on disk.
 * Game() and Area() give paths in the game's own files and in the save area: reading looks in
 * both, the save area first, while changes go to the save area alone. Console text is compared
 * through Said(). Several settings, such as the consent to start programs, the program's arguments
 * and the registry's contents, outlive a single call, so the order of calls within a test matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include "platform/process.h"
#include "unit/ds/ds_call.h"
#include "unit/files/sandbox_fixture.h"

namespace {

using dstest::Call;
using filetest::Got;
using filetest::Put;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

class FileSystem : public filetest::Sandbox {
 protected:
  // Every name a search finds, in order.
  std::vector<std::string> Find(const char* mask, double attributes) {
    std::vector<std::string> names;
    // An empty name ends the search, so it can never be part of the list. The close after the loop
    // ends this search before a test starts the next one.
    for (std::string n = Call("file_find_first", {mask, attributes}).Text(); !n.empty();
         n = Call("file_find_next").Text())
      names.push_back(n);
    Call("file_find_close");
    return names;
  }
};

TEST_F(FileSystem, ExistsDeleteAndRenameChangeOnlyTheSaveArea) {
  Put(Game("game.txt"), "g");
  Put(Area("saved.txt"), "s");
  Put(Area("taken.txt"), "t");
  EXPECT_EQ(Call("file_exists", {"game.txt"}).Real(), 1);
  EXPECT_EQ(Call("file_exists", {"saved.txt"}).Real(), 1);
  EXPECT_EQ(Call("file_exists", {"missing.txt"}).Real(), 0);
  // A path that leads out of the save area is answered like a missing file, with 0 and not with an
  // error.
  EXPECT_EQ(Call("file_exists", {"../outside"}).Real(), 0);
  fs::create_directories(Area("dir"));
  EXPECT_EQ(Call("file_exists", {"dir"}).Real(), 0) << "a directory is no file";

  // file_exists has just found game.txt, but it belongs to the game and not to the save area, so
  // deleting and renaming it both answer 0 and leave it where it is.
  EXPECT_EQ(Call("file_delete", {"game.txt"}).Real(), 0);
  EXPECT_TRUE(fs::exists(Game("game.txt")));
  EXPECT_EQ(Call("file_rename", {"game.txt", "moved.txt"}).Real(), 0);
  EXPECT_TRUE(fs::exists(Game("game.txt")));
  EXPECT_FALSE(fs::exists(Area("moved.txt")));

  EXPECT_EQ(Call("file_rename", {"saved.txt", "taken.txt"}).Real(), 0) << "an existing file is never replaced";
  EXPECT_EQ(Got(Area("taken.txt")), "t");
  EXPECT_EQ(Call("file_rename", {"saved.txt", "../outside/x.txt"}).Real(), 0);
  EXPECT_EQ(Call("file_rename", {"saved.txt", "renamed.txt"}).Real(), 1);
  EXPECT_EQ(Got(Area("renamed.txt")), "s");
  EXPECT_FALSE(fs::exists(Area("saved.txt")));
  EXPECT_EQ(Call("file_delete", {"renamed.txt"}).Real(), 1);
  EXPECT_FALSE(fs::exists(Area("renamed.txt")));
  // file_delete is for files only: a directory, even an empty one, gives 0 and stays.
  EXPECT_EQ(Call("file_delete", {"dir"}).Real(), 0);
  EXPECT_TRUE(fs::is_directory(Area("dir")));
}

TEST_F(FileSystem, CopyFindsItsSourceAndWritesOnlyIntoTheSaveArea) {
  Put(Game("level.dat"), "game level");
  fs::remove(area_);  // a game's first run: no save area yet
  // Discards the console text gathered so far, so that the comparison further down holds just the
  // lines of the three failing copies.
  Said();
  EXPECT_EQ(Call("file_copy", {"level.dat", "copy.dat"}).Real(), 0);
  EXPECT_EQ(Got(Area("copy.dat")), "game level");
  // The name now exists in both places, and the save area's file is the one copied. The earlier
  // copy.dat is replaced, which file_rename would refuse to do.
  Put(Area("level.dat"), "saved level");
  EXPECT_EQ(Call("file_copy", {"level.dat", "copy.dat"}).Real(), 0);
  EXPECT_EQ(Got(Area("copy.dat")), "saved level");
  // Here 0 means success and -1 failure, unlike file_rename and file_delete, where 1 is success.
  EXPECT_EQ(Call("file_copy", {"missing.dat", "x.dat"}).Real(), -1);
  EXPECT_EQ(Call("file_copy", {"level.dat", "newdir/x.dat"}).Real(), -1) << "no directories are made";
  EXPECT_EQ(Call("file_copy", {"level.dat", "../outside/x.dat"}).Real(), -1);
  EXPECT_EQ(filetest::WithoutRedirections(Said()),
            "Unable to open source file missing.dat\n"
            "Unable to open destination file newdir/x.dat\n"
            "Unable to open destination file ../outside/x.dat\n");
  EXPECT_FALSE(fs::exists(Area("newdir")));
  EXPECT_EQ(filetest::FilesBelow(outside_), std::vector<std::string>{});
}

TEST_F(FileSystem, Directories) {
  fs::create_directories(Game("levels"));
  EXPECT_EQ(Call("directory_exists", {"levels"}).Real(), 1);
  EXPECT_EQ(Call("directory_exists", {"levels\\"}).Real(), 1);
  EXPECT_EQ(Call("directory_exists", {"saves"}).Real(), 0);
  // Backslashes and a closing separator are accepted, and missing parents are made: "saves" did
  // not exist a line before.
  Call("directory_create", {"saves\\slot1\\"});
  EXPECT_TRUE(fs::is_directory(Area("saves/slot1")));
  EXPECT_EQ(Call("directory_exists", {"saves/slot1"}).Real(), 1);
  Call("directory_create", {"../escape"});
  EXPECT_FALSE(fs::exists(root_ + "/escape"));
}

// The save area's names come first, then those of the game that were not listed yet. a.txt is in
// both places and appears once, in the save area's part.
TEST_F(FileSystem, FindListsTheSaveAreaThenTheGamesOwnOnce) {
  Put(Area("b.txt"), "");
  Put(Area("a.txt"), "");
  Put(Area(".hidden.txt"), "");
  Put(Area("readonly.txt"), "");
  chmod(Area("readonly.txt").c_str(), 0444);
  Put(Area("other.dat"), "");
  fs::create_directories(Area("dir.txt"));
  Put(Game("a.txt"), "");
  Put(Game("c.TXT"), "");
  Put(Game("sub/d.txt"), "");
  // c.TXT matches "*.txt", so the mask ignores case. dir.txt is left out as a directory, and
  // sub/d.txt because a search does not go down into directories.
  EXPECT_EQ(Find("*.txt", 0), (std::vector<std::string>{".hidden.txt", "a.txt", "b.txt", "readonly.txt", "c.TXT"}));
  EXPECT_EQ(Find("*.txt", 0x10),
            (std::vector<std::string>{".hidden.txt", "a.txt", "b.txt", "dir.txt", "readonly.txt", "c.TXT"}));
  // 0x10 adds directories to the plain files, but 1 and 2 narrow the list: just read-only files
  // for 1, just names with a leading dot for 2.
  EXPECT_EQ(Find("*.txt", 1), std::vector<std::string>{"readonly.txt"});
  EXPECT_EQ(Find("*.txt", 2), std::vector<std::string>{".hidden.txt"});
  EXPECT_EQ(Find("*.txt", 1.9), std::vector<std::string>{"readonly.txt"}) << "the attributes are truncated";
  // The six are .hidden.txt, a.txt, b.txt, readonly.txt and other.dat from the save area and c.TXT
  // from the game. other.dat shows up as the mask now takes any extension.
  EXPECT_EQ(Find("*.*", 0).size(), 6u) << "every file of both places, each once";
  // The directory in the mask says where to look; the names come back without it.
  EXPECT_EQ(Find("sub/?.txt", 0), std::vector<std::string>{"d.txt"});
  EXPECT_EQ(Find("nothing*", 0), std::vector<std::string>{});
  EXPECT_EQ(Find("../outside/*", 0x37), std::vector<std::string>{});

  // Past the end the search gives empty names until it is closed.
  EXPECT_EQ(Call("file_find_first", {"b.*", 0.0}).Text(), "b.txt");
  EXPECT_EQ(Call("file_find_next").Text(), "");
  EXPECT_EQ(Call("file_find_next").Text(), "");
  Call("file_find_close");
  EXPECT_EQ(Call("file_find_next").Text(), "");
}

// The bits add up: a file has 0x20, with 1 more when it is read-only (0x21) and 2 more when its
// name starts with a dot (0x22). A directory has 0x10 alone, found here among the game's own
// files. What cannot be found gives 0.
TEST_F(FileSystem, Attributes) {
  Put(Area("plain.txt"), "");
  Put(Area("readonly.txt"), "");
  chmod(Area("readonly.txt").c_str(), 0444);
  Put(Area(".hidden"), "");
  fs::create_directories(Game("dir"));
  const struct {
    const char* name;
    double bits;
  } cases[] = {
      {"plain.txt", 0x20}, {"readonly.txt", 0x21}, {".hidden", 0x22}, {"dir", 0x10}, {"missing", 0}, {"../outside", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Call("file_attributes", {c.name, 0.0}).Real(), c.bits) << c.name;
}

// filename_path and filename_dir differ on doubled separators: from "a//b" the first cuts one and
// leaves "a/", the second drops both and gives "a".
TEST_F(FileSystem, PiecesOfNames) {
  const struct {
    const char* function;
    const char* path;
    const char* result;
  } cases[] = {
      {"filename_name", "C:\\games\\save.dat", "save.dat"},
      {"filename_path", "D:\\games\\save.dat", "D:\\games"},
      {"filename_dir", "D:\\games\\save.dat", "D:\\games"},
      {"filename_dir", "a//b", "a"},
      {"filename_path", "a//b", "a/"},
      {"filename_drive", "C:\\x", ""},
      {"filename_ext", "a/b.c.txt", ".txt"},
      {"filename_ext", "a.b/c", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Call(c.function, {c.path}).Text(), c.result) << c.function << " " << c.path;
  EXPECT_EQ(Call("filename_change_ext", {"save.dat", ".bak"}).Text(), "save.bak");
  EXPECT_EQ(Call("filename_change_ext", {"dir.old\\save", ".bak"}).Text(), "dir.old\\save.bak");
  // An argument of the wrong type gives empty text, not the number turned into text.
  EXPECT_EQ(Call("filename_change_ext", {"save.dat", 3}).Text(), "");
  EXPECT_EQ(Call("filename_name", {3}).Text(), "");
}

TEST_F(FileSystem, ProgramsStartAndAreWaitedFor) {
  Files_SetProgramsAllowed(true);
  const std::string out = root_ + "/ran.txt";
  // Unescaped, the arguments read: -c "printf '%s' \"$0\" > 'FILE'" "two words". They must split
  // into three, and the shell hands the third to the script as $0. Split at each space, the file
  // would not hold "two words".
  const std::string line = "-c \"printf '%s' \\\"$0\\\" > '" + out + "'\" \"two words\"";
  // The last argument, 1, asks to wait, so the file can be read as soon as the call returns.
  EXPECT_EQ(Call("execute_program", {"/bin/sh", line.c_str(), 1}).Real(), 0);
  EXPECT_EQ(Got(out), "two words") << "waited for, with its arguments split as a command line";

  const std::string later = root_ + "/later.txt";
  const std::string touch = "-c \"echo x > '" + later + "'\"";
  EXPECT_EQ(Call("execute_shell", {"/bin/sh", touch.c_str()}).Real(), 0);
  // execute_shell returns while the program may still be running, so the file is polled for up to
  // 500 times 10 ms, five seconds.
  for (int i = 0; i < 500 && !fs::exists(later); ++i) usleep(10000);
  EXPECT_TRUE(fs::exists(later));
  // The engine reaps what it started without waiting; none of it may
  // outlive the test, as later tests count this process's children.
  bool none_left = false;
  for (int i = 0; i < 500 && !none_left; ++i) {
    Process_ReapDetached();
    siginfo_t child{};
    // WNOWAIT only looks and leaves an ended child to be reaped, so it is Process_ReapDetached
    // that has to do the reaping. -1 with ECHILD means that no child is left; a child still
    // running or not yet reaped makes waitid return 0.
    none_left = waitid(P_ALL, 0, &child, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
    if (!none_left) usleep(10000);
  }
  EXPECT_TRUE(none_left) << "a started program was left unreaped";

  Said();
  // A program that cannot be started is reported even without waiting for it. An empty name fails
  // the same way, which leaves a space at the end of its message.
  EXPECT_EQ(Call("execute_program", {"/nonexistent/program", "", 0.0}).Real(), -1);
  EXPECT_EQ(Call("execute_program", {"", "", 1}).Real(), -1);
  EXPECT_EQ(Said(), "Cannot execute /nonexistent/program\nCannot execute \n");
}

// Without the player's consent nothing starts, whichever way it is asked,
// and the console hears why once.
TEST_F(FileSystem, ProgramsStartOnlyWhenAllowed) {
  // Each command tried here would create this file or name it, so its absence shows that nothing
  // ran.
  const std::string marker = root_ + "/marker.txt";
  const std::string touch = "-c \"echo x > '" + marker + "'\"";
  Said();
  // Relies on programs being off when the test begins. The four refusals cover waiting, not
  // waiting, the shell call and opening a file by its path; the one console line names the program
  // of the first.
  EXPECT_EQ(Call("execute_program", {"/bin/sh", touch.c_str(), 1}).Real(), -1);
  EXPECT_EQ(Call("execute_program", {"/bin/sh", touch.c_str(), 0.0}).Real(), -1);
  EXPECT_EQ(Call("execute_shell", {"/bin/sh", touch.c_str()}).Real(), -1);
  EXPECT_EQ(Call("execute_shell", {marker.c_str(), ""}).Real(), -1);
  EXPECT_EQ(Said(), "Cannot execute /bin/sh: starting programs is off; run with -allowexec to allow it\n");
  EXPECT_FALSE(fs::exists(marker));

  Files_SetProgramsAllowed(true);
  // The same call that was refused above now runs, so consent takes effect at once and the earlier
  // refusals leave nothing behind.
  EXPECT_EQ(Call("execute_program", {"/bin/sh", touch.c_str(), 1}).Real(), 0);
  EXPECT_TRUE(fs::exists(marker));
  // Turned off again, the refusal is said again.
  Files_SetProgramsAllowed(false);
  Said();
  EXPECT_EQ(Call("execute_shell", {"/bin/true", ""}).Real(), -1);
  EXPECT_THAT(Said(), HasSubstr("-allowexec"));
}

// Spaces and tabs separate words. Quotes group, vanish and may open inside a word, so a"b c"d is
// the one word "ab cd", and a bare pair of quotes is an empty word. Backslashes matter just before
// a quote: \" is a plain quote, and \\" is one backslash followed by a quote that groups.
// Elsewhere they stay, as in C:\dir\file.
TEST(SplitArguments, CommandLineRules) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"\"two words\" x", {"two words", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"C:\\dir\\file", {"C:\\dir\\file"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Support_SplitArguments(c.text), c.words) << c.text;
}

TEST_F(FileSystem, CommandLineAndEnvironment) {
  Files_SetProgramArguments({"/games/runner"});
  // The program's own path counts, as index 0, so a program started without arguments has a count
  // of 1. An index outside the list gives empty text.
  EXPECT_EQ(Call("parameter_count").Real(), 1);
  EXPECT_EQ(Call("parameter_string", {0.0}).Text(), "/games/runner");
  EXPECT_EQ(Call("parameter_string", {1}).Text(), "");
  Files_SetProgramArguments({"/games/runner", "-game", "a b.win"});
  EXPECT_EQ(Call("parameter_count").Real(), 3);
  EXPECT_EQ(Call("parameter_string", {2}).Text(), "a b.win");
  EXPECT_EQ(Call("parameter_string", {-1}).Text(), "");
  // The index is rounded, halves to even.
  EXPECT_EQ(Call("parameter_string", {1.5}).Text(), "a b.win");
  // 0.5 goes to 0, its even neighbour; rounding halves up would give index 1, which is "-game".
  EXPECT_EQ(Call("parameter_string", {0.5}).Text(), "/games/runner");
  // The arguments outlive the test, so they are emptied for the tests that follow.
  Files_SetProgramArguments({});

  // The value holds an equals sign of its own, which must not cut it short.
  setenv("TW_FILES_TEST_VARIABLE", "value=1", 1);
  EXPECT_EQ(Call("environment_get_variable", {"TW_FILES_TEST_VARIABLE"}).Text(), "value=1");
  unsetenv("TW_FILES_TEST_VARIABLE");
  EXPECT_EQ(Call("environment_get_variable", {"TW_FILES_TEST_VARIABLE"}).Text(), "");
}

TEST_F(FileSystem, RegistryKeepsTextUnderCaseBlindKeysAcrossRuns) {
  Call("registry_write_string", {"a", "1"});
  Call("registry_write_string", {"B", "two\tlines\nand \\ more"});
  Call("registry_write_real", {"c", 1.5});
  // "A" and "a" are one key, so this replaces the value "1". The saved file checked below still
  // spells the name "a", as it was first written.
  Call("registry_write_string", {"A", "again"});
  Call("registry_write_string", {"word", "not a number"});
  EXPECT_EQ(Call("registry_read_string", {"a"}).Text(), "again");
  EXPECT_EQ(Call("registry_read_string", {"b"}).Text(), "two\tlines\nand \\ more");
  // A real is kept as text with six decimals, so it can be read as a string too. In the other
  // direction, text that is no number reads as 0.
  EXPECT_EQ(Call("registry_read_string", {"C"}).Text(), "1.500000");
  EXPECT_EQ(Call("registry_read_real", {"c"}).Real(), 1.5);
  EXPECT_EQ(Call("registry_read_real", {"word"}).Real(), 0);
  EXPECT_EQ(Call("registry_read_real", {"missing"}).Real(), 0);
  EXPECT_EQ(Call("registry_read_string", {"missing"}).Text(), "");
  EXPECT_EQ(Call("registry_exists", {"WORD"}).Real(), 1);
  EXPECT_EQ(Call("registry_exists", {"missing"}).Real(), 0);

  // The next run reads what this one wrote.
  EXPECT_FALSE(fs::exists(Area(".registry"))) << "written once a step at most";
  // Writes stay in memory until the tick saves them. Registry_Forget then drops the memory, so the
  // reads that follow have to come from the file.
  Platform_Tick();
  Registry_Forget();
  EXPECT_EQ(Call("registry_read_string", {"b"}).Text(), "two\tlines\nand \\ more");
  EXPECT_EQ(Call("registry_read_string", {"A"}).Text(), "again");
  // One line for each key: its name, a tab, its value. A tab, newline or backslash inside a value
  // is escaped, since a bare one would break the line format or be taken for an escape when read.
  EXPECT_EQ(Got(Area(".registry")), "a\tagain\nB\ttwo\\tlines\\nand \\\\ more\nc\t1.500000\nword\tnot a number\n");

  // The forms with a key path keep and find nothing.
  Call("registry_set_root", {1});
  Call("registry_write_string_ext", {"Software\\x", "k", "v"});
  EXPECT_EQ(Call("registry_read_string_ext", {"Software\\x", "k"}).Text(), "");
  EXPECT_EQ(Call("registry_read_real_ext", {"Software\\x", "k"}).Real(), 0);
  EXPECT_EQ(Call("registry_exists_ext", {"Software\\x", "k"}).Real(), 0);
  // "k" was written under a key path, and that write must not end up among the plain keys either.
  EXPECT_EQ(Call("registry_read_string", {"k"}).Text(), "");
}

TEST_F(FileSystem, ADamagedRegistryFileReadsAsWhatItHolds) {
  // The lines are, in order: a sound one, one without a tab, a blank one, one with an empty name,
  // a repeat of the first in other case, and one that ends the file in a lone backslash with no
  // newline.
  Put(Area(".registry"), "good\tvalue\nno-value\n\n\tempty name\nGOOD\tlater\ntrailing\\");
  EXPECT_EQ(Call("registry_read_string", {"good"}).Text(), "value") << "the first of a name wins";
  EXPECT_EQ(Call("registry_exists", {"no-value"}).Real(), 1);
  EXPECT_EQ(Call("registry_read_string", {"no-value"}).Text(), "");
  // The blank line has to be skipped: taken as an empty name without a value, it would come first
  // and win over this one.
  EXPECT_EQ(Call("registry_read_string", {""}).Text(), "empty name");
  // A backslash with nothing after it is no escape and stays part of the name.
  EXPECT_EQ(Call("registry_exists", {"trailing\\"}).Real(), 1);
}

}  // namespace
