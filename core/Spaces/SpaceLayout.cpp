/*
 * Turns the window server's nested property list into flat, typed values in one pass, then answers
 * questions over those values without going back to the list. `parse` walks displays and their
 * entries, and reads numbers through `number`, which accepts several encodings of the same value.
 * Its result feeds the lookups, and `arrivals` compares two such results, an older and a newer
 * one, matching displays by identifier. The hashes at the end cover the same fields as the
 * defaulted equality.
 */
#include "Spaces/SpaceLayout.h"

#include <algorithm>

#include "Platform/NumberText.h"
#include "Platform/Numeric.h"

namespace kelvo {

std::string_view toString(SpaceKind kind) {
  switch (kind) {
    case SpaceKind::desktop:
      return "desktop";
    case SpaceKind::fullscreen:
      return "fullscreen";
  }
  // Reached only by a value outside the two enumerators, such as one made by a cast.
  return "desktop";
}

// The match is exact and case-sensitive: "Desktop" gives none.
std::optional<SpaceKind> spaceKindFromString(std::string_view raw) {
  if (raw == "desktop") return SpaceKind::desktop;
  if (raw == "fullscreen") return SpaceKind::fullscreen;
  return std::nullopt;
}

// The pointer refers into `spaces`, so it must not be kept past a change to that vector or the end
// of this object.
const SpaceInfo* DisplaySpaces::current() const {
  if (!currentID) return nullptr;
  for (const SpaceInfo& space : spaces) {
    if (space.id == *currentID) return &space;
  }
  return nullptr;
}

std::size_t DisplaySpaces::desktopCount() const {
  return static_cast<std::size_t>(std::count_if(
      spaces.begin(), spaces.end(), [](const auto& s) { return s.kind == SpaceKind::desktop; }));
}

namespace SpaceLayout {

namespace {

// The window server's Space types the model knows.
constexpr std::uint64_t desktopType = 0;
// `parse` drops entries of any other type before it numbers desktops, so they leave no gap in the
// numbering.
constexpr std::uint64_t fullscreenType = 4;

std::optional<std::uint64_t> numberText(std::string_view text) {
  // The platform's unsigned parsing takes "-0" (and "-000") as zero and refuses every other
  // negative text.
  if (!text.empty() && text.front() == '-') {
    std::string_view rest = text.substr(1);
    // A lone "-" has no digits and is refused, as is "-5"; only zeros may follow the sign.
    if (rest.empty() || rest.find_first_not_of('0') != std::string_view::npos) {
      return std::nullopt;
    }
    return 0;
  }
  return numbertext::readDecimal<std::uint64_t>(text);
}

// The number under the first key that holds a readable one.
std::optional<std::uint64_t> firstNumber(const plist::Value& entry, std::string_view first,
                                         std::string_view second) {
  // A first key that is present but unreadable, for example holding -1, counts as missing, and the
  // second key is tried.
  if (auto n = number(entry.find(first))) return n;
  return number(entry.find(second));
}

// The returned pointers refer into `space`, which must outlive them. Tiles keep their listed
// order, and an absent or malformed manager gives an empty vector.
std::vector<const plist::Value*> tileEntries(const plist::Value& space) {
  std::vector<const plist::Value*> tiles;
  const plist::Value* manager = space.find("TileLayoutManager");
  if (!manager || !manager->dictionary()) return tiles;
  const plist::Value* list = manager->find("TileSpaces");
  if (!list || !list->array()) return tiles;
  for (const plist::Value& tile : *list->array()) {
    if (tile.dictionary()) tiles.push_back(&tile);
  }
  return tiles;
}

void describeFullscreen(const plist::Value& entry, SpaceInfo& info) {
  const std::vector<const plist::Value*> tiles = tileEntries(entry);
  std::string names;
  bool named = false;
  for (const plist::Value* tile : tiles) {
    const plist::Value* name = tile->find("appName");
    // Skipped before the separator is added, so a nameless tile between "Notes" and "Mail" still
    // gives "Notes & Mail".
    if (!name || !name->text() || name->text()->empty()) continue;
    if (named) names += " & ";
    names += *name->text();
    named = true;
  }
  // Without a single usable name `appName` stays none, not an empty string, and
  // `SpaceTitles::base` relies on that to choose its fallback text.
  if (named) info.appName = std::move(names);

  const plist::Value* firstTile = tiles.empty() ? nullptr : tiles.front();
  std::optional<std::uint64_t> pid = number(entry.find("pid"));
  // The entry's own number wins. The fallback looks at the first tile alone, even when a later
  // tile carries a pid.
  if (!pid && firstTile) pid = number(firstTile->find("pid"));
  std::optional<std::uint64_t> window = number(entry.find("fs_wid"));
  if (!window && firstTile) window = number(firstTile->find("TileWindowID"));
  // Process ids and window numbers are 32-bit; the list may carry them widened.
  if (pid) info.appPID = static_cast<std::int32_t>(static_cast<std::uint32_t>(*pid));
  // The cast keeps the low 32 bits: 4294967301, which is 2^32 + 5, becomes 5.
  if (window) info.windowID = static_cast<std::uint32_t>(*window);
}

}  // namespace

std::optional<std::uint64_t> number(const plist::Value* value) {
  if (!value) return std::nullopt;
  if (auto integer = value->integer()) {
    // The sign is tested before the cast; otherwise -1 would turn into the largest 64-bit number
    // and pass as an id.
    if (*integer < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*integer);
  }
  if (const bool* flag = value->boolean()) return *flag ? 1 : 0;
  if (const double* real = value->real()) {
    auto whole = numeric::checked<std::int64_t>(*real);
    if (!whole || *whole < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*whole);
  }
  if (const std::string* text = value->text()) return numberText(*text);
  return std::nullopt;
}

std::string mainKey(std::string_view displayID) {
  std::string key = "main:";
  key += displayID;
  return key;
}

std::vector<DisplaySpaces> parse(const plist::Value* list) {
  std::vector<DisplaySpaces> result;
  if (!list || !list->array()) return result;
  // Declared outside the display loop so that it runs on across displays, while `desktops`
  // restarts for each. With two desktops on the first display, the first desktop of the second
  // gets `desktopNumber` 1 and `globalNumber` 3.
  std::int64_t globalDesktops = 0;
  for (const plist::Value& display : *list->array()) {
    if (!display.dictionary()) continue;
    const plist::Value* identifier = display.find("Display Identifier");
    const plist::Value* spaces = display.find("Spaces");
    if (!identifier || !identifier->text() || !spaces || !spaces->array()) continue;
    const std::string& displayID = *identifier->text();

    std::optional<std::uint64_t> currentID;
    if (const plist::Value* current = display.find("Current Space");
        current && current->dictionary()) {
      // Read ahead of the entries because each is compared with it. When it stays none, no entry
      // is marked current, but the display is still kept.
      currentID = firstNumber(*current, "ManagedSpaceID", "id64");
    }

    DisplaySpaces out{displayID, {}, currentID};
    std::int64_t desktops = 0;
    for (const plist::Value& entry : *spaces->array()) {
      if (!entry.dictionary()) continue;
      std::optional<std::uint64_t> id = firstNumber(entry, "id64", "ManagedSpaceID");
      std::optional<std::uint64_t> type = number(entry.find("type"));
      // Must come before the counters are advanced, so that a rejected entry uses up no desktop
      // number.
      if (!id || !type || (*type != desktopType && *type != fullscreenType)) continue;

      SpaceInfo info;
      info.id = *id;
      if (const plist::Value* uuid = entry.find("uuid"); uuid && uuid->text()) {
        info.uuid = *uuid->text();
      }
      info.displayID = displayID;
      // Needs `uuid` to be settled first: a missing uuid and an empty one both lead to the
      // display-based key.
      info.key = info.uuid.empty() ? mainKey(displayID) : info.uuid;
      info.isCurrent = currentID && *currentID == info.id;
      if (*type == desktopType) {
        info.kind = SpaceKind::desktop;
        info.desktopNumber = ++desktops;
        info.globalNumber = ++globalDesktops;
      } else {
        info.kind = SpaceKind::fullscreen;
        describeFullscreen(entry, info);
      }
      out.spaces.push_back(std::move(info));
    }
    // A display with no accepted entry is left out, so every element of the result holds at least
    // one Space.
    if (!out.spaces.empty()) result.push_back(std::move(out));
  }
  return result;
}

// The pointer is used only during the call; the result owns copies of its strings.
std::vector<DisplaySpaces> parse(const std::optional<plist::Value>& list) {
  return parse(list ? &*list : nullptr);
}

std::vector<SpaceInfo> flattened(const std::vector<DisplaySpaces>& displays) {
  std::vector<SpaceInfo> all;
  for (const DisplaySpaces& display : displays) {
    all.insert(all.end(), display.spaces.begin(), display.spaces.end());
  }
  return all;
}

std::optional<SpaceInfo> space(std::uint64_t id, const std::vector<DisplaySpaces>& displays) {
  for (const DisplaySpaces& display : displays) {
    for (const SpaceInfo& info : display.spaces) {
      if (info.id == id) return info;
    }
  }
  return std::nullopt;
}

// Pairs displays by identifier, not by position, so a reordered display list alone yields no
// arrival.
std::vector<SpaceArrival> arrivals(const std::vector<DisplaySpaces>& from,
                                   const std::vector<DisplaySpaces>& to) {
  std::vector<SpaceArrival> result;
  for (const DisplaySpaces& display : to) {
    const SpaceInfo* now = display.current();
    // Past this check `display.currentID` is known to hold a value, which the comparison below
    // dereferences.
    if (!now) continue;
    auto before = std::find_if(from.begin(), from.end(),
                               [&](const DisplaySpaces& d) { return d.id == display.id; });
    if (before == from.end()) continue;
    // An earlier display without a current id passes on as a change, and its arrival has no
    // `from`.
    if (before->currentID && *before->currentID == *display.currentID) continue;
    // Null also when the old id is not among the Spaces listed then; the arrival is still
    // reported, without `from`.
    const SpaceInfo* previous = before->current();
    result.push_back(
        SpaceArrival{previous ? std::optional<SpaceInfo>(*previous) : std::nullopt, *now});
  }
  return result;
}

}  // namespace SpaceLayout

}  // namespace kelvo

namespace {

// Multiplication binds tighter than `^`, so the seed is scaled before the value is folded in. This
// makes the result depend on the order of the calls.
std::size_t mix(std::size_t seed, std::size_t value) {
  return seed * 1000003u ^ value;
}

}  // namespace

// A field compared by equality may be left out here at the cost of more collisions, but nothing
// that equality ignores may be mixed in, or equal Spaces could hash apart.
std::size_t std::hash<kelvo::SpaceInfo>::operator()(const kelvo::SpaceInfo& s) const noexcept {
  std::size_t h = std::hash<std::uint64_t>{}(s.id);
  h = mix(h, std::hash<std::string>{}(s.uuid));
  h = mix(h, static_cast<std::size_t>(s.kind));
  h = mix(h, std::hash<std::string>{}(s.displayID));
  h = mix(h, std::hash<std::string>{}(s.key));
  h = mix(h, std::hash<std::optional<std::int64_t>>{}(s.desktopNumber));
  h = mix(h, std::hash<std::optional<std::int64_t>>{}(s.globalNumber));
  h = mix(h, std::hash<std::optional<std::string>>{}(s.appName));
  h = mix(h, std::hash<std::optional<std::int32_t>>{}(s.appPID));
  h = mix(h, std::hash<std::optional<std::uint32_t>>{}(s.windowID));
  return mix(h, s.isCurrent ? 1 : 0);
}

std::size_t std::hash<kelvo::DisplaySpaces>::operator()(
    const kelvo::DisplaySpaces& d) const noexcept {
  std::size_t h = std::hash<std::string>{}(d.id);
  for (const kelvo::SpaceInfo& s : d.spaces) h = mix(h, std::hash<kelvo::SpaceInfo>{}(s));
  return mix(h, std::hash<std::optional<std::uint64_t>>{}(d.currentID));
}
