#include "runner/reset.h"

#include "actions/actions.h"
#include "audio/audio.h"
#include "core/async_requests.h"
#include "core/builtin_vars.h"
#include "core/code_chunks.h"
#include "core/game_info.h"
#include "core/instances.h"
#include "core/object_lists.h"
#include "core/objects.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/rooms.h"
#include "core/timelines.h"
#include "draw/d3d_primitives.h"
#include "draw/draw_state.h"
#include "draw/models.h"
#include "draw/primitives.h"
#include "draw/vertex_buffers.h"
#include "ext/extensions.h"
#include "ds/buffer.h"
#include "ds/store.h"
#include "files/files.h"
#include "files/platform_services.h"
#include "graphics/display.h"
#include "graphics/frustum.h"
#include "graphics/lights.h"
#include "input/input.h"
#include "motion/motion.h"
#include "net/debug_window.h"
#include "net/debug_link.h"
#include "net/mplay.h"
#include "net/network.h"
#include "particles/particles.h"
#include "physics/physics_world.h"
#include "runner/game_start.h"
#include "runner/game_step.h"
#include "runner/profiler.h"
#include "runner/run_loop.h"
#include "script/builtins_math.h"
#include "script/code_run.h"
#include "script/constants.h"
#include "script/random.h"
#include "script/scripts.h"
#include "script/text_index.h"
#include "script/variables.h"
#include "services/http.h"
#include "services/platform_events.h"
#include "services/store.h"
#include "steam/steam.h"

namespace {

// Workers first, then their records (whose result maps are data
// structures), then the queues the async events read.
void ResetRequests() {
  Http_Shutdown();
  AsyncRequests_DeleteAll();
  Platform_ResetEventQueues();
}

// The particle systems, then the action library that remembers one of them.
void ResetParticles() {
  Part_Reset();
  Action_Reset();
}

// The loaded game and what runs it: rooms before the instances in them,
// instances before their objects.
void ResetWorld() {
  Room_Clear();
  // Worlds of rooms no table holds any more, and the templates and joints.
  Physics_Reset();
  Instance_DestroyAll();
  Run_FreePersistentCarry();
  Run_ResetStep();
  ObjectLists_Free();
  Object_Clear();
  TimeLine_Clear();
  Path_FreeAll();
  Code_Clear();
  Room_SetLastInstanceId(0);
  Room_SetLastTileId(0);
  g_DispatchStamp = 0;
  GameInfo_Reset();
  BuiltinVar_ResetValues();
  Options_Clear();
  RunGlobals_Init();
  Profiler_Reset();
}

void ResetScripts() {
  Script_DeleteAll();
  Arguments_FreeAll();
  Variable_FreeAll();
  Variables_SetUnsetIsError(false);
  Constant_FreeAll();
  Code_ClearPendingError();
  g_MathEpsilon = kDefaultMathEpsilon;
  Random_SetSeed(0);
  TextIndex_Reset();
}

// The draw state, primitives begun and never ended, the models (whose
// recorders hold vertex buffers) and the scripts' vertex buffers and formats:
// their device objects go before the device state.
void ResetDrawing() {
  DrawState_Reset();
  Draw_PrimitiveReset();
  D3D_BuilderReset();
  Model_FreeAll();
  Vertex_ResetAll();
}

// The device state, then what the 3D built-ins keep beside it.
void ResetGraphics() {
  Graphics_ResetState();
  LightTable_Reset();
  Frustum_Reset();
}

// The containers and buffers the game never destroyed.
void ResetData() {
  Store_Reset();
  DS_ResetAll();
  Buffer_DeleteAll();
}

struct RunnerReset {
  const char* name;
  void (*reset)();
};

// In the shutdown's order: nothing plays while the rest goes, and nothing
// reaches a table already emptied.
constexpr RunnerReset kResets[] = {
    {"audio", Audio_Reset},
    // The library lets go of its callbacks before the requests they finish go.
    {"steam", Steam_Reset},
    {"requests", ResetRequests},
    {"particles", ResetParticles},
    // A queued game load owns a buffer.
    {"motion", Motion_Reset},
    {"debugger link", Debug_Reset},
    {"world", ResetWorld},
    {"scripts", ResetScripts},
    // The libraries go once no code can call into them.
    {"extensions", Extension_Reset},
    {"debug window", Debug_ResetWindow},
    // Sockets first: the event map goes with the data structures.
    {"network", Network_Reset},
    {"data structures", ResetData},
    {"files", Files_Reset},
    {"multiplayer", MPlay_Reset},
    {"platform services", Platform_ResetServices},
    {"input", Input_Reset},
    {"drawing", ResetDrawing},
    // Last: every drawer above is gone first.
    {"graphics", ResetGraphics},
};

}  // namespace

void Runner_ResetState() {
  for (const RunnerReset& r : kResets) r.reset();
}
