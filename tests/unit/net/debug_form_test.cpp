// The debug window's form without a window: value texts, the message list
// and its copy, the choice of a locals window, and "Debug.ini" written and
// read back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/instances.h"
#include "core/objects.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "files/ini_file.h"
#include "net/debug_form.h"
#include "script/value.h"
#include "unit/world_reset.h"

namespace {

// Checks the debug window's logic through return values and records, with no window on the screen.
// The first tests feed reals, strings, arrays and raw UTF-8 to the free text functions. Later ones
// drive a CDebugForm through its messages, watches and locals windows; the locals tests add a
// current room with two named objects, so that names and ids lead to live instances. The settings
// tests pass a DebugSettings through an IniFile and back, then through a form that reads and sets
// the fps switch by callbacks.
TEST(DebugValueText, RealsTakeTheFirstFormatThatFits) {
  // Between them the rows reach each number of decimal places: whole numbers print bare, -2.5
  // takes two places as -2.50, then four, six, eight (1e-7 would show as zero with six) and ten
  // for 1/3, whose digits do not end.
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {7, "7"},
      {-3, "-3"},
      {0.25, "0.25"},
      {1.0 / 3.0, "0.3333333333"},
      {-2.5, "-2.50"},
      {0.1234, "0.1234"},
      {0.123456, "0.123456"},
      {1e-7, "0.00000010"},
      {2147483646, "2147483646"},
      // Past the 32-bit integers every test fails.
      {3e9, "3000000000.0000000000"},
      {-3e9, "-3000000000.0000000000"},
      // The last format pads to ten places.
      {std::numeric_limits<double>::quiet_NaN(), "       nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(Debug_FormatReal(c.x), c.text) << c.x;
}

TEST(DebugValueText, StringsShowTheirTextAndArraysTheirSize) {
  ScriptValue v;
  // The escapes are the two UTF-8 bytes of one accented letter. The second escape ends at the l,
  // which is no hex digit, so the literal needs no split.
  ScriptValue_SetText(&v, "h\xC3\xA9llo");
  EXPECT_EQ(Debug_FormatValue(v), "h\xC3\xA9llo");
  ScriptValue_Free(&v);
  EXPECT_EQ(Debug_FormatValue(ScriptValue::FromReal(0.5)), "0.50");

  ScriptValue array;
  ScriptValue element = ScriptValue::FromReal(1);
  // Writing index 2 into an empty value makes it an array of length 3, the last index plus one.
  ASSERT_TRUE(ScriptValue_SetElement(&array, &element, 2));
  EXPECT_EQ(Debug_FormatValue(array), "array[3]");
  // The index packs row and column as row times the stride plus column, here row 2 and column 4.
  // That shows as three rows, and the second figure is 5, not the 3 of row 0.
  ASSERT_TRUE(ScriptValue_SetElement(&array, &element, 2 * kArrayRowStride + 4));
  EXPECT_EQ(Debug_FormatValue(array), "array[3][5]");
  ScriptValue_Free(&array);
}

TEST(DebugMessages, KeepWholeCharactersUpToTheLimit) {
  // The line end is cut off, while the three-byte euro sign before it stays whole.
  EXPECT_EQ(Debug_MessageText("h\xC3\xA9llo \xE2\x82\xAC\r\n"), "h\xC3\xA9llo \xE2\x82\xAC");
  // 5000 two-byte characters: 4096 are kept, whole.
  std::string accents;
  for (int i = 0; i < 5000; ++i) accents += "\xC3\xA9";
  // The limit counts UTF-16 units, not bytes: each letter is one unit but two bytes, so 4096 units
  // are 8192 bytes of text.
  EXPECT_EQ(Debug_MessageText(accents), accents.substr(0, 2 * kDebugMaxMessageUnits));
  // A character past the basic plane counts two units.
  std::string faces;
  for (int i = 0; i < 3000; ++i) faces += "\xF0\x9F\x98\x80";
  // Two units and four bytes each, so 2048 of the 3000 faces are kept.
  EXPECT_EQ(Debug_MessageText(faces), faces.substr(0, 4 * (kDebugMaxMessageUnits / 2)));
  // A sequence cut short at the end is not half kept.
  EXPECT_EQ(Debug_MessageText("ab\xE2\x82"), "ab");
}

// Adds nothing to the world fixture but a suite name for the form tests.
class DebugFormTest : public ObjectWorldTest {};

TEST_F(DebugFormTest, MessagesAreBoundedNewestFirstAndCopiedAsUtf8) {
  CDebugForm form;
  for (size_t i = 0; i < kDebugMaxMessages + 5; ++i) form.AddMessage("line " + std::to_string(i) + "\n");
  ASSERT_EQ(form.Messages().size(), kDebugMaxMessages);
  EXPECT_EQ(form.Messages().front().text, "line " + std::to_string(kDebugMaxMessages + 4));
  EXPECT_EQ(form.Messages().back().text, "line 5");

  CDebugForm small;
  small.AddMessage("caf\xC3\xA9");
  small.AddMessage("\xE2\x82\xAC 5");
  // With nothing selected the copy takes the whole list, newest first, and ends each message with
  // a newline.
  EXPECT_EQ(small.CopyText(), "\xE2\x82\xAC 5\ncaf\xC3\xA9\n");
  // Index 1 is the older message, since the newest is at 0. Once a line is selected, the copy
  // leaves out the others.
  small.SelectMessage(1, false);
  EXPECT_EQ(small.CopyText(), "caf\xC3\xA9\n");

  // A copy of selected lines takes at most 512 of them.
  for (size_t i = 0; i < 600; ++i) form.SelectMessage(i, true);
  // A copied message ends in one newline and these hold none inside, so counting newlines counts
  // the lines copied.
  const std::string copied = form.CopyText();
  EXPECT_EQ(size_t(std::count(copied.begin(), copied.end(), '\n')), kDebugMaxCopiedLines);
}

TEST_F(DebugFormTest, WatchesAreBounded) {
  CDebugForm form;
  for (size_t i = 0; i < kDebugMaxWatches + 10; ++i) form.AddWatch("w" + std::to_string(i));
  EXPECT_EQ(form.Watches().size(), kDebugMaxWatches);
  form.SelectWatch(3);
  // One byte over the limit: the change is refused as a whole, not cut to fit, and the selected
  // watch keeps its old text.
  form.ChangeWatch(std::string(kDebugMaxWatchBytes + 1, 'x'));
  EXPECT_EQ(form.Watches()[3].expression, "w3");
  // Deletes the selected watch, so w4 moves down into index 3.
  form.DeleteWatch();
  EXPECT_EQ(form.Watches()[3].expression, "w4");
  form.ClearWatches();
  EXPECT_TRUE(form.Watches().empty());
}

TEST(DebugLocals, AnAnswerIsAnIdOrAnObjectName) {
  // A text of digits gives an id and an empty name, read as decimal, so 007 is 7. Other text gives
  // id -1 and the name, and an empty answer gives neither.
  struct Case {
    const char* text;
    int32_t id;
    const char* name;
  } cases[] = {
      {"0", 0, ""}, {"100001", 100001, ""}, {"007", 7, ""}, {"obj_player", -1, "obj_player"}, {"", -1, ""},
  };
  for (const Case& c : cases) {
    const DebugLocalsTarget t = Debug_ParseLocalsTarget(c.text);
    EXPECT_EQ(t.id, c.id) << c.text;
    EXPECT_EQ(t.name, c.name) << c.text;
  }
}

// A current room and two named objects. The tests create the instances themselves, as their number
// and order decide which locals windows fill.
class DebugLocalsWorld : public RoomWorldTest {
 protected:
  void SetUp() override {
    RoomWorldTest::SetUp();
    // The global run state only points at the fixture's room, so TearDown must take the pointer
    // back before the fixture goes.
    g_Run.room = &room_;
    object_ = Object_Add();
    Object_Find(object_)->SetName("obj_player");
    other_ = Object_Add();
    Object_Find(other_)->SetName("obj_wall");
  }
  void TearDown() override {
    // The instances go first, while the room is still current and the objects they were made from
    // are still there.
    room_.DeleteAllInstances();
    g_Run.room = nullptr;
    RoomWorldTest::TearDown();
  }
  CGameRoom room_;
  int32_t object_ = 0, other_ = 0;
};

TEST_F(DebugLocalsWorld, WindowsAreReusedForTheSameInstanceThenTheLastIsTaken) {
  CDebugForm form;
  std::vector<CObjInstance*> walls;
  // Walls 0 to 4 fill the five windows the player leaves, wall 6 comes when none is free, and wall
  // 7 asks once a window has been hidden.
  for (int i = 0; i < 8; ++i) walls.push_back(room_.CreateInstance(0, 0, other_));
  CObjInstance* player = room_.CreateInstance(5, 5, object_);

  // By object name, then by id: the same instance keeps its window.
  ASSERT_TRUE(form.ShowLocals("obj_player"));
  EXPECT_TRUE(form.Record(kDebugFirstLocalsWindow).visible);
  EXPECT_EQ(form.Record(kDebugFirstLocalsWindow).instance_id, player->id);
  EXPECT_EQ(form.Record(kDebugFirstLocalsWindow).caption,
            "Instance Var: obj_player (" + std::to_string(player->id) + ")");
  ASSERT_TRUE(form.ShowLocals(std::to_string(player->id)));
  EXPECT_FALSE(form.Record(kDebugFirstLocalsWindow + 1).visible);
  // A row holds a name and a value text. The player was created at (5, 5), so its x shows as 5.
  EXPECT_EQ(form.Record(kDebugFirstLocalsWindow).rows[0][0], "x");
  EXPECT_EQ(form.Record(kDebugFirstLocalsWindow).rows[0][1], "5");

  // Five more fill the six windows; the next one takes the last window.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(form.ShowLocals(std::to_string(walls[size_t(i)]->id)));
  for (int r = kDebugFirstLocalsWindow; r <= kDebugLastLocalsWindow; ++r) EXPECT_TRUE(form.Record(r).visible);
  // The choice is checked alone first, then through ShowLocals, which puts the new id into the
  // record. The player's window stays as it was.
  EXPECT_EQ(form.ChooseLocalsWindow(walls[6]->id), kDebugLastLocalsWindow);
  ASSERT_TRUE(form.ShowLocals(std::to_string(walls[6]->id)));
  EXPECT_EQ(form.Record(kDebugLastLocalsWindow).instance_id, walls[6]->id);
  EXPECT_EQ(form.Record(kDebugFirstLocalsWindow).instance_id, player->id);

  // A hidden window is taken before the last.
  form.HideWindow(kDebugFirstLocalsWindow + 2);
  EXPECT_EQ(form.ChooseLocalsWindow(walls[7]->id), kDebugFirstLocalsWindow + 2);

  // Nothing matches: nothing opens. "0" looks for id 0, not for a name.
  EXPECT_FALSE(form.ShowLocals("obj_nobody"));
  EXPECT_FALSE(form.ShowLocals("0"));
}

TEST_F(DebugFormTest, SettingsReadBackAsTheyWereWritten) {
  DebugSettings s;
  s.fps_visible = false;
  // The last expression holds quotes and an equals sign, so a reader that split the line at its
  // last equals sign or stripped quotes would change it.
  s.watches = {"global.score", "x + 1", "string(\"a=b\")"};
  // Two flags, four placement numbers and an instance id, which is -1 for windows that show no
  // single instance.
  s.windows[kDebugGlobalsWindow] = {true, true, 10, 20, 300, 400, -1};
  s.windows[kDebugMessagesWindow] = {true, true, -5, 0, 200, 100, -1};
  s.windows[kDebugFirstLocalsWindow + 1] = {true, true, 1, 2, 3, 4, 100007};
  IniFile ini;
  Debug_WriteSettings(s, &ini);
  // Going through the text, not the same object, makes the check cover the file format too.
  const IniFile again = IniFile::FromText(ini.Text());
  EXPECT_EQ(Debug_ReadSettings(again), s);
  EXPECT_EQ(again.ReadString("DebugForm", "NumWatches", ""), "3");
  // The second locals window is section 4, so sections are not counted from the first locals
  // window.
  EXPECT_EQ(again.ReadString("LocalsWindow4", "InstanceID", ""), "100007");
  // A window left at its defaults is written as well, as not visible.
  EXPECT_EQ(again.ReadString("InstancesWindow", "Visible", ""), "false");

  // A shorter list leaves no watch of the longer one behind.
  IniFile rewritten = IniFile::FromText(ini.Text());
  s.watches.resize(1);
  Debug_WriteSettings(s, &rewritten);
  // The count of 1 would hide a leftover Watch1 from the reader, so the key itself is looked up.
  EXPECT_EQ(rewritten.FindKey("DebugForm", "Watch1"), nullptr);
  EXPECT_EQ(Debug_ReadSettings(rewritten).watches, s.watches);
}

TEST_F(DebugFormTest, AFormTakesItsSettingsAndGivesThemBack) {
  bool fps = true;
  // A static can be used in a lambda without being captured, which lets the two callbacks below
  // reach the local flag through it.
  static bool* fpsBit = nullptr;
  fpsBit = &fps;
  DebugRunControl control;
  control.fps_visible = [] { return *fpsBit; };
  control.set_fps_visible = [](bool on) { *fpsBit = on; };
  CDebugForm form(control);
  DebugSettings s;
  s.fps_visible = false;
  s.watches = {"a", "b"};
  s.windows[kDebugInstancesWindow] = {true, true, 8, 32, 368, 332, -1};
  // The fps setting reaches the flag through the set callback, and CurrentSettings later reads it
  // back through the other.
  form.ApplySettings(s);
  EXPECT_FALSE(fps);
  EXPECT_TRUE(form.Loaded());
  EXPECT_TRUE(form.Record(kDebugInstancesWindow).visible);
  ASSERT_EQ(form.Watches().size(), 2u);
  EXPECT_EQ(form.Watches()[1].expression, "b");
  const DebugSettings back = form.CurrentSettings();
  EXPECT_FALSE(back.fps_visible);
  EXPECT_EQ(back.watches, s.watches);
  EXPECT_EQ(back.windows[kDebugInstancesWindow], s.windows[kDebugInstancesWindow]);
  EXPECT_FALSE(back.windows[kDebugGlobalsWindow].visible);
  // The static outlives this test while the flag it points at does not.
  fpsBit = nullptr;
}

TEST(DebugSettingsBounds, HostileCountsAndPlacesStayBounded) {
  // Two billion watches named, three there: three are read, at once.
  IniFile few = IniFile::FromText("[DebugForm]\nNumWatches=2000000000\nWatch0=a\nWatch1=b\nWatch2=c\n");
  // NumWatches is only an upper bound: the keys present decide how many watches are read, and the
  // huge count costs no time or memory.
  EXPECT_EQ(Debug_ReadSettings(few).watches, (std::vector<std::string>{"a", "b", "c"}));
  // More keys than the list may hold: the limit.
  std::string text = "[DebugForm]\nNumWatches=2000000000\n";
  for (size_t i = 0; i < kDebugMaxWatches + 50; ++i) text += "Watch" + std::to_string(i) + "=w\n";
  EXPECT_EQ(Debug_ReadSettings(IniFile::FromText(text)).watches.size(), kDebugMaxWatches);
  // An over-long expression and a negative count.
  EXPECT_TRUE(Debug_ReadSettings(IniFile::FromText("[DebugForm]\nNumWatches=-5\nWatch0=a\n")).watches.empty());
  // An expression one byte too long is left out, not shortened, by the same limit that ChangeWatch
  // keeps.
  EXPECT_TRUE(Debug_ReadSettings(IniFile::FromText("[DebugForm]\nNumWatches=1\nWatch0=" +
                                                   std::string(kDebugMaxWatchBytes + 1, 'x') + "\n"))
                  .watches.empty());
  // Placements are clamped; three keys of four are no placement.
  const DebugSettings s = Debug_ReadSettings(
      IniFile::FromText("[GlobalsWindow]\nVisible=true\nleft=-2147483648\ntop=0\nright=2147483647\nbottom=10\n"
                        "[InstancesWindow]\nVisible=true\nleft=1\ntop=2\nright=3\n"));
  EXPECT_EQ(s.windows[kDebugGlobalsWindow].left, -kDebugMaxPlacement);
  EXPECT_EQ(s.windows[kDebugGlobalsWindow].right, kDebugMaxPlacement);
  EXPECT_TRUE(s.windows[kDebugGlobalsWindow].visible);
  // The bottom key is absent, so the window has no placement, and left reads 0 although the file
  // gives 1.
  EXPECT_FALSE(s.windows[kDebugInstancesWindow].placed);
  EXPECT_EQ(s.windows[kDebugInstancesWindow].left, 0);
}

}  // namespace
