// draw_highscore: the high-score table drawn in the current font, colour and
// alignment, names on the left and scores ending at the right edge. It
// belongs to the "Interaction.." group, which takes it from here.

#include <string>

#include "draw/draw_builtins.h"
#include "draw/text.h"
#include "files/high_score.h"
#include "script/bind.h"

namespace {

void DrawHighscore(double x1, double y1, double x2, double y2) {
  const int left = Real_RoundToInt32(x1);
  const int top = Real_RoundToInt32(y1);
  const int width = Real_RoundToInt32(x2 - x1);
  const int rowHeight = Real_RoundToInt32((y2 - y1) / 10.0);
  for (int place = 1; place <= kHighScorePlaces; ++place) {
    const HighScoreEntry* entry = HighScore_At(place);
    const float y = float(top + (place - 1) * rowHeight);
    Text_Draw(float(left), y, entry->name.c_str(), -1, -1);
    const std::string score = std::to_string(entry->score);
    Text_Draw(float(left + width - Text_Width(score.c_str(), -1, -1)), y, score.c_str(), -1, -1);
  }
}

const NamedBuiltin kHighScoreDraw[] = {Bind<DrawHighscore>("draw_highscore")};

}  // namespace

std::span<const NamedBuiltin> Draw_HighScoreBuiltins() { return kHighScoreDraw; }
