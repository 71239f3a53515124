// The desktop built-ins of the miscellaneous group: program priority, the
// window title and the clipboard.
#include "files/platform_services.h"
#include "platform/clipboard.h"
#include "platform/system.h"
#include "script/bind.h"

namespace {

// The main thread's niceness for each level from -3 to 3; other levels are
// normal. Raising above normal needs a privilege the player may not have,
// and is then quietly left as it was.
int NiceOfLevel(int32_t level) {
  constexpr int kNice[] = {19, 2, 1, 0, -1, -2, -15};
  return level >= -3 && level <= 3 ? kNice[level + 3] : 0;
}

void SetProgramPriority(arg::Rounded level) { System_SetThreadNice(NiceOfLevel(level)); }

void SetApplicationTitle(const ScriptValue& title) {
  if (title.IsString()) Platform_SetWindowTitle(title.Text());
}

bool ClipboardHasText() { return Clipboard_HasText(); }
std::string ClipboardGetText() { return Clipboard_GetText(); }
void ClipboardSetText(const char* text) { Clipboard_SetText(text); }

const NamedBuiltin kDesktop[] = {
    Bind<SetProgramPriority>("set_program_priority"), Bind<SetApplicationTitle>("set_application_title"),
    Bind<ClipboardHasText>("clipboard_has_text"),     Bind<ClipboardSetText>("clipboard_set_text"),
    Bind<ClipboardGetText>("clipboard_get_text"),
};

}  // namespace

std::span<const NamedBuiltin> Files_DesktopBuiltins() { return kDesktop; }
