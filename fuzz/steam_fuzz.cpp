// The Steam layer against a client library whose every answer comes from the
// input: sizes, counts, ids, flags, texts without an end, result records,
// and callbacks delivered to any object it was given (freed ones too). Each
// step the input picks an operation of the built-ins, a delivery, or the
// per-step processing; finished leaderboard downloads build their events.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/async_requests.h"
#include "ds/map.h"
#include "fuzz_reader.h"
#include "script/console.h"
#include "steam/steam.h"
#include "steam/steam_internal.h"
#include "steam/steam_ops.h"

namespace {

// The layer's log lines go nowhere: writing them costs more than the rest.
class Quiet : public tagIConsole {
 public:
  void Output(const char*, ...) override {}
};
Quiet g_quiet;

FuzzReader g_in{nullptr, 0};
// Texts handed out: no NUL guaranteed within, but longer than any read.
char g_text[2048];
std::vector<CCallbackBase*> g_seen;  // every object given, alive or not
std::vector<uint64_t> g_calls;

template <class T>
T Take() {
  return g_in.Take<T>();
}
bool TakeFlag() { return Take<uint8_t>() & 1; }

const char* TakeText() {
  const uint8_t n = Take<uint8_t>();
  if (n == 0) return nullptr;
  if (n == 1) return g_text;  // no end within the reading limit
  static char shortText[32];
  for (size_t i = 0; i < sizeof shortText - 1; ++i) shortText[i] = char('a' + Take<uint8_t>() % 26);
  shortText[n % (sizeof shortText - 1)] = 0;
  return shortText;
}

uint64_t NewCall() {
  const uint64_t call = Take<uint8_t>() % 4 == 0 ? 0 : Take<uint64_t>() | 1;
  if (call) g_calls.push_back(call);
  return call;
}

void Seen(CCallbackBase* cb) { g_seen.push_back(cb); }

bool Init() { return true; }
void RunCallbacks() {}
void Shutdown() {}
void Register(CCallbackBase* cb, int32_t) { Seen(cb); }
void Unregister(CCallbackBase*) {}
void RegisterCall(CCallbackBase* cb, uint64_t) { Seen(cb); }
void UnregisterCall(CCallbackBase*, uint64_t) {}

void SetHook(void*, SteamWarningHook hook) {
  if (hook) hook(0, TakeText());
}
const SteamClientTable kClient = {SetHook};

const char* Persona(void*) { return TakeText(); }
void Overlay(void*, const char*) {}
const char* FriendName(void*, uint64_t) { return TakeText(); }
const SteamFriendsTable kFriends = {Persona, Overlay, FriendName};

bool FileWrite(void*, const char*, const void* data, int32_t size) {
  // The bytes must all be there to read.
  volatile uint8_t sum = 0;
  for (int32_t i = 0; i < size; ++i) sum = uint8_t(sum + static_cast<const uint8_t*>(data)[i]);
  return TakeFlag();
}
int32_t FileRead(void*, const char*, void* data, int32_t size) {
  const int32_t n = Take<int32_t>();
  // A library writes no more than it was given room for.
  if (n > 0 && n <= size) std::memset(data, 'x', size_t(n));
  return n;
}
bool Flag1(void*, const char*) { return TakeFlag(); }
uint64_t Share(void*, const char*) { return NewCall(); }
bool Sync(void*, const char*, int32_t) { return TakeFlag(); }
// Mostly small: a size up to the layer's limit is allocated and read.
int32_t Size(void*, const char*) { return Take<uint8_t>() % 8 == 0 ? Take<int32_t>() : Take<int16_t>(); }
bool Quota(void*, int32_t* total, int32_t* available) {
  *total = Take<int32_t>();
  *available = Take<int32_t>();
  return TakeFlag();
}
bool Flag0(void*) { return TakeFlag(); }
uint64_t Publish(void*, const char*, const char*, uint32_t, const char*, const char*, int32_t, const void*,
                 int32_t) {
  return NewCall();
}
const SteamRemoteStorageTable kStorage = {FileWrite, FileRead, Flag1, Flag1, Share, Sync,   Flag1,
                                          Flag1,     Size,     Quota, Flag0, Flag0, Publish};

uint32_t AddShot(void*, const char*, const char*, int32_t, int32_t) { return Take<uint32_t>(); }
void Hook(void*, bool) {}
const SteamScreenshotsTable kScreens = {AddShot, Hook};

uint64_t Id(void*) { return Take<uint64_t>(); }
const SteamUserTable kUser = {Flag0, Id};

bool GetInt(void*, const char*, int32_t* v) {
  *v = Take<int32_t>();
  return TakeFlag();
}
bool GetFloat(void*, const char*, float* v) {
  *v = Take<float>();
  return TakeFlag();
}
bool SetInt(void*, const char*, int32_t) { return TakeFlag(); }
bool SetFloat(void*, const char*, float) { return TakeFlag(); }
bool AvgRate(void*, const char*, float, double) { return TakeFlag(); }
bool GetAch(void*, const char*, bool* achieved) {
  // Any byte, as a library might leave it.
  *reinterpret_cast<uint8_t*>(achieved) = Take<uint8_t>();
  return TakeFlag();
}
bool Reset(void*, bool) { return TakeFlag(); }
uint64_t FindBoard(void*, const char*) { return NewCall(); }
uint64_t FindOrCreate(void*, const char*, int32_t, int32_t) { return NewCall(); }
const char* BoardName(void*, uint64_t) { return TakeText(); }
uint64_t Download(void*, uint64_t, int32_t, int32_t, int32_t) { return NewCall(); }
bool Entry(void*, uint64_t, int32_t, LeaderboardEntry* e, int32_t*, int32_t) {
  if (TakeFlag()) {
    e->user = Take<uint64_t>();
    e->global_rank = Take<int32_t>();
    e->score = Take<int32_t>();
    e->detail_count = Take<int32_t>();
  }
  return TakeFlag();
}
uint64_t Upload(void*, uint64_t, int32_t, int32_t, const int32_t*, int32_t) { return NewCall(); }
const SteamUserStatsTable kStats = {Flag0,        GetInt,    GetFloat, SetInt, SetFloat, AvgRate,
                                    GetAch,       Flag1,     Flag1,    Flag0,  Reset,    FindBoard,
                                    FindOrCreate, BoardName, Download, Entry,  Upload};

bool Overlay0(void*) { return TakeFlag(); }
void Deliver();
// The library may call back from inside any call.
uint32_t AppId(void*) {
  if (Take<uint8_t>() % 8 == 0) Deliver();
  return Take<uint8_t>() % 2 ? 480 : Take<uint32_t>();
}
const SteamUtilsTable kUtils = {Overlay0, AppId};

template <const auto& Table>
void* Object() {
  static const void* object = &Table;
  // The input may take an interface away.
  return Take<uint8_t>() % 16 == 0 ? nullptr : &object;
}

SteamEntries Entries() {
  SteamEntries e;
  e.init = Init;
  e.run_callbacks = RunCallbacks;
  e.shutdown = Shutdown;
  e.client = Object<kClient>;
  e.friends = Object<kFriends>;
  e.remote_storage = Object<kStorage>;
  e.screenshots = Object<kScreens>;
  e.user = Object<kUser>;
  e.user_stats = Object<kStats>;
  e.utils = Object<kUtils>;
  e.register_callback = Register;
  e.unregister_callback = Unregister;
  e.register_call_result = RegisterCall;
  e.unregister_call_result = UnregisterCall;
  return e;
}

std::string Name() {
  const uint8_t n = Take<uint8_t>();
  if (n >= 200) return std::string(size_t(n) - 72, 'L');  // past and around the board-name limit
  return "n" + std::to_string(n % 40);
}

void Deliver() {
  if (g_seen.empty()) return;
  CCallbackBase* cb = g_seen[Take<uint16_t>() % g_seen.size()];
  uint8_t record[64];
  for (uint8_t& b : record) b = Take<uint8_t>();
  // The table is the layer's own, the same for every object: read through a
  // live one so a freed object is never read here.
  static const CCallbackBaseTable* table = nullptr;
  if (!table) table = g_Steam.handlers.empty() ? nullptr : g_Steam.handlers.front()->slot.base.table;
  if (!table) return;
  if (TakeFlag()) {
    table->run(cb, TakeFlag() ? record : nullptr);
  } else {
    const uint64_t call = g_calls.empty() || TakeFlag() ? Take<uint64_t>()
                                                        : g_calls[Take<uint16_t>() % g_calls.size()];
    table->run_call_result(cb, record, TakeFlag(), call);
  }
}

void PumpFinished() {
  for (HTTP_REQ_CONTEXT* r = AsyncRequests_Head(); r;) {
    if (r->state != kAsyncFinished) {
      r = r->next;
      continue;
    }
    AsyncRequest_Unlink(r);
    int32_t map = -1;
    if (r->completion) r->completion(r, r->user_buffer, &map);
    if (map >= 0) DS_MapDestroy(map);
    delete r;
    r = AsyncRequests_Head();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_DebugConsole = &g_quiet;
  g_in = FuzzReader{data, size};
  g_seen.clear();
  g_calls.clear();
  std::memset(g_text, 'A', sizeof g_text);
  if (!Steam_StartWith(Entries(), 480)) return 0;
  for (int steps = 0; steps < 256 && g_in.size > 0; ++steps) {
    switch (Take<uint8_t>() % 20) {
      case 0: Deliver(); break;
      case 1: Steam_Process(); break;
      case 2: SteamLeaderboard_Create(Name(), Take<int8_t>(), Take<int8_t>()); break;
      case 3: SteamLeaderboard_Upload(Name(), Take<int32_t>()); break;
      case 4: SteamLeaderboard_Download(Name(), Take<uint8_t>() % 3, Take<int32_t>(), Take<int32_t>()); break;
      case 5: SteamStats_SetAchievement("a"); break;
      case 6: SteamStats_GetAchievement("a"); break;
      case 7: SteamStats_SetInt("s", Take<int32_t>()); break;
      case 8: SteamStats_GetFloat("s"); break;
      case 9: SteamStats_ResetAll(TakeFlag()); break;
      case 10: SteamCloud_Write("f", std::string(Take<uint8_t>(), 'd'), Take<int32_t>()); break;
      case 11: SteamCloud_Read("f"); break;
      case 12: SteamCloud_Share("f"); break;
      case 13: SteamWorkshop_Publish("f", TakeFlag() ? "p" : "", "t", "d"); break;
      case 14: SteamOverlay_Activate(Take<int8_t>()); break;
      case 15: SteamUser_PersonaName(); break;
      case 16: {
        ScriptValue id = SteamUser_Id();
        ScriptValue_Free(&id);
        break;
      }
      case 17: SteamCloud_QuotaTotal(); break;
      case 18: SteamScreenshot_Requested(); break;
      case 19: PumpFinished(); break;
    }
  }
  PumpFinished();
  Steam_Reset();
  AsyncRequests_DeleteAll();
  return 0;
}
