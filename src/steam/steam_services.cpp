// Cloud files, workshop publishing (two shares, then the publish), the
// overlay, screenshots and the user's own facts.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "files/files.h"
#include "script/console.h"
#include "steam/steam_internal.h"
#include "steam/steam_ops.h"

namespace {

constexpr int32_t kAllPlatforms = -1;
// Indexed by the script's dialog number. SteamOverlay_Activate has the last index, 5, written out
// as its bound, so a change in the length here needs one there.
constexpr const char* kOverlayDialogs[] = {"Friends",  "Community",         "Players",
                                           "Settings", "OfficialGameGroup", "Achievements"};

bool LoggedOn() { return Steam_Call(g_Steam.user, &SteamUserTable::logged_on, false); }

// Also false when the library gave no storage interface, so callers treat that as a missing file.
bool CloudHas(const char* name) {
  return Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::file_exists, false, name);
}

// Where a local file is read: the save area first, then the game's own
// folder; nothing when in neither.
std::optional<std::string> LocalPath(const std::string& name) {
  // A file in the save area hides a bundled one of the same name.
  if (LoadSave_SaveFileExists(name)) return LoadSave_MapToSaveArea(name);
  if (LoadSave_BundleFileExists(name)) return LoadSave_MapToBundle(name);
  return std::nullopt;
}

// Second half of a publish, run when the last share has answered. The texts come from g_Steam
// because the built-in's own arguments are long gone by then.
void PublishShared() {
  // One failed share gives up the whole publish. Clearing the flag lets the script try again.
  if (g_Steam.shareFailed) {
    g_Steam.publishInProgress = false;
    return;
  }
  const uint32_t appId = Steam_Call(g_Steam.utils, &SteamUtilsTable::get_app_id, 0u);
  const uint64_t call = Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::publish_workshop_file, uint64_t(0),
                                   g_Steam.publishFile.c_str(), g_Steam.publishPreview.c_str(), appId,
                                   g_Steam.publishTitle.c_str(), g_Steam.publishDescription.c_str(), 0,
                                   static_cast<const void*>(nullptr), 0);
  // The same handler serves one publish after another. A call handle of 0, from a refusal or a
  // missing interface, makes SteamHandler_Await answer false and falls through to the error.
  if (g_Steam.publish && SteamHandler_Await(g_Steam.publish, call)) return;
  g_DebugConsole->Output("Error publishing to workshop - error code %d\n", 0);
  g_Steam.publishInProgress = false;
}

// Starts a share through a new handler; false, the handler gone, when the
// library started none.
bool StartShare(const std::string& name, SteamHandlerKind kind) {
  // Once the call is awaited, the handler belongs to SteamServices_OnResult, which deletes it with
  // the answer. That can happen before SteamHandler_Await returns, so h is not used after a true.
  SteamHandler* h = SteamHandler_New(kind);
  const uint64_t call = Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::file_share, uint64_t(0), name.c_str());
  if (SteamHandler_Await(h, call)) return true;
  SteamHandler_Delete(h);
  return false;
}

}  // namespace

void SteamServices_Start() {
  // Awaits nothing yet: PublishShared gives it a call handle. The two callbacks below are
  // registered at once.
  g_Steam.publish = SteamHandler_New(SteamHandlerKind::kPublish);
  g_Steam.screenshotCb = SteamHandler_New(SteamHandlerKind::kScreenshot);
  SteamHandler_Listen(g_Steam.screenshotCb, 2302);
  // With the hook on, the library asks the game for a screenshot through callback 2302 instead of
  // taking one itself. The handler listens first, so no request falls in between.
  Steam_Do(g_Steam.screenshots, &SteamScreenshotsTable::hook_screenshots, true);
  g_Steam.overlayCb = SteamHandler_New(SteamHandlerKind::kOverlay);
  SteamHandler_Listen(g_Steam.overlayCb, 331);
}

// Deletes the three lasting handlers and clears their pointers, so nothing here refers to a freed
// one. Shares still awaited have no pointer in g_Steam and are left to the loop in Steam_Shutdown.
void SteamServices_Shutdown() {
  SteamHandler_Delete(g_Steam.publish);
  g_Steam.publish = nullptr;
  g_Steam.publishInProgress = false;
  g_Steam.publishFile.clear();
  g_Steam.publishPreview.clear();
  g_Steam.publishTitle.clear();
  g_Steam.publishDescription.clear();
  SteamHandler_Delete(g_Steam.screenshotCb);
  g_Steam.screenshotCb = nullptr;
  SteamHandler_Delete(g_Steam.overlayCb);
  g_Steam.overlayCb = nullptr;
}

void SteamServices_OnCallback(SteamHandler* h, const void* result) {
  if (h->kind == SteamHandlerKind::kOverlay) {
    // A null result reads as false, so the overlay then counts as inactive.
    g_Steam.overlayActive = Steam_ReadFlag(result, offsetof(GameOverlayActivated_t, active));
    g_DebugConsole->Output(g_Steam.overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
  } else if (h->kind == SteamHandlerKind::kScreenshot) {
    // Kept until SteamScreenshot_Requested takes it; several requests before that count as one.
    g_Steam.screenshotRequested = true;
  }
}

void SteamServices_OnResult(SteamHandler* h, const void* result, bool ioFailure) {
  switch (h->kind) {
    case SteamHandlerKind::kShare: {
      // A plain share only reports; its handler goes once it has.
      const int32_t r = Steam_ReadRecord<RemoteStorageFileShareResult_t>(result).result;
      // The IO failure is tested before the record's own code. The library's code for success is
      // 1; a null record reads as zeros, so r is 0 and counts as failed.
      if (ioFailure) g_DebugConsole->Output("File share failed : IO Failure\n");
      else if (r != 1) g_DebugConsole->Output("File share failed with error: %d\n", r);
      else g_DebugConsole->Output("File share success\n");
      SteamHandler_Delete(h);
      return;
    }
    case SteamHandlerKind::kPublishShare: {
      const int32_t r = Steam_ReadRecord<RemoteStorageFileShareResult_t>(result).result;
      if (ioFailure) {
        g_DebugConsole->Output("File share failed: IO Failure\n");
        g_Steam.shareFailed = true;
      } else if (r != 1) {
        g_DebugConsole->Output("File share failed with error: %d\n", r);
        g_Steam.shareFailed = true;
      } else {
        g_DebugConsole->Output("File share success\n");
      }
      SteamHandler_Delete(h);
      // With a preview the count starts at 2: the first answer takes it to 1 and nothing follows,
      // the second to 0 and the publish goes on. A failed share counts down as well, so
      // PublishShared still runs and can end the attempt.
      if (g_Steam.sharesPending > 0 && --g_Steam.sharesPending == 0) PublishShared();
      return;
    }
    case SteamHandlerKind::kPublish: {
      const int32_t r = Steam_ReadRecord<RemoteStoragePublishFileResult_t>(result).result;
      if (!ioFailure && r == 1) g_DebugConsole->Output("workshop publish success\n");
      else g_DebugConsole->Output("Error publishing to workshop - error code %d\n", r);
      // Cleared on success and failure alike, or no further publish could start. Unlike a share's
      // handler, this one is kept for the next publish.
      g_Steam.publishInProgress = false;
      return;
    }
    default: return;
  }
}

// ---- What the built-ins call ----------------------------------------------

double SteamCloud_EnabledForApp() {
  return Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::is_cloud_enabled_for_app, false) ? 1 : 0;
}

double SteamCloud_EnabledForAccount() {
  return Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::is_cloud_enabled_for_account, false) ? 1 : 0;
}

double SteamCloud_Persisted(const char* name) {
  return Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::file_persisted, false, name) ? 1 : 0;
}

double SteamCloud_QuotaTotal() {
  // Zeroed because the call's answer is ignored: with no storage interface the script gets 0.
  int32_t total = 0, available = 0;
  Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::get_quota, false, &total, &available);
  return total;
}

double SteamCloud_QuotaFree() {
  int32_t total = 0, available = 0;
  Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::get_quota, false, &total, &available);
  return available;
}

double SteamCloud_Write(const char* name, const std::string& data, int32_t size) {
  // Never more bytes than the text holds: the size is the script's.
  if (size < 0 || size_t(size) > data.size()) {
    g_DebugConsole->Output("File write failed: %d bytes asked of a text of %zu\n", size, data.size());
    return 0;
  }
  if (size > kSteamCloudFileMax) {
    g_DebugConsole->Output("File write failed: %d bytes, more than the %d a cloud file may hold\n", size,
                           kSteamCloudFileMax);
    return 0;
  }
  // The answer is ignored, so the write goes ahead whether or not there was a file to forget.
  Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::file_forget, false, name);
  if (!Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::file_write, false, name,
                  static_cast<const void*>(data.data()), size))
    return 0;
  Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::set_sync_platforms, false, name, kAllPlatforms);
  return 1;
}

double SteamCloud_WriteFile(const char* name, const std::string& localName) {
  const std::optional<std::string> path = LocalPath(localName);
  if (!path) {
    g_DebugConsole->Output("Failed to find local file %s\n", localName.c_str());
    return 0;
  }
  std::string error;
  // The read gets the same limit SteamCloud_Write checks, 100 << 20 or 104857600 bytes, which fits
  // the int32_t the size is passed on as.
  const auto bytes = File_ReadAll(*path, &error, FileReadOptions{.most = uint64_t(kSteamCloudFileMax)});
  if (!bytes) {
    g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path->c_str());
    return 0;
  }
  // Built from iterators, so NUL bytes inside the file are kept.
  return SteamCloud_Write(name, std::string(bytes->begin(), bytes->end()), int32_t(bytes->size()));
}

// Checks existence and size before allocating, then reads the file whole. An empty file gives
// nothing, just as a missing one does. The result is cut at its first NUL; when there is none,
// find gives npos, the largest size_t, and min keeps the full length.
std::optional<std::string> SteamCloud_Read(const char* name) {
  if (!CloudHas(name)) {
    g_DebugConsole->Output("File read failed: file does not exist\n");
    return std::nullopt;
  }
  const int32_t size = Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::get_file_size, int32_t(0), name);
  if (size <= 0) return std::nullopt;
  if (size > kSteamCloudFileMax) {
    g_DebugConsole->Output("File read failed: the file is %d bytes, more than the %d read at once\n", size,
                           kSteamCloudFileMax);
    return std::nullopt;
  }
  std::string text(size_t(size), '\0');
  const int32_t got = Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::file_read, int32_t(0), name,
                                 static_cast<void*>(text.data()), size);
  // A short read fails outright, so a script never gets part of a file as if it were the whole.
  if (got != size) return std::nullopt;
  // The text ends at its first NUL, as a script's text does.
  text.resize(std::min(text.size(), text.find('\0')));
  return text;
}

double SteamCloud_Delete(const char* name) {
  return Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::file_delete, false, name) ? 1 : 0;
}

double SteamCloud_Exists(const char* name) { return CloudHas(name) ? 1 : 0; }

double SteamCloud_Size(const char* name) {
  return Steam_Call(g_Steam.storage, &SteamRemoteStorageTable::get_file_size, int32_t(0), name);
}

double SteamCloud_Share(const char* name) {
  if (!LoggedOn()) {
    g_DebugConsole->Output("File share failed: must be logged on\n");
    return 0;
  }
  if (!CloudHas(name)) {
    g_DebugConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name);
    return 0;
  }
  g_DebugConsole->Output("Uploading %s to cloud...\n", name);
  // 1 means the share has started. Its outcome comes later, in SteamServices_OnResult, and is only
  // logged.
  if (StartShare(name, SteamHandlerKind::kShare)) return 1;
  g_DebugConsole->Output("File share failed : IO Failure\n");
  return 0;
}

double SteamWorkshop_Publish(const std::string& file, const std::string& preview, const std::string& title,
                             const std::string& description) {
  // One publish at a time: its texts, share count and failure flag have a single place each in
  // g_Steam, and a second publish would overwrite them.
  if (g_Steam.publishInProgress) {
    g_DebugConsole->Output("Workshop publish already in progress...\n");
    return 0;
  }
  for (const std::string* f : {&file, &preview}) {
    // Comparing addresses tells which of the two this is. The preview is optional and skipped when
    // empty; the file itself is always checked.
    if (f == &preview && preview.empty()) continue;
    if (!CloudHas(f->c_str())) {
      g_DebugConsole->Output("Write file \"%s\" to remote storage first\n", f->c_str());
      return 0;
    }
  }
  if (!LoggedOn()) {
    g_DebugConsole->Output("Workshop publish error - user must be logged on\n");
    return 0;
  }
  g_DebugConsole->Output("workshop publish - uploading to cloud...\n");
  g_Steam.publishInProgress = true;
  g_Steam.shareFailed = false;
  g_Steam.publishFile = file;
  g_Steam.publishPreview = preview;
  g_Steam.publishTitle = title;
  g_Steam.publishDescription = description;
  // Both shares are counted before either can answer.
  g_Steam.sharesPending = preview.empty() ? 1 : 2;
  int32_t started = 0;
  for (const std::string* f : {&file, &preview}) {
    if (f == &preview && preview.empty()) continue;
    if (StartShare(*f, SteamHandlerKind::kPublishShare)) {
      ++started;
    } else {
      g_DebugConsole->Output("File share failed: IO Failure\n");
      g_Steam.shareFailed = true;
      // A share that never started will send no answer, so it is taken off the count here. If the
      // file's share starts and the preview's does not, the count goes from 2 to 1, and the file's
      // later answer brings it to 0, where PublishShared sees shareFailed and stops.
      --g_Steam.sharesPending;
    }
  }
  // With no share started, no answer will come to clear the flag, so it is cleared here. Otherwise
  // 1 is returned, even if one of two shares failed to start.
  if (started == 0) {
    g_Steam.publishInProgress = false;
    return 0;
  }
  return 1;
}

double SteamOverlay_Activate(int32_t dialog) {
  if (dialog < 0 || dialog > 5 || !g_Steam.friends) return 0;
  Steam_Do(g_Steam.friends, &SteamFriendsTable::activate_game_overlay, kOverlayDialogs[dialog]);
  // Tells that the dialog number was valid and the interface there, not that the overlay opened.
  return 1;
}

double SteamOverlay_Enabled() {
  return Steam_Call(g_Steam.utils, &SteamUtilsTable::is_overlay_enabled, false) ? 1 : 0;
}

double SteamOverlay_Activated() { return g_Steam.overlayCb && g_Steam.overlayActive ? 1 : 0; }

std::string SteamUser_PersonaName() {
  // This name stands in for a missing interface only; a null name from the library gives an empty
  // text instead.
  if (!g_Steam.friends) return "Unknown";
  return Steam_LibraryText(
      Steam_Call(g_Steam.friends, &SteamFriendsTable::get_persona_name, static_cast<const char*>(nullptr)));
}

double SteamScreenshot_Requested() {
  const bool requested = g_Steam.screenshotRequested;
  // Reading takes the request: the first call after one answers 1, the next 0 until another
  // arrives.
  g_Steam.screenshotRequested = false;
  return requested ? 1 : 0;
}

double SteamScreenshot_Send(const std::string& file, int32_t width, int32_t height) {
  const std::optional<std::string> path = LocalPath(file);
  if (!path) {
    g_DebugConsole->Output("steam_send_screenshot: failed to find file %s\n", file.c_str());
    // A missing file gives -1, while a missing screenshot interface gives 0, the fallback for the
    // library's handle.
    return -1;
  }
  return Steam_Call(g_Steam.screenshots, &SteamScreenshotsTable::add_screenshot_to_library, 0u, path->c_str(),
                    static_cast<const char*>(nullptr), width, height);
}

double SteamUser_LoggedOn() { return LoggedOn() ? 1 : 0; }

ScriptValue SteamUser_Id() {
  const uint64_t id = Steam_Call(g_Steam.user, &SteamUserTable::get_steam_id, uint64_t(0));
  ScriptValue v;
  // Past 2^53 a real no longer holds every whole number: the digits, as text.
  if (id <= (uint64_t(1) << 53)) v.real = double(id);
  else ScriptValue_SetText(&v, std::to_string(id).c_str());
  return v;
}
