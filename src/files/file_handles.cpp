// The numbered binary and text files of scripts, and the one older-style
// current file. Every name goes through the save sandbox: reads find the
// save area's copy before the game's own, writes land in the save area.

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "files/file_group.h"
#include "files/files.h"
#include "files/memory_file.h"
#include "files/pending_write.h"
#include "files/script_output.h"
#include "platform/files.h"
#include "script/bind.h"
#include "script/errors.h"

namespace {

using arg::Result;
using arg::Rounded;

// Valid handles run from 1 to 31, so at most 31 binary and 31 text files are open at once. The
// open functions return -1 when none is free.
constexpr int kSlots = 32;  // slot 0 is never handed out
// Caps one ReadLine or FileReadString call. The rest of a longer line stays in the file for the
// next call. ReadToLineEnd has no such cap.
constexpr size_t kLineMax = 1024;

// While open, a slot works through either the reader or the stream. Methods test the pointers as
// well as the mode, because a rewrite can end up without a writer.
struct BinarySlot {
  bool open = false;
  int mode = 0;  // 0 read, 1 write, 2 (and any other) read-write
  // Kept so that FileBinRewrite can find the save area's path for a file that was opened for
  // reading.
  std::string name;  // as the script gave it
  std::unique_ptr<MemoryFile> reader;   // mode 0
  std::unique_ptr<PendingWrite> stream;  // other modes
};

// The mode is what marks a slot as taken. It is set last, after the reader or writer is in place,
// so an open that fails part way leaves the slot free.
struct TextSlot {
  int mode = 0;  // 0 free, 1 reading, 2 writing
  std::unique_ptr<MemoryFile> reader;
  std::unique_ptr<PendingWrite> writer;
};

// The older-style current file reads as a text stream: CR LF comes as LF,
// and the end is known once a read has run into it.
struct CurrentFile {
  // TextReader's and TextWriter's counterparts for this file, CurrentReader and CurrentWriter, go
  // by this mode alone before handing out the pointer.
  int mode = 0;  // 0 closed, 1 reading, 2 writing
  std::unique_ptr<MemoryFile> reader;
  std::unique_ptr<PendingWrite> writer;
  // Set by the reads, not by opening: an empty file is not at its end until the first read has
  // tried it.
  bool atEnd = false;
};

// The tables own their readers and writers. The pointers that OpenBinary, TextReader and
// TextWriter return hold only until the slot is closed or the tables are cleared.
std::array<BinarySlot, kSlots> g_binary;
std::array<TextSlot, kSlots> g_text;
CurrentFile g_current;

// ---- Finding and opening -------------------------------------------------------

// The path a script's name is read from: the save area's copy, else the game's own.
std::string ReadPath(const std::string& name) {
  // The save area comes first, so a script that changed one of the game's files reads its own
  // version back. An empty result means that neither place has the name.
  if (LoadSave_SaveFileExists(name)) return LoadSave_MapToSaveArea(name);
  if (LoadSave_BundleFileExists(name)) return LoadSave_MapToBundle(name);
  return {};
}

// What a file opened for changing starts from: the save area's copy, else
// the game's own (which is never changed), else nothing.
std::vector<uint8_t> StartingBytes(const std::string& name) {
  const std::string from = ReadPath(name);
  // A new file is no error here; it starts with no bytes.
  if (from.empty()) return {};
  auto bytes = LoadSave_ReadWholeFile(from);
  return bytes ? std::move(*bytes) : std::vector<uint8_t>();
}

// A writer for the save area's copy of `name`; null when the name is refused.
std::unique_ptr<PendingWrite> Writer(const std::string& name, bool keepContents, bool append) {
  // The path is always in the save area, even when the contents come from the game's own file.
  const std::string path = LoadSave_MapToSaveArea(name);
  // A name that cannot be written fails here rather than when it is closed.
  if (path.empty() || !File_CreateDirectoryFor(path) || !File_CanWrite(path, append)) return nullptr;
  // Once the save area has a copy, appending goes straight to it and the game's own file no longer
  // matters.
  if (append && File_Exists(path)) return std::make_unique<PendingWrite>(PendingWrite::Appending(path));
  // Also reached when appending without a saved copy. If the game ships a 10-byte log, those 10
  // bytes are copied here and the seek below puts the first new byte at position 10.
  std::vector<uint8_t> start = keepContents ? StartingBytes(name) : std::vector<uint8_t>();
  auto writer = std::make_unique<PendingWrite>(PendingWrite::Replacing(path, std::move(start)));
  if (append) writer->Seek(writer->Size());
  return writer;
}

// Finds the lowest free index without reserving it; the caller takes it by storing an open slot.
// Returns -1 when slots 1 to 31 are all in use.
int FreeBinarySlot() {
  for (int i = 1; i < kSlots; ++i)
    if (!g_binary[size_t(i)].open) return i;
  return -1;
}

// As with binary files, the index is only found, not reserved. It counts as taken once the caller
// sets a mode other than 0.
int FreeTextSlot() {
  for (int i = 1; i < kSlots; ++i)
    if (g_text[size_t(i)].mode == 0) return i;
  return -1;
}

// The stream is closed before the slot is reset, since the reset destroys it. A free slot has no
// stream, so File_CloseAllBinary can call this on all of them.
void CloseBinary(BinarySlot& slot) {
  if (slot.stream) slot.stream->Close();
  slot = BinarySlot();
}

// Closing a free slot does nothing but reset it again, which FileTextClose and File_CloseAllText
// both count on.
void CloseText(TextSlot& slot) {
  if (slot.writer) slot.writer->Close();
  slot = TextSlot();
}

// Also runs before each new open of the current file, so the old writer is closed even when the
// new name then fails.
void CloseCurrent() {
  if (g_current.writer) g_current.writer->Close();
  g_current = CurrentFile();
}

// ---- Binary files --------------------------------------------------------------

BinarySlot* OpenBinary(int index, const char* message) {
  // Opens nothing: it looks up a slot that is already open. Indexes 0, 32 and negative ones are
  // reported like a closed slot, and callers must handle the null. The range test has to come
  // first, as the last test indexes the array.
  if (index < 1 || index >= kSlots || !g_binary[size_t(index)].open) {
    Error_ReportRuntime(ErrorSeverity::kError, message);
    return nullptr;
  }
  return &g_binary[size_t(index)];
}

int FileBinOpen(const char* name, Rounded mode) {
  const int index = FreeBinarySlot();
  if (index < 0) {
    Error_ReportRuntime(ErrorSeverity::kError, "Cannot open another file (maximum exceeded).");
    return -1;
  }
  // The slot is built here and moved into the table only on success, so a failed open leaves the
  // table as it was.
  BinarySlot slot;
  slot.name = name;
  slot.mode = mode;
  // Mode 0 needs an existing file. Mode 1 starts empty, and the other modes start from the
  // contents the file already has.
  if (mode == 0) {
    const std::string path = ReadPath(name);
    if (!path.empty()) slot.reader = LoadSave_FOpenPath(path, "rb");
  } else {
    // Writing never touches the game's own files: a file found only there
    // is copied into the save area first.
    slot.stream = Writer(name, mode != 1, false);
  }
  if (!slot.reader && !slot.stream) {
    Files_Say("Error opening binary file %s\n", name);
    return -1;
  }
  slot.open = true;
  g_binary[size_t(index)] = std::move(slot);
  return index;
}

// Empties an open file and turns it to writing, whatever mode it was opened in. From then on
// FileBinReadByte reports an error for it.
void FileBinRewrite(Rounded index) {
  BinarySlot* slot = OpenBinary(index, "Trying to rewrite unopened file.");
  if (!slot) return;
  // A file opened for reading may be the game's own: its new contents go to
  // the save area.
  slot->reader.reset();
  // Only a file that was opened for reading lacks a stream. One opened for writing keeps its own,
  // and the truncation below drops what it held.
  if (!slot->stream) slot->stream = Writer(slot->name, false, false);
  if (slot->stream) slot->stream->Truncate();
  slot->mode = 1;
}

void FileBinClose(Rounded index) {
  if (BinarySlot* slot = OpenBinary(index, "Trying to close unopened file.")) CloseBinary(*slot);
}

// The reader is asked first, then the stream. That is why FileBinRewrite has to drop the reader
// before it sets up a stream. With neither, the answer is 0.
double FileBinPosition(Rounded index) {
  const BinarySlot* slot = OpenBinary(index, "File is not opened.");
  if (!slot) return 0;
  return double(slot->reader ? LoadSave_FTell(*slot->reader) : slot->stream ? slot->stream->Position() : 0);
}

// For a file being written this is the stream's current size, bytes written so far included.
double FileBinSize(Rounded index) {
  const BinarySlot* slot = OpenBinary(index, "File is not opened.");
  if (!slot) return 0;
  return double(slot->reader ? slot->reader->Size() : slot->stream ? slot->stream->Size() : 0);
}

// Moves whichever of the two the slot has; a slot with neither ignores the call.
void FileBinSeek(Rounded index, Rounded to) {
  BinarySlot* slot = OpenBinary(index, "File is not opened.");
  if (!slot) return;
  const int64_t position = to;
  if (slot->reader) LoadSave_FSeek(*slot->reader, position, 0);
  if (slot->stream) slot->stream->Seek(position);
}

int FileBinReadByte(Rounded index) {
  BinarySlot* slot = OpenBinary(index, "File is not opened.");
  if (!slot) return 0;
  // Stays -1 when the mode does not allow reading or the end is reached, so these cases share one
  // error. A zero byte in the file gives 0 without an error, while a failed read gives 0 after
  // one.
  int byte = -1;
  if (slot->mode == 0 && slot->reader && !LoadSave_FEof(*slot->reader)) byte = LoadSave_FGetC(*slot->reader);
  if (slot->mode == 2 && slot->stream) byte = slot->stream->ReadByte();
  if (byte < 0) {
    Error_ReportRuntime(ErrorSeverity::kError, "Error reading byte.");
    return 0;
  }
  return byte;
}

// A file open for reading ignores the write without an error; only a handle that is not open is
// reported.
void FileBinWriteByte(Rounded index, Rounded value) {
  BinarySlot* slot = OpenBinary(index, "File is not opened.");
  if (!slot || (slot->mode != 1 && slot->mode != 2) || !slot->stream) return;
  // Only the low eight bits are kept: 256 writes 0, 257 writes 1 and -1 writes 255.
  const uint8_t byte = uint8_t(value & 0xFF);
  slot->stream->Write(&byte, 1);
}

// ---- Text files ----------------------------------------------------------------

// A free text slot, or -1 (reported).
int TakeTextSlot() {
  // The slot is not marked as taken, so callers may return early without giving it back.
  const int index = FreeTextSlot();
  if (index < 0) Error_ReportRuntime(ErrorSeverity::kError, "Cannot open another file (maximum exceeded).");
  return index;
}

// The openers that take a ScriptValue use this to turn down a value that is no string. It writes a
// console line rather than raising a runtime error, and the caller returns -1.
bool WantName(const ScriptValue& name) {
  if (name.IsString()) return true;
  Files_Say("ERROR!!! :: wrong type for filename\n");
  return false;
}

// The string is the contents, not a name, so no path is looked up. The reader gets its own copy of
// the bytes, and the handle then works with all the text reads.
int FileTextOpenFromString(const ScriptValue& value) {
  if (!WantName(value)) return -1;
  const int index = TakeTextSlot();
  if (index < 0) return -1;
  const std::string text = value.Text();
  TextSlot& slot = g_text[size_t(index)];
  slot.reader = MemoryFile_FromBytes(std::vector<uint8_t>(text.begin(), text.end()), true);
  slot.mode = 1;
  return index;
}

int FileTextOpenRead(const ScriptValue& value) {
  if (!WantName(value)) return -1;
  const int index = TakeTextSlot();
  if (index < 0) return -1;
  const std::string name = value.Text();
  const std::string path = ReadPath(name);
  // Two failures are told apart on the console: a name found in neither place is shown as the
  // script gave it, a found file that does not open with its full path.
  if (path.empty()) {
    Files_Say("ERROR!!! :: Failed to open file: %s\n", name.c_str());
    return -1;
  }
  std::unique_ptr<MemoryFile> reader = LoadSave_FOpenPath(path, "rt");
  if (!reader) {
    Files_Say("ERROR!!! :: Failed to open file: %s\n", path.c_str());
    return -1;
  }
  // From here nothing can fail, so the slot is filled only now.
  TextSlot& slot = g_text[size_t(index)];
  slot.reader = std::move(reader);
  slot.mode = 1;
  return index;
}

// Shared by write and append. Appending also asks to keep the contents, so that a file found only
// among the game's own is carried over first. A refused writer gives -1 and leaves the slot free.
int OpenTextForWriting(const char* name, bool append) {
  const int index = TakeTextSlot();
  if (index < 0) return -1;
  std::unique_ptr<PendingWrite> writer = Writer(name, append, append);
  if (!writer) return -1;
  if (!append) Files_Say("Output file is %s\n", writer->Path().c_str());
  TextSlot& slot = g_text[size_t(index)];
  slot.writer = std::move(writer);
  slot.mode = 2;
  return index;
}

int FileTextOpenWrite(const char* name) { return OpenTextForWriting(name, false); }
int FileTextOpenAppend(const char* name) { return OpenTextForWriting(name, true); }

// Only an index outside 1 to 31 is an error. Closing a slot in that range that is already free
// does nothing.
void FileTextClose(Rounded index) {
  if (index < 1 || index >= kSlots)
    return Error_ReportRuntime(ErrorSeverity::kError, "Trying to close unexisting text file.");
  CloseText(g_text[size_t(index)]);
}

// Checks that the slot is open for reading, not merely in use, so a file being written is reported
// too. The slot keeps ownership of the reader.
MemoryFile* TextReader(int index) {
  if (index < 1 || index >= kSlots || g_text[size_t(index)].mode != 1) {
    Error_ReportRuntime(ErrorSeverity::kError, "File is not opened for reading.");
    return nullptr;
  }
  return g_text[size_t(index)].reader.get();
}

// The counterpart for writing. Every text write goes through it, so a handle open for reading is
// reported and nothing is written.
PendingWrite* TextWriter(int index) {
  if (index < 1 || index >= kSlots || g_text[size_t(index)].mode != 2) {
    Error_ReportRuntime(ErrorSeverity::kError, "File not opened for writing.");
    return nullptr;
  }
  return g_text[size_t(index)].writer.get();
}

// Up to the next CR or LF (left where it is) or the end.
std::string ReadToLineEnd(MemoryFile& file) {
  // As the line end is not consumed, a second call at the same place returns an empty string. With
  // "ab", LF, "cd", a read gives "ab", the next read gives nothing, ReadLine then takes the LF,
  // and only after that does a read give "cd".
  std::string text;
  while (!LoadSave_FEoln(file)) text += char(LoadSave_FGetC(file));
  return text;
}

// Through the next LF (kept) or to the end, at most kLineMax bytes.
std::string ReadLine(MemoryFile& file) {
  std::string text;
  // The size is tested before a byte is taken, so none is lost at the cap. A line of 1030
  // characters and an LF comes as 1024 bytes and then 7.
  while (text.size() < kLineMax && !LoadSave_FEof(file)) {
    text += char(LoadSave_FGetC(file));
    if (text.back() == '\n') break;
  }
  return text;
}

// The reads of a file not open for reading leave real 0.
void FileTextReadString(Result result, Rounded index) {
  if (MemoryFile* file = TextReader(index)) Files_SetText(result, ReadToLineEnd(*file));
}

void FileTextReadln(Result result, Rounded index) {
  if (MemoryFile* file = TextReader(index)) Files_SetText(result, ReadLine(*file));
}

// Gives 0 after the error when the handle is not open for reading.
double FileTextReadReal(Rounded index) {
  double value = 0;
  if (MemoryFile* file = TextReader(index)) LoadSave_FReadReal(*file, &value);
  return value;
}

// A handle that is not open for reading gives false after the error, not true.
bool FileTextEof(Rounded index) {
  MemoryFile* file = TextReader(index);
  return file && LoadSave_FEof(*file);
}

bool FileTextEoln(Rounded index) {
  MemoryFile* file = TextReader(index);
  return file && LoadSave_FEoln(*file);
}

void WriteText(PendingWrite& writer, const std::string& text) { writer.Write(text.data(), text.size()); }

// The format must take exactly one double. Returns the text at any length, using the heap only
// when the buffer is too small.
std::string Formatted(const char* format, double value) {
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, format, value);
  // snprintf returns the length without the closing zero, so 511 characters still fit and 512 do
  // not.
  if (n >= 0 && size_t(n) < sizeof buffer) return buffer;
  // One extra byte makes room for the closing zero, which pop_back then removes. A negative length
  // gives a string of one byte, which ends up empty.
  std::string big(size_t(n > 0 ? n : 0) + 1, '\0');
  std::snprintf(big.data(), big.size(), format, value);
  big.pop_back();
  return big;
}

// A real is not written as a string.
void FileTextWriteString(Rounded index, const ScriptValue& text) {
  PendingWrite* writer = TextWriter(index);
  if (writer && text.IsString()) WriteText(*writer, text.Text());
}

void FileTextWriteReal(Rounded index, double value) {
  if (PendingWrite* writer = TextWriter(index)) WriteText(*writer, Formatted("%g ", value));
}

// Writes a bare LF, with no CR on any platform setting here.
void FileTextWriteln(Rounded index) {
  if (PendingWrite* writer = TextWriter(index)) WriteText(*writer, "\n");
}

// ---- The current file ----------------------------------------------------------

void FileOpenRead(const char* name) {
  // Closed before the new name is looked up, so a failed open leaves no current file at all. The
  // failure itself is silent; the next read reports it.
  CloseCurrent();
  const std::string path = ReadPath(name);
  auto bytes = path.empty() ? std::nullopt : LoadSave_ReadWholeFile(path);
  if (!bytes) return;
  std::vector<uint8_t> text;
  text.reserve(bytes->size());
  for (size_t i = 0; i < bytes->size(); ++i) {
    // Only a CR directly before an LF is dropped; the LF follows in the next round. "a", CR, LF,
    // "b", CR, "c" keeps its second CR. The bounds test covers a CR as the last byte.
    if ((*bytes)[i] == '\r' && i + 1 < bytes->size() && (*bytes)[i + 1] == '\n') continue;
    text.push_back((*bytes)[i]);
  }
  g_current.reader = MemoryFile_FromBytes(std::move(text), false);
  g_current.mode = 1;
}

void OpenCurrentForWriting(const char* name, bool append) {
  CloseCurrent();
  g_current.writer = Writer(name, append, append);
  // When the name is refused the mode stays 0, so later writes report that the file is not open.
  if (g_current.writer) g_current.mode = 2;
}

void FileOpenWrite(const char* name) { OpenCurrentForWriting(name, false); }
void FileOpenAppend(const char* name) { OpenCurrentForWriting(name, true); }

// The message is passed in because FileEof words its error differently from the reads.
MemoryFile* CurrentReader(const char* message) {
  if (g_current.mode != 1) {
    Error_ReportRuntime(ErrorSeverity::kError, message);
    return nullptr;
  }
  return g_current.reader.get();
}

PendingWrite* CurrentWriter() {
  if (g_current.mode != 2) {
    Error_ReportRuntime(ErrorSeverity::kError, "File not opened for writing.");
    return nullptr;
  }
  return g_current.writer.get();
}

void FileReadString(Result result) {
  MemoryFile* file = CurrentReader("File not opened for reading.");
  if (!file) return;
  std::string text;
  for (;;) {
    // Tested before the cap, so a last line of exactly 1024 bytes still sets the end flag.
    if (LoadSave_FEof(*file)) {
      g_current.atEnd = true;
      break;
    }
    if (text.size() >= kLineMax) break;
    const char c = char(LoadSave_FGetC(*file));
    // The line end is consumed but not returned, unlike in ReadToLineEnd. For "ab" and an LF, the
    // first read gives "ab" with the end not yet known, and the second gives an empty string and
    // sets it.
    if (c == '\n' || c == '\r') break;
    text += c;
  }
  Files_SetText(result, text);
}

void FileReadln(Result result) {
  MemoryFile* file = CurrentReader("File not opened for reading.");
  if (!file) return;
  const std::string line = ReadLine(*file);
  // A line that ended in an LF stopped before the end of the file was tried, so the flag is left
  // alone even if no bytes remain. Only a line cut short by the end or by the cap asks the file.
  if (line.empty() || line.back() != '\n') g_current.atEnd = LoadSave_FEof(*file);
  Files_SetText(result, line);
}

double FileReadReal() {
  MemoryFile* file = CurrentReader("File not opened for reading.");
  if (!file) return 0;
  double value = 0;
  LoadSave_FReadReal(*file, &value);
  // Formatted input looks one character past the number.
  if (LoadSave_FEof(*file)) g_current.atEnd = true;
  return value;
}

// Tells whether an earlier read ran into the end, not whether bytes remain. Without a file open
// for reading it gives false after an error.
bool FileEof() { return CurrentReader("File is not opened for reading.") && g_current.atEnd; }

void FileWriteString(const char* text) {
  if (PendingWrite* writer = CurrentWriter()) WriteText(*writer, text);
}

// Four decimals, padded with blanks on the left to ten characters: 3.14159 becomes "    3.1416". A
// longer number takes the room it needs, so it gets no blank before it.
void FileWriteReal(double value) {
  if (PendingWrite* writer = CurrentWriter()) WriteText(*writer, Formatted("%10.4f", value));
}

void FileWriteln() {
  if (PendingWrite* writer = CurrentWriter()) WriteText(*writer, "\n");
}

// The names scripts call, each tied to its function. CloseCurrent serves as file_close directly,
// since closing with no file open does no harm.
const NamedBuiltin kHandleBuiltins[] = {
    Bind<FileBinOpen>("file_bin_open"),
    Bind<FileBinRewrite>("file_bin_rewrite"),
    Bind<FileBinClose>("file_bin_close"),
    Bind<FileBinPosition>("file_bin_position"),
    Bind<FileBinSize>("file_bin_size"),
    Bind<FileBinSeek>("file_bin_seek"),
    Bind<FileBinReadByte>("file_bin_read_byte"),
    Bind<FileBinWriteByte>("file_bin_write_byte"),
    Bind<FileTextOpenFromString>("file_text_open_from_string"),
    Bind<FileTextOpenRead>("file_text_open_read"),
    Bind<FileTextOpenWrite>("file_text_open_write"),
    Bind<FileTextOpenAppend>("file_text_open_append"),
    Bind<FileTextClose>("file_text_close"),
    Bind<FileTextReadString>("file_text_read_string"),
    Bind<FileTextReadReal>("file_text_read_real"),
    Bind<FileTextReadln>("file_text_readln"),
    Bind<FileTextEof>("file_text_eof"),
    Bind<FileTextEoln>("file_text_eoln"),
    Bind<FileTextWriteString>("file_text_write_string"),
    Bind<FileTextWriteReal>("file_text_write_real"),
    Bind<FileTextWriteln>("file_text_writeln"),
    Bind<FileOpenRead>("file_open_read"),
    Bind<FileOpenWrite>("file_open_write"),
    Bind<FileOpenAppend>("file_open_append"),
    Bind<CloseCurrent>("file_close"),
    Bind<FileReadString>("file_read_string"),
    Bind<FileReadReal>("file_read_real"),
    Bind<FileReadln>("file_readln"),
    Bind<FileEof>("file_eof"),
    Bind<FileWriteString>("file_write_string"),
    Bind<FileWriteReal>("file_write_real"),
    Bind<FileWriteln>("file_writeln"),
};

}  // namespace

// The array is static, so the span stays valid for the whole run.
std::span<const NamedBuiltin> Files_HandleBuiltins() { return kHandleBuiltins; }

// Drops every handle without calling Close on the writers. Use the two functions below when the
// files are to be closed properly.
void File_ClearTables() {
  g_binary = {};
  g_text = {};
  g_current = CurrentFile();
}

void File_CloseAllBinary() {
  for (BinarySlot& slot : g_binary) CloseBinary(slot);
}

// Includes the current file, which has no slot in the table.
void File_CloseAllText() {
  for (TextSlot& slot : g_text) CloseText(slot);
  CloseCurrent();
}
