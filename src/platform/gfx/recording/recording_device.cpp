/*
 * Stands in for a graphics device in memory: each call is logged first, then checked, then applied
 * to plain arrays that tests can inspect. Because of that order the log also holds calls that were
 * refused. Resources live in vectors whose slots are never reused, so a handle is the index plus
 * one and a stale handle is recognised by its live flag. Textures, render targets and the back
 * buffer hold real pixels that Clear, UpdateTexture and ReadPixels work on, while draws leave
 * pixels alone and only note the state in force.
 */
#include "platform/gfx/recording/recording_device.h"

#include <algorithm>
#include <cstring>

namespace gfx {

namespace {
namespace recording_device_local {
// Copies the bits through memcpy because reading a float through a uint32_t pointer breaks the
// aliasing rules. 1.0f becomes 0x3F800000.
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}
bool ValidStage(int stage) { return stage >= 0 && stage < kMaxTextureStages; }
}  // namespace recording_device_local
}  // namespace

// Arguments arrive cast to 32 bits, so a stage of -1 is logged as 0xFFFFFFFF and a larger size
// loses its upper bits.
void RecordingDevice::Record(Op op, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  if (recordCalls) calls_.push_back(Call{op, a, b, c, d});
}

RecordingDevice::Buffer* RecordingDevice::Find(VertexBufferHandle handle) {
  // Handle 0 means none, and handle 1 is index 0. The pointer returned goes stale when the next
  // CreateVertexBuffer grows the vector.
  if (handle == 0 || handle > buffers_.size()) return nullptr;
  Buffer* buffer = &buffers_[handle - 1];
  return buffer->live ? buffer : nullptr;
}

size_t RecordingDevice::CountOf(Op op) const {
  size_t n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const Call& call : calls_) n += call.op == op;
  return n;
}

// Built from the log, so setting the same value twice gives two entries, and the list is empty
// while recordCalls is off.
std::vector<std::pair<RenderState, uint32_t>> RecordingDevice::RenderStateChanges() const {
  std::vector<std::pair<RenderState, uint32_t>> out;
  for (const Call& call : calls_)
    if (call.op == Op::SetRenderState) out.emplace_back(static_cast<RenderState>(call.a), call.b);
  return out;
}

std::vector<RecordingDevice::Call> RecordingDevice::SamplerChanges() const {
  std::vector<Call> out;
  for (const Call& call : calls_)
    if (call.op == Op::SetSamplerState) out.push_back(call);
  return out;
}

size_t RecordingDevice::LiveVertexBuffers() const {
  size_t n = 0;
  for (const Buffer& buffer : buffers_) n += buffer.live;
  return n;
}

size_t RecordingDevice::LiveVertexDeclarations() const {
  size_t n = 0;
  for (const Declaration& d : declarations_) n += d.live;
  return n;
}

const std::vector<VertexElement>* RecordingDevice::DeclarationElements(VertexDeclarationHandle declaration) const {
  // A released declaration keeps its slot, so the live flag is tested as well as the range.
  if (declaration == 0 || declaration > declarations_.size() || !declarations_[declaration - 1].live) return nullptr;
  return &declarations_[declaration - 1].elements;
}

// Forgets the history only. Current states, resources and the failure counters stay, so a test can
// set things up, clear, and then look at just the calls that follow.
void RecordingDevice::ClearLog() {
  calls_.clear();
  draws_.clear();
  drawCount_ = 0;
}

void RecordingDevice::SetRenderState(RenderState state, uint32_t value) {
  Record(Op::SetRenderState, state, value);
  // An unknown state is still visible in the log but has no slot to be stored in.
  if (state < kRenderStateCount) renderStates_[state] = value;
}

void RecordingDevice::SetSamplerState(int stage, SamplerState state, uint32_t value) {
  Record(Op::SetSamplerState, static_cast<uint32_t>(stage), state, value);
  // The stage is checked before it indexes the array, as it comes from the caller as a signed int.
  if (recording_device_local::ValidStage(stage) && state < kSamplerStateCount) samplers_[stage][state] = value;
}

void RecordingDevice::SetTextureStageState(int stage, TextureStageState state, uint32_t value) {
  Record(Op::SetTextureStageState, static_cast<uint32_t>(stage), state, value);
  if (recording_device_local::ValidStage(stage) && state < kTextureStageStateCount) stages_[stage][state] = value;
}

void RecordingDevice::SetTexture(int stage, TextureHandle texture) {
  Record(Op::SetTexture, static_cast<uint32_t>(stage), texture);
  if (recording_device_local::ValidStage(stage)) textures_[stage] = texture;
}

void RecordingDevice::SetTransform(Transform which, const Matrix4& matrix) {
  // Only which transform was set goes into the log. The matrix is read back through
  // TransformValue, which shows the latest one.
  Record(Op::SetTransform, static_cast<uint32_t>(which));
  transforms_[static_cast<int>(which)] = matrix;
}

void RecordingDevice::SetLight(int index, const Light& light) {
  // The log keeps the index and the light's type; the rest of the light is seen through
  // LightValue.
  Record(Op::SetLight, static_cast<uint32_t>(index), light.type);
  if (index >= 0 && index < kMaxLights) lights_[index] = light;
}

void RecordingDevice::LightEnable(int index, bool enable) {
  Record(Op::LightEnable, static_cast<uint32_t>(index), enable);
  if (index >= 0 && index < kMaxLights) lightOn_[index] = enable;
}

void RecordingDevice::SetMaterial(const Material& material) {
  Record(Op::SetMaterial);
  material_ = material;
}

void RecordingDevice::SetViewport(const Viewport& viewport) {
  Record(Op::SetViewport, static_cast<uint32_t>(viewport.x), static_cast<uint32_t>(viewport.y),
         static_cast<uint32_t>(viewport.width), static_cast<uint32_t>(viewport.height));
  viewport_ = viewport;
}

void RecordingDevice::SetFVF(uint32_t fvf) {
  Record(Op::SetFVF, fvf);
  fvf_ = fvf;
}

void RecordingDevice::SetVertexDeclaration(VertexDeclarationHandle declaration) {
  Record(Op::SetVertexDeclaration, declaration);
  declaration_ = declaration;
}

// Handles count up from 1 in order of successful creation. A refused declaration takes no slot, so
// it does not shift later handles.
VertexDeclarationHandle RecordingDevice::CreateVertexDeclaration(const VertexElement* elements, size_t count) {
  size_t n = 0;
  bool valid = DeclarationLength(elements, count, &n);
  // A logged length of 0 marks a refused declaration.
  Record(Op::CreateVertexDeclaration, static_cast<uint32_t>(valid ? n : 0));
  if (!valid) return 0;
  Declaration d;
  // Copies the elements, so the caller's array may go away after the call. Only the first n are
  // kept, as measured by DeclarationLength.
  d.elements.assign(elements, elements + n);
  d.live = true;
  declarations_.push_back(std::move(d));
  return static_cast<VertexDeclarationHandle>(declarations_.size());
}

void RecordingDevice::ReleaseVertexDeclaration(VertexDeclarationHandle declaration) {
  Record(Op::ReleaseVertexDeclaration, declaration);
  if (declaration == 0 || declaration > declarations_.size()) return;
  // The slot is emptied rather than erased, since erasing would renumber every later handle.
  declarations_[declaration - 1] = Declaration{};
  // Unbinds the declaration, so later draws do not name a dead handle.
  if (declaration_ == declaration) declaration_ = 0;
}

VertexBufferHandle RecordingDevice::CreateVertexBuffer(size_t bytes, uint32_t usage, uint32_t fvf, Pool pool) {
  Record(Op::CreateVertexBuffer, static_cast<uint32_t>(bytes), usage, fvf, static_cast<uint32_t>(pool));
  // An injected failure is used up by the call it fails. The counter is shared with CreateTexture:
  // with failCreates at 2, a buffer and then a texture both fail, and the third creation goes
  // through.
  if (failCreates > 0) {
    --failCreates;
    return 0;
  }
  Buffer buffer;
  // Fresh buffers read as zeros, which keeps captured vertices repeatable when a test writes only
  // part of a buffer.
  buffer.bytes.assign(bytes, 0);
  buffer.usage = usage;
  buffer.fvf = fvf;
  buffer.live = true;
  buffers_.push_back(std::move(buffer));
  return static_cast<VertexBufferHandle>(buffers_.size());
}

void RecordingDevice::ReleaseVertexBuffer(VertexBufferHandle handle) {
  Record(Op::ReleaseVertexBuffer, handle);
  // Find returns null for a handle released before, so a second release is logged and changes
  // nothing. The slot itself stays, to keep the other handles valid.
  if (Buffer* buffer = Find(handle)) {
    buffer->live = false;
    buffer->bytes = {};
  }
}

// Hands out a pointer straight into the stored bytes, so writes land at once and Unlock only ends
// the lock. Creating more buffers does not move those bytes: growing the vector moves each Buffer,
// and a moved byte vector keeps its storage.
void* RecordingDevice::LockVertexBuffer(VertexBufferHandle handle, size_t offset, size_t bytes, uint32_t flags) {
  Record(Op::Lock, handle, static_cast<uint32_t>(offset), static_cast<uint32_t>(bytes), flags);
  Buffer* buffer = Find(handle);
  // The size is compared by subtraction so that a huge offset plus bytes cannot wrap. In a buffer
  // of 100 bytes, offset 60 with 40 bytes passes and with 41 fails. One lock at a time is allowed,
  // and a length of 0 is not widened to the whole buffer.
  if (!buffer || buffer->locked || offset > buffer->bytes.size() || bytes > buffer->bytes.size() - offset)
    return nullptr;
  buffer->locked = true;
  return buffer->bytes.data() + offset;
}

bool RecordingDevice::UnlockVertexBuffer(VertexBufferHandle handle) {
  Record(Op::Unlock, handle);
  Buffer* buffer = Find(handle);
  // False for a dead handle and for an unlock with no lock before it.
  if (!buffer || !buffer->locked) return false;
  buffer->locked = false;
  return true;
}

void RecordingDevice::SetStreamSource(int stream, VertexBufferHandle buffer, size_t offset, size_t stride) {
  Record(Op::SetStreamSource, static_cast<uint32_t>(stream), buffer, static_cast<uint32_t>(offset),
         static_cast<uint32_t>(stride));
  // Draws read stream 0 alone; other streams appear only in the log.
  if (stream == 0) {
    stream_ = buffer;
    streamOffset_ = offset;
    streamStride_ = stride;
  }
}

void RecordingDevice::DrawPrimitive(PrimitiveType type, int startVertex, int primitiveCount) {
  Record(Op::DrawPrimitive, type, static_cast<uint32_t>(startVertex), static_cast<uint32_t>(primitiveCount));
  // Counted even when nothing else is kept, so DrawCallCount works in benchmarks.
  ++drawCount_;
  if (!recordCalls && !captureVertices) return;
  // A snapshot of the bindings, so later state changes do not alter it. The empty braces are the
  // vertices, filled in below when capturing.
  Draw draw{type, primitiveCount, textures_[0], fvf_, declaration_, {}, shader_};
  if (captureVertices) {
    Buffer* buffer = Find(stream_);
    // With a stream offset of 32, a stride of 16 and startVertex 2, the range begins at byte 64.
    // If three vertices are read it is 48 bytes long and needs a buffer of at least 112.
    size_t begin = streamOffset_ + static_cast<size_t>(startVertex) * streamStride_;
    size_t length = static_cast<size_t>(VertexCountFor(type, primitiveCount)) * streamStride_;
    // A draw that reaches past the buffer is still listed, with no vertices.
    if (buffer && begin <= buffer->bytes.size() && length <= buffer->bytes.size() - begin)
      draw.vertices.assign(buffer->bytes.begin() + begin, buffer->bytes.begin() + begin + length);
  }
  draws_.push_back(std::move(draw));
}

// The vertices come from the caller's memory, which carries no size. It must hold the vertex count
// for the primitives times stride bytes whenever captureVertices is on.
void RecordingDevice::DrawPrimitiveUP(PrimitiveType type, int primitiveCount, const void* vertices, size_t stride) {
  Record(Op::DrawPrimitiveUP, type, static_cast<uint32_t>(primitiveCount), 0, static_cast<uint32_t>(stride));
  ++drawCount_;
  Draw draw{type, primitiveCount, textures_[0], fvf_, declaration_, {}, shader_};
  if (captureVertices && vertices) {
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    draw.vertices.assign(bytes, bytes + static_cast<size_t>(VertexCountFor(type, primitiveCount)) * stride);
  }
  draws_.push_back(std::move(draw));
}

void RecordingDevice::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  // Depth is logged as raw bits because a cast to an integer would turn 0.5 into 0.
  Record(Op::Clear, flags, colour, recording_device_local::FloatBits(z), stencil);
  // Only colour is simulated; depth and stencil clears end with the log entry.
  if (!(flags & Clear_Target)) return;
  int w = 0, h = 0;
  // Slot 0 is the one that gets cleared; handle 0 there selects the back buffer.
  std::vector<uint32_t>* pixels = Surface(targets_[0], &w, &h);
  if (!pixels) return;
  // Only the viewport, as on the real device.
  int x0 = std::max(viewport_.x, 0), y0 = std::max(viewport_.y, 0);
  // Clips the viewport to the surface. With x at -10 and a width of 50, columns 0 to 39 are
  // filled. A viewport wholly outside gives an empty range and the loops do not run.
  int x1 = std::min(viewport_.x + viewport_.width, w), y1 = std::min(viewport_.y + viewport_.height, h);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) (*pixels)[static_cast<size_t>(y) * static_cast<size_t>(w) + x] = colour;
}

// The pointer is good until the next CreateTexture, which may move the list.
RecordingDevice::Texture* RecordingDevice::FindTexture(TextureHandle handle) {
  if (handle == 0 || handle > textures_list_.size()) return nullptr;
  Texture* t = &textures_list_[handle - 1];
  return t->live ? t : nullptr;
}

const RecordingDevice::Texture* RecordingDevice::FindTexture(TextureHandle handle) const {
  // The lookup changes nothing, so the const version can borrow the other one.
  return const_cast<RecordingDevice*>(this)->FindTexture(handle);
}

// Null for a dead texture, in which case width and height are left untouched.
std::vector<uint32_t>* RecordingDevice::Surface(TextureHandle handle, int* width, int* height) {
  if (handle == 0) {
    size_t want = static_cast<size_t>(backBufferWidth) * static_cast<size_t>(backBufferHeight);
    // The back buffer is allocated when first looked at, and again, zeroed, once its pixel count
    // no longer matches the public size fields. Tests can therefore change those fields directly.
    if (backBuffer_.size() != want) backBuffer_.assign(want, 0);
    *width = backBufferWidth;
    *height = backBufferHeight;
    return &backBuffer_;
  }
  Texture* t = FindTexture(handle);
  if (!t) return nullptr;
  *width = t->width;
  *height = t->height;
  return &t->pixels;
}

const std::vector<uint32_t>* RecordingDevice::TexturePixels(TextureHandle texture) const {
  int w = 0, h = 0;
  // Needs the cast because looking at handle 0 may allocate the back buffer.
  return const_cast<RecordingDevice*>(this)->Surface(texture, &w, &h);
}

size_t RecordingDevice::LiveTextures() const {
  size_t n = 0;
  for (const Texture& t : textures_list_) n += t.live;
  return n;
}

TextureHandle RecordingDevice::CreateTexture(int width, int height, uint32_t usage) {
  Record(Op::CreateTexture, static_cast<uint32_t>(width), static_cast<uint32_t>(height), usage);
  // Tested before the size, so a call with a bad size uses up an injected failure too.
  if (failCreates > 0) {
    --failCreates;
    return 0;
  }
  // The bounds also keep the product below at no more than 16384 times 16384 pixels.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return 0;
  Texture t;
  t.width = width;
  t.height = height;
  t.usage = usage;
  t.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  t.live = true;
  textures_list_.push_back(std::move(t));
  return static_cast<TextureHandle>(textures_list_.size());
}

bool RecordingDevice::UpdateTexture(TextureHandle handle, int x, int y, int width, int height,
                                    const uint32_t* pixels, int pitch) {
  Record(Op::UpdateTexture, handle, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  Texture* t = FindTexture(handle);
  // Pitch counts pixels, not bytes, and may exceed the width. The position is compared by
  // subtraction to avoid overflow: in a texture 64 wide, a block 16 wide fits at x 48 but not at
  // 49.
  if (!t || !pixels || width <= 0 || height <= 0 || pitch < width || x < 0 || y < 0 || x > t->width - width ||
      y > t->height - height)
    return false;
  for (int r = 0; r < height; ++r)
    std::copy(pixels + static_cast<size_t>(r) * pitch, pixels + static_cast<size_t>(r) * pitch + width,
              t->pixels.begin() + static_cast<ptrdiff_t>(y + r) * t->width + x);
  return true;
}

void RecordingDevice::ReleaseTexture(TextureHandle handle) {
  Record(Op::ReleaseTexture, handle);
  // The remaining steps run for a live texture only, so releasing twice is harmless.
  Texture* t = FindTexture(handle);
  if (!t) return;
  *t = Texture{};
  // Clears every binding of the handle; a texture may sit in several stages at once.
  for (TextureHandle& bound : textures_)
    if (bound == handle) bound = 0;
  // For slot 0 a target of 0 means rendering returns to the back buffer.
  for (TextureHandle& target : targets_)
    if (target == handle) target = 0;
}

bool RecordingDevice::TextureSize(TextureHandle handle, int* width, int* height) const {
  const Texture* t = FindTexture(handle);
  if (!t) return false;
  // Either output may be null when the caller wants just one dimension.
  if (width) *width = t->width;
  if (height) *height = t->height;
  return true;
}

bool RecordingDevice::SetRenderTarget(int slot, TextureHandle target) {
  Record(Op::SetRenderTarget, static_cast<uint32_t>(slot), target);
  // The slot must be within the caps a test has set as well as within the array. A refused call
  // leaves the old target bound.
  if (slot < 0 || slot >= caps.simultaneousRenderTargets || slot >= kMaxTargets) return false;
  if (target != 0) {
    const Texture* t = FindTexture(target);
    // A texture created without the render target usage cannot be bound.
    if (!t || !(t->usage & TexUsage_RenderTarget)) return false;
  } else if (slot != 0) {
    // In the other slots 0 means no target, whereas slot 0 falls through below and gets the back
    // buffer.
    targets_[slot] = 0;
    return true;
  }
  targets_[slot] = target;
  // Changing the main target resets the viewport to all of it, so a viewport for the new target
  // has to be set after this call.
  if (slot == 0) {
    int w = 0, h = 0;
    Surface(target, &w, &h);
    viewport_ = Viewport{0, 0, w, h, 0.0f, 1.0f};
  }
  return true;
}

void RecordingDevice::BackBufferSize(int* width, int* height) const {
  if (width) *width = backBufferWidth;
  if (height) *height = backBufferHeight;
}

bool RecordingDevice::ReadPixels(TextureHandle source, int x, int y, int width, int height, uint32_t* out) {
  Record(Op::ReadPixels, source, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  int w = 0, h = 0;
  std::vector<uint32_t>* pixels = Surface(source, &w, &h);
  // The rectangle must lie wholly inside the surface; nothing is clipped and nothing is copied on
  // failure. Rows are packed in out without gaps, so it needs width times height words.
  if (!pixels || !out || width <= 0 || height <= 0 || x < 0 || y < 0 || x > w - width || y > h - height)
    return false;
  for (int r = 0; r < height; ++r)
    std::copy(pixels->begin() + static_cast<ptrdiff_t>(y + r) * w + x,
              pixels->begin() + static_cast<ptrdiff_t>(y + r) * w + x + width, out + static_cast<size_t>(r) * width);
  return true;
}

bool RecordingDevice::BeginScene() {
  Record(Op::BeginScene);
  return true;
}

bool RecordingDevice::EndScene() {
  Record(Op::EndScene);
  return true;
}

bool RecordingDevice::Present() {
  Record(Op::Present);
  return true;
}

// Puts the states and bindings listed here back to zero or to their default values. The resources
// themselves are not touched.
void RecordingDevice::ResetStates() {
  std::memset(renderStates_, 0, sizeof renderStates_);
  std::memset(samplers_, 0, sizeof samplers_);
  std::memset(stages_, 0, sizeof stages_);
  std::memset(textures_, 0, sizeof textures_);
  shader_ = 0;
  for (Light& l : lights_) l = Light{};
  for (bool& on : lightOn_) on = false;
  material_ = Material{};
}

bool RecordingDevice::Reset(const PresentParameters& parameters) {
  Record(Op::Reset, static_cast<uint32_t>(parameters.backBufferWidth),
         static_cast<uint32_t>(parameters.backBufferHeight), static_cast<uint32_t>(parameters.multisample),
         parameters.windowed);
  // An injected failure returns before anything changes, so the old size, states and
  // cooperativeLevel stay as they were.
  if (failResets > 0) {
    --failResets;
    return false;
  }
  // A size with a zero or negative side keeps the current one.
  if (parameters.backBufferWidth > 0 && parameters.backBufferHeight > 0) {
    backBufferWidth = parameters.backBufferWidth;
    backBufferHeight = parameters.backBufferHeight;
  }
  // A successful reset ends a lost device that a test simulated through this field.
  cooperativeLevel = Result::Ok;
  ResetStates();
  for (TextureHandle& target : targets_) target = 0;
  // Follows the size update above, so that the viewport covers the new back buffer.
  viewport_ = Viewport{0, 0, backBufferWidth, backBufferHeight, 0.0f, 1.0f};
  return true;
}

}  // namespace gfx

namespace gfx {

ShaderHandle RecordingDevice::CreateShader(const char* vertexSource, const char* pixelSource,
                                           const ShaderSampler* samplers, int samplerCount, std::string* log) {
  Record(Op::CreateShader, static_cast<uint32_t>(samplerCount));
  // The sources are only tested for null, never compiled. A failure writes shaderFailure to the
  // log text and takes no handle.
  if (failShaders > 0 || !vertexSource || !pixelSource) {
    if (failShaders > 0) --failShaders;
    if (log) *log = shaderFailure;
    return 0;
  }
  shaders_.push_back(true);
  return static_cast<ShaderHandle>(shaders_.size());
}

void RecordingDevice::ReleaseShader(ShaderHandle shader) {
  Record(Op::ReleaseShader, shader);
  if (shader == 0 || shader > shaders_.size()) return;
  // The entry stays as false, so later shaders keep their handles.
  shaders_[shader - 1] = false;
  if (shader_ == shader) shader_ = 0;
}

void RecordingDevice::SetShader(ShaderHandle shader) {
  Record(Op::SetShader, shader);
  // An unknown or released handle selects no shader. The log still shows the handle that was asked
  // for.
  shader_ = shader > 0 && shader <= shaders_.size() && shaders_[shader - 1] ? shader : 0;
}

// Writes into a block per stage that belongs to the device, not to a shader, so the values stay
// when another shader is set.
void RecordingDevice::SetShaderConstants(ShaderStage stage, uint32_t offset, const void* data, uint32_t bytes) {
  Record(Op::SetShaderConstants, static_cast<uint32_t>(stage), offset, bytes);
  std::vector<uint8_t>& block = constants_[stage == ShaderStage::Vertex ? 0 : 1];
  if (!data || offset >= block.size()) return;
  // Cuts a write off at the end of the block: 32 bytes aimed at 16 bytes before the end store 16.
  // The log above has the uncut length.
  bytes = std::min<uint32_t>(bytes, static_cast<uint32_t>(block.size()) - offset);
  std::memcpy(block.data() + offset, data, bytes);
}

size_t RecordingDevice::LiveShaders() const {
  return static_cast<size_t>(std::count(shaders_.begin(), shaders_.end(), true));
}

}  // namespace gfx
