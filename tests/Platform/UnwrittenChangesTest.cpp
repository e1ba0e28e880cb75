#include "Platform/UnwrittenChanges.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Files.h"
#include "Platform/OrderedFile.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using UnwrittenLines = std::vector<std::string>;

std::string unwrittenJoined(const UnwrittenLines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::optional<UnwrittenLines> unwrittenSplit(std::string_view text) {
  UnwrittenLines lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The smallest store: a list of lines kept in memory, changed and written whole.
class UnwrittenLinesStore {
 public:
  explicit UnwrittenLinesStore(const std::string& path)
      : file_(path),
        changes_([](files::OrderedFile& file) {
          return file.load(1 << 20, unwrittenSplit).value_or(UnwrittenLines{});
        }),
        lines_(changes_.load(file_)) {}

  bool add(const std::string& line) {
    return change([line](UnwrittenLines& lines) { lines.push_back(line); }, true);
  }
  bool replaceAll(const UnwrittenLines& all) {
    return change([all](UnwrittenLines& lines) { lines = all; }, false);
  }
  const UnwrittenLines& lines() const { return lines_; }

 private:
  bool change(files::UnwrittenChanges<UnwrittenLines>::Change change, bool onTop) {
    const std::uint64_t ticket = changes_.make(file_, lines_, std::move(change), onTop);
    return changes_.write(file_, ticket, unwrittenJoined(lines_));
  }

  files::OrderedFile file_;
  files::UnwrittenChanges<UnwrittenLines> changes_;
  UnwrittenLines lines_;
};

// A store whose first read failed refuses its changes while it cannot read the file; once it
// can, its next change reads the file and makes the refused ones again on top of it, each
// once: another process's save found later is taken in the same way, without the changes
// already written coming twice. A change that replaced the whole list is never made on top of
// another's: the saves keep failing, and the file keeps what it held.
TEST(UnwrittenChanges, RefusedChangesAreMadeAgainOnTheFileOnceItCanBeRead) {
  struct Case {
    const char* name;
    bool replaceAllFirst;
    UnwrittenLines inFile;  // at the next start
  } cases[] = {
      {"changes that add", false, {"x", "A", "B", "y", "C", "D"}},
      {"a change that replaced the whole list", true, {"x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("lines.txt");
    ASSERT_TRUE(files::writeFileAtomically(path, "x\n"));
    // Bits of the child's answer; 0 is right.
    constexpr int kSavedWhileUnreadable = 1, kNotSavedOnceReadable = 2, kNotTakenIn = 4,
                  kOvertakenSaved = 8, kNotSavedAfterOvertaken = 16, kSavedOverAll = 32;
    const int status = test::inForkedChild([&] {
      int result = 0;
      // The file cannot be opened while the store opens and makes its first change.
      files::setOrderedFileSeamForTesting([](files::OrderedFileSeam at) {
        return at == files::OrderedFileSeam::openFile ? EACCES : 0;
      });
      UnwrittenLinesStore store(path);
      if (c.replaceAllFirst ? store.replaceAll({"A"}) : store.add("A"))
        result |= kSavedWhileUnreadable;
      files::setOrderedFileSeamForTesting({});
      if (c.replaceAllFirst) {
        if (store.add("B")) result |= kSavedOverAll;
        if (store.add("C")) result |= kSavedOverAll;
        return result;
      }
      if (!store.add("B")) result |= kNotSavedOnceReadable;
      if (store.lines() != UnwrittenLines{"x", "A", "B"}) result |= kNotTakenIn;
      // Another process's save while this one's lock was lost: its lock file taken away, the
      // file written, the lock taken again at the next write.
      if (::unlink((path + ".lock").c_str()) != 0) return 64;
      if (!files::writeFileAtomically(path, "x\nA\nB\ny\n")) return 64;
      if (store.add("C")) result |= kOvertakenSaved;
      if (!store.add("D")) result |= kNotSavedAfterOvertaken;
      return result;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(UnwrittenLinesStore(path).lines(), c.inFile);
  }
}

}  // namespace
}  // namespace kelvo
