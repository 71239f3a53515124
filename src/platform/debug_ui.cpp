/*
 * Runs one ImGui window with its own OpenGL context, with all state held in g_ui. Opening, closing
 * and drawing a frame each save the current context and switch to the window's own before working
 * on it. From a successful DebugUi_BeginFrame to DebugUi_EndFrame the window's context stays
 * current, so game drawing must not fall between them. Events arrive through DebugUi_TakeEvent,
 * which records a close request without closing the window.
 */
#include "platform/debug_ui.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include "platform/debug_ui_events.h"

namespace {
struct DebugUiState {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  bool closeRequested = false;
  bool frameOpen = false;
  // The context current before a frame or an open, put back after it.
  SDL_Window* previousWindow = nullptr;
  SDL_GLContext previousContext = nullptr;
};
DebugUiState g_ui;

void SaveCurrent() {
  g_ui.previousWindow = SDL_GL_GetCurrentWindow();
  g_ui.previousContext = SDL_GL_GetCurrentContext();
}

void RestoreCurrent() {
  if (g_ui.previousContext) SDL_GL_MakeCurrent(g_ui.previousWindow, g_ui.previousContext);
  g_ui.previousWindow = nullptr;
  g_ui.previousContext = nullptr;
}

// 0 stands for events tied to no window listed here; DebugUi_OwnsWindow refuses it.
Uint32 WindowIdOf(const SDL_Event& ev) {
  switch (ev.type) {
    case SDL_WINDOWEVENT: return ev.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return ev.key.windowID;
    case SDL_TEXTINPUT: return ev.text.windowID;
    case SDL_TEXTEDITING: return ev.edit.windowID;
    case SDL_MOUSEMOTION: return ev.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return ev.button.windowID;
    case SDL_MOUSEWHEEL: return ev.wheel.windowID;
  }
  return 0;
}
}  // namespace

bool DebugUi_Open(const char* title, int width, int height, std::string* error) {
  if (g_ui.window) return true;
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    if (error) *error = "no video";
    return false;
  }
  SaveCurrent();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  // Beside the game's window, to its right.
  int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
  if (g_ui.previousWindow) {
    int gameWidth = 0, gameHeight = 0;
    SDL_GetWindowPosition(g_ui.previousWindow, &x, &y);
    SDL_GetWindowSize(g_ui.previousWindow, &gameWidth, &gameHeight);
    // A game window at x 100 and 640 wide puts this one at 756.
    x += gameWidth + 16;
  }
  g_ui.window = SDL_CreateWindow(title, x, y, width, height,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (g_ui.window) g_ui.context = SDL_GL_CreateContext(g_ui.window);
  if (!g_ui.window || !g_ui.context || SDL_GL_MakeCurrent(g_ui.window, g_ui.context) != 0) {
    // Read before the cleanup, whose SDL calls could replace the error text.
    if (error) *error = SDL_GetError();
    if (g_ui.context) SDL_GL_DeleteContext(g_ui.context);
    if (g_ui.window) SDL_DestroyWindow(g_ui.window);
    // Back to the closed state except for the saved pair, which RestoreCurrent still needs.
    g_ui = DebugUiState{.previousWindow = g_ui.previousWindow, .previousContext = g_ui.previousContext};
    RestoreCurrent();
    return false;
  }
  // The debug window never holds the game back waiting for its display.
  SDL_GL_SetSwapInterval(0);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // The form keeps its own settings; ImGui writes no file of its own, and
  // the pointer's shape stays the game's.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  ImGui::StyleColorsDark();
  // Both backends attach to the ImGui context created above, and the OpenGL one needs the window's
  // context current.
  ImGui_ImplSDL2_InitForOpenGL(g_ui.window, g_ui.context);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  g_ui.closeRequested = false;
  RestoreCurrent();
  return true;
}

void DebugUi_Close() {
  if (!g_ui.window) return;
  SaveCurrent();
  // The OpenGL backend frees its textures, buffers and shaders, which live in this context, so it
  // must be current.
  SDL_GL_MakeCurrent(g_ui.window, g_ui.context);
  if (g_ui.frameOpen) ImGui::EndFrame();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  SDL_GL_MakeCurrent(g_ui.window, nullptr);
  SDL_GL_DeleteContext(g_ui.context);
  SDL_DestroyWindow(g_ui.window);
  // g_ui is reset as a whole, so the saved pair is carried over the reset for RestoreCurrent.
  SDL_Window* previousWindow = g_ui.previousWindow;
  SDL_GLContext previousContext = g_ui.previousContext;
  g_ui = DebugUiState{};
  g_ui.previousWindow = previousWindow;
  g_ui.previousContext = previousContext;
  RestoreCurrent();
}

bool DebugUi_IsOpen() { return g_ui.window != nullptr; }

bool DebugUi_CloseRequested() { return g_ui.window && g_ui.closeRequested; }

void DebugUi_PostClose() {
  if (!g_ui.window) return;
  SDL_Event ev{};
  ev.type = SDL_WINDOWEVENT;
  ev.window.event = SDL_WINDOWEVENT_CLOSE;
  ev.window.windowID = SDL_GetWindowID(g_ui.window);
  // closeRequested is set only when the event comes back through DebugUi_TakeEvent.
  SDL_PushEvent(&ev);
}

bool DebugUi_BeginFrame() {
  // A second begin is refused: it would save the debug context over the game's and start a frame
  // within a frame.
  if (!g_ui.window || g_ui.frameOpen) return false;
  SaveCurrent();
  if (SDL_GL_MakeCurrent(g_ui.window, g_ui.context) != 0) {
    RestoreCurrent();
    return false;
  }
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  g_ui.frameOpen = true;
  return true;
}

void DebugUi_EndFrame() {
  if (!g_ui.frameOpen) return;
  g_ui.frameOpen = false;
  ImGui::Render();
  int w = 0, h = 0;
  // Size in pixels, which on high-density displays can exceed the window size.
  SDL_GL_GetDrawableSize(g_ui.window, &w, &h);
  glViewport(0, 0, w, h);
  // glClear obeys the scissor box, so one left enabled would clear only part of the window.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.12f, 0.12f, 0.14f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  SDL_GL_SwapWindow(g_ui.window);
  RestoreCurrent();
}

bool DebugUi_OwnsWindow(Uint32 windowId) {
  return g_ui.window && windowId != 0 && windowId == SDL_GetWindowID(g_ui.window);
}

bool DebugUi_TakeEvent(const SDL_Event& event) {
  if (!g_ui.window || !DebugUi_OwnsWindow(WindowIdOf(event))) return false;
  // Only noted here; the window stays open until DebugUi_Close.
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) g_ui.closeRequested = true;
  ImGui_ImplSDL2_ProcessEvent(&event);
  return true;
}
