// The "3D.." group of built-ins: 3D mode and state, projections and
// transforms, matrices, the frustum, lights, the 3D primitive builder and
// shapes, and models. Init3DFunctions registers the families in the group's
// one fixed order.
#pragma once
#include <span>

#include "script/builtin_group.h"

BuiltinGroup Draw_3DGroup();

// The families: 3D state, projections, transforms and lights; matrices and
// the frustum; the 3D primitive builder and shapes; models.
std::span<const NamedBuiltin> Draw_3DStateBuiltins();
std::span<const NamedBuiltin> Draw_MatrixBuiltins();
std::span<const NamedBuiltin> Draw_D3DPrimitiveBuiltins();
std::span<const NamedBuiltin> Draw_ModelBuiltins();
