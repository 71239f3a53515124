/*
 * Dirties the global state of many engine subsystems, runs the reset once and checks that each
 * piece reads as it does in a fresh process. A table pairs a closure that makes a change with a
 * probe that reads it back, largely through script built-ins, which must therefore be registered
 * before the first case. The table is walked once to probe and change, and again after the reset.
 * A separate test starts nothing and looks only at where the reset stands in the runner's step
 * table.
 */
#include "runner/reset.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/options.h"
#include "core/run_state.h"
#include "draw/d3d_primitives.h"
#include "draw/models.h"
#include "draw/primitives.h"
#include "ds/buffer.h"
#include "ds/store.h"
#include "graphics/frustum.h"
#include "graphics/lights.h"
#include "graphics/viewport.h"
#include "motion/grids.h"
#include "runner/startup.h"
#include "script/builtins_math.h"
#include "services/platform_events.h"
#include "unit/ds/ds_call.h"
#include "unit/files/temp_save_area.h"
#include "unit/world_reset.h"

namespace {

using dstest::Call;

class EngineReset : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    InitTWSFunctions();
  }
  TempSaveArea temp_;
};

// Each case: what a game changes, and a probe that reads the changed state
// with the value a fresh process gives.
struct ResetCase {
  const char* name;
  std::function<void()> change;
  std::function<double()> probe;
  // Compared exactly with the probe's result, so both must come out as the very same double; flags
  // and counts are cast for this.
  double fresh;
};

TEST_F(EngineReset, BringsWhatAGameChangedBackToAFreshProcesss) {
  const ResetCase cases[] = {
      {"ds map", [] { Call("ds_map_create"); }, [] { return double(DS_LiveCount(eDS_Map)); }, 0},
      {"buffer",
       [] {
         Call("buffer_create", {16.0, 1.0, 1.0});
       },
       [] { return double(Buffer_TableLength()); }, 0},
      {"particle system", [] { Call("part_system_create"); },
       [] { return Call("part_system_exists", {0.0}).Real(); }, 0},
      {"draw colour", [] { Call("draw_set_colour", {255.0}); }, [] { return Call("draw_get_colour").Real(); }, 0},
      // With no INI open the read gives its default.
      {"primitive begun",
       [] {
         Draw_PrimitiveBegin(4, -1);
         Draw_Vertex(1, 2);
       },
       [] { return double(Draw_PrimitiveCount()); }, 0},
      {"3D primitive begun",
       [] {
         D3D_PrimitiveBegin(4, -1);
         D3D_Vertex(1, 2, 3);
       },
       [] { return double(D3D_BuilderCount()); }, 0},
      {"model", [] { Model_Create(); }, [] { return double(Model_TableSize()); }, 0},
      {"open INI", [] { Call("ini_open_from_string", {"[s]\nk=3\n"}); },
       [] {
         // The default 7 differs from the stored 3, so reading 3 means the INI is still open and 7
         // means it is closed.
         return Call("ini_read_real", {"s", "k", 7.0}).Real();
       },
       7},
      {"high score",
       [] {
         Call("highscore_add", {"someone", 500.0});
       },
       [] { return Call("highscore_value", {1.0}).Real(); }, 0},
      {"motion grid",
       [] {
         Call("mp_grid_create", {0.0, 0.0, 4.0, 4.0, 8.0, 8.0});
       },
       [] { return MotionGrid_Get(0) ? 1.0 : 0.0; }, 0},
      {"key map",
       [] {
         // An unmapped key reads as itself: 65 gives 66 once mapped and 65 again after the reset.
         Call("keyboard_set_map", {65.0, 66.0});
       },
       [] { return Call("keyboard_get_map", {65.0}).Real(); }, 65},
      {"time zone", [] { Call("date_set_timezone", {1.0}); }, [] { return Call("date_get_timezone").Real(); }, 0},
      {"random seed", [] { Call("random_set_seed", {5.0}); }, [] { return Call("random_get_seed").Real(); }, 0},
      {"math epsilon", [] { Call("math_set_epsilon", {0.25}); }, [] { return g_MathEpsilon; }, kDefaultMathEpsilon},
      {"callback queue", [] { Platform_SetCallbackQueue(3); }, [] { return double(Platform_CallbackQueue()); }, -1},
      {"score", [] { g_Run.score = 12; }, [] { return double(g_Run.score); }, 0},
      {"GUI size", [] { Graphics_SetGUISize(100, 50); },
       [] {
         // The locals start at 0, neither the 100 that is set nor the fresh -1, so a getter that
         // wrote nothing would fail the first check.
         int w = 0, h = 0;
         Graphics_GetGUISize(&w, &h);
         return double(w);
       },
       -1},
      {"light table",
       [] {
         Call("d3d_light_enable", {2.0, 1.0});
       },
       [] { return double(LightTable_Get().enabled[2]); }, 0},
      {"lighting flag", [] { Call("d3d_set_lighting", {1.0}); }, [] { return double(LightTable_Lighting()); }, 0},
      {"frustum", [] { Call("frustum_build"); }, [] { return double(Frustum_Planes().plane[0][0]); }, -99999},
      {"audio choice", [] { Options_Mutable().new_audio = true; }, [] { return double(Options_Get().new_audio); },
       0},
  };
  // All changed at once, so one subsystem's reset cannot undo another's
  // change and hide a missing one.
  for (const ResetCase& c : cases) {
    // Earlier cases are already changed here, so this also shows that none of them disturbs a
    // later probe. The check after the change keeps a case from passing without a reset because
    // its probe never saw the change.
    ASSERT_EQ(c.probe(), c.fresh) << c.name << " before the change";
    c.change();
    ASSERT_NE(c.probe(), c.fresh) << c.name << " did not change";
  }
  Runner_ResetState();
  for (const ResetCase& c : cases) EXPECT_EQ(c.probe(), c.fresh) << c.name;
}

// The shutdown runs the reset after every step but the platform's, so a
// start-up after it begins from a fresh process's state.
TEST(EngineResetStep, TheShutdownResetsAfterEveryStepButThePlatform) {
  const std::span<const RunnerStep> table = Runner_StepTable();
  size_t at = table.size();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].stop == Runner_ResetState) at = i;
  // An index equal to the table's size means the reset was not found, and reading the table there
  // would run past its end.
  ASSERT_LT(at, table.size());
  // Steps stop from last to first, so a lower index than the reset's stops after it. Entries
  // without a stop function have nothing to run then and are passed over.
  for (size_t i = 0; i < at; ++i) {
    if (table[i].stop) {
      EXPECT_EQ(std::string(table[i].name), "platform");
    }
  }
  // A base step is started before the start-up phase, so the reset also runs at a shutdown where
  // that phase never began.
  EXPECT_EQ(table[at].phase, RunnerPhase::kBase);
}

}  // namespace
