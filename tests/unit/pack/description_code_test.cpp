// The code a description gives over several lines (blocks up to END) as the
// compile check and the container receive it, and the shaders' names as
// constants of the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "pack.h"
#include "source_check.h"
#include "unit/container_bytes.h"

namespace description_code_test {

using testbytes::Body;
using testbytes::Bytes;
using testbytes::Rd32;
using testbytes::Str;
using Constants = std::vector<std::pair<std::string, std::string>>;

twpack::DescriptionCode Collected(const std::string& text) {
  twpack::DescriptionCode code;
  twpack::BuildFromDescription(text, {}, &code);
  return code;
}

// The OPTN chunk's constant list: 35 words, the count, then name and value
// references.
Constants OptnConstants(const Bytes& b) {
  const size_t optn = Body(b, "OPTN");
  Constants out(Rd32(b, optn + 4 * 35));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = {Str(b, Rd32(b, optn + 4 * (36 + 2 * i))), Str(b, Rd32(b, optn + 4 * (37 + 2 * i)))};
  return out;
}

TEST(DescriptionCodeBlocks, LinesAreTakenAsTheyAreUpToEnd) {
  const twpack::DescriptionCode code = Collected("GEN8\n"
                                                 "OBJECT \"o\"\n"
                                                 "  EVENT ev_create 0\n"
                                                 "    s = \"a # b\"; // \"quoted\" \\n\r\n"
                                                 "\n"
                                                 "    t = 1;\n"
                                                 "   END  \n"
                                                 "END\n");
  ASSERT_EQ(code.sources.size(), 1u);
  EXPECT_EQ(code.sources[0].text, "    s = \"a # b\"; // \"quoted\" \\n\n\n    t = 1;");
  EXPECT_EQ(code.sources[0].line, 3);
  EXPECT_EQ(code.sources[0].place.first_line, 4);  // errors point at the description's lines
}

TEST(DescriptionCodeBlocks, EveryPlaceOfCodeTakesABlock) {
  const twpack::DescriptionCode code = Collected(
      "GEN8\n"
      "SCRIPT \"s\"\n  return 1;\nEND\n"
      "OBJECT \"o\"\n  EVENT ev_step 0\n    a = 1;\n  END\n  ACTION text\n    b = 2;\n  END\nEND\n"
      "TIMELINE \"t\"\n  MOMENT 3\n    c = 3;\n  END\nEND\n"
      "ROOM \"r\" text\n  d = 4;\nEND\n  INSTANCE object=0 text\n    e = 5;\n  END\nEND\n");
  std::vector<std::string> texts;
  for (const twpack::SourceText& s : code.sources) texts.push_back(s.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"  return 1;", "    a = 1;", "    c = 3;", "  d = 4;", "    e = 5;"}));
  ASSERT_EQ(code.unrun.size(), 1u);  // the ACTION's block, which the runner never runs
  EXPECT_EQ(code.unrun[0].text, "    b = 2;");
}

TEST(DescriptionCodeBlocks, AnEmptyBlockIsNoCode) {
  const Bytes b = twpack::BuildFromDescription("SCRIPT \"a\"\nEND\nSCRIPT \"b\"\n\nEND\n");
  const size_t scpt = Body(b, "SCPT");
  EXPECT_EQ(Rd32(b, Rd32(b, scpt + 4) + 4), 0u);          // the null text
  EXPECT_EQ(Str(b, Rd32(b, Rd32(b, scpt + 8) + 4)), "");  // one blank line
}

TEST(DescriptionShaderNames, EachPresentShaderIsAConstantBeforeTheGamesOwn) {
  const std::string shaders = "SHADER none\nSHADER \"sh_a\" vertex=\"v\" pixel=\"p\"\nSHADER \"not a name\"\n"
                              "SHADER \"c_red\"\nSHADER \"sh_a\"\nSHADER \"sh_b\"\n";
  // The runner numbers the shaders present: sh_a 0, sh_b 4. Names no
  // constant can have, engine constants and a second shader of a name are
  // left out.
  const Constants expected = {{"sh_a", "0"}, {"sh_b", "4"}, {"LIVES", "3"}};
  const Bytes b = twpack::BuildFromDescription("OPTN const.LIVES=\"3\"\n" + shaders);
  EXPECT_EQ(OptnConstants(b), expected);
  EXPECT_EQ(Collected("OPTN const.LIVES=\"3\"\n" + shaders).constants, expected);
  // Without an OPTN line the game gets one; a fixture's own count stays.
  EXPECT_EQ(OptnConstants(twpack::BuildFromDescription(shaders)), (Constants{{"sh_a", "0"}, {"sh_b", "4"}}));
  const Bytes fixture = twpack::BuildFromDescription("OPTN const_count=7\n" + shaders);
  EXPECT_EQ(Rd32(fixture, Body(fixture, "OPTN") + 4 * 35), 7u);
  // No shader, no chunk added.
  const std::vector<std::string> tags = testbytes::Tags(twpack::BuildFromDescription("SHADER none\n"));
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "OPTN"), 0);
}

}  // namespace description_code_test
