/*
 * Binds script calls to the buffer table and its buffers. A call first has its result set to a
 * starting value, then its arguments converted, and then runs a small function that looks the id
 * up, calls the buffer and turns failures into a runtime report. Functions that return a number
 * replace the starting value; void ones leave it or write through a Result. The buffers live in
 * the table shared by these calls, so an id stays usable until its buffer is deleted. Nothing is
 * bound until the group built at the end is registered.
 */
#include "ds/buffer_builtins.h"

#include <memory>
#include <string>

#include "ds/buffer.h"
#include "ds/ds.h"
#include "script/bind.h"
#include "script/errors.h"
#include "script/memory_manager.h"

namespace {

// Each name is paired with the number of arguments a script passes. A Result parameter does not
// count: buffer_read is 2 although Read takes three parameters.
const BuiltinGroupName kBufferGroup[] = {
    {"buffer_create", 3},
    {"buffer_delete", 1},
    {"buffer_write", 3},
    {"buffer_read", 2},
    {"buffer_poke", 4},
    {"buffer_peek", 3},
    {"buffer_seek", 3},
    {"buffer_save", 2},
    {"buffer_save_ext", 4},
    {"buffer_load", 1},
    {"buffer_load_ext", 3},
    {"buffer_copy", 5},
    {"buffer_fill", 5},
    {"buffer_get_size", 1},
    {"buffer_tell", 1},
    {"buffer_resize", 2},
    {"buffer_md5", 3},
    {"buffer_sha1", 3},
    {"buffer_base64_encode", 3},
    {"buffer_base64_decode", 1},
    {"buffer_base64_decode_ext", 3},
    {"buffer_sizeof", 1},
    {"buffer_get_address", 1},
    {"buffer_get_surface", 5},
    {"buffer_set_surface", 5},
};

using arg::Result;
using arg::Truncated;

void Report(const std::string& message) { Error_ReportRuntime(ErrorSeverity::kError, message.c_str()); }

// Every buffer built-in's result starts afresh, before its checks: a real,
// or for the digests a string without text. A refused call leaves it.
template <int kValue>
void StartReal(ScriptValue* result) {
  // The old value is released before the overwrite, since assigning first would lose whatever it
  // still held.
  ScriptValue_Free(result);
  *result = ScriptValue::FromReal(kValue);
}
// Constant function pointers, so that they can be template arguments of Started in the table
// below.
constexpr auto kZero = StartReal<0>;
constexpr auto kMinusOne = StartReal<-1>;

void StartText(ScriptValue* result) {
  ScriptValue_Free(result);
  // The kind and the null text are set together: a digest call that writes nothing then still
  // yields a string value, with no text.
  result->kind = kKindString;
  result->text = nullptr;
}

template <void (*kStart)(ScriptValue*), BuiltinHandler kHandler>
void StartThen(ScriptValue* result, CObjInstance* self, CObjInstance* other, int argc, ScriptValue* args) {
  // The start must come before the handler, which may refuse the arguments and return without
  // touching the result.
  kStart(result);
  kHandler(result, self, other, argc, args);
}

// The bound entry `kBind` makes, its result started first. A checked
// declaration cannot say a failure result that is freed first or is text.
template <void (*kStart)(ScriptValue*), NamedBuiltin (*kBind)(const char*)>
constexpr NamedBuiltin Started(const char* name) {
  // This binding is made just for its handler and its least and most argument counts; the name
  // scripts use is given to BindRaw with the wrapped handler.
  constexpr NamedBuiltin bound = kBind("");
  return BindRaw(name, StartThen<kStart, bound.handler>, bound.least, bound.most);
}

// The buffer an id names, or null after reporting.
IBuffer* Named(int32_t id, const char* prefix = "") {
  IBuffer* b = Buffer_Get(id);
  if (!b) Report(std::string(prefix) + "Illegal Buffer Index");
  return b;
}

// A buffer made by a built-in enters the table, or -1 with a report.
double Enter(IBuffer* b, const char* who) {
  // Buffer_Add owns the buffer from here on, even when it fails, because a full table deletes it.
  // The pointer must not be used or deleted afterwards.
  const int id = Buffer_Add(b);
  if (id < 0) Report(std::string(who) + ": too many buffers");
  return id;
}

// -1 after reporting.
double Refuse(const std::string& message) {
  // The -1 is returned explicitly so that it replaces a starting value of 0, as in buffer_save.
  Report(message);
  return -1;
}

double Create(Truncated size, Truncated kind, Truncated alignment) {
  // Stricter than Buffer_Create, which accepts size 0: here 0 is refused and 1 to 268435456 pass.
  // With the size already checked, a negative id below can only mean a full table.
  if (size < 1 || size > kBufferMaxSize) return Refuse("buffer_create: Illegal size");
  if (alignment < 1 || alignment > 1024) return Refuse("buffer_create: Illegal alignment size");
  const int id = Buffer_Create(size, kind, alignment);
  if (id < 0) return Refuse("buffer_create: too many buffers");
  return id;
}

double Write(Truncated id, Truncated type, const ScriptValue& value) {
  IBuffer* b = Named(id);
  if (!b) return -1;
  const bool text = int32_t(type) == eBuffer_String;
  // Both sides must agree: a string with type 1 is refused, and so is a real with the string type.
  // Arrays are refused for every type.
  if (text != value.IsString() || value.IsArray()) return Refuse("Wrong tws type for buffer type");
  // The buffer's own status reaches the script, so a write that does not fit a fixed buffer gives
  // -2 without a report.
  return b->Write(type, &value);
}

void Read(Result result, Truncated id, Truncated type) {
  // The status of the read is dropped; the script sees just the value. Past the end that is -3,
  // and for an unknown id the starting 0 remains.
  if (IBuffer* b = Named(id)) b->Read(type, result);
}

// The value is checked to be a real.
void Poke(Truncated id, Truncated offset, Truncated type, double value) {
  const ScriptValue v = ScriptValue::FromReal(value);
  if (IBuffer* b = Named(id)) b->Poke(offset, type, &v);
}

void Peek(Result result, Truncated id, Truncated offset, Truncated type) {
  if (IBuffer* b = Named(id)) b->Peek(offset, type, result);
}

double Seek(Truncated id, Truncated base, Truncated offset) {
  IBuffer* b = Named(id);
  return b ? b->Seek(base, offset) : -1;
}

// 0 when saved; -1 and a report naming the file and the reason when not.
double SaveRange(IBuffer* b, const char* who, const char* name, int offset, int size) {
  // Filled in by Save when it fails, and then joined to the built-in's name and the file name in
  // the report.
  std::string why;
  if (b->Save(name, offset, size, &why)) return 0;
  return Refuse(std::string(who) + ": cannot save \"" + name + "\": " + why);
}

double Save(Truncated id, const char* name) {
  IBuffer* b = Named(id);
  // Offset 0 with size -1 covers the whole buffer. An unknown id gives 0 after its report, while a
  // failed save gives -1.
  return b ? SaveRange(b, "buffer_save", name, 0, -1) : 0;
}

double SaveExt(Truncated id, const char* name, Truncated offset, Truncated size) {
  IBuffer* b = Named(id);
  return b ? SaveRange(b, "buffer_save_ext", name, offset, size) : 0;
}

// The built-ins that fill a new empty buffer from their one text argument:
// the buffer's id, or -1 and `failure` reported with the buffer gone.
template <typename Fill>
double NewBufferFromText(const char* text, const char* who, const char* failure, Fill fill) {
  // The default buffer is empty and of the grow kind, so it can take a text or file of unknown
  // length. The unique_ptr deletes it when `fill` fails; on success release() passes ownership to
  // the table through Enter.
  auto b = std::make_unique<Buffer_Standard>();
  if (!fill(b.get(), text)) return Refuse(failure);
  return Enter(b.release(), who);
}

double Load(const char* name) {
  // No reason is collected here, so the report is the fixed text, unlike buffer_load_ext, which
  // names the file and the cause.
  return NewBufferFromText(name, "buffer_load", "Cannot load buffer file",
                           [](IBuffer* b, const char* file) { return b->Load(file, 0, -1, 0); });
}

double LoadExt(Truncated id, const char* name, Truncated offset) {
  IBuffer* b = Named(id);
  if (!b) return 0;
  std::string why;
  // The size -1 takes the whole file, from its first byte; the script's offset is the place in the
  // buffer where it lands.
  if (b->Load(name, 0, -1, offset, &why)) return 0;
  return Refuse(std::string("buffer_load_ext: cannot load \"") + name + "\": " + why);
}

void Copy(Truncated sourceId, Truncated offset, Truncated size, Truncated destinationId,
          Truncated destinationOffset) {
  // Looked up without Named, so that one bad id or two give a single report, with the same text
  // for either side.
  IBuffer* source = Buffer_Get(sourceId);
  IBuffer* destination = Buffer_Get(destinationId);
  if (!source || !destination) return Report("Illegal Source Buffer Index");
  // Compares the buffers themselves, after both are known to exist.
  if (source == destination) return Report("Source and Destination buffers can't be the same");
  source->Copy(offset, size, destination, destinationOffset);
}

// The value is checked to be a real.
void Fill(Truncated id, Truncated offset, Truncated type, double value, Truncated size) {
  const ScriptValue v = ScriptValue::FromReal(value);
  // Scripts pass the size last, while the method takes it second.
  if (IBuffer* b = Named(id)) b->Fill(offset, size, type, &v);
}

double Size(Truncated id) {
  IBuffer* b = Named(id);
  return b ? b->Size() : -1;
}

double Tell(Truncated id) {
  IBuffer* b = Named(id);
  return b ? b->Position() : -1;
}

void Resize(Truncated id, Truncated size) {
  IBuffer* b = Named(id);
  // A refused size leaves the buffer unchanged, and the result is 0 either way, so only the report
  // tells them apart.
  if (b && !b->Resize(size)) Report("buffer_resize: Illegal size");
}

void MD5(Result result, Truncated id, Truncated offset, Truncated size) {
  // An unknown id or an empty buffer leaves the string without text that StartText prepared.
  if (IBuffer* b = Named(id)) b->MD5(result, offset, size);
}

void SHA1(Result result, Truncated id, Truncated offset, Truncated size) {
  if (IBuffer* b = Named(id)) b->SHA1(result, offset, size);
}

void Base64Encode(Result result, Truncated id, Truncated offset, Truncated size) {
  // Starts from -1 rather than from a string, so an unknown id gives a real and not a text.
  if (IBuffer* b = Named(id)) b->Base64Encode(result, offset, size);
}

double Base64Decode(const char* text) {
  return NewBufferFromText(text, "buffer_base64_decode", "buffer_base64_decode: invalid base64 text",
                           [](IBuffer* b, const char* t) { return b->Base64Decode(t, 0, -1); });
}

double Base64DecodeExt(Truncated id, const char* text, Truncated offset) {
  IBuffer* b = Named(id);
  // Malformed text gives -1 and leaves the buffer unchanged; an unknown id is reported by Named
  // and gives 0.
  if (b && !b->Base64Decode(text, offset, -1)) return Refuse("buffer_base64_decode_ext: invalid base64 text");
  return 0;
}

// The script gets a handle and never a pointer. Checking the id first means an unknown one gives 0
// with a report, not the -1 of Buffer_AddressHandle.
double Address(Truncated id) { return Named(id, "buffer_get_address: ") ? Buffer_AddressHandle(id) : 0; }

void GetSurface(const ScriptValue&, const ScriptValue&, const ScriptValue&, const ScriptValue&, const ScriptValue&) {
  Report("Error in buffer_get_surface(): Not yet implemented.");
}

void SetSurface(const ScriptValue&, const ScriptValue&, const ScriptValue&, const ScriptValue&, const ScriptValue&) {
  Report("Error in buffer_set_surface(): Not yet implemented.");
}

// The first template argument is what a script gets when the arguments are refused or a void
// function writes nothing. It has to fit the function's own early returns: Size pairs -1 with -1,
// Address 0 with 0. Deletion and buffer_sizeof bind the table's functions directly, so deleting an
// unknown id is silently ignored.
const NamedBuiltin kBufferBuiltins[] = {
    Started<kMinusOne, Bind<Create, Checked("buffer_create: ")>>("buffer_create"),
    Started<kZero, BindCheckedAs<Buffer_Delete, Checked(), Truncated>>("buffer_delete"),
    Started<kMinusOne, Bind<Write, Checked()>>("buffer_write"),
    Started<kZero, Bind<Read, Checked()>>("buffer_read"),
    Started<kZero, Bind<Poke, Checked()>>("buffer_poke"),
    Started<kZero, Bind<Peek, Checked()>>("buffer_peek"),
    Started<kMinusOne, Bind<Seek, Checked()>>("buffer_seek"),
    Started<kZero, Bind<Save, Checked()>>("buffer_save"),
    Started<kZero, Bind<SaveExt, Checked()>>("buffer_save_ext"),
    Started<kMinusOne, Bind<Load, Checked()>>("buffer_load"),
    Started<kZero, Bind<LoadExt, Checked()>>("buffer_load_ext"),
    Started<kZero, Bind<Copy, Checked()>>("buffer_copy"),
    Started<kZero, Bind<Fill, Checked()>>("buffer_fill"),
    Started<kMinusOne, Bind<Size, Checked()>>("buffer_get_size"),
    Started<kMinusOne, Bind<Tell, Checked()>>("buffer_tell"),
    Started<kZero, Bind<Resize, Checked()>>("buffer_resize"),
    Started<StartText, Bind<MD5, Checked()>>("buffer_md5"),
    Started<StartText, Bind<SHA1, Checked()>>("buffer_sha1"),
    Started<kMinusOne, Bind<Base64Encode, Checked()>>("buffer_base64_encode"),
    Started<kMinusOne, Bind<Base64Decode, Checked()>>("buffer_base64_decode"),
    Started<kZero, Bind<Base64DecodeExt, Checked()>>("buffer_base64_decode_ext"),
    Started<kMinusOne, BindCheckedAs<Buffer_SizeOfType, Checked(), Truncated>>("buffer_sizeof"),
    Started<kZero, Bind<Address, Checked("buffer_get_address: ")>>("buffer_get_address"),
    Started<kMinusOne, Bind<GetSurface>>("buffer_get_surface"),
    Started<kMinusOne, Bind<SetSurface>>("buffer_set_surface"),
};

std::span<const NamedBuiltin> BufferBuiltins() { return kBufferBuiltins; }

const BuiltinFamily kFamilies[] = {BufferBuiltins};

}  // namespace

// Both arrays have static storage, so the group may refer to them after this returns.
BuiltinGroup Buffer_Group() { return {kBufferGroup, kFamilies}; }

void InitBufferFunctions() { BuiltinGroup_Register(Buffer_Group()); }
