/* A stand-in Steam client library for the end-to-end tests, built with the C
 * compiler from the runner's own ABI header. Every call it gets is written,
 * one line each, to the file $TW_STEAM_LOG; its answers come from the script
 * $TW_STEAM_SCRIPT (lines "key value...", read at SteamAPI_Init). Results of
 * asynchronous calls and callbacks are delivered at the next
 * SteamAPI_RunCallbacks. Built with -DSTANDIN_NO_RUN_CALLBACKS it lacks that
 * entry point.
 *
 * Keys: init 0|1, logged_on 0|1, app_id N, stats_game_id N, steam_id N,
 * persona TEXT, stats_result N, store_refusals N, stat_int NAME N,
 * board NAME HANDLE, friend ID TEXT (\n \t \" \\ \xHH), entry USER SCORE RANK,
 * entries N (users 1..N), entry_count N, find_io N, upload_fail N,
 * download_io 0|1, overlay_at STEP, screenshots_at STEP COUNT, cloud_app 0|1,
 * no_friends 0|1; and hostile_text (texts without an end), hostile_size
 * (every cloud file 2^31-1 bytes, reads claiming more than asked),
 * hostile_count (counts and quotas past anything sensible). */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "steam_client_abi.h"

/* Imitates the Steam library in plain C: each accessor returns an object that points to a table of
   functions, and these answer from static state that SteamAPI_Init fills from the script. An
   asynchronous answer is copied into g_pending by post or post_call. SteamAPI_RunCallbacks later
   matches it against the registrations in g_regs and calls the receiver through its own table. A
   caller therefore has to initialise, register its receivers and then run callbacks before it sees
   any result. */
#define EXPORT __attribute__((visibility("default")))
#define MAXN 256

static FILE *g_log;

/* Opens the log at the first line and appends to it. Each line is flushed at once, so the log is
   complete up to the last call even if the process dies. Without a path, or when the file does not
   open, the line is dropped. */
static void say(const char *format, ...) {
  if (!g_log) {
    const char *path = getenv("TW_STEAM_LOG");
    if (!path) return;
    g_log = fopen(path, "a");
    if (!g_log) return;
  }
  va_list ap;
  va_start(ap, format);
  vfprintf(g_log, format, ap);
  va_end(ap);
  fputc('\n', g_log);
  fflush(g_log);
}

/* ---- The script ---------------------------------------------------------- */

struct named { char name[MAXN]; long long value; char text[MAXN]; };
/* The three lists share one struct: a statistic uses name and value, a board keeps its handle in
   value, and a friend keeps the user id in value and the persona in text. Achievements live among
   the statistics, achieved when the value is not 0. */
static struct named g_stats[32], g_boards[32], g_friends[32];
static int g_nstats, g_nboards, g_nfriends;
static struct { unsigned long long user; int score, rank; } g_entries[256];
static int g_nentries;
static int g_init = 1, g_logged_on = 1, g_app_id = 480, g_stats_result = 1, g_store_refusals = 0;
/* g_find_io and g_upload_fail count down, one failure for each call, while g_download_io is a
   plain switch. An entry count of -1 means that the true number of entries is reported. */
static int g_find_io = 0, g_upload_fail = 0, g_entry_count = -1, g_download_io = 0, g_overlay_at = 0;
static int g_screenshots_at = 0, g_screenshots = 0, g_hostile_text = 0, g_hostile_size = 0, g_hostile_count = 0;
static int g_cloud_app = 1, g_no_friends = 0;
static long long g_stats_game = -1; /* the game id of statistics results; -1: the app id */
static unsigned long long g_steam_id = 76561197960287930ULL;
static char g_persona[MAXN] = "Tester";
/* SteamAPI_Init fills all 65536 bytes with the letter A and no closing zero, so a reader has to
   stop at a limit of its own. */
static char g_unterminated[65536];

/* Decodes \n \t \" \\ \xHH in place. */
static void unescape(char *s) {
  /* The output is never longer than the input, so writing cannot overtake reading. For example
     \x41 becomes A, an unknown escape gives the character after the backslash, and a lone
     backslash at the end is kept. */
  char *o = s;
  for (; *s; ++s) {
    if (*s != '\\' || !s[1]) { *o++ = *s; continue; }
    ++s;
    if (*s == 'n') *o++ = '\n';
    else if (*s == 't') *o++ = '\t';
    else if (*s == 'x' && s[1] && s[2]) { char h[3] = {s[1], s[2], 0}; *o++ = (char)strtol(h, NULL, 16); s += 2; }
    else *o++ = *s;
  }
  *o = 0;
}

static void read_script(void) {
  const char *path = getenv("TW_STEAM_SCRIPT");
  FILE *f = path ? fopen(path, "r") : NULL;
  /* Without a script every setting keeps its default. */
  if (!f) return;
  char line[1024], key[64], a[MAXN], b[MAXN];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\n")] = 0;
    a[0] = b[0] = 0;
    /* Splits off the key and one word and leaves the rest of the line, spaces included, in b:
       "entry 7 900 1" gives a = "7" and b = "900 1". The widths leave room for the closing zero in
       each buffer. Blank lines yield no key and are skipped. */
    if (sscanf(line, "%63s %255s %255[^\n]", key, a, b) < 1) continue;
    /* Computed for every key; a word that is not a number simply gives 0, and the keys that take
       text do not use it. */
    long long n = atoll(a);
    if (!strcmp(key, "init")) g_init = (int)n;
    else if (!strcmp(key, "logged_on")) g_logged_on = (int)n;
    else if (!strcmp(key, "app_id")) g_app_id = (int)n;
    else if (!strcmp(key, "steam_id")) g_steam_id = strtoull(a, NULL, 10);
    else if (!strcmp(key, "persona")) { snprintf(g_persona, sizeof g_persona, "%s", line + 8); unescape(g_persona); }
    else if (!strcmp(key, "stats_result")) g_stats_result = (int)n;
    else if (!strcmp(key, "store_refusals")) g_store_refusals = (int)n;
    else if (!strcmp(key, "stat_int") && g_nstats < 32) {
      snprintf(g_stats[g_nstats].name, MAXN, "%s", a);
      g_stats[g_nstats++].value = atoll(b);
    } else if (!strcmp(key, "board") && g_nboards < 32) {
      snprintf(g_boards[g_nboards].name, MAXN, "%s", a);
      g_boards[g_nboards].value = atoll(b);
      ++g_nboards;
    } else if (!strcmp(key, "friend") && g_nfriends < 32) {
      g_friends[g_nfriends].value = atoll(a);
      snprintf(g_friends[g_nfriends].text, MAXN, "%s", b);
      unescape(g_friends[g_nfriends++].text);
    } else if (!strcmp(key, "entry") && g_nentries < 256) {
      int score = 0, rank = 0;
      /* The rest of the line holds both numbers; one that is missing stays 0. */
      sscanf(b, "%d %d", &score, &rank);
      g_entries[g_nentries].user = strtoull(a, NULL, 10);
      g_entries[g_nentries].score = score;
      g_entries[g_nentries++].rank = rank;
    } else if (!strcmp(key, "entries")) {
      /* N generated entries: users 1..N, scores 1000-i */
      for (int i = 0; i < n && g_nentries < 256; ++i) {
        g_entries[g_nentries].user = (unsigned long long)(i + 1);
        g_entries[g_nentries].score = 1000 - i;
        g_entries[g_nentries++].rank = i + 1;
      }
    } else if (!strcmp(key, "entry_count")) g_entry_count = (int)n;
    else if (!strcmp(key, "find_io")) g_find_io = (int)n;
    else if (!strcmp(key, "upload_fail")) g_upload_fail = (int)n;
    else if (!strcmp(key, "download_io")) g_download_io = (int)n;
    else if (!strcmp(key, "overlay_at")) g_overlay_at = (int)n;
    else if (!strcmp(key, "screenshots_at")) { g_screenshots_at = (int)n; g_screenshots = atoi(b); }
    else if (!strcmp(key, "stats_game_id")) g_stats_game = n;
    else if (!strcmp(key, "cloud_app")) g_cloud_app = (int)n;
    else if (!strcmp(key, "no_friends")) g_no_friends = (int)n;
    else if (!strcmp(key, "hostile_text")) g_hostile_text = (int)n;
    else if (!strcmp(key, "hostile_size")) g_hostile_size = (int)n;
    else if (!strcmp(key, "hostile_count")) g_hostile_count = (int)n;
  }
  fclose(f);
}

/* ---- Registrations and deliveries ------------------------------------------- */

struct reg { CCallbackBase *cb; int32_t id; uint64_t call; int used; };
static struct reg g_regs[4096];

/* A result waiting for the next step. The record is a copy, because the callers pass local
   variables, and no record posted may be larger than 64 bytes. */
struct pending { int used; int32_t id; uint64_t call; int io; unsigned char record[64]; };
static struct pending g_pending[4096];
static uint64_t g_next_call = 1000;
static int g_steps;

/* Takes the first free slot, and delivery goes by slot, so results come in the order of posting
   only while no earlier slot has been freed in between. With all 4096 slots taken, nothing is
   posted. */
static void post(int32_t id, uint64_t call, int io, const void *record, size_t size) {
  for (int i = 0; i < 4096; ++i) {
    if (g_pending[i].used) continue;
    g_pending[i].used = 1;
    g_pending[i].id = id;
    g_pending[i].call = call;
    g_pending[i].io = io;
    /* Clears what an earlier and longer record may have left in the slot. */
    memset(g_pending[i].record, 0, sizeof g_pending[i].record);
    memcpy(g_pending[i].record, record, size);
    return;
  }
}

/* Posts under id 0, since a call result is matched by its call number. The numbers start at 1000
   and so never take the value 0 that marks a callback. */
static uint64_t post_call(int io, const void *record, size_t size) {
  uint64_t call = g_next_call++;
  post(0, call, io, record, size);
  return call;
}

EXPORT void SteamAPI_RegisterCallback(CCallbackBase *cb, int32_t id) {
  say("RegisterCallback %d", id);
  for (int i = 0; i < 4096; ++i)
    if (!g_regs[i].used) { g_regs[i] = (struct reg){cb, id, 0, 1}; return; }
}

/* Frees only callback registrations; call results of the same object have a nonzero call and need
   SteamAPI_UnregisterCallResult. */
EXPORT void SteamAPI_UnregisterCallback(CCallbackBase *cb) {
  for (int i = 0; i < 4096; ++i)
    if (g_regs[i].used && g_regs[i].cb == cb && g_regs[i].call == 0) {
      say("UnregisterCallback %d", g_regs[i].id);
      g_regs[i].used = 0;
    }
}

EXPORT void SteamAPI_RegisterCallResult(CCallbackBase *cb, uint64_t call) {
  for (int i = 0; i < 4096; ++i)
    if (!g_regs[i].used) { g_regs[i] = (struct reg){cb, 0, call, 1}; return; }
}

/* A result that was delivered has already freed its entry, so this then finds nothing. If the
   result is still pending, it is thrown away at the next step for want of a receiver. */
EXPORT void SteamAPI_UnregisterCallResult(CCallbackBase *cb, uint64_t call) {
  for (int i = 0; i < 4096; ++i)
    if (g_regs[i].used && g_regs[i].cb == cb && g_regs[i].call == call) g_regs[i].used = 0;
}

#ifndef STANDIN_NO_RUN_CALLBACKS
EXPORT void SteamAPI_RunCallbacks(void) {
  /* Counted before the comparisons below, so the first call is step 1 and a script value of 0
     never matches. */
  ++g_steps;
  /* Logged for the first step only, which keeps the log free of a line for each step. */
  if (g_steps == 1) say("RunCallbacks");
  if (g_overlay_at == g_steps) {
    GameOverlayActivated_t r = {true};
    /* Posted before the pending slots are collected, so it is delivered within this same step. */
    post(331, 0, 0, &r, sizeof r);
  }
  if (g_screenshots_at == g_steps)
    for (int i = 0; i < g_screenshots; ++i) {
      ScreenshotRequested_t r = {0};
      post(2302, 0, 0, &r, sizeof r);
    }
  /* Only what was posted before this call is delivered now. */
  int marks[4096], n = 0;
  for (int i = 0; i < 4096; ++i)
    if (g_pending[i].used) marks[n++] = i;
  for (int k = 0; k < n; ++k) {
    /* Copied out and freed before delivery, because the receiver may start a new call whose result
       takes this very slot. */
    struct pending p = g_pending[marks[k]];
    g_pending[marks[k]].used = 0;
    for (int i = 0; i < 4096; ++i) {
      if (!g_regs[i].used) continue;
      if (p.call && g_regs[i].call == p.call) {
        CCallbackBase *cb = g_regs[i].cb;
        /* A call result comes once. The entry is freed before the receiver runs, so that the
           receiver can register the same object for another call, as a retry does. */
        g_regs[i].used = 0;
        cb->table->run_call_result(cb, p.record, p.io, p.call);
        break;
      }
      if (!p.call && g_regs[i].call == 0 && g_regs[i].id == p.id) {
        CCallbackBase *cb = g_regs[i].cb;
        /* A callback stays registered for the next time. Only the first registration with this id
           gets it, and with none it is lost. */
        cb->table->run(cb, p.record);
        break;
      }
    }
  }
}
#endif

/* ---- Interfaces ------------------------------------------------------------ */

static void warning_hook_set(void *self, SteamWarningHook hook) {
  (void)self;
  say("set_warning_message_hook");
  /* Fires the hook at once, during registration, so a test sees a warning arrive without having to
     provoke one. */
  if (hook) hook(1, g_hostile_text ? g_unterminated : "stand-in warning\n");
}
static const SteamClientTable g_client_table = {warning_hook_set};
/* The object's first member points to the table, the layout of a C++ object with virtual
   functions, so a caller that goes through such a pointer lands in these C functions. */
static struct { const SteamClientTable *t; } g_client = {&g_client_table};

/* With hostile_text set, the buffer without an end replaces the text. */
static const char *text_of(const char *plain) { return g_hostile_text ? g_unterminated : plain; }

static const char *get_persona_name(void *self) { (void)self; say("get_persona_name"); return text_of(g_persona); }
static void activate_game_overlay(void *self, const char *dialog) { (void)self; say("activate_game_overlay %s", dialog); }
static const char *get_friend_persona_name(void *self, uint64_t id) {
  (void)self;
  for (int i = 0; i < g_nfriends; ++i)
    if ((uint64_t)g_friends[i].value == id) return text_of(g_friends[i].text);
  /* Static because the pointer is handed out. The next made-up name overwrites it, so the caller
     has to copy: id 7 gives Player7, and asking for id 8 turns the same buffer into Player8. */
  static char name[64];
  snprintf(name, sizeof name, "Player%llu", (unsigned long long)id);
  return text_of(name);
}
static const SteamFriendsTable g_friends_table = {get_persona_name, activate_game_overlay, get_friend_persona_name};
static struct { const SteamFriendsTable *t; } g_friends_object = {&g_friends_table};

/* Cloud files, in memory. */
static struct { char name[MAXN]; char *data; int32_t size; int used; } g_files[64];

static int find_file(const char *name) {
  for (int i = 0; i < 64; ++i)
    if (g_files[i].used && !strcmp(g_files[i].name, name)) return i;
  return -1;
}

static bool file_write(void *self, const char *name, const void *data, int32_t size) {
  (void)self;
  say("file_write %s %d", name, size);
  /* A file of this name is replaced in its own slot. Otherwise the loop below takes the first free
     one and stops, and with all 64 in use the write fails. */
  int i = find_file(name);
  for (int k = 0; i < 0 && k < 64; ++k)
    if (!g_files[k].used) i = k;
  if (i < 0 || size < 0) return false;
  /* A deleted file leaves its buffer in the slot, so it is released here on reuse; for a fresh
     slot this frees NULL, which does nothing. */
  free(g_files[i].data);
  /* The extra byte keeps the request above zero for an empty file, since malloc(0) may return
     NULL. */
  g_files[i].data = malloc((size_t)size + 1);
  memcpy(g_files[i].data, data, (size_t)size);
  g_files[i].size = size;
  g_files[i].used = 1;
  snprintf(g_files[i].name, MAXN, "%s", name);
  return true;
}
static int32_t file_read(void *self, const char *name, void *data, int32_t size) {
  (void)self;
  say("file_read %s %d", name, size);
  int i = find_file(name);
  /* Asked for 100 bytes it answers 1100 and writes nothing to data. */
  if (g_hostile_size) return size + 1000; /* claims more than it was asked */
  if (i < 0) return 0;
  /* The shorter of the two sizes counts: a file of 10 bytes read with room for 100 gives 10. */
  int32_t n = g_files[i].size < size ? g_files[i].size : size;
  memcpy(data, g_files[i].data, (size_t)n);
  return n;
}
/* Only logged; the file stays in memory and can still be read. */
static bool file_forget(void *self, const char *name) { (void)self; say("file_forget %s", name); return true; }
static bool file_delete(void *self, const char *name) {
  (void)self;
  say("file_delete %s", name);
  int i = find_file(name);
  if (i < 0) return false;
  /* Only marks the slot free; the bytes are released by the next write there or at shutdown. */
  g_files[i].used = 0;
  return true;
}
static uint64_t file_share(void *self, const char *name) {
  (void)self;
  say("file_share %s", name);
  RemoteStorageFileShareResult_t r = {1, 77};
  /* The answer is the same for every name, whether or not such a file was written. */
  return post_call(0, &r, sizeof r);
}
static bool set_sync_platforms(void *self, const char *name, int32_t p) {
  (void)self;
  say("set_sync_platforms %s %d", name, p);
  return true;
}
static bool file_exists(void *self, const char *name) { (void)self; return g_hostile_size || find_file(name) >= 0; }
static bool file_persisted(void *self, const char *name) { (void)self; return find_file(name) >= 0; }
static int32_t get_file_size(void *self, const char *name) {
  (void)self;
  /* The largest int32_t, so a caller that adds even 1 in that type would overflow. */
  if (g_hostile_size) return 2147483647;
  int i = find_file(name);
  return i < 0 ? 0 : g_files[i].size;
}
/* The figures are fixed and do not follow the files written. With hostile_count the total is -1
   while 2147483647 bytes are said to be available. */
static bool get_quota(void *self, int32_t *total, int32_t *available) {
  (void)self;
  *total = g_hostile_count ? -1 : 1000000;
  *available = g_hostile_count ? 2147483647 : 999000;
  return true;
}
static bool cloud_account(void *self) { (void)self; return true; }
static bool cloud_app(void *self) { (void)self; return g_cloud_app != 0; }
static uint64_t publish_workshop_file(void *self, const char *file, const char *preview, uint32_t app,
                                      const char *title, const char *description, int32_t visibility,
                                      const void *tags, int32_t type) {
  (void)self;
  (void)tags;
  say("publish_workshop_file %s|%s|%u|%s|%s|%d|%d", file, preview, app, title, description, visibility, type);
  RemoteStoragePublishFileResult_t r = {1, 555};
  return post_call(0, &r, sizeof r);
}
static const SteamRemoteStorageTable g_storage_table = {
    file_write, file_read, file_forget, file_delete, file_share, set_sync_platforms, file_exists,
    file_persisted, get_file_size, get_quota, cloud_account, cloud_app, publish_workshop_file};
static struct { const SteamRemoteStorageTable *t; } g_storage = {&g_storage_table};

static uint32_t add_screenshot(void *self, const char *file, const char *thumb, int32_t w, int32_t h) {
  (void)self;
  /* Logs the last part of the path only, so /tmp/run/a.png appears as a.png and the line does not
     depend on the directory. */
  const char *slash = strrchr(file, '/');
  say("add_screenshot_to_library %s %s %d %d", slash ? slash + 1 : file, thumb ? thumb : "(none)", w, h);
  /* Above the largest signed 32-bit value: a caller that stored it as int32_t would see
     -294967296. */
  return 4000000000u;
}
static void hook_screenshots(void *self, bool hook) { (void)self; say("hook_screenshots %d", hook); }
static const SteamScreenshotsTable g_screens_table = {add_screenshot, hook_screenshots};
static struct { const SteamScreenshotsTable *t; } g_screens = {&g_screens_table};

static bool logged_on(void *self) { (void)self; return g_logged_on != 0; }
static uint64_t get_steam_id(void *self) { (void)self; return g_steam_id; }
static const SteamUserTable g_user_table = {logged_on, get_steam_id};
static struct { const SteamUserTable *t; } g_user = {&g_user_table};

/* With make set, an unknown name is added with value 0. NULL means an unknown name without make,
   or no room left in the 32 places. */
static struct named *stat_named(const char *name, int make) {
  for (int i = 0; i < g_nstats; ++i)
    if (!strcmp(g_stats[i].name, name)) return &g_stats[i];
  if (!make || g_nstats >= 32) return NULL;
  snprintf(g_stats[g_nstats].name, MAXN, "%s", name);
  g_stats[g_nstats].value = 0;
  return &g_stats[g_nstats++];
}

static bool request_current_stats(void *self) {
  (void)self;
  say("request_current_stats");
  /* A scripted stats_game_id replaces the app id, so a test can send a result that belongs to
     another game; a negative value means the app id. */
  UserStatsReceived_t r = {g_stats_game >= 0 ? (uint64_t)g_stats_game : (uint64_t)g_app_id, g_stats_result};
  post(1101, 0, 0, &r, sizeof r);
  return true;
}
static bool get_stat_int(void *self, const char *name, int32_t *value) {
  (void)self;
  struct named *s = stat_named(name, 0);
  if (!s) return false;
  *value = (int32_t)s->value;
  return true;
}
static bool get_stat_float(void *self, const char *name, float *value) {
  (void)self;
  struct named *s = stat_named(name, 0);
  if (!s) return false;
  *value = (float)s->value / 4.0f;
  return true;
}
static bool set_stat_int(void *self, const char *name, int32_t value) {
  (void)self;
  say("set_stat_int %s %d", name, value);
  struct named *s = stat_named(name, 1);
  if (!s) return false;
  s->value = value;
  return true;
}
static bool set_stat_float(void *self, const char *name, float value) {
  (void)self;
  say("set_stat_float %s %g", name, value);
  struct named *s = stat_named(name, 1);
  if (!s) return false;
  /* Floats are kept as whole quarters: 2.5 is held as 10 and reads back as 2.5, while 0.3 is cut
     to 1 and reads back as 0.25. Read as an integer, the first gives 10. */
  s->value = (long long)(value * 4.0f);
  return true;
}
static bool update_avg_rate(void *self, const char *name, float count, double length) {
  (void)self;
  /* No average is worked out or kept; a test can check only the logged arguments. */
  say("update_avg_rate_stat %s %g %g", name, count, length);
  return true;
}
static bool get_achievement(void *self, const char *name, bool *achieved) {
  (void)self;
  /* An unknown achievement reads as not achieved, and the call still succeeds. */
  struct named *s = stat_named(name, 0);
  *achieved = s && s->value != 0;
  return true;
}
static bool set_achievement(void *self, const char *name) {
  (void)self;
  say("set_achievement %s", name);
  stat_named(name, 1)->value = 1;
  return true;
}
static bool clear_achievement(void *self, const char *name) {
  (void)self;
  say("clear_achievement %s", name);
  stat_named(name, 1)->value = 0;
  return true;
}
static bool store_stats(void *self) {
  (void)self;
  /* Each refusal uses up one of the scripted number and posts no callback: with store_refusals 2,
     the third call is the first to store. */
  if (g_store_refusals > 0) {
    --g_store_refusals;
    say("store_stats refused");
    return false;
  }
  say("store_stats");
  UserStatsStored_t r = {(uint64_t)g_app_id, 1};
  post(1102, 0, 0, &r, sizeof r);
  /* Follows every successful store, whether or not an achievement was changed. */
  UserAchievementStored_t a = {(uint64_t)g_app_id};
  post(1103, 0, 0, &a, sizeof a);
  return true;
}
static bool reset_all_stats(void *self, bool achievements) {
  (void)self;
  /* The values themselves are left as they are, so later reads still give the old ones. */
  say("reset_all_stats %d", achievements);
  return true;
}
static uint64_t find_board(const char *name, int create) {
  LeaderboardFindResult_t r = {0, false};
  for (int i = 0; i < g_nboards; ++i)
    if (!strcmp(g_boards[i].name, name)) r = (LeaderboardFindResult_t){(uint64_t)g_boards[i].value, true};
  /* A board made here gets the handle 900 plus its index: after two scripted boards, the first
     created one is 902. It joins the list, so later finds meet it too. */
  if (!r.found && create && g_nboards < 32) {
    snprintf(g_boards[g_nboards].name, MAXN, "%s", name);
    g_boards[g_nboards].value = 900 + g_nboards;
    r = (LeaderboardFindResult_t){(uint64_t)g_boards[g_nboards++].value, true};
  }
  /* The failure is decided after the search, so a board created by a failed try is already there
     when the caller tries again. */
  int io = g_find_io > 0;
  if (io) --g_find_io;
  return post_call(io, &r, sizeof r);
}
static uint64_t find_leaderboard(void *self, const char *name) {
  (void)self;
  say("find_leaderboard %s", name);
  return find_board(name, 0);
}
static uint64_t find_or_create_leaderboard(void *self, const char *name, int32_t sort, int32_t display) {
  (void)self;
  say("find_or_create_leaderboard %s %d %d", name, sort, display);
  return find_board(name, 1);
}
static const char *get_leaderboard_name(void *self, uint64_t board) {
  (void)self;
  for (int i = 0; i < g_nboards; ++i)
    if ((uint64_t)g_boards[i].value == board) return text_of(g_boards[i].name);
  /* A handle that belongs to no board gives an empty name instead of NULL. */
  return text_of("");
}
static uint64_t download_entries(void *self, uint64_t board, int32_t kind, int32_t start, int32_t end) {
  (void)self;
  say("download_leaderboard_entries %llu %d %d %d", (unsigned long long)board, kind, start, end);
  /* 4242 is the one entries handle that get_entry accepts. A scripted entry_count may claim more
     rows than exist, which makes the caller ask for indexes that get_entry refuses. */
  LeaderboardScoresDownloaded_t r = {board, 4242, g_entry_count >= 0 ? g_entry_count : g_nentries};
  if (g_hostile_count) r.entry_count = 2147483647;
  return post_call(g_download_io, &r, sizeof r);
}
static bool get_entry(void *self, uint64_t entries, int32_t index, LeaderboardEntry *entry, int32_t *details,
                      int32_t max) {
  (void)self;
  (void)details;
  /* Details are never supplied, so a caller that offers room for them is refused. */
  if (entries != 4242 || index < 0 || max != 0) return false;
  if (index >= g_nentries) return g_hostile_count != 0; /* claims to have filled it */
  entry->user = g_entries[index].user;
  entry->global_rank = g_entries[index].rank;
  entry->score = g_entries[index].score;
  entry->detail_count = g_hostile_count ? 2147483647 : 0;
  entry->content = 0;
  return true;
}
static uint64_t upload_score(void *self, uint64_t board, int32_t method, int32_t score, const int32_t *details,
                             int32_t count) {
  (void)self;
  (void)details;
  say("upload_leaderboard_score %llu %d %d %d", (unsigned long long)board, method, score, count);
  /* The record repeats the board and score it was given, on failure too, so a caller can send them
     again from the result. */
  LeaderboardScoreUploaded_t r = {true, board, score};
  if (g_upload_fail > 0) {
    /* With upload_fail 2, two uploads report failure and the third succeeds. */
    --g_upload_fail;
    r.success = false;
  }
  return post_call(0, &r, sizeof r);
}
/* Filled by position, so the order has to be that of the struct in the ABI header. Entries with
   the same signature, such as set_achievement and clear_achievement, could be swapped without an
   error from the compiler. */
static const SteamUserStatsTable g_stats_table = {
    request_current_stats, get_stat_int, get_stat_float, set_stat_int, set_stat_float, update_avg_rate,
    get_achievement, set_achievement, clear_achievement, store_stats, reset_all_stats, find_leaderboard,
    find_or_create_leaderboard, get_leaderboard_name, download_entries, get_entry, upload_score};
static struct { const SteamUserStatsTable *t; } g_user_stats = {&g_stats_table};

static bool overlay_enabled(void *self) { (void)self; return true; }
static uint32_t get_app_id(void *self) { (void)self; return (uint32_t)g_app_id; }
static const SteamUtilsTable g_utils_table = {overlay_enabled, get_app_id};
static struct { const SteamUtilsTable *t; } g_utils = {&g_utils_table};

/* ---- Entry points ----------------------------------------------------------- */

EXPORT bool SteamAPI_Init(void) {
  /* Comes first because the result returned below is itself set by the script. */
  read_script();
  memset(g_unterminated, 'A', sizeof g_unterminated);
  say("SteamAPI_Init");
  return g_init != 0;
}
EXPORT void SteamAPI_Shutdown(void) {
  int left = 0;
  /* Counts callbacks and call results still registered, so a test can read from the log whether
     the runner gave all of them back; 0 means none is left. */
  for (int i = 0; i < 4096; ++i) left += g_regs[i].used;
  say("SteamAPI_Shutdown registered=%d", left);
  /* The runner unloads the library next: nothing it holds may be lost. */
  for (int i = 0; i < 64; ++i) {
    free(g_files[i].data);
    /* Reset so that a second shutdown, or a write after a new start, does not free the same buffer
       again. */
    g_files[i].data = NULL;
    g_files[i].used = 0;
  }
}
EXPORT void *SteamClient(void) { return &g_client; }
/* With no_friends set the caller gets no interface at all and has to manage without persona names
   and the overlay call. */
EXPORT void *SteamFriends(void) { return g_no_friends ? NULL : (void *)&g_friends_object; }
EXPORT void *SteamRemoteStorage(void) { return &g_storage; }
EXPORT void *SteamScreenshots(void) { return &g_screens; }
EXPORT void *SteamUser(void) { return &g_user; }
EXPORT void *SteamUserStats(void) { return &g_user_stats; }
EXPORT void *SteamUtils(void) { return &g_utils; }
