// Feeds arbitrary text to the debug window's settings reader as "Debug.ini":
// it never holds more watches than the limit, whatever "NumWatches" says,
// and settings written and read back are written the same way again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "files/ini_file.h"
#include "net/debug_form.h"

namespace {
DebugSettings RoundTrip(const DebugSettings& settings) {
  IniFile written;
  Debug_WriteSettings(settings, &written);
  return Debug_ReadSettings(IniFile::FromText(written.Text()));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IniFile ini = IniFile::FromText(std::string_view(reinterpret_cast<const char*>(data), size));
  const DebugSettings read = Debug_ReadSettings(ini);
  if (read.watches.size() > kDebugMaxWatches) std::abort();
  for (const DebugWindowSettings& w : read.windows)
    if (w.left < -kDebugMaxPlacement || w.left > kDebugMaxPlacement || w.bottom < -kDebugMaxPlacement ||
        w.bottom > kDebugMaxPlacement)
      std::abort();
  const DebugSettings once = RoundTrip(read);
  if (!(RoundTrip(once) == once)) std::abort();
  // Written over the file it came from, as closing the window does.
  Debug_WriteSettings(read, &ini);
  if (Debug_ReadSettings(ini).watches.size() != once.watches.size()) std::abort();
  return 0;
}
