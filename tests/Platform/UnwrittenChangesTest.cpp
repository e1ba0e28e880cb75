#include "Platform/UnwrittenChanges.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
        changes_(
            [](files::OrderedFile& file) {
              return file.load(1 << 20, unwrittenSplit).value_or(UnwrittenLines{});
            },
            files::listItems<UnwrittenLines>(
                [](auto& lines) -> auto& { return lines; },
                [](const std::string& line) { return line; })),
        lines_(changes_.load(file_)) {}

  bool add(const std::string& line) {
    return change([line](UnwrittenLines& lines) { lines.push_back(line); });
  }
  bool replaceAll(const UnwrittenLines& all) {
    return change([all](UnwrittenLines& lines) { lines = all; });
  }
  const UnwrittenLines& lines() const { return lines_; }

 private:
  bool change(files::UnwrittenChanges<UnwrittenLines>::Change change) {
    const std::uint64_t ticket = changes_.make(file_, lines_, std::move(change));
    return changes_.write(file_, ticket, unwrittenJoined(lines_));
  }

  files::OrderedFile file_;
  files::UnwrittenChanges<UnwrittenLines> changes_;
  UnwrittenLines lines_;
};

// A store whose first read failed refuses its changes while it cannot read the file; once it
// can, its next change reads the file and makes the refused ones again on top of it, each
// once: another process's save found later is taken in the same way, without the changes
// already written coming twice. A change that replaced the whole list it could not read gives
// way to the file's lines: what it never saw stays, and what it put there goes in after.
TEST(UnwrittenChanges, RefusedChangesAreMadeAgainOnTheFileOnceItCanBeRead) {
  struct Case {
    const char* name;
    bool replaceAllFirst;
    UnwrittenLines inFile;  // at the next start
  } cases[] = {
      {"changes that add", false, {"x", "A", "B", "y", "C", "D"}},
      {"a change that replaced the whole list", true, {"x", "A", "B", "y", "C", "D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("lines.txt");
    ASSERT_TRUE(files::writeFileAtomically(path, "x\n"));
    // Bits of the child's answer; 0 is right.
    constexpr int kSavedWhileUnreadable = 1, kNotSavedOnceReadable = 2, kNotTakenIn = 4,
                  kOvertakenSaved = 8, kNotSavedAfterOvertaken = 16;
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

// A list of keyed values, as the stores' lists are seen item by item.
using UnwrittenPairs = std::vector<std::pair<std::string, int>>;

UnwrittenPairs unwrittenMadeAgain(const UnwrittenPairs& read,
                                  const std::function<void(UnwrittenPairs&)>& change,
                                  const UnwrittenPairs& file) {
  const auto items = files::listItems<UnwrittenPairs>(
      [](auto& pairs) -> auto& { return pairs; },
      [](const std::pair<std::string, int>& pair) { return pair.first; });
  UnwrittenPairs after = read;
  change(after);
  const files::YieldTo<UnwrittenPairs> yield = items(read, after);
  UnwrittenPairs made = file;
  change(made);
  yield(file, made);
  return made;
}

void unwrittenSet(UnwrittenPairs& pairs, const std::string& key, int value) {
  for (auto& pair : pairs) {
    if (pair.first == key) {
      pair.second = value;
      return;
    }
  }
  pairs.emplace_back(key, value);
}

void unwrittenErase(UnwrittenPairs& pairs, const std::string& key) {
  std::erase_if(pairs, [&](const auto& pair) { return pair.first == key; });
}

// A change made again on a list another process saved since its read changes an item only
// where the list still holds what the change read of it, and keeps every item it never saw.
TEST(UnwrittenChanges, AChangeMadeAgainYieldsItemByItemToTheFilesNewerSaves) {
  const UnwrittenPairs read = {{"a", 1}, {"b", 1}};
  const struct {
    const char* name;
    UnwrittenPairs read;
    std::function<void(UnwrittenPairs&)> change;
    UnwrittenPairs file;
    UnwrittenPairs made;
  } cases[] = {
      {"an edit of an item they edited",
       read,
       [](auto& l) { unwrittenSet(l, "a", 2); },
       {{"a", 3}, {"b", 1}},
       {{"a", 3}, {"b", 1}}},
      {"an edit of an item they deleted",
       read,
       [](auto& l) { unwrittenSet(l, "a", 2); },
       {{"b", 1}},
       {{"b", 1}}},
      {"a delete of an item they edited",
       read,
       [](auto& l) { unwrittenErase(l, "a"); },
       {{"a", 3}, {"b", 1}},
       {{"a", 3}, {"b", 1}}},
      {"an add under a key they added",
       read,
       [](auto& l) { unwrittenSet(l, "c", 1); },
       {{"a", 1}, {"b", 1}, {"c", 9}},
       {{"a", 1}, {"b", 1}, {"c", 9}}},
      {"an edit beside theirs",
       read,
       [](auto& l) { unwrittenSet(l, "a", 2); },
       {{"a", 1}, {"b", 3}},
       {{"a", 2}, {"b", 3}}},
      {"a delete of an item they kept",
       read,
       [](auto& l) { unwrittenErase(l, "a"); },
       {{"a", 1}, {"b", 3}},
       {{"b", 3}}},
      {"an add beside theirs",
       read,
       [](auto& l) { unwrittenSet(l, "c", 1); },
       {{"a", 1}, {"d", 4}, {"b", 1}},
       {{"a", 1}, {"d", 4}, {"b", 1}, {"c", 1}}},
      {"a reorder, with their add after its item",
       read,
       [](auto& l) {
         l = {{"b", 1}, {"a", 1}};
       },
       {{"a", 1}, {"d", 4}, {"b", 1}},
       {{"b", 1}, {"a", 1}, {"d", 4}}},
      {"a whole list replaced",
       read,
       [](auto& l) {
         l = {{"x", 1}};
       },
       {{"a", 1}, {"b", 1}, {"e", 5}},
       {{"e", 5}, {"x", 1}}},
      // A starting list a failed read left, and the user's own list in the file.
      {"a reorder of a list never read",
       {{"d1", 0}, {"d2", 0}},
       [](auto& l) {
         l = {{"d2", 0}, {"d1", 0}};
       },
       {{"u", 7}, {"d1", 0}, {"d2", 8}},
       {{"u", 7}, {"d2", 8}, {"d1", 0}}},
      {"a reset of a list never read",
       {{"d1", 0}, {"d2", 0}},
       [](auto& l) {
         l = {{"d1", 0}, {"d2", 0}};
       },
       {{"u", 7}, {"d1", 6}},
       {{"u", 7}, {"d1", 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unwrittenMadeAgain(c.read, c.change, c.file), c.made);
  }
}

// A map's entries yield alike.
TEST(UnwrittenChanges, AChangeMadeAgainOnAMapYieldsEntryByEntry) {
  using Counts = std::map<std::string, int>;
  const Counts read = {{"a", 1}, {"b", 1}};
  auto bump = [](const std::string& key) { return [key](Counts& counts) { counts[key] += 1; }; };
  auto forget = [](const std::string& key) { return [key](Counts& counts) { counts.erase(key); }; };
  const struct {
    const char* name;
    std::function<void(Counts&)> change;
    Counts file;
    Counts made;
  } cases[] = {
      {"a count of an entry they counted", bump("a"), {{"a", 5}, {"b", 1}}, {{"a", 5}, {"b", 1}}},
      {"a count of an entry they forgot", bump("a"), {{"b", 1}}, {{"b", 1}}},
      {"a forget of an entry they counted",
       forget("a"),
       {{"a", 5}, {"b", 1}},
       {{"a", 5}, {"b", 1}}},
      {"a new entry under a key they added",
       bump("c"),
       {{"a", 1}, {"b", 1}, {"c", 7}},
       {{"a", 1}, {"b", 1}, {"c", 7}}},
      {"a count beside theirs", bump("a"), {{"a", 1}, {"b", 4}}, {{"a", 2}, {"b", 4}}},
      {"a forget of an entry they kept", forget("a"), {{"a", 1}, {"b", 4}}, {{"b", 4}}},
  };
  const auto items = files::mapItems<Counts>([](auto& counts) -> auto& { return counts; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Counts after = read;
    c.change(after);
    const auto yield = items(read, after);
    Counts made = c.file;
    c.change(made);
    yield(c.file, made);
    EXPECT_EQ(made, c.made);
  }
}

}  // namespace
}  // namespace kelvo
