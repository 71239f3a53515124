// What an attached, idle remote debugger costs a game: the link's work at
// the end of every frame (breakpoints out, one poll, breakpoints back), and
// the machine's word-by-word path that code takes while a debugger may stop
// it, against the planned path of a run without one.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/code_chunks.h"
#include "core/game_data.h"
#include "net/debug_link.h"
#include "net/debugger.h"
#include "net/framing.h"
#include "pack.h"
#include "platform/sockets.h"
#include "runner/startup.h"
#include "script/bytecode.h"
#include "script/vm.h"
#include "script/vm_debug.h"

namespace {

constexpr int kRounds = 10000;

// A loop of kRounds rounds adding to a local.
const char* const kLoop = "CODE \"loop\"\n"
                          "push.d 0\npop.v.d local.i\n"
                          "top:\n"
                          "push.v local.i\npush.d 10000\nslt.d.v\nbf done\n"
                          "push.v local.i\npush.d 1\nadd.d.v\npop.v.v local.i\n"
                          "b top\n"
                          "done:\n"
                          "END\nVARI\nFUNC\nSTRG\n";

class Loop {
 public:
  Loop() : file_(std::make_unique<GameDataFile>(twpack::BuildFromDescription(kLoop))) {
    Runner_InstallWorld();
    for (const ChunkRef& c : file_->Chunks()) {
      if (c.length == 0) continue;
      ChunkBody body(*file_, c);
      if (!std::memcmp(c.tag, "CODE", 4)) Code_Load(body);
      if (!std::memcmp(c.tag, "VARI", 4)) VARI_Load(body);
    }
  }
  ~Loop() { Code_Clear(); }
  const VMBuffer* Code() const { return Code_GetRecord(0)->code.get(); }
  void Run() { VM_Execute("loop", nullptr, nullptr, Code(), nullptr, nullptr, nullptr); }

 private:
  std::unique_ptr<GameDataFile> file_;
};

// A debugger on 127.0.0.1:6502, greeted and past its handshake; false when
// the port could not be had.
bool Attach(int* client) {
  Debug_StartServer();
  *client = Socket_Create(SocketKind::kTcp, false);
  uint32_t loopback = 0;
  int error = 0;
  if (!Socket_Resolve("127.0.0.1", &loopback, &error)) return false;
  if (Socket_Connect(*client, loopback, kDebugPort, 2000) != 0) return false;
  std::vector<uint8_t> greeting(kNetGreeting.size());
  for (int i = 0; i < 1000 && !Debug_Attached(); ++i) {
    Debug_Tick();
    if (Socket_Available(*client) >= long(greeting.size())) {
      Socket_Receive(*client, greeting);
      Socket_Send(*client, Net_Words(std::span<const uint32_t>(kClientReply, 3)));
    }
    Socket_SleepForTests();
  }
  return Debug_Attached();
}

void BM_TickWithIdleDebugger(benchmark::State& state) {
  Loop loop;
  int client = -1;
  if (!Attach(&client)) {
    state.SkipWithError("port 6502 is taken");
    Debug_Reset();
    return;
  }
  // A few breakpoints, disarmed and armed again at every tick.
  const uint32_t handle = VMDebug_CodeHandle(loop.Code());
  for (uint32_t pc : {0u, 12u, 24u}) Debug_SetBreakpoint(handle + pc, true);
  for (auto _ : state) Debug_Tick();
  Socket_Close(client);
  Debug_Reset();
}
BENCHMARK(BM_TickWithIdleDebugger)->Unit(benchmark::kMicrosecond);

void BM_LoopPlanned(benchmark::State& state) {
  Loop loop;
  for (auto _ : state) loop.Run();
  state.SetItemsProcessed(int64_t(state.iterations()) * kRounds);
}
BENCHMARK(BM_LoopPlanned)->Unit(benchmark::kMicrosecond);

VMBreakAnswer NeverCalled() { return VMBreakAnswer::kRun; }

// A debugger attached with no breakpoint: code keeps its planned steps.
void BM_LoopDebuggerIdle(benchmark::State& state) {
  Loop loop;
  VMDebug_SetBreakLoop(NeverCalled);
  for (auto _ : state) loop.Run();
  VMDebug_Reset();
  state.SetItemsProcessed(int64_t(state.iterations()) * kRounds);
}
BENCHMARK(BM_LoopDebuggerIdle)->Unit(benchmark::kMicrosecond);

// A breakpoint set somewhere else: every run reads its words one by one.
void BM_LoopWithABreakpointElsewhere(benchmark::State& state) {
  Loop loop;
  VMDebug_SetBreakLoop(NeverCalled);
  std::vector<uint8_t> words(8, 0);
  VMBuffer other(words);
  Breakpoint_Set(VMDebug_CodeHandle(&other));
  Breakpoint_ArmAll();
  for (auto _ : state) loop.Run();
  VMDebug_Reset();
  state.SetItemsProcessed(int64_t(state.iterations()) * kRounds);
}
BENCHMARK(BM_LoopWithABreakpointElsewhere)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
