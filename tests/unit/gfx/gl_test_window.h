// An offscreen OpenGL 3.3 window of exactly the size asked, for tests that
// check pixels on the real device.
#pragma once
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/gfx/gl/gl_window.h"

// Null, with the reason in *why, when no such context can be had here; the
// test then skips.
inline std::unique_ptr<gfx::GLWindow> GlTestWindow(const char* title, int width, int height, std::string* why) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  std::string error;
  auto window = gfx::GLWindow::Create(title, width, height, false, &error);
  if (!window) {
    *why = "no OpenGL 3.3 context: " + error;
    return nullptr;
  }
  int w = 0, h = 0;
  window->DrawableSize(&w, &h);
  if (w != width || h != height) {
    *why = "drawable is " + std::to_string(w) + "x" + std::to_string(h);
    return nullptr;
  }
  return window;
}
