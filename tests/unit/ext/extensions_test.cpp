// Extension packages read from crafted EXTN chunks, their look-ups and
// calls, the library-name rules and the external_define checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ext/extensions.h"
#include "ext/external_calls.h"
#include "extensions.h"  // tw-pack's EXTN writer
#include "files/files.h"
#include "script/builtin_group.h"
#include "script/constants.h"
#include "script/function_registry.h"
#include "unit/container_bytes.h"
#include "unit/ds/ds_call.h"
#include "unit/world_reset.h"

namespace {

using testbytes::Bytes;

// Sets only the name, id and argument kinds; the other fields keep the packer's defaults unless a
// test overwrites them.
twpack::ExtFunction Fn(std::string name, int32_t id, std::vector<int32_t> args = {}) {
  twpack::ExtFunction f;
  f.name = std::move(name);
  f.id = id;
  f.args = std::move(args);
  return f;
}

// Makes a package with a single file named after it, so package "pkg" holds "pkg.so". The numeric
// kind decides how calls to its functions are carried out.
twpack::ExtPackage Package(std::string name, std::string ident, int32_t kind, std::vector<twpack::ExtFunction> fns) {
  twpack::ExtPackage p;
  p.name = std::move(name);
  p.ident = std::move(ident);
  twpack::ExtFile f;
  f.name = p.name + ".so";
  f.kind = kind;
  f.functions = std::move(fns);
  p.files.emplace_back(std::move(f));
  return p;
}

// Packs the list into a container whose only added chunk is EXTN. An empty optional stands for a
// package slot that holds nothing.
Bytes Container(const std::vector<std::optional<twpack::ExtPackage>>& packages) {
  twpack::Writer w;
  twpack::WriteExtensions(w.AddChunk("EXTN"), packages);
  return w.Build();
}

class Extensions : public WorldTest {
 protected:
  // Loads the container's EXTN chunk; the DataError's text, or "".
  std::string Load(const Bytes& bytes) {
    file_ = std::make_unique<GameDataFile>(bytes);
    try {
      for (const ChunkRef& c : file_->Chunks()) {
        if (std::string(c.tag) != "EXTN") continue;
        ChunkBody body(*file_, c);
        body.OffsetList();
        Extension_ReadChunk(body);
      }
    } catch (const DataError& e) {
      return e.what();
    }
    return "";
  }
  std::unique_ptr<GameDataFile> file_;
};

TEST_F(Extensions, ReadsPackagesFilesAndFunctions) {
  // Kind 1 everywhere except at index 1. Index 16 is therefore written as 1, so reading 2 there
  // can only be the fallback for kinds that were not kept.
  std::vector<int32_t> twenty(20, 1);
  twenty[1] = 2;
  auto p = Package("pkg", "ident", 1, {Fn("f", 3, {1, 2}), Fn("wide", 7, twenty)});
  p.files[0]->init = "start";
  p.files[0]->final = "stop";
  p.files[0]->functions[0].calling = 11;
  p.files[0]->functions[0].result = 1;
  p.files[0]->functions[0].external = "ext_f";
  ASSERT_EQ(Load(Container({p, std::nullopt})), "");
  const auto packages = Extension_Packages();
  ASSERT_EQ(packages.size(), 2u);
  // The empty slot stays in the list as null, so packages keep the positions they have in the
  // chunk.
  EXPECT_EQ(packages[1], nullptr);
  const ExtensionPackage& q = *packages[0];
  EXPECT_EQ(q.name, "pkg");
  EXPECT_EQ(q.ident, "ident");
  ASSERT_EQ(q.files.size(), 1u);
  const ExtensionFile& file = q.files[0];
  EXPECT_EQ(file.file_name, "pkg.so");
  EXPECT_EQ(file.init_name, "start");
  EXPECT_EQ(file.final_name, "stop");
  EXPECT_EQ(file.kind, 1);
  ASSERT_EQ(file.functions.size(), 2u);
  const ExtensionFunction& f = file.functions[0];
  EXPECT_EQ(f.external_name, "ext_f");
  EXPECT_EQ(f.calling_kind, 11);
  EXPECT_EQ(f.result_kind, 1);
  EXPECT_EQ(f.arg_count, 2);
  EXPECT_EQ(f.ArgKind(0), 1);
  EXPECT_EQ(f.ArgKind(1), 2);
  // Twenty kinds: sixteen are kept, and the seventeenth reads as real.
  const ExtensionFunction& wide = file.functions[1];
  // The full argument count is kept even though the stored kinds stop at sixteen, so the two must
  // not be taken for the same number.
  EXPECT_EQ(wide.arg_count, 20);
  EXPECT_EQ(wide.ArgKind(1), 2);
  EXPECT_EQ(wide.ArgKind(15), 1);
  EXPECT_EQ(wide.ArgKind(16), 2);
  EXPECT_EQ(q.FindFunctionById(7), &wide);
  EXPECT_EQ(Extension_Find("wide"), 7);
  EXPECT_EQ(Extension_ArgCount(7), 20);
  // Ids may have gaps: 3 and 7 are taken and 4 is not.
  EXPECT_EQ(Extension_ArgCount(4), kNoSuchFunction);
  // Extension functions share the script function numbers, moved up by a fixed base, so id 7 is
  // found at base + 7.
  EXPECT_EQ(FunctionRegistry_Find("wide"), kFirstExtensionFunction + 7);
}

TEST_F(Extensions, MakerPackagesAreDroppedAndTheFirstNameWins) {
  ASSERT_EQ(Load(Container({Package("a", "VeskGames", 4, {Fn("f", 1), Fn("only_maker", 9)}),
                            Package("b", "veskgames", 4, {Fn("f", 2)}), Package("c", "x", 4, {Fn("f", 3)})})),
            "");
  // The names are looked up after this step, by which time the first package has been dropped.
  ASSERT_TRUE(Extension_Prepare());
  EXPECT_EQ(Extension_Packages()[0], nullptr);
  // The first package took its f with it, so the name goes to id 2, the earlier of the two that
  // remain. The second package stays because its ident differs in letter case.
  EXPECT_EQ(Extension_Find("f"), 2);
  EXPECT_EQ(Extension_Find("only_maker"), -1);
  // The dropped id 9 does not count towards the highest id.
  EXPECT_EQ(Extension_HighestId(), 3);
  // Id 3 lost the look-up by name but can still be asked for its own name.
  EXPECT_EQ(Extension_GetName(3), "f");
}

TEST_F(Extensions, PackageConstantsBecomeGameConstants) {
  // The chunk carries no constants; packages made by hand may.
  ExtensionPackage p;
  p.name = "consts";
  ExtensionFile& f = p.files.emplace_back();
  f.kind = kExtensionOther;
  f.constants.push_back({"ext_answer", "42"});
  // Added before Extension_Prepare, after which the constant is expected to be there; its text
  // "42" must read as the number 42.
  Extension_AddPackage(p);
  ASSERT_TRUE(Extension_Prepare());
  const ScriptValue* v = Constant_Find("ext_answer");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Real(), 42);
}

TEST_F(Extensions, AnEmptyChunkGivesOneEntryAndNoNames) {
  ASSERT_EQ(Load(Container({})), "");
  ASSERT_TRUE(Extension_Prepare());
  EXPECT_EQ(Extension_HighestId(), 0);
  EXPECT_EQ(Extension_Find("anything"), -1);
  ScriptValue result;
  // Id 0 names no function: a library call of nothing, which gives 0.
  EXPECT_TRUE(Extension_CallExternal(0, 0, nullptr, &result));
  // The return value says whether the id lies in the table, not whether anything ran. Only entry 0
  // exists here, so 1 and -1 are refused.
  EXPECT_FALSE(Extension_CallExternal(1, 0, nullptr, &result));
  EXPECT_FALSE(Extension_CallExternal(-1, 0, nullptr, &result));
}

TEST_F(Extensions, CallsByFileKind) {
  // Other files run nothing; script-source functions carry no code, and a
  // library that does not load leaves its functions inert.
  ASSERT_EQ(Load(Container({Package("other", "x", 4, {Fn("o", 0)}), Package("src", "x", 2, {Fn("s", 1)}),
                            Package("nolib", "x", 1, {Fn("l", 2, {2})})})),
            "");
  ASSERT_TRUE(Extension_Prepare());
  for (int32_t id : {0, 1, 2}) {
    ScriptValue arg, result;
    arg.real = 5;
    // Starts at 9 so that a result left alone can be told from one set to 0. Id 0 belongs to the
    // file kind that runs nothing and leaves the 9; ids 1 and 2 come back as 0.
    result.real = 9;
    EXPECT_TRUE(Extension_CallExternal(id, 1, &arg, &result)) << id;
    EXPECT_EQ(result.Real(), id == 0 ? 9 : 0) << id;
  }
}

// A chunk body of raw words; record offsets are container offsets, and the
// body starts at 16 (after "FORM", its length, "EXTN" and the chunk length).
Bytes RawChunk(const std::vector<uint32_t>& words) {
  // Sixteen bytes of headers, then the words. With three words the container has 28 bytes, the
  // outer length is 20 because it leaves out its own first eight bytes, and the chunk length is
  // 12.
  Bytes b(16 + 4 * words.size());
  std::memcpy(b.data(), "FORM", 4);
  testbytes::Put32(b, 4, uint32_t(b.size() - 8));
  std::memcpy(b.data() + 8, "EXTN", 4);
  testbytes::Put32(b, 12, uint32_t(4 * words.size()));
  for (size_t i = 0; i < words.size(); ++i) testbytes::Put32(b, 16 + 4 * i, words[i]);
  return b;
}

TEST_F(Extensions, HostileChunksAreRefusedBeforeAnythingGrows) {
  constexpr uint32_t kBody = 16;
  // The says field is a piece of the expected message, so each case must fail for its own reason
  // and not merely fail.
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    const char* says;
  };
  // Word n lies at kBody + 4 * n, so +8 is word 2 (the package), +24 is word 6 (the file) and +48
  // is word 12 (the function). A function record has its id in the second word and its argument
  // count in the sixth. The last count before each break is therefore the one under test: an
  // argument count of 3 with no words after it runs past the end.
  const Case cases[] = {
      {"a package record past the end", {1, kBody + 8, 0}, "runs past the end"},
      {"a file count past the data", {1, kBody + 8, 0, 0, 0x40000000}, "more than the container holds"},
      // package at +8: ident, name, 1 file at +24; file: names, kind, N
      {"a function count past the data",
       {1, kBody + 8, 0, 0, 1, kBody + 24, 0, 0, 0, 1, 0xFFFFFFFF},
       "more than the container holds"},
      {"a function at offset 0", {1, kBody + 8, 0, 0, 1, kBody + 24, 0, 0, 0, 1, 1, 0}, "at 0"},
      {"a negative id",
       {1, kBody + 8, 0, 0, 1, kBody + 24, 0, 0, 0, 1, 1, kBody + 48, 0, 0xFFFFFFFF, 12, 2, 0, 0},
       "outside 0 to 65535"},
      {"an id past the limit",
       {1, kBody + 8, 0, 0, 1, kBody + 24, 0, 0, 0, 1, 1, kBody + 48, 0, 65536, 12, 2, 0, 0},
       "outside 0 to 65535"},
      {"argument kinds past the end",
       {1, kBody + 8, 0, 0, 1, kBody + 24, 0, 0, 0, 1, 1, kBody + 48, 0, 0, 12, 2, 0, 3},
       "runs past the end"},
      {"a name outside the container", {1, kBody + 8, 0x7FFFFFF0, 0, 0}, "outside the container"},
  };
  for (const Case& c : cases) {
    const std::string error = Load(RawChunk(c.words));
    // A chunk that loads without complaint gives an empty text, which contains none of the pieces
    // and so fails here as well.
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
}

TEST_F(Extensions, SharedRecordsCannotMultiplyTheWork) {
  // Every package slot names one package whose file slots all name one file
  // whose function slots all name one function: read apart, millions of
  // records from a few kilobytes.
  constexpr uint32_t kSlots = 256, kBody = 16;
  std::vector<uint32_t> words{kSlots};
  // Each record starts where the one before it ends, so the offsets can be worked out in advance:
  // 16 + 4 * 257 puts the package at 1044, the file follows at 2080 and the function at 3124. The
  // words pushed below must keep exactly this order and these sizes.
  const uint32_t package = kBody + 4 * (1 + kSlots);
  const uint32_t file = package + 4 * (3 + kSlots);
  const uint32_t function = file + 4 * (5 + kSlots);
  for (uint32_t i = 0; i < kSlots; ++i) words.push_back(package);
  words.insert(words.end(), {0, 0, kSlots});
  for (uint32_t i = 0; i < kSlots; ++i) words.push_back(file);
  words.insert(words.end(), {0, 0, 0, 1, kSlots});
  for (uint32_t i = 0; i < kSlots; ++i) words.push_back(function);
  words.insert(words.end(), {0, 0, 12, 2, 0, 0});
  // Each list fits the data by itself, so checking counts one at a time would let this through.
  // Only a limit on the total stops 256 * 256 * 256, or 16,777,216, functions from being read out
  // of about three kilobytes.
  EXPECT_NE(Load(RawChunk(words)).find("than the container can hold"), std::string::npos);
}

TEST(ExternalLibraryNames, DllTriesTheSoOfItsStemFirst) {
  using V = std::vector<std::string>;
  // The names are in the order they are to be tried. The extension matches in either letter case,
  // the second name keeps it as it was spelled, and backslashes become slashes. A name that does
  // not end in .dll is tried only as it stands.
  EXPECT_EQ(External_LibraryNames("a.dll"), (V{"a.so", "a.dll"}));
  EXPECT_EQ(External_LibraryNames("B.DLL"), (V{"B.so", "B.DLL"}));
  EXPECT_EQ(External_LibraryNames("dir\\c.Dll"), (V{"dir/c.so", "dir/c.Dll"}));
  EXPECT_EQ(External_LibraryNames("libm.so.6"), (V{"libm.so.6"}));
  EXPECT_EQ(External_LibraryNames(".dll"), (V{".so", ".dll"}));
}

class ExternalLibraryPath : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // A writable array and not a string literal, because mkdtemp puts the chosen name into it.
    char pattern[] = "/tmp/tw-ext-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Resolved once here, so the expected paths still match if the temporary directory is itself
    // reached through a link.
    root_ = std::filesystem::canonical(pattern);
    // The save area lies inside the game's directory on purpose: a check for the game's directory
    // alone would accept files saved there.
    std::filesystem::create_directories(root_ / "game" / "save");
    std::filesystem::create_directories(root_ / "elsewhere");
    LoadSave_SetBundleDirectory((root_ / "game").string());
    LoadSave_SetSaveArea((root_ / "game" / "save").string());
  }
  void TearDown() override {
    // The two directories are global settings, so they are cleared before the tree they point to
    // is removed.
    LoadSave_SetBundleDirectory("");
    LoadSave_SetSaveArea("");
    std::filesystem::remove_all(root_);
    WorldTest::TearDown();
  }
  void Touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }
  std::filesystem::path root_;
};

TEST_F(ExternalLibraryPath, GameDirectoryOrSystemPathNeverTheSaveArea) {
  Touch(root_ / "game" / "mine.so");
  Touch(root_ / "game" / "save" / "saved.so");
  Touch(root_ / "elsewhere" / "out.so");
  // The link lies in the game's directory but its target does not belong to the allowed part, so
  // only a check of the resolved path can refuse it.
  std::filesystem::create_symlink(root_ / "game" / "save" / "saved.so", root_ / "game" / "link.so");
  const std::string game = (root_ / "game").string();
  struct Case {
    std::string name;
    std::optional<std::string> opens;
  };
  // A bare name that the game's directory lacks is handed on unchanged for the system to find, as
  // with libc.so.6. A missing name with a directory in it, such as sub/missing.so, is refused
  // instead.
  const Case cases[] = {
      {"mine.so", game + "/mine.so"},
      {"mine.dll", game + "/mine.so"},
      {game + "/mine.so", game + "/mine.so"},
      {"libc.so.6", "libc.so.6"},  // not in the game's directory: the system's
      {"save/saved.so", std::nullopt},
      {game + "/save/saved.so", std::nullopt},
      {"link.so", std::nullopt},  // a link into the save area
      {"../elsewhere/out.so", std::nullopt},
      {(root_ / "elsewhere" / "out.so").string(), std::nullopt},
      {"sub/missing.so", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(External_LibraryPath(c.name), c.opens) << c.name;
}

class ExternalBuiltins : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    BuiltinFamily_Register(Ext_ExternalBuiltins());
  }
};

TEST_F(ExternalBuiltins, DefineChecksCountsAndKindsInOrder) {
  using dstest::Value;
  // Passes library, function, calling kind, result type and the stated count n, then the kinds,
  // then extra zeros as further kinds. Because n is separate from what is really passed, the two
  // can be made to disagree.
  auto define = [](int n, std::vector<Value> kinds, int extra = 0) {
    std::vector<Value> args{"libnothing.so", "f", 0.0, 0.0, double(n)};
    for (const Value& k : kinds) args.push_back(k);
    for (int i = 0; i < extra; ++i) args.push_back(0.0);
    return dstest::Call("external_define", args, 77);
  };
  // States two arguments but passes one kind.
  EXPECT_NE(define(2, {0.0}).error.find("Wrong number of arguments to external_define()"), std::string::npos);
  // Seventeen kinds are really passed here, so the count check is met and the limit of 16 is what
  // reports.
  EXPECT_NE(define(17, {}, 17).error.find("DLL functions can have at most 16 arguments"), std::string::npos);
  EXPECT_NE(define(5, {0.0, 0.0, 0.0, 0.0, 1.0}).error.find("cannot have string arguments"), std::string::npos);
  // Past four arguments every kind must be 0 (ty_real), not merely real.
  EXPECT_NE(define(5, {0.0, 0.0, 0.0, 0.0, 2.0}).error.find("cannot have string arguments"), std::string::npos);
  // One real argument breaks none of the rules above, so the definition gets as far as the
  // library, which does not load; the id given back is then -1.
  dstest::Called missing = define(1, {0.0});
  EXPECT_NE(missing.error.find("Error defining an external function."), std::string::npos);
  EXPECT_EQ(missing.Real(), -1);
  // Calls of ids never defined, and with more than 16 values, give 0.
  EXPECT_EQ(dstest::Call("external_call", {3.0, 1.0}).Real(), 0);
  EXPECT_EQ(dstest::Call("external_call").Real(), 0);
}

}  // namespace
