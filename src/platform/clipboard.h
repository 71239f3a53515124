// The system clipboard's text.
#pragma once
#include <string>

// Puts `text` on the clipboard; false when there is none (the video
// subsystem is not up). Carriage-return line breaks become line feeds, as
// programs here expect to paste them.
bool Clipboard_SetText(const std::string& text);
