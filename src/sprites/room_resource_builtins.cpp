// The room family of the "Resource.." group: room definitions changed before
// the room is entered. A missing room leaves everything as it is; adders
// give -1 for it.
#include "core/rooms.h"
#include "script/bind.h"
#include "script/errors.h"
#include "sprites/backgrounds.h"
#include "sprites/resource_group.h"

namespace {

using arg::Colour;
using arg::HalfFlag;
using arg::Rounded;

// Built-ins that edit a room's stored definition, and the function that registers them under their
// script names. The arg:: parameter types mark how each script argument is to be read, so the
// bodies work with plain values. Most setters pass a small lambda to Change, which looks the room
// up and runs the lambda only if there is one. Functions that give something back, or report an
// error, do their own lookup instead.
template <typename Fn>
void Change(int32_t index, Fn change) {
  // The room is looked up anew on each call and the pointer is not kept, so a missing room simply
  // skips the lambda, with no error reported.
  if (CGameRoom* room = Room_Get(index)) change(*room);
}

void SetWidth(Rounded index, Rounded width) {
  Change(index, [&](CGameRoom& r) { r.width = width; });
}
void SetHeight(Rounded index, Rounded height) {
  Change(index, [&](CGameRoom& r) { r.height = height; });
}
void SetCaption(Rounded index, const char* caption) {
  Change(index, [&](CGameRoom& r) { r.caption = caption; });
}
void SetPersistent(Rounded index, HalfFlag on) {
  Change(index, [&](CGameRoom& r) { r.persistent = on; });
}
void SetCode(Rounded index, const char* text) {
  Change(index, [&](CGameRoom& r) { r.SetCodeText(text); });
}
void SetBackgroundColour(Rounded index, Colour colour, HalfFlag show) {
  Change(index, [&](CGameRoom& r) {
    // The colour is stored even when show is off, so it replaces the old one either way.
    r.colour = colour;
    r.show_colour = show;
  });
}

// Layers 0 to 7; any other changes nothing. The blend is left as it was.
void SetBackground(Rounded index, Rounded layer, HalfFlag visible, HalfFlag foreground, Rounded background, double x,
                   double y, HalfFlag tileH, HalfFlag tileV, double hspeed, double vspeed, double alpha) {
  // Tested before the cast to size_t below, where a layer of -1 would turn into a huge index.
  if (layer < 0 || layer >= kRoomLayers) return;
  Change(index, [&](CGameRoom& r) {
    RoomBackground& b = r.backgrounds[size_t(layer)];
    b.visible = visible;
    b.foreground = foreground;
    // Stored without asking whether the background exists, unlike the tile adders.
    b.index = background;
    b.x = x;
    b.y = y;
    b.tile_h = tileH;
    b.tile_v = tileV;
    b.hspeed = hspeed;
    b.vspeed = vspeed;
    // The script passes no scale, so any earlier scaling of this layer is reset to 1.
    b.xscale = b.yscale = 1;
    b.alpha = alpha;
  });
}

// Views 0 to 7; the angle is left as it was.
void SetView(Rounded index, Rounded view, HalfFlag visible, Rounded xview, Rounded yview, Rounded wview,
             Rounded hview, Rounded xport, Rounded yport, Rounded wport, Rounded hport, Rounded hborder,
             Rounded vborder, Rounded hspeed, Rounded vspeed, Rounded object) {
  // Views share the bound of the background layers: a change to kRoomLayers moves both limits, and
  // r.views must hold at least that many entries.
  if (view < 0 || view >= kRoomLayers) return;
  Change(index, [&](CGameRoom& r) {
    RoomView& v = r.views[size_t(view)];
    v.visible = visible;
    v.xview = xview;
    v.yview = yview;
    v.wview = wview;
    v.hview = hview;
    v.xport = xport;
    v.yport = yport;
    v.wport = wport;
    v.hport = hport;
    v.hborder = hborder;
    v.vborder = vborder;
    v.hspeed = hspeed;
    v.vspeed = vspeed;
    v.object = object;
  });
}

void SetViewEnabled(Rounded index, HalfFlag on) {
  Change(index, [&](CGameRoom& r) { r.views_enabled = on; });
}

void Duplicate(arg::Result result, Rounded index) {
  // On this path Return is not reached, so the result is left as the caller set it up.
  if (!Room_Exists(index))
    return Error_ReportRuntime(ErrorSeverity::kError, "Trying to duplicate non-existing room.");
  Return(result, Room_Duplicate(index));
}

void Assign(Rounded index, Rounded source) {
  // No check comes first: the false from Room_Assign is what raises the error.
  if (!Room_Assign(index, source)) Error_ReportRuntime(ErrorSeverity::kError, "Error assigning a room.");
}

double InstanceAdd(Rounded index, double x, double y, Rounded object) {
  CGameRoom* room = Room_Get(index);
  // The object index goes on unchecked; only a missing room is answered here, with -1.
  return room ? room->AddDefinitionInstance(x, y, object) : -1;
}

void InstanceClear(Rounded index) {
  Change(index, [](CGameRoom& r) { r.ClearDefinitionInstances(); });
}

// The background is asked before the room.
void TileAdd(arg::Result result, Rounded index, Rounded background, Rounded left, Rounded top, Rounded width,
             Rounded height, double x, double y, double depth) {
  // With both the background and the room missing, the error is reported and no result is written;
  // with only the room missing, the result is -1 and nothing is reported.
  if (!Background_Exists(background))
    return Error_ReportRuntime(ErrorSeverity::kError, "Background does not exist.");
  CGameRoom* room = Room_Get(index);
  Return(result,
         room ? room->AddDefinitionTile(background, left, top, width, height, x, y, depth, 1, 1, 0xFFFFFFFF) : -1);
}

void TileAddExt(arg::Result result, Rounded index, Rounded background, Rounded left, Rounded top, Rounded width,
                Rounded height, double x, double y, double depth, double xscale, double yscale, double alpha) {
  if (!Background_Exists(background))
    return Error_ReportRuntime(ErrorSeverity::kError, "Background does not exist.");
  CGameRoom* room = Room_Get(index);
  // Leaves before the tile is filled in; the background has already been checked, in the same
  // order as in TileAdd.
  if (!room) return Return(result, -1);
  RoomTile t;
  t.x = x;
  t.y = y;
  t.background = background;
  t.left = left;
  t.top = top;
  t.width = width;
  t.height = height;
  t.depth = depth;
  t.xscale = xscale;
  t.yscale = yscale;
  t.blend = 0xFFFFFF;
  // Alpha has its own field, apart from the blend, which the script cannot choose here.
  t.alpha = alpha;
  t.visible = true;
  Return(result, room->AddTile(t));
}

void TileClear(Rounded index) {
  Change(index, [](CGameRoom& r) { r.ClearTiles(); });
}

}  // namespace

// Two names may share a handler, as room_name and room_get_name do.
void Room_RegisterResourceFunctions() {
  static const NamedBuiltin kFamily[] = {
      BindAs<Room_GetName, Rounded>("room_name"),
      BindAs<Room_Exists, Rounded>("room_exists"),
      BindAs<Room_GetName, Rounded>("room_get_name"),
      Bind<SetWidth>("room_set_width"),
      Bind<SetHeight>("room_set_height"),
      Bind<SetCaption>("room_set_caption"),
      Bind<SetPersistent>("room_set_persistent"),
      Bind<SetCode>("room_set_code"),
      Bind<SetBackgroundColour>("room_set_background_color"),
      Bind<SetBackground>("room_set_background"),
      Bind<SetView>("room_set_view"),
      Bind<SetViewEnabled>("room_set_view_enabled"),
      Bind<Room_Add>("room_add"),
      Bind<Duplicate>("room_duplicate"),
      Bind<Assign>("room_assign"),
      Bind<InstanceAdd>("room_instance_add"),
      Bind<InstanceClear>("room_instance_clear"),
      Bind<TileAdd>("room_tile_add"),
      Bind<TileAddExt>("room_tile_add_ext"),
      Bind<TileClear>("room_tile_clear"),
  };
  // The table is static, so its entries are built on the first call and stay valid after this
  // function returns.
  BuiltinFamily_Register(kFamily);
}
