/*
 * Times a frame as nested sections and draws the result over the finished picture.
 * Profiler_BeginFrame opens "Total" at index 0, Begin and End calls nest inside it through a stack
 * of table indexes, and Profiler_EndFrame closes what is open, updates the statistics, handles the
 * mouse and then draws. All of it works on the single g_profiler, while g_ProfilerOverlayFlags
 * decides what is shown. Drawing is bracketed by Overlay_Begin and Overlay_End, which borrow the
 * draw state and give it back. The virtual buttons use the same bracket.
 */
#include "runner/profiler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/game_info.h"
#include "core/objects.h"
#include "core/options.h"
#include "core/run_state.h"
#include "draw/draw_state.h"
#include "draw/primitives.h"
#include "draw/text.h"
#include "graphics/batching.h"
#include "graphics/display.h"
#include "graphics/matrices.h"
#include "graphics/textures.h"
#include "graphics/view_mapping.h"
#include "graphics/viewport.h"
#include "graphics/window.h"
#include "input/input.h"
#include "script/console.h"

namespace {
// A negative time becomes 0, since the cast would otherwise turn it into a huge unsigned value.
uint64_t RunClock() {
  int64_t now = Time_Microseconds();
  return now < 0 ? 0 : uint64_t(now);
}

// A recorded marker takes one table slot and one stack slot, and slots are not reused within a
// frame. So top never exceeds used, and the stack cannot overflow before the table is full.
struct ProfilerState {
  ProfilerClock clock = RunClock;
  ProfilerMarker markers[kProfilerMaxMarkers];
  int used = 0;
  int stack[kProfilerMaxMarkers] = {};
  int top = 0;
  // Closing calls for markers the full table never recorded: they pop
  // nothing real.
  int unrecorded = 0;
  bool frame_open = false;
  uint64_t frame_start = 0;
  int32_t batches_at_begin = 0;
  ProfilerStats stats;
  int gesture_step = 0;
};
ProfilerState g_profiler;

uint64_t Now() { return g_profiler.clock(); }

// 0xAARRGGBB to a script colour (0xBBGGRR) and its alpha.
uint32_t ScriptColour(uint32_t argb) { return (argb >> 16 & 0xFFu) | (argb & 0xFF00u) | (argb & 0xFFu) << 16; }
float AlphaOf(uint32_t argb) { return float(argb >> 24) / 255.0f; }

// ---- Overlay -------------------------------------------------------------------------

struct OverlaySaved {
  DrawState draw;
  ViewProjectionArgs view;
  float depth = 0;
  int vx = 0, vy = 0, vw = 0, vh = 0;
};

int OverlayWidth() { return Display_ScreenTextureWidth(); }
int OverlayHeight() { return Display_ScreenTextureHeight(); }

// Copies the caller's state before changing it, then sets up pixel coordinates with the origin at
// the top left, the default font and left/top alignment. The caller must hand the returned copy to
// Overlay_End.
OverlaySaved Overlay_Begin() {
  OverlaySaved saved{Draw_State(), Graphics_LastViewProjection(), Graphics_GetDepth(), 0, 0, 0, 0};
  Graphics_GetViewport(&saved.vx, &saved.vy, &saved.vw, &saved.vh);
  const int w = OverlayWidth(), h = OverlayHeight();
  Graphics_SetViewport(0, 0, w, h);
  Graphics_SetViewProjection(0, 0, float(w), float(h), 0);
  Transform_SetIdentity();
  DrawState& s = Draw_State();
  s.font = -1;
  s.halign = s.valign = 0;
  Graphics_SetDepth(0);
  return saved;
}

void Overlay_End(const OverlaySaved& saved) {
  // Flushed first, because vertices still waiting in the batch belong to the overlay's viewport
  // and projection and would otherwise be drawn with the restored ones.
  VertexBatch_Flush();
  Draw_State() = saved.draw;
  Graphics_SetDepth(saved.depth);
  Graphics_SetViewport(saved.vx, saved.vy, saved.vw, saved.vh);
  Graphics_SetViewProjection(saved.view.x, saved.view.y, saved.view.width, saved.view.height, saved.view.angle);
}

void Quad(double x1, double y1, double x2, double y2, uint32_t argb) {
  DrawState& s = Draw_State();
  s.alpha = argb >> 24;
  // The channel order is swapped: 0xFF000080, a dark blue, becomes script colour 0x800000 with
  // alpha 255.
  const uint32_t c = ScriptColour(argb);
  // The rectangle covers its far edge too; the bar ends before it.
  Draw_RectangleColour(float(x1), float(y1), float(x2) - 1, float(y2) - 1, c, c, c, c, false);
}

// Tabs move the pen to the next multiple of 64; the text layout knows no
// tabs, so each run between them is drawn on its own.
float TextWidth(const std::string& text) {
  float pen = 0;
  size_t from = 0;
  for (;;) {
    size_t tab = text.find('\t', from);
    std::string run = text.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
    pen += float(Text_Width(run.c_str(), -1, -1));
    if (tab == std::string::npos) return pen;
    // A pen already on a stop moves to the next one: 30 goes to 64, and 64 goes to 128.
    pen = std::floor(pen / 64 + 1) * 64;
    from = tab + 1;
  }
}

void Overlay_Text(float x, float y, uint32_t argb, const std::string& text) {
  const uint32_t c = ScriptColour(argb);
  float pen = x;
  size_t from = 0;
  for (;;) {
    size_t tab = text.find('\t', from);
    std::string run = text.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
    Text_DrawColour(pen, y, run.c_str(), -1, -1, c, c, c, c, AlphaOf(argb));
    pen += float(Text_Width(run.c_str(), -1, -1));
    if (tab == std::string::npos) return;
    // Stops are counted from the start of the text, not from the screen edge. With x at 10 and the
    // pen at 40 the next run starts at 74. TextWidth uses the same rule from 0, so the two must
    // change together.
    pen = x + std::floor((pen - x) / 64 + 1) * 64;
    from = tab + 1;
  }
}

void Overlay_TextOutlined(float x, float y, uint32_t outline, uint32_t argb, const std::string& text) {
  // Four shifted copies in the outline colour go down first, so the last call paints the text
  // itself on top of them.
  Overlay_Text(x - 1, y, outline, text);
  Overlay_Text(x + 1, y, outline, text);
  Overlay_Text(x, y - 1, outline, text);
  Overlay_Text(x, y + 2, outline, text);
  Overlay_Text(x, y, argb, text);
}

void Overlay_TextCentred(float y, int width, uint32_t argb, const std::string& text) {
  // Rounded down to a whole pixel: 101 pixels of text on a width of 800 start at (801 - 101) / 2 =
  // 350.
  Overlay_Text(std::floor((float(width) + 1 - TextWidth(text)) / 2), y, argb, text);
}

std::string Format(const char* format, ...) {
  // vsnprintf cuts longer text off at 2047 characters and still terminates it.
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

void DrawBarGraph() {
  // Without a record there is no "Total" in slot 0 to measure from.
  if (g_Run.paused || g_profiler.used == 0) return;
  const double width = OverlayWidth();
  const ProfilerMarker& total = g_profiler.markers[0];
  const double start = double(g_profiler.frame_start);
  Quad(0, 10, double(total.end - total.start) / kProfilerBarScale * width, 20, 0xFFFFFFFFu);
  // Records lie in the order they were opened, so a nested section is painted after, and over, the
  // one around it. On a 1920 pixel screen a section from 0 to 33333 microseconds covers the left
  // half.
  for (int i = 0; i < g_profiler.used; ++i) {
    const ProfilerMarker& m = g_profiler.markers[i];
    Quad((double(m.start) - start) / kProfilerBarScale * width, 10,
         (double(m.end) - start) / kProfilerBarScale * width, 20, m.colour);
  }
  // Each quarter of the width stands for about 16667 microseconds, one frame at 60 per second. On
  // 1920 pixels the ticks end at 480, 960, 1440 and 1920.
  for (int q = 1; q <= 4; ++q) {
    const double x = std::floor(width * q / 4);
    Quad(x - 1, 8, x, 20, 0xFFFFFFFFu);
  }
}

void DrawTextOverlay() {
  const int width = OverlayWidth();
  Quad(0, 0, width, 100, 0xC0000000u);
  Overlay_TextCentred(40, width, 0xFFFFFFFFu,
                      Format("Vesk Games Runner v%d.%d(%d)[%s]%c", 1, 2, 0, "r0",
                             Object_SpriteMarkSeen() ? '*' : ' '));
  if (GameInfo_Get().read)
    Overlay_TextCentred(54, width, 0xFFFFFFFFu,
                        Format("Game : %s v%d.%d", GameInfo_Get().name.c_str(), Options_Get().version_major,
                               Options_Get().version_minor));
  // Profiler_HandleRelease tests fixed rectangles that match this label and the FPS one, so moving
  // a label means moving its rectangle there too.
  Overlay_Text(float(width - 80), 80, 0xFFFFFFFFu, "CLOSE");
  if (g_ProfilerOverlayFlags & kOverlayFpsSwitch)
    Overlay_Text(10, 10, 0xFFFFFFFFu, (g_ProfilerOverlayFlags & kOverlayGraph) ? "FPS : ON" : "FPS : OFF");
}

// The hidden gesture that opens the overlay: clicks in cells of a 10 x 10
// grid over the screen, each within a tolerance of cells. The first opens
// the text overlay, the second (while it is open) adds the frame-rate switch.
struct GestureStep {
  int column, row, tolerance;
};
constexpr GestureStep kOpenText[] = {{0, 0, 1}, {9, 0, 1}, {9, 9, 1}, {0, 9, 1}, {0, 0, 1}, {5, 5, 2}, {5, 5, 2}};
constexpr GestureStep kOpenSwitch[] = {{9, 9, 1}, {0, 9, 1}, {0, 0, 1}, {9, 0, 1},
                                       {5, 5, 2}, {0, 0, 1}, {9, 9, 1}, {5, 5, 2}};

// Compares cells, not pixels. On a width of 1920, x = 1900 gives 19000 / 1920 = 9, and with a
// tolerance of 1 it matches column 8, 9 or 10. The clamp puts points outside the screen into the
// nearest edge cell.
bool InCell(const GestureStep& step, int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return false;
  // In 64 bits: a played-back mouse may lie at an end of the int range.
  const int64_t column = std::clamp<int64_t>(int64_t(x) * 10 / width, 0, 9);
  const int64_t row = std::clamp<int64_t>(int64_t(y) * 10 / height, 0, 9);
  return std::abs(column - step.column) <= step.tolerance && std::abs(row - step.row) <= step.tolerance;
}

template <size_t N>
bool Advance(const GestureStep (&steps)[N], int x, int y, int width, int height) {
  // Both gestures share this counter. It returns to 0 when one completes, so the next starts
  // afresh, and the bound check below keeps it valid for either table's length.
  int& at = g_profiler.gesture_step;
  if (at < int(N) && InCell(steps[at], x, y, width, height)) {
    if (++at < int(N)) return false;
    at = 0;
    return true;
  }
  // A miss may still be the first step of a new try.
  at = InCell(steps[0], x, y, width, height) ? 1 : 0;
  return false;
}

void Profiler_HandleInput() {
  if (!IO_MouseWasReleased(1, 0)) return;
  int x = 0, y = 0;
  // The mouse is converted from window to port coordinates before it is compared with positions on
  // the overlay.
  Window_WindowToPort(Window_GetMouseX(), Window_GetMouseY(), &x, &y);
  Profiler_HandleRelease(x, y, OverlayWidth(), OverlayHeight());
}

void DrawOverlay() {
  // The frame-rate switch flag alone shows nothing; it only adds a label to the text overlay.
  if (!(g_ProfilerOverlayFlags & (kOverlayText | kOverlayGraph))) return;
  if (Display_State().screenTexture == 0) return;
  OverlaySaved saved = Overlay_Begin();
  if (g_ProfilerOverlayFlags & kOverlayGraph) {
    DrawBarGraph();
    Overlay_TextOutlined(0, 0, 0xFF000000u, 0xFFFFFFFFu,
                         Format("%dfps\t\t(%d)(%d)", g_profiler.stats.fps, Texture_ChangeCount(),
                                VertexBatch_Count() - g_profiler.batches_at_begin));
  }
  if (g_ProfilerOverlayFlags & kOverlayText) DrawTextOverlay();
  Overlay_End(saved);
}
}  // namespace

void IO_DrawVirtualButtons() {
  bool any = false;
  // Looks for a visible button first, so that the draw state is left untouched when there is
  // nothing to draw.
  for (int i = 0; i < kVirtualButtonCount && !any; ++i) any = IO_VirtualButton(i)->flags & 2;
  if (!any || Display_State().screenTexture == 0) return;
  OverlaySaved saved = Overlay_Begin();
  const PointerSpace s = Run_PointerSpace();
  const float dw = float(OverlayWidth()), dh = float(OverlayHeight());
  const float gw = float(s.gui_width), gh = float(s.gui_height);
  for (int i = 0; i < kVirtualButtonCount; ++i) {
    const VirtualButton& b = *IO_VirtualButton(i);
    if (!(b.flags & 2)) continue;
    Quad(float(b.x) * dw / gw, float(b.y) * dh / gh, float(b.x2) * dw / gw, float(b.y2) * dh / gh, 0xFFFFFFFFu);
  }
  Overlay_End(saved);
}

PointerSpace Run_PointerSpace() {
  // No GUI size of its own: the GUI layer is the game's port.
  return PointerSpace{Window_GetWidth(), Window_GetHeight(), OverlayWidth(), OverlayHeight()};
}

void Profiler_HandleRelease(int x, int y, int width, int height) {
  int& flags = g_ProfilerOverlayFlags;
  if (flags & kOverlayText) {
    if (x >= width - 80 && x <= width - 16 && y >= 81 && y <= 95) {
      // Closing also takes the frame-rate switch away, so its gesture has to be made again, but a
      // bar graph that is on stays on.
      flags &= ~(kOverlayText | kOverlayFpsSwitch);
      g_profiler.gesture_step = 0;
      return;
    }
    if ((flags & kOverlayFpsSwitch) && x >= 11 && x <= 73 && y >= 11 && y <= 25) {
      flags ^= kOverlayGraph;
      return;
    }
    // While the text overlay is open, clicks count only towards this gesture, and once the switch
    // is shown they count towards none.
    if (!(flags & kOverlayFpsSwitch) && Advance(kOpenSwitch, x, y, width, height)) flags |= kOverlayFpsSwitch;
    return;
  }
  if (Advance(kOpenText, x, y, width, height)) flags |= kOverlayText;
}

void Profiler_SetClock(ProfilerClock clock) { g_profiler.clock = clock ? clock : RunClock; }

// Drops an open frame with its stack but keeps the statistics, the clock and the last records;
// Profiler_Reset clears all of these except the clock.
void Profiler_Init() {
  g_profiler.top = 0;
  g_profiler.unrecorded = 0;
  g_profiler.frame_open = false;
}

void Profiler_BeginFrame() {
  g_profiler.top = 0;
  g_profiler.unrecorded = 0;
  g_profiler.used = 0;
  // Set before "Total" is opened: Profiler_BeginMarker starts a frame when none is open, so the
  // two would otherwise call each other without end.
  g_profiler.frame_open = true;
  g_profiler.frame_start = Now();
  g_profiler.batches_at_begin = VertexBatch_Count();
  Texture_ResetChangeCount();
  Profiler_BeginMarker(0xFF000080u, "Total");
}

void Profiler_BeginMarker(uint32_t colour, const char* name) {
  if (!g_profiler.frame_open) Profiler_BeginFrame();
  // Once the table is full, later markers in the frame are only counted. They lie inside the
  // recorded ones still open, so Profiler_EndMarker uses up this count before it pops the stack.
  if (g_profiler.used >= kProfilerMaxMarkers) {
    ++g_profiler.unrecorded;
    return;
  }
  const int index = g_profiler.used++;
  ProfilerMarker& m = g_profiler.markers[index];
  m.start = m.end = Now();
  m.colour = colour;
  // Only the pointer is kept, so the name must outlive the record, as a string literal does.
  m.name = name ? name : "";
  g_profiler.stack[g_profiler.top++] = index;
}

void Profiler_EndMarker() {
  if (g_profiler.unrecorded > 0) {
    --g_profiler.unrecorded;
    return;
  }
  // A surplus closing call does nothing. With no inner section open, a call closes "Total" itself.
  if (g_profiler.top == 0) return;
  g_profiler.markers[g_profiler.stack[--g_profiler.top]].end = Now();
}

// Measures before it draws, so the overlay's own cost stays out of the frame's length. The mouse
// is handled between the two, which makes a click show in the same frame.
void Profiler_EndFrame() {
  if (!g_profiler.frame_open) Profiler_BeginFrame();
  // Whatever is still open ends with the frame.
  const uint64_t now = Now();
  while (g_profiler.top > 0) g_profiler.markers[g_profiler.stack[--g_profiler.top]].end = now;
  g_profiler.unrecorded = 0;

  const ProfilerMarker& total = g_profiler.markers[0];
  // A frame shorter than the clock can see counts as one tick of it.
  const uint64_t length = total.end > total.start ? total.end - total.start : 1;
  const float fps = float(1000000.0 / double(length));
  ProfilerStats& s = g_profiler.stats;
  s.fps = int32_t(std::fmin(fps, 1000000.0f));
  // The count is raised afterwards, so the first 101 frames stay out of these three figures and
  // slow start-up frames do not set the minimum.
  if (s.frames > 100) {
    if (s.min_fps == 0 || s.fps < s.min_fps) s.min_fps = s.fps;
    if (s.fps > s.max_fps) s.max_fps = s.fps;
    // Halves the distance to the newest value, so recent frames weigh most. From 0, a steady 60
    // gives 30, 45, 52 and so on, rounded down.
    s.avg_fps = int32_t((int64_t(s.fps) + s.avg_fps) / 2);
  }
  ++s.frames;
  s.fps_real = fps;
  g_Run.fps_real = fps;
  Profiler_HandleInput();
  DrawOverlay();
  g_profiler.frame_open = false;
}

void Profiler_PrintFPS() {
  const std::string dashes(63, '-');
  g_DebugConsole->Output("%s\n", dashes.c_str());
  g_DebugConsole->Output("%s", "minFPS, maxFPS, avgFPS\n");
  g_DebugConsole->Output("%d, %d, %d\n", g_profiler.stats.min_fps, g_profiler.stats.max_fps,
                         g_profiler.stats.avg_fps);
  g_DebugConsole->Output("%s\n", dashes.c_str());
}

void Profiler_Reset() {
  // The clock is carried over, so a fake one put in by a test survives the reset.
  ProfilerClock clock = g_profiler.clock;
  g_profiler = ProfilerState{};
  g_profiler.clock = clock;
}

int Profiler_MarkerCount() { return g_profiler.used; }
// Null outside the recorded range. The pointer leads into the table itself, whose slots the next
// frame overwrites.
const ProfilerMarker* Profiler_Marker(int index) {
  return index >= 0 && index < g_profiler.used ? &g_profiler.markers[index] : nullptr;
}
int Profiler_OpenMarkers() { return g_profiler.top; }
bool Profiler_FrameOpen() { return g_profiler.frame_open; }
const ProfilerStats& Profiler_Stats() { return g_profiler.stats; }
