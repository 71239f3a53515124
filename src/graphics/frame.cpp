/*
 * Runs a frame from opening the scene to presenting it, and rebuilds the device when settings
 * change or it must be reset. Display_BeginScene points target 0 at the screen texture,
 * Display_EndScene unwinds the target stack and draws that texture into the back buffer, and
 * Display_Present comes last. g_sceneDepth ties the steps together: a begin inside an open scene
 * and an end without one do nothing. Graphics_Reset replaces the screen texture, so it also renews
 * the frame's target record when a scene is open. Clears and read-backs flush the vertex batch
 * first, which keeps them in order with queued drawing.
 */
#include "graphics/frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/run_state.h"
#include "graphics/batching.h"
#include "graphics/bitmap.h"
#include "graphics/display.h"
#include "graphics/frame_capture.h"
#include "graphics/matrices.h"
#include "graphics/render_states.h"
#include "graphics/render_targets.h"
#include "graphics/shaders.h"
#include "graphics/surfaces.h"
#include "graphics/window.h"
#include "script/console.h"
#include "script/convert.h"

namespace {
namespace frame_local {

// Either 0 or 1: it is assigned rather than counted up, since scenes do not nest.
int g_sceneDepth = 0;
// Stack depth before the frame saved its targets: the frame's end unwinds to
// it, whatever surfaces were left set.
int g_frameStackBase = 0;
// Measured by Graphics_EndFrame around the present; a frame ended without presenting leaves the
// previous value.
int64_t g_presentTime = 0;
// Raised before it is compared with the test hook's number, so the first frame is 1.
int64_t g_framesBegun = 0;

gfx::Device* Device() { return Graphics_Device(); }

// Test hook: the device reports itself lost at the start of this frame.
int64_t LoseDeviceAtFrame() {
  // The environment is read once, on the first call. Unset or non-numeric text gives 0, which no
  // frame number equals.
  static const int64_t frame = [] {
    const char* v = std::getenv("TARNWICKE_LOSE_DEVICE");
    return v ? std::atoll(v) : int64_t(0);
  }();
  return frame;
}

// Script colours are 0xAABBGGRR, the device's 0xAARRGGBB: red and blue swap.
uint32_t ScriptToDeviceColour(uint32_t colour) {
  // 0xFF112233 keeps 0xFF002200, moves 0x11 to the bottom and 0x33 up to bit 16, giving
  // 0xFF332211. A second pass restores the input, so the same function also converts device
  // colours to script colours.
  return (colour & 0xFF00FF00u) | ((colour >> 16) & 0xFFu) | ((colour & 0xFFu) << 16);
}

// Three floats and a colour make 16 bytes, the vertex size ManualClear gives VertexBatch_Reserve;
// change both together.
struct ColourVertex {
  float x, y, z;
  uint32_t colour;
};

// Clears by drawing: for drivers whose own clear misbehaves.
void ManualClear(uint32_t deviceColour, float depth, uint32_t flags) {
  gfx::Device* device = Device();
  DisplayState& d = Display_State();
  std::vector<gfx::TextureHandle> targets;
  for (int i = 0; i < d.renderTargetSlots; ++i) {
    gfx::TextureHandle t = device->GetRenderTarget(i);
    // Handle 0 in slot 0 is the back buffer and must be cleared too; in the other slots it means
    // nothing is bound.
    if (t != 0 || i == 0) targets.push_back(t);
  }
  Matrix world, view, projection;
  Matrix_Get(MATRIX_WORLD, &world);
  Matrix_Get(MATRIX_VIEW, &view);
  Matrix_Get(MATRIX_PROJECTION, &projection);
  // From here to Restore the cache's states are changed freely. The matrices are not part of that
  // pair, so they were copied above and are set back by hand.
  g_RenderStateCache.Snapshot();
  ShaderSuspend noShader;
  g_RenderStateCache.SetRenderState(RS_ZENABLE, 1);
  // The depth test stays enabled because depth is only written while it is, and always passing
  // lets the quad replace nearer values.
  g_RenderStateCache.SetRenderState(RS_ZFUNC, gfx::Cmp_Always);
  g_RenderStateCache.SetRenderState(RS_ALPHABLENDENABLE, 0);
  g_RenderStateCache.SetRenderState(RS_ALPHATESTENABLE, 0);
  g_RenderStateCache.SetRenderState(RS_LIGHTING, 0);
  g_RenderStateCache.SetRenderState(RS_CULLMODE, 0);
  // Flag bit 0 opens all four colour channels and bit 1 opens depth writes, so flags 2 clears
  // depth and leaves the colours alone.
  g_RenderStateCache.SetRenderState(RS_COLORWRITEENABLE, (flags & 1) ? 15u : 0u);
  g_RenderStateCache.SetRenderState(RS_ZWRITEENABLE, (flags & 2) ? 1u : 0u);
  // With identity transforms the corners from -1 to 1 are clip coordinates and cover the whole
  // viewport.
  Matrix identity;
  Matrix_Identity(&identity);
  Matrix_Set(MATRIX_WORLD, identity);
  Matrix_Set(MATRIX_VIEW, identity);
  Matrix_Set(MATRIX_PROJECTION, identity);
  bool several = targets.size() > 1;
  if (several) {
    // The other slots are emptied so that each target can be cleared alone through slot 0; the pop
    // after the loop brings the set back.
    RenderTarget_Push();
    for (int i = 1; i < d.renderTargetSlots; ++i) RenderTarget_Set(i, 0);
  }
  for (gfx::TextureHandle target : targets) {
    if (several) RenderTarget_Set(0, target);
    auto* v = static_cast<ColourVertex*>(VertexBatch_Reserve(gfx::Prim_TriangleStrip, 0, 16, 4));
    if (v) {
      const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
      for (int i = 0; i < 4; ++i) v[i] = ColourVertex{corners[i][0], corners[i][1], depth, deviceColour};
    }
    // The quad must be drawn before the next pass changes slot 0, and before the states and
    // matrices are restored.
    VertexBatch_Flush();
  }
  if (several) RenderTarget_Pop();
  g_RenderStateCache.Restore();
  Matrix_Set(MATRIX_WORLD, world);
  Matrix_Set(MATRIX_VIEW, view);
  Matrix_Set(MATRIX_PROJECTION, projection);
}

// Tries the parameters as given, then once more without multisampling. The lowered wish is also
// stored in the display state, so the next reset starts from it. False means both attempts failed.
bool ResetDevice(gfx::Device* device, gfx::PresentParameters& p) {
  if (device->Reset(p)) return true;
  g_DebugConsole->Output("Reset() Failed: %X\n", 0x88760868u);  // the "device lost" code
  DisplayState& d = Display_State();
  d.wantedSwapDiscard = true;
  d.wantedMultisample = 0;
  p.multisample = 0;
  Log("Change SWAP+Multisample type effect, try Reset() again\n");
  return device->Reset(p);
}

// Where the screen texture lands in a back buffer of this size: all of it,
// or with keep-aspect the largest centred rectangle of the screen's ratio.
// Callers make sure the screen and back buffer have a size.
void PictureRect(int bbW, int bbH, float* x1, float* y1, float* x2, float* y2) {
  const DisplayState& d = Display_State();
  *x1 = *y1 = 0;
  *x2 = float(bbW);
  *y2 = float(bbH);
  // Without keep-aspect the picture is stretched over the full back buffer set above.
  if (!d.keepAspect) return;
  float r = float(d.screenWidth) / float(d.screenHeight);
  if (float(bbH) > float(bbW) / r) {
    // Back buffer too tall, so bars above and below: a 640x480 screen in 1000x1000 gets h = 750,
    // y1 = 125 and y2 = 875.
    float h = float(d.screenHeight) / float(d.screenWidth) * float(bbW);
    *y1 = (float(bbH) - h) * 0.5f;
    *y2 = *y1 + h;
  } else if (float(bbW) / r > float(bbH)) {
    // Back buffer too wide, so bars at the sides: a 640x480 screen in 1920x1080 gets w = 1440, x1
    // = 240 and x2 = 1680.
    float w = float(bbH) * r;
    *x1 = (float(bbW) - w) * 0.5f;
    *x2 = *x1 + w;
  }
}

}  // namespace frame_local
}  // namespace

// Clears the counters only; the device and the target stack are not touched, so this is not a way
// to end an open frame.
void Frame_ResetState() {
  frame_local::g_sceneDepth = 0;
  frame_local::g_frameStackBase = 0;
  frame_local::g_presentTime = 0;
  frame_local::g_framesBegun = 0;
}

int Graphics_SceneDepth() { return frame_local::g_sceneDepth; }
int64_t Graphics_PresentTime() { return frame_local::g_presentTime; }

// True tells that there is a device, not that a new scene was opened: with one already open the
// call changes nothing.
bool Graphics_BeginFrame() {
  if (!frame_local::Device()) return false;
  Display_BeginScene();
  return true;
}

// The present is done whenever asked, even if no scene was open, and its outcome is not part of
// the return value.
bool Graphics_EndFrame(bool present) {
  if (!frame_local::Device()) return false;
  Display_EndScene();
  if (present) {
    int64_t start = Time_Microseconds();
    Display_Present();
    frame_local::g_presentTime = Time_Microseconds() - start;
  }
  return true;
}

void Display_BeginScene() {
  gfx::Device* device = frame_local::Device();
  if (!device || frame_local::g_sceneDepth != 0) return;
  ++frame_local::g_framesBegun;
  gfx::Result level = device->TestCooperativeLevel();
  if (frame_local::LoseDeviceAtFrame() == frame_local::g_framesBegun) level = gfx::Result::DeviceNotReset;
  // Only a device that can be reset is reset; a lost one is left alone.
  if (level == gfx::Result::DeviceNotReset) Graphics_FullReset();
  device->BeginScene();
  RenderTarget_PopAll();
  Surface_ForgetTargets();
  // The base is taken before the push, so unwinding to it also removes the frame's own record.
  frame_local::g_frameStackBase = RenderTarget_Depth();
  RenderTarget_Push();
  RenderTarget_Set(0, Display_State().screenTexture);
  Window_RefreshClientSize();
  frame_local::g_sceneDepth = 1;
}

void Display_EndScene() {
  gfx::Device* device = frame_local::Device();
  if (!device || frame_local::g_sceneDepth != 1) return;
  VertexBatch_Flush();
  frame_local::g_sceneDepth = 0;
  VertexBatch_Flush();
  // Surfaces left set by the game are unwound too, down to the frame's own
  // record, whose pop brings the back buffer back.
  while (RenderTarget_Depth() > frame_local::g_frameStackBase)
    if (!RenderTarget_Pop()) break;
  Surface_ForgetTargets();
  // Slot 0 must be the back buffer by now: the screen texture is about to be read from and cannot
  // be the target at the same time.
  if (device->GetRenderTarget(0) != 0) device->SetRenderTarget(0, 0);
  Display_DrawScreenTexture();
  VertexBatch_Flush();
  VertexBatch_BeginFrame();
  device->EndScene();
  RenderTarget_PopAll();
  // The back buffer holds the finished picture only between the copy above and the present, so the
  // capture belongs here.
  FrameCapture_AfterFrame();
}

bool Display_Present() {
  gfx::Device* device = frame_local::Device();
  // Runs even when there is no device to present with.
  Window_ShowPending();
  return device && device->Present();
}

void Display_GetLetterboxOffset(int* x, int* y) {
  *x = *y = 0;
  gfx::Device* device = frame_local::Device();
  const DisplayState& d = Display_State();
  // PictureRect divides by both screen sides, so they are checked before it is called.
  if (!device || !d.keepAspect || d.screenWidth <= 0 || d.screenHeight <= 0) return;
  int bbW = 0, bbH = 0;
  device->BackBufferSize(&bbW, &bbH);
  if (bbW <= 0 || bbH <= 0) return;
  float x1, y1, x2, y2;
  frame_local::PictureRect(bbW, bbH, &x1, &y1, &x2, &y2);
  *x = Real_ToInt32(x1);
  *y = Real_ToInt32(y1);
}

void Display_DrawScreenTexture() {
  gfx::Device* device = frame_local::Device();
  if (!device) return;
  // Vertices queued by the game must go out under their own states, before the changes below.
  VertexBatch_Flush();
  DisplayState& d = Display_State();
  int bbW = 0, bbH = 0;
  device->BackBufferSize(&bbW, &bbH);
  bool filter = RenderState_GetInterpolation();
  RenderState_SetD3D(gfx::RS_AlphaBlendEnable, 0);
  RenderState_SetInterpolationExt(0, d.interpolate);
  VertexBatch_Flush();
  device->SetViewport(gfx::Viewport{0, 0, bbW, bbH, 0.0f, 1.0f});
  // Covers the whole back buffer, which gives the letterbox bars the window colour; the alpha is
  // forced to opaque.
  Graphics_Clear(Window_GetColor() | 0xFF000000u, 1.0f, 0, 7);
  // A minimised window has no pixels to draw into.
  if (bbW > 0 && bbH > 0 && d.screenWidth > 0 && d.screenHeight > 0) {
    Matrix view, projection;
    Matrix_Identity(&view);
    // Moves the back buffer's centre to the origin and puts the picture's z = 0 at 16000, between
    // the near and far planes. The negative height in the projection makes y grow downwards, so
    // (0, 0) is the top left pixel.
    view.m[3][0] = -float(bbW) * 0.5f;
    view.m[3][1] = -float(bbH) * 0.5f;
    view.m[3][2] = 16000.0f;
    Matrix_BuildOrtho(&projection, float(bbW), -float(bbH), 1.0f, 32000.0f);
    // Set on the device directly, past Matrix_Set, so the engine's own matrices stay intact and
    // can be sent again at the end.
    device->SetTransform(gfx::Transform::View, view);
    device->SetTransform(gfx::Transform::Projection, projection);
    RenderState_SetD3D(gfx::RS_AlphaBlendEnable, 0);
    float x1, y1, x2, y2;
    frame_local::PictureRect(bbW, bbH, &x1, &y1, &x2, &y2);
    // Texel for pixel when the picture fills a back buffer of its own size.
    const bool whole = x1 == 0 && y1 == 0 && x2 == float(bbW) && y2 == float(bbH) && d.screenWidth == bbW &&
                       d.screenHeight == bbH;
    Graphics_BlitScreenTexture(d.screenTexture, x1, y1, x2, y2, 0, 0, 1, 1, 0xFFFFFFFFu, whole);
    VertexBatch_Flush();
  }
  RenderState_SetInterpolationExt(0, filter);
  RenderState_SetD3D(gfx::RS_AlphaBlendEnable, 1);
  g_RenderStateCache.ReapplyAll();
  // The engine's own transforms go back on the device.
  Matrix m;
  for (int i : {MATRIX_VIEW, MATRIX_PROJECTION}) {
    Matrix_Get(i, &m);
    device->SetTransform(i == MATRIX_VIEW ? gfx::Transform::View : gfx::Transform::Projection, m);
  }
}

void Graphics_BlitScreenTexture(gfx::TextureHandle texture, float x1, float y1, float x2, float y2, float tu1,
                                float tv1, float tu2, float tv2, uint32_t colour, bool whole) {
  gfx::Device* device = frame_local::Device();
  if (!device) return;
  struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
  };
  // Corners run round the rectangle, as the fan needs: its two triangles are 0-1-2 and 0-2-3. The
  // field order has to match kFVF_PosColourUV.
  const Vertex v[4] = {{x1, y1, 0, colour, tu1, tv1},
                       {x2, y1, 0, colour, tu2, tv1},
                       {x2, y2, 0, colour, tu2, tv2},
                       {x1, y2, 0, colour, tu1, tv2}};
  ShaderSuspend noShader;
  device->SetFVF(kFVF_PosColourUV);
  device->SetTexture(0, texture);
  // The whole-texture path is taken only for an untinted, uncropped picture; a tint or partial
  // coordinates go through the ordinary draw.
  if (whole && colour == 0xFFFFFFFFu && tu1 == 0 && tv1 == 0 && tu2 == 1 && tv2 == 1)
    device->DrawWholeTexture(true, v, sizeof(Vertex));
  else
    device->DrawPrimitiveUP(gfx::Prim_TriangleFan, 2, v, sizeof(Vertex));
  // Never left bound: the screen texture is drawn into next.
  device->SetTexture(0, 0);
}

bool Graphics_FullReset() {
  Log("Free all surfaces\n");
  // Render targets do not survive a reset; games test surface_exists.
  Surface_FreeAll();
  Log("Graphics::Reset()\n");
  // On failure the surfaces are already gone, and neither the clear nor the render states are
  // applied.
  if (!Graphics_Reset()) return false;
  Log("Graphics::Clear()\n");
  Graphics_Clear(0, 1.0f, 0, 7);
  Log("D3D Settings Init\n");
  RenderState_ApplyAll();
  return true;
}

bool Graphics_Reset() {
  Log("--Reset Begin\n");
  Log("Restore Target\n");
  RenderTarget_PopAll();
  gfx::Device* device = frame_local::Device();
  if (!device) return false;
  DisplayState& d = Display_State();
  Log("Check Display Mode\n");
  // Multisampling cannot be changed on an existing context.
  if (d.wantedMultisample != 0 && !(d.multisampleMask & d.wantedMultisample)) {
    d.wantedMultisample = 0;
    d.wantedSwapDiscard = false;
  }
  gfx::PresentParameters& p = d.present;
  p.vsync = d.vsync;
  Log("Free Screen Texture\n");
  bool hadTexture = d.screenTexture != 0;
  int oldW = d.screenWidth, oldH = d.screenHeight;
  // The texture is a render target and has to be released before the reset. Its size is read
  // first, as the fallback when no new size was requested.
  if (hadTexture) {
    device->TextureSize(d.screenTexture, &oldW, &oldH);
    device->ReleaseTexture(d.screenTexture);
    d.screenTexture = 0;
  }
  // Both sides must be positive; the -1 written at the end of a successful reset means no request.
  bool requested = d.requestedWidth > 0 && d.requestedHeight > 0;
  int newW = requested ? d.requestedWidth : oldW;
  int newH = requested ? d.requestedHeight : oldH;
  Log("Toggle Fullscreen/windowed mode settings\n");
  bool fullscreen = Window_GetFullscreen();
  p.windowed = !fullscreen;
  // Full screen takes the desktop's size for the back buffer while the screen texture keeps its
  // own, and the frame's end scales between them.
  if (fullscreen) {
    p.backBufferWidth = Display_DesktopWidth();
    p.backBufferHeight = Display_DesktopHeight();
  } else {
    p.backBufferWidth = newW;
    p.backBufferHeight = newH;
  }
  p.multisample = d.wantedMultisample;
  Log("Execute Reset()\n");
  // Leaving here keeps the requested size pending, because it is only cleared further down.
  if (!frame_local::ResetDevice(device, p)) return false;
  RenderState_ResetDevice();
  // Has to come before the window and texture steps, which read the screen size from the display
  // state.
  if (requested) Display_SetScreenSize(newW, newH);
  bool keep = Window_TakeKeepPosition();
  if (!fullscreen) {
    Log("WindowedMode: Setup window prefs\n");
    d.backBufferWidth = d.screenWidth;
    d.backBufferHeight = d.screenHeight;
    Window_ApplyReset(false, d.screenWidth, d.screenHeight, keep);
  } else {
    Window_ApplyReset(true, p.backBufferWidth, p.backBufferHeight, keep);
    d.backBufferWidth = p.backBufferWidth;
    d.backBufferHeight = p.backBufferHeight;
  }
  if (hadTexture || requested) {
    Log("Recreate screen texture\n");
    d.screenTexture = device->CreateTexture(d.screenWidth, d.screenHeight, gfx::TexUsage_RenderTarget);
    // Inside an open scene, the pop at the top dropped the frame's record. It is made again with a
    // fresh base, so drawing goes on into the new texture and Display_EndScene can unwind.
    if (frame_local::g_sceneDepth != 0) {
      frame_local::g_frameStackBase = RenderTarget_Depth();
      RenderTarget_Push();
      RenderTarget_Set(0, d.screenTexture);
    }
  }
  Graphics_Clear(0, 1.0f, 0, 7);
  d.requestedWidth = d.requestedHeight = -1;
  Log("--Reset End\n");
  RenderState_ApplyAll();
  return true;
}

void Graphics_Clear(uint32_t colour, float depth, uint32_t stencil, uint32_t flags) {
  gfx::Device* device = frame_local::Device();
  if (!device || (flags & 7) == 0) return;
  // Drawing queued before the clear must reach the target first, or it would appear on top of the
  // cleared surface.
  VertexBatch_Flush();
  Shader_Apply();
  uint32_t deviceColour = frame_local::ScriptToDeviceColour(colour);
  if (Display_State().manualClear) {
    frame_local::ManualClear(deviceColour, depth, flags);
    return;
  }
  (void)stencil;
  device->Clear(flags & 7, deviceColour, 1.0f, 0);
}

void Graphics_ResetToWindowed() {
  bool open = frame_local::g_sceneDepth != 0;
  // The frame is closed because the reset replaces its target. Closing and reopening count as a
  // frame end and a frame begin for the capture and device-loss counters.
  if (open) Graphics_EndFrame(false);
  Graphics_Reset();
  if (open) Graphics_BeginFrame();
}

std::vector<uint32_t> Graphics_ReadScreenPixels(int portWidth, int portHeight, int x, int y, int* width,
                                                int* height) {
  std::vector<uint32_t> out;
  gfx::Device* device = frame_local::Device();
  const DisplayState& d = Display_State();
  if (!device || !d.screenTexture) return out;
  VertexBatch_Flush();
  x = std::max(x, 0);
  y = std::max(y, 0);
  // Clipped to the port, then to the screen: x = 600 and width 100 in a 640 wide port leave 40.
  // The caller's width and height change only on success.
  int w = std::min(*width, portWidth - x), h = std::min(*height, portHeight - y);
  w = std::min(w, d.screenWidth - x);
  h = std::min(h, d.screenHeight - y);
  if (w <= 0 || h <= 0) return out;
  out.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  if (!device->ReadPixels(d.screenTexture, x, y, w, h, out.data())) return {};
  *width = w;
  *height = h;
  return out;
}

std::unique_ptr<TBitmap> Graphics_GrabScreen(int x, int y, int width, int height) {
  const DisplayState& d = Display_State();
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  width = std::min(width, d.screenWidth - x);
  height = std::min(height, d.screenHeight - y);
  if (width <= 0 || height <= 0) return nullptr;
  // Width and height are passed by address and come back as the size really read, which the bitmap
  // and row copies then use.
  std::vector<uint32_t> pixels = Graphics_ReadScreenPixels(d.screenWidth, d.screenHeight, x, y, &width, &height);
  if (pixels.empty()) return nullptr;
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(kBitmap32);
  bitmap->SetWidth(width);
  bitmap->SetHeight(height);
  // Copied row by row because each bitmap row has its own address from Lock, while the pixels are
  // packed without gaps.
  for (int row = 0; row < height; ++row) {
    uint8_t* address = nullptr;
    int stride = 0;
    if (!bitmap->Lock(row, &address, &stride) || !address) return nullptr;
    std::memcpy(address, pixels.data() + static_cast<size_t>(row) * width, static_cast<size_t>(width) * 4);
  }
  return bitmap;
}

uint32_t Graphics_GetScreenPixel(int x, int y) {
  const DisplayState& d = Display_State();
  if (x < 0 || y < 0 || x >= d.screenWidth || y >= d.screenHeight) return 0;
  int w = 1, h = 1;
  std::vector<uint32_t> p = Graphics_ReadScreenPixels(d.screenWidth, d.screenHeight, x, y, &w, &h);
  if (p.empty()) return 0;
  // The read-back is in device order; the red and blue swap is its own inverse, so it yields the
  // script colour.
  return frame_local::ScriptToDeviceColour(p[0]);
}
