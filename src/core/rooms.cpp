/*
 * Keeps the game's rooms: reads them from the ROOM chunk, compiles their creation code, adds,
 * copies and replaces them at run time, and answers for room order and room changes. A record is
 * parsed into a shared RoomRecord, from which a CGameRoom takes its settings and tiles; CopyFrom
 * makes further rooms that share that record until OwnRecord splits it. RoomTable, RoomStateTable
 * and the name list run in parallel, so one index serves all three. Room_Prepare relies on the
 * context saved by loading and, for source games, on an installed compiler. Room changes are only
 * requests left in g_Run.
 */
#include "core/rooms.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_set>

#include "core/code_chunks.h"
#include "core/game_info.h"
#include "core/native_game.h"
#include "core/objects.h"
#include "core/run_state.h"
#include "script/code.h"
#include "script/convert.h"
#include "script/errors.h"

// Both tables are kept at the same length: loading resizes the state table to match and AppendRoom
// adds an empty state slot beside each new room.
RoomSlotTable RoomTable;
RoomSlotTable RoomStateTable;

namespace {
namespace rooms_local {

std::vector<std::string> g_names;  // beside RoomTable, "" for an empty slot
// Room indices in playing order, not checked against RoomTable when set. Loading a chunk leaves it
// alone; Room_Clear and Room_FreeAll empty it.
std::vector<int32_t> g_order;
// Unsigned, so that running past the top wraps instead of overflowing.
uint32_t g_lastInstanceId = 0;
// No room record holds an instance id above this one.
int32_t g_highestEntryId = INT32_MIN;
// Saved by the load because Room_Prepare runs later and must know whether the game came
// precompiled.
RoomLoadContext g_context;
RoomCompileFn g_compile = nullptr;
RoomBackgroundSizeFn g_backgroundSize = nullptr;

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// The container stores a float as its 32-bit pattern. Copying the bytes keeps the pattern, where a
// cast would convert the number: 0x3F800000 must become 1.0, not 1065353216.
float F32(const GameDataFile& f, uint32_t off) {
  const uint32_t bits = f.U32(off);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

// Reads one room record; every complaint names the room and the field.
class RecordReader {
 public:
  // Until the name has been read a complaint can only give the offset; Named then replaces that
  // text, so it should be called as soon as the name is known.
  RecordReader(const GameDataFile& f, uint32_t rec, const RoomLoadContext& ctx) : f_(f), rec_(rec), ctx_(ctx) {
    what_ = "the room record at offset " + std::to_string(rec);
  }

  void Named(std::string_view name) { what_ = "room \"" + std::string(name) + "\""; }
  [[noreturn]] void Fail(const std::string& why) const { throw DataError(what_ + ": " + why); }

  uint32_t U32(uint32_t field) const { return f_.U32(rec_ + field); }
  int32_t S32(uint32_t field) const { return int32_t(U32(field)); }
  float Float(uint32_t field) const { return F32(f_, rec_ + field); }

  // Rethrows a bad string reference with the room and field in front. Fail does not return, so the
  // catch branch needs no value.
  std::string Text(uint32_t ref, const char* field) const {
    try {
      return std::string(f_.String(ref));
    } catch (const DataError& e) {
      Fail(std::string(field) + ": " + e.what());
    }
  }

  // The entry offsets of the counted list at `list` (0: no list). Each
  // entry must lie whole inside the container.
  std::vector<uint32_t> List(uint32_t list, uint32_t entrySize, const char* what, uint32_t maxCount) const {
    if (list == 0) return {};
    const uint32_t size = f_.Size();
    // The offset is compared with the size first, so that the unsigned subtraction after it cannot
    // wrap round to a huge number.
    if (list > size || size - list < 4) Fail(std::string("its ") + what + " list at " + Hex(list) + " lies outside the container");
    const uint32_t count = f_.U32(list);
    // Dividing the room left, instead of multiplying the count, keeps a huge count from
    // overflowing the test. With size 100 and the list at 80, (100 - 80 - 4) / 4 allows 4 entries.
    // The test also bounds the allocation below.
    if (count > (size - list - 4) / 4) {
      Fail(std::string("its ") + what + " list at " + Hex(list) + " counts " + std::to_string(count) +
           " entries, more than the container holds");
    }
    if (count > maxCount) {
      Fail(std::string("its ") + what + " list counts " + std::to_string(count) + " entries; a room has " +
           std::to_string(maxCount));
    }
    std::vector<uint32_t> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t at = f_.U32(list + 4 + 4 * i);
      if (at == 0) Fail(std::string("its ") + what + " entry " + std::to_string(i) + " has no offset");
      if (at > size || size - at < entrySize) {
        Fail(std::string("its ") + what + " entry " + std::to_string(i) + " at " + Hex(at) +
             " runs past the end of the container");
      }
      entries[i] = at;
    }
    return entries;
  }

  // A creation code field: a CODE index (-1 none) for precompiled games,
  // else a string reference to source text. `text` receives the source.
  std::shared_ptr<CCode> Code(int32_t field, const std::string& what, std::string* text) const {
    // The same field has two meanings, so the precompiled flag must match the data. An index is
    // checked here, while the message can still name the room. The CCode made from source is not
    // compiled yet; Room_Prepare does that.
    if (ctx_.precompiled) {
      if (field == -1) return nullptr;
      if (!CodeIndexExists(field)) {
        Fail(what + " names code entry " + std::to_string(field) + ", which does not exist");
      }
      return std::make_shared<CCode>(int(field), false);
    }
    std::string source = Text(uint32_t(field), what.c_str());
    if (text) *text = source;
    return std::make_shared<CCode>(std::move(source), false);
  }

  const GameDataFile& File() const { return f_; }

 private:
  // A native code table, when there is one, decides by its count alone; otherwise the index must
  // have a loaded code record.
  static bool CodeIndexExists(int32_t index) {
    if (index < 0) return false;
    const NativeGameHeader& native = NativeGame_Get();
    if (native.code_table) return index < native.code_count;
    return Code_GetRecord(index) != nullptr;
  }

  const GameDataFile& f_;
  uint32_t rec_;
  const RoomLoadContext& ctx_;
  std::string what_;
};

// The top byte of a colour is its opacity: 0xFF gives 1.0, 0x80 gives 128 / 255, about 0.5, and 0
// gives 0.
double Alpha(uint32_t colour) { return double(colour >> 24) / 255.0; }

// A code name's room part: at most 255 bytes, not cut inside a character.
std::string NamePart(const std::string& name) {
  if (name.size() <= 255) return name;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back until it stands
  // before a first byte. If a two-byte character fills bytes 254 and 255, the cut at 255 moves to
  // 254 and the whole character is dropped.
  size_t n = 255;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

// Names the code before compiling it and reports a failure itself, so callers need only the
// result. Having no compiler installed counts as a failure, with its own message.
bool Compile(CCode& code, const std::string& name) {
  code.SetName(name);
  std::string error;
  const bool ok = g_compile ? g_compile(code, name, error) : false;
  if (!g_compile) error = "no compiler is available for the creation code \"" + name + "\"";
  if (!ok) Error_Report(ErrorSeverity::kError, ("COMPILATION ERROR in room script\n" + error).c_str());
  return ok;
}

// Must run before the tables are emptied, or g_Run.room could be left pointing at a room they have
// just freed.
void ForgetCurrentRoom() {
  g_Run.room = nullptr;
}

}  // namespace rooms_local
}  // namespace

// ---- CGameRoom ------------------------------------------------------------------------

CGameRoom::CGameRoom() { Clear(); }

// The lists hold instances made with plain new, so they have to be emptied explicitly. The physics
// world goes last, after the instances that may have bodies in it, in the same order as in Clear.
CGameRoom::~CGameRoom() {
  DeleteAllInstances();
  DeleteAllDeactivated();
  DestroyPhysicsWorld();
}

void CGameRoom::DestroyPhysicsWorld() {
  const InstancePhysicsHooks& hooks = Instance_PhysicsHooks();
  if (hooks.destroy_world) hooks.destroy_world(this);
}

// Puts back the defaults and deletes the instances, tiles and physics world. The constructor,
// LoadFromChunk and CopyFrom all start from here, so a field they do not set has its default. The
// name is not touched.
void CGameRoom::Clear() {
  record_.reset();
  caption.clear();
  width = 640;
  height = 480;
  speed = 30;
  persistent = false;
  colour = 0xC0C0C0;
  show_colour = true;
  creation_code_text.clear();
  creation_code.reset();
  physics_world = false;
  gravity_x = gravity_y = 0;
  pixels_to_metres = 0;
  backgrounds.fill(RoomBackground());
  views_enabled = false;
  clear_with_window_colour = false;
  for (RoomView& v : views) {
    // The surface number belongs to the running view and not to the room's definition, so it
    // outlives the reset; CopyFrom keeps it in the same way.
    const int32_t surface = v.surface;
    v = RoomView();
    v.surface = surface;
  }
  DeleteAllInstances();
  DeleteAllDeactivated();
  DestroyPhysicsWorld();
  defined_ids.clear();
  defined_ids.shrink_to_fit();
  tiles_.Clear();
  lastTileFound_ = -1;
}

// Works in two halves. The first reads and checks everything into a separate record and may throw
// DataError, leaving this room as it was; the second clears the room and fills it from that
// record. A new field that can fail to read belongs in the first half.
void CGameRoom::LoadFromChunk(const GameDataFile& f, uint32_t rec, const RoomLoadContext& ctx) {
  using namespace rooms_local;
  RecordReader r(f, rec, ctx);
  const bool physics = ctx.version >= 6;
  // From version 6 on the record is longer and carries the physics fields, so the size test must
  // ask for the longer form before they are read.
  const uint32_t need = physics ? kRoomRecordPhysicsSize : kRoomRecordSize;
  if (rec > f.Size() || f.Size() - rec < need) {
    r.Fail("its " + std::to_string(need) + " bytes run past the end of the container");
  }

  // The whole record is read before the room changes.
  auto record = std::make_shared<RoomRecord>();
  RoomRecord& d = *record;
  d.name = r.Text(r.U32(0), "its name");
  r.Named(d.name);
  d.caption = r.Text(r.U32(4), "its caption");
  d.width = r.S32(8);
  d.height = r.S32(12);
  d.speed = r.S32(16);
  d.persistent = r.S32(20);
  d.colour = r.U32(24);
  d.show_colour = r.S32(28);
  std::string codeText;
  std::shared_ptr<CCode> code = r.Code(r.S32(32), "its creation code", &codeText);
  d.flags = r.U32(36);
  if (physics) {
    d.physics_world = r.S32(56);
    d.gravity_x = r.Float(76);
    d.gravity_y = r.Float(80);
    d.pixels_to_metres = r.Float(84);
  }

  // The list is capped at kRoomLayers, as is the view list below; this is what keeps the later
  // writes into the fixed backgrounds and views arrays within bounds.
  for (uint32_t at : r.List(r.U32(40), kRoomRecordBackgroundSize, "background", kRoomLayers)) {
    RoomRecordBackground b;
    b.visible = f.S32(at);
    b.foreground = f.S32(at + 4);
    b.index = f.S32(at + 8);
    b.x = f.S32(at + 12);
    b.y = f.S32(at + 16);
    b.tile_h = f.S32(at + 20);
    b.tile_v = f.S32(at + 24);
    b.hspeed = f.S32(at + 28);
    b.vspeed = f.S32(at + 32);
    b.stretch = f.S32(at + 36);
    d.backgrounds.push_back(b);
  }
  for (uint32_t at : r.List(r.U32(44), kRoomRecordViewSize, "view", kRoomLayers)) {
    int32_t w[14];
    for (uint32_t i = 0; i < 14; ++i) w[i] = f.S32(at + 4 * i);
    d.views.push_back({w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13]});
  }
  const std::vector<uint32_t> instances = r.List(r.U32(48), kRoomRecordInstanceSize, "instance", UINT32_MAX);
  d.instances.reserve(instances.size());
  for (size_t i = 0; i < instances.size(); ++i) {
    const uint32_t at = instances[i];
    RoomRecordInstance e;
    e.x = f.S32(at);
    e.y = f.S32(at + 4);
    e.object = f.S32(at + 8);
    e.id = f.S32(at + 12);
    // The entry number goes into the message because a room can have many instance codes. The null
    // argument means the source text is not kept apart for instances.
    e.code = r.Code(f.S32(at + 16), "the creation code of its instance entry " + std::to_string(i), nullptr);
    e.xscale = F32(f, at + 20);
    e.yscale = F32(f, at + 24);
    e.colour = f.U32(at + 28);
    e.angle = F32(f, at + 32);
    d.instances.push_back(std::move(e));
  }
  const std::vector<uint32_t> tiles = r.List(r.U32(52), kRoomRecordTileSize, "tile", UINT32_MAX);
  d.tiles.reserve(tiles.size());
  for (uint32_t at : tiles) {
    RoomRecordTile t;
    // The order of these pointers is the order of the words in the record, so it must not be
    // rearranged. The last of them, the id, is read at offset 32, and the scales follow at 36.
    int32_t* words[9] = {&t.x, &t.y, &t.background, &t.left, &t.top, &t.width, &t.height, &t.depth, &t.id};
    for (uint32_t i = 0; i < 9; ++i) *words[i] = f.S32(at + 4 * i);
    t.xscale = F32(f, at + 36);
    t.yscale = F32(f, at + 40);
    t.colour = f.U32(at + 44);
    d.tiles.push_back(t);
  }

  // Clear drops record_, so the new record can only be stored after it. The reference d stays
  // good, since moving the shared pointer does not move the record it points to.
  Clear();
  record_ = std::move(record);
  name_ = d.name;
  caption = d.caption;
  width = d.width;
  height = d.height;
  speed = d.speed;
  persistent = d.persistent != 0;
  colour = d.colour;
  show_colour = d.show_colour != 0;
  creation_code_text = ctx.precompiled ? std::string() : std::move(codeText);
  creation_code = std::move(code);
  // Bit 0 switches the views on and bit 1 the clearing with the window colour, so flags of 3 set
  // both.
  views_enabled = (d.flags & 1) != 0;
  clear_with_window_colour = (d.flags & 2) != 0;
  if (physics) {
    physics_world = d.physics_world != 0;
    gravity_x = Real_ToInt32(d.gravity_x);
    gravity_y = Real_ToInt32(d.gravity_y);
    pixels_to_metres = d.pixels_to_metres;
  }
  for (size_t i = 0; i < d.backgrounds.size(); ++i) {
    const RoomRecordBackground& s = d.backgrounds[i];
    RoomBackground& b = backgrounds[i];
    b.visible = s.visible != 0;
    b.foreground = s.foreground != 0;
    b.index = s.index;
    b.x = s.x;
    b.y = s.y;
    b.tile_h = s.tile_h != 0;
    b.tile_v = s.tile_v != 0;
    b.hspeed = s.hspeed;
    b.vspeed = s.vspeed;
    b.blend = 0xFFFFFF;
    b.alpha = 1;
    int32_t w = 0, h = 0;
    // A stretched background is scaled to cover the room: 320 pixels wide in a room of 640 gives
    // xscale 2. If the size cannot be looked up, or a side is 0, the default scale stays and
    // nothing is divided by zero.
    if (s.stretch && g_backgroundSize && g_backgroundSize(s.index, &w, &h)) {
      if (w > 0) b.xscale = double(width) / w;
      if (h > 0) b.yscale = double(height) / h;
    }
  }
  for (size_t i = 0; i < d.views.size(); ++i) {
    const RoomRecordView& s = d.views[i];
    RoomView& v = views[i];
    v.visible = s.visible != 0;
    v.xview = s.xview;
    v.yview = s.yview;
    v.wview = s.wview;
    v.hview = s.hview;
    v.xport = s.xport;
    v.yport = s.yport;
    v.wport = s.wport;
    v.hport = s.hport;
    v.angle = 0;
    v.hborder = s.hborder;
    v.vborder = s.vborder;
    v.hspeed = s.hspeed;
    v.vspeed = s.vspeed;
    v.object = s.object;
  }
  // A definition keeps the record's tiles as its own, so a duplicate of it
  // has tiles to copy.
  TilesFromRecord();
}

// Makes this room a copy of another, sharing its record and creation code. With definition
// instances, new instances and tiles are built from the record; without, the source's own tiles
// are taken. The source's active and deactivated instances are copied either way. The name is not
// copied, so callers set it themselves.
void CGameRoom::CopyFrom(const CGameRoom& s, bool withDefinitionInstances) {
  if (&s == this) return;  // clearing first would lose the source
  Clear();
  caption = s.caption;
  creation_code_text = s.creation_code_text;
  width = s.width;
  height = s.height;
  speed = s.speed;
  persistent = s.persistent;
  colour = s.colour;
  show_colour = s.show_colour;
  creation_code = s.creation_code;
  physics_world = s.physics_world;
  gravity_x = s.gravity_x;
  gravity_y = s.gravity_y;
  pixels_to_metres = s.pixels_to_metres;
  backgrounds = s.backgrounds;
  views_enabled = s.views_enabled;
  clear_with_window_colour = s.clear_with_window_colour;
  for (int i = 0; i < kRoomLayers; ++i) {
    // Assigning a view replaces all of it, so this room's own surface number is set aside and put
    // back.
    const int32_t surface = views[i].surface;
    views[i] = s.views[i];
    views[i].surface = surface;
  }
  record_ = s.record_;
  if (withDefinitionInstances) {
    if (record_) {
      defined_ids.reserve(record_->instances.size());
      for (const RoomRecordInstance& e : record_->instances) {
        // An entry with a negative object makes no instance, and its id does not enter defined_ids
        // either.
        if (e.object < 0) continue;
        auto* instance = new CObjInstance(float(e.x), float(e.y), e.id, e.object, true);
        // The instance keeps the id from the record instead of drawing a new one. Its creation
        // code is a borrowed pointer: the record entry owns the code, so that entry must outlast
        // the instance's use of it.
        instance->creation_code = e.code.get();
        instance->SetImageXScale(e.xscale);
        instance->SetImageYScale(e.yscale);
        instance->image_blend = e.colour & 0xFFFFFF;
        instance->image_alpha = float(e.colour >> 24) / 255.0f;
        instance->SetImageAngle(e.angle);
        instance->CreatePhysicsBody(this);
        active.Insert(instance);
        g_InstanceIdMap.Add(instance);
        defined_ids.push_back(e.id);
      }
    }
    TilesFromRecord();
  } else {
    // The source's own tiles, however many: its record may have gained
    // tiles since, and those are not in its array.
    tiles_.Assign(std::vector<RoomTile>(s.tiles_.begin(), s.tiles_.end()));
  }
  for (CObjInstance* from : s.active) {
    // The zeros are placeholders. The copy takes over the source instance's state before it joins
    // the list and the id map, so neither files it under the placeholder values.
    auto* copy = new CObjInstance(0, 0, 0, 0, false);
    copy->CopyFrom(*from, true);
    active.Insert(copy);
    g_InstanceIdMap.Add(copy);
  }
  for (CObjInstance* from : s.deactivated) {
    auto* copy = new CObjInstance(0, 0, 0, 0, false);
    copy->CopyFrom(*from, false);
    deactivated.Append(copy);
    g_InstanceIdMap.Add(copy);
  }
}

// Moves each background by its speed once per call: x 10 with hspeed -3 becomes 7. Positions are
// not wrapped here and keep growing.
void CGameRoom::ScrollBackgrounds() {
  for (RoomBackground& b : backgrounds) {
    b.x += b.hspeed;
    b.y += b.vspeed;
  }
}

// Gives a room made at run time a record to add to; without one, AddDefinitionInstance and
// AddDefinitionTile return -1. Only the record is filled, the room's own fields stay as they are.
void CGameRoom::CreateDefaultRecord() {
  record_ = std::make_shared<RoomRecord>();
  record_->name = "NewRoom";
  record_->speed = 30;
  record_->backgrounds.resize(kRoomLayers);
}

// Returns a record that can be changed without other rooms noticing, or null if the room has none.
// Every change to a record has to go through here; a pointer taken from the room earlier may still
// refer to the shared one.
RoomRecord* CGameRoom::OwnRecord() {
  // A duplicate shares its source's record until it changes it.
  if (record_ && record_.use_count() > 1) record_ = std::make_shared<RoomRecord>(*record_);
  return record_.get();
}

// Adds to the record only: no live instance appears, but a later CopyFrom with definition
// instances will create one. Returns the new id, or -1 without a record.
int32_t CGameRoom::AddDefinitionInstance(double x, double y, int32_t object) {
  RoomRecord* record = OwnRecord();
  if (!record) return -1;
  RoomRecordInstance e;
  e.x = Real_ToInt32(x);
  e.y = Real_ToInt32(y);
  e.object = object;
  e.id = Room_NewUnusedInstanceId();
  // Keeps the rule that no record holds a higher id, on which the shortcut in
  // Room_NewUnusedInstanceId depends.
  rooms_local::g_highestEntryId = std::max(rooms_local::g_highestEntryId, e.id);
  record->instances.push_back(std::move(e));
  return record->instances.back().id;
}

// The tile goes into the record and not into this room's tile array, so it shows up in copies that
// build their tiles from the record.
int32_t CGameRoom::AddDefinitionTile(int32_t background, int32_t left, int32_t top, int32_t w, int32_t h, double x,
                                     double y, double depth, double xscale, double yscale, uint32_t blend) {
  RoomRecord* record = OwnRecord();
  if (!record) return -1;
  RoomRecordTile t;
  t.x = Real_ToInt32(x);
  t.y = Real_ToInt32(y);
  t.background = background;
  t.left = left;
  t.top = top;
  t.width = w;
  t.height = h;
  t.depth = Real_ToInt32(depth);
  t.id = Room_NewTileId();
  t.xscale = float(xscale);
  t.yscale = float(yscale);
  t.colour = blend;
  record->tiles.push_back(t);
  return t.id;
}

// Rooms that share the record keep their entries, because OwnRecord splits it first. The highest
// entry id is not lowered; it is still a valid upper bound.
void CGameRoom::ClearDefinitionInstances() {
  if (RoomRecord* record = OwnRecord()) record->instances.clear();
}

// The old code is dropped before the new one is compiled. After a failed compile the room
// therefore has the new text but no creation code, not the previous code under a new text.
void CGameRoom::SetCodeText(std::string_view text) {
  creation_code_text = text;
  creation_code.reset();
  if (text.empty()) return;
  auto code = std::make_shared<CCode>(std::string(text), false);
  if (rooms_local::Compile(*code, "Room." + rooms_local::NamePart(name_))) creation_code = std::move(code);
}

// Replaces the whole tile array; without a record it becomes empty. The remembered find position
// is reset because it referred to the old array.
void CGameRoom::TilesFromRecord() {
  std::vector<RoomTile> tiles;
  if (record_) {
    tiles.reserve(record_->tiles.size());
    for (const RoomRecordTile& s : record_->tiles) {
      RoomTile t;
      t.x = s.x;
      t.y = s.y;
      t.background = s.background;
      t.left = s.left;
      t.top = s.top;
      t.width = s.width;
      t.height = s.height;
      t.depth = s.depth;
      t.id = s.id;
      t.xscale = s.xscale;
      t.yscale = s.yscale;
      t.blend = s.colour & 0xFFFFFF;
      t.alpha = rooms_local::Alpha(s.colour);
      t.visible = true;
      tiles.push_back(t);
    }
  }
  tiles_.Assign(std::move(tiles));
  lastTileFound_ = -1;
}

// ---- RoomSlotTable ----------------------------------------------------------------------

bool RoomSlotTable::Set(int32_t index, std::unique_ptr<CGameRoom> room) {
  // A refused room is destroyed on return, since the table took ownership in the call. On success
  // the slot's previous room is freed.
  if (!InRange(index)) return false;
  slots_[size_t(index)] = std::move(room);
  return true;
}

// The slot stays in the table as an empty one, so the indices of the other rooms do not shift.
std::unique_ptr<CGameRoom> RoomSlotTable::Take(int32_t index) {
  if (!InRange(index)) return nullptr;
  return std::move(slots_[size_t(index)]);
}

// A negative count is treated as 0. Shrinking frees the rooms beyond the new end, and growing adds
// empty slots.
void RoomSlotTable::Resize(int32_t count) { slots_.resize(count > 0 ? size_t(count) : 0); }

int32_t RoomSlotTable::Append(std::unique_ptr<CGameRoom> room) {
  slots_.push_back(std::move(room));
  return int32_t(slots_.size() - 1);
}

// ---- Loading and preparation --------------------------------------------------------------

RoomLoadContext Room_ContextOf(const GameDataFile& file) {
  // A game counts as precompiled if it has a native code table or a CODE chunk that is not empty.
  // This decides how each creation code field is read.
  RoomLoadContext ctx;
  ctx.version = GameInfo_Get().version;
  ctx.precompiled = NativeGame_Get().code_table != nullptr;
  for (const ChunkRef& c : file.Chunks()) {
    if (std::memcmp(c.tag, "CODE", 4) == 0 && c.length > 0) ctx.precompiled = true;
  }
  return ctx;
}

// Failure is reported by a DataError from the load, so a normal return is always true.
bool Room_Load(const ChunkBody& body) {
  Room_LoadChunk(body, Room_ContextOf(body.File()));
  return true;
}

void Room_LoadChunk(const ChunkBody& body, const RoomLoadContext& ctx) {
  using namespace rooms_local;
  // Built aside and kept only when whole: a refused chunk leaves no rooms.
  ForgetCurrentRoom();
  RoomStateTable.Clear();
  RoomTable.Clear();
  g_names.clear();
  g_context = ctx;
  g_highestEntryId = INT32_MIN;
  const std::vector<uint32_t> list = body.OffsetList();
  RoomSlotTable table;
  std::vector<std::string> names(list.size());
  // Every offset gets a slot, and a zero offset leaves its slot empty with the name "". Skipping
  // it instead would shift all later room indices.
  table.Resize(int32_t(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i]) continue;
    auto room = std::make_unique<CGameRoom>();
    try {
      room->LoadFromChunk(body.File(), list[i], ctx);
    } catch (const DataError& e) {
      throw DataError("ROOM entry " + std::to_string(i) + ": " + e.what());
    }
    names[i] = room->Name();
    for (const RoomRecordInstance& e : room->Record()->instances)
      g_highestEntryId = std::max(g_highestEntryId, e.id);
    table.Set(int32_t(i), std::move(room));
  }
  RoomStateTable.Resize(table.Count());
  RoomTable = std::move(table);
  g_names = std::move(names);
}

// Goes further than Room_FreeAll, which leaves the load context and the highest entry id as they
// are. Neither one resets the instance id counter.
void Room_Clear() {
  using namespace rooms_local;
  ForgetCurrentRoom();
  RoomStateTable.Clear();
  RoomTable.Clear();
  g_names.clear();
  g_order.clear();
  g_context = RoomLoadContext();
  g_highestEntryId = INT32_MIN;
}

// A precompiled game has nothing to compile. Otherwise the code objects are compiled in place, so
// every room that shares them sees the result.
bool Room_Prepare() {
  using namespace rooms_local;
  if (g_context.precompiled) return true;
  bool result = true;
  for (int32_t i = 0; i < RoomTable.Count(); ++i) {
    CGameRoom* room = RoomTable.Get(i);
    if (!room) continue;
    const std::string name = NamePart(room->Name());
    if (!room->creation_code_text.empty() && room->creation_code) {
      result = Compile(*room->creation_code, "Room." + name);
      if (!result) return false;
    }
    const RoomRecord* record = room->Record();
    if (!record) continue;
    for (size_t n = 0; n < record->instances.size(); ++n) {
      const std::shared_ptr<CCode>& code = record->instances[n].code;
      if (!code) continue;
      // The number is the entry's place in the whole list, counting entries without code: code on
      // the third entry of room "a" is named "Instance.a.2".
      result = Compile(*code, "Instance." + name + "." + std::to_string(n));
      if (!result) break;
    }
  }
  return result;
}

void Room_FreeAll() {
  rooms_local::ForgetCurrentRoom();
  RoomStateTable.Clear();
  RoomTable.Clear();
  rooms_local::g_names.clear();
  rooms_local::g_order.clear();
}

void Room_SetCompiler(RoomCompileFn compile) { rooms_local::g_compile = compile; }
void Room_SetBackgroundSizeLookup(RoomBackgroundSizeFn lookup) { rooms_local::g_backgroundSize = lookup; }
bool Room_BackgroundSize(int32_t index, int32_t* width, int32_t* height) {
  *width = *height = 0;
  // Both sizes are set to zero again after a failed look-up, in case it had already written
  // something. The pointers are written without a test, so neither may be null.
  if (rooms_local::g_backgroundSize && rooms_local::g_backgroundSize(index, width, height)) return true;
  *width = *height = 0;
  return false;
}

// ---- Id counters -----------------------------------------------------------------------------

void Room_SetLastInstanceId(uint32_t id) { rooms_local::g_lastInstanceId = id; }
int32_t Room_LastInstanceId() { return int32_t(rooms_local::g_lastInstanceId); }
// Counts up first, then returns: after 200000 comes 200001. It does not look whether the id is in
// use.
int32_t Room_NewInstanceId() { return int32_t(++rooms_local::g_lastInstanceId); }

int32_t Room_NewUnusedInstanceId() {
  // A data file's counter may lag behind the ids its rooms already use. Past
  // the highest of those only the live instances need asking.
  std::unordered_set<int32_t> taken;
  bool gathered = false;
  for (;;) {
    const int32_t id = Room_NewInstanceId();
    // Past the top (or below the instance ids) the count starts over at the
    // first instance id; the ids in use are skipped.
    if (id < kObjectIndexLimit) {
      // One below the first instance id, because the next round adds one before using it.
      rooms_local::g_lastInstanceId = uint32_t(kObjectIndexLimit - 1);
      continue;
    }
    if (g_InstanceIdMap.Find(id)) continue;
    // Nothing in a record lies above this id, so the rooms need not be searched. This is the usual
    // way out once the counter has passed the loaded ids.
    if (id > rooms_local::g_highestEntryId) return id;
    // Walking all the records is slow, so it happens at most once per call, and only when the id
    // could be in one of them.
    if (!gathered) {
      gathered = true;
      for (int32_t r = 0; r < RoomTable.Count(); ++r) {
        const CGameRoom* room = RoomTable.Get(r);
        if (!room || !room->Record()) continue;
        for (const RoomRecordInstance& e : room->Record()->instances) taken.insert(e.id);
      }
    }
    if (!taken.contains(id)) return id;
  }
}

// ---- Lookups ----------------------------------------------------------------------------------

int32_t Room_Count() { return RoomTable.Count(); }
bool Room_Exists(int32_t index) { return RoomTable.Get(index) != nullptr; }
CGameRoom* Room_Get(int32_t index) { return RoomTable.Get(index); }

std::string Room_GetName(int32_t index) {
  if (!Room_Exists(index) || size_t(index) >= rooms_local::g_names.size()) return "<undefined>";
  return rooms_local::g_names[size_t(index)];
}

// Returns the first match. Empty slots are passed over, so searching for "" does not find them by
// their blank names.
int32_t Room_FindByName(std::string_view name) {
  for (int32_t i = 0; i < RoomTable.Count() && size_t(i) < rooms_local::g_names.size(); ++i) {
    if (RoomTable.Get(i) && rooms_local::g_names[size_t(i)] == name) return i;
  }
  return -1;
}

// ---- The room order --------------------------------------------------------------------------

void Room_SetOrder(const std::vector<int32_t>& order) { rooms_local::g_order = order; }
const std::vector<int32_t>& Room_GetOrder() { return rooms_local::g_order; }

int32_t Room_First() { return rooms_local::g_order.empty() ? -1 : rooms_local::g_order.front(); }
int32_t Room_Last() { return rooms_local::g_order.empty() ? -1 : rooms_local::g_order.back(); }

// In the order 4, 7, 9 the room before 9 is 7. Room 4 or a room not in the order falls through to
// the last but one entry, here 7, so callers that care about the first room test for it
// beforehand.
int32_t Room_Previous(int32_t room) {
  using namespace rooms_local;
  const size_t n = g_order.size();
  if (n < 2) return -1;
  for (size_t i = 1; i < n; ++i) {
    if (g_order[i] == room) return g_order[i - 1];
  }
  return g_order[n - 2];
}

int32_t Room_Next(int32_t room) {
  using namespace rooms_local;
  const size_t n = g_order.size();
  if (n < 2) return -1;
  // Counts down from n - 2 to 0; the test comes before the decrement because an unsigned index can
  // never be negative. In the order 4, 7, 9 the room after 4 is 7, and the last or an unlisted
  // room gets the second entry, also 7.
  for (size_t i = n - 1; i-- > 0;) {
    if (g_order[i] == room) return g_order[i + 1];
  }
  return g_order[1];
}

// An empty string means there is no problem. Only the first room is checked, as that is where the
// game starts.
std::string Room_OrderProblem() {
  if (rooms_local::g_order.empty()) return "The game has no room to start in: its room order is empty";
  if (!Room_Exists(rooms_local::g_order.front())) {
    return "The game cannot start: the first room of its room order, " +
           std::to_string(rooms_local::g_order.front()) + ", does not exist";
  }
  return {};
}

// ---- Run-time additions ----------------------------------------------------------------------

namespace {
namespace rooms_local {
// Names, definitions and states must grow together, as the index is taken from the name list. With
// 5 slots the new room gets index 5 and the name "__newroom5".
int32_t AppendRoom(std::unique_ptr<CGameRoom> room) {
  const auto index = int32_t(g_names.size());
  const std::string name = "__newroom" + std::to_string(index);
  room->SetName(name);
  g_names.push_back(name);
  RoomTable.Append(std::move(room));
  RoomStateTable.Append(nullptr);
  return index;
}
}  // namespace rooms_local
}  // namespace

int32_t Room_Add() {
  auto room = std::make_unique<CGameRoom>();
  room->CreateDefaultRecord();
  return rooms_local::AppendRoom(std::move(room));
}

int32_t Room_Duplicate(int32_t index) {
  const CGameRoom* source = Room_Get(index);
  if (!source) return -1;
  auto room = std::make_unique<CGameRoom>();
  room->CopyFrom(*source, false);
  return rooms_local::AppendRoom(std::move(room));
}

// The copy is finished before the slot is replaced, which destroys the old room; this also makes
// assigning a room to itself work. The destination keeps its own name, so the name list needs no
// change.
bool Room_Assign(int32_t index, int32_t source) {
  const CGameRoom* from = Room_Get(source);
  if (!from || !Room_Exists(index)) return false;
  auto room = std::make_unique<CGameRoom>();
  room->CopyFrom(*from, false);
  room->SetName(Room_Get(index)->Name());
  // The definition it replaces is deleted: running copies hold the shared
  // record and code themselves.
  RoomTable.Set(index, std::move(room));
  return true;
}

// ---- Room changes ------------------------------------------------------------------------------

void Room_Goto(int32_t room) {
  // Only leaves the request; no room is switched here. For a room that does not exist, the abort
  // value replaces the request after the report.
  g_Run.new_room = room;
  g_Run.transition_kind = 0;
  if (!Room_Exists(room)) {
    Error_ReportRuntime(ErrorSeverity::kAbort, Message_WithNumber("Unexisting room number: ", room).c_str());
    g_Run.new_room = kNewRoomAbort;
  }
}

// The first room must be caught here, because Room_Previous would answer it with the last but one
// entry instead of -1.
void Room_GotoPrevious() {
  if (g_Run.room_index == Room_First()) {
    Error_ReportRuntime(ErrorSeverity::kAbort, "Moving to previous room before the first room.");
    g_Run.new_room = kNewRoomAbort;
    return;
  }
  Room_Goto(Room_Previous(g_Run.room_index));
}

// The last room must be caught here, because Room_Next would answer it with the second entry.
void Room_GotoNext() {
  if (g_Run.room_index == Room_Last()) {
    Error_ReportRuntime(ErrorSeverity::kAbort, "Moving to next room after the last room.");
    g_Run.new_room = kNewRoomAbort;
    return;
  }
  Room_Goto(Room_Next(g_Run.room_index));
}

void Room_Restart() { Room_Goto(g_Run.room_index); }

void Game_Restart() { g_Run.new_room = kNewRoomRestart; }

// The quiet form for queries: the first room or one that does not exist gives -1, with no error
// and no room change.
int32_t Room_PreviousOfExisting(int32_t room) {
  return Room_Exists(room) && room != Room_First() ? Room_Previous(room) : -1;
}

int32_t Room_NextOfExisting(int32_t room) {
  return Room_Exists(room) && room != Room_Last() ? Room_Next(room) : -1;
}

// ---- Instances of a running copy ---------------------------------------------

CObjInstance* CGameRoom::CreateInstance(float x, float y, int32_t objectIndex) {
  // The room owns the new instance through its active list, so the caller must not delete the
  // pointer except through DeleteInstance. The id map entry lets the instance be found by id.
  auto* instance = new CObjInstance(x, y, Room_NewInstanceId(), objectIndex, true);
  instance->CreatePhysicsBody(this);
  active.Insert(instance);
  g_InstanceIdMap.Add(instance);
  return instance;
}

void CGameRoom::DeleteInstance(CObjInstance* instance) {
  // The instance leaves the id map, its list and every pending list itself.
  delete instance;
}

void CGameRoom::RemoveDeadInstances() { active.DeleteMarkedDead(); }

void CGameRoom::ApplyActivationChanges() { Instance_ApplyActivationChanges(active, deactivated); }

void CGameRoom::DeleteAllInstances() { active.DeleteAll(); }

void CGameRoom::DeleteAllDeactivated() { deactivated.DeleteAll(); }
