/*
 * Keeps game instances and the containers that index them: depth-sorted lists, a hash map by id,
 * queues of postponed changes and a registry of live instances. List and map links sit inside the
 * instance, so joining one allocates no node and the destructor can undo each membership directly.
 * A new depth or object is written to the instance at once and the instance is queued; the
 * Instance_Apply functions later bring the lists into line. Until then the lists are ordered by
 * sort_key, the depth an instance was last placed by, which keeps searches valid while depths
 * change.
 */
#include "core/instances.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/native_game.h"
#include "script/convert.h"
#include "script/errors.h"

uint64_t g_DispatchStamp = 0;

InstanceIdMap g_InstanceIdMap;
// The number is the list's index into each instance's pendingSlot_ array, so the three lists need
// distinct numbers from 0 to 2.
PendingInstanceList PendingDepthChanges(0);
PendingInstanceList PendingObjectChanges(1);
PendingInstanceList PendingActivationChanges(2);

namespace {
namespace instances_local {
SpriteShapeLookup g_spriteLookup = nullptr;
InstancePhysicsHooks g_physics;
// Negative means no override; 0 is a real override, giving new instances a variable list instead
// of slots.
int32_t g_slotOverride = -1;
// Head of a doubly linked chain through regNext_ and regPrev_, newest instance first.
CObjInstance* g_registry = nullptr;
int32_t g_liveCount = 0;

constexpr float kPi = 3.1415927f;
// Below this many moved instances, inserting each one is cheaper than a merge.
constexpr size_t kMergeThreshold = 8;

// A depth sorts after `depth` when it is greater; NaN sorts after every
// number (and NaNs keep their insertion order), so the list stays totally
// ordered whatever depths scripts set.
bool SortsAfter(float key, float depth) {
  // The NaN depth is tested first so that a NaN key does not sort after a NaN depth: the newcomer
  // then goes behind it, like any equal. Key NaN with depth 5 gives true, key 5 with depth NaN
  // gives false.
  if (std::isnan(depth)) return false;
  if (std::isnan(key)) return true;
  return key > depth;
}

int32_t Near(float v) { return Real_RoundToInt32(double(v)); }
}  // namespace instances_local
}  // namespace

// ---- Hooks -----------------------------------------------------------------------

void Instance_SetSpriteLookup(SpriteShapeLookup lookup) { instances_local::g_spriteLookup = lookup; }

bool Instance_LookUpSprite(int32_t sprite, SpriteShape* out) {
  // With no look-up installed or a negative index, `out` is left untouched.
  return instances_local::g_spriteLookup && sprite >= 0 && instances_local::g_spriteLookup(sprite, out);
}

void Instance_SetPhysicsHooks(const InstancePhysicsHooks& hooks) { instances_local::g_physics = hooks; }
const InstancePhysicsHooks& Instance_PhysicsHooks() { return instances_local::g_physics; }

int32_t Instance_SlotCount() {
  if (instances_local::g_slotOverride >= 0) return instances_local::g_slotOverride;
  return std::max(0, NativeGame_Get().instance_slots);
}

void Instance_OverrideSlotCount(int32_t slots) { instances_local::g_slotOverride = slots; }

// ---- Life cycle --------------------------------------------------------------------

CObjInstance::CObjInstance(float x0, float y0, int32_t id0, int32_t objectIndex, bool joinLists)
    : x(x0), y(y0), xprevious(x0), yprevious(y0), creation_stamp(g_DispatchStamp), id(id0), xstart(x0), ystart(y0) {
  // The array has no initialiser in the class, so without this the alarms would hold garbage.
  std::fill(std::begin(alarm), std::end(alarm), -1);
  // Pushed at the head; regPrev_ stays null, which is how the destructor recognises the head.
  regNext_ = instances_local::g_registry;
  if (instances_local::g_registry) instances_local::g_registry->regPrev_ = this;
  instances_local::g_registry = this;
  ++instances_local::g_liveCount;
  SetObject(objectIndex, joinLists);
  // The count is stored per instance because the override can change later, while the destructor
  // and CopyFrom need the size this array was made with. An instance has either slots or a
  // variable list, not both.
  slotCount_ = Instance_SlotCount();
  if (slotCount_ > 0) {
    slots = new ScriptValue[size_t(slotCount_)];
  } else {
    variables = std::make_unique<CVariableList>();
  }
  bbox_dirty = true;
}

CObjInstance::~CObjInstance() {
  // Each removal does nothing when the instance is not a member, so no state has to be checked
  // beyond the null pointers.
  if (list_) list_->Remove(this);
  if (map_) map_->Remove(this);
  PendingDepthChanges.Remove(this);
  PendingObjectChanges.Remove(this);
  PendingActivationChanges.Remove(this);
  LeaveObjectLists();
  if (physics && instances_local::g_physics.destroy_body) instances_local::g_physics.destroy_body(nullptr, this);
  physics = nullptr;
  variables.reset();
  if (slots) {
    // The values are released one by one before the array that holds them goes.
    for (int32_t i = 0; i < slotCount_; ++i) ScriptValue_Free(&slots[i]);
    delete[] slots;
    slots = nullptr;
  }
  if (regPrev_) {
    regPrev_->regNext_ = regNext_;
  } else {
    instances_local::g_registry = regNext_;
  }
  if (regNext_) regNext_->regPrev_ = regPrev_;
  --instances_local::g_liveCount;
}

void Instance_ForgetObject(CObject* object) {
  // Goes through the registry rather than a room's list, so instances that are in no list are
  // reached too. The cost grows with the number of live instances.
  for (CObjInstance* i = instances_local::g_registry; i; i = i->regNext_) {
    if (i->object == object) i->object = nullptr;
    if (i->previous_object == object) i->previous_object = nullptr;
  }
}

void Instance_ForgetAllObjects() {
  for (CObjInstance* i = instances_local::g_registry; i; i = i->regNext_) {
    i->LeaveObjectLists();
    i->object = nullptr;
    i->previous_object = nullptr;
  }
}

int32_t Instance_LiveCount() { return instances_local::g_liveCount; }

void CObjInstance::JoinObjectLists() {
  if (object) {
    object->AddInstance(this);
  } else {
    // Without an object there is nothing to join, but a membership left from an earlier object
    // must still end.
    objectLinks_.Leave();
  }
}

void CObjInstance::LeaveObjectLists() { objectLinks_.Leave(); }

// `object` must not be null; both callers test it first. The depth is written directly, which
// queues nothing, so a caller whose instance is already in a sorted list has to queue it.
// SetSpriteIndex marks the box dirty unconditionally, which covers the new mask as well.
void CObjInstance::ReadShapeFromObject() {
  mask_index = object->mask_index;
  depth = float(object->depth);
  solid = (object->flags & kObjectFlagSolid) != 0;
  visible = (object->flags & kObjectFlagVisible) != 0;
  persistent = (object->flags & kObjectFlagPersistent) != 0;
  SetSpriteIndex(object->sprite_index);
}

void CObjInstance::SetObject(int32_t objectIndex, bool joinLists) {
  // Only the stored index is altered; the look-up below gets the argument itself, so -1 is not
  // looked up as object 0.
  object_index = objectIndex == -1 ? 0 : objectIndex;
  LeaveObjectLists();
  object = Object_Find(objectIndex);
  if (!object) return;
  if (joinLists) JoinObjectLists();
  ReadShapeFromObject();
}

void CObjInstance::ChangeObject(int32_t objectIndex) {
  PendingObjectChanges.AddUnique(this);
  // Only the first of several changes is recorded: going from A to B to C before they are applied
  // leaves A here, the object whose lists the instance still stands in.
  if (!previous_object) previous_object = object;
  object_index = objectIndex;
  object = Object_Find(objectIndex);
  // With no such object the old shape and depth stay, yet the instance remains queued so that it
  // leaves its former object's lists when the change is applied.
  if (!object) return;
  ReadShapeFromObject();
  PendingDepthChanges.AddUnique(this);
}

void CObjInstance::ApplyObjectChange() {
  previous_object = nullptr;
  // Deactivated instances stay out of object lists until reactivated, which
  // joins the lists of the object they have by then.
  if (deactivated) {
    LeaveObjectLists();
    return;
  }
  JoinObjectLists();
  // Placed anew in the same list by its current depth, behind others of that depth.
  if (list_) list_->Insert(this);
}

void CObjInstance::CopyFrom(const CObjInstance& source, bool joinLists) {
  // Copying onto itself with joinLists false would otherwise drop the instance from its object
  // lists.
  if (&source == this) return;
  // Must come before `object` is overwritten, since the links still belong to the old object's
  // lists.
  LeaveObjectLists();
  carried_over = false;
  id = source.id;
  sprite_index = source.sprite_index;
  image_index = source.image_index;
  image_speed = source.image_speed;
  image_xscale = source.image_xscale;
  image_yscale = source.image_yscale;
  image_angle = source.image_angle;
  image_alpha = source.image_alpha;
  image_blend = source.image_blend;
  mask_index = source.mask_index;
  depth = source.depth;
  precise = source.precise;
  x = source.x;
  y = source.y;
  xstart = source.xstart;
  ystart = source.ystart;
  xprevious = source.xprevious;
  yprevious = source.yprevious;
  // The polar pair is copied with its stale flag, so a pair not yet worked out is still recomputed
  // on the next read. The box and bbox_dirty below travel together for the same reason.
  direction_ = source.direction_;
  speed_ = source.speed_;
  polar_stale_ = source.polar_stale_;
  friction = source.friction;
  gravity_direction = source.gravity_direction;
  gravity = source.gravity;
  hspeed = source.hspeed;
  vspeed = source.vspeed;
  bbox_dirty = source.bbox_dirty;
  bbox_left = source.bbox_left;
  bbox_top = source.bbox_top;
  bbox_right = source.bbox_right;
  bbox_bottom = source.bbox_bottom;
  visible = source.visible;
  solid = source.solid;
  persistent = source.persistent;
  object_index = source.object_index;
  object = source.object;
  if (joinLists) JoinObjectLists();
  std::copy(std::begin(source.alarm), std::end(source.alarm), std::begin(alarm));
  if (variables && source.variables) variables->CopyFrom(*source.variables);
  // Only slots both instances have are copied: with 4 here and 6 in the source, 0 to 3 are. If
  // either has none, the loop does not run and the null array is not touched.
  for (int32_t i = 0; i < std::min(slotCount_, source.slotCount_); ++i) ScriptValue_DeepCopy(&slots[i], &source.slots[i]);
  // Goes through the setter so that the dead count of the list holding this instance follows.
  SetMarkedDead(source.MarkedDead());
  deactivated = source.deactivated;
  path_index = source.path_index;
  path_position = source.path_position;
  path_positionprevious = source.path_positionprevious;
  path_speed = source.path_speed;
  path_scale = source.path_scale;
  path_orientation = source.path_orientation;
  path_endaction = source.path_endaction;
  path_xstart = source.path_xstart;
  path_ystart = source.path_ystart;
  timeline_index = source.timeline_index;
  timeline_position = source.timeline_position;
  timeline_speed = source.timeline_speed;
  timeline_running = source.timeline_running;
  timeline_loop = source.timeline_loop;
  creation_code = source.creation_code;
  outside_room = source.outside_room;
}

// ---- Shape -------------------------------------------------------------------------

void CObjInstance::ComputeBoundingBox() {
  SpriteShape s;
  // A mask of 0 or above replaces the sprite for collision purposes. Without a usable shape the
  // box shrinks to the single point at (x, y).
  if (!Instance_LookUpSprite(mask_index >= 0 ? mask_index : sprite_index, &s)) {
    precise = false;
    bbox_left = bbox_right = Real_ToInt32(x);
    bbox_top = bbox_bottom = Real_ToInt32(y);
    bbox_dirty = false;
    return;
  }
  const float L = float(s.left), T = float(s.top), R = float(s.right), B = float(s.bottom);
  const float ox = float(s.origin_x), oy = float(s.origin_y);
  if (image_angle == 0) {
    bbox_left = instances_local::Near((L - ox) * image_xscale + x);
    // The right edge is inclusive and measured from the rounded left edge. With left 0, right 31,
    // origin 16, scale 2 and x 100, the box runs from 68 to 64 + 68 - 1 = 131. A negative scale
    // can put the edges in reverse order, hence the swap.
    bbox_right = instances_local::Near((R - L + 1) * image_xscale + float(bbox_left) - 1);
    if (bbox_right < bbox_left) std::swap(bbox_left, bbox_right);
    bbox_top = instances_local::Near((T - oy) * image_yscale + y);
    bbox_bottom = instances_local::Near((B - T + 1) * image_yscale + float(bbox_top) - 1);
    if (bbox_bottom < bbox_top) std::swap(bbox_top, bbox_bottom);
  } else {
    // Each corner lies at x + c*px + sn*py, y + c*py - sn*px, with y growing downwards. The two
    // terms vary independently, so the extremes are sums of separate minima and maxima and the
    // four corners need not be listed. A 32 by 16 shape with origin 0 at (100, 100), turned 90
    // degrees, spans 100 to 115 across and 69 to 100 down.
    const float a = image_angle * instances_local::kPi / 180.0f;
    const float c = std::cos(a), sn = std::sin(a);
    const float x1 = std::min(L, R) - ox, x2 = std::max(L, R) - ox;
    const float y1 = std::min(T, B) - oy, y2 = std::max(T, B) - oy;
    // The far edge is inclusive, so 1 is added before scaling and taken off after: 31 at scale 2
    // becomes 63.
    const float xa = x1 * image_xscale, xb = (x2 + 1) * image_xscale - 1;
    const float ya = y1 * image_yscale, yb = (y2 + 1) * image_yscale - 1;
    bbox_left = instances_local::Near(std::min(c * xa, c * xb) + x + std::min(sn * ya, sn * yb));
    bbox_right = instances_local::Near(std::max(c * xa, c * xb) + x + std::max(sn * ya, sn * yb));
    bbox_top = instances_local::Near(y + std::min(c * ya, c * yb) - std::max(sn * xa, sn * xb));
    bbox_bottom = instances_local::Near(y + std::max(c * ya, c * yb) - std::min(sn * xa, sn * xb));
  }
  precise = s.precise;
  bbox_dirty = false;
}

int32_t CObjInstance::GetImageNumber() const {
  SpriteShape s;
  return Instance_LookUpSprite(sprite_index, &s) ? s.frames : 0;
}

void CObjInstance::SetSpriteIndex(int32_t index) {
  sprite_index = index;
  // A frame the new sprite lacks restarts the animation: index 5 in a 4-frame sprite becomes 0,
  // index 2 stays. A missing sprite counts 0 frames.
  if (Real_ToInt32(image_index) >= GetImageNumber()) image_index = 0;
  bbox_dirty = true;
}

void CObjInstance::SetMaskIndex(int32_t index) {
  if (index == mask_index) return;
  mask_index = index;
  bbox_dirty = true;
}

void CObjInstance::SetImageXScale(float scale) {
  if (scale == image_xscale) return;
  image_xscale = scale;
  bbox_dirty = true;
}

void CObjInstance::SetImageYScale(float scale) {
  if (scale == image_yscale) return;
  image_yscale = scale;
  bbox_dirty = true;
}

void CObjInstance::SetImageAngle(float angle) {
  if (angle == image_angle) return;
  image_angle = angle;
  bbox_dirty = true;
}

void CObjInstance::SetMarkedDead(bool dead) {
  // Without this test, marking an instance twice would count it twice in dead_, and
  // DeleteMarkedDead stops by that count.
  if (dead == marked_dead_) return;
  marked_dead_ = dead;
  if (list_) list_->dead_ += dead ? 1 : -1;
}

void CObjInstance::SetPosition(float newX, float newY) {
  if (newX == x && newY == y) return;
  x = newX;
  y = newY;
  bbox_dirty = true;
}

void CObjInstance::SetDepth(float newDepth) {
  // NaN is never equal to itself, so setting NaN again passes this test; AddUnique still lists the
  // instance once. sort_key is left alone, so the list stays in order until the change is applied.
  if (newDepth == depth) return;
  depth = newDepth;
  PendingDepthChanges.AddUnique(this);
}

void CObjInstance::SetPathPosition(float position) { path_position = std::clamp(position, 0.0f, 1.0f); }

void CObjInstance::SetPathPositionPrevious(float position) {
  path_positionprevious = std::clamp(position, 0.0f, 1.0f);
}

// ---- Physics -----------------------------------------------------------------------

void CObjInstance::CreatePhysicsBody(CGameRoom* room) {
  if (!object || !object->uses_physics) return;
  SpriteShape sprite;
  if (!Instance_LookUpSprite(sprite_index, &sprite)) return;
  if (!instances_local::g_physics.world_scale || !instances_local::g_physics.bind_fixture) return;
  const float scale = instances_local::g_physics.world_scale(room);
  // Written as a negation so that a NaN scale is refused too.
  if (!(scale > 0)) return;
  char message[1024];
  PhysicsFixtureRequest f;
  f.shape = object->physics_shape;
  const std::vector<PhysicsPoint>& points = object->physics_points;
  if (f.shape == 0) {
    if (points.size() < 2) {
      std::snprintf(message, sizeof message, "Corrupt shape data for %s\n", object->Name().c_str());
      Error_Report(ErrorSeverity::kError, message);
      // Without a second point there is no radius to read.
      f.radius = 0;
    } else {
      f.radius = points[1].x * scale;
    }
    // A circle can only follow a uniform scale. A radius of 16 at world scale 0.1 gives 1.6, and
    // image scales of -2 on both axes make it 3.2. With uneven scales the error is reported and
    // the body is made with the unscaled radius.
    if (std::fabs(image_xscale - image_yscale) < 0.0001f) {
      f.radius *= std::fabs(image_xscale);
    } else {
      std::snprintf(message, sizeof message,
                    "Image scale for physics object using circle collision should not vary across axes: %s\n",
                    object->Name().c_str());
      Error_Report(ErrorSeverity::kError, message);
    }
  } else if (f.shape == 1 || f.shape == 2) {
    for (const PhysicsPoint& p : points) f.points.push_back({p.x * scale * image_xscale, p.y * scale * image_yscale});
    // A mirrored instance keeps the winding.
    if (image_xscale * image_yscale < 0) std::reverse(f.points.begin(), f.points.end());
  }
  f.linear_damping = object->linear_damping;
  f.angular_damping = object->angular_damping;
  f.sensor = object->physics_sensor;
  f.density = object->density;
  f.restitution = object->restitution;
  f.friction = object->friction;
  f.group = object->physics_group;
  f.awake = object->physics_awake;
  f.kinematic = object->physics_kinematic;
  instances_local::g_physics.bind_fixture(room, this, f);
}

void CObjInstance::RecreatePhysicsBody(CGameRoom* room) {
  if (physics && instances_local::g_physics.destroy_body) instances_local::g_physics.destroy_body(room, this);
  // Cleared even without a hook, so an object that uses no physics ends with no body.
  physics = nullptr;
  if (object && object->uses_physics) CreatePhysicsBody(room);
}

// ---- InstanceList ------------------------------------------------------------------

InstanceList::~InstanceList() {
  // Iterators compare this epoch before they touch their list, so a walk outliving any list falls
  // back to the links instead of reading the version of a destroyed one.
  ++g_InstanceListEpoch;
  for (CObjInstance* i = first_; i;) {
    CObjInstance* next = i->next_;
    i->next_ = i->prev_ = nullptr;
    i->list_ = nullptr;
    i = next;
  }
}

// Links a free instance in front of `before`, or at the end when that is null. It must be in no
// list, and sort_key is left for the caller to set.
void InstanceList::LinkBefore(CObjInstance* instance, CObjInstance* before) {
  instance->next_ = before;
  instance->prev_ = before ? before->prev_ : last_;
  if (instance->prev_) {
    instance->prev_->next_ = instance;
  } else {
    first_ = instance;
  }
  if (before) {
    before->prev_ = instance;
  } else {
    last_ = instance;
  }
  instance->list_ = this;
  ++count_;
  order_.Changed();
  if (instance->marked_dead_) ++dead_;
}

const std::vector<CObjInstance*>& InstanceList::Order() const {
  return order_.Current([this](std::vector<CObjInstance*>& v) {
    v.reserve(size_t(count_));
    for (CObjInstance* i = first_; i; i = i->next_) v.push_back(i);
  });
}

void InstanceList::Insert(CObjInstance* instance) {
  // Must precede the search: an instance moving within this list could otherwise be found as its
  // own neighbour.
  if (instance->list_) instance->list_->Remove(instance);
  const float d = instance->depth;
  // The list is sorted, so the place can be sought from both ends at once:
  // new instances usually go at one end or the other.
  CObjInstance* before = nullptr;
  // Both ends lead to the same place, behind the last key that does not sort after d. With keys 0,
  // 0, 10, 20 and depth 0, the front stops at 10 on the third pass. In a list that is not empty
  // one of the tests succeeds before either pointer runs out; an empty one leaves `before` null.
  for (CObjInstance *f = first_, *b = last_; f; f = f->next_, b = b->prev_) {
    if (instances_local::SortsAfter(f->sort_key, d)) {
      before = f;
      break;
    }
    if (!instances_local::SortsAfter(b->sort_key, d)) {
      before = b->next_;
      break;
    }
  }
  LinkBefore(instance, before);
  instance->sort_key = d;
}

void InstanceList::Append(CObjInstance* instance) {
  if (instance->list_) instance->list_->Remove(instance);
  LinkBefore(instance, nullptr);
}

void InstanceList::Remove(CObjInstance* instance) {
  if (instance->list_ != this) return;
  if (instance->prev_) {
    instance->prev_->next_ = instance->next_;
  } else {
    first_ = instance->next_;
  }
  if (instance->next_) {
    instance->next_->prev_ = instance->prev_;
  } else {
    last_ = instance->prev_;
  }
  instance->next_ = instance->prev_ = nullptr;
  instance->list_ = nullptr;
  --count_;
  order_.Changed();
  if (instance->marked_dead_) --dead_;
}

void InstanceList::Reinsert(std::span<CObjInstance* const> moved) {
  std::vector<CObjInstance*> mine;
  mine.reserve(moved.size());
  // All are taken out before any goes back, so none serves as a landmark under its old key. A
  // duplicate is skipped because its list_ is null after the first removal.
  for (CObjInstance* i : moved) {
    if (!i || i->list_ != this) continue;
    Remove(i);
    mine.push_back(i);
  }
  if (mine.size() <= instances_local::kMergeThreshold) {
    for (CObjInstance* i : mine) Insert(i);
    return;
  }
  // Inserting one by one puts each after every instance of its depth,
  // including the moved ones before it; a stable sort followed by one merge
  // pass gives the same order.
  std::stable_sort(mine.begin(), mine.end(), [](const CObjInstance* a, const CObjInstance* b) {
    return instances_local::SortsAfter(b->depth, a->depth);
  });
  // `at` only moves forward, as `mine` is sorted. It stays put after a link, so the next instance
  // of equal depth lands behind the previous one. With keys 0 and 10, depths 5, 5, 10 give 0, 5,
  // 5, 10, 10, the moved 10 last.
  CObjInstance* at = first_;
  for (CObjInstance* i : mine) {
    while (at && !instances_local::SortsAfter(at->sort_key, i->depth)) at = at->next_;
    LinkBefore(i, at);
    i->sort_key = i->depth;
  }
}

// Each destructor unlinks its instance, which advances first_ and ends the loop.
void InstanceList::DeleteAll() {
  while (first_) delete first_;
}

void InstanceList::DeleteMarkedDead() {
  // The destructor's Remove lowers dead_, so the walk ends right after the last dead instance.
  // `next` is read first because the deletion frees the link.
  for (CObjInstance* i = first_; i && dead_ > 0;) {
    CObjInstance* next = i->next_;
    if (i->marked_dead_) delete i;
    i = next;
  }
}

// ---- InstanceIdMap -----------------------------------------------------------------

namespace {
namespace instances_local {
// The map starts with 512 buckets and doubles past two instances a bucket.
constexpr uint32_t kInitialBuckets = 512;
}  // namespace instances_local
}  // namespace

// The mask works only while the bucket count is a power of two, which doubling preserves. Id 1000
// falls in bucket 1000 & 511 = 488; negative ids are cast to unsigned and stay in range.
InstanceIdMap::InstanceIdMap()
    : buckets_(instances_local::kInitialBuckets), mask_(instances_local::kInitialBuckets - 1) {}

InstanceIdMap::~InstanceIdMap() {
  for (Bucket& b : buckets_) {
    for (CObjInstance* i = b.first; i;) {
      CObjInstance* next = i->mapNext_;
      i->mapNext_ = i->mapPrev_ = nullptr;
      i->map_ = nullptr;
      i = next;
    }
  }
}

void InstanceIdMap::Add(CObjInstance* instance) {
  if (instance->map_) return;
  instance->mapKey_ = instance->id;
  Bucket& b = buckets_[uint32_t(instance->id) & mask_];
  instance->mapNext_ = nullptr;
  // Appended at the tail, so that Find, walking from the front, meets the earliest of several
  // instances sharing an id.
  instance->mapPrev_ = b.last;
  if (b.last) {
    b.last->mapNext_ = instance;
  } else {
    b.first = instance;
  }
  b.last = instance;
  instance->map_ = this;
  // With 512 buckets the 1025th instance triggers the growth to 1024.
  if (++count_ > int64_t(buckets_.size()) * 2) Grow();
}

void InstanceIdMap::Grow() {
  std::vector<Bucket> old(buckets_.size() * 2);
  // After the swap `old` holds the filled chains and buckets_ the empty, larger table. Key 600
  // moves from bucket 88 to bucket 600.
  old.swap(buckets_);
  mask_ = uint32_t(buckets_.size() - 1);
  // Bucket by bucket and in chain order, so instances sharing an id keep
  // their order in their new bucket.
  for (Bucket& ob : old) {
    for (CObjInstance* i = ob.first; i;) {
      CObjInstance* next = i->mapNext_;
      Bucket& b = buckets_[uint32_t(i->mapKey_) & mask_];
      i->mapNext_ = nullptr;
      i->mapPrev_ = b.last;
      if (b.last) {
        b.last->mapNext_ = i;
      } else {
        b.first = i;
      }
      b.last = i;
      i = next;
    }
  }
}

// Matches on the key alone, so instances marked dead or deactivated are found as well.
CObjInstance* InstanceIdMap::Find(int32_t id) const {
  for (CObjInstance* i = buckets_[uint32_t(id) & mask_].first; i; i = i->mapNext_)
    if (i->mapKey_ == id) return i;
  return nullptr;
}

bool InstanceIdMap::Remove(CObjInstance* instance) {
  if (instance->map_ != this) return false;
  // The bucket comes from the key stored by Add, not from `id`, which is public and may have
  // changed since. Another bucket's first or last pointer would otherwise be altered.
  Bucket& b = buckets_[uint32_t(instance->mapKey_) & mask_];
  if (instance->mapPrev_) {
    instance->mapPrev_->mapNext_ = instance->mapNext_;
  } else {
    b.first = instance->mapNext_;
  }
  if (instance->mapNext_) {
    instance->mapNext_->mapPrev_ = instance->mapPrev_;
  } else {
    b.last = instance->mapPrev_;
  }
  instance->mapNext_ = instance->mapPrev_ = nullptr;
  instance->map_ = nullptr;
  --count_;
  return true;
}

// Deleting an instance removes it from its bucket through the destructor, so b.first advances
// until the chain is empty.
void InstanceIdMap::DeleteAll() {
  for (Bucket& b : buckets_)
    while (b.first) delete b.first;
}

CObjInstance* Instance_FindByID(int32_t id) { return g_InstanceIdMap.Find(id); }

void Instance_DestroyAll() { g_InstanceIdMap.DeleteAll(); }

// ---- Pending lists -----------------------------------------------------------------

PendingInstanceList::PendingInstanceList(int which) : which_(which) { items_.reserve(32); }

// Resets the slot in each listed instance, so that none keeps an index into a vector that is gone.
PendingInstanceList::~PendingInstanceList() { Clear(); }

bool PendingInstanceList::AddUnique(CObjInstance* instance) {
  int32_t& slot = instance->pendingSlot_[which_];
  // A repeated request keeps the place of the first one.
  if (slot >= 0) return false;
  slot = int32_t(items_.size());
  items_.push_back(instance);
  ++live_;
  return true;
}

bool PendingInstanceList::Remove(CObjInstance* instance) {
  int32_t& slot = instance->pendingSlot_[which_];
  if (slot < 0) return false;
  // Leaves a hole instead of erasing, so the other instances' slots stay right and their order is
  // kept.
  items_[size_t(slot)] = nullptr;
  slot = -1;
  if (--live_ == 0) {
    items_.clear();
  } else if (items_.size() > 64 && size_t(live_) < items_.size() / 2) {
    Compact();
  }
  return true;
}

void PendingInstanceList::Compact() {
  size_t n = 0;
  // `n` never passes the entry being read, so packing in place overwrites nothing still needed.
  // Each slot is rewritten to match the new position.
  for (CObjInstance* i : items_) {
    if (!i) continue;
    i->pendingSlot_[which_] = int32_t(n);
    items_[n++] = i;
  }
  items_.resize(n);
}

bool PendingInstanceList::Contains(const CObjInstance* instance) const {
  return instance->pendingSlot_[which_] >= 0;
}

void PendingInstanceList::Clear() {
  for (CObjInstance* i : items_)
    if (i) i->pendingSlot_[which_] = -1;
  items_.clear();
  live_ = 0;
}

std::vector<CObjInstance*> PendingInstanceList::Take() {
  std::vector<CObjInstance*> taken;
  taken.reserve(size_t(live_));
  for (CObjInstance* i : items_)
    if (i) taken.push_back(i);
  // The list is emptied before the caller works on the result, so an instance queued meanwhile
  // waits for the next round. Nothing updates the returned vector, so its instances must not be
  // deleted while it is in use.
  Clear();
  return taken;
}

void Instance_ApplyObjectChanges() {
  for (CObjInstance* i : PendingObjectChanges.Take()) i->ApplyObjectChange();
}

void Instance_ApplyDepthChanges(InstanceList& active) {
  std::vector<CObjInstance*> moved = PendingDepthChanges.Take();
  // A deactivated instance loses nothing by being dropped here: on reactivation it is inserted by
  // the depth it has then.
  std::erase_if(moved, [](const CObjInstance* i) { return i->deactivated; });
  active.Reinsert(moved);
}

void Instance_ApplyActivationChanges(InstanceList& active, InstanceList& deactivated) {
  // Membership is decided by comparing each instance's flag with the list it is in, not by the
  // pending list. Moving the current instance is allowed because the iterator has already read the
  // next one.
  for (CObjInstance* i : deactivated) {
    if (i->deactivated) continue;
    active.Insert(i);
    i->JoinObjectLists();
  }
  // Also meets instances just reactivated, which the flag test passes over.
  for (CObjInstance* i : active) {
    if (!i->deactivated) continue;
    deactivated.Append(i);
    i->LeaveObjectLists();
  }
}
