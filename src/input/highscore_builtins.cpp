// The high-score built-ins of the "Interaction.." group. No table window
// exists on this platform: the display settings are only stored, and showing
// the table only clears the input, as closing the window would.

#include <string>

#include "core/run_state.h"
#include "files/high_score.h"
#include "input/input.h"
#include "input/input_builtins.h"
#include "script/bind.h"
#include "script/console.h"
#include "script/errors.h"

namespace {

using arg::HalfFlag;
using arg::Rounded;
// An argument the platform has no use for.
using arg::Unused;

// The place, or 0 after reporting one outside the table.
int Place(const char* builtin, int place) {
  // Places count from 1, which leaves 0 free to tell the callers that there is no such place.
  if (place >= 1 && place <= kHighScorePlaces) return place;
  const std::string message = std::string(builtin) + ": there is no place " + std::to_string(place) +
                              " in the high-score table (places 1 to 10)";
  Error_ReportRuntime(ErrorSeverity::kError, message.c_str());
  return 0;
}

void Show(Unused) { IO_Clear(); }

void ShowExt(Unused, Rounded backgroundImage, HalfFlag border, Rounded newColour, Rounded otherColour,
             const char* font, Rounded fontSize) {
  // The record is shared with the setters below, so these values outlast the call. The caption,
  // the two texts and the background field keep what SetStrings and SetColours stored.
  HighScoreDisplay& d = HighScore_Display();
  d.backgroundImage = backgroundImage;
  d.border = border;
  d.newColour = newColour;
  d.otherColour = otherColour;
  d.font = font;
  d.fontSize = fontSize;
  IO_Clear();
}

void SetBackground(Rounded image) { HighScore_Display().backgroundImage = image; }
void SetBorder(HalfFlag border) { HighScore_Display().border = border; }

// The font and size are stored before the console line is printed; the third argument is dropped.
void SetFont(const char* font, Rounded size, Unused) {
  HighScore_Display().font = font;
  HighScore_Display().fontSize = size;
  g_OutputConsole->Output("Function F_HighscoreSetFont has no implementation.\n\n");
}

void SetStrings(const char* caption, const char* nobody, const char* closingHint) {
  HighScoreDisplay& d = HighScore_Display();
  d.caption = caption;
  d.nobody = nobody;
  d.closingHint = closingHint;
}

void SetColours(Rounded background, Rounded newColour, Rounded otherColour) {
  HighScoreDisplay& d = HighScore_Display();
  d.background = background;
  d.newColour = newColour;
  d.otherColour = otherColour;
}

void AddCurrent() {
  // The run's current score is entered under a fixed name, as the script passes none.
  HighScore_Add("DEFAULT", g_Run.score);
  IO_Clear();
}

int32_t Value(Rounded place) {
  const int p = Place("highscore_value", place);
  // After a reported bad place the answer is 0, and HighScore_At is not called with it.
  return p ? HighScore_At(p)->score : 0;
}

const char* Name(Rounded place) {
  const int p = Place("highscore_name", place);
  // No copy is made here: the pointer leads into the entry's own text and holds no longer than
  // that name stays unchanged.
  return p ? HighScore_At(p)->name.c_str() : "";
}

// highscore_add spells out its parameter types so that the score arrives through Rounded.
const NamedBuiltin kHighScoreBuiltins[] = {
    Bind<Show>("highscore_show"),
    Bind<SetBackground>("highscore_set_background"),
    Bind<SetBorder>("highscore_set_border"),
    Bind<SetFont>("highscore_set_font"),
    Bind<SetStrings>("highscore_set_strings"),
    Bind<SetColours>("highscore_set_colors"),
    Bind<ShowExt>("highscore_show_ext"),
    Bind<HighScore_Clear>("highscore_clear"),
    BindAs<HighScore_Add, const char*, Rounded>("highscore_add"),
    Bind<AddCurrent>("highscore_add_current"),
    Bind<Value>("highscore_value"),
    Bind<Name>("highscore_name"),
};

}  // namespace

std::span<const NamedBuiltin> Input_HighScoreBuiltins() { return kHighScoreBuiltins; }
