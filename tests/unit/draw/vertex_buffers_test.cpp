// Vertex formats and vertex buffers from scripts, over the recording device:
// the layouts and declarations formats make, what the validating and the
// fast writers put into a buffer, and what submitting and freezing draw.
#include "draw/vertex_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "unit/draw/graphic_call.h"

namespace {

// Runs the vertex format and vertex buffer script functions by name against a recording device,
// then compares the stored bytes, the device declarations and the draws logged. A test makes a
// format, begins a buffer with it, writes vertices element by element, ends the buffer, and then
// submits or freezes it. Submits of unfrozen buffers go through a shared batch, so
// VertexBatch_Flush must come before the draws are counted, while frozen buffers draw from their
// own device buffer. The writers exist in a validating and a fast set, switched for the whole
// program by Vertex_SetCheckedHandlers. Format ids count up from the constant below, 2 to the
// power 24.
constexpr double kIdBit = 16777216.0;

class VertexTest : public GraphicCallTest {
 protected:
  // The script functions are looked up by name, so both groups are registered before a test calls
  // them. The validating handlers are chosen explicitly because the choice outlives a single test.
  void SetUp() override {
    GraphicCallTest::SetUp();
    InitVertexFormatFunctions();
    InitVertexBufferFunctions();
    Vertex_SetCheckedHandlers(true);
  }
  // A test that stops early with the fast handlers on must not leave them to the next one.
  void TearDown() override {
    Vertex_SetCheckedHandlers(true);
    GraphicCallTest::TearDown();
  }

  // A format of the named elements; its id.
  double Format(std::initializer_list<const char*> adds) {
    // Begin and the add functions return -1 on success too, so the result alone does not tell
    // success from refusal; the id comes from the end call.
    EXPECT_EQ(Real("vertex_format_begin"), -1);
    for (const char* add : adds) EXPECT_EQ(Real(add), -1);
    return Real("vertex_format_end");
  }
  // Position (float2) and colour: 12 bytes.
  double PosColour() { return Format({"vertex_format_add_position", "vertex_format_add_colour"}); }

  // A negative size picks the creator without an argument, which gives the default capacity.
  int Buffer(double size = -1) {
    return int(size < 0 ? Real("vertex_create_buffer") : Real("vertex_create_buffer_ext", {size}));
  }
  // Three vertices of a triangle with one colour each, in the format.
  void Triangle(int buffer, double x0, double y0, double x1, double y1, double x2, double y2, double colour) {
    // Writes position before colour, the order of PosColour, as the fast writers need. The buffer
    // must already be begun with such a format, and the caller ends it.
    const double pts[3][2] = {{x0, y0}, {x1, y1}, {x2, y2}};
    for (const auto& p : pts) {
      Real("vertex_position", {buffer, p[0], p[1]});
      Real("vertex_colour", {buffer, colour, 1.0});
    }
  }

  // Builds expected vertex bytes: the floats in order, with one 32-bit word put in before the
  // float numbered where. With four floats and where 2, the word lands at byte 8 and the whole is
  // 20 bytes. Numbers are laid down in the byte order of the machine.
  static std::vector<uint8_t> Bytes(std::initializer_list<float> floats, uint32_t word, int where) {
    std::vector<uint8_t> out;
    int i = 0;
    for (float f : floats) {
      if (i++ == where)
        out.insert(out.end(), reinterpret_cast<uint8_t*>(&word), reinterpret_cast<uint8_t*>(&word) + 4);
      out.insert(out.end(), reinterpret_cast<uint8_t*>(&f), reinterpret_cast<uint8_t*>(&f) + 4);
    }
    // When where equals the number of floats the loop never reaches it, so the word is added at
    // the end.
    if (i == where) out.insert(out.end(), reinterpret_cast<uint8_t*>(&word), reinterpret_cast<uint8_t*>(&word) + 4);
    return out;
  }

  // Any values, texts among them, with the report of the call alone.
  Outcome CallList(const char* name, const std::vector<CallArg>& args) {
    // The arguments are copied into values owned here and freed after the call, so the case tables
    // keep theirs and can hold texts as well as numbers.
    std::vector<ScriptValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) ScriptValue_Copy(&values[i], &args[i].value);
    // Earlier reports are cleared first; otherwise a call that reports nothing would seem to have
    // failed with the text of the one before.
    Error_ResetForTests();
    Error_ClearOccurred();
    Outcome out;
    testing::internal::CaptureStdout();
    FunctionRegistry_Call(FunctionRegistry_Find(name), self_, self_, &out.result, int(values.size()), values.data());
    testing::internal::GetCapturedStdout();
    for (ScriptValue& v : values) ScriptValue_Free(&v);
    out.reported = Error_Occurred();
    if (out.reported) out.report = Error_LastText();
    return out;
  }

  // A report of the buffers ends the game; the formats' do not.
  static bool Fatal(const Outcome& out) { return out.report.find("FATAL ERROR in") != std::string::npos; }
};

TEST_F(VertexTest, FormatsLayTheirElementsOutInOrderAndMakeTheirDeclaration) {
  // The elements take 8, 4, 8, 8, 12 and 12 bytes. Each offset is the sum of the sizes before it,
  // so the last starts at 40 and the stride is 52.
  const double id = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_textcoord",
                            "vertex_format_add_textcoord", "vertex_format_add_normal",
                            "vertex_format_add_position_3d"});
  EXPECT_EQ(id, kIdBit);
  const VertexFormat* f = VertexFormat_Get(int64_t(id));
  ASSERT_NE(f, nullptr);
  std::vector<uint32_t> offsets;
  for (const VertexFormatElement& e : f->elements) offsets.push_back(e.offset);
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 8, 12, 20, 28, 40}));
  EXPECT_EQ(f->stride, 52u);
  // One bit for each of the six elements.
  EXPECT_EQ(f->mask, 0x3Fu);

  const std::vector<gfx::VertexElement>* decl = device_.DeclarationElements(f->declaration);
  ASSERT_NE(decl, nullptr);
  ASSERT_EQ(decl->size(), 6u);
  struct Want {
    uint16_t offset;
    uint8_t type, usage, index;
  };
  // The usage index counts repeats of the same usage: the second texture coordinate gets 1, and so
  // does the 3D position, because the 2D one already took position 0.
  const Want want[] = {
      {0, gfx::DeclType_Float2, gfx::Decl_Position, 0},  {8, gfx::DeclType_Colour, gfx::Decl_Colour, 0},
      {12, gfx::DeclType_Float2, gfx::Decl_TexCoord, 0}, {20, gfx::DeclType_Float2, gfx::Decl_TexCoord, 1},
      {28, gfx::DeclType_Float3, gfx::Decl_Normal, 0},   {40, gfx::DeclType_Float3, gfx::Decl_Position, 1}};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*decl)[i].offset, want[i].offset);
    EXPECT_EQ((*decl)[i].type, want[i].type);
    EXPECT_EQ((*decl)[i].usage, want[i].usage);
    EXPECT_EQ((*decl)[i].usageIndex, want[i].index);
  }

  // Ids count up and never name what was not ended.
  EXPECT_EQ(PosColour(), kIdBit + 1);
  // Ids have the high bit set and count up in the low part. The numbers tried below are the next
  // id not yet given, small numbers without the bit, a negative one, and 3 times the bit, which
  // has it set along with a higher bit.
  EXPECT_NE(VertexFormat_Get(int64_t(kIdBit + 1)), nullptr);
  EXPECT_EQ(VertexFormat_Get(int64_t(kIdBit + 2)), nullptr);
  EXPECT_EQ(VertexFormat_Get(5), nullptr);
  EXPECT_EQ(VertexFormat_Get(1), nullptr);
  EXPECT_EQ(VertexFormat_Get(-int64_t(kIdBit)), nullptr);
  EXPECT_EQ(VertexFormat_Get(3 * int64_t(kIdBit)), nullptr);
}

TEST_F(VertexTest, CustomElementsFeedTheirOwnDeviceUsages) {
  // Blend weight and blend indices, point size and tangent: no usage and
  // index is asked for twice.
  Real("vertex_format_begin");
  // Script usage numbers in the order the expected list names them: 5 blend weight, 6 blend
  // indices, 7 point size, 8 tangent, 1 position.
  const int usages[] = {5, 6, 7, 8, 1};
  for (int u : usages) EXPECT_EQ(Real("vertex_format_add_custom", {u == 1 ? 3 : 1, u}), -1);
  // Usage 6 a second time, with another type. It must get usage index 1, since a device
  // declaration cannot hold the same usage and index twice.
  Real("vertex_format_add_custom", {6, 6});
  const VertexFormat* f = VertexFormat_Get(int64_t(Real("vertex_format_end")));
  ASSERT_NE(f, nullptr);
  const std::vector<gfx::VertexElement>* decl = device_.DeclarationElements(f->declaration);
  ASSERT_NE(decl, nullptr);
  std::vector<int> got;
  // Packs usage and index into one number so that a single comparison covers both; an index below
  // 10 cannot run into the usage.
  for (const gfx::VertexElement& e : *decl) got.push_back(e.usage * 10 + e.usageIndex);
  EXPECT_EQ(got,
            (std::vector<int>{gfx::Decl_BlendWeight * 10, gfx::Decl_BlendIndices * 10, gfx::Decl_PointSize * 10,
                              gfx::Decl_Tangent * 10, gfx::Decl_Position * 10, gfx::Decl_BlendIndices * 10 + 1}));
  // Four single floats, the three-float position of 12 bytes, and the last element of 4 bytes.
  EXPECT_EQ(f->stride, 4u * 4 + 12 + 4);
}

TEST_F(VertexTest, FormatMisuseIsReportedAndChangesNothing) {
  struct Case {
    std::vector<const char*> before;  // run first, each without a report
    const char* name;
    std::vector<double> args;
    const char* message;
  };
  // Type 0 and type 7 lie just outside the accepted types, usage 0 and usage 15 just outside the
  // accepted usages.
  const Case cases[] = {
      {{}, "vertex_format_end", {}, "vertex_format_end(): Can't end format, you haven't started one yet."},
      {{}, "vertex_format_end", {1}, "vertex_format_end(): Illegal argument count"},
      {{}, "vertex_format_begin", {1}, "vertex_format_begin(): Illegal argument count"},
      {{"vertex_format_begin"},
       "vertex_format_begin",
       {},
       "vertex_format_begin(): Can't start a new format, still creating another one."},
      {{}, "vertex_format_add_position", {}, "vertex_format_add_position(): haven't started a new format."},
      {{}, "vertex_format_add_normal", {}, "vertex_format_add_normal(): haven't started a new format."},
      {{"vertex_format_begin"},
       "vertex_format_add_colour",
       {1},
       "vertex_format_add_colour(): Illegal argument count"},
      {{"vertex_format_begin"},
       "vertex_format_add_custom",
       {1},
       "vertex_format_add_custom(): Illegal argument count"},
      {{"vertex_format_begin"}, "vertex_format_add_custom", {0, 1}, "vertex_format_add_custom(): illegal types"},
      {{"vertex_format_begin"}, "vertex_format_add_custom", {7, 1}, "vertex_format_add_custom(): illegal types"},
      {{"vertex_format_begin"}, "vertex_format_add_custom", {1, 0}, "vertex_format_add_custom(): illegal usage"},
      {{"vertex_format_begin"}, "vertex_format_add_custom", {1, 15}, "vertex_format_add_custom(): illegal usage"},
      {{}, "vertex_format_add_custom", {1, 1}, "vertex_format_add_custom(): haven't started a new format."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    // Drops a format begun by the case before, so that each case starts from its own list of calls
    // and the count of formats is 0 again.
    Vertex_ResetAll();
    for (const char* b : k.before) Real(b);
    std::vector<CallArg> args(k.args.begin(), k.args.end());
    Outcome out = CallList(k.name, args);
    EXPECT_TRUE(out.reported);
    EXPECT_EQ(Message(out), k.message);
    EXPECT_FALSE(Fatal(out));
    EXPECT_EQ(out.Real(), -1);
    // Neither the refused call nor the calls before it may have finished a format.
    EXPECT_EQ(VertexFormat_Count(), 0u);
  }
  // A text where a custom element wants numbers.
  Vertex_ResetAll();
  Real("vertex_format_begin");
  Outcome out = Call("vertex_format_add_custom", {"1", 1});
  // The text is refused even though it reads as a number; nothing is converted.
  EXPECT_EQ(Message(out), "vertex_format_add_custom(): incorrect formats.");
  // The format being built is untouched by all of it.
  EXPECT_EQ(Real("vertex_format_end"), kIdBit);
  // A format without elements can be ended and gets an id. That id is the first one, so the
  // refusals used none up.
  EXPECT_EQ(VertexFormat_Get(int64_t(kIdBit))->elements.size(), 0u);
}

TEST_F(VertexTest, AThirtyThirdElementIsRefused) {
  Real("vertex_format_begin");
  // The written elements are tracked in a 32-bit mask with one bit each, so 32 is the limit.
  // Single floats give a stride of 32 times 4, which is 128.
  for (int i = 0; i < 32; ++i) Real("vertex_format_add_custom", {1, 12});
  Outcome out = Call("vertex_format_add_textcoord");
  EXPECT_EQ(Message(out), "vertex_format_add_textcoord(): Too many elements");
  const VertexFormat* f = VertexFormat_Get(int64_t(Real("vertex_format_end")));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->elements.size(), 32u);
  EXPECT_EQ(f->mask, 0xFFFFFFFFu);
  EXPECT_EQ(f->stride, 128u);
}

TEST_F(VertexTest, ValidatingWritersPlaceEachElementByItsUsageWhateverTheOrder) {
  const double fmt = Format(
      {"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_textcoord"});
  const int b = Buffer();
  Real("vertex_begin", {b, fmt});
  // Texture coordinates first, then the colour, then the position.
  Real("vertex_texcoord", {b, 0.25, 0.5});
  Real("vertex_argb", {b, 4278190335.0});  // 0xFF0000FF
  Real("vertex_position", {b, 3.0, 4.0});
  // The position is last in the calls but first in the layout. The vertex counts as whole once its
  // three elements are written, whichever comes last.
  EXPECT_EQ(VertexBuffer_Get(b)->vertexCount, 1u);
  Real("vertex_position", {b, 5.0, 6.0});
  // Alpha 0.5 is 127.5 of 255 and is cut to 127, which gives the 0x7F in the expected word.
  Real("vertex_colour", {b, 0x00FF00, 0.5});  // green, half alpha
  Real("vertex_texcoord", {b, 1.0, 0.0});
  Real("vertex_end", {b});
  const VertexBuffer* vb = VertexBuffer_Get(b);
  EXPECT_EQ(vb->vertexCount, 2u);
  EXPECT_EQ(vb->writeOffset, 40u);
  // The expected bytes are in format order: position at 0, colour at 8, texture coordinates at 12.
  // Two vertices of 20 bytes give the write offset of 40.
  std::vector<uint8_t> want = Bytes({3, 4, 0.25f, 0.5f}, 0xFF0000FFu, 2);
  std::vector<uint8_t> second = Bytes({5, 6, 1, 0}, 0x7F00FF00u, 2);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(std::vector<uint8_t>(vb->data.begin(), vb->data.begin() + 40), want);

  device_.ClearLog();
  Real("vertex_submit", {b, 1, -1});
  // The submit leaves the vertices in the batch; the flush is what sends them to the device and
  // puts the draw into the log.
  VertexBatch_Flush();
  ASSERT_EQ(device_.Draws().size(), 1u);
  const auto& d = device_.Draws()[0];
  EXPECT_EQ(d.type, gfx::Prim_PointList);
  EXPECT_EQ(d.primitiveCount, 2);
  EXPECT_EQ(d.fvf, 0u);
  EXPECT_EQ(d.declaration, VertexFormat_Get(int64_t(fmt))->declaration);
  EXPECT_EQ(d.vertices, want);
}

TEST_F(VertexTest, ElementsAreWrittenOncePerVertexAndOnlyWhereTheFormatHasThem) {
  const double fmt = PosColour();
  const int b = Buffer();
  Real("vertex_begin", {b, fmt});
  Real("vertex_position", {b, 1, 2});
  // The vertex still lacks its colour, so a second position can neither start a new vertex nor
  // overwrite the first.
  Outcome twice = Call("vertex_position", {b, 1, 2});
  EXPECT_EQ(Message(twice), "VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
  EXPECT_TRUE(Fatal(twice));
  Outcome missing = Call("vertex_normal", {b, 0, 0, 1});
  EXPECT_EQ(Message(missing), "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
  // This writer goes by type and not by usage: the format holds a two-float position and a colour,
  // and no element of three floats.
  Outcome wrongType = Call("vertex_float3", {b, 0, 0, 1});
  EXPECT_EQ(Message(wrongType), "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");

  // The end waits for the vertex to be whole.
  Outcome early = Call("vertex_end", {b});
  EXPECT_EQ(Message(early), "vertex_end: Must finish writing vertex before end.");
  EXPECT_TRUE(Fatal(early));
  // Supplies the colour that was lacking. The refused calls before it left the vertex half written
  // but intact, so this completes it.
  Real("vertex_argb", {b, 0});
  EXPECT_EQ(Call("vertex_end", {b}).reported, false);
  EXPECT_EQ(VertexBuffer_Get(b)->vertexCount, 1u);

  // The typed writers of any usage take the first unwritten element of
  // their type.
  Real("vertex_format_begin");
  // Two elements of two floats with a 4-byte one between them, 20 bytes a vertex. The second
  // float2 write must skip the first element and land at offset 12.
  Real("vertex_format_add_custom", {2, 12});
  Real("vertex_format_add_custom", {6, 13});
  Real("vertex_format_add_custom", {2, 4});
  const double typed = Real("vertex_format_end");
  Real("vertex_begin", {b, typed});
  Real("vertex_float2", {b, 1, 2});
  // Each value is cut to a whole number and keeps its low eight bits: 2.9 gives 2 and 256 gives 0.
  // The bytes 1, 2, 255, 0 read as the word 0x00FF0201 with the lowest byte first.
  Real("vertex_ubyte4", {b, 1, 2.9, 255, 256});
  Real("vertex_float2", {b, 3, 4});
  Real("vertex_end", {b});
  const VertexBuffer* vb = VertexBuffer_Get(b);
  // Beginning the same buffer again started its count over; the vertex of the earlier format is
  // not added to.
  EXPECT_EQ(vb->vertexCount, 1u);
  EXPECT_EQ(std::vector<uint8_t>(vb->data.begin(), vb->data.begin() + 20), Bytes({1, 2, 3, 4}, 0x00FF0201u, 2));
}

TEST_F(VertexTest, BufferMisuseIsReportedInItsOrderAndEndsTheGame) {
  const double fmt = PosColour();
  const int b = Buffer();
  // The buffers stand for three states: b is in the middle of a vertex, this one is frozen, and
  // notBegun has never been begun.
  const int frozen = Buffer();
  Real("vertex_begin", {frozen, fmt});
  Triangle(frozen, 0, 0, 1, 0, 0, 1, 0xFFFFFF);
  Real("vertex_end", {frozen});
  Real("vertex_freeze", {frozen});
  const int notBegun = Buffer();

  struct Case {
    const char* name;
    std::vector<CallArg> args;
    const char* message;
  };
  // The cases for a function follow the order of its checks: number of arguments, their types, the
  // buffer, then its state or the last argument. A frozen buffer gives the same report as an index
  // that names none, except in vertex_submit, where it is a valid source.
  const Case cases[] = {
      {"vertex_create_buffer", {1}, "vertex_create_buffer: Illegal argument count"},
      {"vertex_create_buffer_ext", {}, "vertex_create_buffer: Illegal argument count"},
      {"vertex_create_buffer_ext", {"10"}, "vertex_create_buffer: Illegal argument type"},
      {"vertex_delete_buffer", {}, "vertex_delete_buffer: Illegal argument count"},
      {"vertex_delete_buffer", {"0"}, "vertex_delete_buffer: Illegal argument type"},
      {"vertex_delete_buffer", {99}, "vertex_delete_buffer: Invalid vertex buffer specified"},
      {"vertex_begin", {b}, "vertex_begin: Illegal argument count"},
      {"vertex_begin", {b, "x"}, "vertex_begin: Illegal argument type"},
      {"vertex_begin", {-1, fmt}, "vertex_begin: Illegal vertex buffer specified."},
      {"vertex_begin", {frozen, fmt}, "vertex_begin: Illegal vertex buffer specified."},
      {"vertex_begin", {b, 3}, "vertex_create_buffer: Illegal vertex format specified"},
      {"vertex_end", {b, 1}, "vertex_end: Illegal argument count"},
      {"vertex_end", {"b"}, "vertex_end: Illegal argument type"},
      {"vertex_end", {frozen}, "vertex_end: Illegal vertex buffer specified."},
      {"vertex_position", {b, 1}, "VERTEX BUILDER: Illegal argument count"},
      {"vertex_position", {b, 1, "2"}, "VERTEX BUILDER: Illegal argument type"},
      {"vertex_colour", {1000, 1, 1}, "VERTEX BUILDER: Illegal vertex buffer specified."},
      {"vertex_texcoord", {frozen, 1, 1}, "VERTEX BUILDER: Illegal vertex buffer specified."},
      {"vertex_float4", {notBegun, 1, 2, 3, 4}, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
      {"vertex_submit", {b, 4}, "vertex_submit: Illegal argument count"},
      {"vertex_submit", {b, 4, "-1"}, "vertex_submit: Illegal argument type"},
      {"vertex_submit", {77, 4, -1}, "vertex_submit: Illegal vertex buffer specified."},
      {"vertex_submit", {notBegun, 4, -1}, "vertex_submit: Must finish with vertex_end() before submitting."},
      {"vertex_submit", {frozen, 6, -1}, "vertex_submit: Primitive type error."},
      {"vertex_submit", {frozen, 0, -1}, "vertex_submit: Primitive type error."},
      {"vertex_freeze", {}, "vertex_freeze: Illegal argument count"},
      {"vertex_freeze", {"1"}, "vertex_freeze: Illegal argument type"},
      {"vertex_freeze", {-3}, "vertex_freeze: Illegal vertex buffer specified."},
      {"vertex_freeze", {frozen}, "vertex_freeze: Illegal vertex buffer specified."},
  };
  Real("vertex_begin", {b, fmt});
  // Leaves b open across all the cases, so that a refused call which touched it would show in the
  // mask at the end.
  Real("vertex_position", {b, 1, 1});  // half a vertex: the buffer is being written
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    Outcome out = CallList(k.name, k.args);
    EXPECT_EQ(Message(out), k.message);
    EXPECT_TRUE(Fatal(out));
    EXPECT_EQ(out.Real(), -1);
  }
  Error_ResetForTests();
  Outcome busy = Call("vertex_freeze", {b});
  EXPECT_EQ(Message(busy), "vertex_freeze: must end the vertex builder first");
  // The half-written vertex survived every refusal.
  EXPECT_EQ(VertexBuffer_Get(b)->writtenMask, 1u);
}

TEST_F(VertexTest, ASmallBufferStartsAt256BytesAndGrowsByHalfAndAVertex) {
  const double fmt = PosColour();  // 12 bytes
  const int b = Buffer(10);
  // A request below 256 bytes is raised to 256.
  EXPECT_EQ(VertexBuffer_Get(b)->capacity, 256u);
  EXPECT_EQ(VertexBuffer_Get(Buffer())->capacity, 32768u);
  const int huge = Buffer(1e300);  // trimmed, never allocated as asked
  // The cap is 2 to the power 28 bytes. The buffer is deleted at once because the test needs
  // nothing more from it.
  EXPECT_EQ(VertexBuffer_Get(huge)->capacity, 1u << 28);
  Real("vertex_delete_buffer", {huge});
  Real("vertex_begin", {b, fmt});
  std::vector<uint32_t> capacities;
  for (int i = 0; i < 60; ++i) {
    Real("vertex_position", {b, i, i});
    Real("vertex_argb", {b, i});
    uint32_t c = VertexBuffer_Get(b)->capacity;
    // Records a capacity just when it differs from the last, so the list shows the steps of growth
    // and not sixty entries.
    if (capacities.empty() || capacities.back() != c) capacities.push_back(c);
  }
  // 21 vertices fit 256 bytes; the 22nd grows it to 256 + 128 + 12.
  EXPECT_EQ(capacities, (std::vector<uint32_t>{256, 396, 606, 921}));
  EXPECT_EQ(VertexBuffer_Get(b)->data.size(), 921u);
  Real("vertex_end", {b});
  const VertexBuffer* vb = VertexBuffer_Get(b);
  float x;
  // Reads x of the last vertex, at byte 708, to see that the offsets stayed right through the
  // growth.
  std::memcpy(&x, vb->data.data() + 59 * 12, 4);
  EXPECT_EQ(x, 59.0f);
}

TEST_F(VertexTest, SubmitDrawsWholePrimitivesFromTheBatch) {
  const double fmt = PosColour();
  const int b = Buffer();
  Real("vertex_begin", {b, fmt});
  // Seven vertices do not divide by two or three, so the lists must leave some out.
  for (int i = 0; i < 7; ++i) {
    Real("vertex_position", {b, i, 0});
    Real("vertex_argb", {b, 4278190080.0 + i});
  }
  Real("vertex_end", {b});
  struct Case {
    int kind, primitives;
  };
  // Kind and expected count from seven vertices: a triangle list gives 7 / 3, so 2; a triangle
  // strip 7 - 2, so 5; a line list 7 / 2, so 3; a line strip 7 - 1, so 6; and points give 7.
  for (Case k : {Case{4, 2}, Case{5, 5}, Case{2, 3}, Case{3, 6}, Case{1, 7}}) {
    SCOPED_TRACE(k.kind);
    device_.ClearLog();
    Real("vertex_submit", {b, k.kind, -1});
    VertexBatch_Flush();
    ASSERT_EQ(device_.Draws().size(), 1u);
    EXPECT_EQ(device_.Draws()[0].type, k.kind);
    EXPECT_EQ(device_.Draws()[0].primitiveCount, k.primitives);
  }
  // Two submits of a named format never share a batch.
  device_.ClearLog();
  Real("vertex_submit", {b, 4, -1});
  Real("vertex_submit", {b, 4, -1});
  VertexBatch_Flush();
  // Merged, the two would show as a single draw.
  EXPECT_EQ(device_.Draws().size(), 2u);
}

TEST_F(VertexTest, AFrozenBufferDrawsFromItsOwnDeviceBufferAndCannotBeWritten) {
  const double fmt = PosColour();
  const int b = Buffer();
  Real("vertex_begin", {b, fmt});
  Triangle(b, 0, 0, 8, 0, 0, 8, 0x0000FF);
  Triangle(b, 8, 0, 8, 8, 0, 8, 0x00FF00);
  Real("vertex_end", {b});
  device_.ClearLog();
  Real("vertex_submit", {b, 4, -1});
  VertexBatch_Flush();
  ASSERT_EQ(device_.Draws().size(), 1u);
  // Copied out because the log is cleared before the frozen draw that must match it. Two triangles
  // of 12-byte vertices make 72 bytes.
  const std::vector<uint8_t> unfrozen = device_.Draws()[0].vertices;
  EXPECT_EQ(unfrozen.size(), 72u);

  const size_t buffersBefore = device_.LiveVertexBuffers();
  Real("vertex_freeze", {b});
  const VertexBuffer* vb = VertexBuffer_Get(b);
  EXPECT_TRUE(vb->frozen);
  // Freezing moves the vertices to a device buffer and gives up the copy in memory, so the device
  // buffer is the sole source from here on.
  EXPECT_TRUE(vb->data.empty());
  EXPECT_EQ(device_.LiveVertexBuffers(), buffersBefore + 1);

  device_.ClearLog();
  const size_t batchBuffers = VertexBatch_BufferCount();
  Real("vertex_submit", {b, 4, -1});
  Real("vertex_submit", {b, 4, -1});
  // With the batch count unchanged and no lock made, the frozen draws did not pass through the
  // batch. They are also in the log without a flush.
  EXPECT_EQ(VertexBatch_BufferCount(), batchBuffers);
  EXPECT_EQ(device_.CountOf(gfx::RecordingDevice::Op::Lock), 0u);  // nothing copied
  ASSERT_EQ(device_.Draws().size(), 2u);
  EXPECT_EQ(device_.Draws()[0].vertices, unfrozen);
  EXPECT_EQ(device_.Draws()[0].declaration, VertexFormat_Get(int64_t(fmt))->declaration);

  EXPECT_EQ(Message(Call("vertex_begin", {b, fmt})), "vertex_begin: Illegal vertex buffer specified.");
  EXPECT_EQ(Message(Call("vertex_position", {b, 1, 1})), "VERTEX BUILDER: Illegal vertex buffer specified.");

  // A frozen buffer whose device buffer is gone draws nothing and is not
  // made again from the memory it no longer has.
  VertexBuffer_Get(b)->device.reset();
  device_.ClearLog();
  Outcome lost = Call("vertex_submit", {b, 4, -1});
  VertexBatch_Flush();
  EXPECT_FALSE(lost.reported);
  EXPECT_EQ(device_.DrawCallCount(), 0u);
  EXPECT_EQ(device_.CountOf(gfx::RecordingDevice::Op::CreateVertexBuffer), 0u);

  // Deleting frees the slot for the next buffer, and the device buffer.
  const int other = Buffer();
  Real("vertex_begin", {other, fmt});
  Triangle(other, 0, 0, 1, 0, 0, 1, 0);
  Real("vertex_end", {other});
  Real("vertex_freeze", {other});
  // Taken after the freeze, so it includes the device buffer that the delete must release.
  const size_t live = device_.LiveVertexBuffers();
  Real("vertex_delete_buffer", {other});
  EXPECT_EQ(device_.LiveVertexBuffers(), live - 1);
  EXPECT_EQ(VertexBuffer_Get(other), nullptr);
  // The freed index is handed out again, so a script that kept the old number would now name the
  // new buffer.
  EXPECT_EQ(Buffer(), other);
}

TEST_F(VertexTest, FreezingAnEmptyBufferIsAnErrorTheGameSurvives) {
  const double fmt = PosColour();
  const int b = Buffer();
  // Two ways to be empty are tried: never begun at all, and begun and ended without a vertex. Both
  // give the same report.
  Outcome never = Call("vertex_freeze", {b});  // never written
  EXPECT_EQ(Message(never), "vertex_freeze: Can't freeze an empty vertex buffer.");
  EXPECT_FALSE(Fatal(never));
  Real("vertex_begin", {b, fmt});
  Real("vertex_end", {b});
  Outcome empty = Call("vertex_freeze", {b});
  EXPECT_EQ(Message(empty), "vertex_freeze: Can't freeze an empty vertex buffer.");
  // The other buffer errors end the game; after this one the run goes on.
  EXPECT_FALSE(Error_Aborting());
  // Still a buffer that can be written and frozen.
  EXPECT_FALSE(VertexBuffer_Get(b)->frozen);
  Real("vertex_begin", {b, fmt});
  Triangle(b, 0, 0, 1, 0, 0, 1, 0);
  Real("vertex_end", {b});
  EXPECT_FALSE(Call("vertex_freeze", {b}).reported);
  EXPECT_TRUE(VertexBuffer_Get(b)->frozen);
}

TEST_F(VertexTest, ABufferRewrittenInAnotherFormatNeverDrawsPastWhatItHolds) {
  // 12 + 12 + 4 + 8 bytes.
  const double wide = Format({"vertex_format_add_position_3d", "vertex_format_add_normal",
                              "vertex_format_add_colour", "vertex_format_add_textcoord"});  // 36 bytes
  Real("vertex_format_begin");
  Real("vertex_format_add_custom", {1, 12});
  const double fog = Real("vertex_format_end");  // 4 bytes
  const int b = Buffer(10);
  Real("vertex_begin", {b, wide});
  Real("vertex_position_3d", {b, 0, 0, 0});
  Real("vertex_normal", {b, 0, 0, 1});
  Real("vertex_argb", {b, 0});
  Real("vertex_texcoord", {b, 0, 0});
  Real("vertex_end", {b});
  // Begun again in a 4-byte format: 6 vertices are 24 bytes, less than one
  // vertex of the format the buffer was ended with.
  Real("vertex_begin", {b, fog});
  for (int i = 0; i < 6; ++i) Real("vertex_float1", {b, i});
  device_.ClearLog();
  // The buffer was not ended again, so the layout of its first end still stands. Read that way,
  // six vertices would take 216 bytes, which fits the capacity of 256 but goes far past the 24
  // bytes written. The submit must draw nothing.
  Real("vertex_submit", {b, 1, -1});
  VertexBatch_Flush();
  EXPECT_EQ(device_.DrawCallCount(), 0u);
}

TEST_F(VertexTest, FastWritersWriteInFormatOrderAndNeverOutsideTheBuffer) {
  const double fmt = Format(
      {"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_textcoord"});
  const int checkedBuffer = Buffer(10);
  const int fastBuffer = Buffer(10);
  // Calls in format order, which both sets of writers accept. 40 vertices of 20 bytes go beyond
  // the starting 256 bytes, so growth is covered for both.
  auto fill = [&](int b) {
    Real("vertex_begin", {b, fmt});
    for (int i = 0; i < 40; ++i) {
      Real("vertex_position", {b, i, -i});
      Real("vertex_colour", {b, 0x123456, 2.0});  // alpha above 1 gives 255
      Real("vertex_texcoord", {b, i * 0.5, 1});
    }
    Real("vertex_end", {b});
  };
  fill(checkedBuffer);
  // From here the same function names run the fast handlers. The buffer filled before the switch
  // serves as the reference for the bytes.
  Vertex_SetCheckedHandlers(false);
  fill(fastBuffer);
  const VertexBuffer* c = VertexBuffer_Get(checkedBuffer);
  // Still read after more buffers are created below, so creating a buffer must not move the ones
  // that exist.
  const VertexBuffer* f = VertexBuffer_Get(fastBuffer);
  EXPECT_EQ(f->vertexCount, 40u);
  EXPECT_EQ(f->writeOffset, 800u);
  EXPECT_EQ(std::vector<uint8_t>(f->data.begin(), f->data.begin() + 800),
            std::vector<uint8_t>(c->data.begin(), c->data.begin() + 800));

  // Nothing reported and nothing written: no such buffer, a buffer not
  // being written, a writer of another size than the next element.
  struct Case {
    const char* name;
    std::vector<double> args;
  };
  const double idle = Buffer();
  const double fastId = fastBuffer;
  // The fast handlers drop what they cannot use without a report, yet still return -1. The
  // four-float writer is dropped because its 16 bytes do not match the 8 of the position.
  const Case ignored[] = {
      {"vertex_position", {12345, 1, 1}},
      {"vertex_position", {-1, 1, 1}},
      {"vertex_position", {idle, 1, 1}},
      {"vertex_float4", {fastId, 1, 2, 3, 4}},
      {"vertex_submit", {999, 4, -1}},
      {"vertex_submit", {idle, 4, -1}},
      {"vertex_freeze", {-5}},
  };
  for (const Case& k : ignored) {
    SCOPED_TRACE(k.name);
    Outcome out = CallList(k.name, std::vector<CallArg>(k.args.begin(), k.args.end()));
    EXPECT_FALSE(out.reported) << out.report;
    EXPECT_EQ(out.Real(), -1);
  }

  // Begun again: a position of three floats where the format has two, and a
  // colour where the position goes, are dropped; the next right one lands.
  Real("vertex_begin", {fastBuffer, fmt});
  Real("vertex_position_3d", {fastBuffer, 7, 7, 7});
  Real("vertex_argb", {fastBuffer, 1});
  Real("vertex_normal", {fastBuffer, 1, 2, 3});
  // The next element is the 8-byte position, so the writers of 12, 4 and 12 bytes move nothing.
  // Zero also shows that beginning again went back to the start from 800.
  EXPECT_EQ(f->writeOffset, 0u);
  Real("vertex_position", {fastBuffer, 9, 9});
  EXPECT_EQ(f->writeOffset, 8u);
  // One element of the vertex is done and the colour comes next. The fast writers go by this
  // position in the format and not by the usage they are named for.
  EXPECT_EQ(f->elementCounter, 1u);

  // Many vertices past the first capacity: every write stays inside.
  const int small = Buffer(10);
  Real("vertex_begin", {small, fmt});
  for (int i = 0; i < 1000; ++i) {
    Real("vertex_position", {small, i, i});
    Real("vertex_argb", {small, i});
    Real("vertex_texcoord", {small, 0, 0});
    // Stops at the first vertex that passes the end of the memory, before later writes could do
    // more damage. The data has to grow from 256 to at least 20000 bytes.
    ASSERT_LE(VertexBuffer_Get(small)->writeOffset, VertexBuffer_Get(small)->data.size());
  }
  Real("vertex_end", {small});
  EXPECT_EQ(VertexBuffer_Get(small)->vertexCount, 1000u);
  device_.ClearLog();
  Real("vertex_submit", {small, 4, -1});
  VertexBatch_Flush();
  ASSERT_EQ(device_.Draws().size(), 1u);
  // 1000 / 3, with the last vertex left out.
  EXPECT_EQ(device_.Draws()[0].primitiveCount, 333);

  // Switched back, the writers check again.
  Vertex_SetCheckedHandlers(true);
  // The same calls that were dropped in silence above now report.
  EXPECT_EQ(Message(Call("vertex_position", {12345, 1, 1})), "VERTEX BUILDER: Illegal vertex buffer specified.");
  EXPECT_EQ(Message(Call("vertex_submit", {999, 4, -1})), "vertex_submit: Illegal vertex buffer specified.");
}

TEST_F(VertexTest, AFormatIdGivenAgainAfterAResetNeverDrawsThroughTheOldLayoutsBatchBuffer) {
  const int small = Buffer();
  Real("vertex_begin", {small, PosColour()});  // 12 bytes
  Triangle(small, 0, 0, 1, 0, 0, 1, 0);
  Real("vertex_end", {small});
  Real("vertex_submit", {small, 4, -1});
  VertexBatch_Flush();
  // The first flush leaves one batch buffer made for 12-byte vertices under the first format id.
  ASSERT_EQ(VertexBatch_BufferCount(), 1u);

  Vertex_ResetAll();
  const double wide = Format({"vertex_format_add_position_3d", "vertex_format_add_normal",
                              "vertex_format_add_colour", "vertex_format_add_textcoord"});  // 36 bytes, the same id
  // The reset starts the ids over, so the same number now stands for a layout of 36 bytes.
  EXPECT_EQ(wide, kIdBit);
  const int b = Buffer();
  Real("vertex_begin", {b, wide});
  for (int i = 0; i < 3; ++i) {
    Real("vertex_position_3d", {b, i, i + 1, i + 2});
    Real("vertex_normal", {b, 0, 0, 1});
    Real("vertex_argb", {b, i});
    Real("vertex_texcoord", {b, 0.5, 0.25});
  }
  Real("vertex_end", {b});
  // Three vertices of 36 bytes, copied so that they can be compared with what the device was
  // given.
  const std::vector<uint8_t> written(VertexBuffer_Get(b)->data.begin(), VertexBuffer_Get(b)->data.begin() + 108);
  device_.ClearLog();
  Real("vertex_submit", {b, 4, -1});
  VertexBatch_Flush();
  // The old batch buffer outlives the reset and a second one is made beside it. The id alone
  // therefore cannot pick a batch buffer; reusing the first would read 36-byte vertices through a
  // 12-byte layout.
  EXPECT_EQ(VertexBatch_BufferCount(), 2u);
  ASSERT_EQ(device_.Draws().size(), 1u);
  EXPECT_EQ(device_.Draws()[0].vertices, written);
}

TEST_F(VertexTest, TheResetForgetsEveryBufferAndFormatAndReleasesTheirDeviceObjects) {
  const double fmt = PosColour();
  const int b = Buffer();
  Real("vertex_begin", {b, fmt});
  Triangle(b, 0, 0, 1, 0, 0, 1, 0);
  Real("vertex_end", {b});
  Real("vertex_freeze", {b});
  // Counted after the freeze, so that the drop by one after the reset is the frozen buffer's own
  // device buffer.
  const size_t buffers = device_.LiveVertexBuffers();
  EXPECT_EQ(device_.LiveVertexDeclarations(), 1u);
  Vertex_ResetAll();
  EXPECT_EQ(device_.LiveVertexBuffers(), buffers - 1);
  EXPECT_EQ(device_.LiveVertexDeclarations(), 0u);
  EXPECT_EQ(VertexBuffer_Get(b), nullptr);
  EXPECT_EQ(VertexFormat_Count(), 0u);
  // The ids begin again as well, so an id kept from before the reset may name a different format
  // afterwards.
  EXPECT_EQ(PosColour(), kIdBit);
}

}  // namespace
