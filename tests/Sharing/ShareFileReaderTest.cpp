/*
 * Runs the bounded file reader over regular files, links, a folder, a FIFO, a sparse file and a
 * proc file, varying the size cap and whether links are followed. The variant result is flattened
 * to a string, so one table can hold both expected bytes and expected failures. A time limit on
 * each row shows that neither the FIFO nor the huge file holds the reader up.
 */
#include "Sharing/ShareFileReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <variant>

#include "Platform/Files.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using ShareFileReader::Failure;

// Success carries the prefix "bytes:", so an empty file gives "bytes:" and cannot be confused with
// a failure name.
std::string describe(const ShareFileReader::Result& r) {
  if (const auto* s = std::get_if<std::string>(&r)) return "bytes:" + *s;
  switch (std::get<Failure>(r)) {
    case Failure::unreadable:
      return "unreadable";
    case Failure::notRegularFile:
      return "notRegularFile";
    case Failure::tooLarge:
      return "tooLarge";
  }
  return "?";
}

TEST(ShareFileReader, Table) {
  test::TempDir dir;
  ASSERT_TRUE(files::writeFileAtomically(dir.file("ten"), "0123456789"));
  ASSERT_TRUE(files::writeFileAtomically(dir.file("eleven"), "0123456789A"));
  ASSERT_TRUE(files::writeFileAtomically(dir.file("empty"), ""));
  ASSERT_EQ(::symlink(dir.file("ten").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  // A sparse 10 GB file: refused from its status, so the test stays instant.
  int fd = ::open(dir.file("huge").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // Extending the file sets its size without writing data. The LL suffix matters because ten
  // billion does not fit in a 32-bit int.
  ASSERT_EQ(::ftruncate(fd, 10LL * 1000 * 1000 * 1000), 0);
  ::close(fd);

  struct Case {
    std::string path;
    std::uint64_t max;
    bool follow;
    std::string want;
  };
  // The cap is inclusive: ten bytes pass with a cap of 10 and eleven do not. A link counts as not
  // regular unless it is followed. The last row uses a cap of UINT64_MAX - 1, the largest value
  // that can still be raised by one without wrapping.
  const Case cases[] = {
      {dir.file("ten"), 10, false, "bytes:0123456789"},
      {dir.file("eleven"), 10, false, "tooLarge"},
      {dir.file("huge"), 10, false, "tooLarge"},
      {dir.file("huge"), 524288, true, "tooLarge"},
      {dir.file("link"), 10, false, "notRegularFile"},
      {dir.file("link"), 10, true, "bytes:0123456789"},
      {dir.file("folder"), 10, true, "notRegularFile"},
      {dir.file("missing"), 10, true, "unreadable"},
      {dir.file("empty"), 10, false, "bytes:"},
      {dir.file("fifo"), 10, true, "notRegularFile"},
      // Size 0 by fstat yet bytes when read: stopped at the cap.
      {"/proc/self/maps", 10, true, "tooLarge"},
      {dir.file("ten"), UINT64_MAX - 1, false, "bytes:0123456789"},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(describe(ShareFileReader::read(c.path, c.max, c.follow)), c.want)
        << c.path << " max " << c.max << " follow " << c.follow;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.path;
  }
  // The two helpers treat links differently: readBounded with false refuses the link, while
  // readFile follows it to the ten bytes.
  EXPECT_EQ(files::readBounded(dir.file("link"), 10, false).failure,
            files::ReadFailure::notRegularFile);
  EXPECT_EQ(files::readFile(dir.file("link"), 10), "0123456789");
}

}  // namespace
}  // namespace kelvo
