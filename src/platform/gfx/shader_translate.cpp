/*
 * Turns HLSL vertex and pixel shaders into GLSL 3.30 plus a table of their constants. glslang
 * compiles the text to SPIR-V, then SPIRV-Cross reflects it, renames its interface and prints
 * GLSL. This happens in forked children, one per group of jobs, which send their results back
 * through a pipe as bytes that the parent checks while decoding. TranslateIsolated is the parent's
 * loop: it starts children, collects output, enforces the limits and fills one result per job,
 * failed or not. The public functions differ only in how they group jobs.
 */
#include "platform/gfx/shader_translate.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_glsl.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>

#include "platform/gfx/device.h"
#include "platform/sanitizer.h"


namespace gfx {
namespace {

// Held for a whole batch, from before the compiler's start until the last child is reaped, so a
// second thread's batch waits for the first to end.
std::mutex& CompilerLock() {
  // glslang keeps per-process tables; one translation at a time.
  static std::mutex lock;
  return lock;
}

// Declared early because StartCompiler warms up through it.
TranslatedShader TranslateHere(ShaderStage stage, std::string_view source);

// Has to run in the parent before the first fork, as children only inherit what is in memory by
// then. Later batches find it done.
void StartCompiler() {
  static std::once_flag once;
  std::call_once(once, [] {
    glslang::InitializeProcess();
    // The compiler builds its tables of built-ins on first use; built here,
    // on a text of our own, every translating child inherits them.
    TranslateHere(ShaderStage::Vertex, "float4 main(float4 p : POSITION) : POSITION { return p; }");
    TranslateHere(ShaderStage::Pixel, "float4 main(float4 c : COLOR0) : COLOR0 { return c; }");
  });
}

// "TEXCOORD" reads as TEXCOORD0; the upper-case name and the index.
void SplitSemantic(const std::string& semantic, std::string* name, int* index) {
  // Splits off the trailing digits: "TexCoord12" gives TEXCOORD and 12.
  std::string s = semantic;
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t digits = s.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
  *name = s.substr(0, digits);
  *index = 0;
  // At most three digits go to stoi, so it cannot overflow or throw. A longer run, such as
  // COLOR0001, gets 1000, which is above anything three digits can give.
  if (digits < s.size() && s.size() - digits <= 3) *index = std::stoi(s.substr(digits));
  else if (digits < s.size()) *index = 1000;
}

// Expects the upper-case name from SplitSemantic and matches it exactly. On false, *usage is not
// set.
bool UsageOf(const std::string& name, DeclUsage* usage) {
  static const struct {
    const char* name;
    DeclUsage usage;
  } kUsages[] = {
      {"POSITION", Decl_Position},
      {"SV_POSITION", Decl_Position},
      {"POSITIONT", Decl_PositionT},
      {"COLOR", Decl_Colour},
      {"NORMAL", Decl_Normal},
      {"TEXCOORD", Decl_TexCoord},
      {"BLENDWEIGHT", Decl_BlendWeight},
      {"BLENDINDICES", Decl_BlendIndices},
      {"TANGENT", Decl_Tangent},
      {"BINORMAL", Decl_Binormal},
      {"PSIZE", Decl_PointSize},
      {"FOG", Decl_Fog},
      {"DEPTH", Decl_Depth},
      {"TESSFACTOR", Decl_TessFactor},
      {"SAMPLE", Decl_Sample},
  };
  for (const auto& u : kUsages)
    if (name == u.name) {
      *usage = u.usage;
      return true;
    }
  return false;
}

// Empty when the variable has no semantic. The decoration is there because TranslateHere turns on
// the HLSL functionality extension.
std::string Semantic(const spirv_cross::CompilerGLSL& c, spirv_cross::ID id) {
  return c.get_decoration_string(id, spv::DecorationHlslSemanticGOOGLE);
}

// Block members and samplers as the engine addresses them.
bool Reflect(spirv_cross::CompilerGLSL& c, const spirv_cross::ShaderResources& res, ShaderStage stage,
             TranslatedShader* out) {
  // Loose globals are gathered into one uniform block, so a second block means the shader declared
  // its own cbuffer.
  if (res.uniform_buffers.size() > 1 || !res.storage_buffers.empty() || !res.storage_images.empty() ||
      !res.separate_images.empty() || !res.separate_samplers.empty() || !res.push_constant_buffers.empty()) {
    out->messages = "only global uniforms and combined samplers are supported\n";
    return false;
  }
  if (!res.uniform_buffers.empty()) {
    const spirv_cross::Resource& block = res.uniform_buffers[0];
    const spirv_cross::SPIRType& type = c.get_type(block.base_type_id);
    size_t bytes = c.get_declared_struct_size(type);
    if (bytes > kMaxConstantBlockBytes) {
      out->messages = "the shader's uniforms take " + std::to_string(bytes) + " bytes, more than " +
                      std::to_string(kMaxConstantBlockBytes) + "\n";
      return false;
    }
    out->blockBytes = static_cast<uint32_t>(bytes);
    for (uint32_t i = 0; i < type.member_types.size(); ++i) {
      const spirv_cross::SPIRType& m = c.get_type(type.member_types[i]);
      ShaderConstant k;
      k.name = c.get_member_name(block.base_type_id, i);
      // A bool inside a block is stored in SPIR-V as an unsigned integer, so UInt is reported as
      // Bool.
      switch (m.basetype) {
        case spirv_cross::SPIRType::Float: k.type = ConstantType::Float; break;
        case spirv_cross::SPIRType::Int: k.type = ConstantType::Int; break;
        case spirv_cross::SPIRType::UInt:
        case spirv_cross::SPIRType::Boolean: k.type = ConstantType::Bool; break;
        default: out->messages = "uniform " + k.name + " has a type this device does not take\n"; return false;
      }
      k.offset = c.type_struct_member_offset(type, i);
      k.size = static_cast<uint32_t>(c.get_declared_struct_member_size(type, i));
      // HLSL rows arrive as SPIR-V columns, hence the swap. A float4x3 is four columns of three,
      // reported as 4 rows and 3 columns; a float3 is 1 row and 3 columns.
      k.rows = m.columns;
      k.columns = m.vecsize;
      k.elements = 1;
      // Multiplies all dimensions, so a [2][3] array counts 6 elements. A dimension of 0 counts as
      // 1.
      for (uint32_t d : m.array) k.elements *= std::max<uint32_t>(d, 1);
      k.registerIndex = k.offset / 16;
      // A register is 16 bytes, and partly used ones count. Offset 32 with size 64 starts at
      // register 2 and ends before (32 + 64 + 15) / 16 = 6, so it takes 4. Offset 20 with size 8
      // takes just register 1.
      k.registerCount = (k.offset + k.size + 15) / 16 - k.registerIndex;
      out->constants.push_back(std::move(k));
    }
    // Each stage gets its own block name, because GL requires blocks of the same name in one
    // program to match.
    c.set_name(block.base_type_id, stage == ShaderStage::Vertex ? kVertexConstantBlock : kPixelConstantBlock);
    c.set_name(block.id, stage == ShaderStage::Vertex ? "tw_vc" : "tw_pc");
    c.unset_decoration(block.id, spv::DecorationBinding);
    c.unset_decoration(block.id, spv::DecorationDescriptorSet);
  }
  for (const spirv_cross::Resource& s : res.sampled_images) {
    uint32_t unit = c.get_decoration(s.id, spv::DecorationBinding);
    const spirv_cross::SPIRType& t = c.get_type(s.type_id);
    // The binding doubles as the texture unit, so it must be one of the device's stages. Arrays of
    // samplers are refused.
    if (unit >= static_cast<uint32_t>(kMaxTextureStages) || !t.array.empty()) {
      out->messages = "sampler " + c.get_name(s.id) + " is not one of samplers 0 to 7\n";
      return false;
    }
    ShaderConstant k;
    k.name = c.get_name(s.id);
    k.type = ConstantType::Sampler;
    // For a sampler, offset is the unit and not a byte position. Deserialise leaves samplers out
    // of its block check for that reason.
    k.offset = unit;
    k.registerIndex = unit;
    k.registerCount = 1;
    out->constants.push_back(std::move(k));
    // Core GLSL 3.30 has no binding qualifier, so the unit travels in the constants table instead.
    c.unset_decoration(s.id, spv::DecorationBinding);
    c.unset_decoration(s.id, spv::DecorationDescriptorSet);
  }
  return true;
}

// Inputs and outputs named and placed by semantic. Sets *position to the
// name of a vertex output that carries the clip position as a varying.
bool Bind(spirv_cross::CompilerGLSL& c, const spirv_cross::ShaderResources& res, ShaderStage stage,
          TranslatedShader* out, bool* position) {
  // Names already given in this stage, after clean-up, so two semantics that end up alike are
  // caught too.
  std::set<std::string> seen;
  // Derives a GLSL name from the semantic, so that a vertex output and a pixel input with the same
  // semantic match by name when GL links them: TEXCOORD and texcoord0 both give tw_v_TEXCOORD0.
  // Without a semantic the variable's own name is used. An empty string means failure, with the
  // message already set.
  auto varying = [&](const spirv_cross::Resource& r, const char* what) {
    std::string semantic = Semantic(c, r.id), name;
    int index = 0;
    if (semantic.empty()) semantic = r.name;
    SplitSemantic(semantic, &name, &index);
    std::string varyingName = "tw_v_" + name + std::to_string(index);
    for (char& ch : varyingName)
      if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_') ch = '_';
    if (!seen.insert(varyingName).second) {
      out->messages = std::string("two ") + what + " share the semantic " + semantic + "\n";
      return std::string();
    }
    return varyingName;
  };
  if (stage == ShaderStage::Vertex) {
    std::set<int> locations;
    for (const spirv_cross::Resource& r : res.stage_inputs) {
      std::string name;
      int index = 0;
      SplitSemantic(Semantic(c, r.id), &name, &index);
      DeclUsage usage;
      // An unknown semantic or a location already taken is refused. POSITION0 together with
      // SV_POSITION0 fails here, since both stand for the same usage and index.
      int location = UsageOf(name, &usage) ? AttributeLocation(usage, index) : -1;
      if (location < 0 || !locations.insert(location).second) {
        out->messages = "vertex input " + r.name + " has no vertex element to read (semantic \"" +
                        Semantic(c, r.id) + "\")\n";
        return false;
      }
      c.set_decoration(r.id, spv::DecorationLocation, static_cast<uint32_t>(location));
    }
    for (const spirv_cross::Resource& r : res.stage_outputs) {
      std::string name;
      int index = 0;
      SplitSemantic(Semantic(c, r.id), &name, &index);
      std::string v;
      // A position that appears as an ordinary output is named tw_position, and the epilogue
      // copies it into gl_Position.
      if ((name == "POSITION" || name == "SV_POSITION") && index == 0) {
        if (*position) {
          out->messages = "two vertex outputs carry the position\n";
          return false;
        }
        *position = true;
        v = "tw_position";
      } else {
        v = varying(r, "vertex outputs");
        if (v.empty()) return false;
      }
      c.set_name(r.id, v);
      // GLSL 3.30 does not allow locations on outputs between stages; the names do the matching.
      c.unset_decoration(r.id, spv::DecorationLocation);
    }
  } else {
    for (const spirv_cross::Resource& r : res.stage_inputs) {
      std::string v = varying(r, "pixel inputs");
      if (v.empty()) return false;
      // Must produce the same names as the vertex branch, or the pair would not link.
      c.set_name(r.id, v);
      c.unset_decoration(r.id, spv::DecorationLocation);
    }
  }
  return true;
}

// The new main, run after the translated one. The shift in xy is multiplied by w so that it is a
// constant offset after the perspective divide, and y is then scaled. Depth goes from Direct3D's 0
// to w to OpenGL's -w to w: with w at 2, z values 0, 1 and 2 become -2, 0 and 2. This text is a
// printf format, with %s for the position copy.
const char kVertexEpilogue[] = "uniform vec4 tw_ClipFixup;\n"
                               "void main()\n"
                               "{\n"
                               "    tw_shader_main();\n"
                               "%s"
                               "    gl_Position.xy += tw_ClipFixup.xy * gl_Position.w;\n"
                               "    gl_Position.y *= tw_ClipFixup.z;\n"
                               "    gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n"
                               "}\n";

// The translation itself, in whatever process calls it.
TranslatedShader TranslateHere(ShaderStage stage, std::string_view source) {
  TranslatedShader out;
  // The text ends at the first NUL, as a C string would.
  if (source.find('\0') != std::string_view::npos) source = source.substr(0, source.find('\0'));

  const EShLanguage language = stage == ShaderStage::Vertex ? EShLangVertex : EShLangFragment;
  // An owned copy, because the TShader below keeps pointers to its text until it has parsed it.
  const std::string text(source);
  const char* strings[] = {text.c_str()};
  const int lengths[] = {static_cast<int>(text.size())};
  std::vector<uint32_t> spirv;
  {
    glslang::TShader shader(language);
    shader.setStringsWithLengths(strings, lengths, 1);
    shader.setEntryPoint("main");
    shader.setSourceEntryPoint("main");
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Makes glslang write the semantics into the SPIR-V, where Semantic reads them. Bind could not
    // place vertex inputs without them.
    shader.setEnvTargetHlslFunctionality1();
    // Gives bindings to resources the shader did not assign to a register, so Reflect finds a unit
    // for each sampler.
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    shader.setHlslIoMapping(true);
    // Keep the uniform block's binding out of the samplers' units.
    shader.setShiftBinding(glslang::EResUbo, 32);
    const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl |
                                                          EShMsgHlslDX9Compatible);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
      out.messages = shader.getInfoLog();
      if (out.messages.empty()) out.messages = "the shader does not compile\n";
      return out;
    }
    // Declared after the shader so that it is destroyed first, as glslang requires.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages) || !program.mapIO()) {
      out.messages = program.getInfoLog();
      if (out.messages.empty()) out.messages = "the shader does not link\n";
      return out;
    }
    glslang::SpvOptions options;
    // HLSL needs the legalisation passes (samplers passed to functions).
    options.disableOptimizer = false;
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*program.getIntermediate(language), spirv, &logger, &options);
    if (spirv.empty()) {
      out.messages = "the shader could not be translated: " + logger.getAllMessages();
      return out;
    }
  }

  // SPIRV-Cross reports trouble by throwing. Catching it here turns that into a failure of this
  // shader, and the child goes on to its next job.
  try {
    spirv_cross::CompilerGLSL c(std::move(spirv));
    spirv_cross::CompilerGLSL::Options options;
    options.version = 330;
    options.es = false;
    options.enable_420pack_extension = false;
    c.set_common_options(options);
    const spirv_cross::ShaderResources res = c.get_shader_resources();
    bool position = false;
    // Both change names and decorations inside c, so they must come before compile, which prints
    // them.
    if (!Reflect(c, res, stage, &out) || !Bind(c, res, stage, &out, &position)) {
      out.constants.clear();
      return out;
    }
    std::string glsl = c.compile();
    if (stage == ShaderStage::Vertex) {
      // Relies on how SPIRV-Cross prints the entry point. It must occur exactly once, or the
      // rename could hit the wrong place.
      const std::string entry = "void main()\n";
      size_t at = glsl.find(entry);
      if (at == std::string::npos || glsl.find(entry, at + 1) != std::string::npos) {
        out.messages = "the translated vertex shader has no single entry point\n";
        out.constants.clear();
        return out;
      }
      glsl.replace(at, entry.size(), "void tw_shader_main()\n");
      // The position line is 31 characters, so the 64 spare bytes hold it.
      char epilogue[sizeof kVertexEpilogue + 64];
      std::snprintf(epilogue, sizeof epilogue, kVertexEpilogue, position ? "    gl_Position = tw_position;\n" : "");
      glsl += epilogue;
    }
    out.glsl = std::move(glsl);
    out.ok = true;
  } catch (const std::exception& e) {
    out.messages = std::string("the shader could not be translated: ") + e.what() + "\n";
    out.constants.clear();
  }
  return out;
}

// The translation's result as bytes through a pipe: words and counted texts.
void PutWord(std::string* out, uint32_t w) { out->append(reinterpret_cast<const char*>(&w), 4); }
// The count comes first, so the text may contain any byte.
void PutText(std::string* out, const std::string& text) {
  PutWord(out, uint32_t(text.size()));
  out->append(text);
}

// The order here is the format: Deserialise must read the same fields in the same order, so a new
// field has to be added to both. Each constant is its name and then eight words.
std::string Serialise(const TranslatedShader& t) {
  std::string out;
  PutWord(&out, t.ok ? 1 : 0);
  PutText(&out, t.messages);
  PutText(&out, t.glsl);
  PutWord(&out, t.blockBytes);
  PutWord(&out, uint32_t(t.constants.size()));
  for (const ShaderConstant& k : t.constants) {
    PutText(&out, k.name);
    for (uint32_t w :
         {uint32_t(k.type), k.offset, k.size, k.rows, k.columns, k.elements, k.registerIndex, k.registerCount})
      PutWord(&out, w);
  }
  return out;
}

// A cursor over bytes it does not own, which must outlive it. After a failed read the caller has
// to give up, as part of a text may have been consumed.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool Word(uint32_t* w) {
    // at_ never passes the end, so the subtraction cannot wrap.
    if (bytes_.size() - at_ < 4) return false;
    std::memcpy(w, bytes_.data() + at_, 4);
    at_ += 4;
    return true;
  }
  bool Text(std::string* text) {
    uint32_t n = 0;
    // The length is compared with what is left before anything is allocated, so a damaged count
    // fails instead of asking for gigabytes.
    if (!Word(&n) || bytes_.size() - at_ < n) return false;
    text->assign(bytes_, at_, n);
    at_ += n;
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};

// Checks as it decodes, because a child whose memory was damaged may still write something. False
// means the bytes make no sense; a shader that merely failed to compile decodes well and has ok at
// 0. On false *t may be half filled.
bool Deserialise(Reader& r, TranslatedShader* t) {
  uint32_t ok = 0, count = 0;
  if (!r.Word(&ok) || !r.Text(&t->messages) || !r.Text(&t->glsl) || !r.Word(&t->blockBytes) || !r.Word(&count))
    return false;
  if (t->blockBytes > kMaxConstantBlockBytes || count > kMaxConstantBlockBytes) return false;
  for (uint32_t i = 0; i < count; ++i) {
    ShaderConstant k;
    uint32_t w[8];
    if (!r.Text(&k.name)) return false;
    for (uint32_t& x : w)
      if (!r.Word(&x)) return false;
    // Tested before the cast, so no value beyond Sampler becomes a ConstantType.
    if (w[0] > uint32_t(ConstantType::Sampler)) return false;
    k.type = ConstantType(w[0]);
    k.offset = w[1], k.size = w[2], k.rows = w[3], k.columns = w[4], k.elements = w[5];
    k.registerIndex = w[6], k.registerCount = w[7];
    // What the engine writes must stay inside the block.
    if (k.type != ConstantType::Sampler && (k.offset > t->blockBytes || k.size > t->blockBytes - k.offset))
      return false;
    t->constants.push_back(std::move(k));
  }
  t->ok = ok == 1;
  return true;
}

// The source is a view, so the caller's text must stay alive until the batch is over. The child
// reads it from its copy of the parent's memory, and nothing is sent to it.
struct Job {
  ShaderStage stage;
  std::string_view source;
};

using Clock = std::chrono::steady_clock;
// 64 MiB, the most the parent will collect from one child.
constexpr size_t kMaxResultBytes = 64u << 20;

[[noreturn]] void TranslateInChild(int fd, const std::vector<Job>& jobs, pid_t parent) {
  // A compiler outlives no runner, however that ends.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died between the fork and prctl, the death signal would never come; a changed
  // parent id reveals that.
  if (getppid() != parent) _exit(1);
  // A fault in the compiler ends this process quietly; the parent reads
  // the missing result as a failure.
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(sig, SIG_DFL);
  // The compiler's own printing would otherwise land in the program's output.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  rlimit cpu{kTranslationSeconds, kTranslationSeconds};
  // Limits processor time. A child that sleeps or blocks uses none, so the parent keeps a limit by
  // the clock as well.
  setrlimit(RLIMIT_CPU, &cpu);
#if !TW_ADDRESS_SANITIZER
  // The address sanitizer reserves more address space than any limit.
  rlimit memory{rlim_t(2) << 30, rlim_t(2) << 30};
  setrlimit(RLIMIT_AS, &memory);
#endif
  std::string bytes;
  // Nothing is written until all jobs are done, so a crash in the second job loses the first
  // result too and the whole group fails.
  for (const Job& job : jobs) bytes += Serialise(TranslateHere(job.stage, job.source));
  size_t done = 0;
  // A pipe takes large results in pieces, so write may accept only part and is repeated from where
  // it stopped.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  // Leaves without running the exit handlers and static destructors copied from the parent. The
  // status is 0 even if writing broke off; the parent notices the short data.
  _exit(0);
}

// Texts the compiler never sees.
bool Refused(std::string_view source, TranslatedShader* out) {
  if (source.empty()) {
    out->messages = "the shader text is empty\n";
    return true;
  }
  if (source.size() > kMaxShaderSourceBytes) {
    out->messages = "the shader text is longer than " + std::to_string(kMaxShaderSourceBytes) + " bytes\n";
    return true;
  }
  return false;
}

// One group of jobs translated in one child.
struct Group {
  // Reduced to the accepted jobs before a child starts; slots runs parallel to it from then on.
  std::vector<Job> jobs;
  std::vector<size_t> slots;  // where each job's result goes
  // One entry per job as first given, refused ones included.
  std::vector<TranslatedShader> results;
};

// A plain record without a destructor. Each started child must reach EndChild once, or its pipe
// stays open and its process remains a zombie.
struct Child {
  size_t group = 0;
  pid_t pid = -1;
  int fd = -1;
  Clock::time_point until;
  std::string bytes;
};

// Replaces the results outright, so nothing half decoded remains. Refused jobs have no slot and
// keep their own message.
void FailGroup(Group& g, const char* why) {
  for (size_t slot : g.slots) {
    g.results[slot] = TranslatedShader();
    g.results[slot].messages = why;
  }
}

bool StartChild(Group& g, size_t index, Child* out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    TranslateInChild(fds[1], g.jobs, parent);
  }
  // The parent must drop its write end, or read would never report the end of the output.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  out->group = index;
  out->pid = pid;
  out->fd = fds[0];
  // Two seconds more than the processor limit, so a busy child normally meets its own limit first.
  out->until = Clock::now() + std::chrono::seconds(kTranslationSeconds + 2);
  return true;
}

// Ends the child (killed unless it finished by itself), reaps it and files
// its results; `why` is null for a child that ended by itself.
void EndChild(Child& c, Group& g, const char* why) {
  // Closed before the wait, so that a child cannot stay blocked on a full pipe.
  close(c.fd);
  if (why) kill(c.pid, SIGKILL);
  int status = 0;
  while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (why) return FailGroup(g, why);
  // Reading the end of the pipe is not enough: a crashed child closes it too, so the exit status
  // has to be clean.
  bool whole = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  Reader r(c.bytes);
  for (size_t i = 0; whole && i < g.slots.size(); ++i) whole = Deserialise(r, &g.results[g.slots[i]]);
  // Bytes left over count as damage, and one bad result fails the whole group.
  if (!whole || !r.AtEnd()) FailGroup(g, "the shader compiler failed on this text\n");
}

const char kTooLong[] = "the shader compiler took too long on this text\n";
const char kLoadTooLong[] = "the shaders took too long to translate; this one was not translated\n";
const char kStopped[] = "the shader load was stopped; this shader was not translated\n";

// The compiler is not ours and not hardened against hostile texts: the
// translations run in child processes, whose crash, hang or exhaustion is
// a failed translation and nothing more.
void TranslateIsolated(std::vector<Group>& groups, Clock::time_point deadline, const std::function<bool()>& stop) {
  // Index of the first group not yet started; those before it are running, finished or had nothing
  // to run.
  size_t next = 0;
  for (Group& g : groups) {
    g.results.resize(g.jobs.size());
    std::vector<Job> kept;
    for (size_t i = 0; i < g.jobs.size(); ++i)
      if (!Refused(g.jobs[i].source, &g.results[i])) {
        kept.push_back(g.jobs[i]);
        g.slots.push_back(i);
      }
    g.jobs = std::move(kept);
  }
  auto skipEmpty = [&] {
    while (next < groups.size() && groups[next].jobs.empty()) ++next;
  };
  skipEmpty();
  // With every text refused there is no need to wait for the lock or start the compiler.
  if (next == groups.size()) return;
  std::lock_guard<std::mutex> guard(CompilerLock());
  StartCompiler();
  std::vector<Child> running;
  char buffer[65536];
  for (;;) {
    const char* halt = nullptr;
    // Tested once per round, with a stop taking precedence over the deadline in the message.
    if (stop && stop()) halt = kStopped;
    else if (Clock::now() >= deadline) halt = kLoadTooLong;
    if (halt) {
      for (Child& c : running) EndChild(c, groups[c.group], halt);
      running.clear();
      // Groups that never started get the same text, so every job ends with either a result or a
      // reason.
      for (; next < groups.size(); ++next) FailGroup(groups[next], halt);
      return;
    }
    while (running.size() < size_t(kTranslationChildren) && next < groups.size()) {
      Child c;
      if (StartChild(groups[next], next, &c)) running.push_back(std::move(c));
      else FailGroup(groups[next], "the shader compiler could not be started\n");
      // Moves on even when the start failed; that group is not tried again.
      ++next;
      skipEmpty();
    }
    if (running.empty()) return;

    // Wake for output, for the first child's time limit, for the deadline,
    // and often enough to hear a stop.
    Clock::time_point wake = deadline;
    for (const Child& c : running) wake = std::min(wake, c.until);
    // A stop cannot interrupt poll, so with one given the wait is at most 50 ms.
    if (stop) wake = std::min(wake, Clock::now() + std::chrono::milliseconds(50));
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
    std::vector<pollfd> polls;
    // Built in the order of running, so polls[i] belongs to running[i] below.
    for (const Child& c : running) polls.push_back({c.fd, POLLIN, 0});
    // A time already past waits 0 ms, and an hour is cut to 60000 ms, after which the loop simply
    // comes round again.
    const int ready = poll(polls.data(), nfds_t(polls.size()), int(std::clamp<long long>(left, 0, 60000)));
    if (ready < 0 && errno != EINTR) {
      for (Child& c : running) EndChild(c, groups[c.group], "the shader compiler could not be waited for\n");
      running.clear();
      // The groups still waiting get their turn in the next round.
      continue;
    }
    const Clock::time_point now = Clock::now();
    std::vector<Child> still;
    for (size_t i = 0; i < running.size(); ++i) {
      Child& c = running[i];
      const char* end = nullptr;
      bool ended = false;
      // After an interrupted poll ready is -1, so reading is skipped and only the time limits are
      // checked. A hang-up can come with output still unread, so it leads to a read too, and only
      // a read of 0 ends the child.
      if (ready > 0 && (polls[i].revents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = read(c.fd, buffer, sizeof buffer);
        if (n > 0) c.bytes.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR) ended = true;
        if (c.bytes.size() > kMaxResultBytes) end = kTooLong;
      }
      // A child that has just finished is not failed for being late.
      if (!ended && !end && now >= c.until) end = kTooLong;
      if (ended || end) EndChild(c, groups[c.group], end);
      else still.push_back(std::move(c));
    }
    running = std::move(still);
  }
}

// Puts all jobs into one child: cheaper than one each, but a crash on one text fails the others as
// well.
std::vector<TranslatedShader> TranslateAlone(std::vector<Job> jobs) {
  std::vector<Group> groups(1);
  groups[0].jobs = std::move(jobs);
  // The child's own time limit is the one that applies.
  TranslateIsolated(groups, Clock::now() + std::chrono::hours(1), nullptr);
  return std::move(groups[0].results);
}

}  // namespace

// There is one result per job even on failure, so the first element exists.
TranslatedShader TranslateHlsl(ShaderStage stage, std::string_view source) {
  return TranslateAlone({{stage, source}})[0];
}

void TranslateHlslPair(std::string_view vertex, std::string_view pixel, TranslatedShader* vertexOut,
                       TranslatedShader* pixelOut) {
  std::vector<TranslatedShader> both = TranslateAlone({{ShaderStage::Vertex, vertex}, {ShaderStage::Pixel, pixel}});
  *vertexOut = std::move(both[0]);
  *pixelOut = std::move(both[1]);
}

// Each pair gets its own child, so a text that crashes the compiler costs only its own pair.
// Results keep the order of pairs. stop may be empty; it is called on this thread with the
// compiler lock held, so it must not translate anything itself.
std::vector<TranslatedPair> TranslateHlslPairs(const std::vector<StagePair>& pairs, Clock::time_point deadline,
                                               const std::function<bool()>& stop) {
  std::vector<Group> groups(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i)
    groups[i].jobs = {{ShaderStage::Vertex, pairs[i].vertex}, {ShaderStage::Pixel, pairs[i].pixel}};
  TranslateIsolated(groups, deadline, stop);
  std::vector<TranslatedPair> out(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    out[i].vertex = std::move(groups[i].results[0]);
    out[i].pixel = std::move(groups[i].results[1]);
  }
  return out;
}

}  // namespace gfx
