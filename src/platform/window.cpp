/*
 * Wraps one SDL window and its OpenGL context, and forwards title, size, position, full-screen and
 * pointer requests to SDL. Create builds the window first, then reads the renderer's name and
 * makes the cursors while the context is current on the calling thread. CreateDevice hands out a
 * device that draws into the window, either directly on this thread or through a render thread
 * that takes the context over. Devices hold the raw SDL window, so they must be destroyed before
 * the PlatformWindow.
 */
#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <epoxy/gl.h>

#include <cstdlib>

#include "platform/gfx/gl/gl_device.h"
#include "platform/gfx/gl/gl_window.h"
#include "platform/gfx/threaded_device.h"
#include "platform/leaks_ignored.h"

namespace {

// Count comes last in the enum, so it sizes the table; the entries below must keep the enum's
// order, since a StockCursor number indexes them directly.
constexpr int kStockCursors = static_cast<int>(StockCursor::Count);

// The system cursor for each stock cursor; -1 is none.
constexpr int kStockSystem[kStockCursors] = {
    SDL_SYSTEM_CURSOR_ARROW,  -1,
    SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
    SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS,
    SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZEWE,
    SDL_SYSTEM_CURSOR_ARROW,  // up arrow: SDL has none
    SDL_SYSTEM_CURSOR_WAIT,   SDL_SYSTEM_CURSOR_HAND,
    SDL_SYSTEM_CURSOR_NO,     SDL_SYSTEM_CURSOR_WAITARROW,
    SDL_SYSTEM_CURSOR_ARROW,  // help: SDL has none
    SDL_SYSTEM_CURSOR_SIZEALL,
};

}  // namespace

// Keeps the SDL and OpenGL types out of the header. The destructor's body runs before the members
// are destroyed, so the cursors are freed while the window object still exists.
struct PlatformWindow::State {
  std::unique_ptr<gfx::GLWindow> gl;
  // Asked while the context is current here: later it may belong to the
  // render thread.
  std::string renderer;
  SDL_Cursor* cursors[kStockCursors] = {};

  ~State() {
    for (SDL_Cursor*& c : cursors) {
      if (c) SDL_FreeCursor(c);
      c = nullptr;
    }
  }
  SDL_Window* Window() const { return gl->Window(); }
};

std::unique_ptr<PlatformWindow> PlatformWindow::Create(int width, int height, std::string* error) {
  auto state = std::make_unique<State>();
  state->gl = gfx::GLWindow::Create("", width, height, false, error);
  // Only an unset SDL_VIDEODRIVER allows the second try; when the user named a driver, its failure
  // is returned. The variable stays set for the rest of the process.
  if (!state->gl && !std::getenv("SDL_VIDEODRIVER")) {
    // No display: run on the offscreen driver rather than not at all.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    state->gl = gfx::GLWindow::Create("", width, height, false, error);
  }
  if (!state->gl) return nullptr;
  // glGetString may return null, which must not be assigned to a std::string; the name then stays
  // empty.
  if (const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) state->renderer = name;
  for (int i = 0; i < kStockCursors; ++i)
    state->cursors[i] =
        kStockSystem[i] < 0 ? nullptr : SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(kStockSystem[i]));
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<PlatformWindow>(new PlatformWindow(std::move(state)));
}

PlatformWindow::PlatformWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}

PlatformWindow::~PlatformWindow() = default;

void PlatformWindow::SetTitle(const std::string& title) { SDL_SetWindowTitle(state_->Window(), title.c_str()); }

void PlatformWindow::SetResizable(bool resizable) {
  SDL_SetWindowResizable(state_->Window(), resizable ? SDL_TRUE : SDL_FALSE);
}

void PlatformWindow::SetPosition(int x, int y) { SDL_SetWindowPosition(state_->Window(), x, y); }

void PlatformWindow::GetPosition(int* x, int* y) const { SDL_GetWindowPosition(state_->Window(), x, y); }

void PlatformWindow::Center() {
  SDL_SetWindowPosition(state_->Window(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

void PlatformWindow::GetBorders(int* top, int* left, int* bottom, int* right) const {
  // Locals starting at 0 let a caller pass null for any side it does not need.
  int t = 0, l = 0, b = 0, r = 0;
  SDL_GetWindowBordersSize(state_->Window(), &t, &l, &b, &r);
  if (top) *top = t;
  if (left) *left = l;
  if (bottom) *bottom = b;
  if (right) *right = r;
}

void PlatformWindow::SetSize(int width, int height) { SDL_SetWindowSize(state_->Window(), width, height); }

void PlatformWindow::SetFullscreen(bool fullscreen) {
  // The desktop variant covers the screen at its present size without switching the display mode.
  SDL_SetWindowFullscreen(state_->Window(), fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool PlatformWindow::SetFullscreenMode(int width, int height, int refresh) {
  SDL_DisplayMode m;
  // Starting from the window's current mode keeps its pixel format and each value not asked for:
  // 1280, 0, 0 changes the width alone.
  if (SDL_GetWindowDisplayMode(state_->Window(), &m) != 0) return false;
  if (width > 0) m.w = width;
  if (height > 0) m.h = height;
  if (refresh > 0) m.refresh_rate = refresh;
  return SDL_SetWindowDisplayMode(state_->Window(), &m) == 0;
}

void PlatformWindow::DrawableSize(int* width, int* height) const { state_->gl->DrawableSize(width, height); }

void PlatformWindow::Show() { SDL_ShowWindow(state_->Window()); }

bool PlatformWindow::IsShown() const { return (SDL_GetWindowFlags(state_->Window()) & SDL_WINDOW_SHOWN) != 0; }

void PlatformWindow::WarpMouse(int x, int y) { SDL_WarpMouseInWindow(state_->Window(), x, y); }

void PlatformWindow::ShowCursor(int stock) {
  // Without the video subsystem there is no pointer to change, and the cursor calls are skipped.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  // The range test must come first, as it guards the index. A null entry is either None or a
  // cursor SDL could not create, and both hide the pointer.
  if (stock < 0 || stock >= kStockCursors || !state_->cursors[stock]) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  SDL_SetCursor(state_->cursors[stock]);
  SDL_ShowCursor(SDL_ENABLE);
}

void* PlatformWindow::GLContext() const { return state_->gl->Context(); }

uint64_t PlatformWindow::NativeId() const {
  SDL_SysWMinfo info;
  // SDL checks the version the caller fills in, and the query fails without it.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(state_->Window(), &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return uint64_t(info.info.x11.window);
#endif
  return 0;
}

std::string PlatformWindow::RendererName() const { return state_->renderer; }

std::unique_ptr<gfx::Device> PlatformWindow::CreateDevice(bool threaded) const {
  SDL_Window* window = state_->Window();
  // The direct device uses the context where it already is, so the calling thread must be the one
  // that has it current.
  if (!threaded) return std::make_unique<gfx::GLDevice>(window);
  void* context = state_->gl->Context();
  // A context is current on one thread at a time: it moves to the render
  // thread for the device's life.
  SDL_GL_MakeCurrent(window, nullptr);
  // The callbacks, in order, take the context and build the real device, release the context, make
  // it current again, and report the drawable size. They capture the window and context pointers
  // by value, because this function's locals are gone by the time later calls come.
  auto device = std::make_unique<gfx::ThreadedDevice>(
      [window, context]() -> std::unique_ptr<gfx::Device> {
        {
          // The library keeps per-thread data for a thread it did not start
          // and never frees it: not ours to report.
          [[maybe_unused]] LeaksIgnored ignored;
          if (SDL_GL_MakeCurrent(window, context) != 0) return nullptr;
        }
        return std::make_unique<gfx::GLDevice>(window);
      },
      [window]() {
        [[maybe_unused]] LeaksIgnored ignored;
        SDL_GL_MakeCurrent(window, nullptr);
      },
      [window, context]() { SDL_GL_MakeCurrent(window, context); },
      [window](int* w, int* h) { SDL_GL_GetDrawableSize(window, w, h); });
  // When the threaded device did not start, it is destroyed before a direct one is built on this
  // thread, so the two never share the context.
  if (device->Ok()) return device;
  device.reset();
  return std::make_unique<gfx::GLDevice>(window);
}
