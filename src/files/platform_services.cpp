#include "files/platform_services.h"

#include <cstdlib>
#include <cstring>
#include <list>

#include "files/files.h"
#include "platform/files.h"
#include "platform/process.h"
#include "script/console.h"

namespace {

struct PauseState {
  bool pending = false;
  bool paused = false;
};
PauseState g_pause;

std::function<bool(const std::string&)> g_opener;
void (*g_beforeOpen)() = nullptr;
void (*g_setTitle)(const char*) = nullptr;
void (*g_setChecked)(bool) = nullptr;
// The desktop opener still running, or 0: one at a time, so a game calling
// url_open in a loop cannot start thousands of processes.
int g_openerPid = 0;

// True when no opener runs any more (the one that ran is reaped).
bool OpenerDone() {
  if (g_openerPid != 0 && !Process_Wait(g_openerPid, 0)) return false;
  g_openerPid = 0;
  return true;
}

bool DesktopOpener(const std::string& url) {
  if (!OpenerDone()) {
    if (g_OutputConsole)
      g_OutputConsole->Output("url_open: the last address is still being opened; %s was dropped\n", url.c_str());
    return false;
  }
  const char* named = std::getenv("TARNWICKE_URL_OPENER");
  const std::string program = named && *named ? named : "xdg-open";
  std::string error;
  const std::optional<int> pid = Process_Start(program, {url}, &error);
  if (!pid) return false;
  // Reaped by a platform tick or the next address once it ends.
  g_openerPid = *pid;
  return true;
}

bool Blank(unsigned char c) { return c <= 0x20; }

}  // namespace

bool Platform_UrlAllowed(const std::string& url) {
  size_t at = 0;
  while (at < url.size() && Blank((unsigned char)url[at])) ++at;
  // A control character anywhere is no part of a web address an opener
  // should see.
  for (size_t i = at; i < url.size(); ++i)
    if ((unsigned char)url[i] < 0x20 || url[i] == 0x7F) return false;
  const size_t colon = url.find(':', at);
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(at, colon - at);
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (scheme != "http" && scheme != "https") return false;
  return url.compare(colon + 1, 2, "//") == 0 && url.size() > colon + 3;
}

bool Platform_OpenURL(const std::string& url) {
  if (!Platform_UrlAllowed(url)) return false;
  size_t at = 0;
  while (at < url.size() && Blank((unsigned char)url[at])) ++at;
  if (g_beforeOpen) g_beforeOpen();
  const std::string address = url.substr(at);
  return g_opener ? g_opener(address) : DesktopOpener(address);
}

void Platform_SetWindowDoors(void (*beforeOpen)(), void (*setTitle)(const char*)) {
  g_beforeOpen = beforeOpen;
  g_setTitle = setTitle;
}

void Platform_SetReleaseModeDoor(void (*setChecked)(bool checked)) { g_setChecked = setChecked; }

void Platform_SetReleaseMode(bool checked) {
  if (g_setChecked) g_setChecked(checked);
}

void Platform_SetWindowTitle(const char* title) {
  if (g_setTitle) g_setTitle(title);
}

void Platform_SetUrlOpener(std::function<bool(const std::string&)> opener) { g_opener = std::move(opener); }

bool Platform_IsPaused() { return g_pause.paused; }

void Platform_RaisePauseEvent() {
  Log("OS has raised a pause event\n");
  g_pause.pending = true;
}

bool Platform_PausePending() { return g_pause.pending; }

namespace {
void UpdatePauseFlag() {
  if (g_pause.pending) {
    Log("Pause event has been registered for this frame\n");
    g_pause.paused = true;
    g_pause.pending = false;
  } else if (g_pause.paused) {
    Log("Pause event has been unregistered\n");
    g_pause.paused = false;
  }
}
}  // namespace

void Platform_Tick() {
  AchievementCache_Tick();
  UpdatePauseFlag();
  Registry_Flush();
  OpenerDone();
  Process_ReapDetached();
}

bool Platform_UrlOpenerRunning() { return !OpenerDone(); }

void Platform_Shutdown() {
  AchievementCache_Save();
  Registry_Flush();
}

// Language and region.

namespace {
struct Language {
  int id;
  const char* code;
};
// The desktop's table: primary language identifiers and their codes, the
// first pair of an identifier winning.
const Language kLanguages[] = {
    {0x36, "af"},  {0x1C, "sq"},  {0x84, "gsw"}, {0x5E, "am"},  {0x01, "ar"},  {0x2B, "hy"},  {0x4D, "as"},
    {0x2C, "az"},  {0x6D, "ba"},  {0x2D, "eu"},  {0x23, "be"},  {0x45, "bn"},  {0x7E, "br"},  {0x02, "bg"},
    {0x92, "ku"},  {0x5C, "chr"}, {0x03, "ca"},  {0x04, "zh"},  {0x83, "co"},  {0x1A, "hr"},  {0x05, "cs"},
    {0x06, "da"},  {0x8C, "prs"}, {0x65, "dv"},  {0x13, "nl"},  {0x09, "en"},  {0x25, "et"},  {0x38, "fo"},
    {0x64, "fil"}, {0x0B, "fi"},  {0x0C, "fr"},  {0x62, "fy"},  {0x56, "gl"},  {0x37, "ka"},  {0x07, "de"},
    {0x08, "el"},  {0x6F, "kl"},  {0x47, "gu"},  {0x68, "ha"},  {0x75, "haw"}, {0x0D, "he"},  {0x39, "hi"},
    {0x0E, "hu"},  {0x0F, "is"},  {0x70, "ig"},  {0x21, "id"},  {0x5D, "iu"},  {0x3C, "ga"},  {0x34, "xh"},
    {0x35, "zu"},  {0x10, "it"},  {0x11, "ja"},  {0x4B, "kn"},  {0x3F, "kk"},  {0x53, "kh"},  {0x86, "qut"},
    {0x87, "rw"},  {0x57, "kok"}, {0x12, "ko"},  {0x40, "ky"},  {0x54, "lo"},  {0x26, "lv"},  {0x27, "lt"},
    {0x2E, "dsb"}, {0x6E, "lb"},  {0x2F, "mk"},  {0x3E, "ms"},  {0x4C, "ml"},  {0x3A, "mt"},  {0x81, "mi"},
    {0x7A, "arn"}, {0x4E, "mr"},  {0x7C, "moh"}, {0x50, "mn"},  {0x61, "ne"},  {0x14, "no"},  {0x82, "oc"},
    {0x48, "or"},  {0x63, "ps"},  {0x15, "pl"},  {0x16, "pt"},  {0x67, "ff"},  {0x46, "pa"},  {0x6B, "quz"},
    {0x18, "ro"},  {0x17, "rm"},  {0x19, "ru"},  {0x85, "sah"}, {0x3B, "smn"}, {0x4F, "sa"},  {0x6C, "nso"},
    {0x32, "tn"},  {0x5B, "si"},  {0x1B, "sk"},  {0x24, "sl"},  {0x0A, "es"},  {0x41, "sw"},  {0x1D, "sv"},
    {0x5A, "syr"}, {0x28, "tg"},  {0x5F, "tzm"}, {0x49, "ta"},  {0x44, "tt"},  {0x4A, "te"},  {0x1E, "th"},
    {0x51, "bo"},  {0x73, "ti"},  {0x1F, "tr"},  {0x42, "tk"},  {0x22, "uk"},  {0x2E, "hsb"}, {0x20, "ur"},
    {0x80, "ug"},  {0x43, "uz"},  {0x03, "ca"},  {0x2A, "vi"},  {0x52, "cy"},  {0x88, "wo"},  {0x78, "ii"},
    {0x6A, "yo"},
};
static_assert(std::size(kLanguages) == 120);
}  // namespace

std::string Platform_LanguageOf(const std::string& locale) {
  const std::string code = locale.substr(0, locale.find_first_of("_.@"));
  // The locale names a language; the table answers through its identifier,
  // so two languages sharing one give the first's code, as on the desktop.
  for (const Language& l : kLanguages) {
    if (code != l.code) continue;
    for (const Language& first : kLanguages)
      if (first.id == l.id) return first.code;
  }
  return "--";
}

std::string Platform_RegionOf(const std::string& locale) {
  const size_t underscore = locale.find('_');
  if (underscore == std::string::npos) return "";
  const size_t end = locale.find_first_of(".@", underscore);
  return locale.substr(underscore + 1, end == std::string::npos ? std::string::npos : end - underscore - 1);
}

std::string Platform_UserLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

// The achievement post cache.

namespace {
constexpr int32_t kMostPosts = 2048;
constexpr int32_t kCooldownSteps = 600;

struct AchievementCache {
  std::vector<AchievementPost> posts;  // oldest first; the current one is the first while posting
  bool available = false;
  // The file was there but refused (too large, a link or no regular file):
  // it is left as it is, never written over by this run.
  bool keepFile = false;
  int32_t state = 0;
  int32_t cooldown = 0;
};
AchievementCache g_cache;

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void RemoveFirst() {
  if (!g_cache.posts.empty()) g_cache.posts.erase(g_cache.posts.begin());
  AchievementCache_Save();
}

// The service's post calls: nothing takes them on the desktop.
bool PostInteger(int32_t, const std::string&, int32_t) { return false; }
bool PostReal(int32_t, const std::string&, float) { return false; }
}  // namespace

const char* AchievementCache_FileName() { return "playerachievementcache.dat"; }

namespace {
std::string CachePath() { return LoadSave_GetSaveArea() + AchievementCache_FileName(); }
}  // namespace

std::vector<uint8_t> AchievementCache_Encode(const std::vector<AchievementPost>& posts) {
  std::vector<uint8_t> bytes;
  for (const AchievementPost& p : posts) {
    PutU32(&bytes, uint32_t(p.type));
    bytes.insert(bytes.end(), p.name.begin(), p.name.end());
    bytes.push_back(0);
    PutU32(&bytes, p.value);
  }
  return bytes;
}

void AchievementCache_Save() {
  if (g_cache.keepFile) return;
  const std::vector<uint8_t> bytes = AchievementCache_Encode(g_cache.posts);
  // A full path: the cache is the runner's own file, not a name a game gave.
  LoadSave_WritePath(CachePath(), bytes.data(), bytes.size());
}

void AchievementCache_Add(int32_t type, const std::string& name, uint32_t value) {
  // The limit is on new posts: what a file brought is never dropped.
  if (int32_t(g_cache.posts.size()) > kMostPosts) return;
  g_cache.posts.push_back({type, name, value});
  AchievementCache_Save();
}

std::vector<AchievementPost> AchievementCache_Parse(const uint8_t* b, size_t size) {
  std::vector<AchievementPost> posts;
  size_t at = 0;
  while (at + 4 < size) {
    const void* zero = std::memchr(b + at + 4, 0, size - at - 4);
    if (!zero) break;
    const size_t nameEnd = size_t(static_cast<const uint8_t*>(zero) - b);
    if (nameEnd + 5 > size) break;  // a record cut short ends the file
    std::string name(reinterpret_cast<const char*>(b + at + 4), nameEnd - at - 4);
    posts.push_back({int32_t(GetU32(b + at)), std::move(name), GetU32(b + nameEnd + 1)});
    at = nameEnd + 5;
  }
  return posts;
}

void AchievementCache_Load() {
  if (!g_cache.posts.empty()) return;
  const std::string path = CachePath();
  if (!File_IsSymlink(path) && !File_Info(path).exists) return;  // none yet
  std::string why;
  const std::optional<std::vector<uint8_t>> file =
      File_ReadAll(path, &why, {.most = kAchievementCacheFileLimit, .noFollow = true});
  if (!file) {
    g_cache.keepFile = true;
    if (g_DebugConsole)
      g_DebugConsole->Output("The achievement cache %s is left as it is: %s\n", path.c_str(), why.c_str());
    return;
  }
  // Not saved per record: a large file would be written once for every
  // record in it. What loads is what the file holds, written at exit.
  g_cache.posts = AchievementCache_Parse(file->data(), file->size());
}

void AchievementCache_SetAvailable(bool available) { g_cache.available = available; }
bool AchievementCache_Available() { return g_cache.available; }
const std::vector<AchievementPost>& AchievementCache_Posts() { return g_cache.posts; }

void AchievementCache_Tick() {
  if (!g_cache.available || g_cache.posts.empty()) return;
  switch (g_cache.state) {
    case 0: {
      const AchievementPost& p = g_cache.posts.front();
      g_cache.state = 1;
      if (p.type == 1 || p.type == 4) {
        PostInteger(p.type, p.name, int32_t(p.value));
      } else if (p.type == 2 || p.type == 3 || p.type == 5) {
        float f;
        std::memcpy(&f, &p.value, 4);
        PostReal(p.type, p.name, f);
      } else {
        RemoveFirst();
        g_cache.cooldown = kCooldownSteps;
        g_cache.state = 4;
      }
      break;
    }
    case 2:
      RemoveFirst();
      g_cache.state = 0;
      break;
    case 3: {
      g_cache.cooldown = kCooldownSteps;
      g_cache.state = 4;
      AchievementPost failed = std::move(g_cache.posts.front());
      g_cache.posts.erase(g_cache.posts.begin());
      g_cache.posts.push_back(std::move(failed));
      AchievementCache_Save();
      break;
    }
    case 4:
      if (g_cache.cooldown <= 0) g_cache.state = 0;
      else --g_cache.cooldown;
      break;
    default: break;
  }
}

void Platform_InitServices() {
  AchievementCache_Load();
  AchievementCache_SetAvailable(false);
}

void Platform_ResetServices() {
  g_pause = {};
  g_opener = nullptr;
  // Still reaped once it ends, by whoever reaps next.
  if (!OpenerDone()) Process_Detach(g_openerPid);
  g_openerPid = 0;
  g_cache = {};
}
