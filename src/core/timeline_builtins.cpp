// The timeline family of the "Resource.." group. No timeline is made at run
// time; moments can be cleared or made to call a script.
#include "core/timelines.h"
#include "script/bind.h"
#include "script/console.h"
#include "script/errors.h"

namespace {

using arg::Rounded;

// The slot is emptied, not reused: instances keep their timeline index.
void Delete(arg::Result result, Rounded index) {
  if (!TimeLine_Exists(index))
    return Error_ReportRuntime(ErrorSeverity::kError, "Trying to delete non-existing timeline.");
  TimeLine_Delete(index);
  Return(result, 1);
}

void MomentClear(Rounded index, Rounded step) {
  if (CTimeLine* t = TimeLine_Get(index)) t->DeleteMoment(step);
}

void MomentAdd(arg::Unused, arg::Unused, arg::Unused) {
  g_DebugConsole->Output("timeline_moment_add :: deprecated function\n");
}

void MomentAddScript(Rounded index, Rounded step, Rounded script) {
  if (CTimeLine* t = TimeLine_Get(index)) t->AddMomentScript(step, script);
}

void Clear(Rounded index) {
  if (CTimeLine* t = TimeLine_Get(index)) t->Clear();
}

}  // namespace

void TimeLine_RegisterResourceFunctions() {
  static const NamedBuiltin kFamily[] = {
      BindAs<TimeLine_GetName, Rounded>("timeline_name"),
      BindAs<TimeLine_Exists, Rounded>("timeline_exists"),
      BindAs<TimeLine_GetName, Rounded>("timeline_get_name"),
      Bind<TimeLine_Add>("timeline_add"),
      Bind<Delete>("timeline_delete"),
      Bind<MomentClear>("timeline_moment_clear"),
      Bind<MomentAdd>("timeline_moment_add"),
      Bind<MomentAddScript>("timeline_moment_add_script"),
      Bind<Clear>("timeline_clear"),
  };
  BuiltinFamily_Register(kFamily);
}
