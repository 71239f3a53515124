// The Steam layer's shared state, between start-up, the statistics and
// leaderboards, the other services and the built-ins. Only src/steam/ uses
// it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/steam_client_abi.h"
#include "steam/steam.h"

// An interface object and its table; both null when the library gave none.
template <class Table>
struct SteamInterface {
  void* self = nullptr;
  const Table* table = nullptr;
  explicit operator bool() const { return table != nullptr; }
};

// Calls a table entry when the interface and the entry are there; `fallback`
// otherwise.
template <class Table, class R, class... P, class... A>
R Steam_Call(const SteamInterface<Table>& i, R (*Table::*entry)(void*, P...), R fallback, A&&... args) {
  if (!i.table || !(i.table->*entry)) return fallback;
  return (i.table->*entry)(i.self, std::forward<A>(args)...);
}
template <class Table, class... P, class... A>
void Steam_Do(const SteamInterface<Table>& i, void (*Table::*entry)(void*, P...), A&&... args) {
  if (i.table && (i.table->*entry)) (i.table->*entry)(i.self, std::forward<A>(args)...);
}

enum class SteamHandlerKind : uint8_t {
  kOverlay,            // callback 331
  kScreenshot,         // callback 2302
  kStatsReceived,      // callback 1101
  kStatsStored,        // callback 1102
  kAchievementStored,  // callback 1103
  kPublish,            // call result 1309
  kShare,              // call result 1307, only logged
  kPublishShare,       // call result 1307, counted towards a publish
  kFind,               // call result 1104
  kUpload,             // call result 1106
  kDownload,           // call result 1105
};

struct SteamHandler;
// What the library holds: the callback object, and the handler it belongs to.
struct SteamHandlerSlot {
  CCallbackBase base;
  SteamHandler* owner;
};

struct SteamHandler {
  SteamHandlerSlot slot{};
  SteamHandlerKind kind{};
  int32_t callbackId = 0;  // registered by id while not 0
  uint64_t call = 0;       // registered for this call handle while not 0
  // Leaderboard finds.
  std::string board;
  bool create = false;
  int32_t sort = 0;
  int32_t display = 0;
  // Finds and uploads: tries made again after a failure.
  int32_t retries = 0;
  // Downloads: the asynchronous request it completes.
  int32_t requestId = -1;
};

struct SteamBoard {
  std::string name;
  uint64_t handle = 0;
  bool found = false;
  bool createRequested = false;
};

struct SteamBoardRequest {
  std::string board;
  bool upload = false;
  int32_t kind = 0;
  int32_t score = 0;
  int32_t start = 0;
  int32_t end = 0;
  int32_t requestId = -1;  // downloads
};

struct SteamEntries {
  bool (*init)() = nullptr;
  void (*run_callbacks)() = nullptr;
  void (*shutdown)() = nullptr;
  void* (*client)() = nullptr;
  void* (*friends)() = nullptr;
  void* (*remote_storage)() = nullptr;
  void* (*screenshots)() = nullptr;
  void* (*user)() = nullptr;
  void* (*user_stats)() = nullptr;
  void* (*utils)() = nullptr;
  void (*register_callback)(CCallbackBase*, int32_t) = nullptr;
  void (*unregister_callback)(CCallbackBase*) = nullptr;
  void (*register_call_result)(CCallbackBase*, uint64_t) = nullptr;
  void (*unregister_call_result)(CCallbackBase*, uint64_t) = nullptr;
};

struct SteamState {
  bool initialised = false;
  bool failed = false;
  bool wanted = false;
  void* library = nullptr;
  SteamEntries entries;
  bool missingEntry = false;
  const char* failureReason = nullptr;
  uint32_t appId = 0;

  SteamInterface<SteamClientTable> client;
  SteamInterface<SteamFriendsTable> friends;
  SteamInterface<SteamRemoteStorageTable> storage;
  SteamInterface<SteamScreenshotsTable> screenshots;
  SteamInterface<SteamUserTable> user;
  SteamInterface<SteamUserStatsTable> stats;
  SteamInterface<SteamUtilsTable> utils;

  // Statistics.
  bool statsReceived = false;
  bool storeNeeded = false;
  int32_t storeRefusals = 0;  // refused stores in a row since the last change
  SteamHandler* statsStoredCb = nullptr;
  SteamHandler* achievementStoredCb = nullptr;
  SteamHandler* statsReceivedCb = nullptr;

  // Leaderboards: the known boards, and the requests waiting for theirs,
  // newest first.
  std::vector<SteamBoard> boards;
  std::vector<SteamBoardRequest> queue;

  // Overlay and screenshots.
  SteamHandler* overlayCb = nullptr;
  bool overlayActive = false;
  SteamHandler* screenshotCb = nullptr;
  bool screenshotRequested = false;

  // Workshop publishing.
  SteamHandler* publish = nullptr;
  bool publishInProgress = false;
  bool shareFailed = false;
  int32_t sharesPending = 0;
  std::string publishFile, publishPreview, publishTitle, publishDescription;

  // Every handler the library may call back, by the object it was given.
  std::vector<SteamHandler*> handlers;
};

extern SteamState g_Steam;

// The most bytes read of a text the library hands over (a persona name);
// a board name the library gives is read up to kSteamBoardNameMax.
constexpr size_t kSteamTextMax = 1024;
constexpr size_t kSteamBoardNameMax = 128;
// Boards one run keeps, requests that may wait for their boards, and the
// entries one download delivers.
constexpr size_t kSteamBoardsMax = 31;
constexpr size_t kSteamQueueMax = 1024;
constexpr int32_t kSteamDownloadEntriesMax = 100;
// Tries made again after a failed find or upload, and stores refused in a
// row before the store waits for the next change.
constexpr int32_t kSteamRetriesMax = 3;
constexpr int32_t kSteamStoreRefusalsMax = 10;
// The largest cloud file read or written.
constexpr int32_t kSteamCloudFileMax = 100 << 20;

// A text from the library: up to its NUL and at most `most` bytes, cut back
// to a whole UTF-8 character; "" for null.
std::string Steam_LibraryText(const char* text, size_t most = kSteamTextMax);
// The text as a JSON string's contents: quotes, backslashes and every
// control character escaped.
std::string Steam_JsonEscape(const std::string& text);

// Handlers: made, listening for a callback id or awaiting a call handle,
// and deleted (unregistered first). A call handle of 0 awaits nothing and
// answers false.
SteamHandler* SteamHandler_New(SteamHandlerKind kind);
void SteamHandler_Listen(SteamHandler* h, int32_t callbackId);
bool SteamHandler_Await(SteamHandler* h, uint64_t call);
void SteamHandler_Delete(SteamHandler* h);

// Starts Steam on these entry points (the loaded library's, or a test's):
// the library's start, then every callback. False when the start is refused.
bool Steam_StartWith(const SteamEntries& entries, uint32_t appId);

// The statistics and leaderboards (steam_stats.cpp).
void SteamStats_Start();
void SteamStats_Process();
void SteamLeaderboard_Shutdown();
void SteamStats_OnCallback(SteamHandler* h, const void* result);
void SteamLeaderboard_OnResult(SteamHandler* h, const void* result, bool ioFailure);

// The other services (steam_services.cpp).
void SteamServices_Start();
void SteamServices_Shutdown();
void SteamServices_OnCallback(SteamHandler* h, const void* result);
void SteamServices_OnResult(SteamHandler* h, const void* result, bool ioFailure);

// The bytes of a result record of `size` bytes, or zeros when the library
// gave none.
template <class Record>
Record Steam_ReadRecord(const void* result) {
  Record r{};
  if (result) __builtin_memcpy(&r, result, sizeof r);
  return r;
}
// A flag byte of a result record, read as a byte: the library's byte may be
// any value.
inline bool Steam_ReadFlag(const void* result, size_t offset) {
  if (!result) return false;
  return static_cast<const uint8_t*>(result)[offset] != 0;
}
