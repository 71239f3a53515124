// The event pump's side of the debug window (platform only).
#pragma once
#include <SDL.h>

// True when the event belongs to the debug window: it has then been handed
// to ImGui, and the game must not see it.
bool DebugUi_TakeEvent(const SDL_Event& event);
// Whether the window event's window is the debug window.
bool DebugUi_OwnsWindow(Uint32 windowId);
