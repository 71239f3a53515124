/*
 * Passes text to and from SDL's clipboard; each function first checks that the video subsystem is
 * up, and SDL_GetClipboardText's buffer is copied before SDL_free releases it.
 */
#include "platform/clipboard.h"

#include <SDL.h>

#include "platform/message_box.h"

bool Clipboard_SetText(const std::string& text) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  return SDL_SetClipboardText(MessageBox_TerminalText(text).c_str()) == 0;
}

bool Clipboard_HasText() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  return SDL_HasClipboardText() == SDL_TRUE;
}

std::string Clipboard_GetText() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return {};
  char* text = SDL_GetClipboardText();
  std::string out = text ? text : "";
  SDL_free(text);
  return out;
}
