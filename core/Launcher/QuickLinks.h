// Quick links: a keyword bound to a web address template, so that typing "g cats" in the
// launcher opens a search for cats. The record, the filling of a template into a checked
// address, the matching of typed text, the built-in list, and the store of the user's list.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Launcher/LauncherFiles.h"
#include "Platform/Calendar.h"
#include "Platform/UnwrittenChanges.h"

namespace kelvo {

struct QuickLink {
  std::string id;
  std::string name;
  std::string keyword;  // compared without regard to case
  // The address template ("template" is a C++ keyword): "{query}", "{Query}", "{raw}" and
  // "{clipboard}" are filled in.
  std::string templateText;
  std::string icon;
  std::optional<std::string> openWith;  // stored and compared, not interpreted here
  bool isFallback = false;              // stored and compared, not interpreted here

  bool operator==(const QuickLink&) const = default;

  // True when the template holds "{query}" or "{Query}".
  bool takesQuery() const;
  // The filled template when it parses as an absolute address whose scheme is none of "file",
  // "javascript" and "data" (in any case); the text itself, never a re-serialised form.
  std::optional<std::string> url(std::string_view query,
                                 const std::optional<std::string>& clipboard) const;

  // The first link whose keyword equals the typed text's first word (case ignored), with the
  // rest after the first space, unchanged, as its query.
  static std::optional<struct QuickLinkMatch> match(std::string_view text,
                                                    const std::vector<QuickLink>& links);

  // The seventeen built-in links, web search first.
  static const std::vector<QuickLink>& defaults();
};

struct QuickLinkMatch {
  QuickLink link;
  std::string query;
  bool operator==(const QuickLinkMatch&) const = default;
};

// The file form: an array of objects with sorted keys ("openWith" left out when absent);
// every other key is required.
std::optional<std::string> encodeQuickLinks(const std::vector<QuickLink>& links);
std::optional<std::vector<QuickLink>> decodeQuickLinks(std::string_view json);

class QuickLinkStore {
 public:
  using Clock = LauncherFiles::Clock;

  // Reads the file (again only when a save needs it); a missing or undecodable file gives the
  // built-in list, and an undecodable one is moved aside before the first save replaces it.
  // Throws `files::FileInUseError` when another process has the file open.
  explicit QuickLinkStore(std::string path, Clock clock = {});

  std::vector<QuickLink> links() const;
  // Each change writes the file and says whether the file now holds it (or a later change).
  // When it does not (a read-only folder, a file that could not be read or is another user's,
  // no lock), the change stays in memory and goes with the next save that succeeds, and the
  // desktop program shows that the quick links could not be saved. Once the file can be read
  // again (or another process's save found since is read), the next change reads it and makes
  // this run's unsaved changes again on what it holds, link by link (by id): a link another
  // process changed, removed or added since keeps that process's change, and a whole list
  // saved on the built-in list a failed read left gives way to the file's links, keeping its
  // order (`files::UnwrittenChanges`).
  bool save(std::vector<QuickLink> links);
  // Replaces the link with the same id in its place, or appends it.
  bool upsert(const QuickLink& link);
  // Removes every link with that id, and saves also when there was none.
  bool remove(std::string_view id);
  bool resetToDefaults();

 private:
  using Change = files::UnwrittenChanges<std::vector<QuickLink>>::Change;
  // Makes the change `makeChange` gives for the list shown now, then writes the file.
  bool change(std::function<Change(const std::vector<QuickLink>& shown)> makeChange);

  Clock clock_;
  mutable std::mutex mutex_;
  LauncherFiles::File file_;
  files::UnwrittenChanges<std::vector<QuickLink>> changes_;
  std::vector<QuickLink> cached_;
};

}  // namespace kelvo
