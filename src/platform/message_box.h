// Message boxes. The text always goes to stderr; a window is shown only when
// a display is present and dialogs are not switched off, so nothing ever
// blocks on a machine without a display.
#pragma once
#include <string>

void MessageBox_Show(const std::string& caption, const std::string& text);
// The caption of the game's own boxes ("Tarnwicke" until the game names it).
void MessageBox_SetGameCaption(const std::string& caption);
const std::string& MessageBox_GameCaption();
// The same without allocating: what the out-of-memory handler can still do.
void MessageBox_Show(const char* caption, const char* text);
// The error dialog: the text with Abort (and, when allowed, Ignore); true for
// Abort. The window fits a small screen: zenity's scrolling text when it is
// there, else SDL's box with the text wrapped and cut. Closing the window, or
// a quit request for the game while it is up (a signal, the game's window
// closed), ends it as Ignore would with a quit request queued, so the game
// ends as when its window is closed (as Abort when Ignore is not offered).
// Copy puts the text on the clipboard and Clear empties the field; both
// keep the dialog up. Without windows the text goes to stderr and the
// buttons pressed are TARNWICKE_ERROR_ANSWER's, a list such as
// "copy,clear,abort"; past its end Ignore when allowed, else Abort.
bool MessageBox_AskAbort(const std::string& caption, const std::string& text, bool ignoreAllowed);

enum class ErrorButton { kAbort, kIgnore, kCopy, kClear, kClosed };
// What the error dialog needs of the system: a window that shows the text
// field with the buttons until one is pressed, and the clipboard.
class ErrorDialogWindow {
 public:
  virtual ~ErrorDialogWindow() = default;
  // kClosed: the window was closed without a button (a quit request for the
  // game is left queued). kIgnore also stands for Close where Ignore is not
  // offered.
  virtual ErrorButton Show(const std::string& field, bool ignoreAllowed) = 0;
  virtual void SetClipboard(const std::string& text) = 0;
};
// The dialog's answer, true for Abort. The field shows `text` until Clear
// leaves a single blank in it; Copy puts exactly what the field shows on
// the clipboard. Ignore, or a closed window, goes on where Ignore is
// offered and aborts where it is not.
bool MessageBox_RunErrorDialog(ErrorDialogWindow& window, const std::string& text, bool ignoreAllowed);
// Each line of `text` (lines end with line feeds) broken into pieces of at
// most `columns` characters, after the last blank that leaves a piece within
// them, else at the limit; the pieces joined again give the text back.
std::string MessageBox_Wrap(const std::string& text, size_t columns);
// True when boxes and dialogs may open windows (a display, and no
// TARNWICKE_NO_DIALOGS in the environment).
bool MessageBox_CanShowWindows();
// A box's text as a terminal shows it: its carriage-return line breaks (alone
// or before a line feed) become line feeds.
std::string MessageBox_TerminalText(const std::string& text);
