// Store, advertising and social services. None exists on the desktop: the
// built-ins check their arguments and answer as a store would with nothing
// behind it.
#pragma once
#include <cstdint>
#include <span>

#include "script/builtin_group.h"

// Registered by the "Vesk.." group.
std::span<const NamedBuiltin> Store_Builtins();
void InitStoreFunctions();
// The tablet built-ins, after the group.
std::span<const NamedBuiltin> Store_Win8Builtins();
void InitWin8Functions();

// The purchase maps iap_activate made, -1 before it.
int32_t Store_StatusMap();
int32_t Store_PurchasedMap();
// Destroys the containers iap_activate made that are still its own.
void Store_Reset();
