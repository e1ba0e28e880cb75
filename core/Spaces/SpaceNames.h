// The user's names of Spaces and the workspaces tied to them (`SpaceNameBook`), and the texts
// shown for a Space (`SpaceTitles`): its title, the two lines of the Space indicator and a
// one-line label for menus.
//
// Both are keyed by the stable Space key (`SpaceInfo::key`). The desktop program keeps the book
// in a JSON file of its choosing and serialises its use; plain values and pure functions, safe
// from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Platform/Uuid.h"
#include "Spaces/SpaceLayout.h"

namespace kelvo {

struct SpaceNameBook {
  // The longest name, in user-perceived characters, that the book stores.
  static constexpr std::size_t maxLength = 32;

  // Space key to the user's name of that Space.
  std::map<std::string, std::string> names;
  // Space key to the id of the workspace linked to that Space.
  std::map<std::string, uuid::Uuid> workspaces;

  std::optional<std::string> name(std::string_view key) const;
  // Stores the cleaned name; none, or a name that cleans to nothing, removes the key's name.
  void setName(const std::optional<std::string>& name, const std::string& key);
  // Control characters (Cc, Cf) and line breaks become spaces, runs of white space one space,
  // the ends are trimmed, and a name longer than `maxLength` characters is cut to them (and
  // trimmed again, so it never ends in a space). None when nothing is left.
  static std::optional<std::string> clean(std::string_view name);

  std::optional<uuid::Uuid> workspace(std::string_view key) const;
  // Links the workspace to the Space, or removes the link when `id` is none.
  void bind(const std::optional<uuid::Uuid>& id, const std::string& key);
  // Keeps only the links to workspaces in `existing`; names are untouched.
  void prune(const std::set<uuid::Uuid>& existing);

  bool operator==(const SpaceNameBook&) const = default;
};

// The JSON form: {"names": {key: name}, "workspaces": {key: UUID}}, ids in upper case.
std::string encodeSpaceNameBook(const SpaceNameBook& book);
// Both keys are required; a value of the wrong type, or a workspace id that is not a UUID,
// fails the whole book. Stored names are taken as they are.
std::optional<SpaceNameBook> decodeSpaceNameBook(std::string_view text);

// The two lines of the Space indicator.
struct SpaceHud {
  std::string primary;
  std::optional<std::string> secondary;
  bool operator==(const SpaceHud&) const = default;
};

namespace SpaceTitles {

// The built-in title: the app names of a full-screen Space ("Full Screen" without any), or
// "Desktop " and the desktop's number (1 when it has none).
std::string base(const SpaceInfo& space);
// The user's name when there is one, otherwise `base`.
std::string title(const SpaceInfo& space, const SpaceNameBook& book);
// Named: the name over `base`. Unnamed: `base`, over "Full Screen" for a full-screen Space.
SpaceHud hud(const SpaceInfo& space, const SpaceNameBook& book);
// Named: `base`, " — " and the name. Unnamed: `base`.
std::string label(const SpaceInfo& space, const SpaceNameBook& book);

}  // namespace SpaceTitles

}  // namespace kelvo
