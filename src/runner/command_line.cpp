/*
 * Turns the program's arguments into one text and reads the switches back out of it.
 * Runner_ParseCommandLine walks that text with CommandLine_NextToken, passing each returned
 * position into the next call, and sets the global flags other subsystems read. It first restores
 * a group of defaults, so a second parse does not inherit those switches.
 */
#include "runner/command_line.h"

#include "audio/audio.h"
#include "ext/extensions.h"
#include "files/files.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "physics/physics.h"
#include "runner/entry.h"
#include "runner/profiler.h"
#include "script/console.h"
#include "script/errors.h"
#include "script/vm.h"

std::string CommandLine_FromArgs(int argc, const char* const* argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    bool quote = arg.empty();
    // Compared as unsigned: with a signed char, bytes from 0x80 up, as in UTF-8 names, would be
    // negative and pass for blanks.
    for (unsigned char c : arg)
      if (c < '!') quote = true;
    if (i) text += ' ';
    text += quote ? "\"" + arg + "\"" : arg;
  }
  if (text.size() > kCommandLineMax) text.resize(kCommandLineMax);
  return text;
}

size_t CommandLine_NextToken(const std::string& text, size_t pos, std::string& token) {
  token.clear();
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < '!') ++pos;
  bool quoted = false;
  for (; pos < text.size(); ++pos) {
    unsigned char c = static_cast<unsigned char>(text[pos]);
    // Quotes switch the splitting at blanks off and on and are dropped themselves, even inside a
    // word: a"b c"d gives the one token ab cd.
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (c < '!' && !quoted) break;
    // An over-long token is cut; the rest of it is still consumed.
    if (token.size() < kCommandTokenMax) token += char(c);
  }
  return pos;
}

std::vector<std::string> CommandLine_Tokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string token;
  size_t pos = 0;
  while (pos < text.size()) {
    pos = CommandLine_NextToken(text, pos, token);
    // Blanks at the end yield an empty last token, which is not a token.
    if (!token.empty() || pos < text.size()) tokens.push_back(token);
  }
  return tokens;
}

void Runner_ParseCommandLine(const std::string& text) {
  g_DebugMode = false;
  g_NoExternalCalls = false;
  g_IORecord = false;
  g_IOPlayback = false;
  g_UseVM = true;
  g_NoAudio = false;
  g_InAWindow = false;
  g_ProfilerOverlayFlags = 0;
  Files_SetProgramsAllowed(false);

  std::string token;
  size_t pos = 0;
  // Takes the token after a switch as its value and moves the shared position past it, so a file
  // name is not matched as a switch. At the end of the text the value is an empty string.
  auto fileArgument = [&]() {
    std::string arg;
    pos = CommandLine_NextToken(text, pos, arg);
    return arg;
  };
  while (pos < text.size()) {
    pos = CommandLine_NextToken(text, pos, token);
    if (token == "-debug") {
      // Counts only while no data path is set: -debug after -game, or with a data.win found before
      // parsing, is ignored.
      if (!g_GameDataPath) {
        g_DebugMode = true;
        g_ProfilerOverlayFlags = 2;
        Physics_InstallAssertHook();
      }
    } else if (token == "-trace") {
      g_TraceVM = true;
    } else if (token == "-ext") {
      g_NoExternalCalls = true;
    } else if (token == "-noerrors") {
      g_ShowErrors = false;
    } else if (token == "-oldexec") {
      g_UseVM = false;
    } else if (token == "-noaudio") {
      g_NoAudio = true;
    } else if (token == "-inawindow") {
      g_InAWindow = true;
    } else if (token == "-game") {
      // Read before the test, so the name is consumed even when a path is already set.
      std::string arg = fileArgument();
      if (!g_GameDataPath) g_GameDataPath = arg;
    } else if (token == "-record") {
      g_IORecord = true;
      g_IOFileName = fileArgument();
    } else if (token == "-allowexec") {
      Files_SetProgramsAllowed(true);
    } else if (token == "-steam") {
      g_SteamMode = true;
    } else if (token == "-software") {
      g_SoftwareVertexProcessing = true;
    } else if (token == "-intel") {
      g_IntelWorkarounds = true;
    } else if (token == "-vanillaGFX") {
      g_VanillaGFX = true;
    } else if (token == "-playback") {
      g_IOPlayback = true;
      g_IOFileName = fileArgument();
    } else if (token == "-output") {
      Console_SetOutputFile(fileArgument());
    } else if (token == "-debugoutput") {
      Console_SetDebugOutputFile(fileArgument());
    }
  }
}
