#include "net/debug_eval.h"

#include <string>

#include "script/code.h"
#include "script/code_run.h"
#include "script/errors.h"
#include "script/value.h"
#include "script/vm.h"

bool Debug_EvaluateText(const char* text, const char* compileName, CObjInstance* instance, ScriptValue* result) {
  ScriptValue_Free(result);
  *result = ScriptValue::FromReal(0.0);
  const bool showErrors = g_ShowErrors;
  const bool evaluating = g_DebugEvaluating;
  g_ShowErrors = false;
  g_DebugEvaluating = true;
  // A watch leaves the game's error_occurred and error_last as they were.
  const bool occurred = Error_Occurred();
  const std::string lastError = Error_LastText();
  Error_ClearOccurred();
  bool ok = false;
  {
    CCode code(text ? text : "", true);
    if (code.Compile(compileName)) {
      // A machine error in evaluation stops the run without a report, so
      // the machine's own count of such stops tells whether one happened.
      const uint64_t stops = VM_ErrorStops();
      ok = Code_Run(instance, instance, &code, result) && !Code_HasPendingError() && !Error_Occurred() &&
           VM_ErrorStops() == stops;
    }
  }
  Code_ClearPendingError();
  Error_SetOccurred(occurred);
  Error_SetLastText(lastError);
  g_ShowErrors = showErrors;
  g_DebugEvaluating = evaluating;
  if (!ok) ScriptValue_SetText(result, "Unable to evaluate");
  return ok;
}
