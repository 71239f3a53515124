// The mp_grid_ family of the "Game.." group. Every coordinate and cell
// number is rounded; an id naming no grid makes a built-in do nothing.
#include "core/instance_collision.h"
#include "core/instances.h"
#include "core/paths.h"
#include "motion/game_builtins.h"
#include "motion/grids.h"
#include "script/bind.h"
#include "script/errors.h"
#include "script/targets.h"

namespace {

using arg::HalfFlag;
using arg::Rounded;

void ClearAll(Rounded id) {
  if (CGrid* grid = MotionGrid_Get(id)) grid->ClearAll();
}

// Here h and v are column and row numbers, so they reach the grid without any conversion from room
// units.
void ClearCell(Rounded id, Rounded h, Rounded v) {
  if (CGrid* grid = MotionGrid_Get(id)) grid->ClearCell(h, v);
}

void AddCell(Rounded id, Rounded h, Rounded v) {
  if (CGrid* grid = MotionGrid_Get(id)) grid->AddCell(h, v);
}

// Takes room coordinates, unlike ClearCell. In a grid at left 0 with cells 32 wide, x1 = 40 and x2
// = 70 clear columns 1 and 2, whole cells each time.
void ClearRectangle(Rounded id, Rounded x1, Rounded y1, Rounded x2, Rounded y2) {
  if (CGrid* grid = MotionGrid_Get(id)) grid->ClearRectangle(x1, y1, x2, y2);
}

void AddRectangle(Rounded id, Rounded x1, Rounded y1, Rounded x2, Rounded y2) {
  if (CGrid* grid = MotionGrid_Get(id)) grid->AddRectangle(x1, y1, x2, y2);
}

void AddInstances(arg::Self self, arg::Other other, Rounded id, Rounded target, HalfFlag precise) {
  CGrid* grid = MotionGrid_Get(id);
  if (!grid) return;
  // Self and other are settled here from the calling context, because Target_Find below is handed
  // only the target number. When the one asked for is null, nothing is blocked.
  if (target == kInstanceSelf || target == kInstanceOther) {
    if (CObjInstance* one = target == kInstanceSelf ? self.value : other.value) grid->AddInstance(one, precise);
    return;
  }
  Target_Find(target, [&](CObjInstance* i) {
    grid->AddInstance(i, precise);
    return false;  // on to the next
  });
}

// A missing path is reported and leaves the result alone.
void FindPath(arg::Result result, Rounded id, Rounded pathIndex, Rounded xstart, Rounded ystart, Rounded xgoal,
              Rounded ygoal, HalfFlag allowDiagonal) {
  // The grid is looked up before the path, so when both ids are bad the result becomes 0 and no
  // error is reported.
  CGrid* grid = MotionGrid_Get(id);
  if (!grid) return Return(result, 0);
  CMotionPath* path = Path_Get(pathIndex);
  if (!path) return Error_ReportRuntime(ErrorSeverity::kError, "Trying to assign to a non-existing path.");
  // The flag is false when no way exists, and the path then keeps its old points.
  ReturnFlag(result, grid->FindPath(path, xstart, ystart, xgoal, ygoal, allowDiagonal));
}

void Draw(Rounded id) {
  if (CGrid* grid = MotionGrid_Get(id)) grid->Draw();
}

}  // namespace

std::span<const NamedBuiltin> Motion_GridBuiltins() {
  // The table is static because the returned span only points at it. Create and Destroy are bound
  // directly since they take no grid pointer; the other entries go through the wrappers above,
  // which turn an id into a grid first.
  static const NamedBuiltin kEntries[] = {
      BindAs<MotionGrid_Create, Rounded, Rounded, Rounded, Rounded, Rounded, Rounded>("mp_grid_create"),
      BindAs<MotionGrid_Destroy, Rounded>("mp_grid_destroy"),
      Bind<ClearAll>("mp_grid_clear_all"),
      Bind<ClearCell>("mp_grid_clear_cell"),
      Bind<ClearRectangle>("mp_grid_clear_rectangle"),
      Bind<AddCell>("mp_grid_add_cell"),
      Bind<AddRectangle>("mp_grid_add_rectangle"),
      Bind<AddInstances>("mp_grid_add_instances"),
      Bind<FindPath>("mp_grid_path"),
      Bind<Draw>("mp_grid_draw"),
  };
  return kEntries;
}
