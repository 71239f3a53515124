// The system clipboard's text.
#pragma once
#include <string>

// Puts `text` on the clipboard; false when there is none (the video
// subsystem is not up). Carriage-return line breaks become line feeds, as
// programs here expect to paste them.
bool Clipboard_SetText(const std::string& text);
// Whether the clipboard holds text (an empty text counts); false without
// video.
bool Clipboard_HasText();
// The clipboard's text, or "" when it holds none or there is no video.
std::string Clipboard_GetText();
