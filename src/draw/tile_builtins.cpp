// The tile family of the drawing group: the running room's tiles by id, and
// its tile layers by depth. A tile id is looked up anew on every call, so an
// id of a deleted tile, of another room or made up finds nothing.
#include <optional>
#include <span>

#include "core/rooms.h"
#include "core/run_state.h"
#include "draw/draw_builtins.h"
#include "script/bind.h"
#include "script/errors.h"
#include "sprites/backgrounds.h"

namespace {

using arg::Colour;
using arg::HalfFlag;
using arg::Rounded;

// The tile of that id in the running room, or null after the message.
RoomTile* NamedTile(int32_t id) {
  CGameRoom* room = g_Run.room;
  const int32_t index = room ? room->FindTileById(id) : -1;
  if (index < 0) {
    Error_ReportRuntime(ErrorSeverity::kError, "Tile does not exist.");
    return nullptr;
  }
  return &room->TileAt(index);
}

// A getter gives 0 for a tile that does not exist.
template <auto Field>
double Get(Rounded id) {
  const RoomTile* t = NamedTile(id);
  return t ? double(t->*Field) : 0.0;
}

bool TileGetVisible(Rounded id) {
  const RoomTile* t = NamedTile(id);
  return t && t->visible;
}

void TileSetPosition(Rounded id, float x, float y) {
  if (RoomTile* t = NamedTile(id)) {
    t->x = x;
    t->y = y;
  }
}

void TileSetVisible(Rounded id, HalfFlag visible) {
  if (RoomTile* t = NamedTile(id)) t->visible = visible;
}

// The background is not looked up: drawing skips one that is missing.
void TileSetBackground(Rounded id, Rounded background) {
  if (RoomTile* t = NamedTile(id)) t->background = background;
}

void TileSetRegion(Rounded id, Rounded left, Rounded top, Rounded width, Rounded height) {
  if (RoomTile* t = NamedTile(id)) {
    t->left = left;
    t->top = top;
    t->width = width;
    t->height = height;
  }
}

// The drawing pass sorts the tiles again before the next frame.
void TileSetDepth(Rounded id, double depth) {
  if (RoomTile* t = NamedTile(id)) t->depth = depth;
}

void TileSetScale(Rounded id, double xScale, double yScale) {
  if (RoomTile* t = NamedTile(id)) {
    t->xscale = xScale;
    t->yscale = yScale;
  }
}

void TileSetBlend(Rounded id, Colour blend) {
  if (RoomTile* t = NamedTile(id)) t->blend = blend;
}

void TileSetAlpha(Rounded id, double alpha) {
  if (RoomTile* t = NamedTile(id)) t->alpha = alpha;
}

int32_t TileAdd(Rounded background, Rounded left, Rounded top, Rounded width, Rounded height, double x, double y,
                double depth) {
  if (!Background_Exists(background)) {
    Error_ReportRuntime(ErrorSeverity::kError, "Background does not exist.");
    return -1;
  }
  CGameRoom* room = g_Run.room;
  if (!room) return -1;
  RoomTile tile;
  tile.background = background;
  tile.left = left;
  tile.top = top;
  tile.width = width;
  tile.height = height;
  tile.x = x;
  tile.y = y;
  tile.depth = depth;
  const int32_t index = room->AddTile(tile);
  return index < 0 ? -1 : room->TileAt(index).id;
}

bool TileExists(Rounded id) { return g_Run.room && g_Run.room->FindTileById(id) >= 0; }

void TileDelete(Rounded id) {
  if (!NamedTile(id)) return;
  // NamedTile left the index as the room's last found.
  g_Run.room->DeleteTile(g_Run.room->FindTileById(id));
}

// The id of the tile at that index, or -1.
int32_t IdAt(int32_t index) { return index >= 0 ? g_Run.room->TileAt(index).id : -1; }

int32_t TileFind(Rounded x, Rounded y, HalfFlag foreground) {
  return g_Run.room ? IdAt(g_Run.room->FindTileAt(x, y, foreground)) : -1;
}

void TileDeleteAt(Rounded x, Rounded y, HalfFlag foreground) {
  if (g_Run.room) g_Run.room->DeleteTilesAt(x, y, foreground);
}

// The layer operations take depth and place unrounded.
void TileLayerHide(double depth) {
  if (g_Run.room) g_Run.room->HideTileLayer(depth);
}
void TileLayerShow(double depth) {
  if (g_Run.room) g_Run.room->ShowTileLayer(depth);
}
void TileLayerDelete(double depth) {
  if (g_Run.room) g_Run.room->DeleteTileLayer(depth);
}
void TileLayerShift(double depth, double x, double y) {
  if (g_Run.room) g_Run.room->ShiftTileLayer(depth, x, y);
}
int32_t TileLayerFind(double depth, double x, double y) {
  return g_Run.room ? IdAt(g_Run.room->FindTileInLayer(depth, x, y)) : -1;
}
void TileLayerDeleteAt(double depth, double x, double y) {
  if (g_Run.room) g_Run.room->DeleteTileLayerAt(depth, x, y);
}
void TileLayerDepth(double depth, double newDepth) {
  if (g_Run.room) g_Run.room->SetTileLayerDepth(depth, newDepth);
}

}  // namespace

std::span<const NamedBuiltin> Draw_TileBuiltins() {
  static const NamedBuiltin kEntries[] = {
      Bind<Get<&RoomTile::x>>("tile_get_x"),
      Bind<Get<&RoomTile::y>>("tile_get_y"),
      Bind<Get<&RoomTile::left>>("tile_get_left"),
      Bind<Get<&RoomTile::top>>("tile_get_top"),
      Bind<Get<&RoomTile::width>>("tile_get_width"),
      Bind<Get<&RoomTile::height>>("tile_get_height"),
      Bind<Get<&RoomTile::depth>>("tile_get_depth"),
      Bind<TileGetVisible>("tile_get_visible"),
      Bind<Get<&RoomTile::xscale>>("tile_get_xscale"),
      Bind<Get<&RoomTile::yscale>>("tile_get_yscale"),
      Bind<Get<&RoomTile::blend>>("tile_get_blend"),
      Bind<Get<&RoomTile::alpha>>("tile_get_alpha"),
      Bind<Get<&RoomTile::background>>("tile_get_background"),
      Bind<TileSetVisible>("tile_set_visible"),
      Bind<TileSetBackground>("tile_set_background"),
      Bind<TileSetRegion>("tile_set_region"),
      Bind<TileSetPosition>("tile_set_position"),
      Bind<TileSetDepth>("tile_set_depth"),
      Bind<TileSetScale>("tile_set_scale"),
      Bind<TileSetBlend>("tile_set_blend"),
      Bind<TileSetAlpha>("tile_set_alpha"),
      Bind<TileAdd>("tile_add"),
      Bind<TileFind>("tile_find"),
      Bind<TileExists>("tile_exists"),
      Bind<TileDelete>("tile_delete"),
      Bind<TileDeleteAt>("tile_delete_at"),
      Bind<TileLayerHide>("tile_layer_hide"),
      Bind<TileLayerShow>("tile_layer_show"),
      Bind<TileLayerDelete>("tile_layer_delete"),
      Bind<TileLayerShift>("tile_layer_shift"),
      Bind<TileLayerFind>("tile_layer_find"),
      Bind<TileLayerDeleteAt>("tile_layer_delete_at"),
      Bind<TileLayerDepth>("tile_layer_depth"),
  };
  return kEntries;
}
