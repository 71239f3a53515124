/*
 * Lets scripts describe vertex formats, fill buffers with vertices in those formats, and draw
 * them. A format is opened, given elements one by one and closed into a table; a buffer is then
 * begun with that format, written element by element, ended, and submitted or frozen into a device
 * buffer. Formats and buffers live in two global tables, and scripts hold only ids that are looked
 * up on each call. The writers, submit and freeze exist in a checked form that reports misuse and
 * a fast form that drops it, exchanged by Vertex_SetCheckedHandlers.
 */
#include "draw/vertex_buffers.h"

#include <algorithm>
#include <cstring>

#include "draw/colour.h"
#include "draw/draw.h"
#include "graphics/render_states.h"
#include "graphics/textures.h"
#include "script/bind.h"
#include "script/convert.h"
#include "script/errors.h"

namespace {
namespace vertex_buffers_local {

constexpr size_t kMaxFormats = kVertexFormatIdBit - 1;  // indexes stay below the id bit
constexpr size_t kMaxBuffers = size_t{1} << 24;
// 268435456 bytes; both the requested size and later growth stop here.
constexpr uint32_t kMaxBufferBytes = uint32_t{1} << 28;
constexpr uint32_t kDefaultBufferBytes = 32768;
// Smaller requests, 0 included, are raised to this.
constexpr uint32_t kMinBufferBytes = 256;
// Handles at and above this are texture-page entries, not table indexes.
constexpr int32_t kPageHandleThreshold = 16385;

// `building` is set only between vertex_format_begin and vertex_format_end. Finished formats are
// held by pointer and stay in the table until Vertex_ResetAll, so ids and the raw pointers kept in
// buffers survive the table's growth.
struct FormatState {
  std::vector<std::unique_ptr<VertexFormat>> table;
  std::unique_ptr<VertexFormat> building;
  uint32_t nextBit = 0;  // 0 once 32 elements are in
};
FormatState g_formats;

// A buffer's id is its slot index. A null slot is free and is taken again by a later CreateBuffer.
struct BufferState {
  std::vector<std::unique_ptr<VertexBuffer>> slots;
};
BufferState g_buffers;

// The vertex batch calls this to turn a format id into its stride and device declaration. A format
// finished while there was no device is built here at its first use, hence the const_cast.
bool LookupFormat(uint32_t id, VertexFormatInfo* info) {
  const VertexFormat* f = VertexFormat_Get(id);
  if (!f) return false;
  if (f->declaration == 0) const_cast<VertexFormat*>(f)->Build();
  info->stride = f->stride;
  info->declaration = f->declaration;
  return true;
}

// ---- formats ----

void FormatError(const char* text) { Error_ReportRuntime(ErrorSeverity::kError, text); }

// The name's three messages for adding an element.
struct AddTexts {
  const char* count;
  const char* notStarted;
  const char* tooMany;
};
// The messages are joined from adjacent string literals, so `name` must itself be a literal.
#define TW_ADD_TEXTS(name)                                                                                    \
  AddTexts {                                                                                                  \
    name "(): Illegal argument count", name "(): haven't started a new format.", name "(): Too many elements" \
  }

// Asks first whether a format is open, because nextBit is also 0 when none is, and the script
// would otherwise get the wrong message.
bool CanAdd(const AddTexts& texts) {
  if (!g_formats.building) {
    FormatError(texts.notStarted);
    return false;
  }
  if (g_formats.nextBit == 0) {
    FormatError(texts.tooMany);
    return false;
  }
  return true;
}

// Call only after CanAdd. Each element owns one bit of a 32-bit mask; shifting the 32nd bit gives
// 0, which makes CanAdd refuse the next one.
void Add(uint32_t type, uint32_t usage) {
  g_formats.building->AddElement(type, usage, g_formats.nextBit);
  g_formats.nextBit <<= 1;
}

void FormatBegin(arg::Result result, arg::Count n) {
  // The result is set before any check, so each early exit leaves -1. A successful begin gives -1
  // as well.
  Return(result, -1);
  if (n != 0) return FormatError("vertex_format_begin(): Illegal argument count");
  if (g_formats.building)
    return FormatError("vertex_format_begin(): Can't start a new format, still creating another one.");
  g_formats.building = std::make_unique<VertexFormat>();
  g_formats.nextBit = 1;
}

void FormatEnd(arg::Result result, arg::Count n) {
  Return(result, -1);
  if (n != 0) return FormatError("vertex_format_end(): Illegal argument count");
  if (!g_formats.building) return FormatError("vertex_format_end(): Can't end format, you haven't started one yet.");
  if (g_formats.table.size() >= kMaxFormats) return FormatError("vertex_format_end(): Too many formats");
  // Set before the new id reaches the script, so the batch can resolve it as soon as it is drawn
  // with.
  VertexBatch_SetFormatLookup(LookupFormat);
  std::unique_ptr<VertexFormat> f = std::move(g_formats.building);
  g_formats.nextBit = 0;
  // The id is the marker bit joined with the table index: the third format gets the bit plus 2.
  // The size must be read before the push below.
  f->id = kVertexFormatIdBit | static_cast<uint32_t>(g_formats.table.size());
  f->Build();
  // Must come before the push, which moves `f` away and leaves it null.
  Return(result, f->id);
  g_formats.table.push_back(std::move(f));
}

// One body for the add functions without arguments. The messages come in as a reference parameter,
// which needs a constant with static storage such as those below.
template <uint32_t kType, uint32_t kUsage, const AddTexts& kTexts>
void FormatAddNamed(arg::Result result, arg::Count n) {
  Return(result, -1);
  if (n != 0) return FormatError(kTexts.count);
  if (CanAdd(kTexts)) Add(kType, kUsage);
}

constexpr AddTexts kAddPosition = TW_ADD_TEXTS("vertex_format_add_position");
constexpr AddTexts kAddPosition3d = TW_ADD_TEXTS("vertex_format_add_position_3d");
constexpr AddTexts kAddColour = TW_ADD_TEXTS("vertex_format_add_colour");
constexpr AddTexts kAddNormal = TW_ADD_TEXTS("vertex_format_add_normal");
constexpr AddTexts kAddTexcoord = TW_ADD_TEXTS("vertex_format_add_textcoord");
constexpr AddTexts kAddCustom = TW_ADD_TEXTS("vertex_format_add_custom");

void FormatAddCustom(arg::Result result, arg::Count n, const ScriptValue& type, const ScriptValue& usage) {
  Return(result, -1);
  if (n != 2) return FormatError(kAddCustom.count);
  // All checks come before Add, so a refused call leaves the open format as it was.
  if (!type.IsReal() || !usage.IsReal()) return FormatError("vertex_format_add_custom(): incorrect formats.");
  if (!CanAdd(kAddCustom)) return;
  int32_t t = ReadTruncated(type);
  int32_t u = ReadTruncated(usage);
  // Types count from 1; VertexType_Size and Build subtract 1 to get the device's type.
  if (t < 1 || t > 6) return FormatError("vertex_format_add_custom(): illegal types");
  // The upper end is the last index of the table in VertexUsage_Device. 0 is kept out because the
  // writers use it for "any usage".
  if (u < 1 || u > 14) return FormatError("vertex_format_add_custom(): illegal usage");
  Add(static_cast<uint32_t>(t), static_cast<uint32_t>(u));
}

const NamedBuiltin kFormatBuiltins[] = {
    Bind<FormatBegin>("vertex_format_begin"),
    Bind<FormatEnd>("vertex_format_end"),
    Bind<FormatAddNamed<kVertexFloat2, kUsagePosition, kAddPosition>>("vertex_format_add_position"),
    Bind<FormatAddNamed<kVertexFloat3, kUsagePosition, kAddPosition3d>>("vertex_format_add_position_3d"),
    Bind<FormatAddNamed<kVertexColour, kUsageColour, kAddColour>>("vertex_format_add_colour"),
    Bind<FormatAddNamed<kVertexFloat3, kUsageNormal, kAddNormal>>("vertex_format_add_normal"),
    Bind<FormatAddNamed<kVertexFloat2, kUsageTexCoord, kAddTexcoord>>("vertex_format_add_textcoord"),
    Bind<FormatAddCustom>("vertex_format_add_custom"),
};

// ---- buffers ----

// Misuse of the buffers ends the game, as the builder's own checks say.
void Fatal(const char* text) { Error_ReportRuntime(ErrorSeverity::kAbort, text); }

bool AllReal(std::initializer_list<const ScriptValue*> values) {
  for (const ScriptValue* v : values)
    if (!v->IsReal()) return false;
  return true;
}

// Gives null for a frozen buffer as well as for a missing one, since freezing releases the memory
// that writers would fill.
VertexBuffer* Writable(const ScriptValue& id) {
  VertexBuffer* b = VertexBuffer_Get(ReadRounded(id));
  return b && !b->frozen ? b : nullptr;
}

int CreateBuffer(uint32_t bytes) {
  auto& slots = g_buffers.slots;
  // Takes the first free slot, so ids of deleted buffers are used again.
  auto it = std::find(slots.begin(), slots.end(), nullptr);
  if (it == slots.end()) {
    size_t used = slots.size();
    if (used >= kMaxBuffers) return -1;
    // The table goes from 0 to 32 slots and then doubles, up to the limit. The new slots are null,
    // and the first of them is the one taken.
    slots.resize(std::min(kMaxBuffers, std::max<size_t>(32, used * 2)));
    // Resizing invalidates the iterator, so it is made again from the index.
    it = slots.begin() + static_cast<std::ptrdiff_t>(used);
  }
  auto b = std::make_unique<VertexBuffer>();
  b->data.assign(bytes, 0);
  b->capacity = bytes;
  *it = std::move(b);
  return static_cast<int>(it - slots.begin());
}

void Create(arg::Result result, arg::Count n) {
  Return(result, -1);
  if (n != 0) return Fatal("vertex_create_buffer: Illegal argument count");
  Return(result, CreateBuffer(kDefaultBufferBytes));
}

void CreateExt(arg::Result result, arg::Count n, const ScriptValue& size) {
  Return(result, -1);
  if (n != 1) return Fatal("vertex_create_buffer: Illegal argument count");
  if (!size.IsReal()) return Fatal("vertex_create_buffer: Illegal argument type");
  // Beyond the largest buffer the request is trimmed: the buffer grows as
  // vertices need room, up to that size.
  double bytes = std::clamp(size.Real(), 0.0, double(kMaxBufferBytes));
  // std::clamp lets NaN through, and converting NaN to an integer is undefined. It becomes 0 and
  // so ends up as the minimum of 256 bytes.
  if (std::isnan(bytes)) bytes = 0;
  Return(result, CreateBuffer(std::max(kMinBufferBytes, static_cast<uint32_t>(bytes))));
}

// Works without a device buffer too. Release is called while the object still exists; the reset
// then destroys it.
void ReleaseDevice(VertexBuffer* b) {
  if (b->device) b->device->Release();
  b->device.reset();
}

void Delete(arg::Result result, arg::Count n, const ScriptValue& id) {
  Return(result, -1);
  if (n != 1) return Fatal("vertex_delete_buffer: Illegal argument count");
  if (!id.IsReal()) return Fatal("vertex_delete_buffer: Illegal argument type");
  // Once VertexBuffer_Get has found a buffer, `i` is not negative and lies inside the table, so
  // the casts below hold.
  int32_t i = ReadRounded(id);
  if (!VertexBuffer_Get(i)) return Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
  ReleaseDevice(g_buffers.slots[static_cast<size_t>(i)].get());
  // The slot is emptied but not removed, so the ids of the other buffers do not shift.
  g_buffers.slots[static_cast<size_t>(i)].reset();
}

void Begin(arg::Result result, arg::Count n, const ScriptValue& id, const ScriptValue& format) {
  Return(result, -1);
  if (n != 2) return Fatal("vertex_begin: Illegal argument count");
  if (!AllReal({&id, &format})) return Fatal("vertex_begin: Illegal argument type");
  VertexBuffer* b = Writable(id);
  if (!b) return Fatal("vertex_begin: Illegal vertex buffer specified.");
  const VertexFormat* f = VertexFormat_Get(Real_ToInt64(std::nearbyint(format.Real())));
  if (!f) return Fatal("vertex_create_buffer: Illegal vertex format specified");
  // Writing starts over at the front. The old bytes and the capacity stay, and the bytes are
  // overwritten as new vertices arrive.
  b->writtenMask = b->cleared = b->writeOffset = b->vertexCount = b->elementCounter = 0;
  // Only `writing` changes here. `format` keeps the format of the last vertex_end until the next
  // one.
  b->writing = f;
  b->elementsPerVertex = static_cast<uint32_t>(f->elements.size());
}

void End(arg::Result result, arg::Count n, const ScriptValue& id) {
  Return(result, -1);
  if (n != 1) return Fatal("vertex_end: Illegal argument count");
  if (!id.IsReal()) return Fatal("vertex_end: Illegal argument type");
  VertexBuffer* b = Writable(id);
  if (!b) return Fatal("vertex_end: Illegal vertex buffer specified.");
  // A mask other than 0 means that a vertex has some of its elements but not all.
  if (b->writtenMask != 0) return Fatal("vertex_end: Must finish writing vertex before end.");
  b->format = b->writing;
  b->writing = nullptr;
}

// Room for `bytes` more from the write offset, growing as a new vertex
// does; false when the buffer cannot hold them.
bool Room(VertexBuffer* b, uint32_t need) {
  // `need` is the total size counted from the start of the data; callers have already added the
  // write offset.
  if (need <= b->capacity) return true;
  uint32_t stride = b->writing ? b->writing->stride : 0;
  // Grows by half plus one vertex: 32768 bytes with a stride of 24 become 49176. The sum is taken
  // in 64 bits so that it cannot wrap.
  uint64_t grown = uint64_t{b->capacity} + b->capacity / 2 + stride;
  grown = std::max<uint64_t>(grown, need);
  if (grown > kMaxBufferBytes) {
    // Only the real need can fail. When just the extra half passes the limit, the buffer gets the
    // largest size instead.
    if (need > kMaxBufferBytes) return false;
    grown = kMaxBufferBytes;
  }
  b->capacity = static_cast<uint32_t>(grown);
  // May move the data, so a pointer into it must be taken after Room and not kept across a call.
  b->data.resize(b->capacity);
  return true;
}

// One element's value, as its writer encodes it.
struct Element {
  // Large enough for four floats, the biggest element written here.
  uint8_t bytes[16];
  uint32_t size;
};

// Takes at most four values, as `bytes` has no room for more.
Element Floats(std::initializer_list<const ScriptValue*> values) {
  Element e{{}, 0};
  for (const ScriptValue* v : values) {
    float f = ReadFloat(*v);
    std::memcpy(e.bytes + e.size, &f, 4);
    e.size += 4;
  }
  return e;
}
// The word is stored in the machine's byte order, so on a little-endian machine its lowest byte
// comes first.
Element Word(uint32_t w) {
  Element e{{}, 4};
  std::memcpy(e.bytes, &w, 4);
  return e;
}

// Usage 0 matches any usage.
template <uint32_t kUsage, uint32_t kType>
void WriteChecked(VertexBuffer* b, const Element& value) {
  const VertexFormat* f = b->writing;
  // At the first element of a vertex, room is made for the whole stride, so a vertex is not left
  // half written for lack of space.
  if (b->writtenMask == 0 && !Room(b, b->writeOffset + f->stride))
    return Fatal("VERTEX BUILDER: Vertex buffer too large");
  bool matched = false;
  for (const VertexFormatElement& el : f->elements) {
    if (el.type != kType || (kUsage != 0 && el.usage != kUsage)) continue;
    matched = true;
    // An element already filled in this vertex is passed over in favour of the next one that
    // matches. With two texture coordinates in the format, the first call fills the first and the
    // second call the second.
    if (b->writtenMask & el.bit) continue;
    // Each element has its own offset, so elements of different kinds may be written in any order.
    uint32_t at = b->writeOffset + el.offset;
    if (!Room(b, at + value.size)) return Fatal("VERTEX BUILDER: Vertex buffer too large");
    std::memcpy(b->data.data() + at, value.bytes, value.size);
    b->writtenMask |= el.bit;
    // The vertex is complete when all its bits are set. With three elements written in order the
    // mask goes 1, 3, 7; at 7 it returns to 0 and the offset moves on by one stride.
    if (b->writtenMask == f->mask) {
      b->writtenMask = 0;
      ++b->vertexCount;
      b->writeOffset += f->stride;
    }
    return;
  }
  // When there was a match, all fitting elements are taken and others are still missing; without
  // one, the format has no such element.
  Fatal(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
}

// No messages; a write that would not land in the next element of the
// format, or past what the buffer can hold, is dropped.
void WriteFast(const ScriptValue& id, const Element& value) {
  VertexBuffer* b = VertexBuffer_Get(ReadRounded(id));
  // elementsPerVertex comes from vertex_begin, so a format without elements stops here.
  if (!b || b->frozen || !b->writing || b->elementsPerVertex == 0) return;
  const VertexFormat* f = b->writing;
  if (b->elementCounter >= f->elements.size()) b->elementCounter = 0;
  // Elements must come in the format's order, and only their sizes are compared: a packed colour
  // and a single float both fit a four-byte element. A dropped value does not move the counter on.
  if (VertexType_Size(f->elements[b->elementCounter].type) != value.size) return;
  if (b->elementCounter == 0 && !Room(b, b->writeOffset + f->stride)) return;
  if (!Room(b, b->writeOffset + value.size)) return;
  std::memcpy(b->data.data() + b->writeOffset, value.bytes, value.size);
  // The offset moves by element here, not by stride as in WriteChecked. Both agree after a whole
  // vertex, because the stride is the sum of the element sizes.
  b->writeOffset += value.size;
  if (++b->elementCounter >= b->elementsPerVertex) {
    b->elementCounter = 0;
    ++b->vertexCount;
  }
}

// The shared body of the writers. `value` is already encoded when this runs; `values` serves only
// to check the argument types.
template <uint32_t kUsage, uint32_t kType>
void Write(arg::Result result, bool checked, int n, int want, const ScriptValue& id,
           std::initializer_list<const ScriptValue*> values, const Element& value) {
  Return(result, -1);
  // The fast form leaves before the count and type checks and reports nothing.
  if (!checked) return WriteFast(id, value);
  // `want` includes the buffer id, so a two-float position expects 3.
  if (n != want) return Fatal("VERTEX BUILDER: Illegal argument count");
  if (!id.IsReal() || !AllReal(values)) return Fatal("VERTEX BUILDER: Illegal argument type");
  VertexBuffer* b = Writable(id);
  if (!b) return Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
  if (!b->writing) return Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
  WriteChecked<kUsage, kType>(b, value);
}

using V = const ScriptValue&;

// C chooses between the checked and the fast form at compile time; the writers below follow the
// same pattern.
template <bool C>
void Position(arg::Result r, arg::Count n, V id, V x, V y) {
  Write<kUsagePosition, kVertexFloat2>(r, C, n, 3, id, {&x, &y}, Floats({&x, &y}));
}
template <bool C>
void Position3d(arg::Result r, arg::Count n, V id, V x, V y, V z) {
  Write<kUsagePosition, kVertexFloat3>(r, C, n, 4, id, {&x, &y, &z}, Floats({&x, &y, &z}));
}
// Colour and alpha are two arguments but one four-byte element.
template <bool C>
void Colour(arg::Result r, arg::Count n, V id, V colour, V alpha) {
  Write<kUsageColour, kVertexColour>(r, C, n, 3, id, {&colour, &alpha},
                                     Word(Colour_ToARGBAlpha(ReadColour(colour), ReadFloat(alpha))));
}
// Goes through 64 bits and then keeps the low 32, so 4278190080 arrives as 0xFF000000, which would
// not fit a signed 32-bit integer.
template <bool C>
void Argb(arg::Result r, arg::Count n, V id, V value) {
  Write<kUsageColour, kVertexColour>(r, C, n, 2, id, {&value},
                                     Word(static_cast<uint32_t>(Real_ToInt64(value.Real()))));
}
template <bool C>
void Texcoord(arg::Result r, arg::Count n, V id, V u, V v) {
  Write<kUsageTexCoord, kVertexFloat2>(r, C, n, 3, id, {&u, &v}, Floats({&u, &v}));
}
template <bool C>
void Normal(arg::Result r, arg::Count n, V id, V x, V y, V z) {
  Write<kUsageNormal, kVertexFloat3>(r, C, n, 4, id, {&x, &y, &z}, Floats({&x, &y, &z}));
}
// The plain float writers pass usage 0 and so fill the next free element of their type, whatever
// it is used for.
template <bool C>
void Float1(arg::Result r, arg::Count n, V id, V a) {
  Write<0, kVertexFloat1>(r, C, n, 2, id, {&a}, Floats({&a}));
}
template <bool C>
void Float2(arg::Result r, arg::Count n, V id, V a, V b) {
  Write<0, kVertexFloat2>(r, C, n, 3, id, {&a, &b}, Floats({&a, &b}));
}
template <bool C>
void Float3(arg::Result r, arg::Count n, V id, V a, V b, V c) {
  Write<0, kVertexFloat3>(r, C, n, 4, id, {&a, &b, &c}, Floats({&a, &b, &c}));
}
template <bool C>
void Float4(arg::Result r, arg::Count n, V id, V a, V b, V c, V d) {
  Write<0, kVertexFloat4>(r, C, n, 5, id, {&a, &b, &c, &d}, Floats({&a, &b, &c, &d}));
}
template <bool C>
void UByte4(arg::Result r, arg::Count n, V id, V a, V b, V c, V d) {
  // Keeps the low eight bits instead of clamping: 300 becomes 44 and -1 becomes 255.
  auto byte = [](V v) { return static_cast<uint32_t>(ReadTruncated(v)) & 0xFFu; };
  // `a` takes the lowest byte: 1, 2, 3, 4 pack to 0x04030201.
  Write<0, kVertexUByte4>(r, C, n, 5, id, {&a, &b, &c, &d},
                          Word(byte(a) | byte(b) << 8 | byte(c) << 16 | byte(d) << 24));
}

// Accepts a texture index or a page-entry handle and tries the index first. -1, unknown numbers
// and entries whose texture is gone give 0, meaning no texture.
gfx::TextureHandle TextureOf(int32_t texture) {
  if (texture == -1) return 0;
  int index = texture;
  if (!Texture_Exists(index)) {
    const TexturePageEntry* entry = texture >= kPageHandleThreshold ? TPage_FromHandle(texture) : nullptr;
    if (!entry) return 0;
    index = entry->texture;
  }
  const TextureD3D* t = Texture_GetD3D(index);
  return t ? t->texture : 0;
}

// Whole vertices the buffer holds in its format: never more than were
// written in the format it is drawn with.
uint32_t Drawable(const VertexBuffer* b) {
  if (!b->format || b->format->stride == 0) return 0;
  // The division drops a part-written vertex: 60 bytes at a stride of 24 hold two. Taking the
  // smaller number also covers a buffer begun again in another format, where the count and
  // `format` belong to different formats.
  return std::min(b->vertexCount, b->writeOffset / b->format->stride);
}

template <bool C>
void Submit(arg::Result result, arg::Count n, V id, V primitive, V texture) {
  Return(result, -1);
  // The fast form runs the same checks and leaves at the same points, but without a message.
  auto fail = [](const char* text) {
    if (C) Fatal(text);
  };
  if (n != 3) return fail("vertex_submit: Illegal argument count");
  if (!AllReal({&id, &primitive, &texture})) return fail("vertex_submit: Illegal argument type");
  // Not Writable, because a frozen buffer can still be drawn.
  VertexBuffer* b = VertexBuffer_Get(ReadRounded(id));
  if (!b) return fail("vertex_submit: Illegal vertex buffer specified.");
  // `format` is filled in by vertex_end.
  if (!b->format) return fail("vertex_submit: Must finish with vertex_end() before submitting.");
  // Triangle fans (6) are not among the kinds a buffer draws as.
  int32_t kind = ReadRounded(primitive);
  if (kind < 1 || kind > 5) return fail("vertex_submit: Primitive type error.");
  gfx::TextureHandle tex = TextureOf(ReadRounded(texture));
  if (b->frozen) {
    // The memory copy is gone; a lost device buffer draws nothing rather
    // than being made again from freed data.
    if (b->device) VertexBatch_DrawBuffer(*b->device, kind, static_cast<int>(b->vertexCount), tex);
    return;
  }
  uint32_t count = Drawable(b);
  if (count == 0) return;
  void* room = VertexBatch_Reserve(kind, tex, b->format->id, static_cast<int>(count));
  // The vertices are copied into the batch, so the script may rewrite or delete the buffer
  // straight afterwards. If the batch gives no room, nothing is drawn.
  if (room) std::memcpy(room, b->data.data(), size_t{count} * b->format->stride);
}

template <bool C>
void Freeze(arg::Result result, arg::Count n, V id) {
  Return(result, -1);
  auto fail = [](const char* text) {
    if (C) Fatal(text);
  };
  if (n != 1) return fail("vertex_freeze: Illegal argument count");
  if (!id.IsReal()) return fail("vertex_freeze: Illegal argument type");
  VertexBuffer* b = VertexBuffer_Get(ReadRounded(id));
  if (!b) return fail("vertex_freeze: Illegal vertex buffer specified.");
  // An open buffer is refused, since its contents do not yet belong to `format`.
  if (b->writing) return fail("vertex_freeze: must end the vertex builder first");
  if (b->frozen) return fail("vertex_freeze: Illegal vertex buffer specified.");
  VertexBuffer_Freeze(b);
}

// The order matters: kBufferBuiltins picks these entries by index, so an entry added here must be
// added there too.
template <bool C>
constexpr NamedBuiltin kWriters[] = {
    Bind<Position<C>>("vertex_position"), Bind<Position3d<C>>("vertex_position_3d"),
    Bind<Colour<C>>("vertex_colour"),     Bind<Argb<C>>("vertex_argb"),
    Bind<Texcoord<C>>("vertex_texcoord"), Bind<Normal<C>>("vertex_normal"),
    Bind<Float1<C>>("vertex_float1"),     Bind<Float2<C>>("vertex_float2"),
    Bind<Float3<C>>("vertex_float3"),     Bind<Float4<C>>("vertex_float4"),
    Bind<UByte4<C>>("vertex_ubyte4"),     Bind<Submit<C>>("vertex_submit"),
    Bind<Freeze<C>>("vertex_freeze"),
};

// Registers the checked forms as the starting state. Creating, deleting, beginning and ending have
// a single form that always checks.
const NamedBuiltin kBufferBuiltins[] = {
    Bind<Create>("vertex_create_buffer"),
    Bind<CreateExt>("vertex_create_buffer_ext"),
    Bind<Delete>("vertex_delete_buffer"),
    Bind<Begin>("vertex_begin"),
    Bind<End>("vertex_end"),
    kWriters<true>[0],
    kWriters<true>[1],
    kWriters<true>[2],
    kWriters<true>[3],
    kWriters<true>[4],
    kWriters<true>[5],
    kWriters<true>[6],
    kWriters<true>[7],
    kWriters<true>[8],
    kWriters<true>[9],
    kWriters<true>[10],
    kWriters<true>[11],
    kWriters<true>[12],
};

}  // namespace vertex_buffers_local
}  // namespace

uint32_t VertexType_Size(uint32_t type) {
  // Script types count from 1 and the device's from 0. An unknown type has size 0.
  return type >= kVertexFloat1 && type <= kVertexUByte4 ? uint32_t(gfx::DeclTypeSize(type - 1)) : 0;
}

gfx::DeclUsage VertexUsage_Device(uint32_t usage) {
  // Indexed by the script's usage number, so the order is fixed. Entry 0 and anything past the end
  // mean position.
  static constexpr gfx::DeclUsage kDevice[] = {
      gfx::Decl_Position,    gfx::Decl_Position,     gfx::Decl_Colour,    gfx::Decl_Normal,  gfx::Decl_TexCoord,
      gfx::Decl_BlendWeight, gfx::Decl_BlendIndices, gfx::Decl_PointSize, gfx::Decl_Tangent, gfx::Decl_Binormal,
      gfx::Decl_TessFactor,  gfx::Decl_PositionT,    gfx::Decl_Fog,       gfx::Decl_Depth,   gfx::Decl_Sample,
  };
  return usage < std::size(kDevice) ? kDevice[usage] : gfx::Decl_Position;
}

void VertexFormat::AddElement(uint32_t type, uint32_t usage, uint32_t bit) {
  uint32_t offset = 0;
  // Elements are packed without gaps. Two floats, a colour and two more floats get offsets 0, 8
  // and 12 and a stride of 20.
  for (const VertexFormatElement& e : elements) offset += VertexType_Size(e.type);
  elements.push_back({offset, type, usage, bit});
  mask |= bit;
  stride = offset + VertexType_Size(type);
}

void VertexFormat::Build() {
  gfx::Device* device = Graphics_Device();
  // Does nothing without a device, leaving the declaration at 0 so that LookupFormat tries again;
  // a finished declaration is not made twice.
  if (!device || declaration != 0) return;
  std::vector<gfx::VertexElement> decl;
  decl.reserve(elements.size() + 1);
  for (size_t i = 0; i < elements.size(); ++i) {
    const VertexFormatElement& e = elements[i];
    uint8_t index = 0;
    // Numbers elements that share a usage: the first texture coordinate gets index 0, the second
    // 1.
    for (size_t j = 0; j < i; ++j) index += elements[j].usage == e.usage;
    decl.push_back({0, static_cast<uint16_t>(e.offset), static_cast<uint8_t>(e.type - 1), 0,
                    static_cast<uint8_t>(VertexUsage_Device(e.usage)), index});
  }
  // The end marker is part of the list and is counted in the size passed on.
  decl.push_back(gfx::kDeclEnd);
  declaration = device->CreateVertexDeclaration(decl.data(), decl.size());
}

const VertexFormat* VertexFormat_Get(int64_t id) {
  // The marker bit keeps a plain small number, such as a buffer id, from being taken for a format.
  if (id < 0 || !(id & kVertexFormatIdBit)) return nullptr;
  // Only the marker is removed. Stray higher bits stay in the index and make it fail the range
  // test.
  uint64_t index = static_cast<uint64_t>(id) & ~uint64_t{kVertexFormatIdBit};
  return index < vertex_buffers_local::g_formats.table.size() ? vertex_buffers_local::g_formats.table[index].get()
                                                              : nullptr;
}

size_t VertexFormat_Count() { return vertex_buffers_local::g_formats.table.size(); }

VertexBuffer* VertexBuffer_Get(int64_t id) {
  // A deleted buffer's slot lies in range but holds null, so callers have one test for both cases.
  if (id < 0 || static_cast<uint64_t>(id) >= vertex_buffers_local::g_buffers.slots.size()) return nullptr;
  return vertex_buffers_local::g_buffers.slots[static_cast<size_t>(id)].get();
}

bool VertexBuffer_Freeze(VertexBuffer* b) {
  uint32_t count = vertex_buffers_local::Drawable(b);
  // A device buffer of no vertices cannot be made; the game goes on with
  // the buffer as it was.
  if (count == 0) {
    Error_ReportRuntime(ErrorSeverity::kError, "vertex_freeze: Can't freeze an empty vertex buffer.");
    return false;
  }
  auto vb = std::make_unique<CVertexBufferD3D>();
  // The buffer is changed only after the device buffer exists, so a failure leaves it writable
  // with its data.
  if (!vb->Create(b->format->id, static_cast<int>(count), 0)) return false;
  vb->Upload(b->data.data(), size_t{count} * b->format->stride);
  b->device = std::move(vb);
  // Submit draws this many vertices from the device buffer, so it must match what was uploaded.
  b->vertexCount = count;
  b->frozen = true;
  // Swapping with an empty vector gives the memory back; clear() would keep it allocated.
  std::vector<uint8_t>().swap(b->data);
  return true;
}

std::span<const NamedBuiltin> Draw_VertexFormatBuiltins() { return vertex_buffers_local::kFormatBuiltins; }
std::span<const NamedBuiltin> Draw_VertexBufferBuiltins() { return vertex_buffers_local::kBufferBuiltins; }

void InitVertexFormatFunctions() {
  // The batch needs the lookup to resolve ids made by these functions.
  VertexBatch_SetFormatLookup(vertex_buffers_local::LookupFormat);
  BuiltinFamily_Register(vertex_buffers_local::kFormatBuiltins);
}

void InitVertexBufferFunctions() { BuiltinFamily_Register(vertex_buffers_local::kBufferBuiltins); }

void Vertex_SetCheckedHandlers(bool checked) {
  // Both forms read alike, so the declared counts stay true.
  const std::span<const NamedBuiltin> writers =
      checked ? std::span<const NamedBuiltin>(vertex_buffers_local::kWriters<true>)
              : std::span<const NamedBuiltin>(vertex_buffers_local::kWriters<false>);
  // Handlers are exchanged under their existing names, so scripts call the same functions in
  // either mode.
  for (const NamedBuiltin& w : writers) FunctionRegistry_Replace(w.name, w.handler, w.direct);
}

void Vertex_ResetAll() {
  using namespace vertex_buffers_local;
  // Buffers go before formats, because they hold plain pointers into the format table.
  for (auto& b : g_buffers.slots)
    if (b) ReleaseDevice(b.get());
  g_buffers = BufferState();
  gfx::Device* device = Graphics_Device();
  for (auto& f : g_formats.table)
    if (device && f->declaration != 0) device->ReleaseVertexDeclaration(f->declaration);
  // Also drops a format still being built. Ids start again from index 0, so those from before the
  // reset must not be kept.
  g_formats = FormatState();
}
