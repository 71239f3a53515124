// The platform-service group: text hashes against Python's hashlib and
// base64, which addresses reach the desktop opener, the pause event's one
// step, virtual keys, the language table and the achievement post cache.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/misc_group.h"
#include "files/platform_services.h"
#include "graphics/viewport.h"
#include "graphics/window.h"
#include "input/input.h"
#include "platform/displays.h"
#include "platform/files.h"
#include "unit/ds/ds_call.h"
#include "unit/line_console.h"
#include "unit/world_reset.h"

#ifndef TW_TEXT_HASH_CASES
#error "TW_TEXT_HASH_CASES names the generated table"
#endif

namespace {

namespace fs = std::filesystem;
using dstest::Call;

// Two hex digits make one byte, so "4a" gives 'J', and an odd digit at the end is dropped. "-"
// stands for the empty text, because the table's fields are split at blanks and an empty field
// would vanish.
std::string FromHex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Whether a reported error carries `text` as its message line.
bool Says(const std::string& error, const std::string& text) {
  // The line breaks on both sides make this a match of a whole line: "Illegal argument" is not
  // found in a report that says "Illegal argument type".
  return error.find("\n" + text + "\n") != std::string::npos;
}

// Gives each test a new directory as its save area, a console that collects the log, and an opener
// that only notes addresses. Files written under root_ are therefore the ones the builtins see by
// their plain names.
class PlatformServices : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // mkdtemp replaces the six X in place, so the pattern must be a writable string, and root_
    // takes the name only after the call.
    std::string pattern = (fs::path(::testing::TempDir()) / "tw-platform-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    LoadSave_SetSaveArea(root_);
    // log_ is a member and ends with the fixture, so the console that was set before is kept here
    // and put back in TearDown.
    saved_ = g_DebugConsole;
    g_DebugConsole = &log_;
    InitVeskFunctions();
    Platform_SetWindowDoors(nullptr, Window_SetCaption);
    InitMiscFunctions();
    // Reports success without starting anything, so tests can look at opened_ and no browser comes
    // up.
    Platform_SetUrlOpener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    g_DebugConsole = saved_;
    Platform_SetWindowDoors(nullptr, nullptr);
    LoadSave_SetSaveArea("");
    fs::remove_all(root_);
    WorldTest::TearDown();
  }
  std::string CacheBytes() {
    std::ifstream in(fs::path(root_) / AchievementCache_FileName(), std::ios::binary);
    // A file that cannot be opened also gives an empty string. Where the difference matters, a
    // test has to check that the file exists as well.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteCache(const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // when this returns.
    std::ofstream(fs::path(root_) / AchievementCache_FileName(), std::ios::binary) << bytes;
  }

  std::string root_;
  LineConsole log_;
  tagIConsole* saved_ = nullptr;
  std::vector<std::string> opened_;
};

TEST_F(PlatformServices, TextHashesAndBase64MatchHashlib) {
  std::ifstream in(TW_TEXT_HASH_CASES);
  ASSERT_TRUE(in.good()) << "missing " << TW_TEXT_HASH_CASES;
  int lines = 0;
  for (std::string text; std::getline(in, text);) {
    std::istringstream words(text);
    std::string kind, utf8, md5, sha1, b64, md5u, sha1u;
    // `kind` is read only to step over the first field. The text and its base64 form are in hex,
    // while the four digests are compared as they stand.
    words >> kind >> utf8 >> md5 >> sha1 >> b64 >> md5u >> sha1u;
    const std::string t = FromHex(utf8);
    SCOPED_TRACE(t);
    EXPECT_EQ(Call("md5_string_utf8", {t.c_str()}).Text(), md5);
    EXPECT_EQ(Call("sha1_string_utf8", {t.c_str()}).Text(), sha1);
    EXPECT_EQ(Call("base64_encode", {t.c_str()}).Text(), FromHex(b64));
    EXPECT_EQ(Call("md5_string_unicode", {t.c_str()}).Text(), md5u);
    EXPECT_EQ(Call("sha1_string_unicode", {t.c_str()}).Text(), sha1u);
    // A text without a zero byte comes back whole.
    EXPECT_EQ(Call("base64_decode", {FromHex(b64).c_str()}).Text(), t);
    ++lines;
  }
  // An empty or shortened table would pass the loop with little or nothing compared, so the number
  // of lines is checked too.
  EXPECT_GT(lines, 200);
}

TEST_F(PlatformServices, HashesOfANumberAreAnEmptyTextWithNoReport) {
  for (const char* name : {"md5_string_utf8", "sha1_string_utf8", "base64_encode", "md5_file"}) {
    const auto r = Call(name, {5.0});
    EXPECT_TRUE(r.IsString()) << name;
    EXPECT_EQ(r.Text(), "") << name;
    EXPECT_EQ(r.error, "") << name;
  }
  // "AGI=" is the bytes 00 62: nothing before the zero byte.
  EXPECT_EQ(Call("base64_decode", {"YQBi"}).Text(), "a");
  // The resulting text ends at the first zero byte. "YQBi" is 61 00 62 and keeps its "a", while
  // here the zero byte comes first and nothing is left.
  EXPECT_EQ(Call("base64_decode", {"AGI="}).Text(), "");
}

TEST_F(PlatformServices, FileHashesReadTheSaveArea) {
  std::ofstream(fs::path(root_) / "data.bin", std::ios::binary) << "abc";
  // These are the well-known digests of "abc". They check the algorithms themselves, which the
  // comparison further down takes for granted.
  EXPECT_EQ(Call("md5_file", {"data.bin"}).Text(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Call("sha1_file", {"data.bin"}).Text(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Call("md5_file", {"missing.bin"}).Text(), "");
  // Fed in pieces, a file of several pieces and a short last one hashes as
  // its bytes held at once do.
  for (const uint64_t size : {uint64_t(1) << 16, (uint64_t(3) << 16) + 5}) {
    // Opening for writing empties what the size before left, and resize_file then fills the new
    // length with zero bytes. The sizes are 65536 and 3 * 65536 + 5 = 196613.
    std::ofstream(fs::path(root_) / "zeros.bin", std::ios::binary).close();
    fs::resize_file(fs::path(root_) / "zeros.bin", size);
    const std::vector<uint8_t> zeros(size);
    Md5Context md5;
    Md5_Init(&md5);
    // The reference digest is fed in a single call, so a difference from the builtin can only come
    // from how the file is read and handed on.
    Md5_Update(&md5, zeros.data(), int64_t(size));
    Md5_Final(&md5);
    Sha1Context sha1;
    Sha1_Reset(&sha1);
    Sha1_Input(&sha1, zeros.data(), int64_t(size));
    // The digest must be finished before its bytes are used below, so a failure here stops the
    // test.
    ASSERT_TRUE(Sha1_Result(&sha1));
    const auto gotMd5 = Call("md5_file", {"zeros.bin"});
    EXPECT_EQ(gotMd5.error, "");
    EXPECT_EQ(gotMd5.Text(), Hash_Hex(md5.digest, sizeof md5.digest)) << size;
    EXPECT_EQ(Call("sha1_file", {"zeros.bin"}).Text(), Hash_Hex(sha1.digest, sizeof sha1.digest)) << size;
  }
}

// The desktop's opener, a script that records its address and runs until
// the test lets it end.
TEST_F(PlatformServices, OneDesktopOpenerRunsAtATimeAndIsReaped) {
  // `opened` collects the addresses the script was given. The script goes on running until the
  // file `release` exists, which lets the test decide when it ends.
  const std::string opened = root_ + "/opened.txt", release = root_ + "/release";
  const std::string opener = root_ + "/opener.sh";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\nwhile [ ! -e '" << release
                        << "' ]; do sleep 0.01; done\n";
  fs::permissions(opener, fs::perms::owner_all);
  setenv("TARNWICKE_URL_OPENER", opener.c_str(), 1);
  // Removes the fixture's recording opener, so that url_open starts the program named in the
  // environment variable.
  Platform_SetUrlOpener(nullptr);
  LineConsole output;
  tagIConsole* savedOutput = g_OutputConsole;
  g_OutputConsole = &output;
  // The first call starts the script, which cannot end yet. The other 199 find it running and are
  // dropped with one line of output each, which is the count checked at the end.
  for (int i = 0; i < 200; ++i) Call("url_open", {("https://example.org/" + std::to_string(i)).c_str()});
  EXPECT_TRUE(Platform_UrlOpenerRunning());
  std::ofstream(release).close();
  // The script may take a moment to see the file, so this asks up to 1000 times with 10 ms
  // between, about ten seconds at most.
  for (int i = 0; i < 1000 && Platform_UrlOpenerRunning(); ++i) usleep(10000);
  EXPECT_FALSE(Platform_UrlOpenerRunning()) << "the opener that ended is reaped";
  fs::remove(release);
  // Shows that an address is taken again once the last opener has ended. The wait that follows
  // lets the script finish writing before its file is read.
  Call("url_open", {"https://example.org/after"});
  std::ofstream(release).close();
  for (int i = 0; i < 1000 && Platform_UrlOpenerRunning(); ++i) usleep(10000);
  // `output` is a local of this test, so the console must be put back before it goes out of scope.
  g_OutputConsole = savedOutput;
  unsetenv("TARNWICKE_URL_OPENER");
  std::ifstream in(opened);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "https://example.org/0\nhttps://example.org/after\n");
  EXPECT_EQ(std::count(output.text.begin(), output.text.end(), '\n'), 199);
  EXPECT_NE(output.text.find(
                "url_open: the last address is still being opened; https://example.org/199 was dropped\n"),
            std::string::npos)
      << output.text;
}

TEST_F(PlatformServices, OnlyWebAddressesReachTheOpenerAsGiven) {
  struct Case {
    const char* url;
    const char* opened;  // null: refused
  };
  const Case cases[] = {
      {"http://example.org/a?b=c&d=e", "http://example.org/a?b=c&d=e"},
      {"HTTPS://example.org/x y", "HTTPS://example.org/x y"},
      {"  https://example.org/", "https://example.org/"},
      {"file:///etc/passwd", nullptr},
      {"FILE:/etc/passwd", nullptr},
      {"FiLe://host/share", nullptr},
      {"file:etc/passwd", nullptr},
      {" file:///etc/passwd", nullptr},
      {"\tfile:///etc/passwd", nullptr},
      {"\x01\x02"
       "file:///etc/passwd",
       nullptr},
      {"\nFILE:///etc/passwd", nullptr},
      {"", nullptr},
      {"/usr/bin/xterm", nullptr},
      {"--help", nullptr},
      {"javascript:alert(1)", nullptr},
      {"ftp://example.org/", nullptr},
      {"mailto:someone@example.org", nullptr},
      {"smb://host/share", nullptr},
      {"http:/example.org", nullptr},
      {"http://example.org/\n--version", nullptr},
      {"ht tp://example.org/", nullptr},
  };
  for (const Case& c : cases) {
    opened_.clear();
    for (const char* name : {"url_open", "url_open_ext", "url_open_full"}) {
      // The three builtins take one, two and three arguments. The added ones must make no
      // difference to which addresses pass.
      std::vector<dstest::Value> args{c.url};
      if (std::string(name) != "url_open") args.emplace_back("_blank");
      if (std::string(name) == "url_open_full") args.emplace_back("");
      const auto r = dstest::CallArgs(name, args);
      // A refused address is no script error, so this holds for the rows with a null `opened` too.
      EXPECT_EQ(r.error, "") << name;
    }
    // One entry for each of the three builtins: an address handed on twice, or by only some of
    // them, would fail.
    if (c.opened) EXPECT_EQ(opened_, std::vector<std::string>(3, c.opened)) << c.url;
    else EXPECT_TRUE(opened_.empty()) << c.url;
  }
}

TEST_F(PlatformServices, UrlOpenChecksItsArgument) {
  // A number in place of the address is reported here, while the hash builtins take one without a
  // word.
  EXPECT_TRUE(Says(Call("url_open", {5.0}).error, "Illegal argument type"));
  EXPECT_TRUE(Says(Call("url_open").error, "Illegal argument count"));
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(Call("url_get_domain", {"http://example.org/a"}).Text(), "localhost");
}

// An event raised between steps waits for the next Platform_Tick, which makes that step the paused
// one, and the tick after it ends the pause. Two events before one tick are logged twice but give
// a single paused step. The third tick changes nothing and logs nothing.
TEST_F(PlatformServices, APauseEventGivesOnePausedStep) {
  EXPECT_EQ(Call("os_is_paused").Real(), 0);
  Platform_RaisePauseEvent();
  Platform_RaisePauseEvent();
  EXPECT_EQ(Call("os_is_paused").Real(), 0);  // not before the next step
  Platform_Tick();
  EXPECT_EQ(Call("os_is_paused").Real(), 1);
  EXPECT_EQ(Call("Vesk_OSPauseEvent").Real(), 1);
  Platform_Tick();
  EXPECT_EQ(Call("os_is_paused").Real(), 0);
  Platform_Tick();
  EXPECT_EQ(log_.text, "OS has raised a pause event\nOS has raised a pause event\n"
                       "Pause event has been registered for this frame\nPause event has been unregistered\n");
}

TEST_F(PlatformServices, APauseWhilePausedKeepsItOneMoreStep) {
  Platform_RaisePauseEvent();
  Platform_Tick();
  // This event arrives during the paused step. The next tick finds it waiting and keeps the pause,
  // and only the tick after that, with nothing waiting, ends it.
  Platform_RaisePauseEvent();
  Platform_Tick();
  EXPECT_EQ(Call("os_is_paused").Real(), 1);
  Platform_Tick();
  EXPECT_EQ(Call("os_is_paused").Real(), 0);
}

TEST_F(PlatformServices, VirtualKeysTakeRecordsAndCheckHandles) {
  const auto first = Call("virtual_key_add", {10.0, 20.0, 30.0, 40.0, 65.0});
  ASSERT_EQ(first.Real(), 1);
  // Handles count from 1 and records from 0, so handle 1 is record 0. The record holds corners,
  // not sizes: x2 is 10 + 30 and y2 is 20 + 40.
  const VirtualButton* b = IO_VirtualButton(0);
  EXPECT_EQ(b->x2, 40);
  EXPECT_EQ(b->y2, 60);
  EXPECT_EQ(b->key, 65);
  EXPECT_EQ(b->flags, 1);
  EXPECT_EQ(Call("virtual_key_show", {1.0}).error, "");
  // Showing adds the bit of value 2 to the 1 that adding set, and hiding takes only that bit away
  // again.
  EXPECT_EQ(b->flags, 3);
  Call("virtual_key_hide", {1.0});
  EXPECT_EQ(b->flags, 1);
  // 1e300 does not fit an int, and converting it would be undefined in C++, so the range has to be
  // checked on the real number first.
  for (double handle : {0.0, 200.0, -1.0, 1e300}) {
    EXPECT_TRUE(Says(Call("virtual_key_delete", {handle}).error, "Illegal virtual key handle")) << handle;
    EXPECT_TRUE(Says(Call("virtual_key_show", {handle}).error, "Illegal virtual key handle")) << handle;
  }
  EXPECT_TRUE(Says(Call("virtual_key_delete", {"1"}).error, "Illegal argument"));
  EXPECT_TRUE(Says(Call("virtual_key_add", {1.0, 2.0, 3.0, 4.0}).error, "Illegal argument count"));
  EXPECT_EQ(b->flags, 1);
  // Fills the remaining records in order. The first wrong handle ends the test, since the checks
  // below need a full table.
  for (int i = 1; i < kVirtualButtonCount; ++i)
    ASSERT_EQ(Call("virtual_key_add", {0.0, 0.0, 1.0, 1.0, 1.0}).Real(), i + 1);
  // A full table gives 0, which is also refused as a handle above, so a script can tell it from a
  // real key.
  EXPECT_EQ(Call("virtual_key_add", {0.0, 0.0, 1.0, 1.0, 1.0}).Real(), 0);
  Call("virtual_key_delete", {5.0});
  // Record 5 is the only free one, so its handle comes back. The corner sums are 4e9, beyond the
  // largest int, and the call must still succeed.
  EXPECT_EQ(Call("virtual_key_add", {2e9, 2e9, 2e9, 2e9, 1.0}).Real(), 5);
}

TEST_F(PlatformServices, LanguageAndRegionOfLocales) {
  struct Case {
    const char* locale;
    const char* language;
    const char* region;
  };
  // The language is the part before '_' and the region the part after it, up to a '.'. hsb is
  // given as dsb. A language that is not known gives "--", but its region is still returned, as
  // xx_YY shows.
  const Case cases[] = {
      {"da_DK.UTF-8", "da", "DK"},   {"en_GB", "en", "GB"},   {"pt_BR.UTF-8@x", "pt", "BR"},
      {"hsb_DE.UTF-8", "dsb", "DE"}, {"dsb_DE", "dsb", "DE"}, {"ca_ES", "ca", "ES"},
      {"xx_YY", "--", "YY"},         {"C", "--", ""},         {"", "--", ""},
      {"C.UTF-8", "--", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Platform_LanguageOf(c.locale), c.language) << c.locale;
    EXPECT_EQ(Platform_RegionOf(c.locale), c.region) << c.locale;
  }
  // LC_ALL overrides the other locale variables, so the answer does not depend on the settings of
  // the machine that runs the test.
  setenv("LC_ALL", "de_AT.UTF-8", 1);
  EXPECT_EQ(Call("os_get_language").Text(), "de");
  EXPECT_EQ(Call("os_get_region").Text(), "AT");
  unsetenv("LC_ALL");
}

TEST_F(PlatformServices, GuiSizeFollowsTheWindowUntilSet) {
  Window_SetClientSizeForTests(320, 200);
  EXPECT_EQ(Call("display_get_gui_width").Real(), 320);
  EXPECT_EQ(Call("display_get_gui_height").Real(), 200);
  // A width of 0 is a size like another and does not mean unset, and 99.9 is cut to 99. Only the
  // pair of -1 below goes back to following the window.
  Call("display_set_gui_size", {0.0, 99.9});
  EXPECT_EQ(Call("display_get_gui_width").Real(), 0);
  EXPECT_EQ(Call("display_get_gui_height").Real(), 99);
  Call("display_set_gui_size", {-1.0, -1.0});
  EXPECT_EQ(Call("display_get_gui_width").Real(), 320);
}

TEST_F(PlatformServices, QueriesGiveTheDesktopsAnswers) {
  const double t0 = Call("get_timer").Real();
  // Two calls can fall on the same timer value, so equal is allowed and only going backwards
  // fails.
  EXPECT_GE(Call("get_timer").Real(), t0);
  EXPECT_TRUE(Says(Call("get_timer", {1.0}).error, "Illegal argument count"));
  EXPECT_EQ(Call("os_get_info").Real(), -1);
  EXPECT_EQ(Call("Vesk_GetDevice").Real(), -1);
  EXPECT_EQ(Call("code_is_compiled").Real(), 1);
  EXPECT_EQ(Call("window_has_focus").Real(), 1);
  EXPECT_EQ(Call("device_get_tilt_x").Real(), 0);
  EXPECT_EQ(Call("display_get_dpi_x").Real(), 96);  // no video in unit tests
  g_InputState.device_x[4] = 17;
  g_InputState.device_y[4] = -3;
  // The device number is cut to a whole one, so 4.9 is device 4. Numbers outside the range, 5 and
  // -1 among them, give 0 below without reaching the array.
  EXPECT_EQ(Call("device_mouse_raw_x", {4.9}).Real(), 17);
  EXPECT_EQ(Call("device_mouse_raw_y", {4.0}).Real(), -3);
  for (double device : {5.0, -1.0, 1e300}) EXPECT_EQ(Call("device_mouse_raw_x", {device}).Real(), 0) << device;
}

TEST_F(PlatformServices, AchievementsAreUnavailableAndChecked) {
  EXPECT_EQ(Call("achievement_available").Real(), 0);
  EXPECT_EQ(Call("achievement_post", {"x", 1.0}).error, "");
  EXPECT_TRUE(Says(Call("achievement_post", {1.0, 1.0}).error, "Illegal argument type"));
  EXPECT_TRUE(Says(Call("achievement_post", {"x"}).error, "Illegal argument count"));
  EXPECT_TRUE(Says(Call("achievement_map_leaderboard", {"a", "b", 1.0, 2.0}).error, "Illegal argument count"));
  EXPECT_EQ(Call("achievement_map_leaderboard", {"a", "b"}).error, "");
  // The post with correct arguments above was accepted without a report, yet it must leave nothing
  // in the cache.
  EXPECT_TRUE(AchievementCache_Posts().empty());
}

std::vector<bool> g_checkedModes;

TEST_F(PlatformServices, ReleaseModePicksTheUncheckedHandlers) {
  g_checkedModes.clear();
  // The door is told whether handlers are checked, the opposite of the script's argument: 1 gives
  // false, while 0.5 is not above one half and gives true.
  Platform_SetReleaseModeDoor([](bool checked) { g_checkedModes.push_back(checked); });
  EXPECT_EQ(Call("tws_release_mode", {1.0}).error, "");
  EXPECT_EQ(Call("tws_release_mode", {0.5}).error, "");
  // A text is said, then read as the number 0: checked.
  EXPECT_NE(Call("tws_release_mode", {"yes"}).error.find("Too few arguments to tws_release_mode()"),
            std::string::npos);
  Platform_SetReleaseModeDoor(nullptr);
  // The parentheses around the expected vector keep the macro from splitting it at the commas
  // between the braces.
  EXPECT_EQ(g_checkedModes, (std::vector<bool>{false, true, true}));
}

TEST_F(PlatformServices, CloudSavesOfAMissingFileSayWhy) {
  EXPECT_EQ(Call("cloud_file_save", {"nowhere.txt", "d"}).Real(), 0);
  EXPECT_EQ(log_.text, "ERROR!!! :: Failed to open file: nowhere.txt\n");
  std::ofstream(fs::path(root_) / "here.txt") << "x";
  // Emptied so that the check below sees only what the second call logs.
  log_.text.clear();
  EXPECT_EQ(Call("cloud_file_save", {"here.txt", "d"}).error, "");
  EXPECT_EQ(log_.text, "");
  // A name that is no text is a file not found; two numbers are refused.
  EXPECT_EQ(Call("cloud_file_save", {5.0, "d"}).error, "");
  EXPECT_TRUE(Says(Call("cloud_file_save", {5.0, 6.0}).error, "Illegal argument type"));
  EXPECT_TRUE(Says(Call("cloud_string_save", {5.0, 6.0}).error, "Illegal argument type"));
  EXPECT_TRUE(Says(Call("cloud_string_save", {"a"}).error, "Illegal argument count"));
  EXPECT_EQ(Call("cloud_synchronise").Real(), 0);
}

TEST_F(PlatformServices, TheCacheIsLoadedAndWrittenBackByteForByte) {
  // A record is a four-byte field, the name with its zero byte, and four more bytes: 10 bytes for
  // "a" and 11 for "bc". The length 21 is given because a string built from the literal alone
  // would stop at the first zero byte.
  const std::string bytes("\x01\x00\x00\x00"
                          "a\x00"
                          "\x05\x00\x00\x00"
                          "\x02\x00\x00\x00"
                          "bc\x00"
                          "\x00\x00\xC0\x3F",
                          21);
  WriteCache(bytes);
  Platform_ResetServices();
  AchievementCache_Load();
  ASSERT_EQ(AchievementCache_Posts().size(), 2u);
  EXPECT_EQ(AchievementCache_Posts()[1].name, "bc");
  // With the file gone, the bytes found after Platform_Shutdown must have been written by it and
  // cannot be left over from WriteCache.
  fs::remove(fs::path(root_) / AchievementCache_FileName());
  Platform_Shutdown();
  EXPECT_EQ(CacheBytes(), bytes);
}

TEST_F(PlatformServices, ARecordCutShortEndsLoading) {
  // The length 17 covers the first record's 10 bytes and the second one's leading field and name,
  // 4 + 3. Its last four bytes are absent, so only the first record counts.
  WriteCache(std::string("\x01\x00\x00\x00"
                         "a\x00"
                         "\x05\x00\x00\x00"
                         "\x02\x00\x00\x00"
                         "bc\x00"
                         "\x00",
                         17));
  Platform_ResetServices();
  AchievementCache_Load();
  EXPECT_EQ(AchievementCache_Posts().size(), 1u);
}

TEST_F(PlatformServices, TheCacheKeepsEveryRecordOfItsFileAndLoadingWritesNothing) {
  std::string bytes;
  // Each record is 10 bytes and carries its own number, low byte first: 300 is stored as 2C 01 00
  // 00. A lost or swapped record would therefore show in the comparison of the bytes.
  for (int i = 0; i < 3000; ++i)
    bytes += std::string("\x01\x00\x00\x00"
                         "n\x00",
                         6) +
             char(i & 0xFF) + char(i >> 8) + std::string("\x00\x00", 2);
  WriteCache(bytes);
  // Taken after the file is written and before it is loaded, so a changed time can only come from
  // the loading.
  const auto before = fs::last_write_time(fs::path(root_) / AchievementCache_FileName());
  Platform_ResetServices();
  AchievementCache_Load();
  EXPECT_EQ(AchievementCache_Posts().size(), 3000u);
  EXPECT_EQ(fs::last_write_time(fs::path(root_) / AchievementCache_FileName()), before);
  // The limit of 2049 is on new posts: none is taken past it.
  AchievementCache_Add(1, "more", 1);
  EXPECT_EQ(AchievementCache_Posts().size(), 3000u);
  // All 3000 records are written back, so the limit on new posts does not shorten a file that was
  // already longer.
  Platform_Shutdown();
  EXPECT_EQ(CacheBytes(), bytes);
  // Below the limit a new post is taken, up to the 2049th.
  Platform_ResetServices();
  // 2048 records of 10 bytes leave room for exactly one more. "more" becomes the 2049th and
  // "again" is turned away, which is why "more" is still the last.
  WriteCache(bytes.substr(0, 2048 * 10));
  AchievementCache_Load();
  AchievementCache_Add(1, "more", 1);
  AchievementCache_Add(1, "again", 1);
  EXPECT_EQ(AchievementCache_Posts().size(), 2049u);
  EXPECT_EQ(AchievementCache_Posts().back().name, "more");
}

TEST_F(PlatformServices, ACacheFileThatIsNoPlainFileOrTooLargeIsLeftAsItIs) {
  const fs::path cache = fs::path(root_) / AchievementCache_FileName();
  const std::string record("\x01\x00\x00\x00"
                           "x\x00"
                           "\x05\x00\x00\x00",
                           10);
  const fs::path elsewhere = fs::path(root_) / "elsewhere.dat";
  std::ofstream(elsewhere, std::ios::binary) << record;
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  // Each case puts something at the cache's path that must be neither read nor replaced. Opening a
  // named pipe to read normally waits for a writer, so a plain open there could hang the test.
  const Case cases[] = {
      {"a link to a cache elsewhere", [&] { fs::create_symlink(elsewhere, cache); }},
      {"a dangling link", [&] { fs::create_symlink(fs::path(root_) / "none", cache); }},
      {"a named pipe", [&] { ASSERT_EQ(mkfifo(cache.c_str(), 0600), 0); }},
      {"a directory", [&] { fs::create_directory(cache); }},
      {"a file one byte past the limit",
       [&] {
         WriteCache(record);
         // The file begins with a good record, so an empty list of posts shows that its size alone
         // kept it from being read.
         fs::resize_file(cache, kAchievementCacheFileLimit + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Platform_ResetServices();
    c.make();
    // symlink_status looks at the link itself and not at its target. The size is asked only of a
    // regular file, since the other kinds have none to compare.
    const auto kind = fs::symlink_status(cache).type();
    const auto size = kind == fs::file_type::regular ? fs::file_size(cache) : 0;
    log_.text.clear();
    AchievementCache_Load();
    EXPECT_TRUE(AchievementCache_Posts().empty());
    EXPECT_NE(log_.text.find("The achievement cache " + cache.string() + " is left as it is: "), std::string::npos)
        << log_.text;
    // Gives the shutdown something to write, so that leaving the path alone is a real choice and
    // not just the lack of changes.
    AchievementCache_Add(1, "new", 1);
    Platform_Shutdown();
    EXPECT_EQ(fs::symlink_status(cache).type(), kind);
    if (kind == fs::file_type::regular) {
      EXPECT_EQ(fs::file_size(cache), size);
    }
    // Removes a link without following it, so the file it points to stays for the check after the
    // loop, and takes a directory as well.
    fs::remove_all(cache);
  }
  std::ifstream in(elsewhere, std::ios::binary);
  // Writing through the link would have changed this file, although the link itself would have
  // looked the same.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), record);
  // A file of the limit itself is read.
  Platform_ResetServices();
  std::string full;
  while (full.size() + record.size() <= kAchievementCacheFileLimit) full += record;
  // Fills up with zero bytes to exactly the limit. What is added is shorter than one record, so it
  // does not count as a post, and the expected number is the limit divided by 10.
  full.resize(kAchievementCacheFileLimit, '\0');
  WriteCache(full);
  AchievementCache_Load();
  EXPECT_EQ(AchievementCache_Posts().size(), kAchievementCacheFileLimit / record.size());
}

TEST_F(PlatformServices, NoCacheFileGivesAnEmptyOneAtExit) {
  Platform_Shutdown();
  // CacheBytes gives an empty string for a missing file as well, so this check is what shows that
  // an empty one was made.
  EXPECT_TRUE(fs::exists(fs::path(root_) / AchievementCache_FileName()));
  EXPECT_EQ(CacheBytes(), "");
}

TEST_F(PlatformServices, DesktopBuiltinsAnswerWithoutVideo) {
  // Tests before this one in the same process may have started video and
  // left text on its clipboard.
  Displays_StopVideo();
  EXPECT_EQ(Call("clipboard_has_text").Real(), 0);
  EXPECT_EQ(Call("clipboard_get_text").Text(), "");
  EXPECT_EQ(Call("clipboard_set_text", {"x"}).error, "");
  EXPECT_EQ(Call("set_program_priority", {7.0}).error, "");
  Call("set_application_title", {"My game"});
  // The title reaches the window through the caption door set in SetUp. A number is not taken as a
  // title, so the next call leaves this one standing.
  EXPECT_EQ(Window_GetCaption(), "My game");
  Call("set_application_title", {5.0});
  EXPECT_EQ(Window_GetCaption(), "My game");
}

}  // namespace
