// The view frustum scripts build from the current view and projection and
// test spheres against.
#pragma once

#include "graphics/matrices.h"

// Planes {a, b, c, d}: left, right, top, bottom, near, far.
struct FrustumPlanes {
  float plane[6][4];
};

const FrustumPlanes& Frustum_Planes();
// The planes of a view × projection matrix, each divided by the length of
// its normal, distance included, so a plane gives distances in world units.
void Frustum_FromMatrix(const Matrix& m);
// From the current view × projection.
void Frustum_Build();
// True when the sphere is inside or touches every plane.
bool Frustum_TestSphere(float x, float y, float z, float radius);
// Before the first build every normal is (-99999, -99999, -99999) with d 0,
// so only spheres reaching the origin pass.
void Frustum_Reset();
