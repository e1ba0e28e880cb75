// Three small Finder tools: the kinds of new file with their starting text and a free name,
// client tags over a selection, and the terminal or editor a folder opens in.
//
// Pure functions over plain values: nothing is kept between calls, and any thread may call
// them at the same time. The desktop program reads the Finder's state and carries out the
// answers.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// One kind of new file. `id` is also the extension of the new file.
struct FileTemplate {
  std::string id;
  std::string title;
  std::string base;      // the file name without extension
  std::string contents;  // the text written into the new file
  std::string symbol;    // the system symbol image shown beside the title

  const std::string& ext() const { return id; }
  bool operator==(const FileTemplate&) const = default;
};

namespace FileTemplates {

// Text, Markdown, Swift and JSON, in that order.
const std::vector<FileTemplate>& all();

// The template whose id equals `id` lower-cased ("MD" finds Markdown), or nothing. ("template"
// itself is a keyword.)
std::optional<FileTemplate> templateWithID(std::string_view id);

// The first free name for a new file of `fileTemplate` among `existing` (compared without
// regard to case): "untitled.txt", else "untitled 2.txt", "untitled 3.txt", …
std::string fileName(const FileTemplate& fileTemplate, const std::set<std::string>& existing);

}  // namespace FileTemplates

// How many of the selected files carry a tag.
enum class TagCoverage { none, some, all };

// A selection's tags: one list of tag names per selected file, in selection order. Two tags
// are one tag when they are equal without regard to case ("Acme", "acme", "ACME").
using SelectionTags = std::vector<std::vector<std::string>>;

struct TagToggle {
  bool added = false;
  SelectionTags tags;
  bool operator==(const TagToggle&) const = default;
};

namespace ClientTags {

// `none` for an empty selection or when no file carries `tag`, `all` when every file does.
TagCoverage coverage(const SelectionTags& tags, std::string_view tag);

// When every file carries `tag`, every form of it is removed from every file (`added`
// false); otherwise `tag`, as written, is appended to each file that lacks it (`added`
// true). An empty selection gives `added` true and no lists.
TagToggle toggle(const SelectionTags& tags, std::string_view tag);

// Each file's list with each of `newTags`, in order, appended unless the list (as it has
// grown so far) holds it already; present tags keep their place and case.
SelectionTags add(const SelectionTags& tags, const std::vector<std::string>& newTags);

}  // namespace ClientTags

// An app a folder can be opened in. Ordered by name, then bundle id.
struct KnownApp {
  std::string name;
  std::string bundleID;

  const std::string& id() const { return bundleID; }
  bool operator==(const KnownApp&) const = default;
  auto operator<=>(const KnownApp&) const = default;
};

namespace OpenHereApps {

// The known terminals and editors, in order of preference.
const std::vector<KnownApp>& terminals();
const std::vector<KnownApp>& editors();

// The app of `apps` whose bundle id is `preferred` when that one is installed, else the
// first app of `apps` that is installed, else nothing. `installed` holds bundle ids.
std::optional<KnownApp> pick(const std::optional<std::string>& preferred,
                             const std::set<std::string>& installed,
                             const std::vector<KnownApp>& apps);

}  // namespace OpenHereApps

}  // namespace kelvo

// Known apps hash by name, then bundle id, so they can key sets and maps.
template <>
struct std::hash<kelvo::KnownApp> {
  std::size_t operator()(const kelvo::KnownApp& app) const noexcept;
};
