// The texture family of the drawing group: the handles scripts get for the
// images of sprites, backgrounds and fonts, the texture coordinates of those
// handles, the texture table's queries and the sampler settings. A handle a
// script holds is a texture index or a page-entry handle (TPage_Handle),
// never an address, so a forged or stale number finds nothing.
#include <cmath>
#include <optional>
#include <span>

#include "core/instances.h"
#include "draw/draw_builtins.h"
#include "draw/draw_state.h"
#include "draw/fonts.h"
#include "graphics/render_states.h"
#include "graphics/textures.h"
#include "script/bind.h"
#include "script/errors.h"
#include "sprites/backgrounds.h"
#include "sprites/sprites.h"

namespace {

using arg::Flag;
using arg::HalfFlag;
using arg::Rounded;
using arg::Self;

void Report(const char* text) { Error_ReportRuntime(ErrorSeverity::kError, text); }

constexpr const char* kNoSprite = "Trying to get texture from non-existing sprite.";
constexpr const char* kNoBackground = "Trying to get texture from non-existing background.";
constexpr const char* kNoFont = "trying to get texture from non-existing font";

// A negative subimage means the frame the caller shows now.
int32_t Frame(const CObjInstance* self, int32_t subimage) {
  if (subimage >= 0) return subimage;
  return self ? Real_ToInt32(std::floor(self->image_index)) : 0;
}

const CSprite* NamedSprite(int32_t index) {
  const CSprite* s = Sprite_Get(index);
  if (!s) Report(kNoSprite);
  return s;
}

const CBackgroundImage* NamedBackground(int32_t index) {
  const CBackgroundImage* b = Background_Get(index);
  if (!b) Report(kNoBackground);
  return b;
}

const CFontTW* NamedFont(int32_t index) {
  const CFontTW* f = Font_Get(index);
  if (!f) Report(kNoFont);
  return f;
}

// Left, top, right and bottom of the handle's image on its texture: the
// whole texture for a texture index or none; the entry's rectangle on its
// page for a page entry. A number that is neither reads as nothing at all.
ScriptValue Uvs(int32_t handle) {
  float uv[4] = {0, 0, 1, 1};
  if (const TexturePageEntry* e = TPage_FromHandle(handle)) {
    const TextureD3D* page = Texture_GetD3D(e->texture);
    if (page) {
      const float w = float(page->Width()), h = float(page->Height());
      uv[0] = float(e->x) / w;
      uv[1] = float(e->y) / h;
      uv[2] = float(e->x + e->cropWidth) / w;
      uv[3] = float(e->y + e->cropHeight) / h;
    } else {
      uv[2] = uv[3] = 0;
    }
  } else if (handle != -1 && handle > Texture_Count()) {
    uv[2] = uv[3] = 0;
  }
  ScriptValue result;
  for (int32_t i = 0; i < 4; ++i) {
    ScriptValue element;
    element.real = double(uv[i]);
    ScriptValue_SetElement(&result, &element, i);
  }
  return result;
}

std::optional<int32_t> SpriteGetTexture(Self self, Rounded sprite, Rounded subimage) {
  const CSprite* s = NamedSprite(sprite);
  if (!s) return std::nullopt;
  return s->TextureHandle(Frame(self, subimage));
}

std::optional<int32_t> BackgroundGetTexture(Rounded background) {
  const CBackgroundImage* b = NamedBackground(background);
  if (!b) return std::nullopt;
  return b->TextureHandle();
}

std::optional<int32_t> FontGetTexture(Rounded font) {
  const CFontTW* f = NamedFont(font);
  if (!f) return std::nullopt;
  return f->TextureHandle();
}

std::optional<ScriptValue> SpriteGetUvs(Self self, Rounded sprite, Rounded subimage) {
  const CSprite* s = NamedSprite(sprite);
  if (!s) return std::nullopt;
  return Uvs(s->TextureHandle(Frame(self, subimage)));
}

std::optional<ScriptValue> BackgroundGetUvs(Rounded background, arg::Unused) {
  const CBackgroundImage* b = NamedBackground(background);
  if (!b) return std::nullopt;
  return Uvs(b->TextureHandle());
}

std::optional<ScriptValue> FontGetUvs(Rounded font, arg::Unused) {
  const CFontTW* f = NamedFont(font);
  if (!f) return std::nullopt;
  return Uvs(f->TextureHandle());
}

int32_t ShaderEnableCornerId(Flag flag) {
  Draw_State().cornerId = flag;
  return -1;
}

}  // namespace

std::span<const NamedBuiltin> Draw_TextureBuiltins() {
  static const NamedBuiltin kEntries[] = {
      Bind<SpriteGetUvs>("sprite_get_uvs"),
      Bind<BackgroundGetUvs>("background_get_uvs"),
      Bind<FontGetUvs>("font_get_uvs"),
      Bind<SpriteGetTexture>("sprite_get_texture"),
      Bind<BackgroundGetTexture>("background_get_texture"),
      Bind<FontGetTexture>("font_get_texture"),
      BindAs<Texture_Exists, Rounded>("texture_exists"),
      BindAs<RenderState_SetInterpolation, HalfFlag>("texture_set_interpolation"),
      BindAs<RenderState_SetInterpolationExt, Rounded, HalfFlag>("texture_set_interpolation_ext"),
      BindAs<RenderState_SetTextureBlending, HalfFlag>("texture_set_blending"),
      BindAs<RenderState_SetRepeat, HalfFlag>("texture_set_repeat"),
      BindAs<RenderState_SetRepeatExt, Rounded, HalfFlag>("texture_set_repeat_ext"),
      BindAs<Texture_GetWidth, Rounded>("texture_get_width"),
      BindAs<Texture_GetHeight, Rounded>("texture_get_height"),
      BindAs<Texture_Preload, Rounded>("texture_preload"),
      BindAs<Texture_SetPriority, Rounded, Rounded>("texture_set_priority"),
      Bind<ShaderEnableCornerId, Checked("draw_enable_corner_id: ", -1)>("shader_enable_corner_id"),
  };
  return kEntries;
}
