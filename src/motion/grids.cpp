/*
 * Keeps the numbered table of motion grids and finds ways through them. A caller creates a grid,
 * looks it up by its id, marks cells blocked or free and then asks for a path. The search uses the
 * cells themselves as its distance map: positive wave numbers spread from the start, are followed
 * back from the goal, and are wiped before the search returns. The queue of cells is one object
 * shared by every grid and reset at the start of a search, so two searches must not overlap.
 */
#include "motion/grids.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "core/instances.h"
#include "core/paths.h"
#include "draw/primitives.h"
#include "motion/game_save.h"
#include "motion/motion.h"
#include "motion/planning.h"
#include "script/errors.h"

namespace {

constexpr uint32_t kBlockedColour = 255;    // red
constexpr uint32_t kFreeColour = 32768;     // dark green
constexpr float kPointSpeed = 100;

// Rounds toward minus infinity, so that points left of or above the grid fall
// in negative cells rather than in cell 0. b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
  // Integer division cuts toward zero, so a negative value with a remainder needs one less: -5 /
  // 32 gives 0, corrected to -1, while -64 / 32 is exactly -2 and stays.
  int64_t q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

// The search's first-in first-out ring of cell indices, kept between searches.
class MotionGridQueue {
 public:
  void Reset() { read_ = write_ = count_ = 0; }
  void Push(int64_t cell) {
    // The empty test must come first: Mask() of an empty buffer wraps to the largest size_t, and
    // the second test would then miss that there is no room. One slot is kept unused, so the ring
    // grows before write_ can catch up with read_.
    if (buffer_.empty() || ((write_ + 1) & Mask()) == read_) Grow();
    buffer_[write_] = cell;
    write_ = (write_ + 1) & Mask();
    ++count_;
  }
  // -1 when empty.
  int64_t Pop() {
    if (count_ == 0) return -1;
    int64_t cell = buffer_[read_];
    read_ = (read_ + 1) & Mask();
    --count_;
    return cell;
  }

 private:
  size_t Mask() const { return buffer_.size() - 1; }
  // Twice the room, the queued cells moved in order to the start.
  void Grow() {
    // Starting at 4096 and doubling keeps the size a power of two, which Mask() relies on to wrap
    // positions with a bitwise and.
    std::vector<int64_t> bigger(buffer_.empty() ? 4096 : buffer_.size() * 2);
    // Unwraps the ring: with 4096 slots and read_ at 4000, entry 96 comes from slot 0.
    for (size_t i = 0; i < count_; ++i) bigger[i] = buffer_[(read_ + i) & Mask()];
    buffer_ = std::move(bigger);
    read_ = 0;
    write_ = count_;
  }

  std::vector<int64_t> buffer_;
  size_t read_ = 0, write_ = 0, count_ = 0;
};

MotionGridQueue g_queue;
// The index is the grid's id; a null entry is a free slot.
std::vector<std::unique_ptr<CGrid>> g_grids;

struct Step {
  int dh, dv;
};
constexpr Step kOrthogonal[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
// The wave's diagonal order, and the trace's.
constexpr Step kWaveDiagonal[] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
// The trace takes the first step that fits, so changing this order can change which of several
// equally short ways is chosen.
constexpr Step kTraceDiagonal[] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};

}  // namespace

CGrid::CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight)
    : left_(left),
      top_(top),
      cellWidth_(cellWidth),
      cellHeight_(cellHeight),
      columns_(columns),
      rows_(rows),
      cells_(size_t(columns) * size_t(rows), kFree) {}

void CGrid::ClearAll() { std::fill(cells_.begin(), cells_.end(), kFree); }

int32_t CGrid::Cell(int32_t h, int32_t v) const { return Inside(h, v) ? cells_[Index(h, v)] : kBlocked; }

void CGrid::SetCell(int32_t h, int32_t v, int32_t value) {
  if (Inside(h, v)) cells_[Index(h, v)] = value;
}

// The corners may come in any order. A rectangle wholly off the grid yields a last index below the
// first, so the callers' loops do nothing: with left 0 and width 32, x from -40 to -5 gives
// columns -2 and -1, cut to first 0 and last -1.
CGrid::Range CGrid::CellRange(int64_t x1, int64_t y1, int64_t x2, int64_t y2) const {
  Range r;
  r.firstColumn = std::max<int64_t>(FloorDiv(std::min(x1, x2) - left_, cellWidth_), 0);
  r.lastColumn = std::min<int64_t>(FloorDiv(std::max(x1, x2) - left_, cellWidth_), columns_ - 1);
  r.firstRow = std::max<int64_t>(FloorDiv(std::min(y1, y2) - top_, cellHeight_), 0);
  r.lastRow = std::min<int64_t>(FloorDiv(std::max(y1, y2) - top_, cellHeight_), rows_ - 1);
  return r;
}

void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
  const Range r = CellRange(x1, y1, x2, y2);
  for (int64_t h = r.firstColumn; h <= r.lastColumn; ++h)
    for (int64_t v = r.firstRow; v <= r.lastRow; ++v) cells_[Index(h, v)] = value;
}

void CGrid::AddInstance(CObjInstance* instance, bool precise) {
  instance->EnsureBoundingBox();
  const Range r = CellRange(instance->bbox_left, instance->bbox_top, instance->bbox_right, instance->bbox_bottom);
  for (int64_t h = r.firstColumn; h <= r.lastColumn; ++h) {
    for (int64_t v = r.firstRow; v <= r.lastRow; ++v) {
      int32_t& cell = cells_[Index(h, v)];
      // A blocked cell cannot become more blocked, so the shape test is skipped.
      if (cell == kBlocked) continue;
      if (!precise) {
        cell = kBlocked;
        continue;
      }
      const float x1 = float(left_ + h * cellWidth_), y1 = float(top_ + v * cellHeight_);
      // The far edge is the cell's own last pixel: a cell 32 wide at 0 is tested over 0 to 31, so
      // it does not share a column with its neighbour.
      const float x2 = float(left_ + (h + 1) * cellWidth_ - 1), y2 = float(top_ + (v + 1) * cellHeight_ - 1);
      if (instance->CollidesWithRectangle(x1, y1, x2, y2, true)) cell = kBlocked;
    }
  }
}

bool CGrid::CellOf(int32_t x, int32_t y, int64_t* h, int64_t* v) const {
  const int64_t dx = int64_t(x) - left_, dy = int64_t(y) - top_;
  // Negative offsets must be refused before the division, which would put -5 / 32 in cell 0. The
  // far edge is outside: with 10 columns of 32, an offset of 319 is in column 9 and 320 is off the
  // grid.
  if (dx < 0 || dy < 0 || dx >= int64_t(cellWidth_) * columns_ || dy >= int64_t(cellHeight_) * rows_) return false;
  *h = dx / cellWidth_;
  *v = dy / cellHeight_;
  return true;
}

bool CGrid::CanStep(int64_t h, int64_t v, int dh, int dv) const {
  // The side cells of a diagonal lie inside whenever its target does, so this one check covers the
  // unchecked reads below. Whether the target itself is blocked is left to the callers, which
  // compare its value.
  if (!Inside(h + dh, v + dv)) return false;
  if (dh == 0 || dv == 0) return true;
  // Not past the corner of a blocked cell.
  return cells_[Index(h + dh, v)] != kBlocked && cells_[Index(h, v + dv)] != kBlocked;
}

bool CGrid::FindPath(CMotionPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                     bool allowdiag) {
  if (!path) return false;
  g_queue.Reset();
  int64_t sh, sv, gh, gv;
  // Both ends are checked before a cell is numbered, so these early returns leave no wave numbers
  // to wipe.
  if (!CellOf(xstart, ystart, &sh, &sv) || cells_[Index(sh, sv)] == kBlocked) return false;
  if (!CellOf(xgoal, ygoal, &gh, &gv) || cells_[Index(gh, gv)] == kBlocked) return false;

  // Breadth first: a cell's value is one more than its distance from the
  // start in steps.
  const int64_t start = int64_t(Index(sh, sv)), goal = int64_t(Index(gh, gv));
  // The start counts as 1 because 0 means free; with 0 the wave would enter it again.
  cells_[size_t(start)] = 1;
  g_queue.Push(start);
  bool found = false;
  for (int64_t at; (at = g_queue.Pop()) >= 0;) {
    if (at == goal) {
      found = true;
      break;
    }
    // Undoes Index(): with 10 rows, cell 34 is column 3, row 4.
    const int64_t h = at / rows_, v = at % rows_;
    const int32_t wave = cells_[size_t(at)] + 1;
    auto visit = [&](const Step& s) {
      if (!CanStep(h, v, s.dh, s.dv)) return;
      int32_t& next = cells_[Index(h + s.dh, v + s.dv)];
      // Turns away blocked cells (-1) and those already numbered. The first wave to arrive is the
      // shortest, and numbering before the push queues a cell at most once.
      if (next != kFree) return;
      next = wave;
      g_queue.Push(int64_t(Index(h + s.dh, v + s.dv)));
    };
    for (const Step& s : kOrthogonal) visit(s);
    // A diagonal counts as one step like a straight one, so the search minimises the number of
    // steps, not the length in pixels.
    if (allowdiag)
      for (const Step& s : kWaveDiagonal) visit(s);
  }

  if (found) {
    // Gathered from the goal back, then set in one go: a recompute per
    // point would cost the square of a long way's length.
    std::vector<PathPoint> way{{float(xgoal), float(ygoal), kPointSpeed}};
    int64_t h = gh, v = gv;
    while (h != sh || v != sv) {
      // Each move goes to a cell numbered one lower: a goal numbered 4 leads through 3 and 2 to
      // the start at 1.
      const int32_t want = cells_[Index(h, v)] - 1;
      auto down = [&](const Step& s) {
        if (!CanStep(h, v, s.dh, s.dv) || cells_[Index(h + s.dh, v + s.dv)] != want) return false;
        h += s.dh;
        v += s.dv;
        return true;
      };
      // The test itself moves h and v, and any_of stops at the first success, so one step at most
      // is taken. Diagonals are tried only when no straight step leads down.
      bool moved = std::any_of(std::begin(kOrthogonal), std::end(kOrthogonal), down);
      if (!moved && allowdiag) moved = std::any_of(std::begin(kTraceDiagonal), std::end(kTraceDiagonal), down);
      if (!moved) break;  // cannot happen: every reached cell has a way back
      // The start cell's centre is left out, as the exact start point is added after the loop.
      // With start and goal in one cell, the way is just those two points.
      if (h == sh && v == sv) break;
      way.push_back({float(left_ + h * cellWidth_ + cellWidth_ / 2), float(top_ + v * cellHeight_ + cellHeight_ / 2),
                     kPointSpeed});
    }
    way.push_back({float(xstart), float(ystart), kPointSpeed});
    std::reverse(way.begin(), way.end());
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->SetPoints(std::move(way));
  }
  // Needed after a failed search too: leftover numbers would look like visited cells and close
  // them to the next search. Blocked cells are negative and stay.
  for (int32_t& cell : cells_)
    if (cell > 0) cell = kFree;
  return found;
}

void CGrid::Draw() const {
  for (int64_t h = 0; h < columns_; ++h) {
    for (int64_t v = 0; v < rows_; ++v) {
      const uint32_t colour = cells_[Index(h, v)] == kBlocked ? kBlockedColour : kFreeColour;
      Draw_RectangleColour(float(left_ + h * cellWidth_), float(top_ + v * cellHeight_),
                           float(left_ + (h + 1) * cellWidth_), float(top_ + (v + 1) * cellHeight_), colour, colour,
                           colour, colour, false);
    }
  }
}

int MotionGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                      int32_t cellHeight) {
  auto refuse = [](const std::string& why) {
    Error_ReportRuntime(ErrorSeverity::kError, ("mp_grid_create: " + why).c_str());
    return -1;
  };
  if (cellWidth < 1 || cellHeight < 1) return refuse("the cell width and height must be at least 1");
  if (columns < 0 || rows < 0) return refuse("the numbers of cells must not be negative");
  // Multiplied in 64 bits, as two large 32-bit counts would overflow. Zero columns or rows pass,
  // giving a grid without cells.
  const int64_t cells = int64_t(columns) * rows;
  if (cells > kMotionGridMaxCells) {
    return refuse("a grid of " + std::to_string(columns) + " x " + std::to_string(rows) + " cells is too large");
  }
  std::unique_ptr<CGrid> grid;
  try {
    grid = std::make_unique<CGrid>(left, top, columns, rows, cellWidth, cellHeight);
  } catch (const std::bad_alloc&) {
    return refuse("no memory for a grid of " + std::to_string(columns) + " x " + std::to_string(rows) + " cells");
  }
  // The lowest free slot is reused, so an id kept after its grid was destroyed may later name a
  // different grid.
  auto empty = std::find(g_grids.begin(), g_grids.end(), nullptr);
  if (empty == g_grids.end()) empty = g_grids.insert(g_grids.end(), nullptr);
  *empty = std::move(grid);
  return int(empty - g_grids.begin());
}

CGrid* MotionGrid_Get(int id) {
  // The sign is tested first because a negative id cast to size_t becomes huge. A freed slot also
  // gives null.
  if (id < 0 || size_t(id) >= g_grids.size()) return nullptr;
  return g_grids[size_t(id)].get();
}

void MotionGrid_Destroy(int id) {
  // Only the slot is emptied; erasing it would shift the ids of the grids after it.
  if (MotionGrid_Get(id)) g_grids[size_t(id)].reset();
}

void MotionGrid_FreeAll() { g_grids.clear(); }

void Motion_Reset() {
  MotionGrid_FreeAll();
  Motion_ResetPotentialSettings();
  GameSave_Reset();
}
