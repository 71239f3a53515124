// Games that offer a multiplayer menu still run: it finds no session, no
// player and no message.
#include <optional>

#include "net/mplay.h"
#include "script/bind.h"

namespace {

using arg::Unused;

// The only mutable state here: SessionMode and MPlay_Reset write it, and no stub reads it, so
// setting it changes no other built-in's result.
bool g_sessionMode = false;

// The digit is how many script arguments a stub takes and ignores. A loop that runs while
// mplay_message_receive(0) is nonzero gets 0 from Zero1 and ends before its first pass.
double Zero0() { return 0; }
double Zero1(Unused) { return 0; }
double Zero2(Unused, Unused) { return 0; }
double Zero3(Unused, Unused, Unused) { return 0; }
double Zero5(Unused, Unused, Unused, Unused, Unused) { return 0; }
// A literal has static storage, so the returned pointer stays valid after the call.
const char* Empty0() { return ""; }
const char* Empty1(Unused) { return ""; }
// An empty optional keeps calls that have no result apart from those that report failure as 0.
std::optional<double> Nothing0() { return std::nullopt; }
std::optional<double> Nothing1(Unused) { return std::nullopt; }

std::optional<double> SessionMode(arg::Flag on) {
  g_sessionMode = on;
  return std::nullopt;
}

// No player has a name, so the current message's sender is always unknown.
const char* MessageName() { return "(unknown)"; }

// Stubs are shared, so giving one name real behaviour needs its own function: changing Zero0 would
// alter mplay_init_ipx and mplay_message_value alike.
const NamedBuiltin kMPlayBuiltins[] = {
    Bind<Zero0>("mplay_init_ipx"),
    Bind<Zero1>("mplay_init_tcpip"),
    Bind<Zero2>("mplay_init_modem"),
    Bind<Zero5>("mplay_init_serial"),
    Bind<Zero0>("mplay_connect_status"),
    Bind<Nothing0>("mplay_end"),
    Bind<SessionMode>("mplay_session_mode"),
    Bind<Zero3>("mplay_session_create"),
    Bind<Zero0>("mplay_session_find"),
    Bind<Empty1>("mplay_session_name"),
    Bind<Zero2>("mplay_session_join"),
    Bind<Zero0>("mplay_session_status"),
    Bind<Nothing0>("mplay_session_end"),
    Bind<Zero0>("mplay_player_find"),
    Bind<Empty1>("mplay_player_name"),
    Bind<Zero1>("mplay_player_id"),
    Bind<Zero2>("mplay_data_write"),
    Bind<Zero1>("mplay_data_read"),
    Bind<Nothing1>("mplay_data_mode"),
    Bind<Zero3>("mplay_message_send"),
    Bind<Zero3>("mplay_message_send_guaranteed"),
    Bind<Zero1>("mplay_message_receive"),
    Bind<Zero0>("mplay_message_id"),
    Bind<Zero0>("mplay_message_value"),
    Bind<Zero0>("mplay_message_player"),
    Bind<MessageName>("mplay_message_name"),
    Bind<Zero1>("mplay_message_count"),
    Bind<Nothing1>("mplay_message_clear"),
    Bind<Empty0>("mplay_ipaddress"),
};

}  // namespace

// The span views the static table without copying it.
std::span<const NamedBuiltin> MPlay_Builtins() { return kMPlayBuiltins; }
bool MPlay_SessionMode() { return g_sessionMode; }
void MPlay_Reset() { g_sessionMode = false; }
// Leaves the session flag as it is; only MPlay_Reset clears it.
void InitDPlayFunctions() { BuiltinFamily_Register(kMPlayBuiltins); }
