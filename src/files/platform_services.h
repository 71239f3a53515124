// The platform services of the desktop: the pause event, opening web
// addresses, the user's language and region, and the achievement post cache.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "script/builtin_group.h"

// Whether a game may hand `url` to the desktop opener: only web addresses
// (http and https, any letter case) are; anything else, a file address above
// all, is refused however it is spelled.
bool Platform_UrlAllowed(const std::string& url);
// Leaves full screen and hands an allowed address to the opener as its one
// argument; false when refused or the opener could not start. The desktop's
// opener runs one at a time: an address given while it runs is dropped, with
// a line on the output console.
bool Platform_OpenURL(const std::string& url);
// Whether the desktop's opener still runs (one that ended is reaped).
bool Platform_UrlOpenerRunning();
// The opener called with each allowed address; an empty one restores the
// desktop's (the program TARNWICKE_URL_OPENER names, else xdg-open, started
// directly, never through a shell).
void Platform_SetUrlOpener(std::function<bool(const std::string&)> opener);

// The window's part, which lives above this layer: leaving full screen
// before an address opens, and the window's title. The runner sets them.
void Platform_SetWindowDoors(void (*beforeOpen)(), void (*setTitle)(const char*));
void Platform_SetWindowTitle(const char* title);

// Selects the checked or the fast handlers of the grid and vertex
// built-ins, which live above this layer; the runner sets the door.
void Platform_SetReleaseModeDoor(void (*setChecked)(bool checked));
void Platform_SetReleaseMode(bool checked);

// True during the one step after a pause event.
bool Platform_IsPaused();

// The language code of a locale name such as "da_DK.UTF-8" by the desktop's
// language table ("--" for a language outside it), and its region ("DK"; ""
// when the name has none).
std::string Platform_LanguageOf(const std::string& locale);
std::string Platform_RegionOf(const std::string& locale);
// The user's locale name from the environment (LC_ALL, LC_MESSAGES, LANG).
std::string Platform_UserLocale();

// The achievement post cache: posts queued for a service that cannot take
// them yet, kept in the save area across runs.
struct AchievementPost {
  int32_t type = 0;
  std::string name;
  uint32_t value = 0;  // an int32 for types 1 and 4, a float's bits otherwise
};
// The cache file's name in the save area.
const char* AchievementCache_FileName();
// The most bytes the cache file may hold; a larger one is neither read nor
// written over.
constexpr uint64_t kAchievementCacheFileLimit = uint64_t(4) << 20;
// The posts of a cache file's bytes, in order; a record cut short ends them.
std::vector<AchievementPost> AchievementCache_Parse(const uint8_t* bytes, size_t size);
// The file's bytes of these posts.
std::vector<uint8_t> AchievementCache_Encode(const std::vector<AchievementPost>& posts);
// Reads the save area's cache file: only a regular file, not through a
// symbolic link, of at most kAchievementCacheFileLimit bytes, every record
// of it kept.
void AchievementCache_Load();
void AchievementCache_Save();
// Refused while more than 2048 posts wait (a file may have brought more).
void AchievementCache_Add(int32_t type, const std::string& name, uint32_t value);
void AchievementCache_SetAvailable(bool available);
bool AchievementCache_Available();
void AchievementCache_Tick();
const std::vector<AchievementPost>& AchievementCache_Posts();

// Start-up of the group: the cache read, the service marked unavailable.
void Platform_InitServices();
// The services' state back to a fresh process's: no pause, the desktop
// opener, an empty unavailable cache.
void Platform_ResetServices();

// The desktop built-ins of the miscellaneous group.
std::span<const NamedBuiltin> Files_DesktopBuiltins();
