/*
 * Describes the storage categories as data and does the arithmetic on what was found in each. One
 * constant table gives every category its texts, and the enum's numeric value serves both as the
 * index into that table and as the cut-off between cleanable and information-only categories. For
 * cleaning, `scope` joins a category's roots, exclusions and item rule into the `CleanupScope`
 * that candidate items are judged against. Result objects sort their items once and add sizes with
 * saturation, and `StorageMath` builds totals and shares from them. `TimeMachineSnapshots::parse`
 * stands apart and turns snapshot names in a text into instants.
 */
#include "Health/StorageCategory.h"

#include <algorithm>

#include "Platform/Numeric.h"

namespace kelvo {

namespace storage {

namespace {

// Holds only pointers to string literals, so a row owns nothing and copying one is cheap.
struct Row {
  StorageCategory category;
  // `toString` returns this text and `fromString` matches it, so changing it changes both
  // directions at once.
  const char* raw;
  const char* title;
  const char* symbol;
  const char* explanation;
};

// The rows must stand in the order of the enum's values, counted from 0, because `row` finds them
// by position and never compares `category`. A new category therefore needs its row at the
// matching place. The vector is built on the first call and is constant afterwards, so references
// to its rows stay valid.
const std::vector<Row>& table() {
  static const std::vector<Row> rows{
      {StorageCategory::xcode, "xcode", "Xcode build data", "hammer",
       "DerivedData, old archives and device support files. Xcode rebuilds what it needs; "
       "archives you shipped are only needed for crash symbols, so automatic cleanup never "
       "takes them."},
      {StorageCategory::devCaches, "devCaches", "Developer caches", "wrench.and.screwdriver",
       "Package and build caches: pnpm, Gradle, Cargo, Bun, Yarn, Go, Swift packages, SwiftUI "
       "previews, Xcode documentation and test devices. They download or rebuild on the next "
       "build."},
      {StorageCategory::nodeModules, "nodeModules", "node_modules folders", "shippingbox",
       "Installed JavaScript packages inside your projects. `npm install` brings them back."},
      {StorageCategory::appCaches, "appCaches", "App caches", "archivebox",
       "Files apps keep to start faster. They rebuild themselves, so the first launch "
       "afterwards is a little slower."},
      {StorageCategory::logs, "logs", "Logs", "doc.plaintext",
       "Diagnostic logs and crash reports apps have written. Safe to clear."},
      {StorageCategory::downloads, "downloads", "Old Downloads", "arrow.down.circle",
       "Files in Downloads you haven't touched in a while."},
      {StorageCategory::iosBackups, "iosBackups", "iPhone & iPad backups", "iphone",
       "Local backups of your iPhone or iPad from Finder. Keep the latest one unless it's also "
       "in iCloud."},
      {StorageCategory::aiTools, "aiTools", "AI models & tool caches", "brain",
       "Downloaded models and scratch files from AI tools (Hugging Face, PyTorch, Codex). They "
       "download again when needed, which can take a while. Ollama and LM Studio models are "
       "counted here; remove those inside the app."},
      {StorageCategory::leftovers, "leftovers", "Leftovers from removed apps",
       "questionmark.folder",
       "Settings and data named after apps that are no longer installed. Found by name, so each "
       "is unticked: check the path before you tick it."},
      {StorageCategory::startupItems, "startupItems", "Broken startup items", "power",
       "Launch agents in ~/Library/LaunchAgents whose program was deleted. They do nothing but "
       "log errors at login."},
      {StorageCategory::docker, "docker", "Docker & containers", "cube.transparent",
       "Images, containers and volumes in Docker's disk image. Free it from Docker itself "
       "(`docker system prune`)."},
      {StorageCategory::simulators, "simulators", "iOS simulators", "ipad.and.iphone",
       "Simulator devices for Xcode. Remove unused ones in Xcode \u2192 Devices or with `xcrun "
       "simctl delete unavailable`."},
      {StorageCategory::timeMachine, "timeMachine", "Time Machine snapshots",
       "clock.arrow.circlepath",
       "Local snapshots Time Machine keeps between backups. macOS deletes them on its own when "
       "space runs low."},
      {StorageCategory::appleIntelligence, "appleIntelligence", "Apple Intelligence models",
       "sparkles",
       "On-device models for Apple Intelligence. Managed by macOS; turning Apple Intelligence "
       "off in System Settings removes them."},
      {StorageCategory::trash, "trash", "Trash", "trash",
       "Things you've already moved to the Trash. Empty it from Finder when you're sure."},
  };
  return rows;
}

// `at` checks the bounds: a value with no row throws `std::out_of_range` instead of reading past
// the table. A row in the wrong place is not noticed and would give another category's texts.
const Row& row(StorageCategory category) {
  return table().at(static_cast<std::size_t>(category));
}

// Relative entries are joined to `home`, and an entry that starts with "/" is taken as it stands.
std::vector<std::string> under(const std::string& home, std::initializer_list<const char*> paths) {
  std::vector<std::string> out;
  for (const char* p : paths) out.push_back(p[0] == '/' ? std::string(p) : files::join(home, p));
  return out;
}

}  // namespace

// Taken from the table, so the list follows the row order and cannot drift from it.
const std::vector<StorageCategory>& allCases() {
  static const std::vector<StorageCategory> cases = [] {
    std::vector<StorageCategory> out;
    for (const auto& r : table()) out.push_back(r.category);
    return out;
  }();
  return cases;
}

std::string toString(StorageCategory category) {
  return row(category).raw;
}

// The match is exact, including case: "devCaches" is found, "devcaches" gives nothing.
std::optional<StorageCategory> fromString(std::string_view rawValue) {
  for (const auto& r : table()) {
    if (rawValue == r.raw) return r.category;
  }
  return std::nullopt;
}

std::string title(StorageCategory category) {
  return row(category).title;
}
std::string symbol(StorageCategory category) {
  return row(category).symbol;
}
std::string explanation(StorageCategory category) {
  return row(category).explanation;
}
// Rests on the enum's order: everything up to and including `startupItems` may be cleaned,
// everything after it, such as `docker` or `trash`, is only shown. A category inserted before
// `startupItems` becomes cleanable by its position alone, gaining a scope and counting as
// reclaimable.
bool cleanable(StorageCategory category) {
  return static_cast<int>(category) <= static_cast<int>(StorageCategory::startupItems);
}

// Folder names directly below ".cache" that `excludedRoots` takes out of the app caches, whose own
// roots include the whole of ".cache".
const std::vector<std::string>& cacheModelStores() {
  static const std::vector<std::string> names{"huggingface", "torch", "lm-studio", "whisper",
                                              "gpt4all"};
  return names;
}

// Roots of different categories may overlap, as "Library/Caches" holds the Swift package cache
// listed under `devCaches`; `excludedRoots` settles who gets such a folder. The switch has no
// default, so a compiler can warn when a new enumerator lacks a case.
std::vector<std::string> roots(StorageCategory category, const std::string& home) {
  switch (category) {
    case StorageCategory::xcode:
      return under(home, {"Library/Developer/Xcode/DerivedData", "Library/Developer/Xcode/Archives",
                          "Library/Developer/Xcode/iOS DeviceSupport",
                          "Library/Developer/Xcode/macOS DeviceSupport",
                          "Library/Developer/Xcode/watchOS DeviceSupport",
                          "Library/Developer/CoreSimulator/Caches"});
    case StorageCategory::devCaches:
      return under(
          home, {"Library/Developer/Xcode/DocumentationCache", "Library/Developer/XCTestDevices",
                 "Library/Developer/Xcode/UserData/Previews", "Library/pnpm/store", ".pnpm-store",
                 ".gradle/caches", ".cargo/registry/cache", ".bun/install/cache",
                 ".yarn/berry/cache", "go/pkg/mod/cache", "Library/Caches/org.swift.swiftpm"});
    // The whole home folder is the root here; the name rule in `scope` and the excluded roots
    // narrow it down.
    case StorageCategory::nodeModules:
      return {home};
    case StorageCategory::appCaches:
      return under(home, {"Library/Caches", ".npm/_cacache", ".cache"});
    case StorageCategory::logs:
      return under(home, {"Library/Logs"});
    case StorageCategory::downloads:
      return under(home, {"Downloads"});
    case StorageCategory::iosBackups:
      return under(home, {"Library/Application Support/MobileSync/Backup"});
    case StorageCategory::aiTools:
      return under(home,
                   {".cache/huggingface/hub", ".cache/torch/hub", ".codex/.tmp", ".codex/tmp"});
    case StorageCategory::leftovers: {
      std::vector<std::string> out;
      for (const auto& folder : LeftoverDetector::folders()) {
        out.push_back(files::join(home, "Library/" + folder));
      }
      return out;
    }
    case StorageCategory::startupItems:
      return under(home, {"Library/LaunchAgents"});
    case StorageCategory::docker:
      return under(home, {"Library/Containers/com.docker.docker/Data/vms", ".colima", ".orbstack",
                          "Library/Group Containers/HUAQ24HBR6.dev.orbstack"});
    case StorageCategory::simulators:
      return under(home, {"Library/Developer/CoreSimulator/Devices"});
    // Snapshots have no folder to walk, so the list is empty.
    case StorageCategory::timeMachine:
      return {};
    case StorageCategory::appleIntelligence:
      return {"/System/Library/AssetsV2"};
    case StorageCategory::trash:
      return under(home, {".Trash"});
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

// Places inside a category's roots that it must leave alone. They also go into the scope, so they
// bind the cleanup as well as any caller that asks `excludes`.
std::vector<std::string> excludedRoots(StorageCategory category, const std::string& home) {
  if (category == StorageCategory::nodeModules) {
    return under(home, {"Library", ".Trash", "Applications"});
  }
  if (category == StorageCategory::appCaches) {
    std::vector<std::string> out;
    for (const auto& name : cacheModelStores()) out.push_back(files::join(home, ".cache/" + name));
    out.push_back(files::join(home, "Library/Caches/app.kelvo.Kelvo"));
    // Already a root of `devCaches`; without this line the same folder would belong to two
    // categories.
    out.push_back(files::join(home, "Library/Caches/org.swift.swiftpm"));
    return out;
  }
  return {};
}

// Marks part of the existing roots rather than adding a place: Archives is also in `roots`.
// `scope` does not consult this list, so a caller that wants to hold these items back has to ask
// for it separately.
std::vector<std::string> reviewOnlyRoots(StorageCategory category, const std::string& home) {
  if (category == StorageCategory::xcode) return under(home, {"Library/Developer/Xcode/Archives"});
  return {};
}

// Both sides go through the same `canonicalRoot`, so that two spellings of one place compare
// alike. The path is resolved once, each root in turn until one matches, and an empty list gives
// false. The parameter `roots` hides the function of that name here.
bool isUnder(const std::string& path, const std::vector<std::string>& roots,
             const std::string& home, const files::FileSystem& fileSystem) {
  std::string canonical = CleanupSafety::canonicalRoot(path, home, fileSystem);
  for (const auto& root : roots) {
    if (files::liesIn(canonical, CleanupSafety::canonicalRoot(root, home, fileSystem))) {
      return true;
    }
  }
  return false;
}

bool excludes(StorageCategory category, const std::string& path, const std::string& home,
              const files::FileSystem& fileSystem) {
  return isUnder(path, excludedRoots(category, home), home, fileSystem);
}

// Gives nothing for a category that is not cleanable, so no scope for it can come from here. The
// rule starts as `Any` and is narrowed for three categories: node_modules by exact name, leftovers
// by bundle ID names and startup items by the "plist" extension.
std::optional<CleanupScope> scope(StorageCategory category, const std::string& home) {
  if (!cleanable(category)) return std::nullopt;
  CleanupScope::ItemRule rule = CleanupScope::Any{};
  if (category == StorageCategory::nodeModules) rule = CleanupScope::Named{"node_modules"};
  if (category == StorageCategory::leftovers) rule = CleanupScope::BundleIDNamed{};
  if (category == StorageCategory::startupItems) rule = CleanupScope::PathExtension{"plist"};
  return CleanupScope{title(category), roots(category, home), rule, excludedRoots(category, home)};
}

}  // namespace storage

// The fallback title reads `this->url` because the parameter `url` has already been moved from.
// Members are initialised in the order the class declares them, so `url` must stay declared before
// `title`. A title that is given but empty is kept; only an absent one falls back to the last path
// component.
StorageItem::StorageItem(std::string url, std::int64_t size, std::optional<double> modified,
                         std::optional<std::string> title, std::optional<std::string> detail,
                         bool suggested)
    : url(std::move(url)),
      size(size),
      modified(modified),
      title(title ? std::move(*title) : files::lastPathComponent(this->url)),
      detail(std::move(detail)),
      suggested(suggested) {}

StorageCategoryResult::StorageCategoryResult(StorageCategory category,
                                             std::vector<StorageItem> items, std::int64_t infoBytes,
                                             std::optional<std::string> note, bool present)
    : category(category),
      items(std::move(items)),
      infoBytes(infoBytes),
      note(std::move(note)),
      present(present) {
  // Largest first, with equal sizes kept in the order they came. The sort works on the member
  // because the parameter was moved from, and it happens only here: items changed later are not
  // sorted again.
  std::stable_sort(this->items.begin(), this->items.end(),
                   [](const StorageItem& a, const StorageItem& b) { return a.size > b.size; });
}

// Saturating addition holds the sum at the limit of the type instead of overflowing; no items give
// 0.
std::int64_t StorageCategoryResult::itemBytes() const {
  std::int64_t sum = 0;
  for (const auto& item : items) sum = numeric::addSaturating(sum, item.size);
  return sum;
}

std::int64_t StorageCategoryResult::total() const {
  return numeric::addSaturating(itemBytes(), infoBytes);
}

namespace StorageMath {

std::int64_t total(const std::vector<StorageCategoryResult>& results) {
  std::int64_t sum = 0;
  for (const auto& r : results) sum = numeric::addSaturating(sum, r.total());
  return sum;
}

// Counts only the items of cleanable categories and leaves `infoBytes` out. With app caches of 300
// in items and 50 in `infoBytes`, and Docker with 900 in `infoBytes`, `total` gives 1250 and this
// gives 300.
std::int64_t reclaimable(const std::vector<StorageCategoryResult>& results) {
  std::int64_t sum = 0;
  for (const auto& r : results) {
    if (storage::cleanable(r.category)) sum = numeric::addSaturating(sum, r.itemBytes());
  }
  return sum;
}

// The `limit` largest categories get a share each and the remainder is merged into one last entry
// without a category. Totals of 60, 30 and 10 with a limit of 2 give 0.6, 0.3 and an unnamed 0.1.
// A limit of 0 puts everything into the unnamed entry, and with no total above 0 the result is
// empty.
std::vector<std::pair<std::optional<StorageCategory>, double>> shares(
    const std::vector<StorageCategoryResult>& results, std::size_t limit) {
  std::vector<std::pair<StorageCategory, std::int64_t>> kept;
  for (const auto& r : results) {
    if (r.total() > 0) kept.emplace_back(r.category, r.total());
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::int64_t sum = 0;
  for (const auto& k : kept) sum = numeric::addSaturating(sum, k.second);
  double divisor = sum < 1 ? 1.0 : static_cast<double>(sum);
  std::vector<std::pair<std::optional<StorageCategory>, double>> out;
  std::int64_t rest = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i < limit) {
      out.emplace_back(kept[i].first, static_cast<double>(kept[i].second) / divisor);
    } else {
      rest = numeric::addSaturating(rest, kept[i].second);
    }
  }
  if (rest > 0) out.emplace_back(std::nullopt, static_cast<double>(rest) / divisor);
  return out;
}

}  // namespace StorageMath

namespace TimeMachineSnapshots {

namespace {

// The caller must make sure that `at + count` lies within the text, since nothing here checks it.
// Signs and spaces are rejected, so a value is never negative.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// `month` must be 1 to 12, as it indexes the array. February has 29 days in 2024 and 2000, but 28
// in 1900.
int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// "yyyy-MM-dd-HHmmss", every field checked, so that nothing rolls over into another day.
std::optional<calendar::DateComponents> stamp(std::string_view s) {
  // The length is tested first, which keeps the index reads here and the `digits` calls below
  // inside the text.
  if (s.size() != 17 || s[4] != '-' || s[7] != '-' || s[10] != '-') return std::nullopt;
  auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  auto hour = digits(s, 11, 2), minute = digits(s, 13, 2), second = digits(s, 15, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // The month is checked before `daysInMonth` uses it as an index; the short-circuit order
  // matters.
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) {
    return std::nullopt;
  }
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return calendar::DateComponents{*year, *month, *day, *hour, *minute, *second};
}

}  // namespace

// Reads one snapshot per line and skips lines without the marker or with a malformed stamp. The
// instants keep the order of the lines, and duplicates stay.
std::vector<double> parse(std::string_view text, const calendar::TimeZone& zone) {
  static constexpr std::string_view kMarker = "com.apple.TimeMachine.";
  std::vector<double> out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    // Moved on before any `continue`, so a skipped line cannot stall the loop. For a last line
    // without a newline this passes the end of the text and finishes it.
    i = end + 1;
    std::size_t at = line.find(kMarker);
    if (at == std::string_view::npos) continue;
    std::string rest(line.substr(at + kMarker.size()));
    for (std::size_t p = rest.find(".local"); p != std::string::npos; p = rest.find(".local")) {
      rest.erase(p, 6);
    }
    // Drops whatever follows the stamp: "2024-03-05-142530" is exactly 17 characters. A shorter
    // rest is left as it is and then fails in `stamp`.
    if (rest.size() > 17) rest.resize(17);
    auto fields = stamp(rest);
    if (!fields) continue;
    if (auto instant = calendar::date(*fields, zone)) out.push_back(*instant);
  }
  return out;
}

}  // namespace TimeMachineSnapshots

}  // namespace kelvo
