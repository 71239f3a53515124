// The debug window beside the game ("-debug"): made when the game starts,
// closed when it ends or when the player closes it (the game goes on).
// Debug_WindowExists, Debug_AddMessage and Debug_RefreshWindow are in
// net/debugger.h.
#pragma once
#include "net/debug_form.h"

// How the window runs, pauses and steps the game; the runner installs it.
void Debug_SetRunControl(const DebugRunControl& control);
// StartGame in debug mode: opens the window (nothing when no window can be
// made; the debug console says why).
void Debug_CreateWindow();
// EndGame: saves "Debug.ini" and closes the window.
void Debug_CloseWindow();
// Every pass of the main loop, paused or not: draws the window and carries
// out what was chosen in it.
void Debug_DrawWindow();
// Closes the window without saving and forgets the hooks' state.
void Debug_ResetWindow();
