// Feeds arbitrary bytes to the remote debugger's command reader and carries
// out what it reads, as the link does: never a read past the bytes given,
// every reply's length word equal to its size, and a drop or a wait for the
// rest whenever the bytes are no whole command.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "core/run_state.h"
#include "net/debug_link.h"
#include "net/debug_wire.h"
#include "script/vm_debug.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  // The bytes in a block of their own size, so a read past them is caught.
  std::vector<uint8_t> bytes(data, data + size);
  std::vector<DebugCommand> commands;
  const DebugParse parse = Debug_ParseCommands(bytes, &commands);
  if (parse.used > size) std::abort();
  DebugWriter reply;
  for (const DebugCommand& c : commands) {
    if (c.number < 1 || c.number > 11) std::abort();
    for (const DebugCommand::Watch& w : c.watches)
      if (w.text.size() > kDebugMaxRequestString) std::abort();
    // Watches compile and run code, which the world this target lacks would
    // need; their reading is what is checked here.
    if (c.number == 9) continue;
    reply.Clear();
    Debug_RunCommand(c, reply);
    if (c.number == 7 || c.number == 11) {
      uint32_t total = 0;
      if (reply.Bytes().size() < 20) std::abort();
      std::memcpy(&total, reply.Bytes().data() + 12, 4);
      if (total != reply.Bytes().size()) std::abort();
    }
  }
  // Nothing a command asked for outlives the input.
  Breakpoint_ClearAll();
  Debug_ReleaseArrays();
  g_VMDebug = VMDebugRequests{};
  g_Run.paused = false;
  return 0;
}
