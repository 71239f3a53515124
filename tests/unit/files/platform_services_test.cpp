// The platform-service group: text hashes against Python's hashlib and
// base64, which addresses reach the desktop opener, the pause event's one
// step, virtual keys, the language table and the achievement post cache.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/platform_services.h"
#include "graphics/viewport.h"
#include "graphics/window.h"
#include "input/input.h"
#include "unit/ds/ds_call.h"
#include "unit/line_console.h"
#include "unit/world_reset.h"

#ifndef TW_TEXT_HASH_CASES
#error "TW_TEXT_HASH_CASES names the generated table"
#endif

namespace {

namespace fs = std::filesystem;
using dstest::Call;

std::string FromHex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Whether a reported error carries `text` as its message line.
bool Says(const std::string& error, const std::string& text) {
  return error.find("\n" + text + "\n") != std::string::npos;
}

class PlatformServices : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    std::string pattern = (fs::path(::testing::TempDir()) / "tw-platform-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    LoadSave_SetSaveArea(root_);
    saved_ = g_DebugConsole;
    g_DebugConsole = &log_;
    InitVeskFunctions();
    Platform_SetWindowDoors(nullptr, Window_SetCaption);
    InitMiscFunctions();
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
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteCache(const std::string& bytes) {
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
  EXPECT_EQ(Call("base64_decode", {"AGI="}).Text(), "");
}

TEST_F(PlatformServices, FileHashesReadTheSaveArea) {
  std::ofstream(fs::path(root_) / "data.bin", std::ios::binary) << "abc";
  EXPECT_EQ(Call("md5_file", {"data.bin"}).Text(), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Call("sha1_file", {"data.bin"}).Text(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Call("md5_file", {"missing.bin"}).Text(), "");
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
      std::vector<dstest::Value> args{c.url};
      if (std::string(name) != "url_open") args.emplace_back("_blank");
      if (std::string(name) == "url_open_full") args.emplace_back("");
      const auto r = dstest::CallArgs(name, args);
      EXPECT_EQ(r.error, "") << name;
    }
    if (c.opened) EXPECT_EQ(opened_, std::vector<std::string>(3, c.opened)) << c.url;
    else EXPECT_TRUE(opened_.empty()) << c.url;
  }
}

TEST_F(PlatformServices, UrlOpenChecksItsArgument) {
  EXPECT_TRUE(Says(Call("url_open", {5.0}).error, "Illegal argument type"));
  EXPECT_TRUE(Says(Call("url_open").error, "Illegal argument count"));
  EXPECT_TRUE(opened_.empty());
  EXPECT_EQ(Call("url_get_domain").Text(), "localhost");
}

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
  Platform_RaisePauseEvent();
  Platform_Tick();
  EXPECT_EQ(Call("os_is_paused").Real(), 1);
  Platform_Tick();
  EXPECT_EQ(Call("os_is_paused").Real(), 0);
}

TEST_F(PlatformServices, VirtualKeysTakeRecordsAndCheckHandles) {
  const auto first = Call("virtual_key_add", {10.0, 20.0, 30.0, 40.0, 65.0});
  ASSERT_EQ(first.Real(), 1);
  const VirtualButton* b = IO_VirtualButton(0);
  EXPECT_EQ(b->x2, 40);
  EXPECT_EQ(b->y2, 60);
  EXPECT_EQ(b->key, 65);
  EXPECT_EQ(b->flags, 1);
  EXPECT_EQ(Call("virtual_key_show", {1.0}).error, "");
  EXPECT_EQ(b->flags, 3);
  Call("virtual_key_hide", {1.0});
  EXPECT_EQ(b->flags, 1);
  for (double handle : {0.0, 200.0, -1.0, 1e300}) {
    EXPECT_TRUE(Says(Call("virtual_key_delete", {handle}).error, "Illegal virtual key handle")) << handle;
    EXPECT_TRUE(Says(Call("virtual_key_show", {handle}).error, "Illegal virtual key handle")) << handle;
  }
  EXPECT_TRUE(Says(Call("virtual_key_delete", {"1"}).error, "Illegal argument"));
  EXPECT_TRUE(Says(Call("virtual_key_add", {1.0, 2.0, 3.0, 4.0}).error, "Illegal argument count"));
  EXPECT_EQ(b->flags, 1);
  for (int i = 1; i < kVirtualButtonCount; ++i)
    ASSERT_EQ(Call("virtual_key_add", {0.0, 0.0, 1.0, 1.0, 1.0}).Real(), i + 1);
  EXPECT_EQ(Call("virtual_key_add", {0.0, 0.0, 1.0, 1.0, 1.0}).Real(), 0);
  Call("virtual_key_delete", {5.0});
  EXPECT_EQ(Call("virtual_key_add", {2e9, 2e9, 2e9, 2e9, 1.0}).Real(), 5);
}

TEST_F(PlatformServices, LanguageAndRegionOfLocales) {
  struct Case {
    const char* locale;
    const char* language;
    const char* region;
  };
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
  setenv("LC_ALL", "de_AT.UTF-8", 1);
  EXPECT_EQ(Call("os_get_language").Text(), "de");
  EXPECT_EQ(Call("os_get_region").Text(), "AT");
  unsetenv("LC_ALL");
}

TEST_F(PlatformServices, GuiSizeFollowsTheWindowUntilSet) {
  Window_SetClientSizeForTests(320, 200);
  EXPECT_EQ(Call("display_get_gui_width").Real(), 320);
  EXPECT_EQ(Call("display_get_gui_height").Real(), 200);
  Call("display_set_gui_size", {0.0, 99.9});
  EXPECT_EQ(Call("display_get_gui_width").Real(), 0);
  EXPECT_EQ(Call("display_get_gui_height").Real(), 99);
  Call("display_set_gui_size", {-1.0, -1.0});
  EXPECT_EQ(Call("display_get_gui_width").Real(), 320);
}

TEST_F(PlatformServices, QueriesGiveTheDesktopsAnswers) {
  const double t0 = Call("get_timer").Real();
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
  EXPECT_TRUE(AchievementCache_Posts().empty());
}

std::vector<bool> g_checkedModes;

TEST_F(PlatformServices, ReleaseModePicksTheUncheckedHandlers) {
  g_checkedModes.clear();
  Platform_SetReleaseModeDoor([](bool checked) { g_checkedModes.push_back(checked); });
  EXPECT_EQ(Call("tws_release_mode", {1.0}).error, "");
  EXPECT_EQ(Call("tws_release_mode", {0.5}).error, "");
  // A text is said, then read as the number 0: checked.
  EXPECT_NE(Call("tws_release_mode", {"yes"}).error.find("Too few arguments to tws_release_mode()"),
            std::string::npos);
  Platform_SetReleaseModeDoor(nullptr);
  EXPECT_EQ(g_checkedModes, (std::vector<bool>{false, true, true}));
}

TEST_F(PlatformServices, CloudSavesOfAMissingFileSayWhy) {
  EXPECT_EQ(Call("cloud_file_save", {"nowhere.txt", "d"}).Real(), 0);
  EXPECT_EQ(log_.text, "ERROR!!! :: Failed to open file: nowhere.txt\n");
  std::ofstream(fs::path(root_) / "here.txt") << "x";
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
  fs::remove(fs::path(root_) / AchievementCache_FileName());
  Platform_Shutdown();
  EXPECT_EQ(CacheBytes(), bytes);
}

TEST_F(PlatformServices, ARecordCutShortEndsLoading) {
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

TEST_F(PlatformServices, TheCacheKeeps2049PostsAndLoadingWritesNothing) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i)
    bytes += std::string("\x01\x00\x00\x00"
                         "n\x00"
                         "\x07\x00\x00\x00",
                         10);
  WriteCache(bytes);
  const auto before = fs::last_write_time(fs::path(root_) / AchievementCache_FileName());
  Platform_ResetServices();
  AchievementCache_Load();
  EXPECT_EQ(AchievementCache_Posts().size(), 2049u);
  EXPECT_EQ(fs::last_write_time(fs::path(root_) / AchievementCache_FileName()), before);
  AchievementCache_Add(1, "more", 1);
  EXPECT_EQ(AchievementCache_Posts().size(), 2049u);
  Platform_Shutdown();
  EXPECT_EQ(CacheBytes(), bytes.substr(0, 2049 * 10));
}

TEST_F(PlatformServices, NoCacheFileGivesAnEmptyOneAtExit) {
  Platform_Shutdown();
  EXPECT_TRUE(fs::exists(fs::path(root_) / AchievementCache_FileName()));
  EXPECT_EQ(CacheBytes(), "");
}

TEST_F(PlatformServices, DesktopBuiltinsAnswerWithoutVideo) {
  EXPECT_EQ(Call("clipboard_has_text").Real(), 0);
  EXPECT_EQ(Call("clipboard_get_text").Text(), "");
  EXPECT_EQ(Call("clipboard_set_text", {"x"}).error, "");
  EXPECT_EQ(Call("set_program_priority", {7.0}).error, "");
  Call("set_application_title", {"My game"});
  EXPECT_EQ(Window_GetCaption(), "My game");
  Call("set_application_title", {5.0});
  EXPECT_EQ(Window_GetCaption(), "My game");
}

}  // namespace
