// The debug window: a second window beside the game's, with an OpenGL
// context of its own, drawn with Dear ImGui. Callers build its contents
// with imgui.h between DebugUi_BeginFrame and DebugUi_EndFrame; the game's
// window, its context and its frame pacing are left as they were.
#pragma once
#include <string>

// Opens the window (shown, resizable) and an ImGui context for it. False,
// with the reason in *error, when no window or context can be made.
bool DebugUi_Open(const char* title, int width, int height, std::string* error);
// Destroys the window and its ImGui context; nothing when none is open.
void DebugUi_Close();
bool DebugUi_IsOpen();
// True once the user asked to close the window (its close button).
bool DebugUi_CloseRequested();
// Queues the close button's request, as if the user had pressed it.
void DebugUi_PostClose();
// Makes the window's context current and starts an ImGui frame; false
// (and nothing started) when no window is open.
bool DebugUi_BeginFrame();
// Renders the frame into the window, presents it without waiting for the
// display, and makes the context that was current before current again.
void DebugUi_EndFrame();
