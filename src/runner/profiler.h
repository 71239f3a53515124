// The frame profiler: each frame timed in named, coloured sections inside a
// "Total" section, frame-rate statistics, and the overlay that shows them
// over the finished frame.
#pragma once
#include <cstdint>
#include <string>

#include "runner/runner_flags.h"  // g_ProfilerOverlayFlags

constexpr int kProfilerMaxMarkers = 1024;
// The width of the screen stands for a frame at 15 frames per second.
constexpr double kProfilerBarScale = 66666.664;

// Overlay flag bits.
constexpr int kOverlayText = 1;
constexpr int kOverlayGraph = 2;
constexpr int kOverlayFpsSwitch = 8;

struct ProfilerMarker {
  uint64_t start = 0, end = 0;
  uint32_t colour = 0;  // 0xAARRGGBB
  const char* name = "";
};

struct ProfilerStats {
  int64_t frames = 0;
  int32_t fps = 0;
  int32_t min_fps = 0, max_fps = 0, avg_fps = 0;
  float fps_real = 0.0f;
};

// Microseconds; tests put a fake in.
using ProfilerClock = uint64_t (*)();
// Null brings the run's clock back.
void Profiler_SetClock(ProfilerClock clock);

void Profiler_Init();
void Profiler_BeginFrame();
void Profiler_BeginMarker(uint32_t colour, const char* name);
void Profiler_EndMarker();
// Closes the frame, updates the statistics and draws the overlay the
// flags ask for.
void Profiler_EndFrame();
// A release of the left button at (x, y) on a screen of that size: the
// overlay's CLOSE and frame-rate switch, and the hidden gesture that opens
// it.
void Profiler_HandleRelease(int x, int y, int width, int height);
// The statistics block for the debug console.
void Profiler_PrintFPS();
void Profiler_Reset();

// The last frame's records, "Total" first.
int Profiler_MarkerCount();
const ProfilerMarker* Profiler_Marker(int index);
int Profiler_OpenMarkers();
bool Profiler_FrameOpen();
const ProfilerStats& Profiler_Stats();

// A section open for the life of the scope, however the scope is left.
class ProfilerSection {
 public:
  ProfilerSection(uint32_t colour, const char* name) { Profiler_BeginMarker(colour, name); }
  ~ProfilerSection() { Close(); }
  // Ends the section before the scope does; later calls do nothing.
  void Close() {
    if (open_) Profiler_EndMarker();
    open_ = false;
  }
  ProfilerSection(const ProfilerSection&) = delete;
  ProfilerSection& operator=(const ProfilerSection&) = delete;

 private:
  bool open_ = true;
};

struct PointerSpace;
// Draws the visible virtual buttons, white, over the finished frame.
void IO_DrawVirtualButtons();
// The window's client size and the GUI layer's size, for the virtual
// buttons' hit test.
PointerSpace Run_PointerSpace();
