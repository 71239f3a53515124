// The path family of the "Resource.." group. Every built-in but path_add and
// path_assign first asks whether its path exists and otherwise does nothing
// (getters give -1) or reports the misuse.
#include "core/paths.h"
#include "motion/motion.h"
#include "script/bind.h"
#include "script/errors.h"

namespace {
namespace path_builtins_local {

using arg::HalfFlag;
using arg::Rounded;

// A getter's value of the path, -1 when there is none.
template <typename Get>
double ValueOf(int32_t index, Get get) {
  // The getter runs only on a path that was found, so the lambdas below take a reference and need
  // no null test of their own. Integer results are widened to double here, which gives scripts one
  // number type. A coordinate or a speed may itself be -1, so path_exists is the way to tell a
  // missing path from such a value.
  const CMotionPath* path = Path_Get(index);
  return path ? double(get(*path)) : -1.0;
}

double Length(Rounded index) {
  return ValueOf(index, [](const CMotionPath& p) { return p.GetLength(); });
}
// Scripts see only 1 or 0 for an existing path: a stored kind other than 1 is answered as 0.
double Kind(Rounded index) {
  return ValueOf(index, [](const CMotionPath& p) { return p.GetKind() == 1 ? 1 : 0; });
}
double Closed(Rounded index) {
  return ValueOf(index, [](const CMotionPath& p) { return p.GetClosed() ? 1 : 0; });
}
double Precision(Rounded index) {
  return ValueOf(index, [](const CMotionPath& p) { return p.GetPrecision(); });
}
double Number(Rounded index) {
  return ValueOf(index, [](const CMotionPath& p) { return p.GetNumber(); });
}
// n goes to GetPoint as it stands; what an index outside the path's points gives is decided there,
// not here. PointY and PointSpeed work the same way, so equal arguments read three fields of one
// point.
double PointX(Rounded index, Rounded n) {
  return ValueOf(index, [n](const CMotionPath& p) { return p.GetPoint(n).x; });
}
double PointY(Rounded index, Rounded n) {
  return ValueOf(index, [n](const CMotionPath& p) { return p.GetPoint(n).y; });
}
double PointSpeed(Rounded index, Rounded n) {
  return ValueOf(index, [n](const CMotionPath& p) { return p.GetPoint(n).speed; });
}
// t goes to the path unchanged. X, Y and Speed each look the path up again, so a script that wants
// all three for one t makes three independent calls.
double X(Rounded index, float t) {
  return ValueOf(index, [t](const CMotionPath& p) { return p.XPosition(t); });
}
double Y(Rounded index, float t) {
  return ValueOf(index, [t](const CMotionPath& p) { return p.YPosition(t); });
}
double Speed(Rounded index, float t) {
  return ValueOf(index, [t](const CMotionPath& p) { return p.SpeedAt(t); });
}

// The kind is passed on without a check. Since Kind answers 1 only for a stored 1, any other
// stored value reads back as 0.
void SetKind(Rounded index, Rounded kind) {
  if (CMotionPath* p = Path_Get(index)) p->SetKind(kind);
}
void SetClosed(Rounded index, HalfFlag closed) {
  if (CMotionPath* p = Path_Get(index)) p->SetClosed(closed);
}
// No limit is applied at this level; a range for the precision would have to be kept by
// CMotionPath itself.
void SetPrecision(Rounded index, Rounded precision) {
  if (CMotionPath* p = Path_Get(index)) p->SetPrecision(precision);
}

// A missing path is reported and leaves the result alone.
void Duplicate(arg::Result result, Rounded index) {
  // Leaving before Return is reached is what keeps the result untouched.
  if (!Path_Exists(index))
    return Error_ReportRuntime(ErrorSeverity::kError, "Trying to duplicate non-existing path.");
  Return(result, Path_Duplicate(index));
}

// Testing and copying are one call here: a false from Path_Assign is the only sign of failure, so
// the message is the same whichever argument was refused.
void Assign(Rounded destination, Rounded source) {
  if (!Path_Assign(destination, source)) Error_ReportRuntime(ErrorSeverity::kError, "Error assigning a path.");
}

void Append(Rounded index, Rounded appendedIndex) {
  // The path that grows is looked up first, so when both indices are missing only the first
  // message is reported.
  CMotionPath* path = Path_Get(index);
  if (!path) return Error_ReportRuntime(ErrorSeverity::kError, "Appending to non-existing path.");
  const CMotionPath* appended = Path_Get(appendedIndex);
  if (!appended) return Error_ReportRuntime(ErrorSeverity::kError, "Appending a non-existing path.");
  // With equal indices both pointers name the same object, so Append is then given the path it is
  // called on.
  path->Append(appended);
}

// False means either a missing path, which is also reported, or a refusal by Path_Delete, which is
// passed on without a message.
bool Delete(Rounded index) {
  if (!Path_Exists(index)) {
    Error_ReportRuntime(ErrorSeverity::kError, "Trying to delete non-existing path.");
    return false;
  }
  return Path_Delete(index);
}

// From here on a missing path is skipped silently, unlike in Append and Delete.
void AddPoint(Rounded index, float x, float y, float speed) {
  if (CMotionPath* p = Path_Get(index)) p->AddPoint(x, y, speed);
}
void InsertPoint(Rounded index, Rounded n, float x, float y, float speed) {
  if (CMotionPath* p = Path_Get(index)) p->InsertPoint(n, x, y, speed);
}
void ChangePoint(Rounded index, Rounded n, float x, float y, float speed) {
  if (CMotionPath* p = Path_Get(index)) p->ChangePoint(n, x, y, speed);
}
void DeletePoint(Rounded index, Rounded n) {
  if (CMotionPath* p = Path_Get(index)) p->DeletePoint(n);
}
void ClearPoints(Rounded index) {
  if (CMotionPath* p = Path_Get(index)) p->Clear();
}
void Reverse(Rounded index) {
  if (CMotionPath* p = Path_Get(index)) p->Reverse();
}
void Mirror(Rounded index) {
  if (CMotionPath* p = Path_Get(index)) p->Mirror();
}
void Flip(Rounded index) {
  if (CMotionPath* p = Path_Get(index)) p->Flip();
}
void Rotate(Rounded index, float degrees) {
  if (CMotionPath* p = Path_Get(index)) p->Rotate(degrees);
}
void Rescale(Rounded index, float sx, float sy) {
  if (CMotionPath* p = Path_Get(index)) p->Rescale(sx, sy);
}
void Shift(Rounded index, float dx, float dy) {
  if (CMotionPath* p = Path_Get(index)) p->Shift(dx, dy);
}

}  // namespace path_builtins_local
}  // namespace

void Path_RegisterResourceFunctions() {
  using namespace path_builtins_local;
  // Being static, the table is built once, on the first call, and outlives it. Bind takes the
  // argument types from the function's own signature, so reordering parameters above changes what
  // scripts must pass. BindAs spells the types out for functions declared with plain ones.
  // path_name and path_get_name are two names for one function.
  static const NamedBuiltin kFamily[] = {
      BindAs<Path_GetName, arg::Rounded>("path_name"),
      BindAs<Path_Exists, arg::Rounded>("path_exists"),
      BindAs<Path_GetName, arg::Rounded>("path_get_name"),
      Bind<Length>("path_get_length"),
      Bind<Kind>("path_get_kind"),
      Bind<Closed>("path_get_closed"),
      Bind<Precision>("path_get_precision"),
      Bind<Number>("path_get_number"),
      Bind<PointX>("path_get_point_x"),
      Bind<PointY>("path_get_point_y"),
      Bind<PointSpeed>("path_get_point_speed"),
      Bind<X>("path_get_x"),
      Bind<Y>("path_get_y"),
      Bind<Speed>("path_get_speed"),
      Bind<SetKind>("path_set_kind"),
      Bind<SetClosed>("path_set_closed"),
      Bind<SetPrecision>("path_set_precision"),
      Bind<Path_Add>("path_add"),
      Bind<Duplicate>("path_duplicate"),
      Bind<Assign>("path_assign"),
      Bind<Append>("path_append"),
      Bind<Delete>("path_delete"),
      Bind<AddPoint>("path_add_point"),
      Bind<InsertPoint>("path_insert_point"),
      Bind<ChangePoint>("path_change_point"),
      Bind<DeletePoint>("path_delete_point"),
      Bind<ClearPoints>("path_clear_points"),
      Bind<Reverse>("path_reverse"),
      Bind<Mirror>("path_mirror"),
      Bind<Flip>("path_flip"),
      Bind<Rotate>("path_rotate"),
      Bind<Rescale>("path_rescale"),
      Bind<Shift>("path_shift"),
  };
  BuiltinFamily_Register(kFamily);
}
