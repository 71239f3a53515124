// The session-based multiplayer built-ins older games call. No transport
// stands behind them: every start and send fails and nothing is ever found.
#pragma once
#include <span>

#include "script/builtin_group.h"

// The "DPlay.." group.
void InitDPlayFunctions();
std::span<const NamedBuiltin> MPlay_Builtins();
// The one thing a script can set: mplay_session_mode's flag.
bool MPlay_SessionMode();
void MPlay_Reset();
