/*
 * Turns device calls made on the game's thread into recorded commands and replays them on a second
 * thread, which makes, uses and destroys the real device. The caller fills recording_; Submit
 * swaps it into pending_ under mutex_, and Loop takes it from there, with hasPending_ and busy_
 * telling each side where the list is. Calls that need the device's answer go through Call, which
 * submits what is recorded and waits. Copies of buffers, textures, targets and the viewport are
 * kept on the caller's side, so locks, size queries and argument checks need no wait. Vertex
 * bytes, pixels and constants are copied into the list beside the commands that read them.
 */
#include "platform/gfx/threaded_device.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

namespace gfx {

namespace {

// A list this big is worth starting on before the frame ends.
constexpr size_t kEarlySubmitBytes = 256 * 1024;

}  // namespace

// Blocks until the new thread has made its device or failed to, so ok_, caps_ and cooperative_ are
// settled before any other method can run.
ThreadedDevice::ThreadedDevice(std::function<std::unique_ptr<Device>()> create, std::function<void()> leave,
                               std::function<void()> back, std::function<void(int*, int*)> backBufferSize)
    : backBufferSize_(std::move(backBufferSize)), back_(std::move(back)) {
  thread_ = std::thread([this, create = std::move(create), leave = std::move(leave)]() mutable {
    Loop(std::move(create), std::move(leave));
  });
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return started_; });
  // BackBufferSize may go through Call, which locks mutex_ again; holding it here would deadlock.
  lock.unlock();
  if (ok_) {
    int w = 0, h = 0;
    BackBufferSize(&w, &h);
    viewport_ = Viewport{0, 0, w, h, 0.0f, 1.0f};
  }
}

// The last list still runs: Loop looks at hasPending_ before it gives in to quit_. back_ is called
// only after the join, when the device is gone and leave has run on the other thread.
ThreadedDevice::~ThreadedDevice() {
  if (thread_.joinable()) {
    Submit();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  if (back_) back_();
}

// Body of the render thread. create, every replayed command, the device's destruction and leave
// all happen on this one thread.
void ThreadedDevice::Loop(std::function<std::unique_ptr<Device>()> create, std::function<void()> leave) {
  // Named so that profiles and debuggers tell it from the game's thread.
  pthread_setname_np(pthread_self(), "tw-render");
  std::unique_ptr<Device> device = create ? create() : nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ok_ = device != nullptr;
    if (device) {
      caps_ = device->GetCaps();
      cooperative_ = device->TestCooperativeLevel();
    }
    started_ = true;
    // A device that could not be made takes no commands.
    if (!device) quit_ = true;
  }
  done_.notify_all();
  // Swapped with pending_ on each round, so the cleared storage goes back into use instead of
  // being allocated anew.
  CommandList list;
  if (device) {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return hasPending_ || quit_; });
        // Work comes before quitting: the loop ends only when woken with nothing pending.
        if (!hasPending_) break;
        std::swap(list, pending_);
        hasPending_ = false;
        // Set under the same lock that clears hasPending_. Otherwise a waiter could find both
        // false while the list had yet to run, and take the device for idle.
        busy_ = true;
      }
      // Runs without mutex_, so the game's thread can go on recording and test the flags
      // meanwhile.
      Run(list, *device);
      list.Clear();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = false;
      }
      done_.notify_all();
    }
  }
  // The device must go before leave is called, and on the thread that made it.
  device.reset();
  if (leave) leave();
}

// Each record is a Header, padding up to a multiple of 16, then the recorded callable; a 24-byte
// header would put the callable at 32. h.size counts from the header's start, so adding it reaches
// the next record.
void ThreadedDevice::Run(const CommandList& list, Device& device) {
  constexpr size_t kHead = (sizeof(Header) + 15) & ~size_t{15};
  const uint8_t* data = list.data.data();
  for (size_t at = 0; at < list.code.size();) {
    Header h;
    std::memcpy(&h, list.code.data() + at, sizeof h);
    h.run(list.code.data() + at + kHead, device, data);
    at += h.size;
  }
}

// Copies bytes into the list being recorded and returns their offset, aligned to 16: with 20 bytes
// already there, pad is 12 and the result 32. Commands hold the offset, not a pointer, because the
// storage may move as it grows; Run supplies the base at replay. With null bytes the space is only
// reserved, for the caller to fill.
size_t ThreadedDevice::Keep(const void* bytes, size_t count) {
  Bytes& data = recording_.data;
  const size_t pad = (16 - data.size() % 16) % 16;
  const size_t at = data.Grow(pad + count) + pad;
  if (count && bytes) std::memcpy(data.data() + at, bytes, count);
  return at;
}

// Hands over the recorded list, first waiting until the one before has run to its end, so at most
// one list is in flight. Without a device the commands are dropped.
void ThreadedDevice::Submit() {
  if (recording_.Empty()) return;
  if (!ok_) {
    recording_.Clear();
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !hasPending_ && !busy_; });
    std::swap(pending_, recording_);
    hasPending_ = true;
    ++listsSubmitted_;
  }
  wake_.notify_one();
  recording_.Clear();
}

// Never waits for the render thread: if it is still occupied, recording simply goes on. Only the
// kept data counts towards the threshold, not the commands.
void ThreadedDevice::SubmitIfIdle() {
  if (recording_.data.size() < kEarlySubmitBytes || !ok_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (hasPending_ || busy_) return;
    std::swap(pending_, recording_);
    hasPending_ = true;
    ++listsSubmitted_;
  }
  wake_.notify_one();
  recording_.Clear();
}

// On return every command recorded so far has run, and what it wrote is visible to this thread
// through mutex_.
void ThreadedDevice::WaitIdle() {
  Submit();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return !hasPending_ && !busy_; });
}

void ThreadedDevice::Finish() { WaitIdle(); }

// Runs f on the render thread after everything already recorded and returns its result. Without a
// device f is not run and the result is a zero value, such as handle 0 or false.
template <class R, class F>
R ThreadedDevice::Call(const F& f) {
  R result{};
  if (!ok_) return result;
  const F* fn = &f;
  R* out = &result;
  // Pointers into this stack frame are enough, since WaitIdle returns only after the command has
  // run.
  Record([fn, out](Device& device, const uint8_t*) { *out = (*fn)(device); });
  WaitIdle();
  return result;
}

void ThreadedDevice::WithDevice(const std::function<void(Device&)>& fn) {
  // Call needs a value to assign, hence the bool that nobody reads.
  Call<bool>([&fn](Device& device) {
    fn(device);
    return true;
  });
}

// State changes.

void ThreadedDevice::SetRenderState(RenderState state, uint32_t value) {
  Record([state, value](Device& d, const uint8_t*) { d.SetRenderState(state, value); });
}

void ThreadedDevice::SetSamplerState(int stage, SamplerState state, uint32_t value) {
  Record([stage, state, value](Device& d, const uint8_t*) { d.SetSamplerState(stage, state, value); });
}

void ThreadedDevice::SetTextureStageState(int stage, TextureStageState state, uint32_t value) {
  Record([stage, state, value](Device& d, const uint8_t*) { d.SetTextureStageState(stage, state, value); });
}

void ThreadedDevice::SetTexture(int stage, TextureHandle texture) {
  Record([stage, texture](Device& d, const uint8_t*) { d.SetTexture(stage, texture); });
}

// The matrix is captured by value; the caller's may have changed or gone by replay. Lights,
// materials and viewports are treated alike.
void ThreadedDevice::SetTransform(Transform which, const Matrix4& matrix) {
  Record([which, matrix](Device& d, const uint8_t*) { d.SetTransform(which, matrix); });
}

void ThreadedDevice::SetLight(int index, const Light& light) {
  Record([index, light](Device& d, const uint8_t*) { d.SetLight(index, light); });
}

void ThreadedDevice::LightEnable(int index, bool enable) {
  Record([index, enable](Device& d, const uint8_t*) { d.LightEnable(index, enable); });
}

void ThreadedDevice::SetMaterial(const Material& material) {
  Record([material](Device& d, const uint8_t*) { d.SetMaterial(material); });
}

void ThreadedDevice::SetViewport(const Viewport& viewport) {
  viewport_ = viewport;
  Record([viewport](Device& d, const uint8_t*) { d.SetViewport(viewport); });
}

void ThreadedDevice::SetFVF(uint32_t fvf) {
  Record([fvf](Device& d, const uint8_t*) { d.SetFVF(fvf); });
}

void ThreadedDevice::SetVertexDeclaration(VertexDeclarationHandle declaration) {
  Record([declaration](Device& d, const uint8_t*) { d.SetVertexDeclaration(declaration); });
}

VertexDeclarationHandle ThreadedDevice::CreateVertexDeclaration(const VertexElement* elements, size_t count) {
  // elements is passed uncopied, which holds only because Call waits.
  return Call<VertexDeclarationHandle>(
      [elements, count](Device& d) { return d.CreateVertexDeclaration(elements, count); });
}

void ThreadedDevice::ReleaseVertexDeclaration(VertexDeclarationHandle declaration) {
  // Recorded rather than done at once, so earlier commands that use the declaration still find it.
  Record([declaration](Device& d, const uint8_t*) { d.ReleaseVertexDeclaration(declaration); });
}

// Vertex buffers.

ThreadedDevice::Buffer* ThreadedDevice::FindBuffer(VertexBufferHandle handle) {
  // Handles count from 1: handle 3 lives in buffers_[2], and 0 means none. A released slot stays
  // in the vector with live false.
  if (handle == 0 || handle > buffers_.size()) return nullptr;
  Buffer* b = &buffers_[handle - 1];
  return b->live ? b : nullptr;
}

// Waits for the device's handle, then sets up a zeroed copy of the same size, which is what locks
// hand out.
VertexBufferHandle ThreadedDevice::CreateVertexBuffer(size_t bytes, uint32_t usage, uint32_t fvf, Pool pool) {
  const VertexBufferHandle handle =
      Call<VertexBufferHandle>([=](Device& d) { return d.CreateVertexBuffer(bytes, usage, fvf, pool); });
  if (handle == 0) return 0;
  if (buffers_.size() < handle) buffers_.resize(handle);
  Buffer& b = buffers_[handle - 1];
  // A handle may come round again; starting afresh keeps old pending ranges and locks out of the
  // new buffer.
  b = Buffer{};
  b.bytes.assign(bytes, 0);
  b.live = true;
  return handle;
}

void ThreadedDevice::ReleaseVertexBuffer(VertexBufferHandle handle) {
  if (Buffer* b = FindBuffer(handle)) *b = Buffer{};
  // Later draws then find no buffer to send bytes from.
  if (stream_ == handle) stream_ = 0;
  Record([handle](Device& d, const uint8_t*) { d.ReleaseVertexBuffer(handle); });
}

// Returns a pointer into the caller's side copy, so locking never waits for the device. A buffer
// takes one lock at a time.
void* ThreadedDevice::LockVertexBuffer(VertexBufferHandle handle, size_t offset, size_t bytes, uint32_t flags) {
  Buffer* b = FindBuffer(handle);
  // offset is tested first so that the subtraction can't wrap: in a 100-byte buffer, offset 60
  // with 50 bytes fails because only 40 remain.
  if (!b || b->locked || offset > b->bytes.size() || bytes > b->bytes.size() - offset) return nullptr;
  b->locked = true;
  b->lockOffset = offset;
  b->lockBytes = bytes;
  // Only a discard of the whole buffer is passed on. Unlock then marks all of it pending, so later
  // draws send again whatever they read; a partial discard is handled as a plain lock.
  if ((flags & Lock_Discard) && offset == 0 && bytes == b->bytes.size()) {
    // The device may then give up the buffer's storage rather than wait
    // for draws still reading it.
    const size_t size = bytes;
    Record([handle, size](Device& d, const uint8_t*) {
      if (d.LockVertexBuffer(handle, 0, size, Lock_Discard)) d.UnlockVertexBuffer(handle);
    });
  }
  return b->bytes.data() + offset;
}

bool ThreadedDevice::UnlockVertexBuffer(VertexBufferHandle handle) {
  Buffer* b = FindBuffer(handle);
  if (!b || !b->locked) return false;
  b->locked = false;
  if (b->lockBytes == 0) return true;
  // Nothing is sent yet. The range waits until a draw reads from it.
  b->pending.Add(b->lockOffset, b->lockBytes);
  return true;
}

// Sends the range that Take reports as still owed for these bytes, and nothing if there is none.
// It must be called before the draw is recorded, so that the upload replays first.
void ThreadedDevice::SendPending(VertexBufferHandle handle, Buffer* b, size_t begin, size_t bytes) {
  size_t lo = 0, hi = 0;
  if (!b->pending.Take(begin, bytes, &lo, &hi)) return;
  const size_t count = hi - lo;
  // Copied now, so that the game can lock and rewrite the buffer before this list is replayed.
  const size_t at = Keep(b->bytes.data() + lo, count);
  Record([handle, lo, count, at](Device& d, const uint8_t* data) {
    void* p = d.LockVertexBuffer(handle, lo, count, Lock_NoOverwrite);
    if (!p) return;
    std::memcpy(p, data + at, count);
    d.UnlockVertexBuffer(handle);
  });
}

void ThreadedDevice::SetStreamSource(int stream, VertexBufferHandle buffer, size_t offset, size_t stride) {
  // Only stream 0 is remembered, as it is the one DrawPrimitive sends bytes for.
  if (stream == 0) {
    stream_ = buffer;
    streamOffset_ = offset;
    streamStride_ = stride;
  }
  Record([stream, buffer, offset, stride](Device& d, const uint8_t*) { d.SetStreamSource(stream, buffer, offset, stride); });
}

void ThreadedDevice::DrawPrimitive(PrimitiveType type, int startVertex, int primitiveCount) {
  // The bytes the draw reads travel with it; a draw the device refuses
  // is passed on as it is, and refused there.
  Buffer* b = FindBuffer(stream_);
  // The device refuses a draw from a locked buffer; its own copy is never
  // locked between commands, so the draw stops here.
  if (b && b->locked) return;
  if (b && ValidPrimitive(type) && primitiveCount > 0 && primitiveCount <= kMaxPrimitives &&
      startVertex >= 0 && streamStride_ != 0) {
    // With streamOffset_ 64, startVertex 10 and stride 32, begin is 384; four separate triangles
    // are 12 vertices, so length is also 384.
    const size_t begin = streamOffset_ + static_cast<size_t>(startVertex) * streamStride_;
    const size_t length = static_cast<size_t>(VertexCountFor(type, primitiveCount)) * streamStride_;
    // A range that runs past the buffer sends nothing, but the draw itself is still recorded.
    if (begin <= b->bytes.size() && length <= b->bytes.size() - begin) SendPending(stream_, b, begin, length);
  }
  Record([type, startVertex, primitiveCount](Device& d, const uint8_t*) {
    d.DrawPrimitive(type, startVertex, primitiveCount);
  });
  SubmitIfIdle();
}

void ThreadedDevice::DrawPrimitiveUP(PrimitiveType type, int primitiveCount, const void* vertices, size_t stride) {
  // A draw from memory forgets stream 0, so DrawPrimitive sends no buffer bytes until
  // SetStreamSource names a buffer again.
  stream_ = 0;
  if (!vertices || !ValidPrimitive(type) || primitiveCount <= 0 || primitiveCount > kMaxPrimitives || stride == 0) {
    // Unusable arguments go on with null vertices and stride 0, so the caller's memory is never
    // read.
    Record([type, primitiveCount](Device& d, const uint8_t*) { d.DrawPrimitiveUP(type, primitiveCount, nullptr, 0); });
    return;
  }
  const size_t bytes = static_cast<size_t>(VertexCountFor(type, primitiveCount)) * stride;
  // The vertices belong to the caller and may be gone once this returns, so the list carries its
  // own copy.
  const size_t at = Keep(vertices, bytes);
  Record([type, primitiveCount, stride, at](Device& d, const uint8_t* data) {
    d.DrawPrimitiveUP(type, primitiveCount, data + at, stride);
  });
  SubmitIfIdle();
}

void ThreadedDevice::DrawWholeTexture(bool whole, const void* vertices, size_t stride) {
  stream_ = 0;
  if (!vertices || stride == 0) {
    Record([](Device& d, const uint8_t*) { d.DrawPrimitiveUP(Prim_TriangleFan, 2, nullptr, 0); });
    return;
  }
  // The shape is four vertices: a stride of 20 keeps 80 bytes.
  const size_t at = Keep(vertices, 4 * stride);
  Record([whole, stride, at](Device& d, const uint8_t* data) { d.DrawWholeTexture(whole, data + at, stride); });
}

// Textures and targets.

const ThreadedDevice::Texture* ThreadedDevice::FindTexture(TextureHandle handle) const {
  if (handle == 0 || handle > textures_.size()) return nullptr;
  const Texture* t = &textures_[handle - 1];
  return t->live ? t : nullptr;
}

TextureHandle ThreadedDevice::CreateTexture(int width, int height, uint32_t usage) {
  const TextureHandle handle =
      Call<TextureHandle>([=](Device& d) { return d.CreateTexture(width, height, usage); });
  if (handle == 0) return 0;
  if (textures_.size() < handle) textures_.resize(handle);
  // Size and usage are remembered so that TextureSize, UpdateTexture and SetRenderTarget can check
  // and answer without waiting.
  textures_[handle - 1] = Texture{width, height, usage, true};
  return handle;
}

// Returns true once the update is recorded; the device's own result is not waited for.
bool ThreadedDevice::UpdateTexture(TextureHandle handle, int x, int y, int width, int height, const uint32_t* pixels,
                                   int pitch) {
  const Texture* t = FindTexture(handle);
  // pitch counts 32-bit words, not bytes. The bounds are written as subtractions so that x + width
  // can't overflow: a 64-wide update of a 256-wide texture may start at x 192 at the latest.
  if (!t || !pixels || width <= 0 || height <= 0 || pitch < width || x < 0 || y < 0 || x > t->width - width ||
      y > t->height - height)
    return false;
  // Packed to rows of `width` words.
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  const size_t at = Keep(nullptr, rowBytes * static_cast<size_t>(height));
  // The base pointer is read after Keep, which may have moved the storage. With width 3 and pitch
  // 8, each row copies 12 bytes while the source advances 32.
  for (int r = 0; r < height; ++r)
    std::memcpy(recording_.data.data() + at + static_cast<size_t>(r) * rowBytes,
                pixels + static_cast<size_t>(r) * static_cast<size_t>(pitch), rowBytes);
  Record([handle, x, y, width, height, at](Device& d, const uint8_t* data) {
    d.UpdateTexture(handle, x, y, width, height, reinterpret_cast<const uint32_t*>(data + at), width);
  });
  SubmitIfIdle();
  return true;
}

void ThreadedDevice::ReleaseTexture(TextureHandle handle) {
  if (handle != 0 && handle <= textures_.size()) textures_[handle - 1] = Texture{};
  // A released texture must not be reported as a target any longer.
  for (TextureHandle& target : targets_)
    if (handle != 0 && target == handle) target = 0;
  Record([handle](Device& d, const uint8_t*) { d.ReleaseTexture(handle); });
}

bool ThreadedDevice::TextureSize(TextureHandle handle, int* width, int* height) const {
  const Texture* t = FindTexture(handle);
  if (!t) return false;
  if (width) *width = t->width;
  if (height) *height = t->height;
  return true;
}

// The command is recorded before any check, so the device sees refused calls too; the return value
// comes from the caller's side records alone.
bool ThreadedDevice::SetRenderTarget(int slot, TextureHandle target) {
  Record([slot, target](Device& d, const uint8_t*) { d.SetRenderTarget(slot, target); });
  if (slot < 0 || slot >= caps_.simultaneousRenderTargets || slot >= kMaxTargets) return false;
  int w = 0, h = 0;
  if (target != 0) {
    const Texture* t = FindTexture(target);
    if (!t || !(t->usage & TexUsage_RenderTarget)) return false;
    w = t->width;
    h = t->height;
  } else if (slot != 0) {
    // Handle 0 empties a slot above 0, while in slot 0 it stands for the back buffer, whose size
    // the viewport then takes.
    targets_[slot] = 0;
    return true;
  } else {
    BackBufferSize(&w, &h);
  }
  targets_[slot] = target;
  // A new target brings a viewport over all of it.
  if (slot == 0) viewport_ = Viewport{0, 0, w, h, 0.0f, 1.0f};
  return true;
}

TextureHandle ThreadedDevice::GetRenderTarget(int slot) const {
  return slot >= 0 && slot < kMaxTargets ? targets_[slot] : 0;
}

void ThreadedDevice::BackBufferSize(int* width, int* height) const {
  int w = 0, h = 0;
  if (backBufferSize_) {
    backBufferSize_(&w, &h);
  } else {
    // Without a callback the size has to come from the device. Call records and submits, so it
    // can't be const, and this query then waits for all earlier commands.
    auto* self = const_cast<ThreadedDevice*>(this);
    struct Size {
      int w = 0, h = 0;
    };
    Size s = self->Call<Size>([](Device& d) {
      Size out;
      d.BackBufferSize(&out.w, &out.h);
      return out;
    });
    w = s.w;
    h = s.h;
  }
  if (width) *width = w;
  if (height) *height = h;
}

bool ThreadedDevice::ReadPixels(TextureHandle source, int x, int y, int width, int height, uint32_t* out) {
  // Waits for everything recorded before, so the pixels include those draws and out is filled on
  // return.
  return Call<bool>([=](Device& d) { return d.ReadPixels(source, x, y, width, height, out); });
}

// Shaders.

ShaderHandle ThreadedDevice::CreateShader(const char* vertexSource, const char* pixelSource,
                                          const ShaderSampler* samplers, int samplerCount, std::string* log) {
  // Sources, samplers and log are used in place on the render thread while this one waits.
  return Call<ShaderHandle>(
      [=](Device& d) { return d.CreateShader(vertexSource, pixelSource, samplers, samplerCount, log); });
}

void ThreadedDevice::ReleaseShader(ShaderHandle shader) {
  Record([shader](Device& d, const uint8_t*) { d.ReleaseShader(shader); });
}

void ThreadedDevice::SetShader(ShaderHandle shader) {
  Record([shader](Device& d, const uint8_t*) { d.SetShader(shader); });
}

void ThreadedDevice::SetShaderConstants(ShaderStage stage, uint32_t offset, const void* data, uint32_t bytes) {
  // Rejecting offsets at or past the end keeps the subtraction below from wrapping. A write that
  // starts 16 bytes before the end with 64 bytes is cut to 16.
  if (!data || offset >= kShaderConstantBytes) return;
  bytes = std::min(bytes, kShaderConstantBytes - offset);
  if (bytes == 0) return;
  const size_t at = Keep(data, bytes);
  Record([stage, offset, bytes, at](Device& d, const uint8_t* kept) {
    d.SetShaderConstants(stage, offset, kept + at, bytes);
  });
}

// Frames.

void ThreadedDevice::Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) {
  Record([flags, colour, z, stencil](Device& d, const uint8_t*) { d.Clear(flags, colour, z, stencil); });
}

bool ThreadedDevice::BeginScene() {
  Record([](Device& d, const uint8_t*) { d.BeginScene(); });
  // True means recorded, not that the device agreed; EndScene and Present answer the same way.
  return true;
}

bool ThreadedDevice::EndScene() {
  Record([](Device& d, const uint8_t*) { d.EndScene(); });
  return true;
}

bool ThreadedDevice::Present() {
  Record([](Device& d, const uint8_t*) { d.Present(); });
  // Waits, if need be, for the frame before to be finished: never more
  // than one frame ahead.
  Submit();
  return true;
}

bool ThreadedDevice::Reset(const PresentParameters& parameters) {
  // Everything recorded earlier runs before the reset, since Call submits it first.
  const bool ok = Call<bool>([parameters](Device& d) { return d.Reset(parameters); });
  if (!ok_) return false;
  // Asked again even when the reset failed, so that the stored state is the device's current one.
  cooperative_ = Call<Result>([](Device& d) { return d.TestCooperativeLevel(); });
  if (!ok) return false;
  // After a successful reset the caller's side starts over: back buffer as target, no stream, full
  // viewport. Open locks are dropped, so a late UnlockVertexBuffer returns false; buffer contents
  // and handles are kept.
  for (TextureHandle& target : targets_) target = 0;
  for (Buffer& b : buffers_) b.locked = false;
  stream_ = 0;
  streamOffset_ = streamStride_ = 0;
  int w = 0, h = 0;
  BackBufferSize(&w, &h);
  viewport_ = Viewport{0, 0, w, h, 0.0f, 1.0f};
  return true;
}

}  // namespace gfx
