// Opening files for reading: only regular files, never waiting on a named
// pipe, whole reads within their limit and reads in chunks of any size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/files.h"

namespace {

struct ReadDir {
  ReadDir() {
    char pattern[] = "/tmp/tw-read-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "";
  }
  ~ReadDir() { File_RemoveTree(path); }
  std::string operator/(const char* name) const { return path + "/" + name; }
  std::string path;
};

void WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// A file of `size` bytes that takes no room on the disk.
void Sparse(const std::string& path, off_t size) {
  WriteText(path, "");
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// Runs `read` on another thread; should it still wait after a few seconds
// on the named pipe `fifo`, a writer opens the pipe so that it returns, and
// the wait is reported.
template <typename Read>
void WithoutWaitingOn(const std::string& fifo, Read read) {
  std::atomic<bool> done{false};
  std::thread reader([&] {
    read();
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool waited = !done;
  if (waited) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    reader.join();
    if (fd >= 0) close(fd);
  } else {
    reader.join();
  }
  EXPECT_FALSE(waited) << "the open waited for a writer on " << fifo;
}

}  // namespace

TEST(FileRead, OnlyRegularFilesOpenAndNoneWaits) {
  ReadDir dir;
  ASSERT_FALSE(dir.path.empty());
  WriteText(dir / "plain", "abc");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir / "pipe").c_str(), (dir / "link-to-pipe").c_str()), 0);
  ASSERT_EQ(symlink((dir / "plain").c_str(), (dir / "link-to-plain").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  struct Case {
    std::string path;
    bool noFollow;
    const char* data;  // null: refused
    const char* why;
    bool opens;  // by the readers that follow links
  };
  const Case cases[] = {
      {dir / "plain", false, "abc", "", true},
      {dir / "link-to-plain", false, "abc", "", true},
      {dir / "link-to-plain", true, nullptr, "Is a symbolic link", true},
      {dir / "pipe", false, nullptr, "Not a regular file", false},
      {dir / "link-to-pipe", false, nullptr, "Not a regular file", false},
      {dir / "folder", false, nullptr, "Is a directory", false},
      {"/dev/zero", false, nullptr, "Not a regular file", false},
      {dir / "missing", false, nullptr, "No such file or directory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::optional<std::vector<uint8_t>> bytes;
    std::string why;
    FileReadFailure failure = FileReadFailure::kNone;
    WithoutWaitingOn(dir / "pipe",
                     [&] { bytes = File_ReadAll(c.path, &why, {.noFollow = c.noFollow, .failure = &failure}); });
    if (c.data) {
      ASSERT_TRUE(bytes);
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.data);
      EXPECT_EQ(failure, FileReadFailure::kNone);
    } else {
      EXPECT_FALSE(bytes);
      EXPECT_EQ(why, c.why);
      EXPECT_EQ(failure, FileReadFailure::kRefused);
    }
    std::string streamWhy;
    WithoutWaitingOn(dir / "pipe", [&] {
      std::FILE* f = File_OpenStreamForReading(c.path, &streamWhy);
      EXPECT_EQ(f != nullptr, c.opens);
      if (f) std::fclose(f);
    });
    WithoutWaitingOn(dir / "pipe",
                     [&] { EXPECT_EQ(File_ReadInChunks(c.path, [](const uint8_t*, size_t) {}), c.opens); });
  }
}

TEST(FileRead, AWholeReadPastItsLimitIsRefusedUnread) {
  ReadDir dir;
  WriteText(dir / "ten", "0123456789");
  struct Case {
    uint64_t most;
    bool read;
  };
  for (const Case c : {Case{10, true}, Case{9, false}, Case{0, false}}) {
    FileReadFailure failure = FileReadFailure::kNone;
    std::string why;
    const auto bytes = File_ReadAll(dir / "ten", &why, {.most = c.most, .failure = &failure});
    EXPECT_EQ(bool(bytes), c.read) << c.most;
    EXPECT_EQ(failure, c.read ? FileReadFailure::kNone : FileReadFailure::kTooLarge) << c.most;
    if (!c.read) {
      EXPECT_EQ(why, "larger than " + std::to_string(c.most) + " bytes, the most read at once");
    }
  }
  // A sparse file of 6 GB costs nothing on the disk; read whole, it would
  // take 6 GB of memory.
  Sparse(dir / "huge", off_t(6) << 30);
  FileReadFailure failure = FileReadFailure::kNone;
  EXPECT_FALSE(File_ReadAll(dir / "huge", nullptr, {.failure = &failure}));
  EXPECT_EQ(failure, FileReadFailure::kTooLarge);
  Sparse(dir / "limit", off_t(kFileReadWholeLimit) + 1);
  EXPECT_FALSE(File_ReadAll(dir / "limit"));
}

TEST(FileRead, ChunksCoverTheWholeFileInOrder) {
  ReadDir dir;
  // Three full chunks and a short one, each byte telling its place.
  std::string text;
  for (size_t i = 0; i < (size_t(3) << 16) + 5; ++i) text.push_back(char(i * 7 + i / 65536));
  WriteText(dir / "file", text);
  std::string got;
  size_t largest = 0;
  ASSERT_TRUE(File_ReadInChunks(dir / "file", [&](const uint8_t* p, size_t n) {
    got.append(reinterpret_cast<const char*>(p), n);
    largest = std::max(largest, n);
  }));
  EXPECT_EQ(got, text);
  EXPECT_LE(largest, size_t(1) << 16);
}
