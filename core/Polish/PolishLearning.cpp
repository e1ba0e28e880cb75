/*
 * Keeps examples of how the user changed polished texts and picks those that fit a new draft.
 * edit() decides whether a later text is still a revision of the polished one, select() ranks
 * stored examples by shared words and app, and encodeFile() and decodeFile() convert the list for
 * its file. The store holds the list in memory under a lock; its mutations go through change(),
 * which edits the list and takes a snapshot under the lock, then encodes and writes after
 * releasing it.
 */
#include "Polish/PolishLearning.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Context/ContextPrivacy.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"
#include "Polish/PolishValidator.h"

namespace kelvo {

namespace PolishLearning {

namespace {

// Words of one or two characters are left out, as they would make unrelated texts look alike.
// Being a set, it counts a repeated word once.
std::unordered_set<std::string> longWords(std::string_view text) {
  std::unordered_set<std::string> set;
  for (std::string& word : PolishValidator::words(text)) {
    if (text::graphemeCount(word) > 2) set.insert(std::move(word));
  }
  return set;
}

// Shared by encodeFile() and decodeFile(), which must agree on the date form or stored dates would
// be read back wrongly.
const recordjson::Options& fileOptions() {
  static const recordjson::Options options{};  // compact, dates as seconds since 2001
  return options;
}

}  // namespace

std::optional<std::string> edit(std::string_view polished,
                                const std::optional<std::string>& later) {
  if (!later) return std::nullopt;
  std::string_view laterTrimmed = text::trimWhitespaceAndNewlines(*later);
  if (laterTrimmed.empty()) return std::nullopt;
  std::string_view polishedTrimmed = text::trimWhitespaceAndNewlines(polished);
  if (laterTrimmed == polishedTrimmed) return std::nullopt;
  // Cheap length test before the word comparison. Lengths are in characters: 100 polished
  // characters that became 40 give 0.4 and 250 give 2.5, and both are taken for a different text.
  // The max() avoids a division by zero when the polished text is blank.
  double ratio =
      static_cast<double>(text::graphemeCount(laterTrimmed)) /
      static_cast<double>(std::max<std::size_t>(1, text::graphemeCount(polishedTrimmed)));
  if (ratio < 0.5 || ratio > 2.0) return std::nullopt;
  if (similarity(polishedTrimmed, laterTrimmed) < 0.5) return std::nullopt;
  return std::string(laterTrimmed);
}

double similarity(std::string_view a, std::string_view b) {
  std::vector<std::string> first = PolishValidator::words(a);
  std::vector<std::string> second = PolishValidator::words(b);
  // Two texts without words count as equal. Past this line `first` is not empty, so the division
  // at the end has a divisor above zero.
  if (first.empty()) return second.empty() ? 1.0 : 0.0;
  std::unordered_map<std::string, std::size_t> counts;
  for (const std::string& word : first) ++counts[word];
  std::size_t shared = 0;
  for (const std::string& word : second) {
    auto found = counts.find(word);
    if (found != counts.end() && found->second >= 1) {
      // Each match uses up one occurrence, so a repeated word counts only as often as both texts
      // hold it. "very good" against "very very good" shares 2 words, which gives 2 * 2 / (2 + 3)
      // = 0.8.
      --found->second;
      ++shared;
    }
  }
  return 2.0 * static_cast<double>(shared) / static_cast<double>(first.size() + second.size());
}

std::vector<PolishExample> select(const std::vector<PolishExample>& examples,
                                  std::string_view draft, std::string_view app,
                                  std::int64_t limit) {
  // Also protects the cast to unsigned in the last loop, where a negative limit would become a
  // huge one.
  if (limit <= 0) return {};
  std::unordered_set<std::string> draftSet = longWords(draft);
  std::vector<std::pair<double, const PolishExample*>> scored;
  for (const PolishExample& example : examples) {
    std::unordered_set<std::string> exampleSet = longWords(example.before);
    std::size_t shared = 0;
    for (const std::string& word : exampleSet) shared += draftSet.contains(word) ? 1 : 0;
    // Shared words are in both sets, so they are subtracted once. Sets of 4 and 4 words with 2
    // shared give a union of 6 and an overlap of 0.33; the same app lifts the score to 0.63.
    std::size_t unionSize = draftSet.size() + exampleSet.size() - shared;
    double overlap =
        unionSize == 0 ? 0.0 : static_cast<double>(shared) / static_cast<double>(unionSize);
    double score = overlap + (example.app == app ? 0.3 : 0.0);
    // An example from the same app passes with no shared word, as it scores 0.3. One from another
    // app needs an overlap above 0.05, so 1 shared word in a union of 20 is not enough.
    if (score > 0.05) scored.emplace_back(score, &example);
  }
  // Equal scores put the later date first, and equal dates keep the order of the input.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second->date > b.second->date;
  });
  std::vector<PolishExample> out;
  for (const auto& [score, example] : scored) {
    if (out.size() >= static_cast<std::uint64_t>(limit)) break;
    out.push_back(*example);
  }
  return out;
}

std::optional<std::string> encodeFile(const std::vector<PolishExample>& examples) {
  recordjson::Out array = recordjson::Out::array();
  try {
    for (const PolishExample& example : examples) {
      recordjson::Out object = recordjson::Out::object();
      object["id"] = example.id.text();
      object["app"] = example.app;
      object["before"] = example.before;
      object["polished"] = example.polished;
      object["after"] = example.after;
      object["date"] = recordjson::writeDate(example.date, fileOptions());
      array.push_back(std::move(object));
    }
  } catch (const recordjson::EncodeError&) {
    return std::nullopt;
  }
  return recordjson::tryEncode(array, fileOptions());
}

std::optional<std::vector<PolishExample>> decodeFile(std::string_view text) {
  auto decoded = recordjson::decode<std::vector<PolishExample>>(
      text, fileOptions(), [](const recordjson::In& document) {
        std::vector<PolishExample> examples;
        for (const recordjson::In& element : recordjson::requireArray(document)) {
          const recordjson::In& object = recordjson::requireObject(element);
          std::string idText = recordjson::requiredString(object, "id");
          auto id = uuid::Uuid::parse(idText);
          // A bad id or a missing field throws out of the loop, so a damaged document does not
          // yield a partial list.
          if (!id) {
            throw recordjson::DecodeError(recordjson::ErrorKind::dataCorrupted,
                                          "Attempted to decode UUID from invalid UUID string.");
          }
          PolishExample example;
          example.id = *id;
          example.app = recordjson::requiredString(object, "app");
          example.before = recordjson::requiredString(object, "before");
          example.polished = recordjson::requiredString(object, "polished");
          example.after = recordjson::requiredString(object, "after");
          example.date = recordjson::readDate(recordjson::required(object, "date"), fileOptions());
          examples.push_back(std::move(example));
        }
        return examples;
      });
  return decoded.value;
}

}  // namespace PolishLearning

// Loading the list uses file_ and changes_, and C++ initialises members in the order the class
// declares them, so both must be declared before items_. When the load gives no list, the store
// starts empty. The last function tells list entries apart by their id.
PolishLearningStore::PolishLearningStore(std::optional<std::string> path, Clock now)
    : file_(std::move(path), std::move(now)),
      changes_(
          [](files::OrderedFile& file) {
            return file.load(maxFileBytes, PolishLearning::decodeFile)
                .value_or(std::vector<PolishExample>{});
          },
          files::listItems<std::vector<PolishExample>>(
              [](auto& items) -> auto& { return items; },
              [](const PolishExample& example) { return example.id; })),
      items_(changes_.load(file_)) {}

// Returns a copy, so callers can go through the examples without holding the lock.
std::vector<PolishExample> PolishLearningStore::all() const {
  std::lock_guard<std::mutex> guard(lock_);
  return items_;
}

std::vector<PolishExample> PolishLearningStore::examples(std::string_view app) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<PolishExample> out;
  for (const PolishExample& example : items_) {
    if (example.app == app) out.push_back(example);
  }
  return out;
}

PolishLearningStore::Added PolishLearningStore::add(const PolishExample& example, bool excluded) {
  if (excluded) return Added::notLearned;
  if (ContextPrivacy::alwaysExcluded().contains(example.app)) return Added::notLearned;
  // The example is captured by value, so the function does not depend on the caller's reference
  // once it has been handed on.
  const bool saved = change([example](std::vector<PolishExample>& items) {
    items.push_back(example);
    // The pointers are taken after push_back(), which may move the whole list in memory.
    std::vector<const PolishExample*> sameApp;
    for (const PolishExample& item : items) {
      if (item.app == example.app) sameApp.push_back(&item);
    }
    if (sameApp.size() > perAppLimit) {
      std::stable_sort(
          sameApp.begin(), sameApp.end(),
          [](const PolishExample* a, const PolishExample* b) { return a->date < b->date; });
      // Ids are collected before anything is erased, because erasing shifts elements and leaves
      // the pointers in `sameApp` pointing at other examples. With two examples over the limit,
      // the two with the earliest dates go, which may include the one just added; other apps keep
      // theirs.
      std::set<uuid::Uuid> dropped;
      for (std::size_t i = 0; i < sameApp.size() - perAppLimit; ++i) dropped.insert(sameApp[i]->id);
      std::erase_if(items,
                    [&dropped](const PolishExample& item) { return dropped.contains(item.id); });
    }
  });
  return saved ? Added::saved : Added::notSaved;
}

std::vector<PolishExample> PolishLearningStore::relevant(std::string_view draft,
                                                         std::string_view app,
                                                         std::int64_t limit) const {
  // Ranks a copy of the list, so the lock is not held while the words are compared.
  return PolishLearning::select(all(), draft, app, limit);
}

bool PolishLearningStore::remove(const uuid::Uuid& id) {
  // An unknown id leaves the list as it is, but the list is still written and the result still
  // tells whether that succeeded.
  return change([id](std::vector<PolishExample>& items) {
    std::erase_if(items, [&id](const PolishExample& item) { return item.id == id; });
  });
}

bool PolishLearningStore::clear(const std::optional<std::string>& app) {
  return change([app](std::vector<PolishExample>& items) {
    // Without an app the whole list is emptied; with one, only examples whose app matches exactly
    // are removed.
    if (app) {
      std::erase_if(items, [&app](const PolishExample& item) { return item.app == *app; });
    } else {
      items.clear();
    }
  });
}

bool PolishLearningStore::change(std::function<void(std::vector<PolishExample>&)> change) {
  std::vector<PolishExample> snapshot;
  std::uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The ticket and the snapshot are taken under one hold of the lock. If the lock were released
    // in between, another thread's change could slip in and the bytes written for this ticket
    // would hold a different list.
    ticket = changes_.make(file_, items_, std::move(change));
    snapshot = items_;
  }
  // Without a path the store lives in memory only, so the change counts as saved.
  if (!file_.path()) return true;
  auto bytes = PolishLearning::encodeFile(snapshot);
  // False means the list could not be encoded or written. Nothing here takes the change back out
  // of items_.
  return bytes && changes_.write(file_, ticket, *bytes);
}

}  // namespace kelvo
