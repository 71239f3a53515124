// Opening libraries that must be regular files: what is refused before the
// loader sees it, and the error number each refusal leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/files.h"

namespace {

struct LibDir {
  LibDir() {
    char pattern[] = "/tmp/tw-dynlib-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "";
  }
  ~LibDir() { File_RemoveTree(path); }
  std::string operator/(const char* name) const { return path + "/" + name; }
  std::string path;
};

TEST(DynamicLibrary, ARegularFileOnlyOpenRefusesWhatIsNotAFileByPath) {
  LibDir dir;
  ASSERT_FALSE(dir.path.empty());
  ASSERT_EQ(::mkfifo((dir / "pipe.so").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((dir / "folder.so").c_str(), 0700), 0);
  FILE* f = std::fopen((dir / "text.so").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not a library", f);
  std::fclose(f);

  struct Case {
    std::string path;
    int number;
    const char* why;  // part of the reason; null when the loader words it
  } cases[] = {
      {"libm.so.6", EINVAL, nullptr},  // a bare name is never searched for
      {dir / "missing.so", ENOENT, nullptr},
      {dir / "pipe.so", EINVAL, "not a regular file"},  // would block the loader
      {dir / "folder.so", EINVAL, "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(DynamicLibrary_Open(c.path, &error, DynamicLibrary_From::RegularFile), nullptr);
    EXPECT_EQ(DynamicLibrary_LastErrorNumber(), c.number);
    EXPECT_FALSE(error.empty());
    if (c.why) {
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
  }

  // A regular file reaches the loader, whose reason names it.
  std::string error;
  EXPECT_EQ(DynamicLibrary_Open(dir / "text.so", &error, DynamicLibrary_From::RegularFile), nullptr);
  EXPECT_NE(error.find("text.so"), std::string::npos) << error;
}

TEST(DynamicLibrary, ABareNameIsLookedUpOnTheSystemPathByDefault) {
  std::string error;
  void* library = DynamicLibrary_Open("libm.so.6", &error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_EQ(DynamicLibrary_LastErrorNumber(), 0);
  EXPECT_NE(DynamicLibrary_Symbol(library, "cos"), nullptr);
  EXPECT_EQ(DynamicLibrary_Symbol(library, "no_such_function_here"), nullptr);
  DynamicLibrary_Close(library);
}

}  // namespace
