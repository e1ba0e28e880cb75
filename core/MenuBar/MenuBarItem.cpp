/*
 * Names the sections, builds item ids and display names, edits the three id lists of an
 * arrangement, and converts items and arrangements to and from JSON. `allSections` fixes the order
 * shown, hidden, always hidden, which the name lookup and `MenuBarArrangement`'s `section` and
 * `move` walk; `all` lists the ids in the reverse order, as they lie on the bar. `toString` and
 * `sectionFromString` are inverses, and the reading functions expect the same keys that the
 * `toJSON` functions write.
 */
#include "MenuBar/MenuBarItem.h"

#include <algorithm>

#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {

namespace menubar {

// These names end up in saved profiles and `sectionFromString` compares against them, so changing
// one makes older text unreadable.
std::string_view toString(MenuBarSection section) {
  switch (section) {
    case MenuBarSection::shown:
      return "shown";
    case MenuBarSection::hidden:
      return "hidden";
    case MenuBarSection::alwaysHidden:
      return "alwaysHidden";
  }
  // Reached only by a value outside the enumeration, such as one made by a cast.
  return "shown";
}

std::optional<MenuBarSection> sectionFromString(std::string_view text) {
  for (MenuBarSection section : allSections()) {
    // The match is exact and case-sensitive: "hidden" is found, the title "Hidden" is not.
    if (toString(section) == text) return section;
  }
  return std::nullopt;
}

std::string_view title(MenuBarSection section) {
  switch (section) {
    case MenuBarSection::shown:
      return "Shown";
    case MenuBarSection::hidden:
      return "Hidden";
    case MenuBarSection::alwaysHidden:
      return "Always hidden";
  }
  return "Shown";
}

// A section left out of this list could not be read back from its name, nor found or cleared by an
// arrangement.
std::vector<MenuBarSection> allSections() {
  return {MenuBarSection::shown, MenuBarSection::hidden, MenuBarSection::alwaysHidden};
}

}  // namespace menubar

// For the bundle "com.example.app", the identifier "main" gives "com.example.app:main", and no
// identifier at index 2 gives "com.example.app#2". The second form stays the same only while the
// caller passes the same index.
std::string MenuBarItem::makeID(std::string_view bundleID,
                                const std::optional<std::string>& identifier, std::int64_t index) {
  if (identifier && !identifier->empty()) return std::string(bundleID) + ":" + *identifier;
  return std::string(bundleID) + "#" + std::to_string(index);
}

bool MenuBarItem::isImmovable(const std::optional<std::string>& identifier) {
  return identifier && (*identifier == "com.apple.menuextra.clock" ||
                        *identifier == "com.apple.menuextra.controlcenter");
}

// Empty pieces are skipped: ",,Wi-Fi, on" gives "Wi-Fi", since the commas at 0 and 1 enclose
// nothing and the piece from 2 to 7 is the first with text.
std::string MenuBarItem::displayName() const {
  if (!label) return appName;
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(*label);
  if (trimmed.empty()) return appName;
  std::size_t start = 0;
  while (start < trimmed.size()) {
    std::size_t comma = trimmed.find(',', start);
    // The last piece has no comma after it, so the end of the text closes it.
    if (comma == std::string_view::npos) comma = trimmed.size();
    if (comma > start) return std::string(trimmed.substr(start, comma - start));
    start = comma + 1;
  }
  // Only a label made of nothing but commas gets here, and it is returned as it stands.
  return std::string(trimmed);
}

std::string toJSON(const MenuBarItem& item) {
  recordjson::Out out = recordjson::Out::object();
  out["id"] = item.id;
  out["bundleID"] = item.bundleID;
  out["appName"] = item.appName;
  recordjson::putOptional(out, "label", item.label);
  out["frame"] = recordjson::writeRect(item.frame);
  out["pid"] = item.pid;
  recordjson::putOptional(out, "windowID", item.windowID);
  out["isSystem"] = item.isSystem;
  out["isMovable"] = item.isMovable;
  return recordjson::encode(out);
}

// The label and the window id may be missing; the other keys are required. The id is taken as
// stored and not rebuilt with `makeID`.
std::optional<MenuBarItem> menuBarItemFromJSON(std::string_view text) {
  auto decoded = recordjson::decode<MenuBarItem>(text, {}, [](const recordjson::In& document) {
    using namespace recordjson;
    const In& object = requireObject(document);
    MenuBarItem item;
    item.id = requiredString(object, "id");
    item.bundleID = requiredString(object, "bundleID");
    item.appName = requiredString(object, "appName");
    item.label = optionalString(object, "label");
    item.frame = readRect(required(object, "frame"));
    item.pid = readInteger<std::int32_t>(required(object, "pid"));
    if (const In* window = recordjson::optional(object, "windowID")) {
      item.windowID = readInteger<std::uint32_t>(*window);
    }
    item.isSystem = readBool(required(object, "isSystem"));
    item.isMovable = readBool(required(object, "isMovable"));
    return item;
  });
  return std::move(decoded.value);
}

std::vector<std::string>& MenuBarArrangement::operator[](MenuBarSection section) {
  switch (section) {
    case MenuBarSection::hidden:
      return hidden;
    case MenuBarSection::alwaysHidden:
      return alwaysHidden;
    case MenuBarSection::shown:
      break;
  }
  return shown;
}

const std::vector<std::string>& MenuBarArrangement::operator[](MenuBarSection section) const {
  // The other overload only selects a list and writes nothing, and its result goes out as const
  // again, so the cast changes nothing in the object.
  return const_cast<MenuBarArrangement&>(*this)[section];
}

std::vector<std::string> MenuBarArrangement::all() const {
  std::vector<std::string> result = alwaysHidden;
  result.insert(result.end(), hidden.begin(), hidden.end());
  result.insert(result.end(), shown.begin(), shown.end());
  return result;
}

std::optional<MenuBarSection> MenuBarArrangement::section(std::string_view id) const {
  for (MenuBarSection section : menubar::allSections()) {
    const auto& list = (*this)[section];
    if (std::find(list.begin(), list.end(), id) != list.end()) return section;
  }
  return std::nullopt;
}

// Erasing comes first, so the position refers to the list without `id`: moving a to position 1 in
// [a, b, c] gives [b, a, c], and position 9 gives [b, c, a]. An id not listed yet is simply
// inserted. `id` must not refer to a string inside these lists, because the erasing would change
// it before the insertion.
void MenuBarArrangement::move(const std::string& id, MenuBarSection to,
                              std::optional<std::int64_t> position) {
  for (MenuBarSection section : menubar::allSections()) std::erase((*this)[section], id);
  auto& list = (*this)[to];
  const auto size = static_cast<std::int64_t>(list.size());
  const std::int64_t at = position ? std::clamp<std::int64_t>(*position, 0, size) : size;
  list.insert(list.begin() + at, id);
}

std::string toJSON(const MenuBarArrangement& arrangement) {
  recordjson::Out out = recordjson::Out::object();
  out["shown"] = arrangement.shown;
  out["hidden"] = arrangement.hidden;
  out["alwaysHidden"] = arrangement.alwaysHidden;
  return recordjson::encode(out);
}

namespace {
std::vector<std::string> readIDs(const recordjson::In& value) {
  std::vector<std::string> ids;
  for (const auto& each : recordjson::requireArray(value))
    ids.push_back(recordjson::readString(each));
  return ids;
}
}  // namespace

std::optional<MenuBarArrangement> menuBarArrangementFromJSON(std::string_view text) {
  auto decoded =
      recordjson::decode<MenuBarArrangement>(text, {}, [](const recordjson::In& document) {
        const auto& object = recordjson::requireObject(document);
        // The values are matched to the fields by position, so their order must follow the
        // declaration of `MenuBarArrangement`; swapped fields would still compile and exchange the
        // lists.
        return MenuBarArrangement{readIDs(recordjson::required(object, "shown")),
                                  readIDs(recordjson::required(object, "hidden")),
                                  readIDs(recordjson::required(object, "alwaysHidden"))};
      });
  return std::move(decoded.value);
}

}  // namespace kelvo
