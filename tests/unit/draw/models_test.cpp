// Models: commands appended by the built-ins, the text form written and read
// back (damaged files included), and drawing through recorders on the
// recording device.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "draw/d3d_builtins.h"
#include "draw/d3d_primitives.h"
#include "draw/draw.h"
#include "draw/draw_state.h"
#include "draw/models.h"
#include "script/errors.h"
#include "script/function_registry.h"
#include "script/value.h"
#include "unit/graphics/graphics_fixture.h"

namespace models_test {

using V = VertexPosNormalColourUV;
using Op = gfx::RecordingDevice::Op;

// Fixture that drives the model built-ins through the function registry, as a script would, and
// inspects the result through Model_Get and the recording device's log. Models, builder and draw
// state outlive a test, so they are reset on both sides of each one.
class Models : public TexturedGraphicsTest {
 protected:
  // The base sets up first because the rest works on its device. Freeing the models makes ids
  // start at 0 again, which tests rely on when they expect id 0 or "model 0" in a message. White
  // is the colour that vertices without one of their own are recorded in.
  void SetUp() override {
    TexturedGraphicsTest::SetUp();
    // DrawnVertices reads the bytes kept with each draw, so capturing must be on before anything
    // is drawn.
    device.captureVertices = true;
    Init3DFunctions();
    DrawState_Reset();
    D3D_BuilderReset();
    Model_FreeAll();
    Draw_SetColour(0xFFFFFF);
  }
  // Runs in the reverse order of SetUp: the models and their recordings go while the device is
  // still there, and the base is torn down last.
  void TearDown() override {
    Model_FreeAll();
    D3D_BuilderReset();
    DrawState_Reset();
    TexturedGraphicsTest::TearDown();
  }

  // Calls a built-in by its script name with numbers only and returns its result as a number. The
  // name is looked up on every call, and an unknown one fails the test with that name in the
  // message.
  static double Call(const char* name, std::initializer_list<double> args = {}) {
    const int index = FunctionRegistry_Find(name);
    EXPECT_GE(index, 0) << name;
    std::vector<ScriptValue> values(args.size());
    size_t i = 0;
    for (double a : args) values[i++].real = a;
    ScriptValue result;
    FunctionRegistry_Call(index, nullptr, nullptr, &result, int(values.size()), values.data());
    return result.Real();
  }

  // Builds the line SaveText is expected to write: the kind, then ten values, each a space and a
  // field at least ten wide with four decimals. Values not given are padded as zeros, so Line(0,
  // {4}) still has ten columns.
  static std::string Line(int kind, std::initializer_list<double> values) {
    std::string out = std::to_string(kind);
    char text[64];
    size_t n = 0;
    for (double v : values) {
      std::snprintf(text, sizeof text, " %10.4f", v);
      out += text;
      ++n;
    }
    for (; n < 10; ++n) out += "     0.0000";
    return out + "\r\n";
  }

  // The result of LoadText is dropped here, so a text that fails to load shows up only as a model
  // without the expected commands.
  static C3DModel Loaded(const std::string& text) {
    C3DModel m;
    m.LoadText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return m;
  }

  // A point list of one point at (x, 0, 0).
  static void Points(int m, double x) {
    // Begin, vertex and end add three commands to the model; nothing reaches the device until the
    // model is drawn.
    Call("d3d_model_primitive_begin", {double(m), gfx::Prim_PointList});
    Call("d3d_model_vertex", {double(m), x, 0, 0});
    Call("d3d_model_primitive_end", {double(m)});
  }

  // Joins the vertices of all draws logged since the last ClearLog, in draw order. The batch is
  // flushed first, since vertices still waiting in it are in no logged draw yet.
  std::vector<V> DrawnVertices() {
    VertexBatch_Flush();
    std::vector<V> out;
    for (const auto& d : device.Draws()) {
      const size_t n = d.vertices.size() / sizeof(V);
      const size_t at = out.size();
      // Grows by whole vertices and copies the bytes behind those of earlier draws; the bytes are
      // taken to be in the V layout, which holds for model draws.
      out.resize(at + n);
      std::memcpy(out.data() + at, d.vertices.data(), n * sizeof(V));
    }
    return out;
  }
};

// Pins the saved text byte for byte: version 100, the command count, then one line for each
// command, all ending in CR LF.
TEST_F(Models, TheTextFormHasAFixedWidthLinePerCommand) {
  const int m = int(Call("d3d_model_create"));
  Call("d3d_model_vertex_colour", {double(m), 1, 2, 3, 0x0000FF, 0.5});
  // The last two arguments are integers in the model: 0.5 is stored as 1 and 7.4 as 7, as the
  // expected line shows.
  Call("d3d_model_cylinder", {double(m), 0, 0, 0, 10, 20, 30, 1, 2, 0.5, 7.4});
  Call("d3d_model_primitive_begin", {double(m), 4});
  Call("d3d_model_vertex", {double(m), -1234.56789, 0.00005, 1e6});
  // The odd vertex values pass through float first because the model keeps floats, and rounding to
  // four decimals must start from the same number. 1e6 prints as 1000000.0000, wider than its ten
  // columns; the leading space still separates it.
  const std::string want = "100\r\n4\r\n" + Line(3, {1, 2, 3, 255, 0.5}) +
                           Line(11, {0, 0, 0, 10, 20, 30, 1, 2, 1, 7}) + Line(0, {4}) +
                           Line(2, {double(-1234.56789f), double(0.00005f), 1e6});
  EXPECT_EQ(Model_Get(m)->SaveText(), want);
  // Read back: the same commands, integers as integers.
  const C3DModel back = Loaded(want);
  // A fatal check, because the lines below index into the commands.
  ASSERT_EQ(back.Commands().size(), 4u);
  // Which slots are integers depends on the kind: slot 3 is the colour of a kind 3 vertex, while
  // slots 8 and 9 are the two integers of a kind 11 cylinder.
  EXPECT_EQ(back.Commands()[0].values[3].i, 255);
  EXPECT_EQ(back.Commands()[1].values[8].i, 1);
  EXPECT_EQ(back.Commands()[1].values[9].i, 7);
  EXPECT_FLOAT_EQ(back.Commands()[1].values[5].f, 30);
  EXPECT_EQ(back.SaveText(), want);
}

TEST_F(Models, DamagedFilesAreReadAsFarAsTheyGoAndNeverPastTheirLines) {
  struct Case {
    const char* what;
    std::string text;
    bool result;
    std::vector<int> kinds;
  };
  // Only a wrong or absent version makes the load fail; a missing, zero or negative count gives an
  // empty model, and a count too large ends with the text. The string holding a NUL needs its
  // length of 19 given, and its literal is split after \0 so that the 6 that follows is not read
  // as part of the escape.
  const Case cases[] = {
      {"wrong version", "101\n1\n2 1 2 3\n", false, {}},
      {"empty", "", false, {}},
      {"no count", "100", true, {}},
      {"count 0", "100\n0\n2 1 1 1\n", true, {}},
      {"negative count", "100\n-5\n2 1 1 1\n", true, {}},
      {"a count far past the lines", "100\n99999999999999\n2 1 2 3\n14 0 0\n", true, {2, 14}},
      {"fewer lines than counted", "100\r\n3\r\n1\r\n", true, {1}},
      {"LF, CR, NUL and blank lines between",
       std::string("\r\n100\r\r\n2\n\n\0"
                   "6 1\r15\n",
                   19),
       true,
       {6, 15}},
      {"an unparsable line keeps the one before", "100\n2\n3 1 2 3 255 1\nxyz\n", true, {3, 3}},
      {"kinds no model writes", "100\n3\n-4 1\n99 2\n7\n", true, {-4, 99, 7}},
  };
  for (const Case& c : cases) {
    C3DModel m;
    m.Add(ModelCommand{});  // whatever was there goes
    // Checked together with the kinds below, this also shows that a failed load empties the model
    // instead of leaving the old command in place.
    EXPECT_EQ(m.LoadText(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size()), c.result) << c.what;
    std::vector<int> kinds;
    for (const ModelCommand& cmd : m.Commands()) kinds.push_back(cmd.kind);
    EXPECT_EQ(kinds, c.kinds) << c.what;
  }
  // Values a line leaves out keep the line before's.
  const C3DModel m = Loaded("100\n2\n5 1 2 3 4 5 65280 0.5\n4 7 8\n");
  // The second line gives only 7 and 8, so slots 2 onwards come from the first: 3, 4, 5, 65280 and
  // 0.5.
  ASSERT_EQ(m.Commands().size(), 2u);
  EXPECT_FLOAT_EQ(m.Commands()[1].values[0].f, 7);
  EXPECT_FLOAT_EQ(m.Commands()[1].values[2].f, 3);
  EXPECT_FLOAT_EQ(m.Commands()[1].values[4].f, 5);
  // The carried value is the number, not its stored form: 65280 is an integer colour in kind 5,
  // yet kind 4 gets it as the float 65280.
  EXPECT_FLOAT_EQ(m.Commands()[1].values[5].f, 65280);
  // Integers out of range or NaN saturate instead of overflowing.
  const C3DModel big = Loaded("100\n2\n11 0 0 0 1 1 1 1 1 1e30 -1e30\n3 0 0 0 nan 1\n");
  ASSERT_EQ(big.Commands().size(), 2u);
  EXPECT_EQ(big.Commands()[0].values[8].i, INT32_MAX);
  EXPECT_EQ(big.Commands()[0].values[9].i, INT32_MIN);
  // NaN has no nearest end of the range to go to, so it becomes 0.
  EXPECT_EQ(big.Commands()[1].values[3].i, 0);
}

TEST_F(Models, IdsReuseTheFirstEmptySlotAndBadIdsDoNothing) {
  EXPECT_EQ(Call("d3d_model_create"), 0);
  EXPECT_EQ(Call("d3d_model_create"), 1);
  EXPECT_EQ(Call("d3d_model_create"), 2);
  // Freed as 1, then 0, so reuse by most recent release would hand out 1 first; the lowest empty
  // slot gives 0, then 1.
  Call("d3d_model_destroy", {1});
  Call("d3d_model_destroy", {0});
  EXPECT_EQ(Call("d3d_model_create"), 0);
  EXPECT_EQ(Call("d3d_model_create"), 1);
  // Ids 0 to 2 are live here. 2.6 would hit model 2 if it were cut down, but rounds to 3, just
  // past the table; the values of 1e12 do not fit a 32-bit integer at all.
  for (double id : {-1.0, 2.6, 1e12, -1e12}) {
    Call("d3d_model_block", {id, 0, 0, 0, 1, 1, 1, 1, 1});
    Call("d3d_model_draw", {id, 0, 0, 0, -1});
    Call("d3d_model_clear", {id});
    Call("d3d_model_destroy", {id});
  }
  // Still three slots: none of the bad ids made the table grow.
  EXPECT_EQ(Model_TableSize(), 3);
  EXPECT_TRUE(Model_Get(0)->Commands().empty());
  EXPECT_EQ(device.CountOf(Op::DrawPrimitive), 0u);
}

TEST_F(Models, ADrawReplaysOnceAndLaterDrawsOnlyResendTheBuffers) {
  const int m = int(Call("d3d_model_create"));
  // Together the commands cover triangles, lines and points, so the replay has to fill one buffer
  // of each sort.
  Call("d3d_model_block", {double(m), 0, 0, 0, 1, 1, 1, 1, 1});
  Call("d3d_model_primitive_begin", {double(m), gfx::Prim_LineStrip});
  for (int i = 0; i < 3; ++i) Call("d3d_model_vertex", {double(m), double(i), 0, 0});
  Call("d3d_model_primitive_end", {double(m)});
  Call("d3d_model_primitive_begin", {double(m), gfx::Prim_PointList});
  Call("d3d_model_vertex", {double(m), 9, 9, 9});
  Call("d3d_model_primitive_end", {double(m)});
  Call("d3d_model_draw", {double(m), 10, 20, 30, -1});
  VertexBatch_Flush();
  // One draw for each topology: the block's six faces give 12 triangles, and the strip of three
  // points becomes a list of two lines.
  ASSERT_EQ(device.Draws().size(), 3u);
  EXPECT_EQ(device.Draws()[0].type, gfx::Prim_TriangleList);
  EXPECT_EQ(device.Draws()[0].primitiveCount, 12);
  EXPECT_EQ(device.Draws()[1].type, gfx::Prim_LineList);
  EXPECT_EQ(device.Draws()[1].primitiveCount, 2);
  EXPECT_EQ(device.Draws()[2].type, gfx::Prim_PointList);
  const size_t created = device.CountOf(Op::CreateVertexBuffer);
  EXPECT_EQ(created, 3u);
  // The world matrix moved the model there and came back afterwards.
  Matrix world;
  // Row 3 of the matrix holds the translation, so its first entry would still be 10 if the draw
  // had left the model's offset in place.
  Matrix_Get(MATRIX_WORLD, &world);
  EXPECT_EQ(world.m[3][0], 0);

  // With the log cleared, the counts below belong to the second draw alone. Its different position
  // does not matter to the recording, since the offset lives in the world matrix.
  device.ClearLog();
  Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
  VertexBatch_Flush();
  EXPECT_EQ(device.Draws().size(), 3u);
  EXPECT_EQ(device.CountOf(Op::CreateVertexBuffer), 0u);
  EXPECT_EQ(Model_Get(m)->Recorders().size(), 1u);
}

// What the model is now draws, whatever was drawn of it before.
TEST_F(Models, AnyChangeToADrawnModelIsDrawnByTheNextDraw) {
  std::vector<uint32_t> px(16, 0xFFFFFFFFu);
  const int t = Texture_AddFromPixels(4, 4, px.data(), px.size() * 4);
  // Kind 0 with value 1 begins a point list, kind 2 is the vertex at 7, 7, 7 and kind 1 ends it.
  const std::string file = "100\n3\n0 1\n2 7 7 7\n1\n";
  struct Case {
    const char* what;
    std::function<void(int)> change;
    std::vector<float> pointsX;
  };
  // Each change is paired with the x of every point that must be drawn afterwards, in order;
  // adding keeps the old point, while clearing and loading lose it.
  const Case cases[] = {
      {"a point added", [](int m) { Points(m, 5); }, {1, 5}},
      {"cleared and refilled",
       [](int m) {
         Call("d3d_model_clear", {double(m)});
         Points(m, 3);
       },
       {3}},
      {"loaded anew",
       [&file](int m) { Model_Get(m)->LoadText(reinterpret_cast<const uint8_t*>(file.data()), file.size()); },
       {7}},
  };
  for (const Case& c : cases) {
    const int m = int(Call("d3d_model_create"));
    Points(m, 1);
    // Two texture values leave two recordings, so a change that dropped only the latest would be
    // caught by the other.
    for (double texture : {-1.0, double(t)}) Call("d3d_model_draw", {double(m), 0, 0, 0, texture});
    c.change(m);
    // Checked before drawing again: the recordings go at the change itself, not at the next draw.
    EXPECT_TRUE(Model_Get(m)->Recorders().empty()) << c.what;
    for (double texture : {-1.0, double(t)}) {
      device.ClearLog();
      Call("d3d_model_draw", {double(m), 0, 0, 0, texture});
      std::vector<float> xs;
      for (const V& v : DrawnVertices()) xs.push_back(v.x);
      EXPECT_EQ(xs, c.pointsX) << c.what << " texture " << texture;
    }
  }
}

// Each texture value keeps a recording; past the most a model keeps, the
// one drawn longest ago goes, and drawing it again records it again.
TEST_F(Models, RecordingsAreBoundedAndTheLeastRecentlyDrawnGoesFirst) {
  // The texture numbers in this test serve only as keys; a recording is kept for a value whether
  // or not a texture of that number exists.
  const int m = int(Call("d3d_model_create"));
  Call("d3d_model_floor", {double(m), 0, 0, 0, 1, 1, 0, 1, 1});
  // Lists the texture keys in the order the model holds its recordings, the most recently drawn at
  // the front.
  auto keys = [m] {
    std::vector<int32_t> out;
    for (const auto& r : Model_Get(m)->Recorders()) out.push_back(r->textureKey);
    return out;
  };
  const int n = int(kModelMaxRecordings);
  // Fills the model exactly to its bound, with keys 1000 to 1000 + n - 1 and 1000 the oldest until
  // it is drawn again.
  for (int t = 0; t < n; ++t) Call("d3d_model_draw", {double(m), 0, 0, 0, double(1000 + t)});
  Call("d3d_model_draw", {double(m), 0, 0, 0, 1000});  // now the most recent
  device.ClearLog();
  // One key more than fits: 5000 takes the front, 1000 moves to second place, and 1001 is now the
  // oldest and is dropped.
  Call("d3d_model_draw", {double(m), 0, 0, 0, 5000});
  ASSERT_EQ(Model_Get(m)->Recorders().size(), kModelMaxRecordings);
  const std::vector<int32_t> kept = keys();
  EXPECT_EQ(kept.front(), 5000);
  EXPECT_EQ(kept[1], 1000);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), 1001), 0);  // drawn longest ago
  // Only the new key is recorded, and a floor is a single triangle list, hence one buffer.
  EXPECT_EQ(device.CountOf(Op::CreateVertexBuffer), 1u);
  // Thousands of texture values later it is still the same few.
  for (int t = 0; t < 5000; ++t) Call("d3d_model_draw", {double(m), 0, 0, 0, double(t)});
  EXPECT_EQ(Model_Get(m)->Recorders().size(), kModelMaxRecordings);
  EXPECT_EQ(keys().front(), 4999);
  // An evicted value draws the same vertices as before.
  device.ClearLog();
  Call("d3d_model_draw", {double(m), 0, 0, 0, 1000});
  // A floor is two triangles, so six vertices.
  EXPECT_EQ(DrawnVertices().size(), 6u);
}

TEST_F(Models, EachTextureKeepsARecorderAndRecolouringTouchesOnlyItsOwn) {
  std::vector<uint32_t> px(16, 0xFFFFFFFFu);
  const int a = Texture_AddFromPixels(4, 4, px.data(), px.size() * 4);
  const int b = Texture_AddFromPixels(4, 4, px.data(), px.size() * 4);
  const int m = int(Call("d3d_model_create"));
  // The first and third vertices take the current colour, the middle one brings its own; the
  // checks below tell the two sorts apart.
  Call("d3d_model_primitive_begin", {double(m), gfx::Prim_TriangleList});
  Call("d3d_model_vertex", {double(m), 0, 0, 0});
  Call("d3d_model_vertex_colour", {double(m), 1, 0, 0, 0x00FF00, 1});
  Call("d3d_model_vertex", {double(m), 0, 1, 0});
  Call("d3d_model_primitive_end", {double(m)});
  Call("d3d_model_draw", {double(m), 0, 0, 0, double(a)});
  Call("d3d_model_draw", {double(m), 0, 0, 0, double(b)});
  ASSERT_EQ(Model_Get(m)->Recorders().size(), 2u);
  EXPECT_EQ(Model_Get(m)->Recorders().front()->textureKey, b);
  VertexBatch_Flush();
  EXPECT_EQ(device.Draws()[0].texture, Texture_GetD3D(a)->texture);
  EXPECT_EQ(device.Draws()[1].texture, Texture_GetD3D(b)->texture);

  device.ClearLog();
  // Script colours carry red in the low byte, so 0x0000FF reaches the vertices as 0xFFFF0000 in
  // alpha, red, green, blue order.
  Draw_SetColour(0x0000FF);
  Call("d3d_model_draw", {double(m), 0, 0, 0, double(a)});
  const std::vector<V> v = DrawnVertices();
  ASSERT_EQ(v.size(), 3u);
  // The recording for a was made in white, so its unfixed vertices must have been rewritten to red
  // without recording again.
  EXPECT_EQ(v[0].colour, 0xFFFF0000u);
  EXPECT_EQ(v[1].colour, 0xFF01FF00u);  // its own colour, marked in red
  EXPECT_EQ(v[2].colour, 0xFFFF0000u);
  // The one drawn last comes first.
  const CGraphicsRecorder& ra = *Model_Get(m)->Recorders().front();
  // Recorder b has not been drawn since the colour changed, so it still has the white of SetUp,
  // held as 0xFFFFFFFE with the lowest bit of blue cleared. It is recoloured only when it is
  // itself drawn.
  const CGraphicsRecorder& rb = *Model_Get(m)->Recorders().back();
  EXPECT_EQ(ra.textureKey, a);
  EXPECT_EQ(ra.colourKey, 0xFFFF0000u);
  EXPECT_EQ(rb.colourKey, 0xFFFFFFFEu);
  EXPECT_EQ(rb.Triangles().vertices[0].colour, 0xFFFFFFFEu);
}

TEST_F(Models, AModelOfOwnColoursOnlyKeepsNoColourKey) {
  const int m = int(Call("d3d_model_create"));
  Call("d3d_model_primitive_begin", {double(m), gfx::Prim_PointList});
  Call("d3d_model_vertex_colour", {double(m), 1, 0, 0, 0x00FF00, 1});
  Call("d3d_model_primitive_end", {double(m)});
  Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
  // A key of 0 means that no vertex follows the current colour, so a colour change leaves nothing
  // to rewrite.
  EXPECT_EQ(Model_Get(m)->Recorders().front()->colourKey, 0u);
}

// A recorder keeps the texture value, not the texture: one freed since
// binds nothing rather than a texture that is gone.
TEST_F(Models, AFreedTextureIsNeverBoundAgainByAnOldRecording) {
  std::vector<uint32_t> px(16, 0xFFFFFFFFu);
  const int t = Texture_AddFromPixels(4, 4, px.data(), px.size() * 4);
  const int m = int(Call("d3d_model_create"));
  Call("d3d_model_floor", {double(m), 0, 0, 0, 1, 1, 0, 1, 1});
  Call("d3d_model_draw", {double(m), 0, 0, 0, double(t)});
  VertexBatch_Flush();
  ASSERT_EQ(device.Draws().size(), 1u);
  const gfx::TextureHandle old = device.Draws()[0].texture;
  // The texture was really bound to begin with; otherwise the 0 expected after the free would
  // prove nothing.
  EXPECT_NE(old, 0u);
  Texture_Free(t);
  device.ClearLog();
  // The model has not changed, so this replays the old recording and has to look the texture up
  // again at draw time.
  Call("d3d_model_draw", {double(m), 0, 0, 0, double(t)});
  VertexBatch_Flush();
  ASSERT_EQ(device.Draws().size(), 1u);
  EXPECT_EQ(device.Draws()[0].texture, 0u);
  // A new texture in the same slot is the one bound.
  const int again = Texture_AddFromPixels(4, 4, px.data(), px.size() * 4);
  // The last check only means something if the new texture took the freed slot, so that the
  // recording's key names it.
  ASSERT_EQ(again, t);
  device.ClearLog();
  Call("d3d_model_draw", {double(m), 0, 0, 0, double(t)});
  VertexBatch_Flush();
  EXPECT_EQ(device.Draws()[0].texture, Texture_GetD3D(again)->texture);
}

TEST_F(Models, ASavedAndLoadedModelRecordsTheSameVertices) {
  const int m = int(Call("d3d_model_create"));
  // The numbers given here survive the text form's four decimals exactly, 0.125 for example, which
  // is what allows the vertices to be compared byte for byte.
  Call("d3d_model_cylinder", {double(m), 0, 0, 0, 10, 10, 5, 2, 1, 1, 9});
  Call("d3d_model_ellipsoid", {double(m), 0, 0, 0, 4, 4, 4, 1, 1, 5});
  Call("d3d_model_primitive_begin", {double(m), gfx::Prim_TriangleFan});
  Call("d3d_model_vertex_normal_texture_colour", {double(m), 0, 0, 0, 0, 0, 1, 0.25, 0.5, 0xABCDEF, 0.5});
  Call("d3d_model_vertex_normal_texture", {double(m), 1, 0, 0, 0, 0, 1, 0.75, 0.5});
  Call("d3d_model_vertex_texture", {double(m), 1, 1, 0, 0.75, 0.125});
  Call("d3d_model_primitive_end", {double(m)});
  Call("d3d_model_draw", {double(m), 0, 0, 0, -1});
  const std::vector<V> first = DrawnVertices();
  device.ClearLog();
  const std::string text = Model_Get(m)->SaveText();
  const int n = int(Call("d3d_model_create"));
  Model_Get(n)->LoadText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // Two shapes, a begin, three vertices and an end.
  EXPECT_EQ(Model_Get(n)->Commands().size(), 7u);
  Call("d3d_model_draw", {double(n), 0, 0, 0, -1});
  const std::vector<V> second = DrawnVertices();
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(V)), 0);
}

TEST_F(Models, HostileStepsAndCountsFromAFileStayBounded) {
  // Each round adds an ellipsoid with the largest step count and a begin whose primitive type is
  // out of range; the header's count is far above the lines present. The model is drawn at once so
  // that its recording can be measured.
  auto load = [](int lines) {
    std::string text = "100\n2147483647\n";
    for (int i = 0; i < lines; ++i) text += "13 0 0 0 1 1 1 1 1 2147483647\n0 1e30\n";
    auto m = std::make_unique<C3DModel>();
    m->LoadText(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    m->Draw(0, 0, 0, 99999999);
    return m;
  };
  // Steps clamp at 128: 64 bands of 129 x 2 vertices, 256 triangles each.
  auto two = load(2);
  // Both rounds load in full, two commands each; the steps are limited when the shape is made, not
  // by refusing the line.
  EXPECT_EQ(two->Commands().size(), 4u);
  EXPECT_EQ(two->Recorders().front()->Triangles().vertices.size(), size_t(2 * 64 * 256 * 3));
  // Past the recorder's limit whole primitives are dropped.
  auto many = load(kModelMaxVertices / (64 * 129 * 2));
  // The model limit counts strip vertices, but the recorder holds three for each triangle. 63
  // ellipsoids count 1,040,256 and load, yet would record 63 x 49,152 = 3,096,576.
  const size_t n = many->Recorders().front()->Triangles().vertices.size();
  EXPECT_LE(n, size_t(kRecorderMaxVertices));
  // One band is 256 triangles, or 768 vertices, so the gap left at the end is smaller than the
  // band that no longer fitted.
  EXPECT_GT(n, size_t(kRecorderMaxVertices) - 256 * 3);
  EXPECT_EQ(n % 3, 0u);
}

// A model may hold so many commands and make so many vertices when drawn;
// a file past either is refused whole, read no further than the first
// line past it.
TEST_F(Models, AFilePastAModelLimitIsRefusedWhole) {
  // Repeats one line under a header count larger than any case needs, so reading ends at the
  // text's end or at a model limit, not at the count.
  auto lines = [](const std::string& line, int count) {
    std::string text = "100\n999999999\n";
    text.reserve(text.size() + line.size() * size_t(count));
    for (int i = 0; i < count; ++i) text += line;
    return text;
  };
  // An ellipsoid at 128 steps counts 64 x 258 = 16,512 vertices, so 63 fit under 1,048,576 and a
  // 64th does not.
  const int ellipsoids = kModelMaxVertices / (64 * 129 * 2);
  const std::string block = "10 0 0 0 1 1 1 1 1\n";
  struct Case {
    const char* what;
    std::string text;
    ModelLimit passed;
    size_t commands;
  };
  // The cases come in pairs around each limit where they can. A closed cylinder at 128 steps
  // counts a strip of 258 and two fans of 130, 518 in all: 2024 of them make 1,048,432 and fit, so
  // the case uses 2025.
  const Case cases[] = {
      {"commands at the limit", lines("1\n", kModelMaxCommands), ModelLimit::kNone, size_t(kModelMaxCommands)},
      {"one command more", lines("1\n", kModelMaxCommands + 1), ModelLimit::kCommands, 0},
      {"vertices at the limit", lines("2 1 2 3\n", kModelMaxVertices - kBlockVertices) + block, ModelLimit::kNone,
       size_t(kModelMaxVertices - kBlockVertices + 1)},
      {"one vertex more", lines("2 1 2 3\n", kModelMaxVertices - kBlockVertices) + block + "4\n",
       ModelLimit::kVertices, 0},
      {"ellipsoids up to the limit", lines("13 0 0 0 1 1 1 1 1 128\n", ellipsoids), ModelLimit::kNone,
       size_t(ellipsoids)},
      {"huge steps count as the most a shape makes", lines("13 0 0 0 1 1 1 1 1 1e9\n", ellipsoids + 1),
       ModelLimit::kVertices, 0},
      {"closed cylinders", lines("11 0 0 0 1 1 1 1 1 1 128\n", kModelMaxVertices / (2 * 129 + 2 * 130) + 1),
       ModelLimit::kVertices, 0},
      {"a million blocks", lines("10 0 0 0 1 1 1 1 1\n", 1000000), ModelLimit::kVertices, 0},
  };
  for (const Case& c : cases) {
    C3DModel m;
    m.Add(ModelCommand{});
    // Starts as a limit so that a successful load must actually write kNone; the command added
    // above likewise must be gone after a refusal.
    ModelLimit passed = ModelLimit::kCommands;
    EXPECT_EQ(m.LoadText(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), &passed),
              c.passed == ModelLimit::kNone)
        << c.what;
    EXPECT_EQ(passed, c.passed) << c.what;
    EXPECT_EQ(m.Commands().size(), c.commands) << c.what;
    if (c.passed != ModelLimit::kNone) {
      // The count has to go back to 0 with the commands, or a refused file would use up room for
      // what is added later.
      EXPECT_EQ(m.Vertices(), 0) << c.what;
    }
  }
  // Small steps count as the fewest.
  C3DModel small;
  const std::string cone = "100\n2\n12 0 0 0 1 1 1 1 1 1 -7\n11 0 0 0 1 1 1 1 1 0 2\n";
  ASSERT_TRUE(small.LoadText(reinterpret_cast<const uint8_t*>(cone.data()), cone.size()));
  // Steps of -7 and 2 both count as 3. The closed cone gives a side strip of 2 x 4 and a base fan
  // of 5, the open cylinder a strip of 2 x 4: 21 in all.
  EXPECT_EQ(small.Vertices(), (2 * 4 + 5) + 2 * 4);
}

// The vertices counted for a shape are those it hands the builder: a
// recording of it holds a strip's or a fan's triangles.
TEST_F(Models, TheVerticesCountedForAShapeAreTheOnesItMakes) {
  struct Case {
    const char* what;
    ModelCommand command;
    int triangles;  // triangles its strips and fans give
  };
  // Builds a command directly, without the built-ins. An ellipsoid has no closed flag, so its
  // steps sit in slot 8, where cylinders and cones keep the flag and have their steps in slot 9.
  auto shape = [](int32_t kind, int32_t closed, int32_t steps) {
    ModelCommand c;
    c.kind = kind;
    for (int i = 0; i < 8; ++i) c.values[i].f = float(i % 3 + 1);
    if (kind == kModelEllipsoid) {
      c.values[8].i = steps;
    } else {
      c.values[8].i = closed;
      c.values[9].i = steps;
    }
    return c;
  };
  // A side of n steps gives 2n triangles and each cap n, so the closed cylinder of 10 has 20 + 10
  // + 10. An ellipsoid has (n + 1) / 2 bands of 2n: 7 steps give 4 x 14, and 2 steps count as 3
  // and give 2 x 6. The cone's 200 steps stop at 128.
  const Case cases[] = {
      {"open cylinder", shape(kModelCylinder, 0, 10), 20},
      {"closed cylinder", shape(kModelCylinder, 1, 10), 40},
      {"open cone", shape(kModelCone, 0, 200), 256},
      {"closed cone", shape(kModelCone, 1, 5), 15},
      {"ellipsoid of 7 steps", shape(kModelEllipsoid, 0, 7), 4 * 14},
      {"ellipsoid of 2 steps", shape(kModelEllipsoid, 0, 2), 2 * 6},
  };
  for (const Case& c : cases) {
    C3DModel m;
    ASSERT_EQ(m.Add(c.command), ModelLimit::kNone);
    m.Draw(0, 0, 0, -1);
    const size_t recorded = m.Recorders().front()->Triangles().vertices.size();
    EXPECT_EQ(recorded, size_t(3 * c.triangles)) << c.what;
    // A strip of n vertices gives n - 2 triangles, a fan the same.
    const int primitives = c.command.kind == kModelEllipsoid
                               ? (std::clamp(c.command.values[8].i, 3, 128) + 1) / 2
                               : 1 + (c.command.values[8].i ? (c.command.kind == kModelCylinder ? 2 : 1) : 0);
    // Turns triangles back into strip and fan vertices, two more for each primitive. The closed
    // cylinder gives 40 + 2 x 3 = 46, which is its strip of 22 and two fans of 12.
    EXPECT_EQ(m.Vertices(), c.triangles + 2 * primitives) << c.what;
  }
}

// A script adding past a limit is told once and the model keeps what fit.
TEST_F(Models, AddingPastALimitIsReportedOnceAndDropsTheRest) {
  const int m = int(Call("d3d_model_create"));
  const int ellipsoids = kModelMaxVertices / (64 * 129 * 2);
  // Clears error state left by earlier tests, so that the flag and text checked below come from
  // this model.
  Error_ResetForTests();
  Error_ClearOccurred();
  // The captured output is discarded at the end. Only non-fatal checks stand in between, so the
  // capture is ended even when one fails.
  testing::internal::CaptureStdout();
  for (int i = 0; i < ellipsoids; ++i) Call("d3d_model_ellipsoid", {double(m), 0, 0, 0, 1, 1, 1, 1, 1, 128});
  EXPECT_FALSE(Error_Occurred());
  Call("d3d_model_ellipsoid", {double(m), 0, 0, 0, 1, 1, 1, 1, 1, 128});
  EXPECT_TRUE(Error_Occurred());
  EXPECT_THAT(Error_LastText(), testing::HasSubstr("d3d_model : model 0 would make more than 1048576 vertices"));
  // With flag and text emptied, a second report would be visible; the text staying empty shows
  // that the next refusal was silent.
  Error_ClearOccurred();
  Error_SetLastText("");
  Call("d3d_model_ellipsoid", {double(m), 0, 0, 0, 1, 1, 1, 1, 1, 128});
  EXPECT_EQ(Error_LastText(), "");
  // What still fits is taken: a block, and commands that make no vertices.
  Call("d3d_model_block", {double(m), 0, 0, 0, 1, 1, 1, 1, 1});
  Call("d3d_model_primitive_end", {double(m)});
  testing::internal::GetCapturedStdout();
  // The ellipsoids that fitted, the block and the end; the two refused ellipsoids left no command
  // behind.
  EXPECT_EQ(Model_Get(m)->Commands().size(), size_t(ellipsoids) + 2);
  EXPECT_EQ(Model_Get(m)->Vertices(), ellipsoids * 64 * 129 * 2 + kBlockVertices);
  // Cleared, it takes shapes again and a refusal is told again.
  Call("d3d_model_clear", {double(m)});
  Call("d3d_model_block", {double(m), 0, 0, 0, 1, 1, 1, 1, 1});
  EXPECT_EQ(Model_Get(m)->Vertices(), kBlockVertices);
  // Clearing the model also resets this flag, which is what lets a later refusal be reported
  // again.
  EXPECT_FALSE(Model_Get(m)->limitReported);
}

}  // namespace models_test
