#include "runner/run_loop.h"

#include <cstdlib>

#include "audio/audio.h"
#include "core/rooms.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "net/debug_window.h"
#include "net/debugger.h"
#include "platform/clock.h"
#include "runner/entry.h"
#include "runner/game_start.h"
#include "runner/game_step.h"
#include "runner/profiler.h"
#include "script/console.h"
#include "script/memory_manager.h"

namespace {
// The loop's clock and counts.
struct LoopClock {
  int64_t last_frame_time = 0;
  int64_t second_start = 0;
  int32_t frames_this_second = 0;
  int64_t last_step_time = 0;
  int64_t frames_run = 0;
};
LoopClock g_clock;

// TARNWICKE_FRAMES=N ends the run after N frames, as a quit request would.
int64_t FrameLimit() {
  static const int64_t limit = [] {
    const char* v = std::getenv("TARNWICKE_FRAMES");
    return v && *v ? std::atoll(v) : int64_t(0);
  }();
  return limit;
}

int32_t& CurrentRoomSpeed() {
  static int32_t fallback = 30;
  return g_Run.room ? g_Run.room->speed : fallback;
}

// Acts on the new-room request; false when the run must stop.
bool ActOnNewRoomRequest(bool reseed) {
  int32_t request = g_Run.new_room;
  if (request == kNewRoomEnd || request == kNewRoomAbort) {
    g_RunFlag = false;
    return false;
  }
  if (request == kNewRoomRestart) {
    EndGame();
    StartGame();
    if (Game_StartFailed()) {
      g_RunFlag = false;
      return false;
    }
    if (reseed) std::srand(2101988);
  } else if (request != kNewRoomNone) {
    Run_SwitchRoom(request);
  }
  return true;
}
// One step drawn and presented as a whole frame, then the new-room request
// acted on; false when the run must stop. A debugger's step draws like any
// other frame, so the picture shown is the step's own.
bool StepAndDraw(bool reseed) {
  if (Graphics_TakeFullResetMark()) Graphics_FullReset();
  Graphics_BeginFrame();
  Profiler_BeginFrame();
  Run_GameStep();
  IO_DrawVirtualButtons();
  Profiler_EndFrame();
  Graphics_EndFrame(g_Run.new_room < 0 && g_Run.draw_enabled);
  ++g_clock.frames_run;
  if (FrameLimit() > 0 && g_clock.frames_run >= FrameLimit()) g_RunFlag = false;
  return ActOnNewRoomRequest(reseed);
}
}  // namespace

void RunGlobals_Init() {
  g_Run = RunGlobals();
  g_RunFlag = false;
  g_clock = LoopClock{};
}

void Run_Start() {
  if (!g_RunFlag) {
    g_RunFlag = true;
    StartGame();
  }
  if (Game_StartFailed()) {
    g_RunFlag = false;
    return;
  }
  // A quit asked for while the game started still ends it.
  g_RunFlag = !Main_QuitPending();
  g_Run.paused = false;
  Run_EnterMainLoop();
}

void Run_EnterMainLoop() {
  Time_Init();
  Profiler_Init();
  IO_SetPointerSpace(Run_PointerSpace);
  g_clock.last_frame_time = Time_Microseconds();
  g_Run.fps = 0;
  g_clock.frames_this_second = 0;
  g_clock.second_start = g_clock.last_frame_time;
  Main_ProcessMessages();
  g_DebugConsole->Output("**********************************.\n");
  g_DebugConsole->Output("Entering main loop.\n");
  g_DebugConsole->Output("**********************************.\n");
  g_clock.last_step_time = Time_Microseconds();
}

int64_t Run_FrameWait(int64_t now, int64_t lastFrame, int32_t roomSpeed) {
  double wait = 1000000.0 / roomSpeed - double(now - lastFrame);
  if (wait < 0) wait = 0;
  if (float(wait) > 1000000.0f) wait = 1000000.0;
  return int64_t(wait);
}

int64_t Run_FrameCount() { return g_clock.frames_run; }

void Run_Frame() {
  MemoryManager::Tick();
  int64_t now = Time_Microseconds();
  if (now < g_clock.last_frame_time) g_clock.last_frame_time = now;
  int32_t& speed = CurrentRoomSpeed();
  if (speed <= 0) speed = 1;
  int64_t wait = Run_FrameWait(now, g_clock.last_frame_time, speed);
  Time_Wait(wait);
  if (!g_RunFlag) return;
  g_clock.last_frame_time = now + wait;
  if (g_clock.last_frame_time < g_clock.second_start) g_clock.second_start = g_clock.last_frame_time;
  if (g_clock.last_frame_time / 1000000 > g_clock.second_start / 1000000) {
    g_Run.fps = g_clock.frames_this_second;
    g_clock.frames_this_second = 0;
    g_clock.second_start = g_clock.last_frame_time;
  }
  ++g_clock.frames_this_second;
  Audio_Tick();
  if (!g_Run.paused && !StepAndDraw(false)) return;
  // Drawn paused too: it is where the game is resumed.
  Debug_DrawWindow();
  Debug_Tick();
}

void Run_DebugFrame() {
  Main_ProcessMessages();
  if (!StepAndDraw(true)) return;
  Main_ProcessMessages();
}

void Run_Pause() { g_Run.paused = true; }

void Run_StepFrame() {
  if (g_RunFlag && g_Run.paused) Run_DebugFrame();
}

void Run_Stop() {
  g_RunFlag = false;
  g_Run.paused = false;
}
