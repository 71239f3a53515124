/*
 * Checks how the profiler records nested markers in a frame, derives frame rates from them and
 * switches its overlay by mouse gestures. Beginning a frame opens the "Total" marker, sections and
 * markers nest inside it, and ending the frame closes what is open and updates the statistics.
 * Timing comes from a fake clock that the tests move, so lengths and rates are exact. Two tests
 * run the real game step to see which sections it opens. The overlay tests send mouse releases and
 * read g_ProfilerOverlayFlags.
 */
#include "runner/profiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/rooms.h"
#include "core/run_state.h"
#include "graphics/textures.h"
#include "runner/game_step.h"
#include "unit/graphics/graphics_fixture.h"
#include "unit/world_reset.h"

namespace {

// A clock that moves by a set step at every read.
uint64_t g_profilerNow = 0;
// While this is 0 the clock stands still unless a test moves g_profilerNow itself.
uint64_t g_profilerTick = 0;
// Returns the time before advancing it: with now 1000 and a tick of 7, two reads give 1000 and
// 1007.
uint64_t ProfilerFakeClock() {
  uint64_t now = g_profilerNow;
  g_profilerNow += g_profilerTick;
  return now;
}

class Profiler : public RoomWorldTest {
 protected:
  void SetUp() override {
    RoomWorldTest::SetUp();
    g_profilerNow = 1000;
    g_profilerTick = 0;
    Profiler_SetClock(ProfilerFakeClock);
    g_ProfilerOverlayFlags = 0;
  }
  void TearDown() override {
    Profiler_SetClock(nullptr);
    g_ProfilerOverlayFlags = 0;
    RoomWorldTest::TearDown();
  }
};

// Gives the first marker with this name, or null if the frame recorded none.
const ProfilerMarker* FindMarker(const char* name) {
  for (int i = 0; i < Profiler_MarkerCount(); ++i)
    if (std::strcmp(Profiler_Marker(i)->name, name) == 0) return Profiler_Marker(i);
  return nullptr;
}

uint64_t MarkerLength(const ProfilerMarker* m) { return m->end - m->start; }

// With one read at each open and close, a section lasts 1007 (its 1000 of work and one tick) and
// five gaps of 7 remain: before, between and after the four sections. "Total" is then 4 * 1007 +
// 35 = 4063.
TEST_F(Profiler, SectionsAddUpToTheFrameWithinOneClockTick) {
  g_profilerTick = 7;
  Profiler_BeginFrame();
  const char* names[] = {"IO&Vesk", "Update", "Draw", "Scroll"};
  for (const char* name : names) {
    ProfilerSection s(0xFF00FF00u, name);
    // The section closes when s leaves the scope, so this time falls inside it.
    g_profilerNow += 1000;  // the section's own work
  }
  Profiler_EndFrame();
  ASSERT_EQ(Profiler_MarkerCount(), 5);
  const ProfilerMarker* total = FindMarker("Total");
  ASSERT_NE(total, nullptr);
  uint64_t sum = 0;
  for (const char* name : names) {
    const ProfilerMarker* m = FindMarker(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_GE(m->start, total->start);
    EXPECT_LE(m->end, total->end);
    sum += MarkerLength(m);
  }
  // Only the reads between sections fall outside them: one tick each.
  EXPECT_LE(MarkerLength(total) - sum, (std::size(names) + 1) * g_profilerTick);
  // The clock counts microseconds, so the rate is a million divided by the length of the frame.
  EXPECT_FLOAT_EQ(Profiler_Stats().fps_real, float(1000000.0 / double(MarkerLength(total))));
  EXPECT_FLOAT_EQ(g_Run.fps_real, Profiler_Stats().fps_real);
  EXPECT_FALSE(Profiler_FrameOpen());
}

TEST_F(Profiler, AFrameCountsItsTextureChangesFromZero) {
  gfx::RecordingDevice device;
  GraphicsState_Reset(&device);
  TextureD3D a, b;
  a.texture = 1;
  b.texture = 2;
  // These two changes come before the frame and must not show in its count. They leave b on the
  // stage, so setting a below is a real change.
  TextureD3D_SetStage(0, &a);
  TextureD3D_SetStage(0, &b);
  Profiler_BeginFrame();
  EXPECT_EQ(Texture_ChangeCount(), 0);
  TextureD3D_SetStage(0, &a);
  TextureD3D_SetStage(0, &a);  // the same texture again is no change
  TextureD3D_SetStage(0, &b);
  EXPECT_EQ(Texture_ChangeCount(), 2);
  // Done while the device and the textures, locals of this test, still exist.
  GraphicsState_Clear();
}

// The tick is 0 here, so each frame starts and ends at the same time and a plain division by its
// length would give infinity.
TEST_F(Profiler, AZeroLengthFrameGivesAFiniteRate) {
  for (int frame = 0; frame < 120; ++frame) {
    Profiler_BeginFrame();
    Profiler_EndFrame();
    ASSERT_TRUE(std::isfinite(Profiler_Stats().fps_real));
    ASSERT_GT(Profiler_Stats().fps_real, 0.0f);
  }
  // Past the first 100 frames the statistics take the frames in.
  EXPECT_GT(Profiler_Stats().max_fps, 0);
  EXPECT_GT(Profiler_Stats().avg_fps, 0);
  EXPECT_TRUE(std::isfinite(g_Run.fps_real));
}

// A frame reads the clock at its begin and its end, so it lasts 10000 microseconds, which makes
// 1000000 / 10000 = 100 frames per second. After 101 frames the figures are still 0; the next one
// fills them.
TEST_F(Profiler, StatisticsIgnoreTheFirstHundredFrames) {
  g_profilerTick = 10000;  // each read 10 ms on
  for (int frame = 0; frame < 101; ++frame) {
    Profiler_BeginFrame();
    Profiler_EndFrame();
  }
  EXPECT_EQ(Profiler_Stats().max_fps, 0);
  EXPECT_EQ(Profiler_Stats().min_fps, 0);
  Profiler_BeginFrame();
  Profiler_EndFrame();
  EXPECT_EQ(Profiler_Stats().max_fps, 100);
  EXPECT_EQ(Profiler_Stats().min_fps, 100);
}

TEST_F(Profiler, MarkersPastTheTableAreNotRecordedAndTheirClosesOnlyPop) {
  Profiler_BeginFrame();
  // "Total" holds the first slot, so eleven of these begins find the table full. The ten closes
  // below use up ten of them.
  for (int i = 0; i < kProfilerMaxMarkers + 10; ++i) Profiler_BeginMarker(0xFFFFFFFFu, "deep");
  EXPECT_EQ(Profiler_MarkerCount(), kProfilerMaxMarkers);
  for (int i = 0; i < 10; ++i) Profiler_EndMarker();
  // The recorded ones are all still open: the extra closes took none.
  EXPECT_EQ(Profiler_OpenMarkers(), kProfilerMaxMarkers);
  // One close pops the last unrecorded marker, the next ones empty the table, and the last four
  // find nothing open and must do no harm.
  for (int i = 0; i < kProfilerMaxMarkers + 5; ++i) Profiler_EndMarker();
  EXPECT_EQ(Profiler_OpenMarkers(), 0);
  Profiler_EndFrame();
}

TEST_F(Profiler, AMarkerOutsideAFrameOpensOne) {
  Profiler_BeginMarker(0xFF123456u, "early");
  EXPECT_TRUE(Profiler_FrameOpen());
  ASSERT_EQ(Profiler_MarkerCount(), 2);
  EXPECT_STREQ(Profiler_Marker(0)->name, "Total");
  // Ending the frame also closes "early", which was never closed by hand.
  Profiler_EndFrame();
  EXPECT_EQ(Profiler_OpenMarkers(), 0);
}

TEST_F(Profiler, TheStepsEarlyReturnClosesItsSection) {
  CGameRoom room;
  g_Run.room = &room;
  g_Run.new_room = 0;  // a room change asked for: the step stops after the begin step
  g_profilerTick = 5;
  Profiler_BeginFrame();
  Run_GameStep();
  EXPECT_EQ(Profiler_OpenMarkers(), 1);  // "Total" alone
  const ProfilerMarker* update = FindMarker("Update");
  ASSERT_NE(update, nullptr);
  EXPECT_GT(update->end, update->start);
  EXPECT_EQ(FindMarker("Draw"), nullptr);
  const ProfilerMarker* io = FindMarker("IO&Vesk");
  ASSERT_NE(io, nullptr);
  EXPECT_LE(io->end, update->start);
  Profiler_EndFrame();
  // The room is a local, so the global pointer to it must not outlive the test.
  g_Run.room = nullptr;
  g_Run.new_room = kNewRoomNone;
}

TEST_F(Profiler, AFullStepOpensEachSectionInOrder) {
  CGameRoom room;
  g_Run.room = &room;
  // Even with drawing disabled the step still opens its "Draw" section.
  g_Run.draw_enabled = false;
  g_profilerTick = 5;
  Profiler_BeginFrame();
  Run_GameStep();
  EXPECT_EQ(Profiler_OpenMarkers(), 1);
  Profiler_EndFrame();
  const char* order[] = {"Total", "IO&Vesk", "Update", "Draw", "Scroll"};
  ASSERT_EQ(Profiler_MarkerCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(Profiler_Marker(i)->name, order[i]);
  // Starts at 2 because marker 0, "Total", encloses the others and ends after them.
  for (int i = 2; i < 5; ++i) EXPECT_GE(Profiler_Marker(i)->start, Profiler_Marker(i - 1)->end);
  g_Run.room = nullptr;
}

// Reset comes while the frame and a marker are open, so it has to drop them without any close.
TEST_F(Profiler, ResetForgetsTheRun) {
  Profiler_BeginFrame();
  Profiler_BeginMarker(0xFFFFFFFFu, "x");
  Profiler_Reset();
  EXPECT_FALSE(Profiler_FrameOpen());
  EXPECT_EQ(Profiler_MarkerCount(), 0);
  EXPECT_EQ(Profiler_OpenMarkers(), 0);
  EXPECT_EQ(Profiler_Stats().frames, 0);
}

}  // namespace

namespace {

constexpr int kScreenW = 400, kScreenH = 300;

// The centre of a cell of the 10 x 10 gesture grid.
void ReleaseInCell(int column, int row) {
  // A cell measures 40 x 30 pixels on this screen, so column 9, row 9 gives the point (365, 275).
  Profiler_HandleRelease(column * kScreenW / 10 + 5, row * kScreenH / 10 + 5, kScreenW, kScreenH);
}

void OpenTextOverlay() {
  // The corners clockwise from the top left and back to it, then the middle twice.
  const int cells[][2] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}, {0, 0}, {5, 5}, {5, 5}};
  for (auto& c : cells) ReleaseInCell(c[0], c[1]);
}

TEST_F(Profiler, TheGestureOpensTheTextOverlayAndAStrayClickStartsItAgain) {
  OpenTextOverlay();
  EXPECT_EQ(g_ProfilerOverlayFlags, kOverlayText);
  // Cleared by hand so that the broken sequence below cannot pass on the first one's result.
  g_ProfilerOverlayFlags = 0;
  const int cells[][2] = {{0, 0}, {9, 0}, {5, 5}, {9, 9}, {0, 9}, {0, 0}, {5, 5}, {5, 5}};
  for (auto& c : cells) ReleaseInCell(c[0], c[1]);
  EXPECT_EQ(g_ProfilerOverlayFlags, 0);
}

// The second gesture is entered with the text overlay already open, and adds its own flag to the
// one that is set.
TEST_F(Profiler, TheSecondGestureShowsTheSwitchWhichTogglesTheGraph) {
  OpenTextOverlay();
  const int cells[][2] = {{9, 9}, {0, 9}, {0, 0}, {9, 0}, {5, 5}, {0, 0}, {9, 9}, {5, 5}};
  for (auto& c : cells) ReleaseInCell(c[0], c[1]);
  EXPECT_EQ(g_ProfilerOverlayFlags, kOverlayText | kOverlayFpsSwitch);
  Profiler_HandleRelease(40, 20, kScreenW, kScreenH);  // "FPS : OFF"
  EXPECT_EQ(g_ProfilerOverlayFlags, kOverlayText | kOverlayFpsSwitch | kOverlayGraph);
  Profiler_HandleRelease(40, 20, kScreenW, kScreenH);
  EXPECT_EQ(g_ProfilerOverlayFlags, kOverlayText | kOverlayFpsSwitch);
  // CLOSE clears the text and the switch, and leaves the graph as it was.
  g_ProfilerOverlayFlags |= kOverlayGraph;
  Profiler_HandleRelease(kScreenW - 50, 90, kScreenW, kScreenH);
  EXPECT_EQ(g_ProfilerOverlayFlags, kOverlayGraph);
}

TEST_F(Profiler, ReleasesOnAScreenOfNoSizeDoNothing) {
  // Twenty releases are more than either gesture takes, so counting each one as a match would show
  // in the flags.
  for (int i = 0; i < 20; ++i) Profiler_HandleRelease(0, 0, 0, 0);
  EXPECT_EQ(g_ProfilerOverlayFlags, 0);
}

}  // namespace
