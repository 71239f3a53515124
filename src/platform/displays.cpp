/*
 * Wraps SDL's display queries and the start and stop of its video subsystem. Displays_StartVideo
 * comes first, since SDL has displays to report only while video is up; if the start fails and no
 * driver was chosen, it tries once more offscreen. Displays_Modes and Displays_Desktop both
 * convert through FromSdl.
 */
#include "platform/displays.h"

#include <SDL.h>

#include <cstdlib>

namespace {

DisplayModeInfo FromSdl(const SDL_DisplayMode& m, int index) {
  DisplayModeInfo info;
  info.width = m.w;
  info.height = m.h;
  // Storage size, not color depth: 24 color bits held in 4 bytes count as 32. A format of 0 bytes
  // is also taken as 32.
  int bytes = SDL_BYTESPERPIXEL(m.format);
  info.bits = bytes > 0 ? bytes * 8 : 32;
  info.refresh = m.refresh_rate;
  info.index = index;
  return info;
}

}  // namespace

bool Displays_StartVideo(std::string* error) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  // A driver the environment already names is respected; there is no second try.
  if (!std::getenv("SDL_VIDEODRIVER")) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  }
  if (error) *error = std::string("SDL video: ") + SDL_GetError();
  return false;
}

bool Displays_VideoStarted() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

void Displays_StopVideo() {
  // Each start took a reference; the subsystem ends with the last.
  for (int i = 0; i < 64 && SDL_WasInit(SDL_INIT_VIDEO); ++i) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int Displays_Count() { return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetNumVideoDisplays() : 0; }

std::string Displays_Name(int display) {
  const char* name = SDL_GetDisplayName(display);
  return name ? name : "";
}

bool Displays_Desktop(int display, DisplayModeInfo* mode, int* x, int* y) {
  SDL_Rect bounds{};
  if ((x || y) && SDL_GetDisplayBounds(display, &bounds) != 0) return false;
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) return false;
  *mode = FromSdl(desktop, 0);
  if (x) *x = bounds.x;
  if (y) *y = bounds.y;
  return true;
}

std::vector<DisplayModeInfo> Displays_Modes(int display) {
  std::vector<DisplayModeInfo> modes;
  int count = SDL_GetNumDisplayModes(display);
  for (int k = 0; k < count; ++k) {
    SDL_DisplayMode m;
    // Modes that cannot be read are skipped, and index stays SDL's k rather than the place in this
    // list.
    if (SDL_GetDisplayMode(display, k, &m) == 0) modes.push_back(FromSdl(m, k));
  }
  return modes;
}

bool Displays_GlobalMouse(int* x, int* y) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_GetGlobalMouseState(x, y);
  return true;
}

void Displays_WarpMouseGlobal(int x, int y) { SDL_WarpMouseGlobal(x, y); }
