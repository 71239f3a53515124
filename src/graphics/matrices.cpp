/*
 * Holds the view, projection and world transforms in one record, g_tf, and builds the matrices
 * that go into it. Cameras, projections and world transforms are built in local matrices and then
 * pass through Matrix_Set, which draws the pending batch, stores the matrix, renews the two
 * products and informs the device and shaders. The stack saves and restores the world transform
 * alone. Vectors are rows, so in a product a × b the left matrix acts first and translation sits
 * in the fourth row. The 3D mode chooses the camera at the next Graphics_SetViewProjection and
 * decides whether a drawing depth is kept.
 */
#include "graphics/matrices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/shaders.h"

#include "graphics/batching.h"
#include "graphics/render_states.h"

namespace {
namespace matrices_local {

constexpr float kDegToRad = 0.017453292f;

// Entries 0 to 2 of m are set by callers, while 3 and 4 are derived from them in Matrix_Set and
// must not be written elsewhere. top is the index of the last used stack slot, so -1 means empty.
// zNear, zFar and the two orthographic flags describe the projection and are kept in step by the
// functions that set it.
struct TransformState {
  Matrix m[5];  // view, projection, world, world × view, world × view × projection
  bool orthographic = true;
  float zNear = 1.0f, zFar = 32000.0f;
  bool customOrthographic = false;
  ViewProjectionArgs lastView;
  Matrix stack[kMatrixStackSlots];
  int top = -1;
  bool mode3D = false;
  float depth = 0.0f;
};

// The member defaults leave the matrices out, so they are made identity here, products and unused
// stack slots included.
TransformState MakeInitial() {
  TransformState s;
  for (Matrix& m : s.m) Matrix_Identity(&m);
  for (Matrix& m : s.stack) Matrix_Identity(&m);
  return s;
}

TransformState g_tf = MakeInitial();

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void Zero(Matrix* out) { std::memset(out, 0, sizeof *out); }

// Turns the camera's up vector instead of the scene. Angle 0 gives (0, 1, 0), and 90 gives (-1, 0,
// 0).
Vec3 UpForAngle(float angle) {
  float a = -angle * kDegToRad;
  return {std::sin(a), std::cos(a), 0.0f};
}

void SetWorld(const Matrix& m) { Matrix_Set(MATRIX_WORLD, m); }

// The new matrix goes on the right, so it acts after what the world transform already does. With a
// translation by 10 in place, adding a scaling by 2 takes x = 1 to (1 + 10) × 2 = 22.
void AddWorld(const Matrix& m) {
  Matrix product;
  Matrix_Multiply(&product, g_tf.m[MATRIX_WORLD], m);
  Matrix_Set(MATRIX_WORLD, product);
}

void BuildTranslation(Matrix* out, float x, float y, float z) {
  Matrix_Identity(out);
  out->m[3][0] = x;
  out->m[3][1] = y;
  out->m[3][2] = z;
}

void BuildScaling(Matrix* out, float x, float y, float z) {
  Zero(out);
  out->m[0][0] = x;
  out->m[1][1] = y;
  out->m[2][2] = z;
  out->m[3][3] = 1.0f;
}

// The negated angle makes this agree with the single-axis builders: axis (0, 0, 1) gives the same
// matrix as Matrix_BuildRotationZ for the same degrees. The axis is a local copy because
// Matrix_BuildRotationAxis normalises it in place.
void BuildAxis(Matrix* out, float x, float y, float z, float degrees) {
  Vec3 axis{x, y, z};
  // The transform built-ins turn the other way round the axis.
  Matrix_BuildRotationAxis(out, &axis, -degrees);
}

}  // namespace matrices_local
}  // namespace

void Matrix_Identity(Matrix* out) {
  matrices_local::Zero(out);
  for (int i = 0; i < 4; ++i) out->m[i][i] = 1.0f;
}

void Matrix_Get(int index, Matrix* out) {
  if (index >= 0 && index < 5) *out = matrices_local::g_tf.m[index];
  else
    Matrix_Identity(out);
}

// The result is collected in a local matrix, so out may be the same object as a or b.
void Matrix_Multiply(Matrix* out, const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  *out = r;
}

// Accepts only the three settable transforms; the products cannot be set directly. Without a
// device nothing is stored either, so a later Matrix_Get still returns the old value.
void Matrix_Set(int index, const Matrix& matrix) {
  using namespace matrices_local;
  gfx::Device* device = Graphics_Device();
  if (!device || index < 0 || index > 2) return;
  // Vertices already batched belong to the old transform and have to be drawn before it changes.
  VertexBatch_Flush();
  Matrix& stored = g_tf.m[index];
  stored = matrix;
  // The second product uses the first, so this order matters. Both are renewed whichever transform
  // changed, and before Shader_SendMatrices runs.
  Matrix_Multiply(&g_tf.m[MATRIX_WORLD_VIEW], g_tf.m[MATRIX_WORLD], g_tf.m[MATRIX_VIEW]);
  Matrix_Multiply(&g_tf.m[MATRIX_WORLD_VIEW_PROJECTION], g_tf.m[MATRIX_WORLD_VIEW], g_tf.m[MATRIX_PROJECTION]);
  static constexpr gfx::Transform kKinds[3] = {gfx::Transform::View, gfx::Transform::Projection,
                                               gfx::Transform::World};
  device->SetTransform(kKinds[index], stored);
  if (index == MATRIX_PROJECTION) RenderState_UpdateFogRange();
  Shader_SendMatrices();
}

// Depth zNear maps to 0 and zFar to 1. A width of 640 takes x = 320 to 1, the right edge. A
// negative height flips the y axis.
void Matrix_BuildOrtho(Matrix* out, float width, float height, float zNear, float zFar) {
  matrices_local::Zero(out);
  out->m[0][0] = 2.0f / width;
  out->m[1][1] = 2.0f / height;
  out->m[2][2] = 1.0f / (zFar - zNear);
  out->m[3][2] = zNear / (zNear - zFar);
  out->m[3][3] = 1.0f;
}

// width and height are the size of the view at the near plane. The 1 in the fourth column copies z
// into w, so the later divide by w shrinks distant things; depth then runs from 0 at zNear to 1 at
// zFar.
void Matrix_BuildPerspective(Matrix* out, float width, float height, float zNear, float zFar) {
  matrices_local::Zero(out);
  out->m[0][0] = 2.0f * zNear / width;
  out->m[1][1] = 2.0f * zNear / height;
  out->m[2][2] = zFar / (zFar - zNear);
  out->m[2][3] = 1.0f;
  out->m[3][2] = -zNear * zFar / (zFar - zNear);
}

// The angle is the vertical field of view and aspect is width over height. A right angle gives s =
// 1, and with an aspect of 2 the x scale becomes 0.5.
void Matrix_BuildPerspectiveFov(Matrix* out, float fovRadians, float aspect, float zNear, float zFar) {
  matrices_local::Zero(out);
  float s = 1.0f / std::tan(fovRadians / 2.0f);
  out->m[0][0] = s / aspect;
  out->m[1][1] = s;
  out->m[2][2] = zFar / (zFar - zNear);
  out->m[2][3] = 1.0f;
  out->m[3][2] = -zNear * zFar / (zFar - zNear);
}

// Builds the camera's axes from the viewing direction, then moves the eye to the origin through
// the negated dot products. If up is exactly parallel to the view line, the cross product is zero
// and the x and y axes stay zero.
void Matrix_BuildLookAt(Matrix* out, const Vec3& eye, const Vec3& at, const Vec3& up) {
  using namespace matrices_local;
  Vec3 z, x;
  Vec3_Normalized(Sub(at, eye), &z);
  Vec3_Normalized(Cross(up, z), &x);
  Vec3 y = Cross(z, x);
  *out = Matrix{{{x.x, y.x, z.x, 0.0f},
                 {x.y, y.y, z.y, 0.0f},
                 {x.z, y.z, z.z, 0.0f},
                 {-Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1.0f}}};
}

// 90 degrees takes (1, 0) to (0, -1), which is anticlockwise on a screen whose y grows downwards.
void Matrix_BuildRotationZ(Matrix* out, float degrees) {
  float a = degrees * matrices_local::kDegToRad, c = std::cos(a), s = std::sin(a);
  matrices_local::Zero(out);
  out->m[0][0] = c;
  out->m[0][1] = -s;
  out->m[1][0] = s;
  out->m[1][1] = c;
  out->m[2][2] = out->m[3][3] = 1.0f;
}

void Matrix_BuildRotationY(Matrix* out, float degrees) {
  float a = degrees * matrices_local::kDegToRad, c = std::cos(a), s = std::sin(a);
  matrices_local::Zero(out);
  out->m[0][0] = c;
  out->m[0][2] = s;
  out->m[2][0] = -s;
  out->m[2][2] = c;
  out->m[1][1] = out->m[3][3] = 1.0f;
}

void Matrix_BuildRotationX(Matrix* out, float degrees) {
  float a = degrees * matrices_local::kDegToRad, c = std::cos(a), s = std::sin(a);
  matrices_local::Zero(out);
  out->m[1][1] = c;
  out->m[1][2] = -s;
  out->m[2][1] = s;
  out->m[2][2] = c;
  out->m[0][0] = out->m[3][3] = 1.0f;
}

// Turns the opposite way to the X, Y and Z builders for the same sign: about (0, 0, 1), 90 degrees
// takes (1, 0) to (0, 1).
void Matrix_BuildRotationAxis(Matrix* out, Vec3* axis, float degrees) {
  Vec3_Normalize(axis);
  float a = degrees * matrices_local::kDegToRad, c = std::cos(a), s = std::sin(a), t = 1.0f - c;
  float x = axis->x, y = axis->y, z = axis->z;
  matrices_local::Zero(out);
  out->m[0][0] = c + t * x * x;
  out->m[0][1] = t * x * y + s * z;
  out->m[0][2] = t * x * z - s * y;
  out->m[1][0] = t * x * y - s * z;
  out->m[1][1] = c + t * y * y;
  out->m[1][2] = t * y * z + s * x;
  out->m[2][0] = t * x * z + s * y;
  out->m[2][1] = t * y * z - s * x;
  out->m[2][2] = c + t * z * z;
  out->m[3][3] = 1.0f;
}

// The angles are negated so that a single non-zero angle matches the builder for that axis. Each
// scale multiplies a whole column, so with row vectors it acts on the rotated coordinates, and the
// translation row stays unscaled.
void Matrix_Build(Matrix* out, float x, float y, float z, float xAngle, float yAngle, float zAngle, float xScale,
                  float yScale, float zScale) {
  constexpr float kRadians = 0.01745329238f;
  const float ax = -xAngle * kRadians, ay = -yAngle * kRadians, az = -zAngle * kRadians;
  const float sx = std::sin(ax), cx = std::cos(ax), sy = std::sin(ay), cy = std::cos(ay);
  const float sz = std::sin(az), cz = std::cos(az);
  *out = Matrix{{{(cz * cy - sy * sx * sz) * xScale, (sy * sx * cz + sz * cy) * yScale, -sy * cx * zScale, 0.0f},
                 {-sz * cx * xScale, cz * cx * yScale, sx * zScale, 0.0f},
                 {(sx * sz * cy + cz * sy) * xScale, (-sx * cz * cy + sz * sy) * yScale, cy * cx * zScale, 0.0f},
                 {x, y, z, 1.0f}}};
}

void Vec3_Normalize(Vec3* v) { Vec3_Normalized(*v, v); }

// The length is taken and the new vector completed before out is written, so v and out may be the
// same object, as in Vec3_Normalize.
void Vec3_Normalized(const Vec3& v, Vec3* out) {
  float length = std::sqrt(matrices_local::Dot(v, v));
  // A zero vector has no direction; it stays zero rather than turning NaN.
  if (length == 0.0f) {
    *out = v;
    return;
  }
  *out = {v.x / length, v.y / length, v.z / length};
}

bool Projection_IsOrthographic() { return matrices_local::g_tf.orthographic; }
float Projection_Near() { return matrices_local::g_tf.zNear; }
float Projection_Far() { return matrices_local::g_tf.zFar; }
bool Projection_IsCustomOrthographic() { return matrices_local::g_tf.customOrthographic; }
ViewProjectionArgs Graphics_LastViewProjection() { return matrices_local::g_tf.lastView; }

void Graphics_SetViewProjection(float x, float y, float width, float height, float angle) {
  using namespace matrices_local;
  // Kept as given, so Graphics_LastViewProjection can hand back the arguments; the other
  // projection functions leave this record alone.
  g_tf.lastView = {x, y, width, height, angle};
  float cx = x + width / 2.0f, cy = y + height / 2.0f;
  Vec3 up = UpForAngle(angle);
  Matrix view, projection;
  if (g_tf.mode3D && RenderState_GetPerspectiveFlag()) {
    // The eye stands one view width in front of z = 0, and the near plane at distance 1 is 1 wide.
    // A 640 by 480 view thus shows 1 by 0.75 at distance 1 and exactly 640 by 480 at z = 0.
    Matrix_BuildLookAt(&view, {cx, cy, -width}, {cx, cy, 0.0f}, up);
    g_tf.orthographic = false;
    Matrix_BuildPerspective(&projection, 1.0f, height / width, 1.0f, 32000.0f);
  } else {
    // With the eye at -16000 and a depth range up to 32000, z = 0 falls about half way through the
    // range.
    Matrix_BuildLookAt(&view, {cx, cy, -16000.0f}, {cx, cy, 0.0f}, up);
    g_tf.orthographic = true;
    // The negative height makes y grow downwards.
    Matrix_BuildOrtho(&projection, width, -height, 1.0f, 32000.0f);
  }
  // Stored before the projection is set, because Matrix_Set updates the fog range for a new
  // projection and Projection_Near and Projection_Far should already answer with the new planes.
  g_tf.zNear = 1.0f;
  g_tf.zFar = 32000.0f;
  Matrix_Set(MATRIX_VIEW, view);
  Matrix_Set(MATRIX_PROJECTION, projection);
}

// Replaces the view alone; the projection and its near, far and orthographic records stay.
void Projection_SetLookAt(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX,
                          float upY, float upZ) {
  Matrix view;
  Matrix_BuildLookAt(&view, {fromX, fromY, fromZ}, {toX, toY, toZ}, {upX, upY, upZ});
  Matrix_Set(MATRIX_VIEW, view);
}

void Projection_SetExt(float fromX, float fromY, float fromZ, float toX, float toY, float toZ, float upX,
                       float upY, float upZ, float angle, float aspect, float zNear, float zFar) {
  Projection_SetLookAt(fromX, fromY, fromZ, toX, toY, toZ, upX, upY, upZ);
  matrices_local::g_tf.zNear = zNear;
  matrices_local::g_tf.zFar = zFar;
  matrices_local::g_tf.orthographic = false;
  Matrix projection;
  Matrix_BuildPerspectiveFov(&projection, static_cast<float>(angle * 0.01745329238474369), aspect, zNear, zFar);
  Matrix_Set(MATRIX_PROJECTION, projection);
  matrices_local::g_tf.customOrthographic = false;
}

// Uses the flat camera of Graphics_SetViewProjection whatever the 3D mode, and marks the
// projection as custom.
void Projection_SetOrtho(float x, float y, float width, float height, float angle) {
  using namespace matrices_local;
  float cx = x + width / 2.0f, cy = y + height / 2.0f;
  Matrix view, projection;
  Matrix_BuildLookAt(&view, {cx, cy, -16000.0f}, {cx, cy, 0.0f}, UpForAngle(angle));
  Matrix_Set(MATRIX_VIEW, view);
  g_tf.zNear = 1.0f;
  g_tf.zFar = 32000.0f;
  g_tf.orthographic = true;
  Matrix_BuildOrtho(&projection, width, -height, 1.0f, 32000.0f);
  Matrix_Set(MATRIX_PROJECTION, projection);
  g_tf.customOrthographic = true;
}

// The perspective camera of Graphics_SetViewProjection, used here without asking for the 3D mode
// or the perspective flag.
void Projection_SetPerspective(float x, float y, float width, float height, float angle) {
  using namespace matrices_local;
  float cx = x + width / 2.0f, cy = y + height / 2.0f;
  Matrix view, projection;
  Matrix_BuildLookAt(&view, {cx, cy, -width}, {cx, cy, 0.0f}, UpForAngle(angle));
  Matrix_Set(MATRIX_VIEW, view);
  g_tf.zNear = 1.0f;
  g_tf.zFar = 32000.0f;
  g_tf.orthographic = false;
  Matrix_BuildPerspective(&projection, 1.0f, height / width, 1.0f, 32000.0f);
  Matrix_Set(MATRIX_PROJECTION, projection);
  g_tf.customOrthographic = false;
}

namespace {
namespace matrices_local {
// The builders as values, so each world-transform entry is one line.
template <typename Build, typename... Args>
Matrix Built(Build build, Args... args) {
  // Left unset because each builder passed in writes all sixteen elements.
  Matrix m;
  build(&m, args...);
  return m;
}
}  // namespace matrices_local
}  // namespace

// The Set functions replace the world transform, while the Add functions below append to it
// through AddWorld.
void Transform_SetIdentity() { matrices_local::SetWorld(matrices_local::Built(Matrix_Identity)); }
void Transform_SetTranslation(float x, float y, float z) {
  matrices_local::SetWorld(matrices_local::Built(matrices_local::BuildTranslation, x, y, z));
}
void Transform_SetScaling(float x, float y, float z) {
  matrices_local::SetWorld(matrices_local::Built(matrices_local::BuildScaling, x, y, z));
}
void Transform_SetRotationX(float degrees) {
  matrices_local::SetWorld(matrices_local::Built(Matrix_BuildRotationX, degrees));
}
void Transform_SetRotationY(float degrees) {
  matrices_local::SetWorld(matrices_local::Built(Matrix_BuildRotationY, degrees));
}
void Transform_SetRotationZ(float degrees) {
  matrices_local::SetWorld(matrices_local::Built(Matrix_BuildRotationZ, degrees));
}
void Transform_SetRotationAxis(float x, float y, float z, float degrees) {
  matrices_local::SetWorld(matrices_local::Built(matrices_local::BuildAxis, x, y, z, degrees));
}
void Transform_AddTranslation(float x, float y, float z) {
  matrices_local::AddWorld(matrices_local::Built(matrices_local::BuildTranslation, x, y, z));
}
void Transform_AddScaling(float x, float y, float z) {
  matrices_local::AddWorld(matrices_local::Built(matrices_local::BuildScaling, x, y, z));
}
void Transform_AddRotationX(float degrees) {
  matrices_local::AddWorld(matrices_local::Built(Matrix_BuildRotationX, degrees));
}
void Transform_AddRotationY(float degrees) {
  matrices_local::AddWorld(matrices_local::Built(Matrix_BuildRotationY, degrees));
}
void Transform_AddRotationZ(float degrees) {
  matrices_local::AddWorld(matrices_local::Built(Matrix_BuildRotationZ, degrees));
}
void Transform_AddRotationAxis(float x, float y, float z, float degrees) {
  matrices_local::AddWorld(matrices_local::Built(matrices_local::BuildAxis, x, y, z, degrees));
}

void Transform_Vertex(float* x, float* y, float* z) {
  const Matrix& w = matrices_local::g_tf.m[MATRIX_WORLD];
  // The inputs are copied first, since x is overwritten before y and z are computed from it. A
  // world translation by (10, 20, 0) takes (1, 2, 3) to (11, 22, 3).
  float px = *x, py = *y, pz = *z;
  *x = px * w.m[0][0] + py * w.m[1][0] + pz * w.m[2][0] + w.m[3][0];
  *y = px * w.m[0][1] + py * w.m[1][1] + pz * w.m[2][1] + w.m[3][1];
  *z = px * w.m[0][2] + py * w.m[1][2] + pz * w.m[2][2] + w.m[3][2];
}

void MatrixStack_Clear() { matrices_local::g_tf.top = -1; }
bool MatrixStack_IsEmpty() { return matrices_local::g_tf.top < 0; }

// Saves the world transform and leaves it in force. A full stack, with top at 50, refuses the push
// and stays unchanged.
bool MatrixStack_Push() {
  using namespace matrices_local;
  if (g_tf.top >= kMatrixStackSlots - 1) return false;
  g_tf.stack[++g_tf.top] = g_tf.m[MATRIX_WORLD];
  return true;
}

bool MatrixStack_Pop() {
  using namespace matrices_local;
  if (g_tf.top < 0) return false;
  Matrix m = g_tf.stack[g_tf.top--];
  SetWorld(m);
  return true;
}

// Restores the saved transform but keeps it on the stack, unlike MatrixStack_Pop;
// MatrixStack_Discard does the reverse and drops it without touching the world transform.
bool MatrixStack_Top() {
  using namespace matrices_local;
  if (g_tf.top < 0) return false;
  SetWorld(g_tf.stack[g_tf.top]);
  return true;
}

bool MatrixStack_Discard() {
  if (matrices_local::g_tf.top < 0) return false;
  --matrices_local::g_tf.top;
  return true;
}

void Graphics_Set3DMode(bool flag) {
  if (flag == matrices_local::g_tf.mode3D) return;
  // Pending vertices are drawn under the old perspective flag and depth test. The camera is not
  // rebuilt here, so the view changes at the next Graphics_SetViewProjection.
  VertexBatch_Flush();
  matrices_local::g_tf.mode3D = flag;
  RenderState_SetPerspectiveFlag(flag);
  // The depth test follows the 3D mode.
  RenderState_SetZTest(flag);
}

bool Graphics_Is3DMode() { return matrices_local::g_tf.mode3D; }

// In 2D mode the depth is forced to 0. In 3D mode 20000 becomes 16000.
void Graphics_SetDepth(float depth) {
  matrices_local::g_tf.depth = matrices_local::g_tf.mode3D ? std::clamp(depth, -16000.0f, 16000.0f) : 0.0f;
}

float Graphics_GetDepth() { return matrices_local::g_tf.depth; }

// Resets the record only; nothing is sent to the device until the next Matrix_Set.
void Matrix_Reset() { matrices_local::g_tf = matrices_local::MakeInitial(); }
