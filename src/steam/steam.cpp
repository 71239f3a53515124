/*
 * Loads the client library from beside the executable, keeps its entry points and interface
 * objects in the shared g_Steam, and carries its callbacks to the statistics, leaderboard and
 * service code. Steam_Init looks the entries up and hands them to Steam_StartWith, after which
 * Steam_Process pumps callbacks. The library calls back through kHandlerTable, whose functions
 * find the live handler in g_Steam.handlers and pass the result on by kind. Steam_Shutdown deletes
 * the handlers while the entry points still work, before the library is stopped and closed.
 */
#include "steam/steam.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/dynamic_library.h"
#include "script/console.h"
#include "steam/steam_internal.h"

SteamState g_Steam;

namespace {

constexpr const char* kLibraryName = "libsteam_api.so";

// The library's warnings go to the debug console as its text, never as a
// format.
void WarningHook(int32_t, const char* text) { g_DebugConsole->Output("%s", Steam_LibraryText(text).c_str()); }

// Compares addresses and never reads through self, so a pointer to a deleted handler gives null
// instead of a read of freed memory.
SteamHandler* Owner(CCallbackBase* self) {
  // Only a handler still alive is touched: a stale object from the library
  // is ignored.
  for (SteamHandler* h : g_Steam.handlers)
    if (&h->slot.base == self) return h;
  return nullptr;
}

// Divides the kinds by route: those listed are registered by id and arrive through Run, the rest
// await a call handle and arrive through RunCallResult. A callback kind left out here would be
// dropped by Run.
bool IsCallback(SteamHandlerKind k) {
  switch (k) {
    case SteamHandlerKind::kOverlay:
    case SteamHandlerKind::kScreenshot:
    case SteamHandlerKind::kStatsReceived:
    case SteamHandlerKind::kStatsStored:
    case SteamHandlerKind::kAchievementStored: return true;
    default: return false;
  }
}

// Tells the library how large a kind's result record is. With no default label a compiler can warn
// of a kind left out; the final 0 is for a value outside the enumeration.
int32_t ResultSize(SteamHandlerKind k) {
  switch (k) {
    case SteamHandlerKind::kOverlay: return sizeof(GameOverlayActivated_t);
    case SteamHandlerKind::kScreenshot: return sizeof(ScreenshotRequested_t);
    case SteamHandlerKind::kStatsReceived: return sizeof(UserStatsReceived_t);
    case SteamHandlerKind::kStatsStored: return sizeof(UserStatsStored_t);
    case SteamHandlerKind::kAchievementStored: return sizeof(UserAchievementStored_t);
    case SteamHandlerKind::kPublish: return sizeof(RemoteStoragePublishFileResult_t);
    case SteamHandlerKind::kShare:
    case SteamHandlerKind::kPublishShare: return sizeof(RemoteStorageFileShareResult_t);
    case SteamHandlerKind::kFind: return sizeof(LeaderboardFindResult_t);
    case SteamHandlerKind::kUpload: return sizeof(LeaderboardScoreUploaded_t);
    case SteamHandlerKind::kDownload: return sizeof(LeaderboardScoresDownloaded_t);
  }
  return 0;
}

bool IsStats(SteamHandlerKind k) {
  return k == SteamHandlerKind::kStatsReceived || k == SteamHandlerKind::kStatsStored ||
         k == SteamHandlerKind::kAchievementStored;
}

bool IsBoard(SteamHandlerKind k) {
  return k == SteamHandlerKind::kFind || k == SteamHandlerKind::kUpload || k == SteamHandlerKind::kDownload;
}

// Results arrive one at a time: one the library delivers from inside a call
// a handler made is dropped, so a library calling back from every call
// cannot recurse without end.
bool g_delivering = false;

// Holds g_delivering for one scope, so it is cleared on each way out. The destructor sets false
// instead of restoring the old value, which is why Run and RunCallResult test the flag before
// making one; a copy would clear it too early.
struct Delivery {
  Delivery() { g_delivering = true; }
  ~Delivery() { g_delivering = false; }
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;
};

void Run(CCallbackBase* self, void* result) {
  SteamHandler* h = Owner(self);
  if (!h || !IsCallback(h->kind) || !g_Steam.initialised || g_delivering) return;
  const Delivery one;
  if (IsStats(h->kind)) SteamStats_OnCallback(h, result);
  else SteamServices_OnCallback(h, result);
}

void RunCallResult(CCallbackBase* self, void* result, bool ioFailure, uint64_t call) {
  SteamHandler* h = Owner(self);
  // A result for another call than the one awaited is not this handler's.
  if (!h || IsCallback(h->kind) || h->call == 0 || call != h->call || !g_Steam.initialised || g_delivering)
    return;
  const Delivery one;
  // A call result fires once: it is no longer registered.
  if (g_Steam.entries.unregister_call_result) g_Steam.entries.unregister_call_result(&h->slot.base, h->call);
  // Cleared before the result is passed on, so the receiver may await a new call on this handler,
  // or delete it, without unregistering the finished call again. The receiver may free h, so
  // nothing reads it after the dispatch.
  h->call = 0;
  if (IsBoard(h->kind)) SteamLeaderboard_OnResult(h, result, ioFailure);
  else SteamServices_OnResult(h, result, ioFailure);
}

int32_t GetResultSize(CCallbackBase* self) {
  SteamHandler* h = Owner(self);
  return h ? ResultSize(h->kind) : 0;
}

constexpr CCallbackBaseTable kHandlerTable = {Run, RunCallResult, GetResultSize};

template <class Table>
SteamInterface<Table> InterfaceOf(void* (*get)()) {
  SteamInterface<Table> i;
  if (!get) return i;
  i.self = get();
  if (i.self) i.table = *static_cast<const Table* const*>(i.self);
  // Both pointers are set or neither is, since the interface's bool test looks at the table alone.
  if (!i.table) i.self = nullptr;
  return i;
}

void WriteAppIdFile(int32_t appId) {
  const std::string path = Path_ExecutableDirectory() + "steam_appid.txt";
  g_DebugConsole->Output("steamfile:%s\n", path.c_str());
  const std::string digits = std::to_string(appId);
  if (!File_WriteAtomic(path, digits.data(), digits.size()))
    g_DebugConsole->Output("Failed to open %s\n", path.c_str());
}

struct EntryName {
  const char* name;
  void** slot;
};

// Looks every entry point up, in the library's documented order.
bool LoadEntries(void* library, SteamEntries* e) {
  const EntryName names[] = {
      {"SteamAPI_Init", reinterpret_cast<void**>(&e->init)},
      {"SteamAPI_RunCallbacks", reinterpret_cast<void**>(&e->run_callbacks)},
      {"SteamAPI_Shutdown", reinterpret_cast<void**>(&e->shutdown)},
      {"SteamClient", reinterpret_cast<void**>(&e->client)},
      {"SteamFriends", reinterpret_cast<void**>(&e->friends)},
      {"SteamRemoteStorage", reinterpret_cast<void**>(&e->remote_storage)},
      {"SteamScreenshots", reinterpret_cast<void**>(&e->screenshots)},
      {"SteamUser", reinterpret_cast<void**>(&e->user)},
      {"SteamUserStats", reinterpret_cast<void**>(&e->user_stats)},
      {"SteamUtils", reinterpret_cast<void**>(&e->utils)},
      {"SteamAPI_RegisterCallback", reinterpret_cast<void**>(&e->register_callback)},
      {"SteamAPI_UnregisterCallback", reinterpret_cast<void**>(&e->unregister_callback)},
      {"SteamAPI_RegisterCallResult", reinterpret_cast<void**>(&e->register_call_result)},
      {"SteamAPI_UnregisterCallResult", reinterpret_cast<void**>(&e->unregister_call_result)},
  };
  bool all = true;
  for (const EntryName& n : names) {
    *n.slot = DynamicLibrary_Symbol(library, n.name);
    if (!*n.slot) {
      g_DebugConsole->Output("ERROR: Failed to find function %s error %d\n", n.name, 0);
      all = false;
    }
  }
  return all;
}

void Unload() {
  DynamicLibrary_Close(g_Steam.library);
  g_Steam.library = nullptr;
}

}  // namespace

std::string Steam_LibraryText(const char* text, size_t most) {
  if (!text) return {};
  size_t n = strnlen(text, most);
  // A text cut at the limit ends on a whole character.
  if (n == most) {
    // Steps back over continuation bytes to the last lead byte. With a limit of 1024 and a
    // three-byte character starting at 1022, back stops at 1023, need is 3 and only 2 bytes are
    // there, so n becomes 1022.
    size_t back = n;
    while (back > 0 && (static_cast<unsigned char>(text[back - 1]) & 0xC0) == 0x80) --back;
    if (back > 0) {
      const auto lead = static_cast<unsigned char>(text[back - 1]);
      const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (n - (back - 1) < need) n = back - 1;
    }
  }
  return std::string(text, n);
}

std::string Steam_JsonEscape(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 8);
  for (const char ch : text) {
    // Unsigned, or bytes above 0x7F would be negative where char is signed and fall under the 0x20
    // test.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// Lists the handler before anything can be registered, since Owner finds only listed ones. It is
// freed through SteamHandler_Delete, which also takes it off the list.
SteamHandler* SteamHandler_New(SteamHandlerKind kind) {
  auto* h = new SteamHandler;
  h->slot.base.table = &kHandlerTable;
  h->slot.owner = h;
  h->kind = kind;
  g_Steam.handlers.push_back(h);
  return h;
}

void SteamHandler_Listen(SteamHandler* h, int32_t callbackId) {
  h->callbackId = callbackId;
  if (g_Steam.entries.register_callback) g_Steam.entries.register_callback(&h->slot.base, callbackId);
}

bool SteamHandler_Await(SteamHandler* h, uint64_t call) {
  // Set to a new call, a call result forgets the one before.
  if (h->call != 0 && g_Steam.entries.unregister_call_result)
    g_Steam.entries.unregister_call_result(&h->slot.base, h->call);
  // Stored before registering, so a result delivered from inside register_call_result already
  // matches. Such a delivery may delete h, so h is not read after that call.
  h->call = call;
  if (call == 0) return false;
  if (g_Steam.entries.register_call_result) g_Steam.entries.register_call_result(&h->slot.base, call);
  return true;
}

// Unregisters while the object is still valid, then unlists and frees it. Null is ignored.
void SteamHandler_Delete(SteamHandler* h) {
  if (!h) return;
  if (h->callbackId != 0 && g_Steam.entries.unregister_callback) g_Steam.entries.unregister_callback(&h->slot.base);
  if (h->call != 0 && g_Steam.entries.unregister_call_result)
    g_Steam.entries.unregister_call_result(&h->slot.base, h->call);
  std::erase(g_Steam.handlers, h);
  delete h;
}

bool Steam_StartWith(const SteamEntries& entries, uint32_t appId) {
  g_Steam.entries = entries;
  g_Steam.appId = appId;
  // Interfaces are fetched only after a successful init. On refusal g_Steam.entries stays filled,
  // and Steam_Init clears it.
  if (!entries.init || !entries.init()) return false;
  g_Steam.client = InterfaceOf<SteamClientTable>(entries.client);
  g_Steam.friends = InterfaceOf<SteamFriendsTable>(entries.friends);
  g_Steam.storage = InterfaceOf<SteamRemoteStorageTable>(entries.remote_storage);
  g_Steam.screenshots = InterfaceOf<SteamScreenshotsTable>(entries.screenshots);
  g_Steam.user = InterfaceOf<SteamUserTable>(entries.user);
  g_Steam.stats = InterfaceOf<SteamUserStatsTable>(entries.user_stats);
  g_Steam.utils = InterfaceOf<SteamUtilsTable>(entries.utils);
  // Callbacks arrive only while initialised, and the first may come with
  // the statistics request.
  g_Steam.initialised = true;
  Steam_Do(g_Steam.client, &SteamClientTable::set_warning_message_hook, WarningHook);
  SteamStats_Start();
  SteamServices_Start();
  return true;
}

void Steam_Init(uint32_t appId) {
  // A failed try counts too: until Steam_Reset clears failed, later calls only log.
  if (g_Steam.initialised || g_Steam.failed) {
    g_DebugConsole->Output("Steam already initialised\n");
    return;
  }
  // Leaves before anything is set, so a later call with a real id can still start Steam.
  if (appId == 0) return;
  g_Steam.wanted = true;
  // An id above 2147483647 turns negative in the cast: no file is written for it, but the start
  // goes on with the full id.
  if (int32_t(appId) > 0) WriteAppIdFile(int32_t(appId));
  g_DebugConsole->Output("Steam_Init\n");

  const std::string path = Path_ExecutableDirectory() + kLibraryName;
  SteamEntries entries;
  bool loaded = false;
  std::string why;
  g_Steam.library = DynamicLibrary_Open(path, &why, DynamicLibrary_From::RegularFile);
  if (!g_Steam.library) {
    g_DebugConsole->Output("ERROR: Failed to load steam_api.dll error %d\n", DynamicLibrary_LastErrorNumber());
    g_DebugConsole->Output("%s: %s\n", path.c_str(), why.c_str());
    g_Steam.failureReason = "Error loading steam_api.dll";
  } else if (!LoadEntries(g_Steam.library, &entries)) {
    g_Steam.missingEntry = true;
    g_Steam.failureReason = "Failed to find steam api functions";
  } else {
    loaded = true;
  }
  if (loaded && Steam_StartWith(entries, appId)) return;
  g_Steam.initialised = false;
  // The entries point into the library's code, so they are dropped before Unload closes it.
  g_Steam.entries = SteamEntries{};
  g_Steam.failed = true;
  if (g_Steam.failureReason) g_DebugConsole->Output("SteamInit failed: %s\n", g_Steam.failureReason);
  Unload();
}

void Steam_Process() {
  if (!g_Steam.initialised) return;
  if (g_Steam.entries.run_callbacks) g_Steam.entries.run_callbacks();
  // Read again after the callbacks, so the statistics step runs only if Steam is still up.
  if (g_Steam.initialised) SteamStats_Process();
}

void Steam_Shutdown() {
  if (!g_Steam.initialised) return;
  g_DebugConsole->Output("Steam_Shutdown\n");
  SteamLeaderboard_Shutdown();
  SteamServices_Shutdown();
  // Finds, uploads, downloads and shares still awaited: the library must not
  // call them once they are gone.
  while (!g_Steam.handlers.empty()) SteamHandler_Delete(g_Steam.handlers.back());
  if (g_Steam.entries.shutdown) g_Steam.entries.shutdown();
  g_Steam.initialised = false;
  g_Steam.entries = SteamEntries{};
  Unload();
}

bool Steam_Initialised() { return g_Steam.initialised; }

void Steam_Reset() {
  Steam_Shutdown();
  Unload();
  g_Steam = SteamState{};
}
