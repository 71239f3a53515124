#include "platform/clipboard.h"

#include <SDL.h>

#include "platform/message_box.h"

bool Clipboard_SetText(const std::string& text) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  return SDL_SetClipboardText(MessageBox_TerminalText(text).c_str()) == 0;
}
