// The "3D.." group of built-ins: 3D mode and state, projections and
// transforms, matrices, the frustum, lights, the 3D primitive builder and
// shapes, and models. Init3DFunctions registers the families in the group's
// one fixed order.
#pragma once
#include <span>

#include "script/builtin_group.h"

BuiltinGroup Draw_3DGroup();

// The families (draw/d3d_state_builtins.cpp, draw/matrix_builtins.cpp).
std::span<const NamedBuiltin> Draw_3DStateBuiltins();
std::span<const NamedBuiltin> Draw_MatrixBuiltins();
