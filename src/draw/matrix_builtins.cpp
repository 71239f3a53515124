// The matrix family of the "3D.." group: matrices exchanged with scripts as
// one-row arrays of 16 reals (row by row, translation in 12 to 14), the
// world transform of a point, and the view frustum. Misuse here is fatal to
// the game, as a wrong matrix would draw nonsense from then on.
#include <optional>
#include <span>

#include "draw/d3d_builtins.h"
#include "graphics/frustum.h"
#include "graphics/matrices.h"
#include "script/bind.h"
#include "script/errors.h"

namespace {

using arg::Count;

// Which text a script sees depends on the first check that fails: argument count, then argument
// types, then the matrix type, then the array's contents.
constexpr const char* kCount = "Illegal argument count";
constexpr const char* kType = "Illegal argument type";
constexpr const char* kCountOrType = "Illegal argument count or type";
constexpr const char* kMatrixType = "Illegal matrix type";
constexpr const char* kMatrix = "Illegal matrix";

// Reports and yields an empty optional, so a built-in can refuse in one return statement. Those
// returning void cast the result away.
std::nullopt_t Fatal(const char* text) {
  Error_ReportRuntime(ErrorSeverity::kAbort, text);
  return std::nullopt;
}

// Fills elements 0 to count - 1 of a new array value. Widening float to double is exact, so
// scripts see the stored values unchanged.
ScriptValue RealRow(const float* values, int count) {
  ScriptValue result;
  for (int i = 0; i < count; ++i) {
    ScriptValue element = ScriptValue::FromReal(double(values[i]));
    ScriptValue_SetElement(&result, &element, i);
  }
  return result;
}

// Reads 16 floats on from the first, which relies on the rows lying one after another. Row 3,
// column 0 therefore comes out as element 12.
ScriptValue MatrixArray(const Matrix& m) { return RealRow(&m.m[0][0], 16); }

// Row 0 of an array when it holds exactly 16 values; anything else is not a
// matrix, and nothing past what the row holds is read.
bool ReadMatrix(const ScriptValue& v, Matrix* out) {
  // The array pointer is taken only after the type test, as the value may hold something else.
  const ScriptArray* a = v.IsArray() ? v.array : nullptr;
  if (!a || a->rowCount < 1 || !a->rows) return false;
  const ScriptArrayRow& row = a->rows[0];
  // The length must match exactly, so 15 and 17 are both refused. Capacity is tested as well,
  // because the loop reads elements 0 to 15 directly.
  if (row.length != 16 || row.capacity < 16 || !row.elements) return false;
  // The reverse of MatrixArray: element 13 goes to row 13 / 4 = 3, column 13 % 4 = 1. On refusal
  // out is never written.
  for (int i = 0; i < 16; ++i) out->m[i / 4][i % 4] = float(row.elements[i].Real());
  return true;
}

// 0 view, 1 projection, 2 world; -1 for anything else.
int MatrixType(const ScriptValue& v) {
  // The range is tested on the converted integer, not on the real the script passed.
  const int32_t type = ReadTruncated(v);
  return type >= 0 && type <= 2 ? type : -1;
}

std::optional<ScriptValue> D3DTransformVertex(Count n, const ScriptValue& x, const ScriptValue& y,
                                              const ScriptValue& z) {
  if (n != 3) return Fatal(kCountOrType);
  // Needed because the real fields are read directly below, without conversion.
  if (!x.IsReal() || !y.IsReal() || !z.IsReal()) return Fatal(kType);
  float p[3] = {float(x.real), float(y.real), float(z.real)};
  // The point is overwritten in place, so p holds the result that goes back as a row of three.
  Transform_Vertex(&p[0], &p[1], &p[2]);
  return RealRow(p, 3);
}

std::optional<ScriptValue> MatrixGet(Count n, const ScriptValue& type) {
  if (n != 1) return Fatal(kCount);
  if (!type.IsReal()) return Fatal(kType);
  const int t = MatrixType(type);
  // Matrix_Get must not see -1, so the type is settled before the call.
  if (t < 0) return Fatal(kMatrixType);
  Matrix m;
  Matrix_Get(t, &m);
  return MatrixArray(m);
}

void MatrixSet(Count n, const ScriptValue& type, const ScriptValue& matrix) {
  if (n != 2) return (void)Fatal(kCount);
  if (!type.IsReal() || !matrix.IsArray()) return (void)Fatal(kType);
  const int t = MatrixType(type);
  if (t < 0) return (void)Fatal(kMatrixType);
  Matrix m;
  // The whole array is read into a local first, so a refused matrix leaves the current one as it
  // was.
  if (!ReadMatrix(matrix, &m)) return (void)Fatal(kMatrix);
  Matrix_Set(t, m);
}

std::optional<ScriptValue> MatrixBuild(Count n, const ScriptValue& x, const ScriptValue& y, const ScriptValue& z,
                                       const ScriptValue& xAngle, const ScriptValue& yAngle,
                                       const ScriptValue& zAngle, const ScriptValue& xScale,
                                       const ScriptValue& yScale, const ScriptValue& zScale) {
  if (n != 9) return Fatal(kCountOrType);
  // Walks the arguments by address and stops at the first that is not a real, before Matrix_Build
  // is reached.
  for (const ScriptValue* v : {&x, &y, &z, &xAngle, &yAngle, &zAngle, &xScale, &yScale, &zScale})
    if (!v->IsReal()) return Fatal(kType);
  Matrix m;
  Matrix_Build(&m, float(x.real), float(y.real), float(z.real), float(xAngle.real), float(yAngle.real),
               float(zAngle.real), float(xScale.real), float(yScale.real), float(zScale.real));
  return MatrixArray(m);
}

std::optional<ScriptValue> MatrixMultiply(Count n, const ScriptValue& a, const ScriptValue& b) {
  if (n != 2) return Fatal(kCount);
  if (!a.IsArray() || !b.IsArray()) return Fatal(kType);
  Matrix ma, mb, product;
  // Both operands are read before anything is multiplied. The order a, b is kept, since swapping
  // matrices generally changes the product.
  if (!ReadMatrix(a, &ma) || !ReadMatrix(b, &mb)) return Fatal(kMatrix);
  Matrix_Multiply(&product, ma, mb);
  return MatrixArray(product);
}

// Takes no arguments; a call with any is refused before the frustum is touched.
void FrustumBuild(Count n) {
  if (n != 0) return (void)Fatal(kCountOrType);
  Frustum_Build();
}

std::optional<bool> FrustumTestSphere(Count n, const ScriptValue& x, float y, float z, float radius) {
  if (n != 4) return Fatal(kCount);
  // Only x arrives as a raw value; y, z and radius are already floats when this runs.
  if (!x.IsReal()) return Fatal(kType);
  return Frustum_TestSphere(float(x.real), y, z, radius);
}

}  // namespace

// The static table outlives the call, which the returned span depends on.
std::span<const NamedBuiltin> Draw_MatrixBuiltins() {
  static const NamedBuiltin kEntries[] = {
      Bind<D3DTransformVertex>("d3d_transform_vertex"),
      Bind<MatrixGet>("matrix_get"),
      Bind<MatrixSet>("matrix_set"),
      Bind<MatrixBuild>("matrix_build"),
      Bind<MatrixMultiply>("matrix_multiply"),
      Bind<FrustumBuild>("frustum_build"),
      Bind<FrustumTestSphere>("frustum_test_sphere"),
  };
  return kEntries;
}
