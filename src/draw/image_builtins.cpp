// The drawing group's sprite and background built-ins and the screen-pixel
// reads: each checks its resource, converts its arguments and hands over to
// the sprite's or background's own drawing.
#include <cmath>

#include "core/instances.h"
#include "core/rooms.h"
#include "core/run_state.h"
#include "draw/draw.h"
#include "draw/draw_builtins.h"
#include "graphics/frame.h"
#include "graphics/view_mapping.h"
#include "graphics/viewport.h"
#include "script/bind.h"
#include "script/errors.h"
#include "sprites/backgrounds.h"
#include "sprites/sprites.h"

namespace {

using arg::Colour;
using arg::Rounded;
using arg::Self;
using arg::Truncated;

// The blend for built-ins that take no colour argument. Alpha travels as a separate float, so the
// top byte is left at 0.
constexpr uint32_t kWhite = 0xFFFFFF;

// Null still comes back after the report, so every caller tests the pointer and draws nothing for
// a missing sprite.
CSprite* NamedSprite(int32_t index) {
  CSprite* s = Sprite_Get(index);
  if (!s) Error_ReportRuntime(ErrorSeverity::kError, "Trying to draw non-existing sprite.");
  return s;
}

// Rounds toward minus infinity before narrowing, so -0.5 becomes -1 where a plain cast would give
// 0.
int32_t FloorToInt(double x) { return Real_ToInt32(std::floor(x)); }

// The frame a subimage argument asks for: floored after narrowing to single
// precision; a negative one means the frame the caller shows now.
int32_t Frame(const CObjInstance* self, float subimage) {
  // Flooring comes before the sign test, so -0.25 becomes -1 and counts as negative, while 2.7
  // gives frame 2.
  const double wanted = std::floor(double(subimage));
  // Without a calling instance there is no current frame, and frame 0 stands in. The instance's
  // own index is floored and passed on without a second sign test: 3.9 gives 3.
  if (wanted < 0) return self ? FloorToInt(self->image_index) : 0;
  return Real_ToInt32(wanted);
}

// Works as NamedSprite does: the report comes first, then null, which the caller has to test.
CBackgroundImage* NamedBackground(int32_t index) {
  CBackgroundImage* b = Background_Get(index);
  if (!b) Error_ReportRuntime(ErrorSeverity::kError, "Trying to draw non-existing background.");
  return b;
}

// Read afresh at each call, for the built-ins with no alpha argument. Those that take one pass it
// on alone, without multiplying this in.
float DrawAlpha() { return float(Draw_GetAlpha()); }

// Tiling covers the running room.
float RoomWidth() { return g_Run.room ? float(g_Run.room->width) : 0.0f; }
// Like the width, this falls back to 0 while no room is running, so g_Run.room is never followed
// when null.
float RoomHeight() { return g_Run.room ? float(g_Run.room->height) : 0.0f; }

// Everything about the look comes from the instance: scale, angle, blend and alpha. The current
// draw alpha is not consulted here.
void DrawSelf(Self self) {
  // Must come before sprite_index is read, as a call may arrive without an instance.
  if (!self) return;
  CSprite* s = NamedSprite(self->sprite_index);
  if (!s) return;
  // The index is floored directly and not sent through Frame, whose negative case would only lead
  // back to this same value.
  s->DrawExt(FloorToInt(self->image_index), self->x, self->y, self->image_xscale, self->image_yscale,
             self->image_angle, self->image_blend, self->image_alpha);
}

// The sprite index truncates, unlike most indices.
void DrawSprite(Self self, Truncated sprite, float subimage, float x, float y) {
  // The instance serves only to resolve a negative subimage: with -1 and an image_index of 4.6,
  // frame 4 is drawn.
  if (CSprite* s = NamedSprite(sprite)) s->Draw(Frame(self, subimage), x, y);
}

// The script's colour and alpha replace the defaults completely; the frame is still resolved
// through the caller.
void DrawSpriteExt(Self self, Truncated sprite, float subimage, float x, float y, float xScale, float yScale,
                   float angle, Colour colour, float alpha) {
  if (CSprite* s = NamedSprite(sprite))
    s->DrawExt(Frame(self, subimage), x, y, xScale, yScale, angle, colour, alpha);
}

// The subimage only truncates here: -1 wraps to the last frame.
void DrawSpritePos(Truncated sprite, Truncated subimage, float x1, float y1, float x2, float y2, float x3, float y3,
                   float x4, float y4, float alpha) {
  // Frame is not used, so a negative subimage reaches DrawPos as it is and no instance is needed.
  // The corners keep the script's order, and the blend has all 32 bits set, unlike kWhite.
  if (CSprite* s = NamedSprite(sprite)) s->DrawPos(subimage, x1, y1, x2, y2, x3, y3, x4, y4, 0xFFFFFFFFu, alpha);
}

// Shares DrawStretched with the _ext form and fills in white and the current draw alpha for the
// two arguments scripts cannot give here.
void DrawSpriteStretched(Self self, Truncated sprite, float subimage, float x, float y, float width, float height) {
  if (CSprite* s = NamedSprite(sprite))
    s->DrawStretched(Frame(self, subimage), x, y, width, height, kWhite, DrawAlpha());
}

// Alpha is the argument alone, so a script that wants the current draw alpha applied has to
// multiply it in itself.
void DrawSpriteStretchedExt(Self self, Truncated sprite, float subimage, float x, float y, float width, float height,
                            Colour colour, float alpha) {
  if (CSprite* s = NamedSprite(sprite)) s->DrawStretched(Frame(self, subimage), x, y, width, height, colour, alpha);
}

// The first four numbers select the part inside the frame; x and y say where it goes.
void DrawSpritePart(Self self, Truncated sprite, float subimage, float left, float top, float width, float height,
                    float x, float y) {
  // The two ones are the x and y scales, so the part keeps its own size.
  if (CSprite* s = NamedSprite(sprite))
    s->DrawPart(Frame(self, subimage), left, top, width, height, x, y, 1, 1, kWhite, DrawAlpha());
}

// Same route as the plain form, with scale, colour and alpha taken from the script in place of 1,
// 1, white and the draw alpha.
void DrawSpritePartExt(Self self, Truncated sprite, float subimage, float left, float top, float width, float height,
                       float x, float y, float xScale, float yScale, Colour colour, float alpha) {
  if (CSprite* s = NamedSprite(sprite))
    s->DrawPart(Frame(self, subimage), left, top, width, height, x, y, xScale, yScale, colour, alpha);
}

// The only part-drawing form for sprites with an angle and four separate colours.
void DrawSpriteGeneral(Self self, Truncated sprite, float subimage, float left, float top, float width, float height,
                       float x, float y, float xScale, float yScale, float angle, Colour c1, Colour c2, Colour c3,
                       Colour c4, float alpha) {
  if (CSprite* s = NamedSprite(sprite)) {
    // The colours are handed over in argument order; swapping two would move them to other
    // corners.
    s->DrawGeneral(Frame(self, subimage), left, top, width, height, x, y, xScale, yScale, angle, c1, c2, c3, c4,
                   alpha);
  }
}

// The position only shifts the pattern, as the area comes from the room.
void DrawSpriteTiled(Self self, Truncated sprite, float subimage, float x, float y) {
  // The area starts at 0, 0 and takes the room's size, not the view's: a 640 by 480 room passes 0,
  // 0, 640, 480. With no running room it is 0 by 0.
  if (CSprite* s = NamedSprite(sprite))
    s->DrawTiled(Frame(self, subimage), x, y, 1, 1, true, true, 0, 0, RoomWidth(), RoomHeight(), kWhite,
                 DrawAlpha());
}

// Scales the tiles, not the area, which stays the size of the room.
void DrawSpriteTiledExt(Self self, Truncated sprite, float subimage, float x, float y, float xScale, float yScale,
                        Colour colour, float alpha) {
  if (CSprite* s = NamedSprite(sprite)) {
    s->DrawTiled(Frame(self, subimage), x, y, xScale, yScale, true, true, 0, 0, RoomWidth(), RoomHeight(), colour,
                 alpha);
  }
}

// A background index is rounded where a sprite index truncates: 2.7 names background 3 but sprite
// 2. There is no subimage, so no instance is needed.
void DrawBackground(Rounded background, float x, float y) {
  if (CBackgroundImage* b = NamedBackground(background)) b->Draw(x, y);
}

void DrawBackgroundExt(Rounded background, float x, float y, float xScale, float yScale, float angle, Colour colour,
                       float alpha) {
  if (CBackgroundImage* b = NamedBackground(background)) b->DrawExt(x, y, xScale, yScale, angle, colour, alpha);
}

void DrawBackgroundStretched(Rounded background, float x, float y, float width, float height) {
  if (CBackgroundImage* b = NamedBackground(background)) b->DrawStretched(x, y, width, height, kWhite, DrawAlpha());
}

void DrawBackgroundStretchedExt(Rounded background, float x, float y, float width, float height, Colour colour,
                                float alpha) {
  if (CBackgroundImage* b = NamedBackground(background)) b->DrawStretched(x, y, width, height, colour, alpha);
}

void DrawBackgroundPart(Rounded background, float left, float top, float width, float height, float x, float y) {
  if (CBackgroundImage* b = NamedBackground(background))
    b->DrawPart(left, top, width, height, x, y, 1, 1, kWhite, DrawAlpha());
}

void DrawBackgroundPartExt(Rounded background, float left, float top, float width, float height, float x, float y,
                           float xScale, float yScale, Colour colour, float alpha) {
  if (CBackgroundImage* b = NamedBackground(background))
    b->DrawPart(left, top, width, height, x, y, xScale, yScale, colour, alpha);
}

void DrawBackgroundGeneral(Rounded background, float left, float top, float width, float height, float x, float y,
                           float xScale, float yScale, float angle, Colour c1, Colour c2, Colour c3, Colour c4,
                           float alpha) {
  if (CBackgroundImage* b = NamedBackground(background))
    b->DrawGeneral(left, top, width, height, x, y, xScale, yScale, angle, c1, c2, c3, c4, alpha);
}

// Covers the same room area as the sprite version, at scale 1 with white and the current draw
// alpha.
void DrawBackgroundTiled(Rounded background, float x, float y) {
  if (CBackgroundImage* b = NamedBackground(background))
    b->DrawTiled(x, y, 1, 1, true, true, 0, 0, RoomWidth(), RoomHeight(), kWhite, DrawAlpha());
}

void DrawBackgroundTiledExt(Rounded background, float x, float y, float xScale, float yScale, Colour colour,
                            float alpha) {
  if (CBackgroundImage* b = NamedBackground(background))
    b->DrawTiled(x, y, xScale, yScale, true, true, 0, 0, RoomWidth(), RoomHeight(), colour, alpha);
}

// The screen pixel under a room point of the view being drawn, 0xAABBGGRR.
// The mapping gives a port pixel; the ports are scaled into the screen
// texture, so a window larger than the ports' extent would otherwise read
// the wrong pixel.
uint32_t DrawGetPixelExt(float roomX, float roomY) {
  int x = 0, y = 0;
  // The view being drawn decides the mapping, so the same room point can give different pixels in
  // different views.
  Window_RoomToWindow(Graphics_ViewCurrent(), roomX, roomY, &x, &y);
  float scaleX = 1, scaleY = 1;
  Graphics_GetPortScale(&scaleX, &scaleY);
  // Adding 0.5 aims at the middle of the port pixel before scaling. For pixel 10, scale 2 gives
  // 10.5 * 2 = 21, scale 1 gives 10 and scale 0.5 gives 5.25, so 5.
  return Graphics_GetScreenPixel(FloorToInt((x + 0.5) * scaleX), FloorToInt((y + 0.5) * scaleY));
}

// Drops the alpha byte, leaving a plain script colour: 0xFF336699 becomes 0x336699.
uint32_t DrawGetPixel(float x, float y) { return DrawGetPixelExt(x, y) & 0xFFFFFFu; }

}  // namespace

std::span<const NamedBuiltin> Draw_ImageBuiltins() {
  // Static, so the span returned below stays valid after the call; a plain local array would leave
  // it dangling.
  static const NamedBuiltin kEntries[] = {
      Bind<DrawGetPixel>("draw_getpixel"),
      Bind<DrawGetPixelExt>("draw_getpixel_ext"),
      Bind<DrawSelf>("draw_self"),
      Bind<DrawSprite>("draw_sprite"),
      Bind<DrawSpriteExt>("draw_sprite_ext"),
      Bind<DrawSpritePos>("draw_sprite_pos"),
      Bind<DrawSpriteStretched>("draw_sprite_stretched"),
      Bind<DrawSpriteStretchedExt>("draw_sprite_stretched_ext"),
      Bind<DrawSpritePart>("draw_sprite_part"),
      Bind<DrawSpritePartExt>("draw_sprite_part_ext"),
      Bind<DrawSpriteGeneral>("draw_sprite_general"),
      Bind<DrawSpriteTiled>("draw_sprite_tiled"),
      Bind<DrawSpriteTiledExt>("draw_sprite_tiled_ext"),
      Bind<DrawBackground>("draw_background"),
      Bind<DrawBackgroundExt>("draw_background_ext"),
      Bind<DrawBackgroundStretched>("draw_background_stretched"),
      Bind<DrawBackgroundStretchedExt>("draw_background_stretched_ext"),
      Bind<DrawBackgroundPart>("draw_background_part"),
      Bind<DrawBackgroundPartExt>("draw_background_part_ext"),
      Bind<DrawBackgroundGeneral>("draw_background_general"),
      Bind<DrawBackgroundTiled>("draw_background_tiled"),
      Bind<DrawBackgroundTiledExt>("draw_background_tiled_ext"),
  };
  return kEntries;
}
