// The remote debugger's link: its TCP server on 127.0.0.1:6502, the command
// packets and their replies, the pause and step requests, the console text
// collected for it and watch evaluation. Debug_StartServer, Debug_Tick,
// Debug_ServerStarted and Debug_CollectOutput are in net/debugger.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class DebugWriter;
struct ScriptValue;

constexpr int kDebugPort = 6502;
constexpr uint32_t kDebugMagic = 0xBE11C0DEu;
constexpr uint32_t kDebugCommandBytes = 44;
// The console text kept between two status replies: 32766 characters and
// the NUL; a line that would reach 32767 is dropped whole.
constexpr size_t kDebugOutputCapacity = 32768;
// A request string (a watch's text) may count at most this many bytes.
constexpr uint32_t kDebugMaxRequestString = 64u << 10;
// A command 7, 9 or 11 packet may announce at most this total length.
constexpr uint32_t kDebugMaxPacket = 1u << 20;
// A reply of commands 7, 9 and 11 stops taking items past this size (its
// count says how many it holds).
constexpr size_t kDebugMaxReplyItems = 64u << 20;
// Replies the debugger has not read yet; past this it is disconnected.
constexpr size_t kDebugMaxUnsent = 128u << 20;
// A debugger must answer the greeting within this time.
constexpr int kDebugHandshakeMs = 10000;

// One command as read from its packet.
struct DebugCommand {
  uint32_t number = 0;
  uint32_t address = 0;         // 8
  bool set = false;             // 8
  std::vector<uint32_t> items;  // 7: instance ids; 11: array handles
  struct Watch {
    uint32_t tag;
    std::string text;
  };
  std::vector<Watch> watches;  // 9
};

struct DebugParse {
  size_t used = 0;    // bytes taken from the front (whole packets only)
  bool drop = false;  // the bytes at `used` are no command: drop them all
};

// Reads the whole packets at the front of `bytes`. A packet not yet whole
// stops the walk (its bytes stay for the next read). A 7, 9 or 11 packet
// whose items run past its total length, or whose string is too long, is
// taken and ignored; one announcing a length below its header or above
// kDebugMaxPacket, and bytes that do not start with the command words, set
// `drop`.
DebugParse Debug_ParseCommands(std::span<const uint8_t> bytes, std::vector<DebugCommand>* out);

// Carries one command out and writes its reply (nothing for 3 to 6 and 8).
void Debug_RunCommand(const DebugCommand& command, DebugWriter& reply);

// Watch evaluation: a string "Unable to evaluate" when the text does not
// compile or its run raises an error.
void Debug_Evaluate(const char* text, ScriptValue* result);
void Debug_SetPaused(bool paused);
void Debug_SetBreakpoint(uint32_t address, bool set);
void Debug_ClearBreakpoints();

// Whether the console's lines are collected for the debugger (the server
// turns it on as it starts).
void Debug_SetCollecting(bool on);
// Whether a debugger is connected and past its handshake.
bool Debug_Attached();
// Closes the server and the connection and forgets every request, handle
// and collected text (shutdown and tests).
void Debug_Reset();
