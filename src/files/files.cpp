/*
 * Puts a thin layer over the platform for captions, message boxes and a scripted file choice,
 * prints debug text, and returns the file group to its starting state. Scripts reach the debug
 * functions through the table from Files_DebugBuiltins, and the temporary directory through a
 * bound variable. Debug text goes nowhere while g_OutputConsole is null, and the overlay call does
 * nothing until Misc_SetOverlaySwitch has supplied a function.
 */
#include "files/files.h"
#include "files/file_group.h"
#include "files/misc_group.h"
#include "files/script_output.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/builtin_vars.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "script/bind.h"
#include "script/console.h"
#include "script/function_registry.h"
#include "script/memory_manager.h"
#include "script/value.h"

std::optional<std::string> LoadSave_ChooseGameFile() {
  // A scripted answer for tests; an empty answer is a cancelled dialog.
  if (const char* answer = std::getenv("TARNWICKE_CHOOSE_FILE")) {
    if (!*answer) return std::nullopt;
    return std::string(answer);
  }
  return std::nullopt;
}

void Support_SetCaption(const std::string& caption) { MessageBox_SetGameCaption(caption); }
const std::string& Support_GetCaption() { return MessageBox_GameCaption(); }
void Support_MessageBox(const std::string& text) { MessageBox_Show(MessageBox_GameCaption(), text); }

// The text is read up to its first NUL. "a\#b#c" becomes a, #, b, a carriage return and c, and
// gives 5: the pair "\#" counts once, when its backslash is written.
int Support_ConvertHashNewlines(std::string* text) {
  if (!text) return 0;
  std::string out;
  out.reserve(text->size());
  int count = 0;
  bool afterBackslash = false;
  for (const char* p = text->c_str(); *p;) {
    const int c = UTF8_DecodeChar(&p);
    if (c == '#' && afterBackslash) {
      out.back() = '#';  // the backslash just written becomes the "#"
      afterBackslash = false;
      continue;
    }
    char bytes[8];
    char* end = bytes;
    UTF8_EncodeChar(&end, c == '#' ? '\r' : c);
    out.append(bytes, size_t(end - bytes));
    ++count;
    afterBackslash = c == '\\';
  }
  *text = std::move(out);
  return count;
}

// An open INI is dropped without being saved, unlike the binary and text files, and high scores
// not yet saved go too.
void Files_Reset() {
  File_CloseAllBinary();
  File_CloseAllText();
  Files_DiscardOpenIni();
  FileSearch_Reset();
  Dates_ResetTimezone();
  HighScore_Init();
  // The shutdown flushed the store before; what a test left unsaved goes.
  Registry_Forget();
}

namespace {
void ShowDebugMessage(arg::Count count, const ScriptValue& message) {
  if (count < 1 || !g_OutputConsole) return;
  if (message.IsString()) {
    g_OutputConsole->Output("%s\n", ReadText(message));
    return;
  }
  // A number prints as string() shows it, rather than as an empty line.
  char* buffer = nullptr;
  char* cursor = nullptr;
  int32_t capacity = 0;
  // The buffer starts out null and is filled through its address; this function owns the result
  // and releases it below.
  ScriptValue_AppendText(&cursor, &buffer, &capacity, &message);
  g_OutputConsole->Output("%s\n", buffer ? buffer : "");
  MemoryManager::Release(buffer);
}

void (*g_overlaySwitch)(bool on) = nullptr;

// Only one real argument switches it: a text or a missing value leaves the
// overlay as it is.
void ShowDebugOverlay(arg::Count count, const ScriptValue& flag) {
  if (count != 1 || !flag.IsReal() || !g_overlaySwitch) return;
  g_overlaySwitch(flag.Real() > 0.5);
}

const NamedBuiltin kDebugBuiltins[] = {
    Bind<ShowDebugMessage>("show_debug_message"),
    Bind<ShowDebugOverlay>("show_debug_overlay"),
};
}  // namespace

void Misc_SetOverlaySwitch(void (*set)(bool on)) { g_overlaySwitch = set; }

std::span<const NamedBuiltin> Files_DebugBuiltins() { return kDebugBuiltins; }

namespace {
TW_VAR_GETTER(GetTempDirectory) { return BuiltinVar_SetText(out, Support_GetTempDirectory()); }
}  // namespace

void Files_BindVariables() { BuiltinVar_Bind("temp_directory", GetTempDirectory, nullptr); }


void Files_Say(const char* format, ...) {
  if (!g_OutputConsole) return;
  va_list ap;
  va_start(ap, format);
  va_list again;
  // Measuring uses up ap, so the second pass needs its own copy.
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string line(n > 0 ? size_t(n) : 0, '\0');
  // The extra byte lets vsnprintf put its NUL on the string's own terminator. For "%d%%" with 50,
  // n is 3 and the line is "50%".
  if (n > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  // Passed through "%s" so that a percent sign already in the line is not read as a format again.
  g_OutputConsole->Output("%s", line.c_str());
}
