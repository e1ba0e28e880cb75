/*
 * Edits the app grid's arrangement, converts it to JSON and back, and keeps it in its file. Edits
 * find their group through firstWithID and change the book's vectors in place; names given to
 * addGroup and rename pass through clean and then uniqueName. decode reads key by key, so a bad
 * key loses only its own value. The store ties this to the file: a holder loads the book, edits it
 * and saves it whole, and save looks at the file's present contents again before it replaces them.
 */
#include "AppGrid/AppGridBook.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "Launcher/LauncherJson.h"
#include "Platform/Clock.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"
#include "Platform/Uuid.h"

namespace kelvo {
namespace {

// Upper-cased to match canonicalGroupID; firstWithID compares ids byte by byte, so one in the
// other case would not be found.
std::string freshGroupID() {
  return text::uppercased(uuid::v4());
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Taking the container as a template parameter gives a const iterator for a const book and a
// mutable one for edits. The end iterator means no such group, and every caller tests for it or
// uses it as the insertion point.
template <class Groups>
auto firstWithID(Groups& groups, std::string_view id) {
  return std::find_if(groups.begin(), groups.end(),
                      [&](const AppGroup& group) { return group.id == id; });
}

// The seed itself is shifted into the sum, so the order of the calls matters: the same keywords in
// another order will normally hash differently.
void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

}  // namespace

// Accepts exactly 36 characters with hyphens at 8, 13, 18 and 23 and hexadecimal digits elsewhere.
// Only a to f are changed, so text already in canonical form comes back as it was. Braces or a
// missing hyphen give nothing.
std::optional<std::string> canonicalGroupID(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (out[i] != '-') return std::nullopt;
    } else if (!isHexDigit(out[i])) {
      return std::nullopt;
    } else if (out[i] >= 'a' && out[i] <= 'f') {
      out[i] = static_cast<char>(out[i] - 'a' + 'A');
    }
  }
  return out;
}

// ---- AppGridApp ---------------------------------------------------------------------------

AppGridApp::AppGridApp(std::string name, std::string path, std::optional<std::string> bundleID,
                       std::vector<std::string> keywords)
    : id(makeID(bundleID, path)),
      name(std::move(name)),
      path(std::move(path)),
      bundleID(std::move(bundleID)),
      keywords(std::move(keywords)) {}

// The constructor calls this while its parameters are still whole: id is the first member
// declared, so it is initialised before path and bundleID are moved from. Moving id lower in the
// struct would break that.
std::string AppGridApp::makeID(const std::optional<std::string>& bundleID, std::string_view path) {
  return "app:" + (bundleID ? *bundleID : std::string(path));
}

// ---- Queries ------------------------------------------------------------------------------

std::optional<AppGroup> AppGridBook::group(std::string_view id) const {
  auto found = firstWithID(groups, id);
  if (found == groups.end()) return std::nullopt;
  // A copy, so changing it does not change the book.
  return *found;
}

std::vector<AppGroup> AppGridBook::groupsContaining(std::string_view appID) const {
  std::vector<AppGroup> out;
  for (const AppGroup& group : groups) {
    if (std::find(group.appIDs.begin(), group.appIDs.end(), appID) != group.appIDs.end()) {
      out.push_back(group);
    }
  }
  return out;
}

bool AppGridBook::isHidden(std::string_view appID) const {
  return std::find(hidden.begin(), hidden.end(), appID) != hidden.end();
}

// ---- Edits --------------------------------------------------------------------------------

std::string AppGridBook::addGroup(std::string_view named, const std::vector<std::string>& apps) {
  // The number is added after clean has cut the name, so a numbered name can be longer than
  // maxNameLength.
  std::string name = clean(named).value_or("New Group");
  std::vector<std::string> names;
  names.reserve(groups.size());
  for (const AppGroup& group : groups) names.push_back(group.name);
  AppGroup group{freshGroupID(), uniqueName(name, names), dedup(apps)};
  // Copied rather than moved, because the id is still read for the return value.
  groups.push_back(group);
  return group.id;
}

void AppGridBook::rename(std::string_view id, std::string_view to) {
  auto target = firstWithID(groups, id);
  if (target == groups.end()) return;
  std::optional<std::string> cleaned = clean(to);
  // The comparison is exact, so a change of case alone goes through: "mail" can become "Mail", as
  // the group's own name is left out of the names it must differ from.
  if (!cleaned || *cleaned == target->name) return;
  std::vector<std::string> others;
  for (auto it = groups.begin(); it != groups.end(); ++it) {
    if (it != target) others.push_back(it->name);
  }
  target->name = uniqueName(*cleaned, others);
}

// The edits below copy their arguments first: a caller may pass a view of the book's own text,
// which the edit moves or erases.

void AppGridBook::deleteGroup(std::string_view idView) {
  const std::string id(idView);
  std::erase_if(groups, [&](const AppGroup& group) { return group.id == id; });
}

void AppGridBook::moveGroup(std::string_view idView, const std::optional<std::string>& beforeRef) {
  const std::string id(idView);
  const std::optional<std::string> before = beforeRef;
  // Checked before the erase below; afterwards the group would no longer be found as its own
  // target and would land at the end.
  if (before && *before == id) return;
  auto found = firstWithID(groups, id);
  if (found == groups.end()) return;
  AppGroup moving = std::move(*found);
  // Erasing invalidates iterators into the vector, so the group is moved out first and the target
  // is looked up only afterwards.
  groups.erase(found);
  auto ahead = before ? firstWithID(groups, *before) : groups.end();
  groups.insert(ahead, std::move(moving));
}

void AppGridBook::nudgeGroup(std::string_view id, std::int64_t by) {
  auto found = firstWithID(groups, id);
  if (found == groups.end()) return;
  const std::size_t at = static_cast<std::size_t>(found - groups.begin());
  // Cannot wrap below zero, since a group was found and the list is therefore not empty.
  const std::size_t last = groups.size() - 1;
  // Clamped without forming at + by, which a huge offset would overflow.
  std::size_t target;
  if (by >= 0) {
    // The places left after the group. With 5 groups, at 1 and by 10, room is 3, so the target is
    // the last index, 4.
    std::uint64_t room = last - at;
    target = static_cast<std::uint64_t>(by) >= room ? last : at + static_cast<std::size_t>(by);
  } else {
    // The size of a negative step, found without negating by itself, which overflows for the
    // smallest 64-bit value. For by -3 this is 2 + 1 = 3.
    std::uint64_t back = static_cast<std::uint64_t>(-(by + 1)) + 1;
    target = back >= at ? 0 : at - static_cast<std::size_t>(back);
  }
  // The two groups trade places and those between them stay put, unlike moveGroup, which shifts
  // them.
  if (target != at) std::swap(groups[at], groups[target]);
}

void AppGridBook::add(std::string_view appIDView, std::string_view group,
                      const std::optional<std::string>& beforeRef) {
  const std::string appID(appIDView);
  const std::optional<std::string> before = beforeRef;
  auto found = firstWithID(groups, group);
  if (found == groups.end()) return;
  // Placing an app before itself leaves it where it is, and does not add it when the group lacks
  // it.
  if (before && *before == appID) return;
  std::vector<std::string>& ids = found->appIDs;
  // Removing the app first makes this a move when the group already holds it. The position is
  // searched afterwards because the erase shifts the ids: in A, B, C, adding A before C gives B,
  // A, C.
  std::erase(ids, appID);
  auto ahead = before ? std::find(ids.begin(), ids.end(), *before) : ids.end();
  ids.insert(ahead, appID);
}

void AppGridBook::remove(std::string_view appIDView, std::string_view group) {
  const std::string appID(appIDView);
  auto found = firstWithID(groups, group);
  if (found == groups.end()) return;
  std::erase(found->appIDs, appID);
}

void AppGridBook::hide(std::string_view appID) {
  // Keeps hide from adding a repeat. A list read from the file is not checked for repeats, so
  // unhide erases every match.
  if (!isHidden(appID)) hidden.emplace_back(appID);
}

void AppGridBook::unhide(std::string_view appIDView) {
  const std::string appID(appIDView);
  std::erase(hidden, appID);
}

// ---- Name rules ---------------------------------------------------------------------------

std::optional<std::string> AppGridBook::clean(std::string_view name) {
  // Repaired before the walk, so that the code points read below and the cut at the end work on
  // valid UTF-8.
  const std::string repaired = text::repairUTF8(name);
  std::string joined;
  joined.reserve(repaired.size());
  std::size_t offset = 0;
  while (offset < repaired.size()) {
    const std::size_t start = offset;
    const char32_t c = text::nextCodePoint(repaired, offset);
    if (text::isNewline(c)) {
      joined.push_back(' ');
    } else {
      joined.append(repaired, start, offset - start);
    }
  }
  // Trimmed before the cut, so leading blanks do not use up the allowed length. The result is a
  // view into joined and has to be copied before returning.
  std::string_view trimmed = text::trimWhitespace(joined);
  if (trimmed.empty()) return std::nullopt;
  return std::string(text::graphemePrefix(trimmed, maxNameLength));
}

// Both sides are lowered for the comparison, but the result keeps the case it was given: "Work"
// among "work" and "WORK 2" gives "Work 3".
std::string AppGridBook::uniqueName(std::string_view name, const std::vector<std::string>& among) {
  std::unordered_set<std::string> taken;
  taken.reserve(among.size());
  for (const std::string& other : among) taken.insert(text::lowercased(other));
  if (!taken.contains(text::lowercased(name))) return std::string(name);
  // At most among.size() numbers can be taken, so the search ends.
  for (std::uint64_t k = 2;; ++k) {
    std::string candidate = std::string(name) + " " + std::to_string(k);
    if (!taken.contains(text::lowercased(candidate))) return candidate;
  }
}

std::vector<std::string> AppGridBook::dedup(const std::vector<std::string>& ids) {
  // The views point into ids, which outlives the set and is not changed here.
  std::unordered_set<std::string_view> seen;
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

// ---- File ---------------------------------------------------------------------------------

namespace AppGridBookFile {
namespace {

using recordjson::In;

std::vector<std::string> readStrings(const In& value) {
  std::vector<std::string> out;
  for (const In& item : recordjson::requireArray(value))
    out.push_back(recordjson::readString(item));
  return out;
}

// A missing key gets a default: no apps, a fresh id or the name "Group". A value of the wrong form
// throws instead, which readKey turns into an incomplete reading.
AppGroup readGroup(const In& value) {
  const In& object = recordjson::requireObject(value);
  AppGroup group;
  if (const In* ids = recordjson::optional(object, "appIDs")) group.appIDs = readStrings(*ids);
  if (const In* id = recordjson::optional(object, "id")) {
    auto canonical = canonicalGroupID(recordjson::readString(*id));
    // Throwing here gives up the whole "groups" key, not just this group, so the reading counts as
    // incomplete and the damage is not passed over silently.
    if (!canonical) {
      throw recordjson::DecodeError(recordjson::ErrorKind::dataCorrupted,
                                    "Attempted to decode UUID from invalid UUID string.");
    }
    group.id = std::move(*canonical);
  } else {
    group.id = freshGroupID();
  }
  group.name = "Group";
  if (const In* name = recordjson::optional(object, "name"))
    group.name = recordjson::readString(*name);
  return group;
}

// Runs `read` over one key's value; a value of the wrong form leaves the default and marks
// the reading incomplete, a missing or null key just leaves the default.
template <class Read>
void readKey(const In& document, const char* key, bool& complete, Read&& read) {
  const In* value = recordjson::optional(document, key);
  if (!value) return;
  try {
    // The callbacks given by decode assign to the book only after the whole value has been read,
    // so an exception leaves the default intact and not a half-filled list.
    read(*value);
  } catch (const recordjson::DecodeError&) {
    complete = false;
  } catch (const nlohmann::json::exception&) {
    complete = false;
  }
}

}  // namespace

Reading decode(std::string_view bytes) {
  Reading reading;
  In document;
  // Text that does not parse leaves document as it was constructed, which is not an object, so it
  // takes the same exit as valid JSON of another kind, such as an array.
  try {
    document = recordjson::parse(bytes, LauncherFiles::kJSON);
  } catch (const recordjson::DecodeError&) {
  } catch (const nlohmann::json::exception&) {
  }
  if (!document.is_object()) {
    reading.complete = false;
    return reading;
  }
  AppGridBook& book = reading.book;
  readKey(document, "groups", reading.complete, [&](const In& value) {
    // Collected aside and moved in at the end: if the third of five groups is bad, the book gets
    // no groups rather than two.
    std::vector<AppGroup> groups;
    for (const In& item : recordjson::requireArray(value)) groups.push_back(readGroup(item));
    book.groups = std::move(groups);
  });
  readKey(document, "hidden", reading.complete,
          [&](const In& value) { book.hidden = readStrings(value); });
  readKey(document, "suggestionDismissed", reading.complete,
          [&](const In& value) { book.suggestionDismissed = recordjson::readBool(value); });
  return reading;
}

std::optional<std::string> encode(const AppGridBook& book) {
  recordjson::Out groups = recordjson::Out::array();
  for (const AppGroup& group : book.groups) {
    recordjson::Out item = recordjson::Out::object();
    // These keys have to match the ones readGroup looks up, and the three further down those in
    // decode; a key renamed on one side only would read as missing and quietly give its default.
    item["appIDs"] = group.appIDs;
    item["id"] = group.id;
    item["name"] = group.name;
    groups.push_back(std::move(item));
  }
  recordjson::Out document = recordjson::Out::object();
  document["groups"] = std::move(groups);
  document["hidden"] = book.hidden;
  document["suggestionDismissed"] = book.suggestionDismissed;
  auto bytes = recordjson::tryEncode(document, LauncherFiles::kJSON);
  // A file past the reading cap could never be loaded again; the older file is worth more.
  if (bytes && bytes->size() > LauncherFiles::kMaxFileBytes) return std::nullopt;
  return bytes;
}

AppGridBook load(const std::string& path) {
  // The store is a temporary, so the file is held only for the duration of this read.
  return AppGridBookStore(path).load();
}

}  // namespace AppGridBookFile

// ---- Store --------------------------------------------------------------------------------

namespace {

// A file's reading, or nothing when some of it could not be used, which is then moved aside.
std::optional<AppGridBookFile::Reading> completeReading(std::string_view bytes) {
  AppGridBookFile::Reading reading = AppGridBookFile::decode(bytes);
  if (!reading.complete) return std::nullopt;
  return reading;
}

}  // namespace

// file_ is built from clock_, so clock_ has to stay declared before it in the class.
AppGridBookStore::AppGridBookStore(std::string path, LauncherFiles::Clock clock)
    : clock_(clock ? std::move(clock) : LauncherFiles::Clock(systemNow)),
      file_(std::move(path), clock_) {}

AppGridBook AppGridBookStore::load() {
  // Read leniently: what a partly used file still gives is shown, and the file is moved aside
  // before the first save.
  std::optional<AppGridBookFile::Reading> reading =
      file_.load(LauncherFiles::kMaxFileBytes, [](std::string_view bytes) {
        // Returns a reading even for bytes that were only partly used, so the complete flag has to
        // be passed on to file_ separately below. save uses completeReading instead, which gives
        // nothing for such bytes.
        return std::optional<AppGridBookFile::Reading>(AppGridBookFile::decode(bytes));
      });
  if (!reading) return AppGridBook{};
  if (!reading->complete) file_.markUnreadable();
  return std::move(reading->book);
}

bool AppGridBookStore::save(const AppGridBook& book) {
  // Encoded before the file is touched, so a book that cannot be written leaves the file and its
  // state alone.
  auto bytes = AppGridBookFile::encode(book);
  if (!bytes) return false;
  // The file may have been damaged since the load: what cannot be fully used now is moved
  // aside before being replaced.
  if (!file_.recheck(LauncherFiles::kMaxFileBytes, completeReading)) return false;
  return file_.write(file_.ticket(), *bytes, clock_());
}

}  // namespace kelvo

// Reads the same five fields that the defaulted operator== compares, so equal apps hash equally. A
// field added to the struct may be left out here without breaking that, but one that equality
// ignores must not be added.
std::size_t std::hash<kelvo::AppGridApp>::operator()(const kelvo::AppGridApp& app) const noexcept {
  std::hash<std::string> text;
  std::size_t seed = text(app.id);
  kelvo::combine(seed, text(app.name));
  kelvo::combine(seed, text(app.path));
  // The added 1 sets an empty bundle id apart from an absent one, which contributes 0.
  kelvo::combine(seed, app.bundleID ? text(*app.bundleID) + 1 : 0);
  for (const std::string& keyword : app.keywords) kelvo::combine(seed, text(keyword));
  return seed;
}
