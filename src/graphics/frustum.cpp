#include "graphics/frustum.h"

#include <cmath>

namespace {

FrustumPlanes MakeInitial() {
  FrustumPlanes f;
  for (float* p : f.plane) {
    p[0] = p[1] = p[2] = -99999.0f;
    p[3] = 0.0f;
  }
  return f;
}

FrustumPlanes g_frustum = MakeInitial();

// Column c of m, scaled by sign, added to column 3 (sign 0: column c alone).
void Plane(float* out, const Matrix& m, int c, float sign, bool alone = false) {
  for (int r = 0; r < 4; ++r) out[r] = alone ? m.m[r][c] : m.m[r][3] + sign * m.m[r][c];
}

}  // namespace

const FrustumPlanes& Frustum_Planes() { return g_frustum; }

void Frustum_FromMatrix(const Matrix& m) {
  FrustumPlanes f;
  Plane(f.plane[0], m, 0, 1.0f);
  Plane(f.plane[1], m, 0, -1.0f);
  Plane(f.plane[2], m, 1, -1.0f);
  Plane(f.plane[3], m, 1, 1.0f);
  Plane(f.plane[4], m, 2, 0.0f, true);
  Plane(f.plane[5], m, 2, -1.0f);
  for (float* p : f.plane) {
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // A degenerate matrix leaves a plane without a normal: kept as it is
    // rather than divided into NaN.
    if (!(length > 0.0f)) continue;
    for (int i = 0; i < 4; ++i) p[i] /= length;
  }
  g_frustum = f;
}

void Frustum_Build() {
  Matrix view, projection, m;
  Matrix_Get(MATRIX_VIEW, &view);
  Matrix_Get(MATRIX_PROJECTION, &projection);
  Matrix_Multiply(&m, view, projection);
  Frustum_FromMatrix(m);
}

bool Frustum_TestSphere(float x, float y, float z, float radius) {
  for (const float* p : g_frustum.plane)
    if (p[0] * x + p[1] * y + p[2] * z + p[3] + radius < 0.0f) return false;
  return true;
}

void Frustum_Reset() { g_frustum = MakeInitial(); }
