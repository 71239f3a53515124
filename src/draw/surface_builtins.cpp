// The drawing group's surface built-ins and screen saving: each checks the
// surface id it is given against the surface table and hands over to the
// surfaces, which draw through the texture table.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "core/rooms.h"
#include "core/run_state.h"
#include "draw/draw.h"
#include "draw/draw_builtins.h"
#include "graphics/frame.h"
#include "graphics/frame_capture.h"
#include "graphics/image_codecs.h"
#include "graphics/surfaces.h"
#include "graphics/textures.h"
#include "graphics/window.h"
#include "script/bind.h"
#include "script/convert.h"
#include "script/errors.h"

namespace {
namespace surface_builtins_local {

using arg::Colour;
using arg::Rounded;

// Blend colour that adds no tint, for the built-ins that take no colour argument. Alpha is passed
// separately, so the top byte stays 0.
constexpr uint32_t kWhite = 0xFFFFFF;

// Whether the id names a surface; the error is reported when not.
bool Named(int32_t id) {
  if (Surface_Exists(id)) return true;
  Error_ReportRuntime(ErrorSeverity::kError, "Trying to use non-existing surface.");
  return false;
}

float DrawAlpha() { return float(Draw_GetAlpha()); }
// With no current room the size is 0, which gives the tiled draws an empty area instead of
// dereferencing a null room.
float RoomWidth() { return g_Run.room ? float(g_Run.room->width) : 0.0f; }
float RoomHeight() { return g_Run.room ? float(g_Run.room->height) : 0.0f; }

// Device words 0xAARRGGBB to script colours 0xAABBGGRR.
uint32_t ToScriptColour(uint32_t c) { return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16); }

// A side as the surface table takes it: anything beyond a texture stays
// beyond it rather than wrapping.
int Side(double v) {
  // Under the default rounding mode halves go to the even neighbour: 100.5 gives 100 and 101.5
  // gives 102.
  const double r = std::nearbyint(v);
  // Written as a negated test so that NaN, which fails every ordered comparison, also ends up as
  // -1.
  if (!(r >= 0)) return -1;
  // The cap comes before the cast because converting a double beyond the int range is undefined;
  // 1e12 becomes 65536.
  return r > 65536.0 ? 65536 : int(r);
}

std::optional<double> SurfaceCreate(double width, double height) {
  // The negated comparisons turn away NaN along with zero and negative sizes.
  if (!(width > 0) || !(height > 0)) {
    Error_ReportRuntime(ErrorSeverity::kError, "Invalid surface dimensions");
    // An empty result, so that a refused size cannot be mistaken for a surface id.
    return std::nullopt;
  }
  return Surface_Create(Side(width), Side(height));
}

// Freeing, the existence test and the three getters skip Named, so nothing is reported here for an
// unknown id; the getters hand the script whatever the surface table answers.
void SurfaceFree(Rounded id) { Surface_Free(id); }
bool SurfaceExists(Rounded id) { return Surface_Exists(id); }
double SurfaceGetWidth(Rounded id) { return Surface_GetWidth(id); }
double SurfaceGetHeight(Rounded id) { return Surface_GetHeight(id); }
double SurfaceGetTexture(Rounded id) { return Surface_GetTexture(id); }

// The short circuit keeps an unknown id from reaching the target switch. A script sees false both
// for an unknown id and for a switch that failed, but only the first reports an error here.
bool SurfaceSetTarget(Rounded id) { return Named(id) && Surface_SetTarget(id); }
bool SurfaceSetTargetExt(Rounded slot, Rounded id) { return Named(id) && Surface_SetTargetExt(slot, id); }
bool SurfaceResetTarget() { return Surface_ResetTarget(); }

void DrawSurface(Rounded id, float x, float y) {
  if (Named(id)) Surface_Draw(id, x, y);
}

void DrawSurfaceExt(Rounded id, float x, float y, float xScale, float yScale, float angle, Colour colour,
                    float alpha) {
  if (Named(id)) Surface_DrawExt(id, x, y, xScale, yScale, angle, colour, alpha);
}

void DrawSurfaceStretched(Rounded id, float x, float y, float width, float height) {
  // The variants without colour and alpha arguments use white and the draw alpha current at the
  // time of the call.
  if (Named(id)) Surface_DrawStretched(id, x, y, width, height, kWhite, DrawAlpha());
}

void DrawSurfaceStretchedExt(Rounded id, float x, float y, float width, float height, Colour colour, float alpha) {
  if (Named(id)) Surface_DrawStretched(id, x, y, width, height, colour, alpha);
}

void DrawSurfacePart(Rounded id, float left, float top, float width, float height, float x, float y) {
  if (Named(id)) Surface_DrawPart(id, left, top, width, height, x, y, 1, 1, kWhite, DrawAlpha());
}

void DrawSurfacePartExt(Rounded id, float left, float top, float width, float height, float x, float y, float xScale,
                        float yScale, Colour colour, float alpha) {
  if (Named(id)) Surface_DrawPart(id, left, top, width, height, x, y, xScale, yScale, colour, alpha);
}

void DrawSurfaceGeneral(Rounded id, float left, float top, float width, float height, float x, float y, float xScale,
                        float yScale, float angle, Colour c1, Colour c2, Colour c3, Colour c4, float alpha) {
  if (Named(id))
    Surface_DrawGeneral(id, left, top, width, height, x, y, xScale, yScale, angle, c1, c2, c3, c4, alpha);
}

void DrawSurfaceTiled(Rounded id, float x, float y) {
  // Tiles in both directions over the whole room, from (0, 0) to its width and height, whichever
  // view is being drawn.
  if (Named(id)) Surface_DrawTiled(id, x, y, 1, 1, true, true, 0, 0, RoomWidth(), RoomHeight(), kWhite, DrawAlpha());
}

void DrawSurfaceTiledExt(Rounded id, float x, float y, float xScale, float yScale, Colour colour, float alpha) {
  if (Named(id))
    Surface_DrawTiled(id, x, y, xScale, yScale, true, true, 0, 0, RoomWidth(), RoomHeight(), colour, alpha);
}

// A rectangle of the surface written as a PNG file; what lies outside the
// surface is saved clear.
void SavePart(int32_t id, const char* name, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!Named(id)) return;
  if (!name || !*name) {
    Error_ReportRuntime(ErrorSeverity::kError, "Trying to save surface to empty image file name.");
    return;
  }
  // Larger than any texture can only be a hostile size.
  if (width <= 0 || height <= 0 || width > Texture_GetMaxSize() || height > Texture_GetMaxSize()) return;
  std::vector<uint32_t> pixels;
  // A failed read ends without a file and without an error reported here.
  if (!Graphics_ReadTexturePixels(Texture_GetD3D(Surface_GetTexture(id)), x, y, width, height, &pixels)) return;
  // The pixels arrive as packed ARGB words, while the PNG writer is given separate bytes in RGBA
  // order.
  std::vector<uint8_t> rgba = Image_ArgbToRgba(pixels.data(), pixels.size());
  write_png_file(name, rgba.data(), width, height);
}

void SurfaceSave(Rounded id, const char* name) {
  // Arguments are evaluated first, so both getters are asked about the id before SavePart checks
  // it. The error for an unknown id still comes from SavePart.
  SavePart(id, name, 0, 0, Surface_GetWidth(id), Surface_GetHeight(id));
}

void SurfaceSavePart(Rounded id, const char* name, Rounded x, Rounded y, Rounded width, Rounded height) {
  SavePart(id, name, x, y, width, height);
}

// The position is narrowed to single precision, then rounded.
double SurfaceGetPixelExt(Rounded id, float x, float y) {
  if (!Named(id)) return 0;
  const uint32_t c = Surface_GetPixel(id, Real_RoundToInt32(x), Real_RoundToInt32(y));
  // Alpha stays in the top byte: a device word 0x80112233 is returned as 0x80332211. A double
  // holds any 32-bit value exactly.
  return double(ToScriptColour(c));
}

double SurfaceGetPixel(Rounded id, float x, float y) {
  if (!Named(id)) return 0;
  const uint32_t c = Surface_GetPixel(id, Real_RoundToInt32(x), Real_RoundToInt32(y));
  // The mask drops alpha, so 0x80112233 is returned as 0x332211. An unknown id gives 0, the same
  // number as a black pixel.
  return double(ToScriptColour(c) & 0xFFFFFFu);
}

void Copy(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t xs, int32_t ys, int32_t ws,
          int32_t hs) {
  // The destination is tested first, so when both ids are unknown only that one is reported.
  if (!Named(destination) || !Named(source)) return;
  Graphics_CopyTextureRect(Texture_GetD3D(Surface_GetTexture(destination)), x, y,
                           Texture_GetD3D(Surface_GetTexture(source)), xs, ys, ws, hs);
}

void SurfaceCopy(Rounded destination, Rounded x, Rounded y, Rounded source) {
  // The whole source is copied at its own size; as in SurfaceSave, the size is fetched before the
  // id is checked.
  Copy(destination, x, y, source, 0, 0, Surface_GetWidth(source), Surface_GetHeight(source));
}

void SurfaceCopyPart(Rounded destination, Rounded x, Rounded y, Rounded source, Rounded xs, Rounded ys, Rounded ws,
                     Rounded hs) {
  Copy(destination, x, y, source, xs, ys, ws, hs);
}

void ScreenSave(const char* name) { Screen_Save(name); }

void ScreenSavePart(const char* name, Rounded xArg, Rounded yArg, Rounded wArg, Rounded hArg) {
  if (!name || !*name) {
    Error_ReportRuntime(ErrorSeverity::kError, "Trying to save screen to empty image file name.");
    return;
  }
  // In 64 bits: a hostile corner cannot wrap the size around.
  int64_t x = xArg, y = yArg, w = wArg, h = hArg;
  // Cuts off what lies left of the screen while the right edge stays put: x -10 with width 50
  // becomes x 0 with width 40. The same is done for y below.
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  const int screenW = Window_GetScreenWidth(), screenH = Window_GetScreenHeight();
  // Needs the corner already moved to 0 or more. On a screen 640 wide, x 600 with width 100 is cut
  // to 40, and x 700 gives -60, which the next test turns away.
  w = std::min<int64_t>(w, screenW - x);
  h = std::min<int64_t>(h, screenH - y);
  if (w <= 0 || h <= 0) return;
  // The narrowing casts cannot lose anything: a size above 0 means the corner lies on the screen
  // and the size fits within it.
  int rw = int(w), rh = int(h);
  // The size goes in by pointer and the file is written with rw and rh as they stand after the
  // call, so they must not be replaced by w and h.
  std::vector<uint32_t> pixels = Graphics_ReadScreenPixels(screenW, screenH, int(x), int(y), &rw, &rh);
  if (pixels.empty()) return;
  std::vector<uint8_t> rgba = Image_ArgbToRgba(pixels.data(), pixels.size());
  write_png_file(name, rgba.data(), rw, rh);
}

}  // namespace surface_builtins_local
}  // namespace

// Plain Bind is enough for this table because the wrappers above already declare Rounded and
// Colour in their own parameters. A new built-in needs both a wrapper with such types and an entry
// here.
std::span<const NamedBuiltin> Draw_SurfaceBuiltins() {
  using namespace surface_builtins_local;
  static const NamedBuiltin kEntries[] = {
      Bind<ScreenSave>("screen_save"),
      Bind<ScreenSavePart>("screen_save_part"),
      Bind<SurfaceCreate>("surface_create"),
      Bind<SurfaceFree>("surface_free"),
      Bind<SurfaceExists>("surface_exists"),
      Bind<SurfaceGetWidth>("surface_get_width"),
      Bind<SurfaceGetHeight>("surface_get_height"),
      Bind<SurfaceGetTexture>("surface_get_texture"),
      Bind<SurfaceSetTarget>("surface_set_target"),
      Bind<SurfaceSetTargetExt>("surface_set_target_ext"),
      Bind<SurfaceResetTarget>("surface_reset_target"),
      Bind<DrawSurface>("draw_surface"),
      Bind<DrawSurfaceExt>("draw_surface_ext"),
      Bind<DrawSurfaceStretched>("draw_surface_stretched"),
      Bind<DrawSurfaceStretchedExt>("draw_surface_stretched_ext"),
      Bind<DrawSurfacePart>("draw_surface_part"),
      Bind<DrawSurfacePartExt>("draw_surface_part_ext"),
      Bind<DrawSurfaceGeneral>("draw_surface_general"),
      Bind<DrawSurfaceTiled>("draw_surface_tiled"),
      Bind<DrawSurfaceTiledExt>("draw_surface_tiled_ext"),
      Bind<SurfaceSave>("surface_save"),
      Bind<SurfaceSavePart>("surface_save_part"),
      Bind<SurfaceGetPixel>("surface_getpixel"),
      Bind<SurfaceGetPixelExt>("surface_getpixel_ext"),
      Bind<SurfaceCopy>("surface_copy"),
      Bind<SurfaceCopyPart>("surface_copy_part"),
  };
  return kEntries;
}
