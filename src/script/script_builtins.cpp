// The script family of the "Resource.." group: names, source texts, and a
// script run by its number.
#include <algorithm>

#include "script/bind.h"
#include "script/code_run.h"
#include "script/errors.h"
#include "script/scripts.h"

namespace {

using arg::Rounded;

std::string Text(Rounded index) {
  const CScript* script = Script_Get(index);
  return script ? script->Text() : std::string();
}

// script, then up to 15 arguments for it. The number must be a real naming a
// script; more arguments than the slots hold are dropped.
TW_BUILTIN(script_execute) {
  const ScriptValue& first = ArgValue(argc, args, 0);
  const int32_t index = ReadRounded(first);
  if (argc < 1 || !first.IsReal() || !Script_Exists(index)) {
    Error_ReportRuntime(ErrorSeverity::kError, "Trying to execute non-existing script.");
    return;
  }
  const int count = std::min(argc, kScriptArgumentSlots) - 1;
  ScriptValue copies[kScriptArgumentSlots];
  for (int i = 0; i < count; ++i) ScriptValue_Copy(&copies[i], &args[i + 1]);
  // The script sees its own count; the caller's is back afterwards.
  const int32_t saved = g_ArgumentCount;
  g_ArgumentCount = count;
  ScriptValue value;
  Script_Run(index, self, other, count, &value, copies);
  g_ArgumentCount = saved;
  if (Code_HasPendingError()) Code_ReportPendingError();
  // The script's result moves into the call's.
  bind_detail::Give(result, value);
  for (ScriptValue& v : copies) ScriptValue_Free(&v);
}

}  // namespace

void Script_RegisterResourceFunctions() {
  static const NamedBuiltin kFamily[] = {
      BindAs<Script_GetName, Rounded>("script_name"),
      BindAs<Script_Exists, Rounded>("script_exists"),
      BindAs<Script_GetName, Rounded>("script_get_name"),
      Bind<Text>("script_get_text"),
      BindRaw("script_execute", script_execute, 0, kAnyArgCount),
  };
  BuiltinFamily_Register(kFamily);
}
