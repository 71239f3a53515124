/*
 * Owns the single game window and the settings that go with it. Window_Create makes the host
 * window and then installs Window_HandleEvent, which turns platform events into input calls, focus
 * changes and size updates. The window stays pending until Window_ShowPending shows it. Size and
 * full-screen changes are mostly requests: the setters record them and ask for a graphics reset,
 * and Window_ApplyReset carries out the window's part. Without a host window, setters still store
 * their values where they can and position queries give 0.
 */
#include "graphics/window.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "script/console.h"
#include "core/game_info.h"
#include "core/options.h"
#include "files/files.h"
#include "graphics/display.h"
#include "graphics/frame.h"
#include "input/input.h"
#include "platform/events.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "script/bind.h"


namespace {
// Drains the window messages; the runner installs it.
bool (*g_pump)() = nullptr;

constexpr uint32_t kFlagShowCursor = 0x20;
constexpr uint32_t kFlagSizeable = 0x40;
constexpr int kStockCursors = static_cast<int>(StockCursor::Count);

// The host is null before creation, after a failed creation and after Window_Destroy, so each use
// checks it. The client size is a cached copy that Window_RefreshClientSize renews.
struct WindowState {
  std::unique_ptr<PlatformWindow> host;
  int clientWidth = 0, clientHeight = 0;
  bool fullscreen = false;
  bool focus = true;
  std::string caption;
  uint32_t colour = 0xFF000000u;
  // The kind last asked for, which may be one that selects no stock cursor; cursorInUse is the one
  // really applied.
  int cursorKind = 0;
  int cursorInUse = 0;  // StockCursor number
  bool keepPosition = false;
  bool showPending = true;
};

WindowState g_window;

// The stock cursor a cursor kind selects; -1 for kinds outside the table.
int StockCursorFor(int kind) {
  // Indexed by the negated kind, so the 23 entries cover kinds 0 down to -22. Kind -5 reads entry
  // 5 and gives stock cursor 1, the same as kind -1.
  static const int kTable[23] = {0, 1, 0, 2, 3, 1, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 11, 11, 11, 12, 13, 10, 14};
  if (kind > 0 || kind < -22) return -1;
  return kTable[-kind];
}

void ApplyCursor() {
  if (g_window.host) g_window.host->ShowCursor(g_window.cursorInUse);
}

uint32_t WindowFlags() { return GameInfo_Get().flags; }

// Adds the frame's borders to a client size; without a host the borders count as 0.
void OuterSize(int clientWidth, int clientHeight, int* outerWidth, int* outerHeight) {
  int top = 0, left = 0, bottom = 0, right = 0;
  if (g_window.host) g_window.host->GetBorders(&top, &left, &bottom, &right);
  *outerWidth = clientWidth + left + right;
  *outerHeight = clientHeight + top + bottom;
}

void KeyDown(const WindowEvent& key) {
  int vk = key.key;
  if (vk == 0) return;
  uint8_t repeat = key.repeat ? 1 : 0;
  Input_OnKeyDown(vk, 0, repeat);
  // The generic modifiers are sent twice so left and right can be told apart.
  if (key.sideKey) Input_OnKeyDown(key.sideKey, 0, repeat);
  // Text input brings no control characters.
  if (int c = Keys_ControlCharacter(vk)) Input_OnChar(c);
  // Repeats are left out, or holding the keys would switch full screen back and forth.
  if (vk == 13 && key.alt && !repeat && Options_Get().alt_enter) Window_SetFullscreen(!g_window.fullscreen);
}

// Mirrors KeyDown: a side key that was sent as pressed has to be released as well, or it would
// stay down.
void KeyUp(const WindowEvent& key) {
  if (key.key == 0) return;
  Input_OnKeyUp(key.key, 0);
  if (key.sideKey) Input_OnKeyUp(key.sideKey, 0);
}

void TextInput(const char* text) {
  // UTF-8 to UTF-16 code units, as the character messages deliver them.
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t c = *p;
    // The lead byte tells how many bytes follow, and the mask below strips its length bits: 0xC3
    // has one follower and keeps 0x03.
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    if (extra) c &= 0x3F >> extra;
    ++p;
    // Stops at the first byte that is not a continuation byte. The closing null is such a byte, so
    // a sequence cut short never reads past the end of the text.
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) c = (c << 6) | (*p & 0x3F);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // Characters above 0xFFFF go out as a surrogate pair. 0x1F600 less 0x10000 is 0xF600; its
      // upper bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00. Values above 0x10FFFF
      // are dropped.
      c -= 0x10000;
      Input_OnChar(static_cast<int32_t>(0xD800 + (c >> 10)));
      Input_OnChar(static_cast<int32_t>(0xDC00 + (c & 0x3FF)));
    } else if (c < 0x10000) {
      Input_OnChar(static_cast<int32_t>(c));
    }
  }
}

}  // namespace

void Window_Create(int width, int height) {
  int screenW = Display_GetWidth(), screenH = Display_GetHeight();
  // A display size of 0 or less means no cap. The floor of 1 below keeps a game with no size from
  // asking for an empty window.
  int clientW = screenW > 0 && width > screenW ? screenW : width;
  int clientH = screenH > 0 && height > screenH ? screenH : height;
  if (clientW <= 0) clientW = 1;
  if (clientH <= 0) clientH = 1;
  // The screen takes the game's own size, not the capped one, so the two can differ when the
  // display is small.
  Display_SetScreenSize(int(GameInfo_Get().width), int(GameInfo_Get().height));
  // Test hook: the window comes up at "WxH", as if the player had resized it
  // (offscreen drivers cannot resize a window once it exists).
  if (const char* size = std::getenv("TARNWICKE_WINDOW_SIZE")) {
    int rw = 0, rh = 0;
    // Both numbers must parse and be positive. They replace the size after the capping above, so
    // they are not capped themselves.
    if (std::sscanf(size, "%dx%d", &rw, &rh) == 2 && rw > 0 && rh > 0) {
      clientW = rw;
      clientH = rh;
    }
  }
  Log("AdjustWindowRectEx\n");
  Log("RegisterClassEx\n");
  Log("CreateWindowEx\n");
  std::string error;
  g_window.host = PlatformWindow::Create(clientW, clientH, &error);
  // Returns before the event handler is installed and before the caption, focus or cursor is
  // touched.
  if (!g_window.host) {
    g_DebugConsole->Output("Window: %s\n", error.c_str());
    Display_NoteStartFailure(error);
    return;
  }
  g_window.host->SetResizable((WindowFlags() & kFlagSizeable) != 0);
  g_window.host->Center();
  g_window.clientWidth = clientW;
  g_window.clientHeight = clientH;
  g_window.showPending = true;
  g_window.focus = true;
  Window_SetCaption(GameInfo_Get().display_name.c_str());
  if (WindowFlags() & kFlagShowCursor) {
    g_window.cursorKind = 0;
    g_window.cursorInUse = 0;
  } else {
    g_window.cursorKind = -1;
    g_window.cursorInUse = static_cast<int>(StockCursor::None);
  }
  ApplyCursor();
  // Installed last, so the first event finds the host and its settings in place.
  Events_SetHandler(Window_HandleEvent);
}

void Window_Destroy() {
  // The handler goes before the host, so no event is delivered to a window that is being freed.
  // The caption, sizes and other settings stay.
  Events_SetHandler(nullptr);
  g_window.host.reset();
}

bool Window_Exists() { return g_window.host != nullptr; }
PlatformWindow* Window_Handle() { return g_window.host.get(); }
void* Window_GLContext() { return g_window.host ? g_window.host->GLContext() : nullptr; }

void Window_HandleEvent(const WindowEvent& ev) {
  switch (ev.kind) {
    case WindowEventKind::FocusGained: g_window.focus = true; break;
    case WindowEventKind::FocusLost:
      // Cleared first, so that Window_IsActive already gives false when the pause event is raised.
      g_window.focus = false;
      Platform_RaisePauseEvent();
      break;
    case WindowEventKind::Close: Events_PostQuit(); break;
    case WindowEventKind::SizeChanged: Window_RefreshClientSize(); break;
    case WindowEventKind::KeyDown: KeyDown(ev); break;
    case WindowEventKind::KeyUp: KeyUp(ev); break;
    case WindowEventKind::Text: TextInput(ev.text); break;
    case WindowEventKind::MouseMove:
      // Signed: a pointer dragged past the left or top edge is at a negative
      // place, not 65,000 pixels to the right.
      Input_OnMouseMove(ev.x, ev.y);
      break;
    case WindowEventKind::ButtonDown:
      // Button 0 stands for no button and is not passed on.
      if (ev.button) Input_OnMouseDown(ev.button, ev.x, ev.y);
      break;
    case WindowEventKind::ButtonUp:
      if (ev.button) Input_OnMouseUp(ev.button, ev.x, ev.y);
      break;
    case WindowEventKind::Wheel:
      if (ev.wheel > 0)
        Input_OnWheelUp();
      else if (ev.wheel < 0)
        Input_OnWheelDown();
      break;
  }
}

void Window_SetCaption(const char* text) {
  // A null text becomes an empty caption. The caption is stored even without a host, so the getter
  // returns it either way.
  g_window.caption = text ? text : "";
  if (g_window.host) g_window.host->SetTitle(g_window.caption);
}

const std::string& Window_GetCaption() { return g_window.caption; }

void Window_SetPosition(int x, int y) {
  if (!g_window.host) return;
  int top = 0, left = 0;
  g_window.host->GetBorders(&top, &left, nullptr, nullptr);
  // Positions name the outer edge; the host places the client area.
  g_window.host->SetPosition(x + left, y + top);
}

// Undoes the shift made by Window_SetPosition: a client area at x 108 with a left border of 8
// gives 100.
int Window_GetX() {
  if (!g_window.host) return 0;
  int x = 0, left = 0;
  g_window.host->GetPosition(&x, nullptr);
  g_window.host->GetBorders(nullptr, &left, nullptr, nullptr);
  return x - left;
}

int Window_GetY() {
  if (!g_window.host) return 0;
  int y = 0, top = 0;
  g_window.host->GetPosition(nullptr, &y);
  g_window.host->GetBorders(&top, nullptr, nullptr, nullptr);
  return y - top;
}

int Window_GetWidth() { return g_window.clientWidth; }
int Window_GetHeight() { return g_window.clientHeight; }

// Centres the outer frame rather than the client area: on a desktop 1920 wide, an outer width of
// 816 gives x 552.
void Window_Center() {
  if (!g_window.host) return;
  int outerW = 0, outerH = 0;
  OuterSize(g_window.clientWidth, g_window.clientHeight, &outerW, &outerH);
  Window_SetPosition((Display_DesktopWidth() - outerW) / 2, (Display_DesktopHeight() - outerH) / 2);
}

void Window_SetSize(int width, int height) {
  // The request is recorded even when the size is unchanged; only a real difference asks for a
  // reset.
  Display_RequestScreenSize(width, height);
  // In full screen the client area covers the display and says nothing about the game's size, so
  // the screen texture is compared instead.
  int currentW = g_window.fullscreen ? Display_ScreenTextureWidth() : g_window.clientWidth;
  int currentH = g_window.fullscreen ? Display_ScreenTextureHeight() : g_window.clientHeight;
  if (width != currentW || height != currentH) {
    Graphics_RequestReset();
    g_window.keepPosition = true;
  }
}

void Window_SetRectangle(int x, int y, int width, int height) {
  Window_SetPosition(x, y);
  Window_SetSize(width, height);
  // Window_SetSize sets this only when the size differs, and the place given here must survive a
  // reset asked for by other code too.
  g_window.keepPosition = true;
}

void Window_SetFullscreen(bool flag) {
  g_window.fullscreen = flag;
  Graphics_RequestReset();
}

void Window_SetFullscreenFlag(bool flag) { g_window.fullscreen = flag; }

bool Window_GetFullscreen() { return g_window.fullscreen; }

void Window_SetColor(uint32_t colour) { g_window.colour = colour | 0xFF000000u; }
uint32_t Window_GetColor() { return g_window.colour & 0x00FFFFFFu; }

void Window_SetCursor(int kind) {
  // Stored before the lookup, so Window_GetCursor returns even a kind that selects nothing, while
  // the cursor on screen stays as it was.
  g_window.cursorKind = kind;
  int stock = StockCursorFor(kind);
  if (stock < 0) return;
  g_window.cursorInUse = stock;
  ApplyCursor();
}

int Window_GetCursor() { return g_window.cursorKind; }

// Judged by the cursor in use, so a kind outside the table leaves the answer unchanged.
bool Window_CursorVisible() {
  int stock = g_window.cursorInUse;
  return stock >= 0 && stock < kStockCursors && stock != static_cast<int>(StockCursor::None);
}

void Window_SetMouse(int x, int y) {
  // Without the focus the pointer is left where it is, since the player may be using another
  // application.
  if (!g_window.focus || !g_window.host) return;
  g_window.host->WarpMouse(x, y);
}

int Window_GetMouseX() { return g_InputState.mouse_x; }
int Window_GetMouseY() { return g_InputState.mouse_y; }
int Window_GetScreenWidth() { return Display_ScreenTextureWidth(); }
int Window_GetScreenHeight() { return Display_ScreenTextureHeight(); }

void Window_SetMessagePump(bool (*pump)()) { g_pump = pump; }

bool Window_ShowPending() {
  if (!g_window.showPending) return false;
  if (g_window.host) {
    g_window.host->Show();
    // Let the window manager map it before the first frame goes out.
    if (g_pump)
      for (int i = 0; i < 10; ++i) g_pump();
    // Read after the messages are drained, because the window manager may have given the window
    // another size while mapping it.
    Window_RefreshClientSize();
  }
  // Cleared last, so Window_IsVisible stays false while the pump runs. It is cleared without a
  // host as well; Window_Create sets it again.
  g_window.showPending = false;
  return true;
}

bool Window_IsVisible() {
  if (!g_window.host || g_window.showPending) return false;
  return g_window.host->IsShown();
}

bool Window_IsActive() { return g_window.focus; }
void Window_SetFocusForTests(bool focus) { g_window.focus = focus; }
void Window_SetClientSizeForTests(int width, int height) {
  g_window.clientWidth = width;
  g_window.clientHeight = height;
}

void Display_EnsureWindowed() {
  Window_ShowPending();
  if (!g_window.fullscreen) return;
  // The flag is lowered before the reset, so code that reads it during the reset sees windowed
  // mode.
  g_window.fullscreen = false;
  Graphics_ResetToWindowed();
}

// Reading clears the flag, so a wish to keep the position holds for one reset only.
bool Window_TakeKeepPosition() {
  bool keep = g_window.keepPosition;
  g_window.keepPosition = false;
  return keep;
}

void Window_RefreshClientSize() {
  if (!g_window.host) return;
  int w = 0, h = 0;
  g_window.host->DrawableSize(&w, &h);
  g_window.clientWidth = w;
  g_window.clientHeight = h;
}

void Window_ApplyReset(bool fullscreen, int clientWidth, int clientHeight, bool keepPosition) {
  if (!g_window.host) return;
  PlatformWindow& w = *g_window.host;
  // The size asked for is ignored in full screen; the size the host really got is read back
  // instead.
  if (fullscreen) {
    w.SetFullscreen(true);
    Window_RefreshClientSize();
    return;
  }
  // Full screen is left before the size is set, and centring comes last because it depends on the
  // final size.
  w.SetFullscreen(false);
  w.SetResizable((WindowFlags() & kFlagSizeable) != 0);
  if (clientWidth > 0 && clientHeight > 0) w.SetSize(clientWidth, clientHeight);
  if (!keepPosition) w.Center();
  // Stores the size as asked; the next Window_RefreshClientSize replaces it with the drawable size
  // the host reports.
  g_window.clientWidth = clientWidth;
  g_window.clientHeight = clientHeight;
}

void Window_ResetForTests() {
  // Replacing the state alone would free the host but leave the event handler installed. The
  // message pump is not part of the state and stays set.
  Window_Destroy();
  g_window = WindowState{};
}


namespace {
double WindowHandle() {
  const PlatformWindow* host = Window_Handle();
  // Keeps the low 32 bits and reads them as signed, so an id of 0x80000001 comes out as
  // -2147483647.
  return host ? double(int32_t(uint32_t(host->NativeId()))) : 0.0;
}
const NamedBuiltin kWindowHandle[] = {Bind<WindowHandle>("window_handle")};
}  // namespace

// The span refers to an array with static storage, so it stays valid for the whole run.
std::span<const NamedBuiltin> Graphics_WindowHandleBuiltins() { return kWindowHandle; }
