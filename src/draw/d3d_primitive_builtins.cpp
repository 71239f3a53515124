// The 3D primitive builder and the shapes, as scripts call them. Kinds,
// textures and steps are rounded, colours rounded to their bits, closed
// holds from 0.5 up; the _color names share the _colour handlers.
#include <span>

#include "draw/d3d_builtins.h"
#include "draw/d3d_primitives.h"
#include "script/bind.h"

namespace {

using arg::Colour;
using arg::HalfFlag;
using arg::Rounded;

// The one-argument form opens an untextured primitive: D3D_PrimitiveBegin takes -1 as no texture
// and skips the lookup.
void PrimitiveBegin(Rounded kind) { D3D_PrimitiveBegin(kind, -1); }

// BindAs spells out how each script argument is converted where the C++ parameter type alone would
// not say, so its type list must follow the handler's parameters in order and number. For
// d3d_draw_cylinder that is six float coordinates, a Rounded texture, two float repeats, a
// HalfFlag for `closed` and Rounded steps. Plain Bind serves handlers whose own signature already
// says it. The vertex entries add to whichever primitive was last begun, so scripts call begin,
// then vertices, then end. The shape entries begin and end primitives of their own, which discards
// one a script has left open.
const NamedBuiltin kBuiltins[] = {
    Bind<PrimitiveBegin>("d3d_primitive_begin"),
    BindAs<D3D_PrimitiveBegin, Rounded, Rounded>("d3d_primitive_begin_texture"),
    Bind<D3D_PrimitiveEnd>("d3d_primitive_end"),
    Bind<D3D_Vertex>("d3d_vertex"),
    BindAs<D3D_VertexColour, float, float, float, Colour, float>("d3d_vertex_color"),
    BindAs<D3D_VertexColour, float, float, float, Colour, float>("d3d_vertex_colour"),
    Bind<D3D_VertexTexture>("d3d_vertex_texture"),
    BindAs<D3D_VertexTextureColour, float, float, float, float, float, Colour, float>("d3d_vertex_texture_color"),
    BindAs<D3D_VertexTextureColour, float, float, float, float, float, Colour, float>("d3d_vertex_texture_colour"),
    Bind<D3D_VertexNormal>("d3d_vertex_normal"),
    BindAs<D3D_VertexNormalColour, float, float, float, float, float, float, Colour, float>(
        "d3d_vertex_normal_color"),
    BindAs<D3D_VertexNormalColour, float, float, float, float, float, float, Colour, float>(
        "d3d_vertex_normal_colour"),
    Bind<D3D_VertexNormalTexture>("d3d_vertex_normal_texture"),
    BindAs<D3D_VertexNormalTextureColour, float, float, float, float, float, float, float, float, Colour, float>(
        "d3d_vertex_normal_texture_color"),
    BindAs<D3D_VertexNormalTextureColour, float, float, float, float, float, float, float, float, Colour, float>(
        "d3d_vertex_normal_texture_colour"),
    BindAs<D3D_DrawBlock, float, float, float, float, float, float, Rounded, float, float>("d3d_draw_block"),
    BindAs<D3D_DrawCylinder, float, float, float, float, float, float, Rounded, float, float, HalfFlag, Rounded>(
        "d3d_draw_cylinder"),
    BindAs<D3D_DrawCone, float, float, float, float, float, float, Rounded, float, float, HalfFlag, Rounded>(
        "d3d_draw_cone"),
    BindAs<D3D_DrawEllipsoid, float, float, float, float, float, float, Rounded, float, float, Rounded>(
        "d3d_draw_ellipsoid"),
    BindAs<D3D_DrawWall, float, float, float, float, float, float, Rounded, float, float>("d3d_draw_wall"),
    BindAs<D3D_DrawFloor, float, float, float, float, float, float, Rounded, float, float>("d3d_draw_floor"),
};

}  // namespace

// The span points at the table above, which lasts for the whole run, so callers may keep it.
std::span<const NamedBuiltin> Draw_D3DPrimitiveBuiltins() { return kBuiltins; }
