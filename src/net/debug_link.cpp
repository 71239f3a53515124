// The remote debugger's link: one connection at a time on 127.0.0.1:6502,
// polled without waiting once a frame (and while the machine stands at a
// break), commands read only from whole packets in the connection's own
// bounded buffer, and handles resolved only through the engine's tables.
#include "net/debug_link.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/instances.h"
#include "core/run_state.h"
#include "net/debug_eval.h"
#include "net/debug_wire.h"
#include "net/debugger.h"
#include "net/framing.h"
#include "net/network.h"
#include "platform/sockets.h"
#include "script/console.h"
#include "script/value.h"
#include "script/vm.h"
#include "script/vm_debug.h"

namespace {

// Everything the link holds; Debug_Reset puts back a fresh one.
struct DebugLink {
  bool started = false;
  int listener = -1;
  // The debugger's connection: -1 when none. State 1 greeted, 2 connected.
  int handle = -1;
  int state = 0;
  std::string address;
  int64_t greetedAt = 0;
  std::vector<uint8_t> pending;  // bytes not yet a whole packet
  std::vector<uint8_t> unsent;   // replies the socket has not taken yet
  // Console text collected since the last status reply.
  bool collecting = false;
  bool outputMade = false;
  std::string output;
  std::unique_ptr<CObjInstance> evaluator;
};

DebugLink& Link() {
  static DebugLink* link = new DebugLink;
  return *link;
}

uint32_t WordAt(std::span<const uint8_t> b, size_t at) { return Net_ReadWord(b, at); }

// ---- Reading requests ----

// Items of a 7, 9 or 11 packet (bytes after its five header words, within its
// total length); false when they run past it.
bool ReadItems(uint32_t number, std::span<const uint8_t> packet, DebugCommand* c) {
  const uint32_t count = WordAt(packet, 16);
  size_t at = 20;
  if (number != 9) {
    if (uint64_t(count) * 4 > packet.size() - at) return false;
    c->items.reserve(count);
    for (uint32_t i = 0; i < count; ++i, at += 4) c->items.push_back(WordAt(packet, at));
    return true;
  }
  // A watch takes at least its tag and its length word.
  if (uint64_t(count) * 8 > packet.size() - at) return false;
  c->watches.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (packet.size() - at < 8) return false;
    const uint32_t tag = WordAt(packet, at);
    const uint32_t length = WordAt(packet, at + 4);
    at += 8;
    if (length > kDebugMaxRequestString || length > packet.size() - at) return false;
    // The string ends at its first NUL, or at its length when it has none.
    const char* text = reinterpret_cast<const char*>(packet.data() + at);
    c->watches.push_back({tag, std::string(text, strnlen(text, length))});
    at += length;
  }
  return true;
}

// ---- Output ----

void SendPending(DebugLink& l);
void Disconnect(DebugLink& l);

void Queue(DebugLink& l, const std::vector<uint8_t>& bytes) {
  if (bytes.empty() || l.handle < 0) return;
  l.unsent.insert(l.unsent.end(), bytes.begin(), bytes.end());
  SendPending(l);
  if (l.unsent.size() > kDebugMaxUnsent) {
    Log("Debugger: it reads no replies; disconnected\n");
    Disconnect(l);
  }
}

void SendPending(DebugLink& l) {
  while (!l.unsent.empty() && l.handle >= 0) {
    const long sent = Socket_Send(l.handle, l.unsent);
    if (sent <= 0) return;  // full (or gone: the next read finds out)
    l.unsent.erase(l.unsent.begin(), l.unsent.begin() + sent);
  }
}

// ---- The connection ----

void Disconnect(DebugLink& l) {
  g_DebugConsole->Output("Client(%d) Disconnected: %s\n", 0, l.address.c_str());
  Socket_Close(l.handle);
  l.handle = -1;
  l.state = 0;
  l.address.clear();
  l.pending.clear();
  l.pending.shrink_to_fit();
  l.unsent.clear();
  l.unsent.shrink_to_fit();
  // Nothing of this debugger outlives it: the game runs on unpatched.
  Debug_ClearBreakpoints();
  Debug_SetPaused(false);
  g_VMDebug.step = false;
  Debug_ReleaseArrays();
}

void Accept(DebugLink& l) {
  std::string peer;
  const int h = Socket_Accept(l.listener, &peer);
  if (h < 0) return;
  if (l.handle >= 0) {
    g_DebugConsole->Output("Client Refused: %s\n", peer.c_str());
    const auto* bye = reinterpret_cast<const uint8_t*>(kNetRefusal.data());
    if (Socket_Send(h, std::span<const uint8_t>(bye, kNetRefusal.size())) < long(kNetRefusal.size()))
      Log("send error");
    Socket_Close(h);
    return;
  }
  l.handle = h;
  l.address = peer;
  l.state = 1;
  l.greetedAt = Socket_NowMs();
  g_DebugConsole->Output("Client(%d) Conected: %s\n", -1, peer.c_str());
  // A fresh socket takes 18 bytes at once; one that does not is dropped.
  const auto* hello = reinterpret_cast<const uint8_t*>(kNetGreeting.data());
  if (Socket_Send(h, std::span<const uint8_t>(hello, kNetGreeting.size())) < long(kNetGreeting.size())) {
    Log("send error");
    Disconnect(l);
  }
}

// False when the connection closed or failed.
bool ReadConnection(DebugLink& l) {
  uint8_t chunk[65536];
  size_t taken = 0;
  while (taken < kMaxReadPerPoll) {
    const long n = Socket_Receive(l.handle, chunk);
    if (n == 0) return false;
    if (n < 0) return Socket_WouldBlock();
    l.pending.insert(l.pending.end(), chunk, chunk + n);
    taken += size_t(n);
  }
  return true;
}

void Handshake(DebugLink& l) {
  const std::span<const uint32_t> reply(kClientReply, 3);
  if (Net_StartsWithWords(l.pending, reply)) {
    // The rest of this read is not taken as commands.
    l.pending.clear();
    Queue(l, Net_Words(kServerAnswer));
    l.state = 2;
    return;
  }
  if (Net_IsPrefixOfWords(l.pending, reply) && Socket_NowMs() - l.greetedAt < kDebugHandshakeMs) return;
  Disconnect(l);
}

void Serve(DebugLink& l) {
  std::vector<DebugCommand> commands;
  const DebugParse parse = Debug_ParseCommands(l.pending, &commands);
  if (parse.drop) l.pending.clear();
  else l.pending.erase(l.pending.begin(), l.pending.begin() + ptrdiff_t(parse.used));
  DebugWriter reply;
  for (const DebugCommand& c : commands) {
    reply.Clear();
    Debug_RunCommand(c, reply);
    Queue(l, reply.Bytes());
    if (l.handle < 0) return;
  }
}

// One poll of the server, waiting at most `waitMs` for something to read.
void Poll(int waitMs) {
  DebugLink& l = Link();
  if (l.listener < 0) return;
  int handles[2] = {l.listener, l.handle};
  bool ready[2] = {false, false};
  const size_t n = l.handle >= 0 ? 2 : 1;
  if (!l.unsent.empty()) SendPending(l);
  if (Socket_PollReadable(std::span<const int>(handles, n), std::span<bool>(ready, n), waitMs) <= 0) {
    if (l.state == 1 && Socket_NowMs() - l.greetedAt >= kDebugHandshakeMs) Disconnect(l);
    return;
  }
  // The connection first: a debugger that closed and connects again in
  // one poll is let go before the new one is seen, so it is not refused.
  if (n == 2 && ready[1]) {
    const bool open = ReadConnection(l);
    if (l.state == 1) Handshake(l);
    if (l.handle >= 0 && l.state == 2) Serve(l);
    if (!open && l.handle >= 0) Disconnect(l);
  }
  if (ready[0]) Accept(l);
}

VMBreakAnswer BreakLoop() {
  // With nobody attached there is nobody to wait for.
  if (!Debug_Attached()) return VMBreakAnswer::kRun;
  g_VMDebug.step = false;
  g_Run.paused = true;
  while (true) {
    if (!VM_PumpMessages()) {
      g_Run.paused = false;
      return VMBreakAnswer::kStop;
    }
    Poll(10);
    if (g_VMDebug.step) return VMBreakAnswer::kStep;
    if (!g_Run.paused) return VMBreakAnswer::kRun;
  }
}

// A reply of commands 7, 9 and 11: its words, the count, then each item
// while the reply stays below its bound; the count written and the total
// length are patched in at the end.
template <class Items, class Write>
void Counted(DebugWriter& w, uint32_t number, const Items& items, Write write) {
  w.U32(kDebugMagic);
  w.U32(kDebugCommandBytes);
  w.U32(number);
  const size_t totalAt = w.Position();
  w.U32(0);
  w.U32(uint32_t(items.size()));
  uint32_t written = 0;
  for (const auto& item : items) {
    if (w.Position() > kDebugMaxReplyItems) break;
    ++written;
    write(item);
  }
  w.PatchU32(totalAt + 4, written);
  w.PatchU32(totalAt, uint32_t(w.Position()));
}

void WriteArray(DebugWriter& w, uint32_t handle) {
  w.U32(handle);
  const ScriptArray* a = Debug_ArrayAt(handle);
  if (!a || !a->rows) {
    w.U32(0);
    return;
  }
  w.I32(a->rowCount);
  for (int32_t r = 0; r < a->rowCount; ++r) {
    const ScriptArrayRow& row = a->rows[r];
    w.I32(row.elements ? row.length : 0);
    for (int32_t k = 0; row.elements && k < row.length; ++k) Debug_WriteValue(w, row.elements[k]);
  }
}

}  // namespace

// ---- Commands ----

DebugParse Debug_ParseCommands(std::span<const uint8_t> bytes, std::vector<DebugCommand>* out) {
  DebugParse p;
  const uint32_t header[2] = {kDebugMagic, kDebugCommandBytes};
  while (p.used < bytes.size()) {
    const std::span<const uint8_t> rest = bytes.subspan(p.used);
    if (rest.size() < 8) {
      if (!Net_IsPrefixOfWords(rest, header)) p.drop = true;
      return p;
    }
    if (!Net_StartsWithWords(rest, header)) {
      p.drop = true;
      return p;
    }
    if (rest.size() < 16) return p;
    const uint32_t number = WordAt(rest, 8);
    if (number == 7 || number == 9 || number == 11) {
      const uint32_t total = WordAt(rest, 12);
      if (total < 20 || total > kDebugMaxPacket) {
        p.drop = true;
        return p;
      }
      if (rest.size() < total) return p;
      DebugCommand c;
      c.number = number;
      if (ReadItems(number, rest.first(total), &c)) out->push_back(std::move(c));
      p.used += total;
      continue;
    }
    if (rest.size() < kDebugCommandBytes) return p;
    if (number >= 1 && number <= 11) {
      DebugCommand c;
      c.number = number;
      if (number == 8) {
        c.address = WordAt(rest, 12);
        c.set = rest[16] != 0;
      }
      out->push_back(std::move(c));
    }
    p.used += kDebugCommandBytes;
  }
  return p;
}

void Debug_RunCommand(const DebugCommand& c, DebugWriter& w) {
  switch (c.number) {
    case 1:
      w.U32(kDebugMagic);
      w.U32(kDebugCommandBytes);
      w.U32(g_Run.paused ? 1 : 0);
      Debug_FlushOutput(w);
      break;
    case 2: Debug_WriteGameData(w); break;
    case 3: Debug_SetPaused(true); break;
    case 4:
      Debug_SetPaused(false);
      Debug_ReleaseArrays();
      break;
    case 5: g_VMDebug.step = true; break;
    case 6:
      g_VMDebug.lineStep = true;
      if (const VMFrame* f = VM_CurrentFrame) {
        g_VMDebug.line = VMDebug_LineOf(f);
        g_VMDebug.text = f->view ? f->view->source : nullptr;
      } else {
        g_VMDebug.line = -1;
        g_VMDebug.text = nullptr;
      }
      g_Run.paused = false;
      break;
    case 7:
      Counted(w, 7, c.items, [&](uint32_t id) {
        CObjInstance* i = g_InstanceIdMap.Find(int32_t(id));
        if (!i) {
          w.U32(0xFFFFFFFFu);
          return;
        }
        w.U32(id);
        Debug_WriteInstance(w, i);
      });
      break;
    case 8: Debug_SetBreakpoint(c.address, c.set); break;
    case 9:
      Counted(w, 9, c.watches, [&](const DebugCommand::Watch& watch) {
        ScriptValue result;
        Debug_Evaluate(watch.text.c_str(), &result);
        w.U32(watch.tag);
        Debug_WriteValue(w, result);
        ScriptValue_Free(&result);
      });
      break;
    case 10:
      w.U32(kDebugMagic);
      w.U32(kDebugCommandBytes);
      if (g_Run.paused) Debug_WriteState(w);
      break;
    case 11: Counted(w, 11, c.items, [&](uint32_t handle) { WriteArray(w, handle); }); break;
    default: break;
  }
}

void Debug_Evaluate(const char* text, ScriptValue* result) {
  DebugLink& l = Link();
  if (!l.evaluator) l.evaluator = std::make_unique<CObjInstance>(0.0f, 0.0f, 0, -1, false);
  // A break's frame must still show in the state dumps that follow the watch.
  VMFrame* frame = VM_CurrentFrame;
  Debug_EvaluateText(text, "execute_debug_script", l.evaluator.get(), result);
  VM_CurrentFrame = frame;
}

void Debug_SetPaused(bool paused) {
  g_Run.paused = paused;
  g_VMDebug.line = -1;
  g_VMDebug.text = nullptr;
  g_VMDebug.lineStep = false;
}

void Debug_SetBreakpoint(uint32_t address, bool set) {
  if (set) Breakpoint_Set(address);
  else Breakpoint_Clear(address);
}

void Debug_ClearBreakpoints() { Breakpoint_ClearAll(); }

bool Debug_Attached() { return Link().handle >= 0 && Link().state == 2; }

// ---- Output ----

bool Debug_ServerStarted() { return Link().started; }

void Debug_SetCollecting(bool on) { Link().collecting = on; }

void Debug_CollectOutput(const char* text) {
  DebugLink& l = Link();
  if (!l.collecting || !text) return;
  if (!l.outputMade) {
    l.output.reserve(kDebugOutputCapacity);
    l.outputMade = true;
  }
  const size_t n = std::strlen(text);
  if (l.output.size() + n < kDebugOutputCapacity - 1) l.output.append(text, n);
}

void Debug_FlushOutput(DebugWriter& w) {
  DebugLink& l = Link();
  w.String(l.output);
  l.output.clear();
}

// ---- Start, tick, reset ----

void Debug_StartServer() {
  DebugLink& l = Link();
  if (l.started) return;
  l.started = true;
  l.collecting = true;
  VMDebug_SetBreakLoop(BreakLoop);
  const int h = Socket_Create(SocketKind::kTcp, true);
  if (h < 0) {
    Log("Error: Can't open main server socket\n");
  } else if (Socket_BindLoopback(h, kDebugPort) < 0) {
    Log("cannot bind port ");
    Socket_Close(h);
  } else if (Socket_Listen(h, 5) < 0) {
    Log("cannot listen on selected port");
    Socket_Close(h);
  } else {
    l.listener = h;
  }
  Log("DebuggerCreateIPSocket\n");
  Network_CreateSocket(0);
}

void Debug_Tick() {
  DebugLink& l = Link();
  if (!l.started) return;
  Breakpoint_DisarmAll();
  // A paused game has no step to keep on time: the poll may wait a little
  // rather than spin.
  Poll(g_Run.paused && l.handle >= 0 ? 10 : 0);
  Breakpoint_ArmAll();
}

void Debug_Reset() {
  DebugLink& l = Link();
  if (l.handle >= 0) Socket_Close(l.handle);
  if (l.listener >= 0) Socket_Close(l.listener);
  Debug_ReleaseArrays();
  VMDebug_Reset();
  l = DebugLink();
}
