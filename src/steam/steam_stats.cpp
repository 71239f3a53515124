// The player's statistics and achievements, and the leaderboards: boards
// found or created on first use, uploads kept at the best score, and
// downloads that end in an asynchronous event carrying the entries as JSON.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "core/async_requests.h"
#include "ds/map.h"
#include "script/console.h"
#include "steam/steam_internal.h"
#include "steam/steam_ops.h"

namespace {
namespace steam_stats_local {

// Turns script calls into calls on the Steam library and carries the late answers back. Each
// asynchronous call is tied to a SteamHandler whose kind picks the function that gets its result,
// while the boards, the waiting requests and the statistics flags are shared through g_Steam. An
// upload or download for a board not yet found waits in the queue until OnFind marks the board and
// SendQueue sends it. A download ends by marking its request record finished, and the record's
// completion then builds the event map. Statistics stay closed until the received callback sets
// statsReceived, and changes are stored later by SteamStats_Process.
constexpr int32_t kKeepBest = 1;
constexpr int kLeaderboardEventSubtype = 69;

// One row copied out of the library while the result is handled, so that building the event later
// needs nothing more from the library.
struct DownloadedEntry {
  std::string name;
  int32_t score = -1;
  int32_t rank = -1;
};

// A leaderboard download: a request record of the asynchronous list, whose
// completion builds the event's map.
class SteamDownloadRecord : public HTTP_REQ_CONTEXT {
 public:
  SteamDownloadRecord();
  // The name the library gives for the handle in the result, not the name the script asked with;
  // it stays empty when the download fails.
  std::string board;
  std::vector<DownloadedEntry> entries;
};

// The outcome travels in http_status: FinishDownload sets 1 for success and -1 for failure, and
// anything not below zero counts as ok. A failed download still gives a map with the same five
// keys, holding status -1, no entries and empty strings.
int BuildDownloadResult(HTTP_REQ_CONTEXT* record, IBuffer*, int32_t* mapId) {
  const auto* r = static_cast<SteamDownloadRecord*>(record);
  const bool ok = r->http_status >= 0;
  std::string text;
  if (ok) {
    text = "{\n\"entries\": [\n";
    for (size_t i = 0; i < r->entries.size(); ++i) {
      const DownloadedEntry& e = r->entries[i];
      // Only the name is escaped: a quote or backslash in a player's name would otherwise break
      // the JSON, while score and rank are plain integers.
      text += "{ \"name\":\"" + Steam_JsonEscape(e.name) + "\" , \"score\":" + std::to_string(e.score) +
              " , \"rank\":" + std::to_string(e.rank) + " }";
      // The comma goes after every entry but the last, so a single entry has none and an empty
      // list still gives a valid empty array.
      text += i + 1 < r->entries.size() ? ",\n" : "\n";
    }
    text += "]}";
  }
  *mapId = DS_MapCreateFromPairs({{"id", double(r->id)},
                                  {"status", ok ? 0.0 : -1.0},
                                  {"lb_name", 0.0, ok ? r->board.c_str() : ""},
                                  {"num_entries", ok ? double(r->entries.size()) : 0.0},
                                  {"entries", 0.0, ok ? text.c_str() : ""}});
  return kLeaderboardEventSubtype;
}

SteamDownloadRecord::SteamDownloadRecord() : HTTP_REQ_CONTEXT(nullptr, 0, BuildDownloadResult, nullptr, nullptr) {}

// Records are looked up by id each time, not held by pointer, and callers must allow for null. The
// cast also gives null for a request of another kind.
SteamDownloadRecord* DownloadRecord(int32_t id) { return dynamic_cast<SteamDownloadRecord*>(AsyncRequest_Find(id)); }

// Sets the outcome first and the finished state last. The event itself is left to the record's
// completion.
void FinishDownload(SteamDownloadRecord* r, int32_t status) {
  r->http_status = status;
  r->state = kAsyncFinished;
}

void FinishDownload(int32_t id, int32_t status) {
  if (SteamDownloadRecord* r = DownloadRecord(id)) FinishDownload(r, status);
}

uint32_t AppId() { return Steam_Call(g_Steam.utils, &SteamUtilsTable::get_app_id, 0u); }

// A statistics result counts only for this game.
bool ForThisGame(uint64_t gameId) { return (gameId >> 32) == 0 && uint32_t(gameId) == AppId(); }

bool LoggedOn() { return Steam_Call(g_Steam.user, &SteamUserTable::logged_on, false); }

// Asks the library by handle instead of reading the table of boards, with the same length limit
// that NameFits holds names to.
std::string BoardNameOf(uint64_t board) {
  return Steam_LibraryText(Steam_Call(g_Steam.stats, &SteamUserStatsTable::get_leaderboard_name,
                                      static_cast<const char*>(nullptr), board),
                           kSteamBoardNameMax);
}

// The result points into the vector of boards, so it is good only until a board is added or
// removed; look the name up again after that.
SteamBoard* FindBoard(const std::string& name) {
  for (SteamBoard& b : g_Steam.boards)
    if (b.name == name) return &b;
  return nullptr;
}

void RemoveBoard(const std::string& name) {
  auto& boards = g_Steam.boards;
  for (size_t i = 0; i < boards.size(); ++i) {
    if (boards[i].name != name) continue;
    // The last board takes the place of the one removed.
    if (i + 1 < boards.size()) boards[i] = std::move(boards.back());
    // With boards A, B and C, removing A leaves C and B, so the order of the table means nothing.
    // When the match is already the last, the move is skipped and no board is moved onto itself.
    boards.pop_back();
    return;
  }
}

// A name the library takes whole: refused when longer, never cut.
bool NameFits(const std::string& name, const char* what) {
  // The length counts bytes, not characters, and a name exactly at the limit passes.
  if (name.size() <= kSteamBoardNameMax) return true;
  g_DebugConsole->Output("%s failed: the leaderboard name is %zu bytes long, longer than %zu\n", what, name.size(),
                         kSteamBoardNameMax);
  return false;
}

// Whether a new board could join the table.
bool RoomFor(const std::string& name, const char* what) {
  // A board already in the table needs no new place, so it passes even when the table is full.
  if (FindBoard(name) || g_Steam.boards.size() < kSteamBoardsMax) return true;
  g_DebugConsole->Output("%s failed: %zu leaderboards are in use, the most a game may use\n", what, kSteamBoardsMax);
  return false;
}

// Reads everything from the handler, so OnFind can repeat the same find later with nothing but the
// handler in hand. The sort and display values count only when create is set.
uint64_t StartFindCall(const SteamHandler& h) {
  if (h.create)
    return Steam_Call(g_Steam.stats, &SteamUserStatsTable::find_or_create_leaderboard, uint64_t(0), h.board.c_str(),
                      h.sort, h.display);
  return Steam_Call(g_Steam.stats, &SteamUserStatsTable::find_leaderboard, uint64_t(0), h.board.c_str());
}

// Starts a find of the board; false, the handler gone, when the library
// started none.
bool StartFind(const std::string& name, bool create, int32_t sort, int32_t display) {
  SteamHandler* h = SteamHandler_New(SteamHandlerKind::kFind);
  h->board = name;
  h->create = create;
  h->sort = sort;
  h->display = display;
  // A handler that waits now belongs to OnFind; one that does not is still owned here and must be
  // deleted.
  if (SteamHandler_Await(h, StartFindCall(*h))) return true;
  SteamHandler_Delete(h);
  return false;
}

// Takes over the handler: it either waits for the result or is deleted here, so callers must not
// touch it afterwards. First uploads bring a new handler, while retries bring the old one with its
// count.
void SendUpload(SteamHandler* h, uint64_t board, int32_t score) {
  const uint64_t call = Steam_Call(g_Steam.stats, &SteamUserStatsTable::upload_leaderboard_score, uint64_t(0), board,
                                   kKeepBest, score, static_cast<const int32_t*>(nullptr), 0);
  if (SteamHandler_Await(h, call)) return;
  g_DebugConsole->Output("Failed to upload score %d to \"%s\"\n", score, BoardNameOf(board).c_str());
  SteamHandler_Delete(h);
}

void SendDownload(uint64_t board, int32_t requestId, int32_t kind, int32_t start, int32_t end) {
  SteamHandler* h = SteamHandler_New(SteamHandlerKind::kDownload);
  h->requestId = requestId;
  const uint64_t call = Steam_Call(g_Steam.stats, &SteamUserStatsTable::download_leaderboard_entries, uint64_t(0),
                                   board, kind, start, end);
  if (SteamHandler_Await(h, call)) return;
  g_DebugConsole->Output("Download leaderboard scores: IO Failure\n");
  // A call that never started brings no result, so the request has to be ended here or its event
  // would never come.
  FinishDownload(requestId, -1);
  SteamHandler_Delete(h);
}

// kWaiting tells the caller to queue its request. After kRefused the board is not in the table and
// no find will answer.
enum class Lookup { kFound, kWaiting, kRefused };

// The board's handle when found; a board named for the first time joins
// the table and its find starts.
Lookup LookupBoard(const std::string& name, uint64_t* handle) {
  if (SteamBoard* b = FindBoard(name)) {
    // The find for this board is still under way, so no second one is started.
    if (!b->found) return Lookup::kWaiting;
    *handle = b->handle;
    return Lookup::kFound;
  }
  if (g_Steam.boards.size() >= kSteamBoardsMax) return Lookup::kRefused;
  // The board joins before the find starts, because OnFind looks it up by name and treats a
  // missing one as an error. The last false leaves a later SteamLeaderboard_Create free to ask for
  // creation.
  g_Steam.boards.push_back(SteamBoard{name, 0, false, false});
  if (StartFind(name, false, 0, 0)) return Lookup::kWaiting;
  RemoveBoard(name);
  return Lookup::kRefused;
}

// When the queue is full the new request is refused and those waiting stay. False leaves it to the
// caller to report the failure or end the request.
bool Queue(SteamBoardRequest request) {
  if (g_Steam.queue.size() >= kSteamQueueMax) {
    g_DebugConsole->Output("Leaderboard request for \"%s\" dropped: %zu requests wait already\n",
                           request.board.c_str(), kSteamQueueMax);
    return false;
  }
  // Inserting at the front is what makes SendQueue send the newest first.
  g_Steam.queue.insert(g_Steam.queue.begin(), std::move(request));
  return true;
}

// Sends every queued request whose board is now found, newest first.
void SendQueue() {
  std::vector<SteamBoardRequest> ready;
  std::erase_if(g_Steam.queue, [&](SteamBoardRequest& q) {
    const SteamBoard* b = FindBoard(q.board);
    // Requests for boards still being looked for stay queued, in the same order.
    if (!b || !b->found) return false;
    ready.push_back(std::move(q));
    return true;
  });
  for (const SteamBoardRequest& q : ready) {
    const uint64_t handle = FindBoard(q.board) ? FindBoard(q.board)->handle : 0;
    const std::string name = BoardNameOf(handle);
    if (q.upload) {
      g_DebugConsole->Output("Sending queued LB post: %s, %d \n", name.c_str(), q.score);
      SendUpload(SteamHandler_New(SteamHandlerKind::kUpload), handle, q.score);
    } else {
      g_DebugConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", name.c_str(), q.requestId, q.kind,
                             q.start, q.end);
      SendDownload(handle, q.requestId, q.kind, q.start, q.end);
    }
  }
}

// The board does not exist: its requests end, downloads with status -1.
void DropBoard(const std::string& name) {
  std::erase_if(g_Steam.queue, [&](const SteamBoardRequest& q) {
    if (q.board != name) return false;
    // Only a download has a request record whose event the script waits for; an upload carries the
    // id -1 and just disappears.
    if (!q.upload) FinishDownload(q.requestId, -1);
    return true;
  });
  RemoveBoard(name);
}

// Every path settles the handler: a retry hands it to a new call, all others delete it. A board
// that is not found leaves the table, so a later request under that name starts a fresh find.
void OnFind(SteamHandler* h, const void* result, bool ioFailure) {
  SteamBoard* b = FindBoard(h->board);
  if (!b) {
    g_DebugConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", h->board.c_str());
    SteamHandler_Delete(h);
    return;
  }
  if (ioFailure) {
    if (h->retries < kSteamRetriesMax) {
      ++h->retries;
      g_DebugConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", h->board.c_str());
      // When the retry cannot start either, control falls through to the failure steps below, the
      // same as for a board that does not exist.
      if (SteamHandler_Await(h, StartFindCall(*h))) return;
    } else {
      g_DebugConsole->Output("IO Error finding leaderboard \"%s\" - giving up after %d tries\n", h->board.c_str(),
                             kSteamRetriesMax + 1);
    }
  } else if (Steam_ReadFlag(result, offsetof(LeaderboardFindResult_t, found))) {
    g_DebugConsole->Output("found leaderboard: %s\n", h->board.c_str());
    b->handle = Steam_ReadRecord<LeaderboardFindResult_t>(result).board;
    // Must be set before SendQueue runs, since that sends only requests whose board is marked
    // found.
    b->found = true;
    SteamHandler_Delete(h);
    SendQueue();
    return;
  }
  g_DebugConsole->Output("Failed to find leaderboard \"%s\"\n", h->board.c_str());
  // Copied because deleting the handler takes its board name along, and DropBoard still needs it.
  const std::string name = h->board;
  SteamHandler_Delete(h);
  DropBoard(name);
}

void OnUpload(SteamHandler* h, const void* result, bool ioFailure) {
  const auto r = Steam_ReadRecord<LeaderboardScoreUploaded_t>(result);
  const std::string name = BoardNameOf(r.board);
  if (!ioFailure && Steam_ReadFlag(result, offsetof(LeaderboardScoreUploaded_t, success))) {
    g_DebugConsole->Output("uploaded score %d to lb %s\n", r.score, name.c_str());
    SteamHandler_Delete(h);
    return;
  }
  g_DebugConsole->Output(ioFailure ? "IO Error uploading score %d to \"%s\"\n"
                                   : "Failed to upload score %d to \"%s\"\n",
                         r.score, name.c_str());
  // Unlike a find, an upload is tried again after a plain refusal as well as after an I/O error.
  if (h->retries >= kSteamRetriesMax) {
    g_DebugConsole->Output("Upload given up after %d tries\n", kSteamRetriesMax + 1);
    SteamHandler_Delete(h);
    return;
  }
  // Counted before SendUpload, which takes the handler over and may delete it.
  ++h->retries;
  g_DebugConsole->Output("Retrying upload...\n");
  SendUpload(h, r.board, r.score);
}

void OnDownload(SteamHandler* h, const void* result, bool ioFailure) {
  SteamDownloadRecord* record = DownloadRecord(h->requestId);
  // The request id has been used by now, so the handler can go and none of the returns below has
  // to release it. Downloads are not retried.
  SteamHandler_Delete(h);
  if (!record) {
    g_DebugConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
    return;
  }
  if (ioFailure) {
    g_DebugConsole->Output("Download leaderboard scores: IO Failure\n");
    FinishDownload(record, -1);
    return;
  }
  const auto r = Steam_ReadRecord<LeaderboardScoresDownloaded_t>(result);
  // Bounds the loop whatever the library claims: -5 gives no entries, and 2147483647 gives
  // kSteamDownloadEntriesMax.
  const int32_t count = std::clamp(r.entry_count, 0, kSteamDownloadEntriesMax);
  record->board = BoardNameOf(r.board);
  g_DebugConsole->Output("got scores for lb:%s %d entries\n", record->board.c_str(), count);
  record->entries.clear();
  for (int32_t i = 0; i < count; ++i) {
    // An entry the library does not fill reads as its bytes were made:
    // all ones.
    LeaderboardEntry e;
    std::memset(&e, 0xFF, sizeof e);
    // The answer is not looked at. An entry left unfilled keeps its all-ones bytes, so its score
    // and rank read as -1 and the list still has count rows.
    Steam_Call(g_Steam.stats, &SteamUserStatsTable::get_downloaded_leaderboard_entry, false, r.entries, i, &e,
               static_cast<int32_t*>(nullptr), 0);
    DownloadedEntry d;
    d.name = Steam_LibraryText(Steam_Call(g_Steam.friends, &SteamFriendsTable::get_friend_persona_name,
                                          static_cast<const char*>(nullptr), e.user));
    d.score = e.score;
    d.rank = e.global_rank;
    record->entries.push_back(std::move(d));
  }
  FinishDownload(record, 1);
}

// A change the library took: stored at the next step.
double Changed(bool ok) {
  if (!ok) return 0;
  g_Steam.storeNeeded = true;
  // A new change allows a fresh run of attempts, even after SteamStats_Process has stopped at the
  // limit of refusals.
  g_Steam.storeRefusals = 0;
  return 1;
}

}  // namespace steam_stats_local
}  // namespace

// The three listeners are in place before the statistics are asked for, so the answer finds its
// receiver.
void SteamStats_Start() {
  g_Steam.statsReceived = false;
  g_Steam.storeNeeded = false;
  g_Steam.storeRefusals = 0;
  g_Steam.statsStoredCb = SteamHandler_New(SteamHandlerKind::kStatsStored);
  // The callback id has to fit the handler's kind, because SteamStats_OnCallback picks the record
  // type by kind: 1101 is statistics received, 1102 statistics stored and 1103 achievement stored.
  SteamHandler_Listen(g_Steam.statsStoredCb, 1102);
  g_Steam.achievementStoredCb = SteamHandler_New(SteamHandlerKind::kAchievementStored);
  SteamHandler_Listen(g_Steam.achievementStoredCb, 1103);
  g_Steam.statsReceivedCb = SteamHandler_New(SteamHandlerKind::kStatsReceived);
  SteamHandler_Listen(g_Steam.statsReceivedCb, 1101);
  Steam_Call(g_Steam.stats, &SteamUserStatsTable::request_current_stats, false);
}

// Changes only raise a flag, so many of them between two calls cost one store. A refused store is
// tried again at the next call, until kSteamStoreRefusalsMax refusals in a row.
void SteamStats_Process() {
  if (!g_Steam.statsReceived || !g_Steam.storeNeeded || g_Steam.storeRefusals >= kSteamStoreRefusalsMax) return;
  g_DebugConsole->Output("StoreStats called\n");
  if (Steam_Call(g_Steam.stats, &SteamUserStatsTable::store_stats, false)) {
    // The library has only taken the request here; how the store ended comes in the stored
    // callback, which just logs it.
    g_Steam.storeNeeded = false;
    g_Steam.storeRefusals = 0;
  } else if (++g_Steam.storeRefusals == kSteamStoreRefusalsMax) {
    g_DebugConsole->Output("StoreStats refused %d times: stored again after the next change\n",
                           kSteamStoreRefusalsMax);
  }
}

void SteamLeaderboard_Shutdown() {
  // Released in the reverse of the order they were made.
  SteamHandler_Delete(g_Steam.statsReceivedCb);
  SteamHandler_Delete(g_Steam.achievementStoredCb);
  SteamHandler_Delete(g_Steam.statsStoredCb);
  g_Steam.statsReceivedCb = g_Steam.achievementStoredCb = g_Steam.statsStoredCb = nullptr;
  g_Steam.queue.clear();
}

// These handlers are listeners whose callbacks may come again, so none is deleted here; they live
// until SteamLeaderboard_Shutdown.
void SteamStats_OnCallback(SteamHandler* h, const void* result) {
  switch (h->kind) {
    case SteamHandlerKind::kStatsReceived: {
      const auto r = Steam_ReadRecord<UserStatsReceived_t>(result);
      // With app id 480, game id 480 passes, while 4294967776 has the same low 32 bits but a
      // nonzero upper half and is ignored.
      if (!steam_stats_local::ForThisGame(r.game_id)) return;
      if (r.result == 1) {
        g_DebugConsole->Output("Received stats and achievements from Steam\n");
        g_Steam.statsReceived = true;
      } else {
        g_DebugConsole->Output("RequestStats - failed: %d\n", r.result);
      }
      return;
    }
    case SteamHandlerKind::kStatsStored: {
      const auto r = Steam_ReadRecord<UserStatsStored_t>(result);
      if (!steam_stats_local::ForThisGame(r.game_id)) return;
      g_DebugConsole->Output(r.result == 1   ? "StoreStats - success\n"
                             : r.result == 8 ? "StoreStats - some failed to validate\n"
                                             : "Error storing stats\n");
      return;
    }
    case SteamHandlerKind::kAchievementStored:
      if (steam_stats_local::ForThisGame(Steam_ReadRecord<UserAchievementStored_t>(result).game_id))
        g_DebugConsole->Output("achievement store SUCCESS\n");
      return;
    default: return;
  }
}

// Each of the three functions takes the handler over and may delete it, so it must not be used
// after this returns.
void SteamLeaderboard_OnResult(SteamHandler* h, const void* result, bool ioFailure) {
  switch (h->kind) {
    case SteamHandlerKind::kFind: return steam_stats_local::OnFind(h, result, ioFailure);
    case SteamHandlerKind::kUpload: return steam_stats_local::OnUpload(h, result, ioFailure);
    case SteamHandlerKind::kDownload: return steam_stats_local::OnDownload(h, result, ioFailure);
    default: return;
  }
}

// ---- What the built-ins call ----------------------------------------------

double SteamStats_SetAchievement(const char* name) {
  if (!g_Steam.statsReceived) return 0;
  return steam_stats_local::Changed(Steam_Call(g_Steam.stats, &SteamUserStatsTable::set_achievement, false, name));
}

double SteamStats_ClearAchievement(const char* name) {
  if (!g_Steam.statsReceived) return 0;
  return steam_stats_local::Changed(Steam_Call(g_Steam.stats, &SteamUserStatsTable::clear_achievement, false, name));
}

double SteamStats_GetAchievement(const char* name) {
  if (!g_Steam.statsReceived) return 0;
  uint8_t achieved = 0;  // the library's byte, read as a byte
  const bool ok = Steam_Call(g_Steam.stats, &SteamUserStatsTable::get_achievement, false, name,
                             reinterpret_cast<bool*>(&achieved));
  // Any nonzero byte counts as achieved, 1 and 255 alike; reading such a byte as a bool would be
  // undefined for values other than 0 and 1.
  return ok && achieved != 0 ? 1 : 0;
}

double SteamStats_SetInt(const char* name, int32_t value) {
  if (!g_Steam.statsReceived) return 0;
  return steam_stats_local::Changed(
      Steam_Call(g_Steam.stats, &SteamUserStatsTable::set_stat_int, false, name, value));
}

double SteamStats_SetFloat(const char* name, float value) {
  if (!g_Steam.statsReceived) return 0;
  return steam_stats_local::Changed(
      Steam_Call(g_Steam.stats, &SteamUserStatsTable::set_stat_float, false, name, value));
}

double SteamStats_UpdateAvgRate(const char* name, float count, double length) {
  if (!g_Steam.statsReceived) return 0;
  return steam_stats_local::Changed(
      Steam_Call(g_Steam.stats, &SteamUserStatsTable::update_avg_rate_stat, false, name, count, length));
}

double SteamStats_GetInt(const char* name) {
  if (!g_Steam.statsReceived) return 0;
  int32_t value = 0;
  // An unknown name and a stored 0 both give 0. A double holds every int32_t exactly.
  return Steam_Call(g_Steam.stats, &SteamUserStatsTable::get_stat_int, false, name, &value) ? value : 0;
}

double SteamStats_GetFloat(const char* name) {
  if (!g_Steam.statsReceived) return 0;
  float value = 0;
  // The float is widened, so a stored 0.1 comes back as about 0.1000000015.
  return Steam_Call(g_Steam.stats, &SteamUserStatsTable::get_stat_float, false, name, &value) ? value : 0;
}

double SteamStats_ResetAll(bool achievementsToo) {
  if (!g_Steam.statsReceived) return 0;
  Steam_Call(g_Steam.stats, &SteamUserStatsTable::reset_all_stats, false, achievementsToo);
  steam_stats_local::Changed(true);
  return 1;
}

// Lets a script tell a 0 that means "not received yet" from a real 0.
double SteamStats_Ready() { return g_Steam.statsReceived ? 1 : 0; }

// A result of 1 means that the find was started or is not needed, not that the board exists yet;
// the answer goes to OnFind.
double SteamLeaderboard_Create(const std::string& name, int32_t sort, int32_t display) {
  if (!steam_stats_local::LoggedOn()) {
    g_DebugConsole->Output("Create leaderboard failed: must be logged on\n");
    return 0;
  }
  if (!steam_stats_local::NameFits(name, "Create leaderboard") ||
      !steam_stats_local::RoomFor(name, "Create leaderboard"))
    return 0;
  if (SteamBoard* b = steam_stats_local::FindBoard(name)) {
    // A board that is here only because an upload or download looked for it has createRequested
    // unset, so it gets a second find that may create it.
    if (b->found || b->createRequested) return 1;
    // The entry stays on failure, because the earlier find is still under way and will look for
    // it.
    if (!steam_stats_local::StartFind(name, true, sort, display)) return 0;
    // The table may have moved while the find started.
    if (SteamBoard* again = steam_stats_local::FindBoard(name)) again->createRequested = true;
    return 1;
  }
  g_Steam.boards.push_back(SteamBoard{name, 0, false, true});
  if (steam_stats_local::StartFind(name, true, sort, display)) return 1;
  steam_stats_local::RemoveBoard(name);
  return 0;
}

// The result says only that the score was passed on or queued; how the upload ends shows in the
// log alone.
double SteamLeaderboard_Upload(const std::string& name, int32_t score) {
  if (!steam_stats_local::LoggedOn()) {
    g_DebugConsole->Output("Upload score failed: must be logged on\n");
    return 0;
  }
  if (!steam_stats_local::NameFits(name, "Upload score") || !steam_stats_local::RoomFor(name, "Upload score"))
    return 0;
  uint64_t handle = 0;
  switch (steam_stats_local::LookupBoard(name, &handle)) {
    case steam_stats_local::Lookup::kFound:
      steam_stats_local::SendUpload(SteamHandler_New(SteamHandlerKind::kUpload), handle, score);
      return 1;
    case steam_stats_local::Lookup::kWaiting:
      return steam_stats_local::Queue(SteamBoardRequest{name, true, 0, score, 0, 0, -1}) ? 1 : 0;
    case steam_stats_local::Lookup::kRefused: break;
  }
  return 0;
}

// Returns -1 only when refused before a request exists. Once there is an id, every failure arrives
// as an event with status -1.
double SteamLeaderboard_Download(const std::string& name, int32_t kind, int32_t start, int32_t end) {
  if (!steam_stats_local::LoggedOn()) {
    g_DebugConsole->Output("Download scores failed: must be logged on\n");
    return -1;
  }
  if (!steam_stats_local::NameFits(name, "Download scores") || !steam_stats_local::RoomFor(name, "Download scores"))
    return -1;
  auto* record = new steam_stats_local::SteamDownloadRecord;
  const int32_t id = record->id;
  // Added before the lookup, because the failure paths below reach the record by id through the
  // list. From here on only the id is used.
  AsyncRequest_Add(record);
  uint64_t handle = 0;
  switch (steam_stats_local::LookupBoard(name, &handle)) {
    case steam_stats_local::Lookup::kFound: steam_stats_local::SendDownload(handle, id, kind, start, end); break;
    case steam_stats_local::Lookup::kWaiting:
      if (!steam_stats_local::Queue(SteamBoardRequest{name, false, kind, 0, start, end, id}))
        steam_stats_local::FinishDownload(id, -1);
      break;
    case steam_stats_local::Lookup::kRefused: steam_stats_local::FinishDownload(id, -1); break;
  }
  return id;
}
