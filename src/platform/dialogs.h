// The game's input, question, message and login dialogs and its open and
// save file dialogs. With a display, zenity on the PATH and
// TARNWICKE_NO_DIALOGS unset they are zenity windows (started with an
// argument vector, never through a shell). Otherwise the answers come in
// order from the file TARNWICKE_DIALOG_ANSWERS names, one line a dialog; with
// no such file a dialog is cancelled at once. Either way the dialog's text
// goes to stderr, so nothing blocks on a machine without a display.
#pragma once
#include <memory>
#include <string>

enum class DialogKind { kInput, kQuestion, kMessage, kLogin, kOpenFile, kSaveFile };

struct DialogRequest {
  DialogKind kind = DialogKind::kMessage;
  std::string caption;  // the window title
  // Input: prompt and default answer. Question and message: the text.
  // Login: default user name and password. File dialogs: the file name and
  // the directory (may be empty); the caption is the dialog's title.
  std::string text;
  std::string value;
  // File dialogs: "description|pattern|description|pattern..." (patterns
  // separated by ';').
  std::string filter;
};

struct DialogAnswer {
  bool ok = false;  // OK, Yes, a chosen file; false for Cancel, No
  // Closed without an answer: the window's close button or Escape, or a
  // quit request for the game while the dialog waited.
  bool closed = false;
  std::string text;  // the input's text, the chosen path, the login's user name
  std::string password;
  // The error window's Copy or Clear when one of them ended it.
  std::string button;
};

// A dialog shown beside the running game.
class OpenDialog {
 public:
  virtual ~OpenDialog() = default;
  // True once answered, with the answer; never blocks.
  virtual bool Poll(DialogAnswer* answer) = 0;
};

// Shows the dialog and waits for its answer. A quit request for the game
// (a signal, its window closed) ends the wait: the dialog is closed and the
// request left for the game.
DialogAnswer Dialog_Run(const DialogRequest& request);
// Waits as Dialog_Run does for a dialog already open; false when a quit
// request ended the wait (the answer is then closed).
bool Dialog_Wait(OpenDialog* dialog, DialogAnswer* answer);
// The error dialog's window: the text in a scrollable field of a size that
// fits a 1024 x 768 screen, with Abort (ok), Ignore (or, without Ignore,
// Close), Copy and Clear (their label in the answer's button). Null when no such window can be shown (no display,
// dialogs off or no zenity). Its text is not written to stderr here.
std::unique_ptr<OpenDialog> Dialog_OpenErrorWindow(const std::string& caption, const std::string& text,
                                                   bool ignoreAllowed);
// Shows the dialog without waiting; destroying it closes a window still open.
std::unique_ptr<OpenDialog> Dialog_Open(const DialogRequest& request);
// For tests: the answer file is read again from its first line.
void Dialog_RewindAnswers();
