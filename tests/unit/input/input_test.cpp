/*
 * Drives the input layer from both ends: the Input_On calls gather events in a pending set, and
 * the IO_ calls read the set that belongs to the current step. IO_Update carries the first into
 * the second, and a pressed, released or wheel mark lasts for that one step, while a held key or
 * button stays down until its release. Most tests therefore feed events, step, check, and step
 * again to see the marks go. Setters and clears act on the step's set at once, and several tests
 * step afterwards to learn whether the pending set was changed as well.
 */
#include "input/input.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/world_reset.h"

namespace {

class InputTest : public WorldTest {
 protected:
  // The first IO_Update after IO_Init replaces pending input with what scripts have set. Taking it
  // here lets the events a test feeds reach its own first step.
  void SetUp() override {
    WorldTest::SetUp();
    IO_Init();
    IO_Update();  // consumes the start-up seed
  }
  void TearDown() override {
    IO_Shutdown();
    WorldTest::TearDown();
  }

  // Sends each byte as one character, with no UTF-8 decoding. The unsigned char keeps bytes above
  // 127 from turning negative.
  static void Type(const std::string& text) {
    for (unsigned char c : text) Input_OnChar(c);
  }
};

// The current key follows what is held and drops to 0 on release, while the last key keeps its
// value.
TEST_F(InputTest, HeldKeyPressesOnceAndStaysDown) {
  Input_OnKeyDown(65, 0, 0);
  IO_Update();
  EXPECT_TRUE(IO_KeyWasPressed(65));
  EXPECT_TRUE(IO_KeyIsDown(65));
  EXPECT_FALSE(IO_KeyWasReleased(65));
  EXPECT_EQ(IO_GetCurrentKey(), 65);
  EXPECT_EQ(IO_GetLastKey(), 65);

  for (int step = 0; step < 3; ++step) {
    Input_OnKeyDown(65, 0, 1);  // auto-repeat
    // The flag is not the sole guard: a key that is already down gives no new press even when the
    // event claims to be a fresh one.
    Input_OnKeyDown(65, 0, 0);  // a repeat without the flag: already down
    IO_Update();
    EXPECT_FALSE(IO_KeyWasPressed(65)) << step;
    EXPECT_TRUE(IO_KeyIsDown(65)) << step;
  }

  Input_OnKeyUp(65, 0);
  IO_Update();
  EXPECT_TRUE(IO_KeyWasReleased(65));
  EXPECT_FALSE(IO_KeyIsDown(65));
  EXPECT_EQ(IO_GetCurrentKey(), 0);
  EXPECT_EQ(IO_GetLastKey(), 65);
  IO_Update();
  EXPECT_FALSE(IO_KeyWasReleased(65));
}

// A tap between two steps: both edges in the next step, not held, and gone
// the step after. A key or button already held when the tap's release
// comes shows no new press.
TEST_F(InputTest, TapBetweenStepsShowsBothEdgesForKeysAndButtons) {
  // Plain function pointers are enough because the lambdas capture nothing; they let one sequence
  // of steps run for a key and for two buttons.
  struct Tap {
    const char* name;
    void (*down)();
    void (*up)();
    bool (*isDown)();
    bool (*pressed)();
    bool (*released)();
  };
  const Tap taps[] = {
      {"key", [] { Input_OnKeyDown(32, 0, 0); }, [] { Input_OnKeyUp(32, 0); }, [] { return IO_KeyIsDown(32); },
       [] { return IO_KeyWasPressed(32); }, [] { return IO_KeyWasReleased(32); }},
      {"left button", [] { Input_OnMouseDown(1, 5, 5); }, [] { Input_OnMouseUp(1, 5, 5); },
       [] { return IO_MouseIsDown(1, 0); }, [] { return IO_MouseWasPressed(1, 0); },
       [] { return IO_MouseWasReleased(1, 0); }},
      {"middle button", [] { Input_OnMouseDown(3, 5, 5); }, [] { Input_OnMouseUp(3, 5, 5); },
       [] { return IO_MouseIsDown(3, 0); }, [] { return IO_MouseWasPressed(3, 0); },
       [] { return IO_MouseWasReleased(3, 0); }},
  };
  for (const Tap& t : taps) {
    SCOPED_TRACE(t.name);
    t.down();
    t.up();
    IO_Update();
    EXPECT_TRUE(t.pressed());
    EXPECT_TRUE(t.released());
    EXPECT_FALSE(t.isDown());
    // An empty step: both marks must go although no event has arrived.
    IO_Update();
    EXPECT_FALSE(t.pressed());
    EXPECT_FALSE(t.released());

    // Held over a step, then let go: only the release.
    t.down();
    IO_Update();
    t.up();
    IO_Update();
    EXPECT_FALSE(t.pressed());
    EXPECT_TRUE(t.released());
    // Uses up the release mark so that the next row starts from a clean step.
    IO_Update();
  }
}

// The same two edges as a tap but in the other order, so the last event leaves the key down.
TEST_F(InputTest, ReleaseThenPressBetweenStepsShowsBothEdges) {
  Input_OnKeyDown(40, 0, 0);
  IO_Update();
  Input_OnKeyUp(40, 0);
  Input_OnKeyDown(40, 0, 0);
  IO_Update();
  EXPECT_TRUE(IO_KeyWasReleased(40));
  EXPECT_TRUE(IO_KeyWasPressed(40));
  EXPECT_TRUE(IO_KeyIsDown(40));
}

// The key table runs from 0 to 255, so -1 and 256 are its nearest outsiders. Besides reading as
// up, they must not become the last key.
TEST_F(InputTest, KeysOutsideTheTableAreIgnored) {
  for (int key : {-1, 256, 100000}) {
    Input_OnKeyDown(key, 0, 0);
    Input_OnKeyUp(key, 0);
    EXPECT_FALSE(IO_KeyIsDown(key));
    EXPECT_FALSE(IO_KeyWasPressed(key));
    EXPECT_FALSE(IO_KeyWasReleased(key));
  }
  IO_Update();
  EXPECT_EQ(IO_GetLastKey(), 0);
}

// Events are translated on arrival: key 65 lands as 66, and the last key reports 66 too. Mapping
// 67 to 300, outside the table, makes the key vanish. Asking for the mapping of a key outside the
// table gives the same number back.
TEST_F(InputTest, KeyMapRemapsAndCanHideKeys) {
  IO_SetKeyMap(65, 66);
  IO_SetKeyMap(67, 300);
  EXPECT_EQ(IO_GetKeyMap(65), 66);
  EXPECT_EQ(IO_GetKeyMap(-7), -7);
  EXPECT_EQ(IO_GetKeyMap(999), 999);
  Input_OnKeyDown(65, 0, 0);
  Input_OnKeyDown(67, 0, 0);
  IO_Update();
  EXPECT_FALSE(IO_KeyIsDown(65));
  EXPECT_TRUE(IO_KeyWasPressed(66));
  EXPECT_FALSE(IO_KeyIsDown(67));
  EXPECT_EQ(IO_GetLastKey(), 66);
  IO_ResetKeyMap();
  EXPECT_EQ(IO_GetKeyMap(65), 65);
}

// The two codes are independent entries, each needing its own key-up; releasing 17 alone would
// leave 163 held.
TEST_F(InputTest, GenericAndSideModifierCodesBothTrack) {
  // The window reports right Control as 17, then 163.
  Input_OnKeyDown(17, 0, 0);
  Input_OnKeyDown(163, 0, 0);
  IO_Update();
  EXPECT_TRUE(IO_KeyIsDown(17));
  EXPECT_TRUE(IO_KeyIsDown(163));
  Input_OnKeyUp(17, 0);
  Input_OnKeyUp(163, 0);
  IO_Update();
  EXPECT_TRUE(IO_KeyWasReleased(17));
  EXPECT_TRUE(IO_KeyWasReleased(163));
  EXPECT_FALSE(IO_KeyIsDown(17) || IO_KeyIsDown(163));
}

// The setter changes the current step and nothing beyond it. The next update works the value out
// again: 70 while that key is held, 0 once it is up.
TEST_F(InputTest, CurrentKeySetterLastsOneStep) {
  Input_OnKeyDown(70, 0, 0);
  IO_Update();
  IO_SetCurrentKey(65);
  EXPECT_EQ(IO_GetCurrentKey(), 65);
  IO_SetCurrentKey(256);  // ignored
  EXPECT_EQ(IO_GetCurrentKey(), 65);
  IO_Update();
  EXPECT_EQ(IO_GetCurrentKey(), 70);
  Input_OnKeyUp(70, 0);
  IO_Update();
  IO_SetCurrentKey(65);
  IO_Update();
  EXPECT_EQ(IO_GetCurrentKey(), 0);
}

// Had the setter changed just the step's set, the pending 70 would return at the update. After it,
// the current key is 0 although 70 is down: the last key is now 90, and that one is not held.
TEST_F(InputTest, LastKeySetterReachesBothSets) {
  Input_OnKeyDown(70, 0, 0);
  IO_SetLastKey(90);
  IO_SetLastKey(-1);  // ignored
  EXPECT_EQ(IO_GetLastKey(), 90);
  IO_Update();
  EXPECT_EQ(IO_GetLastKey(), 90);
  EXPECT_EQ(IO_GetCurrentKey(), 0);
}

TEST_F(InputTest, LastCharFollowsTypingAndTheSignedSetter) {
  Type("ab");
  EXPECT_EQ(IO_GetLastChar(), 0);  // the frame set changes only at the step
  IO_Update();
  EXPECT_EQ(IO_GetLastChar(), 'b');
  // Enter changes the last character but adds nothing to the typed string.
  Input_OnChar(13);
  IO_Update();
  EXPECT_EQ(IO_GetLastChar(), 13);
  EXPECT_STREQ(IO_GetKeyboardString(), "ab");
  IO_SetLastChar(65);
  EXPECT_EQ(IO_GetLastChar(), 65);
  // The value passes through a signed byte: 200 becomes -56, which is 0xFFC8 in 16 bits. The step
  // that follows shows that the pending set received it too.
  IO_SetLastChar(200);
  EXPECT_EQ(IO_GetLastChar(), 0xFFC8);
  IO_Update();
  EXPECT_EQ(IO_GetLastChar(), 0xFFC8);
}

// typed goes in one byte per character, and expected is the keyboard string after one step.
struct TypingCase {
  const char* name;
  std::string typed;  // \b is backspace
  const char* expected;
};

// GoogleTest finds this by name and prints the case's name in failures instead of the raw bytes of
// the struct.
void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }

// Joins the input fixture with a table of parameters, so every row runs with a fresh SetUp.
class KeyboardString : public InputTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(KeyboardString, Typing) {
  Type(GetParam().typed);
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), GetParam().expected);
}

// The last argument builds the test names from the case names. GoogleTest accepts letters, digits
// and underscores there, so new rows must keep to them.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyboardString,
    ::testing::Values(TypingCase{"plain", "hello", "hello"},
                      TypingCase{"backspace", "helz\blo", "hello"},
                      TypingCase{"backspace_past_start", "ab\b\b\b\bc", "c"},
                      TypingCase{"control_chars_add_nothing", "a\tb\rc\x1b", "abc"},
                      TypingCase{"space_counts", "a b", "a b"}),
    [](const auto& info) { return std::string(info.param.name); });

// The backspace still counts as the last character even though there is nothing to delete.
TEST_F(InputTest, BackspaceOnEmptyStringSetsLastChar) {
  Input_OnChar(8);
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "");
  EXPECT_EQ(IO_GetLastChar(), 8);
}

// Typing fills up to 1023 units, here 1022 times a and one z. The next character does not get
// dropped: the string starts again as the old last character followed by the new one.
TEST_F(InputTest, FullStringRestartsFromItsLastCharacter) {
  std::string typed(1022, 'a');
  typed += 'z';
  Type(typed);
  IO_Update();
  EXPECT_EQ(std::string(IO_GetKeyboardString()), typed);
  Input_OnChar('q');
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "zq");
}

// The setter accepts 1024 units, one more than typing reaches, so typing must also cope with a
// string longer than it would have made itself.
TEST_F(InputTest, SetterLimitsTo1024AndTypingStaysInBounds) {
  std::string longText(1500, 'x');
  IO_SetKeyboardString(longText.c_str());
  EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string(1024, 'x'));
  // Typing on a full string restarts it rather than writing past the end.
  Input_OnChar('y');
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "xy");
}

// The string is stored in 16-bit units, so one backspace removes the euro sign as a whole although
// it is three bytes in UTF-8. Typing goes on from the string that was set, and null counts as an
// empty one.
TEST_F(InputTest, SetterDecodesUtf8AndFeedsTyping) {
  IO_SetKeyboardString("h\xc3\xa9\xe2\x82\xac");  // h, e acute, euro sign
  EXPECT_STREQ(IO_GetKeyboardString(), "h\xc3\xa9\xe2\x82\xac");
  Input_OnChar(8);
  Input_OnChar('!');
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "h\xc3\xa9!");
  IO_SetKeyboardString(nullptr);
  EXPECT_STREQ(IO_GetKeyboardString(), "");
  Input_OnChar('k');
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "k");
}

// Characters above U+FFFF are two 16-bit units in the table and four bytes
// of UTF-8 in the text; neither half is ever left alone.
TEST_F(InputTest, CharactersBeyondSixteenBitsStayWhole) {
  const char* grin = "\xF0\x9F\x98\x80";  // U+1F600
  IO_SetKeyboardString((std::string("a") + grin + "b").c_str());
  EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string("a") + grin + "b");
  // The first backspace takes the b, the second the two units of the emoji.
  Input_OnChar(8);
  Input_OnChar(8);  // takes the whole pair
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "a");

  // Typed as the window delivers it: high then low unit.
  Input_OnChar(0xD83D);
  Input_OnChar(0xDE00);
  IO_Update();
  EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string("a") + grin);
  EXPECT_EQ(IO_GetLastChar(), 0xDE00);

  // A lone half reads as U+FFFD, never as an invalid sequence.
  IO_SetKeyboardString("");
  Input_OnChar(0xDE00);
  IO_Update();
  EXPECT_STREQ(IO_GetKeyboardString(), "\xEF\xBF\xBD");

  // A pair that would not fit whole is left out; a full string restarts
  // from its last character, the whole pair.
  std::string full(1023, 'x');
  // 1023 units plus a pair would make 1025, over the limit of 1024, so the pair is dropped instead
  // of cut. With 1022 in front it fits exactly, and the restart then keeps both of its units.
  IO_SetKeyboardString((full + grin).c_str());
  EXPECT_EQ(std::string(IO_GetKeyboardString()), full);
  IO_SetKeyboardString((std::string(1022, 'x') + grin).c_str());
  Input_OnChar('q');
  IO_Update();
  EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string(grin) + "q");
  // Bad four-byte sequences become U+FFFD.
  IO_SetKeyboardString("\xF0\x9F" "z");
  EXPECT_STREQ(IO_GetKeyboardString(), "\xEF\xBF\xBDz");
  // The bytes decode to 0x110000, one past the last valid code point, and the four together become
  // one replacement character.
  IO_SetKeyboardString("\xF4\x90\x80\x80");  // above U+10FFFF
  EXPECT_STREQ(IO_GetKeyboardString(), "\xEF\xBF\xBD");
}

// The result for the cut-off tail is left open; what counts is that the text before it survives
// and that the tail adds at most one three-byte character: 2 + 3 = 5 bytes.
TEST_F(InputTest, SetterTruncatesAnUnfinishedSequence) {
  IO_SetKeyboardString("ab\xe2\x82");
  std::string s = IO_GetKeyboardString();
  EXPECT_EQ(s.substr(0, 2), "ab");
  EXPECT_LE(s.size(), 5u);
}

// Works like a held key: a second down event gives no new press, and the last button outlives the
// release while the current one returns to 0.
TEST_F(InputTest, MouseButtonEdgesAndLastButton) {
  Input_OnMouseDown(1, 0, 0);
  IO_Update();
  EXPECT_TRUE(IO_MouseWasPressed(1, 0));
  EXPECT_TRUE(IO_MouseIsDown(1, 0));
  EXPECT_EQ(IO_GetMouseButton(0), 1);
  EXPECT_EQ(IO_GetMouseLastButton(0), 1);
  Input_OnMouseDown(1, 0, 0);
  IO_Update();
  EXPECT_FALSE(IO_MouseWasPressed(1, 0));
  EXPECT_TRUE(IO_MouseIsDown(1, 0));
  Input_OnMouseUp(1, 0, 0);
  IO_Update();
  EXPECT_TRUE(IO_MouseWasReleased(1, 0));
  EXPECT_FALSE(IO_MouseIsDown(1, 0));
  EXPECT_EQ(IO_GetMouseButton(0), 0);
  EXPECT_EQ(IO_GetMouseLastButton(0), 1);
}

// The right button is let go before the step, so the current button reads 0 and just the last
// button tells which one was clicked.
TEST_F(InputTest, RightClickWithinOneStepShowsBothEdges) {
  Input_OnMouseDown(2, 5, 5);
  Input_OnMouseUp(2, 5, 5);
  IO_Update();
  EXPECT_TRUE(IO_MouseWasPressed(2, 0));
  EXPECT_TRUE(IO_MouseWasReleased(2, 0));
  EXPECT_FALSE(IO_MouseIsDown(2, 0));
  EXPECT_EQ(IO_GetMouseButton(0), 0);
  EXPECT_EQ(IO_GetMouseLastButton(0), 2);
}

// Buttons run from 1 to 3 and devices from 0 to 4. Bad button events must not disturb the last
// button, and bad device numbers must read as nothing and make the setters and the clear do
// nothing.
TEST_F(InputTest, MouseArgumentsOutOfRange) {
  for (int b : {0, 4, -1}) {
    Input_OnMouseDown(b, 0, 0);
    Input_OnMouseUp(b, 0, 0);
  }
  IO_Update();
  EXPECT_EQ(IO_GetMouseLastButton(0), 0);
  for (int b : {0, 4}) EXPECT_FALSE(IO_MouseIsDown(b, 0));
  for (int d : {-1, 5}) {
    EXPECT_FALSE(IO_MouseIsDown(1, d));
    EXPECT_FALSE(IO_WheelUp(d));
    EXPECT_EQ(IO_GetMouseButton(d), 0);
    IO_SetMouseButton(1, d);
    IO_MouseClear(1, d);
  }
  // Button 4 is refused and device 1 stays at 0; the valid values after it can be read back at
  // once, without a step.
  IO_SetMouseButton(4, 1);
  EXPECT_EQ(IO_GetMouseButton(1), 0);
  IO_SetMouseButton(3, 1);
  IO_SetMouseLastButton(2, 1);
  EXPECT_EQ(IO_GetMouseButton(1), 3);
  EXPECT_EQ(IO_GetMouseLastButton(1), 2);
}

// The step after the clear would bring the button back if its held state were still in the pending
// set.
TEST_F(InputTest, MouseClearForgetsHeldButton) {
  Input_OnMouseDown(3, 0, 0);
  IO_Update();
  IO_MouseClear(3, 0);
  EXPECT_FALSE(IO_MouseIsDown(3, 0));
  EXPECT_FALSE(IO_MouseWasPressed(3, 0));
  IO_Update();
  EXPECT_FALSE(IO_MouseIsDown(3, 0));
}

// Each direction has its own mark and neither has a release, so turning both ways between two
// steps shows both.
TEST_F(InputTest, WheelLastsOneStepAndBothDirectionsCanCoexist) {
  EXPECT_TRUE(Input_OnWheelUp());
  EXPECT_TRUE(Input_OnWheelDown());
  IO_Update();
  EXPECT_TRUE(IO_WheelUp(0));
  EXPECT_TRUE(IO_WheelDown(0));
  IO_Update();
  EXPECT_FALSE(IO_WheelUp(0));
  EXPECT_FALSE(IO_WheelDown(0));
}

TEST_F(InputTest, MousePositionReachesTheStep) {
  // The position outlives IO_Init (as it should): start from a known one.
  Input_OnMouseMove(7, 9);
  IO_Update();
  Input_OnMouseMove(120, 45);
  // Until the step, scripts keep seeing the old position. The step then copies the new one to the
  // general fields and to device 0.
  EXPECT_EQ(g_InputState.mouse_x, 7);
  IO_Update();
  EXPECT_EQ(g_InputState.mouse_x, 120);
  EXPECT_EQ(g_InputState.mouse_y, 45);
  EXPECT_EQ(g_InputState.device_x[0], 120);
  EXPECT_EQ(g_InputState.device_y[0], 45);
}

// Everything is stepped in first, so the clear has to empty the step's set and not merely the
// pending one.
TEST_F(InputTest, ClearDropsEdgesHeldKeysAndText) {
  Type("abc");
  Input_OnKeyDown(65, 0, 0);
  Input_OnMouseDown(1, 0, 0);
  Input_OnWheelUp();
  IO_Update();
  IO_Clear();
  EXPECT_FALSE(IO_KeyIsDown(65));
  EXPECT_FALSE(IO_KeyWasPressed(65));
  EXPECT_FALSE(IO_MouseIsDown(1, 0));
  EXPECT_FALSE(IO_MouseWasPressed(1, 0));
  EXPECT_FALSE(IO_WheelUp(0));
  EXPECT_EQ(IO_GetLastKey(), 0);
  EXPECT_EQ(IO_GetLastChar(), 0);
  EXPECT_EQ(IO_GetMouseLastButton(0), 0);
  EXPECT_STREQ(IO_GetKeyboardString(), "");

  // Still physically held, but invisible until the next key-down message.
  Input_OnKeyDown(65, 0, 1);
  IO_Update();
  EXPECT_TRUE(IO_KeyIsDown(65));
  EXPECT_FALSE(IO_KeyWasPressed(65));
  // The update after this clear shows that the pending set was emptied too.
  IO_Clear();
  IO_Update();
  EXPECT_FALSE(IO_KeyIsDown(65));
  EXPECT_STREQ(IO_GetKeyboardString(), "");
}

// The key map is configuration rather than input, and device 3 is not the one the window's mouse
// events feed, so both survive.
TEST_F(InputTest, ClearLeavesKeyMapAndOtherDevices) {
  IO_SetKeyMap(10, 20);
  IO_SetMouseButton(2, 3);
  IO_Clear();
  EXPECT_EQ(IO_GetKeyMap(10), 20);
  EXPECT_EQ(IO_GetMouseButton(3), 2);
}

// The number 999 is outside the table and ignored. Key 66 stays down through the next step, so the
// clear reaches one key in both sets and nothing else.
TEST_F(InputTest, KeyClearForgetsOneKey) {
  Input_OnKeyDown(65, 0, 0);
  Input_OnKeyDown(66, 0, 0);
  IO_Update();
  IO_KeyClear(65);
  IO_KeyClear(999);
  EXPECT_FALSE(IO_KeyIsDown(65));
  EXPECT_FALSE(IO_KeyWasPressed(65));
  EXPECT_TRUE(IO_KeyIsDown(66));
  IO_Update();
  EXPECT_FALSE(IO_KeyIsDown(65));
  EXPECT_TRUE(IO_KeyIsDown(66));
}

// Does not use the fixture, whose SetUp would already have taken the first update. Here that
// update copies the script's key into the pending set, so 65 lasts beyond one step, unlike a key
// set later on.
TEST(InputStartup, FirstStepKeepsWhatScriptsSetBeforeIt) {
  // Neither recording nor playback may take part, since this test is about live input.
  g_IORecord = g_IOPlayback = false;
  IO_Init();
  IO_SetCurrentKey(65);
  IO_Update();
  EXPECT_EQ(IO_GetCurrentKey(), 65);
  IO_Update();
  EXPECT_EQ(IO_GetCurrentKey(), 65);
  IO_Shutdown();
}

}  // namespace
