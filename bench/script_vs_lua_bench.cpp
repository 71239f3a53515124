// The same programs in the script language (on the bytecode machine and on
// the tree interpreter), in Lua 5.4 and, where `luajit` is installed, in
// LuaJIT's interpreter (`luajit -joff`, a child process timing itself with
// os.clock). Each program must give the same result on every side before it
// is timed; the report is each program's time as a ratio to Lua's and to
// LuaJIT's, their medians, and the compiler's throughput on a 5,000-line
// script. The programs: the short ones below and the corpus of game-style
// programs in bench/corpus (see corpus.h for its files).
//
//   script_vs_lua_bench [repetitions [name]]   (name: only programs whose name contains it)
//   script_vs_lua_bench --expect               (each corpus program's Lua 5.4 value at its tiny size)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "tws_vs_lua.h"
#include "corpus/corpus.h"

#include "core/instances.h"
#include "core/builtin_vars.h"
#include "ds/ds.h"
#include "script/builtins_math.h"
#include "script/builtins_string.h"
#include "script/code.h"
#include "script/code_run.h"
#include "script/constants.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/scripts.h"
#include "script/value.h"
#include "script/variables.h"
#include "script/vm.h"
#include "runner/startup.h"

namespace {

using twlua::Best;
using twlua::Compile;
using twlua::RunLua;
using twlua::Tws;

struct Case {
  std::string name;
  std::string tws;  // ends in return of the checked value
  std::string lua;
  std::string jitLua = {};  // what LuaJIT runs where it differs from `lua`
  std::vector<std::pair<std::string, std::string>> scripts = {};  // besides fib and add3
};

const int kN = 1000000;

// LuaJIT has no utf8 library: a character above 127 starts with a byte from 192.
const char* kJitUtf8Text =
    "local t = string.rep('Gr\\u{fc}\\u{df}e, \\u{e9}t\\u{e9} \\u{2014} caf\\u{e9}! ', 500) local k = 0 ";
const std::string kJitUtf8Forward =
    std::string(kJitUtf8Text) + "for i = 1, #t do if t:byte(i) >= 192 then k = k + 1 end end return k";
const std::string kJitUtf8Backward =
    std::string(kJitUtf8Text) + "for i = #t, 1, -1 do if t:byte(i) >= 192 then k = k + 1 end end return k";

std::vector<Case> Cases() {
  const std::string n = std::to_string(kN);
  return {
      {"empty loop", "var i; for (i = 0; i < " + n + "; i += 1) {} return i;",
       "local i = 0 while i < " + n + " do i = i + 1 end return i"},
      {"real arithmetic",
       "var i, r; r = 0; for (i = 0; i < " + n + "; i += 1) { r = r * 0.5 + i / 3 - 1.25; } return r;",
       "local x = 0 for i = 0, " + n + " - 1 do x = x * 0.5 + i / 3 - 1.25 end return x"},
      {"string +=", "var i, s; s = \"\"; for (i = 0; i < 20000; i += 1) { s += \"x\"; } return string_length(s);",
       "local s = '' for i = 1, 20000 do s = s .. 'x' end return #s"},
      {"\"k\" + string(i)",
       "var i, s, n; n = 0; for (i = 0; i < 200000; i += 1) { s = \"k\" + string(i); n += string_length(s); } return n;",
       "local n = 0 for i = 0, 199999 do local s = 'k' .. tostring(i) n = n + #s end return n"},
      {"array ascending", "var i, a; for (i = 0; i < 30000; i += 1) { a[i] = i; } return a[29999];",
       "local a = {} for i = 0, 29999 do a[i] = i end return a[29999]"},
      {"array descending", "var i, a; for (i = 29999; i >= 0; i -= 1) { a[i] = i; } return a[0] + a[29999];",
       "local a = {} for i = 29999, 0, -1 do a[i] = i end return a[0] + a[29999]"},
      {"array 2-D",
       "var i, j, a; for (i = 0; i < 300; i += 1) { for (j = 0; j < 300; j += 1) { a[i, j] = i + j; } } return a[299, 299];",
       "local a = {} for i = 0, 299 do local r = {} a[i] = r for j = 0, 299 do r[j] = i + j end end return a[299][299]"},
      {"fib(22) script", "return fib(22);",
       "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(22)"},
      {"built-in calls", "var i, r; r = 0; for (i = 0; i < " + n + "; i += 1) { r += abs(-i) + floor(0.5); } return r;",
       "local abs, floor = math.abs, math.floor local x = 0 for i = 0, " + n +
           " - 1 do x = x + abs(-i) + floor(0.5) end return x"},
      {"loop on locals", "var i, t; t = 0; for (i = 0; i < " + n + "; i += 1) { t += i; } return t;",
       "local t = 0 for i = 0, " + n + " - 1 do t = t + i end return t"},
      {"loop on instance vars", "iv = 0; for (ii = 0; ii < " + n + "; ii += 1) { iv += ii; } return iv;",
       "local o = {iv = 0, ii = 0} o.ii = 0 while o.ii < " + n + " do o.iv = o.iv + o.ii o.ii = o.ii + 1 end return o.iv"},
      {"s += i * 2 (30M)", "var i, s; s = 0; for (i = 0; i < 30000000; i += 1) { s += i * 2; } return s;",
       "local s = 0 for i = 0, 29999999 do s = s + i * 2 end return s"},
      {"arithmetic on locals",
       "var i, p, q, w; p = 0; q = 1.5; w = 0; for (i = 0; i < " + n + "; i += 1) { p = p + q * 2 - i; w = w + p / 4; } return w;",
       "local x, y, z = 0, 1.5, 0 for i = 0, " + n + " - 1 do x = x + y * 2 - i z = z + x / 4 end return z"},
      {"arithmetic on inst vars",
       "var i; ax = 0; ay = 1.5; for (i = 0; i < " + n + "; i += 1) { ax = ax + ay * 2 - i; } return ax;",
       "local o = {ax = 0, ay = 1.5} for i = 0, " + n + " - 1 do o.ax = o.ax + o.ay * 2 - i end return o.ax"},
      {"array fill and sum",
       "var i, k, a, t; t = 0; for (i = 0; i < 30000; i += 1) { a[i] = i * 2; } for (k = 0; k < 10; k += 1) { for (i = 0; i < 30000; i += 1) { t += a[i]; } } return t;",
       "local a, t = {}, 0 for i = 0, 29999 do a[i] = i * 2 end for k = 1, 10 do for i = 0, 29999 do t = t + a[i] end end return t"},
      {"string building",
       "var i, s; s = \"\"; for (i = 0; i < 100000; i += 1) { s += chr(65 + i mod 26); } return string_length(s);",
       "local t = {} for i = 0, 99999 do t[#t + 1] = string.char(65 + i % 26) end return #table.concat(t)"},
      // Walking a text character by character and building a result, as
      // game code does (the text made first, once).
      {"walk text, char_at",
       "var i, t, u, n, c; t = string_repeat(\"The quick brown fox, jumps! \", 1000); u = \"\"; n = string_length(t);"
       "for (i = 1; i <= n; i += 1) { c = string_char_at(t, i); if (c != \" \") u += c; } return string_length(u);",
       "local t = string.rep('The quick brown fox, jumps! ', 1000) local b = {} "
       "for i = 1, #t do local c = t:sub(i, i) if c ~= ' ' then b[#b + 1] = c end end return #table.concat(b)"},
      {"walk UTF-8 text, char_at",
       "var i, t, n, k; t = string_repeat(\"Gr\u00fc\u00dfe, \u00e9t\u00e9 \u2014 caf\u00e9! \", 500); k = 0; n = string_length(t);"
       "for (i = 1; i <= n; i += 1) { if (ord(string_char_at(t, i)) > 127) k += 1; } return k;",
       "local t = string.rep('Gr\\u{fc}\\u{df}e, \\u{e9}t\\u{e9} \\u{2014} caf\\u{e9}! ', 500) local k = 0 "
       "for _, c in utf8.codes(t) do if c > 127 then k = k + 1 end end return k",
       kJitUtf8Forward},
      {"walk UTF-8 text backwards",
       "var i, t, n, k; t = string_repeat(\"Gr\u00fc\u00dfe, \u00e9t\u00e9 \u2014 caf\u00e9! \", 500); k = 0; n = string_length(t);"
       "for (i = n; i >= 1; i -= 1) { if (ord(string_char_at(t, i)) > 127) k += 1; } return k;",
       "local t = string.rep('Gr\\u{fc}\\u{df}e, \\u{e9}t\\u{e9} \\u{2014} caf\\u{e9}! ', 500) local k = 0 "
       "local c = {utf8.codepoint(t, 1, -1)} for i = #c, 1, -1 do if c[i] > 127 then k = k + 1 end end return k",
       kJitUtf8Backward},
      {"built-in sqrt", "var i, r; r = 0; for (i = 0; i < " + n + "; i += 1) { r += sqrt(i); } return r;",
       "local sqrt = math.sqrt local x = 0 for i = 0, " + n + " - 1 do x = x + sqrt(i) end return x"},
      {"script calls", "var i, r; r = 0; for (i = 0; i < 200000; i += 1) { r += add3(i, 1, 2); } return r;",
       "local function add3(a, b, c) return a + b + c end local r = 0 for i = 0, 199999 do r = r + add3(i, 1, 2) end return r"},
      {"loop on globals",
       "global.gv = 0; for (global.gi = 0; global.gi < " + n + "; global.gi += 1) { global.gv += global.gi; } return global.gv;",
       "gv = 0 gi = 0 while gi < " + n + " do gv = gv + gi gi = gi + 1 end return gv"},
  };
}

// The scripts the programs call, compiled for the machine or the tree.
void AddScripts(bool machine, const std::vector<std::pair<std::string, std::string>>& more = {}) {
  Script_DeleteAll();
  g_UseVM = machine;
  std::vector<std::pair<std::string, std::string>> all = {
      {"fib", "if (argument0 < 2) return argument0; return fib(argument0 - 1) + fib(argument0 - 2);"},
      {"add3", "return argument0 + argument1 + argument2;"}};
  all.insert(all.end(), more.begin(), more.end());
  for (const auto& [name, body] : all) {
    auto script = std::make_unique<CScript>(name);
    script->SetText(body);
    Script_AddForTests(std::move(script));
  }
  for (int32_t i = 0; i < Script_Count(); ++i) {
    if (!Script_Get(i)->Compile()) {
      std::fprintf(stderr, "script %s: %s\n", Script_Get(i)->Name().c_str(), Code_PendingErrorText().c_str());
      std::exit(1);
    }
  }
}

// The corpus's directory: TW_BENCH_CORPUS names another, to time programs
// kept out of the corpus in the same way.
const char* CorpusDir() {
  const char* dir = std::getenv("TW_BENCH_CORPUS");
  return dir && *dir ? dir : TW_CORPUS_DIR;
}

// The corpus at its bench size.
std::vector<Case> CorpusCases() {
  std::vector<Case> out;
  for (const twcorpus::Program& p : twcorpus::Load(CorpusDir())) {
    Case c{p.name, twcorpus::WithSize(p.main, p.size), twcorpus::WithSize(p.lua, p.size),
           p.jitLua.empty() ? "" : twcorpus::WithSize(p.jitLua, p.size), {}};
    for (const auto& [name, body] : p.scripts) c.scripts.emplace_back(name, twcorpus::WithSize(body, p.size));
    out.push_back(std::move(c));
  }
  return out;
}

// LuaJIT's interpreter in a child process: the program run `reps` times,
// the best os.clock time. Absent (false) without luajit or when it fails.
class LuaJit {
 public:
  LuaJit() {
    std::FILE* which = popen("command -v luajit 2>/dev/null", "r");
    char path[512] = "";
    if (which) {
      if (!std::fgets(path, sizeof path, which)) path[0] = 0;
      pclose(which);
    }
    program_ = path;
    while (!program_.empty() && (program_.back() == '\n' || program_.back() == ' ')) program_.pop_back();
    if (program_.empty()) return;
    dir_ = std::filesystem::temp_directory_path() / ("tw_script_vs_lua_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "time.lua") << "local chunk = assert(loadfile(arg[1]))\n"
                                        "local best, v = math.huge\n"
                                        "for r = 1, tonumber(arg[2]) do\n"
                                        "  local t0 = os.clock() v = chunk() local t = os.clock() - t0\n"
                                        "  if t < best then best = t end\n"
                                        "end\n"
                                        "io.write(string.format('%.17g %.17g', v, best))\n";
  }
  ~LuaJit() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  bool Present() const { return !program_.empty(); }
  bool Time(const std::string& lua, int reps, double* value, double* seconds) const {
    if (!Present()) return false;
    std::ofstream(dir_ / "program.lua") << lua;
    const std::string command = "'" + program_ + "' -joff '" + (dir_ / "time.lua").string() + "' '" +
                                (dir_ / "program.lua").string() + "' " + std::to_string(reps) + " 2>/dev/null";
    std::FILE* child = popen(command.c_str(), "r");
    if (!child) return false;
    const bool read = std::fscanf(child, "%lg %lg", value, seconds) == 2;
    return pclose(child) == 0 && read;
  }

 private:
  std::string program_;
  std::filesystem::path dir_;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t h = v.size() / 2;
  return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// Prints each corpus program's Lua 5.4 value at its tiny size, the value
// its file records for the unit test, and whether they agree.
int PrintExpected() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  int wrong = 0;
  for (const twcorpus::Program& p : twcorpus::Load(CorpusDir())) {
    const int ref = twlua::LoadLua(L, twcorpus::WithSize(p.lua, p.tiny));
    const double v = RunLua(L, ref);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    const bool same = p.hasExpect && p.expect == v;
    if (!same) ++wrong;
    std::printf("%-20s %.17g%s\n", p.name.c_str(), v, same ? "" : "   (the file records another value)");
  }
  lua_close(L);
  return wrong ? 1 : 0;
}

// The first figure of /proc/loadavg, so a report says how busy the machine was.
std::string Load() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  char text[64] = "unknown\n";
  if (f) {
    if (std::fscanf(f, "%63s", text) == 1) std::strcat(text, "\n");
    std::fclose(f);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--expect") return PrintExpected();
  const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  twlua::StartWorld(InitDSFunctions);
  CObjInstance self(0, 0, 100001, -1, false);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  const LuaJit jit;

  std::printf("%-26s %9s %9s %9s %9s %7s %7s %7s\n", "program", "lua ms", "luajit ms", "vm ms", "tree ms", "vm/lua",
              "vm/jit", "tr/lua");
  bool slow = false;
  // All programs, and the corpus's alone.
  std::vector<double> vmLua, vmJit, treeLua, corpusVmLua, corpusVmJit, corpusTreeLua;
  const std::string only = argc > 2 ? argv[2] : "";
  // "vm" as the third argument times the machine alone, for a profiler.
  const bool vmOnly = argc > 3 && std::string(argv[3]) == "vm";
  std::vector<Case> cases = Cases();
  const size_t firstOfCorpus = cases.size();
  for (Case& c : CorpusCases()) cases.push_back(std::move(c));
  for (size_t index = 0; index < cases.size(); ++index) {
    const Case& c = cases[index];
    const bool ofCorpus = index >= firstOfCorpus;
    if (!only.empty() && c.name.find(only) == std::string::npos) continue;
    // Scripts compile with the mode they will run in.
    AddScripts(true, c.scripts);
    Tws vm = Compile(c.tws, true, &self);
    AddScripts(false, c.scripts);
    Tws tree = Compile(c.tws, false, &self);
    const int ref = twlua::LoadLua(L, c.lua);

    // The tree run first: the script table holds the tree-mode scripts now.
    g_UseVM = false;
    const double treeValue = tree.Run();
    const double luaValue = RunLua(L, ref);
    AddScripts(true, c.scripts);
    const double vmValue = vm.Run();
    if (vmValue != luaValue || treeValue != luaValue) {
      std::fprintf(stderr, "%s: results differ: lua %.17g, vm %.17g, tree %.17g\n", c.name.c_str(), luaValue, vmValue,
                   treeValue);
      return 1;
    }
    // The three take turns, so a change in the machine's speed during the
    // run touches them alike.
    double tLua = 1e30, tVm = 1e30, tTree = 1e30;
    for (int r = 0; r < reps; ++r) {
      if (vmOnly && r > 0) {
        tVm = std::min(tVm, Best(1, [&] { vm.Run(); }));
        continue;
      }
      tLua = std::min(tLua, Best(1, [&] { RunLua(L, ref); }));
      g_UseVM = true;
      tVm = std::min(tVm, Best(1, [&] { vm.Run(); }));
      AddScripts(false, c.scripts);
      tTree = std::min(tTree, Best(1, [&] { tree.Run(); }));
      AddScripts(true, c.scripts);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    // LuaJIT's runs after: they happen in another process.
    double jitValue = 0, tJit = 0;
    bool hasJit = !vmOnly && jit.Time(c.jitLua.empty() ? c.lua : c.jitLua, reps, &jitValue, &tJit);
    if (hasJit && jitValue != luaValue) {
      std::fprintf(stderr, "%s: luajit gives %.17g, lua %.17g\n", c.name.c_str(), jitValue, luaValue);
      hasJit = false;
    }
    const double rVm = tVm / tLua, rTree = tTree / tLua;
    if (rVm > 1) slow = true;
    vmLua.push_back(rVm);
    treeLua.push_back(rTree);
    if (ofCorpus) {
      corpusVmLua.push_back(rVm);
      corpusTreeLua.push_back(rTree);
    }
    char jitMs[32] = "-", rJit[32] = "-";
    if (hasJit) {
      std::snprintf(jitMs, sizeof jitMs, "%.2f", tJit * 1e3);
      std::snprintf(rJit, sizeof rJit, "%.2f", tVm / tJit);
      vmJit.push_back(tVm / tJit);
      if (ofCorpus) corpusVmJit.push_back(tVm / tJit);
    }
    std::printf("%-26s %9.2f %9s %9.2f %9.2f %7.2f %7s %7.2f\n", c.name.c_str(), tLua * 1e3, jitMs, tVm * 1e3,
                tTree * 1e3, rVm, rJit, rTree);
  }
  auto printMedian = [](const char* label, const std::vector<double>& onLua, const std::vector<double>& onJit,
                        const std::vector<double>& treeOnLua) {
    if (onLua.empty()) return;
    char jitMedian[32] = "-";
    if (!onJit.empty()) std::snprintf(jitMedian, sizeof jitMedian, "%.2f", Median(onJit));
    std::printf("%-26s %9s %9s %9s %9s %7.2f %7s %7.2f\n", label, "", "", "", "", Median(onLua), jitMedian,
                Median(treeOnLua));
  };
  printMedian("median", vmLua, vmJit, treeLua);
  printMedian("median of the corpus", corpusVmLua, corpusVmJit, corpusTreeLua);
  if (!jit.Present()) std::printf("luajit not found: no LuaJIT column\n");

  // Compile throughput: a 5,000-line script of assorted statements.
  std::string big = "var i, a, s, t;\n";
  for (int line = 0; line < 5000; ++line) {
    switch (line % 5) {
      case 0: big += "a[" + std::to_string(line % 100) + "] = i * " + std::to_string(line) + " + 0.5;\n"; break;
      case 1: big += "if (a[1] > " + std::to_string(line) + ") { s = \"line " + std::to_string(line) + "\"; }\n"; break;
      case 2: big += "for (i = 0; i < 3; i += 1) t += sqrt(i) * 2;\n"; break;
      case 3: big += "switch (t) { case 1: t = 2; break; default: t += 1; }\n"; break;
      default: big += "s = string(t) + \"x\" + string(floor(t / 3));\n"; break;
    }
  }
  for (bool machine : {true, false}) {
    if (!only.empty()) break;
    g_UseVM = machine;
    const double t = Best(reps, [&] {
      CCode code(big, false);
      if (!code.Compile("big")) {
        std::fprintf(stderr, "compile failed: %s\n", Code_PendingErrorText().c_str());
        std::exit(1);
      }
    });
    std::printf("compile 5000 lines (%s): %.2f ms, %.0f lines/s, %.1f MB/s\n", machine ? "bytecode" : "tree only",
                t * 1e3, 5000 / t, double(big.size()) / t / 1e6);
  }
  g_UseVM = true;
  lua_close(L);
  std::printf("machine load (1 min): %s", Load().c_str());
  std::printf(slow ? "some programs are slower than Lua on the machine\n" : "every program at or below Lua's time on the machine\n");
  return 0;
}
