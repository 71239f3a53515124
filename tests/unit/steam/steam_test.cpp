// The Steam layer on an in-process client: the texts it takes from the
// library, the callbacks it registers and lets go of, and results the
// library delivers wrongly (to a handler already gone, for another call).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../line_console.h"
#include "../world_reset.h"
#include "script/console.h"
#include "steam/steam.h"
#include "steam/steam_internal.h"
#include "steam/steam_ops.h"

namespace {

// One registration the fake library holds. A callback registered by id has call 0, and one
// awaiting a call's result has id 0; Find numbers its calls from 1, so 0 is free to mean "no
// call".
struct Registration {
  CCallbackBase* cb;
  int32_t id;
  uint64_t call;
};

struct FakeSteam {
  std::vector<Registration> registered;
  int shutdowns = 0;
  uint64_t nextCall = 1;
  bool loggedOn = true;
};
FakeSteam g_fake;

bool FakeInit() { return true; }
void FakeRun() {}
void FakeShutdown() { ++g_fake.shutdowns; }
void FakeRegister(CCallbackBase* cb, int32_t id) { g_fake.registered.push_back({cb, id, 0}); }
// Takes off only cb's registrations by id. One that awaits a call stays until FakeUnregisterCall
// names both the handler and that call, so a release through the wrong entry leaves an element
// behind for a test to see.
void FakeUnregister(CCallbackBase* cb) {
  std::erase_if(g_fake.registered, [&](const Registration& r) { return r.cb == cb && r.call == 0; });
}
void FakeRegisterCall(CCallbackBase* cb, uint64_t call) { g_fake.registered.push_back({cb, 0, call}); }
void FakeUnregisterCall(CCallbackBase* cb, uint64_t call) {
  std::erase_if(g_fake.registered, [&](const Registration& r) { return r.cb == cb && r.call == call; });
}

bool LoggedOn(void*) { return g_fake.loggedOn; }
uint64_t SteamId(void*) { return 5; }
// An interface is an object whose first member points to a table of functions, each taking the
// object as its first argument. The fakes ignore that argument and answer from g_fake or with
// constants.
const SteamUserTable kUserTable = {LoggedOn, SteamId};
struct {
  const SteamUserTable* t = &kUserTable;
} g_userObject;
void* FakeUser() { return &g_userObject; }

uint64_t Find(void*, const char*) { return g_fake.nextCall++; }
const char* BoardName(void*, uint64_t) { return "Board"; }
// Fills in just two calls of a value-initialised table; a test that reaches another statistics
// call has to add it here.
SteamUserStatsTable MakeStatsTable() {
  SteamUserStatsTable t{};
  t.find_leaderboard = Find;
  t.get_leaderboard_name = BoardName;
  return t;
}
const SteamUserStatsTable kStatsTable = MakeStatsTable();
struct {
  const SteamUserStatsTable* t = &kStatsTable;
} g_statsObject;
void* FakeStats() { return &g_statsObject; }

// A utils interface that delivers the statistics again from inside the
// app-id query, as a hostile library could.
uint32_t AppIdCallingBack(void*) {
  for (const Registration& r : g_fake.registered) {
    if (r.id != 1101) continue;
    UserStatsReceived_t received{480, 1};
    r.cb->table->run(r.cb, &received);
  }
  return 480;
}
bool OverlayOff(void*) { return false; }
const SteamUtilsTable kUtilsTable = {OverlayOff, AppIdCallingBack};
struct {
  const SteamUtilsTable* t = &kUtilsTable;
} g_utilsObject;
void* FakeUtils() { return &g_utilsObject; }

// utils stays at its default here; a test that needs that interface sets it on its own copy before
// the start.
SteamEntries FakeEntries() {
  SteamEntries e;
  e.init = FakeInit;
  e.run_callbacks = FakeRun;
  e.shutdown = FakeShutdown;
  e.user = FakeUser;
  e.user_stats = FakeStats;
  e.register_callback = FakeRegister;
  e.unregister_callback = FakeUnregister;
  e.register_call_result = FakeRegisterCall;
  e.unregister_call_result = FakeUnregisterCall;
  return e;
}

class SteamTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // A fresh fake puts the shutdown count back to 0 and the next call number to 1, so no
    // registration or count carries over from an earlier test.
    g_fake = FakeSteam{};
    saved_ = g_DebugConsole;
    g_DebugConsole = &log_;
  }
  void TearDown() override {
    // Steam is released first, while the fake and log_ are still in place for whatever it calls or
    // prints. The global console then goes back before log_ dies with the fixture.
    Steam_Reset();
    g_DebugConsole = saved_;
    WorldTest::TearDown();
  }
  LineConsole log_;
  tagIConsole* saved_ = nullptr;
};

TEST(SteamTexts, LibraryTextsEndAtTheirNulOrTheLimitOnAWholeCharacter) {
  // The limit counts bytes. For "ab" and a three-byte character, a limit of 4 would take two of
  // the three bytes, so the cut falls back to 2. In the last case the four-byte character fills
  // the limit exactly and only the x is lost.
  struct Case {
    const char* text;
    size_t most;
    std::string want;
  } cases[] = {
      {nullptr, 10, ""},
      {"plain", 10, "plain"},
      {"plain", 3, "pla"},
      {"a\xC3\xA9", 2, "a"},          // a two-byte character the limit splits
      {"a\xC3\xA9", 3, "a\xC3\xA9"},  // ... and one that fits
      {"ab\xE2\x82\xAC", 4, "ab"},    // a three-byte one
      {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(Steam_LibraryText(c.text, c.most), c.want) << (c.text ? c.text : "null");
  // A text with no end is read to the limit only.
  std::vector<char> endless(4096, 'A');
  EXPECT_EQ(Steam_LibraryText(endless.data(), 1024), std::string(1024, 'A'));
}

TEST(SteamTexts, JsonEscapesQuotesBackslashesAndEveryControlCharacter) {
  EXPECT_EQ(Steam_JsonEscape("plain \xC3\xA9"), "plain \xC3\xA9");
  EXPECT_EQ(Steam_JsonEscape("a\"b\\c"), "a\\\"b\\\\c");
  EXPECT_EQ(Steam_JsonEscape("\b\f\n\r\t"), "\\b\\f\\n\\r\\t");
  // 0x1F is the last of the low codes to be escaped; 0x7F comes out as it is.
  EXPECT_EQ(Steam_JsonEscape(std::string("\x01\x1f\x7f", 3)), "\\u0001\\u001f\x7f");
  // The explicit length of 3 carries the NUL into the string; built from the literal alone it
  // would end after the a.
  EXPECT_EQ(Steam_JsonEscape(std::string("a\0b", 3)), "a\\u0000b");
}

TEST_F(SteamTest, ResetReleasesEveryCallbackAndShutsTheLibraryDownOnce) {
  ASSERT_TRUE(Steam_StartWith(FakeEntries(), 480));
  EXPECT_TRUE(Steam_Initialised());
  std::vector<int32_t> ids;
  for (const Registration& r : g_fake.registered) ids.push_back(r.id);
  // Comparing vectors pins the order of registration as well as the ids.
  EXPECT_EQ(ids, (std::vector<int32_t>{1102, 1103, 1101, 2302, 331}));
  // A find still awaited goes too.
  EXPECT_EQ(SteamLeaderboard_Upload("Board", 3), 1);
  // The five callbacks by id, plus the handler awaiting the search that the upload started.
  EXPECT_EQ(g_fake.registered.size(), 6u);
  Steam_Reset();
  EXPECT_FALSE(Steam_Initialised());
  EXPECT_TRUE(g_fake.registered.empty());
  EXPECT_EQ(g_fake.shutdowns, 1);
  Steam_Reset();
  EXPECT_EQ(g_fake.shutdowns, 1);
}

TEST_F(SteamTest, ResultsForAGoneHandlerOrAnotherCallAreIgnored) {
  ASSERT_TRUE(Steam_StartWith(FakeEntries(), 480));
  ASSERT_EQ(SteamLeaderboard_Upload("Board", 3), 1);
  // A copy, because releasing the handler erases its element from the vector.
  const Registration find = g_fake.registered.back();
  ASSERT_NE(find.call, 0u);
  // Taken while the handler lives: its own result frees it, and the table can then no longer be
  // reached through it.
  const CCallbackBaseTable* table = find.cb->table;
  LeaderboardFindResult_t found{};
  found.board = 77;
  std::memset(&found.found, 1, 1);
  // For another call: nothing happens and the handler still waits.
  find.cb->table->run_call_result(find.cb, &found, false, find.call + 1);
  EXPECT_EQ(log_.text.find("found leaderboard"), std::string::npos);
  // Its own: found, and the handler is gone.
  find.cb->table->run_call_result(find.cb, &found, false, find.call);
  EXPECT_NE(log_.text.find("found leaderboard: Board\n"), std::string::npos);
  const size_t before = log_.text.size();
  // Again, for the object that was freed: not touched.
  table->run_call_result(find.cb, &found, false, find.call);
  table->run(find.cb, &found);
  // An address that belongs to no live handler has a result size of 0.
  EXPECT_EQ(table->result_size(find.cb), 0);
  EXPECT_EQ(log_.text.size(), before);
}

TEST_F(SteamTest, AResultDeliveredFromInsideAnotherIsDropped) {
  SteamEntries entries = FakeEntries();
  entries.utils = FakeUtils;
  ASSERT_TRUE(Steam_StartWith(entries, 480));
  const auto received = std::find_if(g_fake.registered.begin(), g_fake.registered.end(),
                                     [](const Registration& r) { return r.id == 1101; });
  ASSERT_NE(received, g_fake.registered.end());
  UserStatsReceived_t result{480, 1};
  received->cb->table->run(received->cb, &result);
  // The whole log is compared, so a second line from the nested delivery would fail the test. Both
  // deliveries carry the same 480 and 1, so the nested one is not dropped for its content.
  EXPECT_EQ(log_.text, "Received stats and achievements from Steam\n");
  EXPECT_EQ(SteamStats_Ready(), 1);
}

TEST_F(SteamTest, ASecondStartAfterAFailedOneOnlySaysSo) {
  // A negative id writes no app-id file beside the test program, where no
  // library lies either.
  Steam_Init(0x80000001u);
  EXPECT_FALSE(Steam_Initialised());
  EXPECT_NE(log_.text.find("SteamInit failed: Error loading steam_api.dll\n"), std::string::npos);
  log_.text.clear();
  Steam_Init(0x80000001u);
  // The refusal goes by the earlier attempt, not by its success: Steam_Initialised was false
  // above, yet the log holds no second load error.
  EXPECT_EQ(log_.text, "Steam already initialised\n");
}

}  // namespace
