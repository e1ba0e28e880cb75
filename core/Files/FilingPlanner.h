// The last decision of download tidying: whether a settled, classified download is moved,
// renamed, both, or opened as an installer, and the exact path it ends up at; the folders that
// must be made first; and the short route of a folder shown to the user.
//
// The planner never touches the disk: the caller's `exists` test is its only view of it, asked
// synchronously on the caller's thread. A plan therefore holds only for the disk that `exists`
// saw: whoever carries it out must never replace a target that appeared since (on Linux,
// `renameat2` with `RENAME_NOREPLACE`, or `link` then `unlink`), and plans again when the move
// is refused. Paths are absolute path texts (a file URL is its path here), compared in their
// lexically standardised form: "." and ".." resolved, links not followed, letter case kept.
// Pure functions and plain values, safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Files/DownloadFiles.h"
#include "Files/FilingRules.h"
#include "Files/FilingTokens.h"
#include "Platform/Calendar.h"

namespace kelvo {

struct FilingPlan {
  enum class Action {
    move,           // to another folder under the same file name
    rename,         // a new name in the folder it is in
    moveAndRename,  // to another folder under a new name
    openInstaller,  // left where it is and opened
  };

  std::string source;
  std::string target;  // the same as `source` for `openInstaller`
  Action action = Action::move;
  DownloadKind kind = DownloadKind::other;

  FilingPlan(std::string source, std::string target, Action action, DownloadKind kind)
      : source(std::move(source)), target(std::move(target)), action(action), kind(kind) {}

  bool renames() const { return action == Action::rename || action == Action::moveAndRename; }
  bool moves() const { return action == Action::move || action == Action::moveAndRename; }

  // The route of the folder that holds `target`.
  std::vector<std::string> route(std::string_view home) const;

  // The breadcrumb of `folder` for display: the folder names below `home` (a leading
  // "Documents" or "Desktop" dropped when more follow, at most the last three), or, for home
  // itself and folders outside it, the folder's last path component alone.
  static std::vector<std::string> route(std::string_view folder, std::string_view home);

  bool operator==(const FilingPlan&) const = default;
};

// The stored name of an action, "move" ... "openInstaller".
std::string_view toString(FilingPlan::Action action);
// The action of an exact stored name; nothing for any other text ("Move" is none).
std::optional<FilingPlan::Action> filingActionFromString(std::string_view raw);

namespace FilingPlanner {

using Exists = std::function<bool(const std::string& path)>;

// The plan for the download at `source`, or nothing when there is nothing to do or nothing
// allowed: no rule, a disabled rule or one of another kind; a destination that FilingSafety
// refuses; no change; or a source or target path that is not valid UTF-8 (the journal stores
// paths as JSON text, which cannot carry such bytes, so such a download stays untouched).
// Targets are free names by `CollisionResolver::availableURL` in the destination folder; when
// every numbered name up to its limit is taken the target carries a random suffix.
std::optional<FilingPlan> plan(const std::string& source, DownloadKind kind,
                               const std::optional<FilingRule>& rule,
                               const std::optional<std::string>& cleanBase,
                               const FilingTokens& tokens, std::string_view home,
                               const calendar::TimeZone& timeZone, const Exists& exists);

// The folders missing on the way to `folder`, outermost first: walking up from the folder
// while `exists` says no, stopping at the first that exists or at "/" (never asked about).
std::vector<std::string> missingFolders(const std::string& folder, const Exists& exists);

}  // namespace FilingPlanner

}  // namespace kelvo
