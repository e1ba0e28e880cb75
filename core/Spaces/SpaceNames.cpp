/*
 * Keeps the user's names and workspace links per Space key, converts them to and from JSON, and
 * builds the texts shown for a Space. Names are normalised on the way in, by `setName`; lookups
 * and decoding return what is stored without cleaning it again. The title functions find a name by
 * the Space's key and combine it with, or replace it by, the built-in title.
 */
#include "Spaces/SpaceNames.h"

#include <string>
#include <utility>

#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {

std::optional<std::string> SpaceNameBook::name(std::string_view key) const {
  // The map's default ordering offers no lookup by `string_view`, hence the temporary string.
  auto found = names.find(std::string(key));
  if (found == names.end()) return std::nullopt;
  return found->second;
}

// Setting a name of blanks alone has the same effect as passing none: the entry is erased, so an
// empty name is never stored this way.
void SpaceNameBook::setName(const std::optional<std::string>& name, const std::string& key) {
  std::optional<std::string> cleaned = name ? clean(*name) : std::nullopt;
  if (cleaned) {
    names[key] = std::move(*cleaned);
  } else {
    names.erase(key);
  }
}

std::optional<std::string> SpaceNameBook::clean(std::string_view name) {
  // Controls (a zero-width joiner among them) and line breaks become spaces, scalar by
  // scalar; ill-formed bytes come out as U+FFFD.
  std::string spaced;
  spaced.reserve(name.size());
  // The loop has no step of its own; `nextCodePoint` moves `at` forward past what it read.
  for (std::size_t at = 0; at < name.size();) {
    char32_t c = text::nextCodePoint(name, at);
    // This happens before the text is split into graphemes, so an emoji sequence held together by
    // zero-width joiners comes out as separate emoji with spaces between them.
    text::appendUTF8(spaced, text::isControl(c) || text::isNewline(c) ? U' ' : c);
  }

  // Split into words at every white-space character. A character is one user-perceived
  // character, so a mark that clings to a blank goes with it.
  std::string joined;
  // A space is owed, not written, until another word follows. Leading blanks owe nothing because
  // `joined` is still empty, and trailing ones are never paid: "  a   b " becomes "a b".
  bool pending = false;
  text::forEachGrapheme(spaced, [&](std::string_view cluster) {
    if (text::isWhitespaceOrNewline(text::firstCodePoint(cluster))) {
      pending = !joined.empty();
      return true;
    }
    if (pending) joined.push_back(' ');
    pending = false;
    joined.append(cluster);
    return true;
  });
  if (joined.empty()) return std::nullopt;
  if (text::graphemeCount(joined) <= maxLength) return joined;
  // The cut may fall right after a space: with a word of 31 characters followed by another word,
  // the 32-character prefix ends in the space, and trimming leaves 31.
  return std::string(text::trimWhitespace(text::graphemePrefix(joined, maxLength)));
}

std::optional<uuid::Uuid> SpaceNameBook::workspace(std::string_view key) const {
  auto found = workspaces.find(std::string(key));
  if (found == workspaces.end()) return std::nullopt;
  return found->second;
}

// A Space holds one link at most, so binding again replaces it; the same workspace may be linked
// to several Spaces.
void SpaceNameBook::bind(const std::optional<uuid::Uuid>& id, const std::string& key) {
  if (id) {
    workspaces[key] = *id;
  } else {
    workspaces.erase(key);
  }
}

void SpaceNameBook::prune(const std::set<uuid::Uuid>& existing) {
  // An empty `existing` removes every link, so the caller must pass the full set of workspaces,
  // not one that is still loading.
  std::erase_if(workspaces, [&](const auto& link) { return !existing.contains(link.second); });
}

std::string encodeSpaceNameBook(const SpaceNameBook& book) {
  recordjson::Out out = recordjson::Out::object();
  // Created as an object even when the book has no names, because decoding requires both keys to
  // be present and to hold objects.
  recordjson::Out names = recordjson::Out::object();
  for (const auto& [key, name] : book.names) names[key] = name;
  recordjson::Out workspaces = recordjson::Out::object();
  for (const auto& [key, id] : book.workspaces) workspaces[key] = id.text();
  out["names"] = std::move(names);
  out["workspaces"] = std::move(workspaces);
  return recordjson::encode(out);
}

std::optional<SpaceNameBook> decodeSpaceNameBook(std::string_view text) {
  return recordjson::decode<SpaceNameBook>(
             text, {},
             [](const recordjson::In& document) {
               recordjson::requireObject(document);
               SpaceNameBook book;
               const recordjson::In& names =
                   recordjson::requireObject(recordjson::required(document, "names"));
               for (const auto& [key, name] : names.items()) {
                 book.names[key] = recordjson::readString(name);
               }
               const recordjson::In& workspaces =
                   recordjson::requireObject(recordjson::required(document, "workspaces"));
               for (const auto& [key, id] : workspaces.items()) {
                 auto parsed = uuid::Uuid::parse(recordjson::readString(id));
                 if (!parsed) {
                   throw recordjson::DecodeError(
                       recordjson::ErrorKind::dataCorrupted,
                       "Attempted to decode UUID from invalid UUID string.");
                 }
                 book.workspaces[key] = *parsed;
               }
               return book;
             })
      .value;
}

namespace SpaceTitles {

namespace {

// Null means the Space has no name. The pointer refers into `book` and avoids a copy, so it lasts
// only as long as that entry.
const std::string* userName(const SpaceInfo& space, const SpaceNameBook& book) {
  auto found = book.names.find(space.key);
  return found == book.names.end() ? nullptr : &found->second;
}

}  // namespace

std::string base(const SpaceInfo& space) {
  // The kind alone decides which fields are read; a desktop's title ignores any `appName`.
  if (space.kind == SpaceKind::fullscreen) return space.appName.value_or("Full Screen");
  return "Desktop " + std::to_string(space.desktopNumber.value_or(1));
}

std::string title(const SpaceInfo& space, const SpaceNameBook& book) {
  const std::string* name = userName(space, book);
  return name ? *name : base(space);
}

SpaceHud hud(const SpaceInfo& space, const SpaceNameBook& book) {
  // The user's name takes the first line and pushes the built-in title to the second, so the
  // desktop's number stays visible.
  if (const std::string* name = userName(space, book)) return SpaceHud{*name, base(space)};
  std::optional<std::string> secondary;
  if (space.kind == SpaceKind::fullscreen) secondary = "Full Screen";
  return SpaceHud{base(space), secondary};
}

// The built-in title comes first here, unlike in `hud`: desktop 2 named "Mail" gives "Desktop 2 —
// Mail".
std::string label(const SpaceInfo& space, const SpaceNameBook& book) {
  const std::string* name = userName(space, book);
  return name ? base(space) + " \u2014 " + *name : base(space);
}

}  // namespace SpaceTitles

}  // namespace kelvo
