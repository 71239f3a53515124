// Room transitions: the built-in kinds and those a game defines with a
// function of its own. Room changes are not animated here, so this is the
// bookkeeping scripts can query.
#pragma once
#include <cstdint>
#include <string_view>

// Resolves the name as a function (a script, an extension function or a
// built-in) and stores it for the kind; false (nothing stored) when the name
// resolves to nothing.
bool Transition_Define(int32_t kind, std::string_view scriptName);
// Stores a function index and a name (none when null) for the kind. Kinds
// below 1 or above 999999 are ignored; the table grows to kind + 1000.
void Transition_SetFunction(int32_t kind, const char* name, int32_t functionIndex);
// True for the built-in kinds 1 to 21 only; defined kinds do not count.
bool TransFunctionExists(int32_t kind);
// The function index stored for a kind, -1 when none.
int32_t Transition_Function(int32_t kind);
// The name stored for a kind, empty when none.
std::string_view Transition_Name(int32_t kind);
// Entries in the table (0 until a kind is defined).
int32_t Transition_TableSize();
// Forgets every defined kind and frees the table (a new game, or a test).
void Transition_ClearDefined();
