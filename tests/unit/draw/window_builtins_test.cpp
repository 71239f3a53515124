// The display and window built-ins without a window: the fixed answers of
// the settings that do nothing, the caption, the cursor flag, the display
// reset request, the draw switch and the view mouse of any view number.
#include <gtest/gtest.h>

#include <string>

#include "core/options.h"
#include "graphics/display.h"
#include "graphics/view_mapping.h"
#include "graphics/window.h"
#include "unit/draw/graphic_call.h"

namespace window_builtins {

// Runs window and display built-ins by name through the script call helpers, then checks their
// answers against shared engine state: the caption, the cursor flag, the wanted display settings,
// the draw switch and the view mappings. That state outlives a single test, so it is reset before
// and after each one. The full reset mark is taken as well as read, so a test that expects a reset
// request must begin with the mark cleared. Several cases use fractions to show which built-ins
// round their number and which cut it off.
class WindowBuiltins : public GraphicCallTest {
 protected:
  void SetUp() override {
    GraphicCallTest::SetUp();
    Window_ResetForTests();
    Window_ClearViewMappings();
    // The result is dropped on purpose: taking the mark clears a request left by earlier work,
    // which would otherwise satisfy a later check.
    Graphics_TakeFullResetMark();
  }
  void TearDown() override {
    Window_ResetForTests();
    Window_ClearViewMappings();
    Graphics_TakeFullResetMark();
    // The reset test leaves its last antialias and vsync request behind, and a failed draw switch
    // test could leave drawing off, so both are put back here.
    Display_SetAntialias(0);
    Display_SetVSync(false);
    g_Run.draw_enabled = true;
    GraphicCallTest::TearDown();
  }
};

TEST_F(WindowBuiltins, SettingsThatDoNothingGiveTheirFixedAnswers) {
  for (const char* set : {"window_set_visible", "window_set_showborder", "window_set_showicons",
                          "window_set_stayontop", "window_set_sizeable"}) {
    for (double v : {0.0, 1.0}) EXPECT_EQ(Call(set, {v}).reported, false) << set;
  }
  Real("window_default");
  Real("window_view_mouse_set", {0, 5, 5});
  Real("window_views_mouse_set", {5, 5});
  EXPECT_EQ(Real("window_get_visible"), 1);
  for (const char* get : {"window_get_showborder", "window_get_showicons", "window_get_stayontop",
                          "window_get_sizeable", "display_get_orientation"})
    EXPECT_EQ(Real(get), 0) << get;
}

TEST_F(WindowBuiltins, TheCaptionIsACopy) {
  Outcome before = Call("window_get_caption");
  EXPECT_TRUE(before.IsText());
  EXPECT_EQ(before.Text(), "");
  // The first answer is held while a longer caption replaces the old one. If it only pointed at
  // the window's own text, it would change or dangle, and the "First" check would fail.
  Real("window_set_caption", {"First"});
  Outcome first = Call("window_get_caption");
  Real("window_set_caption", {"Second and longer"});
  EXPECT_EQ(first.Text(), "First");
  EXPECT_EQ(Call("window_get_caption").Text(), "Second and longer");
  EXPECT_EQ(Window_GetCaption(), "Second and longer");
}

TEST_F(WindowBuiltins, NoCursorClearsTheCursorShownFlag) {
  Real("window_set_cursor", {-1});  // cr_none
  EXPECT_FALSE(Options_Get().show_cursor);
  EXPECT_EQ(Real("window_get_cursor"), -1);
  EXPECT_FALSE(Window_CursorVisible());
  Real("window_set_cursor", {-3});  // cr_cross
  EXPECT_TRUE(Options_Get().show_cursor);
  EXPECT_EQ(Real("window_get_cursor"), -3);
  Real("window_set_cursor", {-0.6});  // rounds to cr_none
  EXPECT_FALSE(Options_Get().show_cursor);
}

TEST_F(WindowBuiltins, DisplayResetAsksForAResetWithItsSettings) {
  // Antialias loses its fraction (8.9 gives 8) and 260 gives 4, which is 260 - 256; 3 and -4 both
  // end as 0. Vsync needs at least 1: 0.9 and -1 leave it off, while 2 and 1e10 turn it on.
  struct Case {
    double antialias, vsync;
    int multisample;
    bool vsyncOn;
  } cases[] = {{4, 1, 4, true},     {3, 0, 0, false},   {8.9, 0.9, 8, false}, {260, 2, 4, true},
               {16, -1, 16, false}, {2, 1e10, 2, true}, {-4, 1, 0, true}};
  for (const Case& c : cases) {
    Graphics_TakeFullResetMark();
    Outcome out = Call("display_reset", {c.antialias, c.vsync});
    EXPECT_FALSE(out.reported);
    EXPECT_TRUE(Graphics_TakeFullResetMark()) << c.antialias;
    EXPECT_EQ(Display_State().wantedMultisample, c.multisample) << c.antialias;
    EXPECT_EQ(Display_State().vsync, c.vsyncOn) << c.antialias << " " << c.vsync;
  }
}

TEST_F(WindowBuiltins, ModeChangesAndFullScreenAskForAReset) {
  Outcome out = Call("display_set_size", {123457, 3});
  EXPECT_EQ(out.Real(), 0) << "no such mode";
  // The reset is requested even though the mode was refused. Taking the mark here also clears it,
  // so the check after the full screen call sees a new request.
  EXPECT_TRUE(Graphics_TakeFullResetMark());
  EXPECT_EQ(Real("display_test_all", {123457, 3, 0, 0}), 0);
  Real("window_set_fullscreen", {0.5});
  EXPECT_EQ(Real("window_get_fullscreen"), 1);
  EXPECT_TRUE(Graphics_TakeFullResetMark());
  Real("window_set_fullscreen", {0.4});
  EXPECT_EQ(Real("window_get_fullscreen"), 0);
}

TEST_F(WindowBuiltins, TheWindowColourKeepsItsBits) {
  // Each value is set under one spelling and read under the other, so both pairs must share one
  // colour. -1 has all bits set, and 24 of them come back.
  Real("window_set_colour", {0x123456});
  EXPECT_EQ(Real("window_get_color"), 0x123456);
  Real("window_set_color", {-1});
  EXPECT_EQ(Real("window_get_colour"), 0xFFFFFF);
}

TEST_F(WindowBuiltins, DrawEnableDrawEventTakesOneNumber) {
  Outcome text = Call("draw_enable_drawevent", {"x"});
  EXPECT_EQ(Message(text), "Illegal argument type");
  EXPECT_TRUE(g_Run.draw_enabled) << "left as it was";
  Outcome none = Call("draw_enable_drawevent");
  EXPECT_EQ(Message(none), "Illegal argument count");
  Real("draw_enable_drawevent", {0.4});
  EXPECT_FALSE(g_Run.draw_enabled);
  Real("draw_enable_drawevent", {0.5});
  EXPECT_TRUE(g_Run.draw_enabled);
}

TEST_F(WindowBuiltins, AnyViewNumberGivesASaneMousePosition) {
  Window_SetClientSizeForTests(64, 48);
  Window_SetViewMapping(7, 0, 0, 64, 48, 100, 200, 64, 48, 0, -1);
  // View 7 is mapped, so -1 and 8 lie just outside the numbers up to it. 2147483648 is one more
  // than a 32-bit int can hold, so the range must be settled before the number is used as an
  // index.
  for (double view : {-1.0, 8.0, 31.0, 32.0, 1e9, -1e9, 2147483648.0}) {
    EXPECT_EQ(Real("window_view_mouse_get_x", {view}), 0) << view;
    EXPECT_EQ(Real("window_view_mouse_get_y", {view}), 0) << view;
  }
  EXPECT_EQ(Real("window_view_mouse_get_x", {7}), Window_ViewMouseGetX(7));
  EXPECT_EQ(Real("window_views_mouse_get_x"), Window_ViewsMouseGetX(0));
  EXPECT_EQ(Real("window_views_mouse_get_y"), Window_ViewsMouseGetY(0));
}

}  // namespace window_builtins
