// The ds_grid_* built-ins, and the switch between the checking and the fast
// handlers of ds_grid_set and ds_grid_get.
#include <cstdio>
#include <cstring>

#include "ds/builtin_helpers.h"
#include "ds/ds.h"
#include "ds/ds_builtins.h"
#include "ds/grid.h"
#include "script/console.h"
#include "script/errors.h"
#include "script/function_registry.h"

namespace {
namespace grid_builtins_local {

using arg::Result;
using arg::Rounded;
using Grid = DSBuiltins<CDS_Grid, eDS_Grid>;

// --- size and whole-grid operations ---

double Create(Rounded width, Rounded height) {
  const int id = DS_CreateGrid(width, height);
  if (id < 0) {
    char message[128];
    std::snprintf(message, sizeof message, "Error: Can not create a grid of size [%d,%d] - too many cells",
                  int32_t(width), int32_t(height));
    Error_ReportRuntime(ErrorSeverity::kError, message);
  }
  return id;
}

void Resize(Rounded id, Rounded width, Rounded height) {
  CDS_Grid* grid = Grid::Named(id);
  if (!grid) return;
  if (width <= 0 || height <= 0) {
    Error_ReportRuntime(ErrorSeverity::kFatal, "Error: Can not resize a grid with a dimension of 0\n");
    return;
  }
  if (int64_t(width) * height > kMaxGridCells) {
    char message[128];
    std::snprintf(message, sizeof message, "Error: Can not resize a grid to size [%d,%d] - too many cells",
                  int32_t(width), int32_t(height));
    Error_ReportRuntime(ErrorSeverity::kError, message);
    return;
  }
  grid->Resize(width, height);
}

double Width(Rounded id) {
  CDS_Grid* grid = Grid::Named(id);
  return grid ? grid->Width() : 0;
}

double Height(Rounded id) {
  CDS_Grid* grid = Grid::Named(id);
  return grid ? grid->Height() : 0;
}

void Clear(Rounded id, const ScriptValue& value) {
  if (CDS_Grid* grid = Grid::Named(id)) grid->Clear(&value);
}

void Shuffle(Rounded id) {
  if (CDS_Grid* grid = Grid::Named(id)) grid->Shuffle();
}

void Write(Result result, Rounded id) {
  if (CDS_Grid* grid = Grid::Named(id)) DS_ReturnText(result, "ds_grid_write", grid->Write());
}

void Read(Rounded id, const char* text) {
  if (CDS_Grid* grid = Grid::Named(id)) grid->Read(text);
}

void Sort(arg::Count count, const ScriptValue& id, const ScriptValue& column, const ScriptValue& ascending) {
  // Only exactly three real arguments sort; anything else is silently nothing.
  if (count != 3 || !id.IsReal() || !column.IsReal() || !ascending.IsReal()) return;
  if (CDS_Grid* grid = Grid::Named(ReadTruncated(id))) grid->Sort(ReadTruncated(column), ReadFlag(ascending));
}

// --- single cells ---

// A cell outside the grid prints a line ("reading" or "writing"). The fast
// form of ds_grid_set and ds_grid_get skips it and the report of a bad id,
// yet neither ever touches memory outside a live grid. A reading gives
// real 0 here, so the caller keeps no result across the call.
[[gnu::cold, gnu::noinline]] void ReportOutside(int32_t id, const CDS_Grid* grid, int32_t x, int32_t y,
                                                const char* access, ScriptValue* zero = nullptr) {
  g_OutputConsole->Output("Grid %d, index out of bounds %s [%d,%d] - size is [%d,%d]\n", id, access, x, y,
                          grid->Width(), grid->Height());
  if (zero) Return(zero, 0);
}

// The cell a checking single-cell built-in addresses, or null after the report.
ScriptValue* CellAt(int32_t id, int32_t x, int32_t y, const char* access) {
  CDS_Grid* grid = Grid::Named(id);
  if (!grid) return nullptr;
  if (grid->Inside(x, y)) return grid->Cell(x, y);
  ReportOutside(id, grid, x, y, access);
  return nullptr;
}

// Get and set find the cell themselves: through CellAt's pointer the
// compiler would test it for null once more.
template <bool kChecked>
void Set(Rounded id, Rounded x, Rounded y, const ScriptValue& value) {
  CDS_Grid* grid = kChecked ? Grid::Named(id) : DS_GetAs<CDS_Grid>(eDS_Grid, id);
  if (!grid) [[unlikely]]
    return;
  if (!grid->Inside(x, y)) [[unlikely]] {
    if (kChecked) ReportOutside(id, grid, x, y, "writing");
    return;
  }
  ScriptValue* cell = grid->Cell(x, y);
  if (cell->kind == kKindReal && value.kind == kKindReal)
    cell->real = value.real;  // the common case, without a call
  else ScriptValue_Copy(cell, &value);
}

// A cell outside gives real 0; a bad id leaves the result (checking) or
// gives real 0 too (fast).
template <bool kChecked>
void Get(Result result, Rounded id, Rounded x, Rounded y) {
  CDS_Grid* grid = kChecked ? Grid::Named(id) : DS_GetAs<CDS_Grid>(eDS_Grid, id);
  if (!grid) [[unlikely]] {
    if (!kChecked) Return(result, 0);
    return;
  }
  if (!grid->Inside(x, y)) [[unlikely]] {
    if (kChecked) return ReportOutside(id, grid, x, y, "reading", result);
    return Return(result, 0);
  }
  DS_ReturnCopy(result, grid->Cell(x, y));
}

void SetPre(Result result, Rounded id, Rounded x, Rounded y, const ScriptValue& value) {
  if (ScriptValue* cell = CellAt(id, x, y, "writing")) {
    ScriptValue_Copy(cell, &value);
    DS_ReturnCopy(result, cell);
  }
}

void SetPost(Result result, Rounded id, Rounded x, Rounded y, const ScriptValue& value) {
  if (ScriptValue* cell = CellAt(id, x, y, "writing")) {
    DS_ReturnCopy(result, cell);
    ScriptValue_Copy(cell, &value);
  }
}

// A number onto a number cell in line; every call left is made last, so
// the usual add or multiply saves no registers.
template <int kOp>
void CellOp(Rounded id, Rounded x, Rounded y, const ScriptValue& value) {
  static_assert(kOp == eGridOp_Add || kOp == eGridOp_Multiply);
  CDS_Grid* grid = DS_GetAs<CDS_Grid>(eDS_Grid, id);
  if (!grid) [[unlikely]]
    return DS_ReportMissing();
  if (!grid->Inside(x, y)) [[unlikely]]
    return ReportOutside(id, grid, x, y, "writing");
  ScriptValue* cell = grid->Cell(x, y);
  if (!cell->IsReal() || !value.IsReal()) return DS_ApplyOp(kOp, cell, &value);
  if (kOp == eGridOp_Add) cell->real += value.real;
  else cell->real *= value.real;
}

// --- regions and disks ---
// A region is x1, y1, x2, y2; a disk xm, ym, r as reals.

template <int kOp>
void ApplyOp(CDS_Grid* grid, const GridArea& area, const ScriptValue& value) {
  grid->Visit(area, [&value](int64_t, int64_t, ScriptValue& cell) {
    DS_ApplyOp(kOp, &cell, &value);
    return false;
  });
}

template <int kOp>
void RegionOp(Rounded id, Rounded x1, Rounded y1, Rounded x2, Rounded y2, const ScriptValue& value) {
  if (CDS_Grid* grid = Grid::Named(id)) ApplyOp<kOp>(grid, grid->Region(x1, y1, x2, y2), value);
}

template <int kOp>
void DiskOp(Rounded id, double xm, double ym, double r, const ScriptValue& value) {
  if (CDS_Grid* grid = Grid::Named(id)) ApplyOp<kOp>(grid, grid->Disk(xm, ym, r), value);
}

template <int kOp>
void GridRegionOp(Rounded destination, Rounded source, Rounded x1, Rounded y1, Rounded x2, Rounded y2, Rounded x,
                  Rounded y) {
  CDS_Grid* to = Grid::Named(destination);
  CDS_Grid* from = to ? Grid::Named(source) : nullptr;
  if (!from) return;
  DS_GridRegionOp(to, from, x1, y1, x2, y2, x, y, kOp);
}

// The statistics and searches over a region or a disk.
enum class Stat { kSum, kMean, kMax, kMin };
enum class Found { kExists, kX, kY };

// The first cell in scan order fixes the kind; later cells of that kind
// replace it when larger (or smaller): reals plainly, strings bytewise.
bool Beats(const ScriptValue& cell, const ScriptValue& best, bool max) {
  if (cell.kind != best.kind) return false;
  if (cell.IsReal()) return max ? cell.real > best.real : cell.real < best.real;
  if (cell.IsString()) {
    const int c = std::strcmp(cell.Text(), best.Text());
    return max ? c > 0 : c < 0;
  }
  return false;
}

template <Stat kStat>
void ReturnStat(ScriptValue* result, CDS_Grid* grid, const GridArea& area) {
  if constexpr (kStat == Stat::kSum || kStat == Stat::kMean) {
    double sum = 0;
    int64_t count = 0;
    grid->Visit(area, [&](int64_t, int64_t, const ScriptValue& cell) {
      if (cell.IsReal()) sum += cell.real, ++count;
      return false;
    });
    Return(result, kStat == Stat::kSum ? sum : (count ? sum / double(count) : 0));
  } else {
    const ScriptValue* best = nullptr;
    grid->Visit(area, [&](int64_t, int64_t, const ScriptValue& cell) {
      if (!best || Beats(cell, *best, kStat == Stat::kMax)) best = &cell;
      return false;
    });
    DS_ReturnStored(result, best);
  }
}

template <Stat kStat>
void RegionStat(Result result, Rounded id, Rounded x1, Rounded y1, Rounded x2, Rounded y2) {
  if (CDS_Grid* grid = Grid::Named(id)) ReturnStat<kStat>(result, grid, grid->Region(x1, y1, x2, y2));
}

template <Stat kStat>
void DiskStat(Result result, Rounded id, double xm, double ym, double r) {
  if (CDS_Grid* grid = Grid::Named(id)) ReturnStat<kStat>(result, grid, grid->Disk(xm, ym, r));
}

template <Found kFound>
double Find(CDS_Grid* grid, const GridArea& area, const ScriptValue& value) {
  int64_t fx = 0, fy = 0;
  const bool found = grid->Visit(area, [&](int64_t x, int64_t y, const ScriptValue& cell) {
    if (DS_CompareValues(&cell, &value) != 0) return false;
    fx = x, fy = y;
    return true;
  });
  return kFound == Found::kExists ? (found ? 1 : 0) : double(kFound == Found::kX ? fx : fy);
}

template <Found kFound>
void RegionFind(Result result, Rounded id, Rounded x1, Rounded y1, Rounded x2, Rounded y2,
                const ScriptValue& value) {
  if (CDS_Grid* grid = Grid::Named(id)) Return(result, Find<kFound>(grid, grid->Region(x1, y1, x2, y2), value));
}

template <Found kFound>
void DiskFind(Result result, Rounded id, double xm, double ym, double r, const ScriptValue& value) {
  if (CDS_Grid* grid = Grid::Named(id)) Return(result, Find<kFound>(grid, grid->Disk(xm, ym, r), value));
}

const NamedBuiltin kGridBuiltins[] = {
    Bind<Create>("ds_grid_create"),
    Bind<Grid::Destroy>("ds_grid_destroy"),
    Bind<Grid::Copy>("ds_grid_copy"),
    Bind<Resize>("ds_grid_resize"),
    Bind<Width>("ds_grid_width"),
    Bind<Height>("ds_grid_height"),
    Bind<Clear>("ds_grid_clear"),
    Bind<Set<true>>("ds_grid_set"),
    Bind<SetPre>("ds_grid_set_pre"),
    Bind<SetPost>("ds_grid_set_post"),
    Bind<CellOp<eGridOp_Add>>("ds_grid_add"),
    Bind<CellOp<eGridOp_Multiply>>("ds_grid_multiply"),
    Bind<RegionOp<eGridOp_Set>>("ds_grid_set_region"),
    Bind<RegionOp<eGridOp_Add>>("ds_grid_add_region"),
    Bind<RegionOp<eGridOp_Multiply>>("ds_grid_multiply_region"),
    Bind<DiskOp<eGridOp_Set>>("ds_grid_set_disk"),
    Bind<DiskOp<eGridOp_Add>>("ds_grid_add_disk"),
    Bind<DiskOp<eGridOp_Multiply>>("ds_grid_multiply_disk"),
    Bind<GridRegionOp<eGridOp_Set>>("ds_grid_set_grid_region"),
    Bind<GridRegionOp<eGridOp_Add>>("ds_grid_add_grid_region"),
    Bind<GridRegionOp<eGridOp_Multiply>>("ds_grid_multiply_grid_region"),
    Bind<Get<true>>("ds_grid_get"),
    Bind<RegionStat<Stat::kSum>>("ds_grid_get_sum"),
    Bind<RegionStat<Stat::kMax>>("ds_grid_get_max"),
    Bind<RegionStat<Stat::kMin>>("ds_grid_get_min"),
    Bind<RegionStat<Stat::kMean>>("ds_grid_get_mean"),
    Bind<DiskStat<Stat::kSum>>("ds_grid_get_disk_sum"),
    Bind<DiskStat<Stat::kMax>>("ds_grid_get_disk_max"),
    Bind<DiskStat<Stat::kMin>>("ds_grid_get_disk_min"),
    Bind<DiskStat<Stat::kMean>>("ds_grid_get_disk_mean"),
    Bind<RegionFind<Found::kExists>>("ds_grid_value_exists"),
    Bind<RegionFind<Found::kX>>("ds_grid_value_x"),
    Bind<RegionFind<Found::kY>>("ds_grid_value_y"),
    Bind<DiskFind<Found::kExists>>("ds_grid_value_disk_exists"),
    Bind<DiskFind<Found::kX>>("ds_grid_value_disk_x"),
    Bind<DiskFind<Found::kY>>("ds_grid_value_disk_y"),
    Bind<Shuffle>("ds_grid_shuffle"),
    Bind<Write>("ds_grid_write"),
    Bind<Read>("ds_grid_read"),
    Bind<Sort>("ds_grid_sort"),
};

}  // namespace grid_builtins_local
}  // namespace

std::span<const NamedBuiltin> DS_GridBuiltins() { return grid_builtins_local::kGridBuiltins; }

void DS_SetGridAccessChecked(bool checked) {
  using namespace grid_builtins_local;
  // Both forms read alike, so the declared counts stay true; neither runs code or writes a variable.
  for (const NamedBuiltin& e : {checked ? Bind<Set<true>>("ds_grid_set") : Bind<Set<false>>("ds_grid_set"),
                                checked ? Bind<Get<true>>("ds_grid_get") : Bind<Get<false>>("ds_grid_get")})
    FunctionRegistry_Replace(e.name, e.handler, e.direct, true);
}
