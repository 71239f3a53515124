// A device that hands its work to a render thread: the calling thread
// records state changes, vertex writes, texture writes and draws into a
// command list, and the render thread, which owns the real device (and with
// it the OpenGL context), issues them in the same order. The game's next
// step runs while the driver transforms and rasterises the frame before it.
//
// Nothing a caller can see changes:
// - Commands run in the order they were made, on one device.
// - Calls that answer from the device's contents (ReadPixels, the creation
//   calls, Reset) wait until every command before them has run, then run
//   on the render thread and return its answer.
// - Answers that follow from earlier calls alone (locks, render-target
//   switches, texture writes, the viewport, sizes) come from a copy of that
//   state kept on the calling thread, with the checks the devices make.
// - Lock hands out memory of the calling thread; what a draw reads of it
//   travels with the draw, so a buffer written for the next frame never
//   races a draw of this one.
// - Present waits while the render thread still works on the frame before:
//   the caller runs at most one frame ahead.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/pending_bytes.h"

namespace gfx {

class ThreadedDevice final : public Device {
 public:
  // `create` runs first on the render thread and makes the device that
  // thread drives (making the context current there first); null ends the
  // thread and leaves Ok() false. `leave` runs on the render thread after
  // that device is destroyed, and `back` on the calling thread once the
  // render thread has ended (to make the context current there again).
  // `backBufferSize`, when given, answers BackBufferSize on the calling
  // thread (the window's size); otherwise the render thread is asked.
  ThreadedDevice(std::function<std::unique_ptr<Device>()> create, std::function<void()> leave,
                 std::function<void()> back = nullptr, std::function<void(int*, int*)> backBufferSize = nullptr);
  ~ThreadedDevice() override;
  ThreadedDevice(const ThreadedDevice&) = delete;
  ThreadedDevice& operator=(const ThreadedDevice&) = delete;

  bool Ok() const { return ok_; }
  // Waits until every command so far has run.
  void Finish();
  // Runs `fn` on the render thread with its device after every command so
  // far, and waits for it (tests use it to look at the device).
  void WithDevice(const std::function<void(Device&)>& fn);
  // Lists handed to the render thread so far, for tests.
  size_t ListsSubmitted() const { return listsSubmitted_; }

  // Device.
  Caps GetCaps() const override { return caps_; }
  void SetRenderState(RenderState state, uint32_t value) override;
  void SetSamplerState(int stage, SamplerState state, uint32_t value) override;
  void SetTextureStageState(int stage, TextureStageState state, uint32_t value) override;
  void SetTexture(int stage, TextureHandle texture) override;
  void SetTransform(Transform which, const Matrix4& matrix) override;
  void SetLight(int index, const Light& light) override;
  void LightEnable(int index, bool enable) override;
  void SetMaterial(const Material& material) override;
  void SetViewport(const Viewport& viewport) override;
  Viewport GetViewport() const override { return viewport_; }
  void SetFVF(uint32_t fvf) override;
  void SetVertexDeclaration(VertexDeclarationHandle declaration) override;
  VertexDeclarationHandle CreateVertexDeclaration(const VertexElement* elements, size_t count) override;
  void ReleaseVertexDeclaration(VertexDeclarationHandle declaration) override;
  VertexBufferHandle CreateVertexBuffer(size_t bytes, uint32_t usage, uint32_t fvf, Pool pool) override;
  void ReleaseVertexBuffer(VertexBufferHandle buffer) override;
  void* LockVertexBuffer(VertexBufferHandle buffer, size_t offset, size_t bytes, uint32_t flags) override;
  bool UnlockVertexBuffer(VertexBufferHandle buffer) override;
  void SetStreamSource(int stream, VertexBufferHandle buffer, size_t offset, size_t stride) override;
  void DrawPrimitive(PrimitiveType type, int startVertex, int primitiveCount) override;
  void DrawPrimitiveUP(PrimitiveType type, int primitiveCount, const void* vertices, size_t stride) override;
  void DrawWholeTexture(bool whole, const void* vertices, size_t stride) override;
  TextureHandle CreateTexture(int width, int height, uint32_t usage) override;
  bool UpdateTexture(TextureHandle texture, int x, int y, int width, int height, const uint32_t* pixels,
                     int pitch) override;
  void ReleaseTexture(TextureHandle texture) override;
  bool TextureSize(TextureHandle texture, int* width, int* height) const override;
  bool SetRenderTarget(int slot, TextureHandle target) override;
  TextureHandle GetRenderTarget(int slot) const override;
  void BackBufferSize(int* width, int* height) const override;
  bool ReadPixels(TextureHandle source, int x, int y, int width, int height, uint32_t* out) override;
  ShaderHandle CreateShader(const char* vertexSource, const char* pixelSource, const ShaderSampler* samplers,
                            int samplerCount, std::string* log) override;
  void ReleaseShader(ShaderHandle shader) override;
  void SetShader(ShaderHandle shader) override;
  void SetShaderConstants(ShaderStage stage, uint32_t offset, const void* data, uint32_t bytes) override;
  void Clear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) override;
  bool BeginScene() override;
  bool EndScene() override;
  bool Present() override;
  Result TestCooperativeLevel() override { return cooperative_; }
  bool Reset(const PresentParameters& parameters) override;

 private:
  // Commands are small trivially copyable function objects laid one after
  // another in a byte list; bulk data (vertices, pixels) sits in a second
  // list and is named by offset, so neither list ever holds a pointer into
  // itself.
  // Bytes that grow without being cleared first: what is added is always
  // written at once, and a frame's vertices are megabytes.
  class Bytes {
   public:
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    // Grows by `count` bytes left as they are; their offset.
    size_t Grow(size_t count) {
      const size_t at = size_;
      if (capacity_ - size_ < count) {
        const size_t capacity = std::max(size_ + count, capacity_ * 2 + 4096);
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[capacity]);
        if (size_) std::memcpy(bigger.get(), bytes_.get(), size_);
        bytes_ = std::move(bigger);
        capacity_ = capacity;
      }
      size_ += count;
      return at;
    }

   private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0, capacity_ = 0;
  };
  struct CommandList {
    Bytes code;
    Bytes data;
    bool Empty() const { return code.empty(); }
    void Clear() {
      code.clear();
      data.clear();
    }
  };
  struct Header {
    void (*run)(const void* self, Device& device, const uint8_t* data);
    uint32_t size;  // of the header and the object, padded
  };

  template <class F>
  void Record(const F& f) {
    static_assert(std::is_trivially_copyable_v<F>, "commands are copied as bytes");
    static_assert(alignof(F) <= 16, "commands are laid out on 16-byte steps");
    constexpr size_t kHead = (sizeof(Header) + 15) & ~size_t{15};
    constexpr size_t kSize = (kHead + sizeof(F) + 15) & ~size_t{15};
    Bytes& code = recording_.code;
    const size_t at = code.Grow(kSize);
    Header h{[](const void* self, Device& device, const uint8_t* data) {
               (*static_cast<const F*>(self))(device, data);
             },
             static_cast<uint32_t>(kSize)};
    std::memcpy(code.data() + at, &h, sizeof h);
    std::memcpy(code.data() + at + kHead, &f, sizeof f);
  }
  // Copies bytes into the data list (makes room only, for null); their offset.
  size_t Keep(const void* bytes, size_t count);
  static void Run(const CommandList& list, Device& device);

  // Hands the list recorded so far to the render thread, first waiting
  // until it has finished the one before.
  void Submit();
  // Hands it over only when the render thread is idle and the list is big
  // enough to be worth starting on.
  void SubmitIfIdle();
  void WaitIdle();
  void Loop(std::function<std::unique_ptr<Device>()> create, std::function<void()> leave);
  template <class R, class F>
  R Call(const F& f);

  struct Buffer {
    std::vector<uint8_t> bytes;
    size_t lockOffset = 0, lockBytes = 0;
    // Written and not yet handed to the render thread.
    PendingBytes pending;
    bool live = false, locked = false;
  };
  struct Texture {
    int width = 0, height = 0;
    uint32_t usage = 0;
    bool live = false;
  };
  Buffer* FindBuffer(VertexBufferHandle handle);
  const Texture* FindTexture(TextureHandle handle) const;
  // Sends the part of a buffer's pending bytes that [begin, begin+bytes) covers.
  void SendPending(VertexBufferHandle handle, Buffer* buffer, size_t begin, size_t bytes);

  // The calling thread's view of the device.
  Caps caps_;
  Result cooperative_ = Result::Ok;
  Viewport viewport_;
  static constexpr int kMaxTargets = 4;
  TextureHandle targets_[kMaxTargets] = {};
  VertexBufferHandle stream_ = 0;
  size_t streamOffset_ = 0, streamStride_ = 0;
  std::vector<Buffer> buffers_;      // handle = index + 1
  std::vector<Texture> textures_;    // handle = index + 1
  std::function<void(int*, int*)> backBufferSize_;

  CommandList recording_;
  std::function<void()> back_;
  size_t listsSubmitted_ = 0;
  bool ok_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;  // the render thread waits on it
  std::condition_variable done_;  // the caller waits on it
  CommandList pending_;           // handed over, under mutex_
  bool hasPending_ = false, busy_ = false, quit_ = false, started_ = false;
  std::thread thread_;
};

}  // namespace gfx
