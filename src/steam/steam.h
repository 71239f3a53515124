// Steam: the client library loaded from beside the program when the game
// carries an app id, its callbacks run once per step, and the steam_
// built-ins. Without the library, or when it refuses to start, Steam stays
// off, every steam_ built-in gives its failure result and the game runs on.
#pragma once
#include <cstdint>

// Starts Steam (once a run), then registers the Steam built-ins.
void InitSteamFunctions();
// Starts Steam for the game's app id (0: Steam stays off): writes
// "steam_appid.txt" beside the program, loads "libsteam_api.so" from there
// and starts it. Tried once a run.
void Steam_Init(uint32_t appId);
// Per step: the library's callbacks, and a store of changed statistics.
void Steam_Process();
// Releases every callback and shuts the library down.
void Steam_Shutdown();
bool Steam_Initialised();
// A fresh process's Steam state (shut down first when up); a later
// Steam_Init may try again.
void Steam_Reset();
