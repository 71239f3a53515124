// The font family of the resource group: they convert their arguments and
// ask the font table.
#include <string>

#include "draw/fonts.h"
#include "script/bind.h"
#include "script/errors.h"
#include "sprites/sprites.h"

namespace {

using arg::HalfFlag;
using arg::Rounded;

// A missing font gives an empty string without a report. Nothing is copied here: the characters
// belong to the string GetName() gives, so the pointer should not be kept beyond the font's life.
const char* FontGetFontName(Rounded font) {
  const CFontTW* f = Font_Get(font);
  return f ? f->GetName().c_str() : "";
}
// The numeric queries answer -1 for a missing font and report no error, so a script can use them
// on an index it is unsure of.
int32_t FontGetSize(Rounded font) {
  const CFontTW* f = Font_Get(font);
  return f ? f->GetSize() : -1;
}
// Three answers are possible: 1 for bold, 0 for not bold and -1 for no such font. FontGetItalic
// works the same way.
int32_t FontGetBold(Rounded font) {
  const CFontTW* f = Font_Get(font);
  return f ? (f->GetBold() ? 1 : 0) : -1;
}
int32_t FontGetItalic(Rounded font) {
  const CFontTW* f = Font_Get(font);
  return f ? (f->GetItalic() ? 1 : 0) : -1;
}
int32_t FontGetFirst(Rounded font) {
  const CFontTW* f = Font_Get(font);
  return f ? f->GetFirst() : -1;
}
int32_t FontGetLast(Rounded font) {
  const CFontTW* f = Font_Get(font);
  return f ? f->GetLast() : -1;
}

// A missing sprite or font is reported and gives 0.
bool FontSpriteExists(int32_t sprite) {
  // The callers ask this before touching the font table, so a bad sprite index adds no font.
  if (Sprite_Exists(sprite)) return true;
  Error_ReportRuntime(ErrorSeverity::kError, "Trying to create font from non-existing sprite.");
  return false;
}

// Characters are given by the first code here; FontAddSpriteExt takes them as a string instead.
// The separation is rounded, so fractions of a pixel are lost.
int32_t FontAddSprite(Rounded sprite, Rounded first, HalfFlag proportional, Rounded separation) {
  return FontSpriteExists(sprite) ? Font_AddSprite(sprite, first, proportional, separation) : 0;
}

int32_t FontAddSpriteExt(Rounded sprite, const char* characters, HalfFlag proportional, Rounded separation) {
  return FontSpriteExists(sprite) ? Font_AddSpriteExt(sprite, characters, proportional, separation) : 0;
}

// False can mean a missing font, which is reported here, or a refusal by Font_Replace, whose
// result is passed on unchanged.
bool FontReplace(Rounded font, const char* name, Rounded size, HalfFlag bold, HalfFlag italic, Rounded first,
                 Rounded last) {
  if (!Font_Exists(font)) {
    Error_ReportRuntime(ErrorSeverity::kError, "Trying to replace non-existing font.");
    return false;
  }
  return Font_Replace(font, name, size, bold, italic, first, last);
}

// The font, then the sprite; true when both exist (the first missing one is
// reported).
bool ReplaceSpriteChecks(int32_t font, int32_t sprite) {
  // The font is tested first, so when both indices are bad the script sees one error, about the
  // font.
  if (!Font_Exists(font)) {
    Error_ReportRuntime(ErrorSeverity::kError, "Trying to replace non-existing font.");
    return false;
  }
  if (!Sprite_Exists(sprite)) {
    Error_ReportRuntime(ErrorSeverity::kError, "Trying to replace font from non-existing sprite.");
    return false;
  }
  return true;
}

// The && keeps Font_ReplaceSprite from running unless both checks pass, so a failed check leaves
// the existing font as it was.
bool FontReplaceSprite(Rounded font, Rounded sprite, Rounded first, HalfFlag proportional, Rounded separation) {
  return ReplaceSpriteChecks(font, sprite) && Font_ReplaceSprite(font, sprite, first, proportional, separation);
}

bool FontReplaceSpriteExt(Rounded font, Rounded sprite, const char* characters, HalfFlag proportional,
                          Rounded separation) {
  return ReplaceSpriteChecks(font, sprite) &&
         Font_ReplaceSpriteExt(font, sprite, characters, proportional, separation);
}

// Deleting a font that is already gone is a reported error, so the second of two deletes of the
// same index returns false.
bool FontDelete(Rounded font) {
  if (!Font_Exists(font)) {
    Error_ReportRuntime(ErrorSeverity::kError, "Trying to delete non-existing font.");
    return false;
  }
  return Font_Delete(font);
}

}  // namespace

// font_name and font_get_name are the same function, and unlike font_get_fontname they go straight
// to the font table. font_exists is bound directly too, so asking about a missing font raises none
// of the errors above. The array is static, so its entries outlive this call.
void Font_RegisterResourceFunctions() {
  static const NamedBuiltin kFamily[] = {
      BindAs<Font_GetName, Rounded>("font_name"),
      BindAs<Font_Exists, Rounded>("font_exists"),
      BindAs<Font_GetName, Rounded>("font_get_name"),
      Bind<FontGetFontName>("font_get_fontname"),
      Bind<FontGetSize>("font_get_size"),
      Bind<FontGetBold>("font_get_bold"),
      Bind<FontGetItalic>("font_get_italic"),
      Bind<FontGetFirst>("font_get_first"),
      Bind<FontGetLast>("font_get_last"),
      BindAs<Font_Add, const char*, Rounded, HalfFlag, HalfFlag, Rounded, Rounded>("font_add"),
      Bind<FontReplace>("font_replace"),
      Bind<FontAddSprite>("font_add_sprite"),
      Bind<FontAddSpriteExt>("font_add_sprite_ext"),
      Bind<FontReplaceSprite>("font_replace_sprite"),
      Bind<FontReplaceSpriteExt>("font_replace_sprite_ext"),
      Bind<FontDelete>("font_delete"),
  };
  BuiltinFamily_Register(kFamily);
}
