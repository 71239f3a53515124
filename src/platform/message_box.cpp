/*
 * Reports messages on stderr and, where windows may open, in a message box or an error dialog.
 * MessageBox_AskAbort logs the text, picks a scripted or a shown window and hands it to
 * MessageBox_RunErrorDialog, which asks that window again until an answer ends the dialog. The
 * shown window converts line breaks and wraps the text before it tries the external dialog, and
 * cuts it to a fixed number of lines only for SDL's box. The game's caption is kept in one global
 * string that the dialogs here do not read; callers pass their own.
 */
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/events.h"

namespace {
// The error dialog's text, in characters a line, and for SDL's box (which
// cannot scroll) in lines: about what a 1024 x 768 screen shows.
constexpr size_t kDialogColumns = 100;
constexpr size_t kBoxLines = 40;

// The first `lines` lines of `text`, and a last one that says how many more
// there were.
std::string FirstLines(const std::string& text, size_t lines) {
  size_t end = 0, count = 0;
  // Stops one line short of the limit, because the last line is kept for the notice. With a limit
  // of 40, a text of 50 lines keeps 39 and ends in "(11 more lines)".
  while (end < text.size() && count < lines - 1) {
    const size_t lf = text.find('\n', end);
    if (lf == std::string::npos) return text;
    end = lf + 1;
    ++count;
  }
  if (end >= text.size()) return text;
  // Starts at one for the line at `end`; a line feed that closes the text starts no further line
  // and is not counted.
  size_t more = 1;
  for (size_t i = end; i < text.size(); ++i)
    if (text[i] == '\n' && i + 1 < text.size()) ++more;
  // A single remaining line fits in the place the notice would take, so the text is returned
  // whole.
  if (more == 1) return text;
  return text.substr(0, end) + "(" + std::to_string(more) + " more lines)";
}
}  // namespace

bool MessageBox_CanShowWindows() {
  const char* off = std::getenv("TARNWICKE_NO_DIALOGS");
  // Unset, empty or "0" leaves dialogs on; any other value turns them off.
  if (off && *off && std::strcmp(off, "0") != 0) return false;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  // These SDL drivers have no visible screen, so a box could never be answered there, even with a
  // display set.
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return false;
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  // Either an X11 or a Wayland display will do; a variable set to nothing counts as absent.
  return (x && *x) || (wl && *wl);
}

void MessageBox_Show(const char* caption, const char* text) {
  // Message texts break their lines with carriage returns; the terminal
  // wants line feeds.
  std::fprintf(stderr, "%s: ", caption);
  // The carriage return of a CR LF pair is dropped and a lone one is written as a line feed.
  // Looking at p[1] stays in bounds because the last character is followed by the terminator.
  for (const char* p = text; *p; ++p)
    if (!(p[0] == '\r' && p[1] == '\n')) std::fputc(*p == '\r' ? '\n' : *p, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  if (MessageBox_CanShowWindows()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

namespace {
std::string g_gameCaption = "Tarnwicke";
}  // namespace

void MessageBox_SetGameCaption(const std::string& caption) { g_gameCaption = caption; }

// The reference is to the global itself, so a caller holding it sees later changes of the caption.
const std::string& MessageBox_GameCaption() { return g_gameCaption; }

std::string MessageBox_TerminalText(const std::string& text) {
  std::string lines;
  // The same rule as in the C-string overload, with a bounds test before looking ahead:
  // "a\r\nb\rc" becomes "a\nb\nc".
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i] == '\r' ? '\n' : text[i];
  return lines;
}

void MessageBox_Show(const std::string& caption, const std::string& text) {
  // The window receives the converted text too, whereas a direct call of the C-string overload
  // passes its text to SDL unchanged.
  MessageBox_Show(caption.c_str(), MessageBox_TerminalText(text).c_str());
}

bool MessageBox_RunErrorDialog(ErrorDialogWindow& window, const std::string& text, bool ignoreAllowed) {
  // A working copy, so Clear changes what later rounds show and copy but not the caller's text.
  std::string field = text;
  for (;;) {
    switch (window.Show(field, ignoreAllowed)) {
      case ErrorButton::kAbort: return true;
      case ErrorButton::kIgnore:
      // Where Ignore is not offered there is nothing to go on with, so both answers count as
      // Abort.
      case ErrorButton::kClosed: return !ignoreAllowed;
      case ErrorButton::kCopy: window.SetClipboard(field); break;
      // The loop goes round again, and a Copy after this puts the single blank on the clipboard.
      case ErrorButton::kClear: field = " "; break;
    }
  }
}

namespace {
// No window: the buttons TARNWICKE_ERROR_ANSWER lists, in order.
class ScriptedErrorWindow : public ErrorDialogWindow {
 public:
  ScriptedErrorWindow() {
    const char* list = std::getenv("TARNWICKE_ERROR_ANSWER");
    answers_ = list ? list : "";
  }
  ErrorButton Show(const std::string&, bool) override {
    // Each call takes up the list where the last one stopped, so "copy,clear,abort" answers three
    // successive calls. Words that match no button, empty ones included, are skipped.
    while (at_ < answers_.size()) {
      size_t comma = answers_.find(',', at_);
      if (comma == std::string::npos) comma = answers_.size();
      const std::string word = answers_.substr(at_, comma - at_);
      // After the last word this lies one past the end, which the loop condition handles.
      at_ = comma + 1;
      if (word == "abort") return ErrorButton::kAbort;
      if (word == "ignore") return ErrorButton::kIgnore;
      if (word == "copy") return ErrorButton::kCopy;
      if (word == "clear") return ErrorButton::kClear;
    }
    // An exhausted list must give an answer that ends MessageBox_RunErrorDialog; Copy or Clear
    // here would make it loop forever.
    return ErrorButton::kIgnore;
  }
  void SetClipboard(const std::string& text) override { Clipboard_SetText(text); }

 private:
  std::string answers_;
  size_t at_ = 0;
};

// zenity's scrolling text when it is there, else SDL's box.
class ShownErrorWindow : public ErrorDialogWindow {
 public:
  explicit ShownErrorWindow(std::string caption) : caption_(std::move(caption)) {}
  ErrorButton Show(const std::string& field, bool ignoreAllowed) override {
    // Wrapping comes after the conversion, since MessageBox_Wrap recognises only line feeds as
    // line ends.
    const std::string wrapped = MessageBox_Wrap(MessageBox_TerminalText(field), kDialogColumns);
    if (std::unique_ptr<OpenDialog> dialog = Dialog_OpenErrorWindow(caption_, wrapped, ignoreAllowed)) {
      DialogAnswer answer;
      const bool answered = Dialog_Wait(dialog.get(), &answer);
      if (answered && !answer.closed) {
        if (answer.ok) return ErrorButton::kAbort;
        if (answer.button == "Copy") return ErrorButton::kCopy;
        if (answer.button == "Clear") return ErrorButton::kClear;
        // Any button other than the three tested above counts as Ignore, which also covers a Close
        // button.
        return ErrorButton::kIgnore;
      }
      // The player closed it: the game ends as when its window is closed. A
      // quit request that ended the wait is still queued.
      if (answered) Events_PostQuit();
      return ErrorButton::kClosed;
    }
    // SDL's box blocks until answered.
    const std::string shown = FirstLines(wrapped, kBoxLines);
    // The numbers are the ids that come back in `pressed`. Return chooses Abort, and Escape
    // chooses id 0, whatever its label.
    SDL_MessageBoxButtonData buttons[4] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Abort"},
        {0, 2, "Copy"},
        {0, 3, "Clear"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, ignoreAllowed ? "Ignore" : "Close"},
    };
    SDL_MessageBoxData data{SDL_MESSAGEBOX_ERROR, nullptr, caption_.c_str(), shown.c_str(), 4, buttons, nullptr};
    int pressed = 1;
    // When the box cannot be shown the answer must still end the dialog: Ignore goes on where that
    // is allowed and aborts where it is not.
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return ErrorButton::kIgnore;
    switch (pressed) {
      case 1: return ErrorButton::kAbort;
      case 2: return ErrorButton::kCopy;
      case 3: return ErrorButton::kClear;
      case 0: return ErrorButton::kIgnore;
      // An id that belongs to no button means the box was closed without one, so the quit request
      // is posted here.
      default: Events_PostQuit(); return ErrorButton::kClosed;
    }
  }
  void SetClipboard(const std::string& text) override { Clipboard_SetText(text); }

 private:
  std::string caption_;
};
}  // namespace

bool MessageBox_AskAbort(const std::string& caption, const std::string& text, bool ignoreAllowed) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), MessageBox_TerminalText(text).c_str());
  // Flushed before any window opens, so the text is already out while the dialog waits.
  std::fflush(stderr);
  if (!MessageBox_CanShowWindows()) {
    ScriptedErrorWindow window;
    return MessageBox_RunErrorDialog(window, text, ignoreAllowed);
  }
  ShownErrorWindow window(caption);
  return MessageBox_RunErrorDialog(window, text, ignoreAllowed);
}

std::string MessageBox_Wrap(const std::string& text, size_t columns) {
  // No limit means no wrapping; the test also keeps the division below from dividing by zero.
  if (columns == 0) return text;
  std::string out;
  out.reserve(text.size() + text.size() / columns + 1);
  size_t start = 0;                  // of the current piece
  size_t count = 0;                  // its characters
  size_t blank = std::string::npos;  // just after its last blank
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      out.append(text, start, i + 1 - start);
      start = ++i;
      count = 0;
      blank = std::string::npos;
      continue;
    }
    // Tested before the next character is added, so a line of exactly `columns` characters is not
    // broken. With 5 columns, "abc defg" is full at 'e', is cut after the blank, and gives "abc "
    // and "defg".
    if (count == columns) {
      // Full: break after its last blank, or here when it has none.
      const size_t cut = blank != std::string::npos ? blank : i;
      out.append(text, start, cut - start);
      out += '\n';
      count = 0;
      // The characters between the cut and `i` move to the new piece and are counted again. UTF-8
      // continuation bytes (10xxxxxx) are left out, so the count is in characters, not bytes.
      for (size_t j = cut; j < i; ++j) count += (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80;
      start = cut;
      // The cut was just after the last blank, or at `i`, so the part carried over holds none.
      blank = std::string::npos;
    }
    // A character: its lead byte and continuation bytes.
    size_t next = i + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    ++count;
    // The break goes after the blank, which therefore stays at the end of its piece and no text is
    // lost.
    if (c == ' ' || c == '\t') blank = next;
    i = next;
  }
  out.append(text, start, std::string::npos);
  return out;
}
