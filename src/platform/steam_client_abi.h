// The Steam client library's binary interface on Linux x86-64 (System V):
// the layout of its interface objects' function tables, of the callback
// objects it calls back through and of its result records. Both sides agree
// on exactly this; the stand-in libraries of the tests are built from it too,
// so it stays plain C.
//
// Entry points (C linkage, found by name in "libsteam_api.so" beside the
// program): SteamAPI_Init, SteamAPI_RunCallbacks, SteamAPI_Shutdown,
// SteamClient, SteamFriends, SteamRemoteStorage, SteamScreenshots, SteamUser,
// SteamUserStats, SteamUtils, SteamAPI_RegisterCallback,
// SteamAPI_UnregisterCallback, SteamAPI_RegisterCallResult,
// SteamAPI_UnregisterCallResult. Each interface object's first word points to
// its table; every function takes the object first. A callback object's first
// word points to its table of three: run (a callback registered by id), run
// with the IO-failure flag and the call handle (a call result), and the
// result's size. They arrive on the thread inside SteamAPI_RunCallbacks, and
// a handler may unregister and free itself while it runs.
#pragma once
#include <stdbool.h>
#include <stdint.h>

typedef struct CCallbackBase CCallbackBase;
typedef struct {
  void (*run)(CCallbackBase *self, void *result);
  void (*run_call_result)(CCallbackBase *self, void *result, bool io_failure, uint64_t call);
  int32_t (*result_size)(CCallbackBase *self);
} CCallbackBaseTable;
struct CCallbackBase { const CCallbackBaseTable *table; /* the runner's own fields follow */ };

/* Hook handed to the client interface.  The library calls it with a severity
 * (0 message, 1 warning) and the text; the runner writes the text to the
 * debug console. */
typedef void (*SteamWarningHook)(int32_t severity, const char *text);

typedef struct {                               /* SteamClient() */
  void (*set_warning_message_hook)(void *self, SteamWarningHook hook);
} SteamClientTable;

typedef struct {                               /* SteamFriends() */
  const char *(*get_persona_name)(void *self);                 /* own name */
  void (*activate_game_overlay)(void *self, const char *dialog);  /* "Friends" .. "Achievements" */
  const char *(*get_friend_persona_name)(void *self, uint64_t steam_id);
} SteamFriendsTable;

typedef struct {                               /* SteamRemoteStorage() */
  bool (*file_write)(void *self, const char *name, const void *data, int32_t size);
  int32_t (*file_read)(void *self, const char *name, void *data, int32_t size);   /* bytes read */
  bool (*file_forget)(void *self, const char *name);
  bool (*file_delete)(void *self, const char *name);
  uint64_t (*file_share)(void *self, const char *name);                          /* call handle */
  bool (*set_sync_platforms)(void *self, const char *name, int32_t platforms);   /* -1 = all */
  bool (*file_exists)(void *self, const char *name);
  bool (*file_persisted)(void *self, const char *name);
  int32_t (*get_file_size)(void *self, const char *name);
  bool (*get_quota)(void *self, int32_t *total, int32_t *available);
  bool (*is_cloud_enabled_for_account)(void *self);
  bool (*is_cloud_enabled_for_app)(void *self);
  uint64_t (*publish_workshop_file)(void *self, const char *file, const char *preview, uint32_t app_id,
                                    const char *title, const char *description, int32_t visibility,
                                    const void *tags, int32_t file_type);        /* call handle */
} SteamRemoteStorageTable;

typedef struct {                               /* SteamScreenshots() */
  uint32_t (*add_screenshot_to_library)(void *self, const char *file, const char *thumbnail,
                                        int32_t width, int32_t height);          /* screenshot handle */
  void (*hook_screenshots)(void *self, bool hook);
} SteamScreenshotsTable;

typedef struct {                               /* SteamUser() */
  bool (*logged_on)(void *self);
  uint64_t (*get_steam_id)(void *self);
} SteamUserTable;

/* The library's leaderboard entry record. */
typedef struct LeaderboardEntry {
  uint64_t user;          /* Steam id */
  int32_t global_rank;
  int32_t score;
  int32_t detail_count;
  uint64_t content;       /* content handle */
} LeaderboardEntry;

typedef struct {                               /* SteamUserStats() */
  bool (*request_current_stats)(void *self);
  bool (*get_stat_int)(void *self, const char *name, int32_t *value);
  bool (*get_stat_float)(void *self, const char *name, float *value);
  bool (*set_stat_int)(void *self, const char *name, int32_t value);
  bool (*set_stat_float)(void *self, const char *name, float value);
  bool (*update_avg_rate_stat)(void *self, const char *name, float count, double length);
  bool (*get_achievement)(void *self, const char *name, bool *achieved);
  bool (*set_achievement)(void *self, const char *name);
  bool (*clear_achievement)(void *self, const char *name);
  bool (*store_stats)(void *self);
  bool (*reset_all_stats)(void *self, bool achievements_too);
  uint64_t (*find_leaderboard)(void *self, const char *name);                    /* call handle */
  uint64_t (*find_or_create_leaderboard)(void *self, const char *name, int32_t sort_method,
                                         int32_t display_type);                  /* call handle */
  const char *(*get_leaderboard_name)(void *self, uint64_t board);
  uint64_t (*download_leaderboard_entries)(void *self, uint64_t board, int32_t kind,
                                           int32_t range_start, int32_t range_end);  /* call handle */
  bool (*get_downloaded_leaderboard_entry)(void *self, uint64_t entries, int32_t index,
                                           LeaderboardEntry *entry, int32_t *details,
                                           int32_t details_max);
  uint64_t (*upload_leaderboard_score)(void *self, uint64_t board, int32_t method, int32_t score,
                                       const int32_t *details, int32_t detail_count);  /* call handle */
} SteamUserStatsTable;

typedef struct {                               /* SteamUtils() */
  bool (*is_overlay_enabled)(void *self);
  uint32_t (*get_app_id)(void *self);
} SteamUtilsTable;

/* Result records, by callback id. */
typedef struct { bool active; } GameOverlayActivated_t;                            /* 331 */
typedef struct { uint8_t unused; } ScreenshotRequested_t;                          /* 2302 */
typedef struct { int32_t result; uint64_t file; } RemoteStorageFileShareResult_t;  /* 1307 */
typedef struct { int32_t result; uint64_t published_file; } RemoteStoragePublishFileResult_t;  /* 1309 */
typedef struct { uint64_t game_id; int32_t result; } UserStatsReceived_t;          /* 1101 */
typedef struct { uint64_t game_id; int32_t result; } UserStatsStored_t;            /* 1102 */
typedef struct { uint64_t game_id; } UserAchievementStored_t;                      /* 1103 */
typedef struct { uint64_t board; bool found; } LeaderboardFindResult_t;            /* 1104 */
typedef struct { uint64_t board; uint64_t entries; int32_t entry_count; } LeaderboardScoresDownloaded_t;  /* 1105 */
typedef struct { bool success; uint64_t board; int32_t score; } LeaderboardScoreUploaded_t;  /* 1106 */
