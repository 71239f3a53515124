// The display and window family of the drawing group: thin handlers over
// the display modes, the game window and the view mapping. Several window
// settings are no longer the game's to change; they do nothing and report a
// fixed value.
#include <span>
#include <string>

#include "core/options.h"
#include "core/run_state.h"
#include "draw/draw_builtins.h"
#include "graphics/display.h"
#include "graphics/view_mapping.h"
#include "graphics/window.h"
#include "script/bind.h"

namespace {
namespace window_builtins_local {

using arg::Colour;
using arg::HalfFlag;
using arg::Rounded;
using arg::Truncated;

// A changed display mode resets the device at the start of the next frame,
// not in the middle of the event that asked: the frame being drawn still
// uses the screen texture a reset would free.
bool AfterModeChange(bool changed) {
  Graphics_RequestReset();
  return changed;
}

bool DisplaySetSize(Rounded width, Rounded height) { return AfterModeChange(Display_SetSize(width, height)); }
bool DisplaySetColorDepth(Rounded depth) { return AfterModeChange(Display_SetColorDepth(depth)); }
bool DisplaySetFrequency(Rounded frequency) { return AfterModeChange(Display_SetFrequency(frequency)); }
bool DisplaySetAll(Rounded width, Rounded height, Rounded frequency, Rounded depth) {
  return AfterModeChange(Display_SetAll(width, height, frequency, depth));
}
bool DisplayTestAll(Rounded width, Rounded height, Rounded frequency, Rounded depth) {
  return Display_TestAll(width, height, frequency, depth);
}
int DisplayGetOrientation() { return 0; }

void DisplayReset(Truncated antialias, Truncated vsync) {
  Display_SetAntialias(antialias & 0xFF);
  Display_SetVSync(vsync > 0);
  Graphics_RequestReset();
}

void DrawEnableDrawEvent(HalfFlag flag) { g_Run.draw_enabled = flag; }

// Settings of old games that change nothing now report fixed values.
int Always1() { return 1; }
int Always0() { return 0; }

// A copy: a later caption does not change a text handed out before.
std::string WindowGetCaption() { return Window_GetCaption(); }

void WindowSetCursor(Rounded kind) {
  Window_SetCursor(kind);
  Options_Mutable().show_cursor = kind != -1;
}

int WindowViewsMouseGetX() { return Window_ViewsMouseGetX(0); }
int WindowViewsMouseGetY() { return Window_ViewsMouseGetY(0); }

}  // namespace window_builtins_local
}  // namespace

std::span<const NamedBuiltin> Draw_WindowBuiltins() {
  using namespace window_builtins_local;
  static const NamedBuiltin kEntries[] = {
      Bind<Display_GetWidth>("display_get_width"),
      Bind<Display_GetHeight>("display_get_height"),
      Bind<Display_GetColorDepth>("display_get_colordepth"),
      Bind<Display_GetFrequency>("display_get_frequency"),
      Bind<DisplayGetOrientation>("display_get_orientation"),
      Bind<DisplaySetSize>("display_set_size"),
      Bind<DisplaySetColorDepth>("display_set_colordepth"),
      Bind<DisplaySetFrequency>("display_set_frequency"),
      Bind<DisplaySetAll>("display_set_all"),
      Bind<DisplayTestAll>("display_test_all"),
      Bind<DisplayReset>("display_reset"),
      Bind<Display_MouseGetX>("display_mouse_get_x"),
      Bind<Display_MouseGetY>("display_mouse_get_y"),
      BindAs<Display_MouseSet, arg::Rounded, arg::Rounded>("display_mouse_set"),
      Bind<DrawEnableDrawEvent, Checked()>("draw_enable_drawevent"),
      BindNothing("window_set_visible", 1),
      Bind<Always1>("window_get_visible"),
      BindAs<Window_SetFullscreen, arg::HalfFlag>("window_set_fullscreen"),
      Bind<Window_GetFullscreen>("window_get_fullscreen"),
      BindNothing("window_set_showborder", 1),
      Bind<Always0>("window_get_showborder"),
      BindNothing("window_set_showicons", 1),
      Bind<Always0>("window_get_showicons"),
      BindNothing("window_set_stayontop", 1),
      Bind<Always0>("window_get_stayontop"),
      BindNothing("window_set_sizeable", 1),
      Bind<Always0>("window_get_sizeable"),
      BindAs<Window_SetCaption, const char*>("window_set_caption"),
      Bind<WindowGetCaption>("window_get_caption"),
      Bind<WindowSetCursor>("window_set_cursor"),
      Bind<Window_GetCursor>("window_get_cursor"),
      BindAs<Window_SetColor, arg::Colour>("window_set_color"),
      BindAs<Window_SetColor, arg::Colour>("window_set_colour"),
      Bind<Window_GetColor>("window_get_color"),
      Bind<Window_GetColor>("window_get_colour"),
      BindAs<Window_SetPosition, arg::Rounded, arg::Rounded>("window_set_position"),
      BindAs<Window_SetSize, arg::Rounded, arg::Rounded>("window_set_size"),
      BindAs<Window_SetRectangle, arg::Rounded, arg::Rounded, arg::Rounded, arg::Rounded>("window_set_rectangle"),
      Bind<Window_Center>("window_center"),
      BindNothing("window_default", 0),
      Bind<Window_GetX>("window_get_x"),
      Bind<Window_GetY>("window_get_y"),
      Bind<Window_GetWidth>("window_get_width"),
      Bind<Window_GetHeight>("window_get_height"),
      Bind<Window_GetMouseX>("window_mouse_get_x"),
      Bind<Window_GetMouseY>("window_mouse_get_y"),
      BindAs<Window_SetMouse, arg::Rounded, arg::Rounded>("window_mouse_set"),
      BindAs<Window_ViewMouseGetX, Rounded>("window_view_mouse_get_x"),
      BindAs<Window_ViewMouseGetY, Rounded>("window_view_mouse_get_y"),
      BindNothing("window_view_mouse_set", 3),
      Bind<WindowViewsMouseGetX>("window_views_mouse_get_x"),
      Bind<WindowViewsMouseGetY>("window_views_mouse_get_y"),
      BindNothing("window_views_mouse_set", 2),
  };
  return kEntries;
}
