// The motion-planning family of the "Game.." group: each built-in moves the
// calling instance, or plans a path for it, through the planners.
#include "core/instance_collision.h"
#include "core/paths.h"
#include "motion/game_builtins.h"
#include "motion/planning.h"
#include "script/bind.h"
#include "script/errors.h"

namespace {

using arg::HalfFlag;
using arg::Result;
using arg::Rounded;
using arg::Self;

// The last argument says what blocks the way: checkall in the plain forms
// (-3, solid or all instances), obj in the _object forms (any instance of it).
// Without a calling instance the result stays as it was.
using StepFn = bool (*)(CObjInstance*, float, float, float, int32_t, bool);

template <StepFn kStep>
void Step(Self self, Result result, float xgoal, float ygoal, float step, HalfFlag checkAll) {
  if (self) ReturnFlag(result, kStep(self, xgoal, ygoal, step, kInstanceAll, checkAll));
}

template <StepFn kStep>
void StepObject(Self self, Result result, float xgoal, float ygoal, float step, Rounded object) {
  if (self) ReturnFlag(result, kStep(self, xgoal, ygoal, step, object, true));
}

// The path argument first; a path that does not exist is reported, even
// without a calling instance, and leaves the result alone.
CMotionPath* PlanPath(int32_t index) {
  if (!Path_Exists(index)) {
    Error_ReportRuntime(ErrorSeverity::kError, "Trying to assign to a non-existing path.");
    return nullptr;
  }
  return Path_Get(index);
}

void LinearPath(Self self, Result result, Rounded index, float xgoal, float ygoal, float step, HalfFlag checkAll) {
  CMotionPath* path = PlanPath(index);
  if (path && self) ReturnFlag(result, Motion_LinearPath(self, path, xgoal, ygoal, step, kInstanceAll, checkAll));
}

void LinearPathObject(Self self, Result result, Rounded index, float xgoal, float ygoal, float step,
                      Rounded object) {
  CMotionPath* path = PlanPath(index);
  if (path && self) ReturnFlag(result, Motion_LinearPath(self, path, xgoal, ygoal, step, object, true));
}

void PotentialPath(Self self, Result result, Rounded index, float xgoal, float ygoal, float step, float factor,
                   HalfFlag checkAll) {
  CMotionPath* path = PlanPath(index);
  if (path && self)
    ReturnFlag(result, Motion_PotentialPath(self, path, xgoal, ygoal, step, factor, kInstanceAll, checkAll));
}

void PotentialPathObject(Self self, Result result, Rounded index, float xgoal, float ygoal, float step, float factor,
                         Rounded object) {
  CMotionPath* path = PlanPath(index);
  if (path && self) ReturnFlag(result, Motion_PotentialPath(self, path, xgoal, ygoal, step, factor, object, true));
}

}  // namespace

std::span<const NamedBuiltin> Motion_PlanningBuiltins() {
  static const NamedBuiltin kEntries[] = {
      Bind<Step<Motion_LinearStep>>("mp_linear_step"),
      Bind<LinearPath>("mp_linear_path"),
      Bind<StepObject<Motion_LinearStep>>("mp_linear_step_object"),
      Bind<LinearPathObject>("mp_linear_path_object"),
      BindAs<Motion_SetPotentialSettings, float, float, float, HalfFlag>("mp_potential_settings"),
      Bind<Step<Motion_PotentialStep>>("mp_potential_step"),
      Bind<PotentialPath>("mp_potential_path"),
      Bind<StepObject<Motion_PotentialStep>>("mp_potential_step_object"),
      Bind<PotentialPathObject>("mp_potential_path_object"),
  };
  return kEntries;
}
