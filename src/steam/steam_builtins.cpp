// The steam_ built-ins. Each checks its count and kinds first ("Illegal
// argument count", "Illegal argument type", then -1), and answers -1 (the
// two texts: the empty text) while Steam is off; steam_initialised answers
// always.
#include <string>

#include "core/game_info.h"
#include "script/bind.h"
#include "script/builtin_args.h"
#include "script/errors.h"
#include "steam/steam.h"
#include "steam/steam_internal.h"
#include "steam/steam_ops.h"

namespace {

// Given to each Bind below except that of steam_initialised, which has an answer whether Steam is
// up or not.
constexpr Misuse kChecked = Checked("", -1);

// Wraps an operation so that g_Steam.initialised is read at each call, not when the built-in is
// registered: a shutdown takes effect at once. P is spelled out in the table because it names how
// a script argument is read, which can differ from Op's own parameter: arg::Rounded is passed
// where SteamStats_SetInt takes an int32_t.
template <auto Op, class... P>
double WhenUp(P... p) {
  return g_Steam.initialised ? Op(p...) : -1;
}

double Initialised() { return g_Steam.initialised ? 1 : 0; }

// The three downloads share one operation and differ in the fixed kind, 0, 1 or 2, in the middle
// of its arguments. WhenUp passes a script's arguments straight through and cannot add one, so
// they test for Steam themselves.
double DownloadScores(std::string name, arg::Rounded start, arg::Rounded end) {
  return g_Steam.initialised ? SteamLeaderboard_Download(name, 0, start, end) : -1;
}
double DownloadAroundUser(std::string name, arg::Rounded start, arg::Rounded end) {
  return g_Steam.initialised ? SteamLeaderboard_Download(name, 1, start, end) : -1;
}
// This kind takes no range from the script, so start and end go in as 0.
double DownloadFriends(std::string name) {
  return g_Steam.initialised ? SteamLeaderboard_Download(name, 2, 0, 0) : -1;
}
// Both resets are one operation; the flag says whether achievements go too.
double ResetStats() { return g_Steam.initialised ? SteamStats_ResetAll(false) : -1; }
double ResetStatsAchievements() { return g_Steam.initialised ? SteamStats_ResetAll(true) : -1; }

// Returns a ScriptValue because an id can be a real or a text, while WhenUp answers only a double.
ScriptValue UserId() {
  if (g_Steam.initialised) return SteamUser_Id();
  ScriptValue v;
  v.real = -1;
  return v;
}

// The two text results: the empty text unless Steam answers one.
void TextResult(ScriptValue* result, int argc, ScriptValue* args, int count,
                std::optional<std::string> (*op)(const char* name)) {
  // Set first, so that each early return below leaves a text in the result.
  ScriptValue_SetText(result, nullptr);
  if (argc != count) return Error_ReportRuntime(ErrorSeverity::kError, "Illegal argument count");
  if (count > 0 && !args[0].IsString()) return Error_ReportRuntime(ErrorSeverity::kError, "Illegal argument type");
  if (!g_Steam.initialised) return;
  if (const std::optional<std::string> text = op(count > 0 ? args[0].Text() : ""))
    ScriptValue_SetText(result, text->c_str());
}

// SteamUser_PersonaName takes no name and returns a plain string. The lambda gives it the shape
// TextResult expects, and captures nothing so that it converts to a function pointer.
TW_BUILTIN(GetPersonaName) {
  TextResult(result, argc, args, 0,
             [](const char*) -> std::optional<std::string> { return SteamUser_PersonaName(); });
}

TW_BUILTIN(FileRead) { TextResult(result, argc, args, 1, SteamCloud_Read); }

// Names and argument counts agree with the table in SteamBuiltins, so a new built-in needs a line
// in both. The count is the number of script arguments: steam_file_write has 3, for the name, the
// text and the size.
const BuiltinGroupName kSteamGroup[] = {
    {"steam_activate_overlay", 1},
    {"steam_is_overlay_enabled", 0},
    {"steam_is_overlay_activated", 0},
    {"steam_get_persona_name", 0},
    {"steam_initialised", 0},
    {"steam_is_cloud_enabled_for_app", 0},
    {"steam_is_cloud_enabled_for_account", 0},
    {"steam_file_persisted", 1},
    {"steam_get_quota_total", 0},
    {"steam_get_quota_free", 0},
    {"steam_file_write", 3},
    {"steam_file_write_file", 2},
    {"steam_file_read", 1},
    {"steam_file_delete", 1},
    {"steam_file_exists", 1},
    {"steam_file_size", 1},
    {"steam_file_share", 1},
    {"steam_publish_workshop_file", 4},
    {"steam_is_screenshot_requested", 0},
    {"steam_send_screenshot", 3},
    {"steam_is_user_logged_on", 0},
    {"steam_get_user_steam_id", 0},
    {"steam_set_achievement", 1},
    {"steam_get_achievement", 1},
    {"steam_clear_achievement", 1},
    {"steam_set_stat_int", 2},
    {"steam_set_stat_float", 2},
    {"steam_set_stat_avg_rate", 3},
    {"steam_get_stat_int", 1},
    {"steam_get_stat_float", 1},
    {"steam_get_stat_avg_rate", 1},
    {"steam_reset_all_stats", 0},
    {"steam_reset_all_stats_achievements", 0},
    {"steam_stats_ready", 0},
    {"steam_create_leaderboard", 3},
    {"steam_upload_score", 2},
    {"steam_download_scores_around_user", 3},
    {"steam_download_scores", 3},
    {"steam_download_friends_scores", 1},
};

std::span<const NamedBuiltin> SteamBuiltins() {
  // A local static is built on the first call and lives to the end of the program, so the returned
  // span stays valid. steam_get_stat_avg_rate reads through SteamStats_GetFloat, as
  // steam_get_stat_float does; only setting an average rate has an operation of its own.
  static const NamedBuiltin kEntries[] = {
      Bind<WhenUp<SteamOverlay_Activate, arg::Truncated>, kChecked>("steam_activate_overlay"),
      Bind<WhenUp<SteamOverlay_Enabled>, kChecked>("steam_is_overlay_enabled"),
      Bind<WhenUp<SteamOverlay_Activated>, kChecked>("steam_is_overlay_activated"),
      BindRaw("steam_get_persona_name", GetPersonaName, 0),
      Bind<Initialised>("steam_initialised"),
      Bind<WhenUp<SteamCloud_EnabledForApp>, kChecked>("steam_is_cloud_enabled_for_app"),
      Bind<WhenUp<SteamCloud_EnabledForAccount>, kChecked>("steam_is_cloud_enabled_for_account"),
      Bind<WhenUp<SteamCloud_Persisted, const char*>, kChecked>("steam_file_persisted"),
      Bind<WhenUp<SteamCloud_QuotaTotal>, kChecked>("steam_get_quota_total"),
      Bind<WhenUp<SteamCloud_QuotaFree>, kChecked>("steam_get_quota_free"),
      Bind<WhenUp<SteamCloud_Write, const char*, std::string, arg::Rounded>, kChecked>("steam_file_write"),
      Bind<WhenUp<SteamCloud_WriteFile, const char*, std::string>, kChecked>("steam_file_write_file"),
      BindRaw("steam_file_read", FileRead, 1),
      Bind<WhenUp<SteamCloud_Delete, const char*>, kChecked>("steam_file_delete"),
      Bind<WhenUp<SteamCloud_Exists, const char*>, kChecked>("steam_file_exists"),
      Bind<WhenUp<SteamCloud_Size, const char*>, kChecked>("steam_file_size"),
      Bind<WhenUp<SteamCloud_Share, const char*>, kChecked>("steam_file_share"),
      Bind<WhenUp<SteamWorkshop_Publish, std::string, std::string, std::string, std::string>, kChecked>(
          "steam_publish_workshop_file"),
      Bind<WhenUp<SteamScreenshot_Requested>, kChecked>("steam_is_screenshot_requested"),
      Bind<WhenUp<SteamScreenshot_Send, std::string, arg::Rounded, arg::Rounded>, kChecked>("steam_send_screenshot"),
      Bind<WhenUp<SteamUser_LoggedOn>, kChecked>("steam_is_user_logged_on"),
      Bind<UserId, kChecked>("steam_get_user_steam_id"),
      Bind<WhenUp<SteamStats_SetAchievement, const char*>, kChecked>("steam_set_achievement"),
      Bind<WhenUp<SteamStats_GetAchievement, const char*>, kChecked>("steam_get_achievement"),
      Bind<WhenUp<SteamStats_ClearAchievement, const char*>, kChecked>("steam_clear_achievement"),
      Bind<WhenUp<SteamStats_SetInt, const char*, arg::Rounded>, kChecked>("steam_set_stat_int"),
      Bind<WhenUp<SteamStats_SetFloat, const char*, float>, kChecked>("steam_set_stat_float"),
      Bind<WhenUp<SteamStats_UpdateAvgRate, const char*, float, double>, kChecked>("steam_set_stat_avg_rate"),
      Bind<WhenUp<SteamStats_GetInt, const char*>, kChecked>("steam_get_stat_int"),
      Bind<WhenUp<SteamStats_GetFloat, const char*>, kChecked>("steam_get_stat_float"),
      Bind<WhenUp<SteamStats_GetFloat, const char*>, kChecked>("steam_get_stat_avg_rate"),
      Bind<ResetStats, kChecked>("steam_reset_all_stats"),
      Bind<ResetStatsAchievements, kChecked>("steam_reset_all_stats_achievements"),
      Bind<WhenUp<SteamStats_Ready>, kChecked>("steam_stats_ready"),
      Bind<WhenUp<SteamLeaderboard_Create, std::string, arg::Rounded, arg::Rounded>, kChecked>(
          "steam_create_leaderboard"),
      Bind<WhenUp<SteamLeaderboard_Upload, std::string, arg::Rounded>, kChecked>("steam_upload_score"),
      Bind<DownloadAroundUser, kChecked>("steam_download_scores_around_user"),
      Bind<DownloadScores, kChecked>("steam_download_scores"),
      Bind<DownloadFriends, kChecked>("steam_download_friends_scores"),
  };
  return kEntries;
}

// Holds the function, not its span, so listing the family here does not build the table.
const BuiltinFamily kFamilies[] = {SteamBuiltins};

}  // namespace

void InitSteamFunctions() {
  // The outcome is not tested: the built-ins are registered even when Steam stays off, so scripts
  // that call them still run and get the failure results.
  Steam_Init(GameInfo_Get().steam_app_id);
  BuiltinGroup_Register({kSteamGroup, kFamilies});
}
