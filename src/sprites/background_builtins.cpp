// The background built-ins of the resource group besides loading from
// files: the getters, backgrounds made from a colour, a gradient, the
// screen or a surface, deleting, duplicating and assigning, and saving as a PNG file.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graphics/frame.h"
#include "graphics/image_codecs.h"
#include "graphics/surfaces.h"
#include "graphics/textures.h"
#include "script/bind.h"
#include "script/console.h"
#include "script/errors.h"
#include "sprites/backgrounds.h"
#include "sprites/resource_group.h"

namespace {

using arg::Colour;
using arg::Flag;
using arg::Rounded;
using arg::Unused;

void Report(const char* message) { Error_ReportRuntime(ErrorSeverity::kError, message); }

std::string BackgroundName(Rounded index) { return Background_GetName(index); }
bool BackgroundExists(Rounded index) { return Background_Exists(index); }

// A value of the background, -1 for one that does not exist.
template <auto Getter>
double BackgroundValue(Rounded index) {
  const CBackgroundImage* b = Background_Get(index);
  return b ? double((b->*Getter)()) : -1.0;
}

void BackgroundSetAlphaFromBackground(Rounded index, Rounded other) {
  CBackgroundImage* b = Background_Get(index);
  const CBackgroundImage* o = Background_Get(other);
  if (b && o) b->SetAlphaFrom(*o);
}

// A size a script asks an image of: from one pixel up to the largest
// texture. Anything else is refused before a slot or a pixel is made.
bool SizeFits(const char* name, int width, int height) {
  const int limit = Texture_GetMaxSize();
  if (width >= 1 && height >= 1 && width <= limit && height <= limit) return true;
  char text[160];
  std::snprintf(text, sizeof text, "%s: size %d x %d is not between 1 and %d", name, width, height, limit);
  Report(text);
  return false;
}

int BackgroundCreateColour(Rounded width, Rounded height, Colour colour) {
  if (!SizeFits("background_create_color", width, height)) return -1;
  const int index = Background_CreateNew();
  Background_Get(index)->CreateColour(width, height, colour, true);
  return index;
}

// Preloaded, as every other background a script makes from nothing: the
// call takes no preload argument.
int BackgroundCreateGradient(Rounded width, Rounded height, Colour colour1, Colour colour2, Rounded kind) {
  if (!SizeFits("background_create_gradient", width, height)) return -1;
  const int index = Background_CreateNew();
  Background_Get(index)->CreateGradient(width, height, colour1, colour2, kind, true);
  return index;
}

// The slot comes first: a rectangle that cannot be grabbed leaves it empty.
int BackgroundCreateFromScreen(Rounded x, Rounded y, Rounded width, Rounded height, Flag removeBack, Flag smooth) {
  const int index = Background_CreateNew();
  if (const std::unique_ptr<TBitmap> image = Graphics_GrabScreen(x, y, width, height))
    Background_Get(index)->CreateFromBitmap(*image, removeBack, smooth, false, !removeBack);
  return index;
}

// As for sprites: no larger than a texture can be, or not read at all.
std::unique_ptr<TBitmap> SurfaceImage(int surface, int x, int y, int width, int height) {
  const int limit = Texture_GetMaxSize();
  if (width < 1 || height < 1 || width > limit || height > limit) return nullptr;
  return Surface_GetBitmap(surface, x, y, width, height);
}

// Preloaded: the call takes no preload argument.
int BackgroundCreateFromSurface(Rounded surface, Rounded x, Rounded y, Rounded width, Rounded height,
                                Flag transparent, Flag smooth) {
  const int index = Background_CreateNew();
  if (const std::unique_ptr<TBitmap> image = SurfaceImage(surface, x, y, width, height))
    Background_Get(index)->CreateFromBitmap(*image, transparent, smooth, true, !transparent);
  return index;
}

int Unsupported() {
  Log("unsupported function\n");
  return -1;
}
int AddBackground(Unused) { return Unsupported(); }
int ReplaceBackground(Unused, Unused) { return Unsupported(); }

std::optional<bool> BackgroundDelete(Rounded index) {
  if (!Background_Exists(index)) {
    Report("Trying to delete non-existing background.");
    return std::nullopt;
  }
  return Background_Delete(index);
}

std::optional<int> BackgroundDuplicate(Rounded index) {
  if (!Background_Exists(index)) {
    Report("Trying to duplicate non-existing background.");
    return std::nullopt;
  }
  return Background_Duplicate(index);
}

void BackgroundAssign(Rounded index, Rounded source) {
  if (!Background_Assign(index, source)) Report("Error assigning a background.");
}

void BackgroundSave(Rounded index, const char* fileName) {
  const CBackgroundImage* b = Background_Get(index);
  if (!b) return Report("Trying to save non-existing background bitmap.");
  if (!*fileName) return Report("Trying to save background bitmap to empty image file name.");
  const CBitmap32* bitmap = b->Bitmap();
  int bytes = 0;
  const uint32_t* pixels = bitmap ? bitmap->GetData(&bytes) : nullptr;
  if (!pixels || bitmap->GetWidth() < 1 || bitmap->GetHeight() < 1) {
    Log("background_save() failed - no bitmap data available\n");
    return;
  }
  // The bitmap's own size, which is the background's.
  const std::vector<uint8_t> rgba = Image_ArgbToRgba(pixels,
                                                     size_t(bitmap->GetWidth()) * size_t(bitmap->GetHeight()));
  write_png_file(fileName, rgba.data(), bitmap->GetWidth(), bitmap->GetHeight());
}

const NamedBuiltin kBackgroundBuiltins[] = {
    Bind<BackgroundName>("background_name"),
    Bind<BackgroundExists>("background_exists"),
    Bind<BackgroundName>("background_get_name"),
    Bind<BackgroundValue<&CBackgroundImage::GetWidth>>("background_get_width"),
    Bind<BackgroundValue<&CBackgroundImage::GetHeight>>("background_get_height"),
    Bind<BackgroundValue<&CBackgroundImage::GetTransparent>>("background_get_transparent"),
    Bind<BackgroundValue<&CBackgroundImage::GetSmooth>>("background_get_smooth"),
    Bind<BackgroundValue<&CBackgroundImage::GetPreload>>("background_get_preload"),
    Bind<BackgroundSetAlphaFromBackground>("background_set_alpha_from_background"),
    Bind<BackgroundCreateColour>("background_create_color"),
    Bind<BackgroundCreateFromScreen>("background_create_from_screen"),
    Bind<BackgroundCreateFromSurface>("background_create_from_surface"),
    Bind<BackgroundCreateGradient>("background_create_gradient"),
    Bind<AddBackground>("background_add_background"),
    Bind<ReplaceBackground>("background_replace_background"),
    Bind<BackgroundDelete>("background_delete"),
    Bind<BackgroundDuplicate>("background_duplicate"),
    Bind<BackgroundAssign>("background_assign"),
    Bind<BackgroundSave>("background_save"),
};

}  // namespace

std::span<const NamedBuiltin> Background_Builtins() { return kBackgroundBuiltins; }
