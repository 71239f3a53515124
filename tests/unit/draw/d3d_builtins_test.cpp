// The 3D state and matrix built-ins over the recording device: matrices
// against an independent table, the misuse they refuse, the frustum, the
// light table and the switches they drive.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "draw/d3d_builtins.h"
#include "graphics/frustum.h"
#include "graphics/lights.h"
#include "unit/draw/graphic_call.h"

#ifndef TW_MATRIX_CASES
#error "TW_MATRIX_CASES names the generated table"
#endif

namespace {

// Calls the 3D built-ins by name and checks their results along with the render-state cache, the
// light table and the recording device. Matrices travel as script arrays: MatrixRow puts the
// values in row 0, Array calls a built-in and unpacks row 0 of its result, and ExpectClose
// compares with a tolerance. Whoever calls MatrixRow frees the value it returns. Matrix 2 is the
// current world, shared by the matrix, transform and vertex built-ins, so the order of calls
// inside a test matters.
ScriptValue MatrixRow(const std::vector<double>& values) {
  ScriptValue v;
  for (size_t i = 0; i < values.size(); ++i) {
    ScriptValue e = ScriptValue::FromReal(values[i]);
    ScriptValue_SetElement(&v, &e, int32_t(i));
  }
  return v;
}

// Row 0 of an array result; empty for anything else.
std::vector<double> RowValues(const ScriptValue& v) {
  std::vector<double> out;
  // An empty vector then fails the size check in ExpectClose, so a built-in that returns no array
  // is caught there.
  if (!v.IsArray() || v.array->rowCount < 1) return out;
  const ScriptArrayRow& r = v.array->rows[0];
  for (int i = 0; i < r.length; ++i) out.push_back(r.elements[i].Real());
  return out;
}

std::vector<double> IdentityRow() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

class D3DBuiltins : public GraphicCallTest {
 protected:
  void SetUp() override {
    GraphicCallTest::SetUp();
    Init3DFunctions();
  }

  // A reported error marks the test as failed but does not end it; the row is still unpacked and
  // compared.
  std::vector<double> Array(const std::string& name, std::initializer_list<CallArg> args) {
    Outcome out = Call(name, args);
    EXPECT_FALSE(out.reported) << name << ": " << out.report;
    return RowValues(out.result);
  }

  // The tolerance is 2e-5 for expected values up to 1 in size and grows with them above that, so
  // 500 allows 0.01. A size mismatch returns from this helper before the loop can index past the
  // end, but the calling test carries on.
  static void ExpectClose(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_NEAR(got[i], want[i], 2e-5 * std::max(1.0, std::fabs(want[i]))) << what << " element " << i;
  }
};

// Splits on colons standing as words of their own: "1 2 : 3" gives {1, 2} and {3}. There is at
// least one group, empty when the text is.
std::vector<std::vector<double>> CaseGroups(const std::string& rest) {
  std::vector<std::vector<double>> groups(1);
  std::istringstream words(rest);
  std::string w;
  while (words >> w) {
    if (w == ":") groups.emplace_back();
    else groups.back().push_back(std::strtod(w.c_str(), nullptr));
  }
  return groups;
}

// A table line is a kind word followed by groups, inputs first and the expected result last. Any
// kind other than build and multiply is taken as a vertex case with nine build arguments, a point
// and the transformed point. The groups are indexed unchecked, so each line must carry all that
// its kind needs.
TEST_F(D3DBuiltins, MatrixBuildMultiplyAndTransformVertexMatchTheTable) {
  std::ifstream in(TW_MATRIX_CASES);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    const std::string kind = line.substr(0, space);
    const auto g = CaseGroups(line.substr(space + 1));
    const std::string what = "case " + std::to_string(++count) + ": " + line.substr(0, 80);
    if (kind == "build") {
      const auto& a = g[0];
      ExpectClose(Array("matrix_build", {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]}), g[1], what);
    } else if (kind == "multiply") {
      ScriptValue left = MatrixRow(g[0]), right = MatrixRow(g[1]);
      ExpectClose(Array("matrix_multiply", {left, right}), g[2], what);
      ScriptValue_Free(&left);
      ScriptValue_Free(&right);
    } else {
      const auto& a = g[0];
      // d3d_transform_vertex takes just a point, so the matrix under test has to become the world
      // first.
      ScriptValue m = MatrixRow(Array("matrix_build", {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]}));
      EXPECT_FALSE(Call("matrix_set", {2, m}).reported);
      ScriptValue_Free(&m);
      ExpectClose(Array("d3d_transform_vertex", {g[1][0], g[1][1], g[1][2]}), g[2], what);
    }
  }
  // If the file cannot be opened, the loop runs zero times and compares nothing; the minimum count
  // turns that into a failure.
  EXPECT_GE(count, 60) << "no table at " << TW_MATRIX_CASES;
}

TEST_F(D3DBuiltins, TransformBuiltinsComposeTheWorldInOrder) {
  Real("d3d_transform_set_translation", {10, 0, 0});
  EXPECT_EQ(Array("d3d_transform_vertex", {1, 2, 3}), (std::vector<double>{11, 2, 3}));
  // World × new: scale after the translation scales it too.
  Real("d3d_transform_add_scaling", {2, 3, 4});
  // (1 + 10) * 2 is 22. Scaling before translating would give 1 * 2 + 10 = 12 instead.
  EXPECT_EQ(Array("d3d_transform_vertex", {1, 2, 3}), (std::vector<double>{22, 6, 12}));
  // Setting replaces the whole world, so the earlier translation and scale leave no trace in the
  // next point. The comparison is approximate because the cosine of 90 degrees need not come out
  // as exactly 0.
  Real("d3d_transform_set_rotation_z", {90});
  ExpectClose(Array("d3d_transform_vertex", {1, 0, 0}), {0, -1, 0}, "z rotation");
  // The stack keeps worlds; 51 slots.
  Real("d3d_transform_set_identity");
  EXPECT_EQ(Real("d3d_transform_stack_empty"), 1);
  for (int i = 0; i < 51; ++i) EXPECT_EQ(Real("d3d_transform_stack_push"), 1) << i;
  // The 52nd push finds the stack full and answers 0 instead of 1.
  EXPECT_EQ(Real("d3d_transform_stack_push"), 0);
  // The world now differs from the identity that was pushed, so reading identity back shows that
  // stack_top overwrote it with the top entry.
  Real("d3d_transform_set_translation", {5, 5, 5});
  EXPECT_EQ(Real("d3d_transform_stack_top"), 1);
  EXPECT_EQ(Array("matrix_get", {2}), IdentityRow());
  Real("d3d_transform_stack_clear");
  // On an empty stack both pop and discard answer 0.
  EXPECT_EQ(Real("d3d_transform_stack_pop"), 0);
  EXPECT_EQ(Real("d3d_transform_stack_discard"), 0);
}

TEST_F(D3DBuiltins, MatrixMisuseIsRefusedWithItsMessageAndNothingChanges) {
  ScriptValue fifteen = MatrixRow(std::vector<double>(15, 1.0));
  ScriptValue seventeen = MatrixRow(std::vector<double>(17, 1.0));
  ScriptValue good = MatrixRow(IdentityRow());
  // Sixteen values, but in row 1: row 0 is empty.
  ScriptValue lower;
  for (int i = 0; i < 16; ++i) {
    ScriptValue e = ScriptValue::FromReal(2);
    // Array indices pack row * kArrayRowStride + column, which puts these sixteen values in
    // columns 0 to 15 of row 1.
    ScriptValue_SetElement(&lower, &e, kArrayRowStride + i);
  }
  struct Case {
    const char* name;
    std::vector<CallArg> args;
    const char* message;
  };
  // Good matrices accompany the wrong arguments, so each case has one thing to complain about. The
  // strings "2" and "0" show that text holding a number is not accepted as a real, and -1 and 3
  // lie just outside the matrix types 0 to 2.
  const Case cases[] = {
      {"matrix_set", {2, fifteen}, "Illegal matrix"},
      {"matrix_set", {2, seventeen}, "Illegal matrix"},
      {"matrix_set", {2, lower}, "Illegal matrix"},
      {"matrix_set", {2, 5.0}, "Illegal argument type"},
      {"matrix_set", {"2", good}, "Illegal argument type"},
      {"matrix_set", {3, good}, "Illegal matrix type"},
      {"matrix_set", {-1, good}, "Illegal matrix type"},
      {"matrix_set", {2}, "Illegal argument count"},
      {"matrix_get", {3}, "Illegal matrix type"},
      {"matrix_get", {"0"}, "Illegal argument type"},
      {"matrix_multiply", {good, fifteen}, "Illegal matrix"},
      {"matrix_multiply", {fifteen, good}, "Illegal matrix"},
      {"matrix_multiply", {good, 1.0}, "Illegal argument type"},
      {"matrix_build", {0, 0, 0, 0, 0, 0, 1, 1}, "Illegal argument count or type"},
      {"matrix_build", {0, 0, 0, 0, "x", 0, 1, 1, 1}, "Illegal argument type"},
      {"d3d_transform_vertex", {1, 2}, "Illegal argument count or type"},
      {"d3d_transform_vertex", {1, "2", 3}, "Illegal argument type"},
      {"frustum_build", {1}, "Illegal argument count or type"},
      {"frustum_test_sphere", {0, 0, 0}, "Illegal argument count"},
      {"frustum_test_sphere", {"0", 0, 0, 1}, "Illegal argument type"},
  };
  // A world other than identity also exposes a refused call that resets the matrix instead of
  // leaving it alone.
  Real("d3d_transform_set_translation", {1, 2, 3});
  std::vector<double> world = Array("matrix_get", {2});
  for (const Case& c : cases) {
    std::vector<ScriptValue> values(c.args.size());
    // Each call gets copies, freed at the end of the loop, because good and fifteen serve several
    // cases and are themselves freed once after the last.
    for (size_t i = 0; i < values.size(); ++i) ScriptValue_Copy(&values[i], &c.args[i].value);
    // Error state outlives a call, so it is cleared here; otherwise the checks below could pass on
    // the previous case's error.
    Error_ResetForTests();
    Error_ClearOccurred();
    testing::internal::CaptureStdout();
    ScriptValue result;
    FunctionRegistry_Call(FunctionRegistry_Find(c.name), self_, self_, &result, int(values.size()), values.data());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Error_Occurred()) << c.name << " " << c.message;
    // Message() works on an Outcome, so the last error text goes into an otherwise empty one.
    Outcome out;
    out.report = Error_LastText();
    EXPECT_EQ(Message(out), c.message) << c.name;
    EXPECT_TRUE(result.IsReal() && result.real == 0) << c.name;
    ScriptValue_Free(&result);
    for (ScriptValue& v : values) ScriptValue_Free(&v);
  }
  EXPECT_EQ(Array("matrix_get", {2}), world);
  for (ScriptValue* v : {&fifteen, &seventeen, &good, &lower}) ScriptValue_Free(v);
}

TEST_F(D3DBuiltins, MatrixSetReachesTheDeviceAndMatrixGetReadsItBack) {
  // The values 5, 6 and 7 sit in elements 12 to 14 with zeros in the mirrored places, so a
  // transposed copy would not compare equal.
  std::vector<double> m = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
  ScriptValue v = MatrixRow(m);
  Real("matrix_set", {1, v});
  ScriptValue_Free(&v);
  EXPECT_EQ(Array("matrix_get", {1}), m);
  EXPECT_EQ(Array("matrix_get", {0.9}), Array("matrix_get", {0}));  // the type truncates
}

TEST_F(D3DBuiltins, FrustumPlanesAreWholeUnitPlanesSoRadiiAreWorldUnits) {
  // Before any build only spheres reaching the origin pass.
  EXPECT_EQ(Real("frustum_test_sphere", {0, 0, 0, 0}), 1);
  EXPECT_EQ(Real("frustum_test_sphere", {1, 1, 1, 0.5}), 0);
  EXPECT_EQ(Real("frustum_test_sphere", {-1, -1, -1, 0.5}), 1);  // behind every normal
  // A camera at the origin looking down +z, 90 degrees wide, square, near 1,
  // far 1000: the left plane is x = -z, the near plane z = 1.
  Real("d3d_set_projection_ext", {0, 0, 0, 0, 0, 1, 0, 1, 0, 90, 1, 1, 1000});
  // The planes come from the projection set just before, so the build has to follow it; a later
  // change of camera would need another build.
  Real("frustum_build");
  // A plane's value at a point is a distance in world units only when its normal has length 1, and
  // the radius tests below compare against that distance.
  for (const auto& p : Frustum_Planes().plane)
    EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0, 1e-5);
  // At z = 100 the left plane is x = -100; a point d·sqrt(2) further left
  // in x is d units from it along the plane's normal.
  const double d = 7;
  // With d = 7, x is about -109.9. The 9.9 units past the plane along x, divided by sqrt(2), make
  // a distance of 7, so radius 6.99 misses and 7.01 reaches.
  const double x = -100 - d * std::sqrt(2.0);
  EXPECT_EQ(Real("frustum_test_sphere", {x, 0, 100, d - 0.01}), 0);
  EXPECT_EQ(Real("frustum_test_sphere", {x, 0, 100, d + 0.01}), 1);
  // The near plane: z = 1 - 3 is 3 units in front of it.
  EXPECT_EQ(Real("frustum_test_sphere", {0, 0, -2, 2.99}), 0);
  EXPECT_EQ(Real("frustum_test_sphere", {0, 0, -2, 3.01}), 1);
  EXPECT_EQ(Real("frustum_test_sphere", {0, 0, 500, 0}), 1);
  // The far plane's normal is short (about 0.001 before normalising): only
  // a distance divided by the same length puts it at z = 1000.
  EXPECT_EQ(Real("frustum_test_sphere", {0, 0, 1200, 199}), 0);
  EXPECT_EQ(Real("frustum_test_sphere", {0, 0, 1200, 201}), 1);
}

TEST_F(D3DBuiltins, LightsFillTheTableAndTheDevice) {
  EXPECT_EQ(Real("d3d_light_define_direction", {2, 0, 3, 4, 0x336699}), -1);
  // The reference shows the live table, so it is taken once and later calls are read through it.
  const LightTable& t = LightTable_Get();
  // The input (0, 3, 4) has length 5 and normalises to (0, 0.6, 0.8). The table keeps that
  // negated, while the device gets it as given, hence +0.8 for its z below.
  EXPECT_FLOAT_EQ(t.direction[2][1], -0.6f);
  EXPECT_FLOAT_EQ(t.direction[2][2], -0.8f);
  // The fourth component tells the kinds apart: 1 for a directional light here, 0 for the point
  // light further down.
  EXPECT_EQ(t.direction[2][3], 1.0f);
  // Red is the low byte of 0x336699, so channel 0 is 0x99 and channel 2 is 0x33, each divided by
  // 255.
  EXPECT_FLOAT_EQ(t.colour[2][0], 0x99 / 255.0f);
  EXPECT_FLOAT_EQ(t.colour[2][2], 0x33 / 255.0f);
  EXPECT_EQ(t.colour[2][3], 1.0f);
  EXPECT_FLOAT_EQ(device_.LightValue(2).direction.z, 0.8f);
  EXPECT_EQ(device_.LightValue(2).type, gfx::Light_Directional);

  EXPECT_EQ(Real("d3d_light_define_point", {3, 1, 2, 3, 50, 0x0000FF}), -1);
  // The range shares a vector with the position, in its fourth component.
  EXPECT_EQ(t.positionRange[3][3], 50.0f);
  EXPECT_EQ(t.direction[3][3], 0.0f);
  EXPECT_EQ(device_.LightValue(3).type, gfx::Light_Point);
  EXPECT_EQ(device_.LightValue(3).position.y, 2.0f);

  EXPECT_EQ(Real("d3d_light_enable", {3, 1}), -1);
  EXPECT_EQ(t.enabled[3], 1.0f);
  EXPECT_TRUE(device_.LightEnabled(3));
  Real("d3d_light_define_ambient", {0x0000FF});
  EXPECT_EQ(t.ambient, 0x0000FFu);
  Real("d3d_light_define_ambient", {"x"});  // not a real: nothing
  EXPECT_EQ(t.ambient, 0x0000FFu);
  Real("d3d_set_lighting", {1});
  EXPECT_TRUE(LightTable_Lighting());
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_LIGHTING], 1u);
}

TEST_F(D3DBuiltins, ALightIndexOutOfRangeIsReportedAndChangesNoLight) {
  for (double index : {8.0, -1.0, 1e12}) {
    for (const char* name : {"d3d_light_define_direction", "d3d_light_define_point", "d3d_light_enable"}) {
      // "d3d_light_" is ten characters long, so name[10] is the 'e' of enable or the 'd' of
      // define. Enable takes two arguments and both defines take six.
      Outcome out = name[10] == 'e' ? Call(name, {index, 1}) : Call(name, {index, 1, 1, 1, 1, 0xFFFFFF});
      EXPECT_EQ(Message(out), "Light index out of range - must be between 0 and 7 (inclusive)") << name;
      EXPECT_EQ(out.Real(), -1);
    }
  }
  // The lights are looked at after all nine refused calls. Colour alpha is 1 once a light is
  // defined, so 0 here shows that none was.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(LightTable_Get().enabled[i], 0.0f);
    EXPECT_EQ(LightTable_Get().colour[i][3], 0.0f);
    EXPECT_FALSE(device_.LightEnabled(i));
  }
}

TEST_F(D3DBuiltins, AZeroOrEndlessLightDirectionGivesNoNaN) {
  // Plain normalising would divide 0 by 0 for the zero vector and infinity by infinity for the
  // endless one, both NaN.
  for (double big : {0.0, double(HUGE_VAL), double(NAN)}) {
    Real("d3d_light_define_direction", {1, big, 0, big, 0xFFFFFF});
    for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(LightTable_Get().direction[1][c])) << big;
    const gfx::Vector3& d = device_.LightValue(1).direction;
    EXPECT_TRUE(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z)) << big;
  }
}

TEST_F(D3DBuiltins, SwitchesSetTheirStates) {
  EXPECT_EQ(Real("d3d_start"), 1);
  EXPECT_TRUE(Graphics_Is3DMode());
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_ZENABLE], 1u);
  Real("d3d_set_hidden", {0.4});
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_ZENABLE], 0u);
  Real("d3d_set_hidden", {0.5});  // flags hold from one half up
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_ZENABLE], 1u);
  Real("d3d_set_depth", {20000});
  // 20000 is cut to the limit of 16000.
  EXPECT_EQ(Graphics_GetDepth(), 16000.0f);
  Real("d3d_set_culling", {1});
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_CULLMODE], 2u);
  Real("d3d_set_zwriteenable", {0});
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_ZWRITEENABLE], 0u);
  Real("d3d_set_shading", {0});
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_SHADEMODE], 1u);
  Real("d3d_set_perspective", {0});
  EXPECT_FALSE(RenderState_GetPerspectiveFlag());
  EXPECT_EQ(Real("d3d_end"), 0);
  EXPECT_FALSE(Graphics_Is3DMode());
  // d3d_set_hidden had turned the depth test back on, so the 0 here comes from d3d_end.
  EXPECT_EQ(g_RenderStateCache.renderWanted[RS_ZENABLE], 0u);
}

TEST_F(D3DBuiltins, FogKeepsAFarEndWhole) {
  // 40000 does not fit 16 signed bits; the fog still ends where asked.
  Real("d3d_set_projection_perspective", {0, 0, 640, 480, 0});
  Real("d3d_set_fog", {1, 0x0000FF, 100.7, 40000});
  float end;
  const uint32_t bits = g_RenderStateCache.renderWanted[RS_FOGEND];
  // Render states are 32-bit integers and the fog distances travel in them as float bit patterns,
  // so the bits are copied back and not converted.
  std::memcpy(&end, &bits, sizeof end);
  EXPECT_EQ(end, 40000.0f);
  const uint32_t startBits = g_RenderStateCache.renderWanted[RS_FOGSTART];
  std::memcpy(&end, &startBits, sizeof end);
  EXPECT_EQ(end, 100.0f);  // truncated
}

TEST_F(D3DBuiltins, AlphaBlendSwitchTakesARealOnly) {
  for (const char* name : {"draw_enable_alphablend", "Vesk_EnableAlphaBlend"}) {
    Real(name, {0});
    EXPECT_EQ(g_RenderStateCache.renderWanted[RS_ALPHABLENDENABLE], 0u) << name;
    Real(name, {1.9});
    EXPECT_EQ(g_RenderStateCache.renderWanted[RS_ALPHABLENDENABLE], 1u) << name;
    // The state is 1 at this point, so finding it still 1 afterwards shows that the refused string
    // was not taken as false.
    EXPECT_EQ(Message(Call(name, {"yes"})), "Illegal argument type: true/false expected") << name;
    EXPECT_EQ(g_RenderStateCache.renderWanted[RS_ALPHABLENDENABLE], 1u) << name;
  }
}

TEST_F(D3DBuiltins, TextureFlushDrawsWhatIsPending) {
  Real("draw_rectangle", {1, 1, 5, 5, 0});
  // The rectangle is still waiting in the batch when the count is taken, so the flush must add
  // exactly one draw.
  const size_t before = device_.DrawCallCount();
  Real("draw_texture_flush");
  EXPECT_EQ(device_.DrawCallCount(), before + 1);
}

}  // namespace
