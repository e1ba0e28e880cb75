// The user's saved workspaces and the rules that apply them, kept in one JSON file, the
// workspace file: read when the store is made (and again only when a save needs it), held
// whole in memory, and written whole again after every change.
//
// The file goes through the ordered writer every JSON store shares (`files::OrderedFile`): a
// folder it makes gets mode 0700, the file is written atomically and is 0600 from its first
// byte. Reading is lenient and never writes, but what exists and could not be used (a file that
// does not decode, or is over `maxFileBytes`, checked before reading) is moved aside to
// "<name>.corrupt-<UTC yyyyMMdd'T'HHmmss>" before the first save replaces it; while that move
// fails nothing is written. A file that cannot be opened or read stays, and saves fail until
// it can be read again. An empty file reads as empty and, holding nothing to
// keep, is simply replaced. Anything at the path that is not a regular file (a
// folder, a FIFO, a link) reads as empty and is never moved aside; a save renames over a FIFO
// or a link and fails on a folder.
//
// Every change ends with `save`, which says whether the file now holds the contents; the
// store keeps that outcome readable (`lastSave`), and a change that could not be written stays
// in memory for the next save. Once the file can be read again (or another process's save
// found since is read), the next save reads it and makes this run's unsaved changes again on
// what it holds, each by the workspace's or the rule's id: one another process changed,
// removed or added since keeps that process's change (`files::UnwrittenChanges`). The store takes
// no lock: its callers serialise every use of one store, reads included. Within one process, stores
// on the same file share the file's lock; another process that has the file open makes the
// constructor throw `files::FileInUseError`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"
#include "Platform/OrderedFile.h"
#include "Platform/UnwrittenChanges.h"
#include "Platform/Uuid.h"
#include "Workspaces/Workspace.h"
#include "Workspaces/WorkspaceRule.h"

namespace kelvo {

class WorkspaceStore final {
 public:
  // Larger files are neither read nor written.
  static constexpr std::uint64_t maxFileBytes = std::uint64_t{256} << 20;

  struct Contents {
    // Kept as read and written back unchanged.
    std::int64_t version = 1;
    // The user's order: slot n is the n-th workspace.
    std::vector<Workspace> workspaces;
    // In the order they were made.
    std::vector<WorkspaceRule> rules;

    Contents() = default;
    Contents(std::vector<Workspace> workspaces, std::vector<WorkspaceRule> rules)
        : workspaces(std::move(workspaces)), rules(std::move(rules)) {}
    bool operator==(const Contents&) const = default;
  };

  // Reads the file at `path`; `clock` (seconds since 1970, the system clock when empty) gives
  // the moment a workspace without "createdAt" reads with and names a moved-aside copy.
  // `maxBytes` is the cap on the file, `maxFileBytes` but for tests.
  explicit WorkspaceStore(std::string path, files::OrderedFile::Clock clock = {},
                          std::uint64_t maxBytes = maxFileBytes);
  WorkspaceStore(const WorkspaceStore&) = delete;
  WorkspaceStore& operator=(const WorkspaceStore&) = delete;

  const std::string& url() const { return *file_.path(); }
  const Contents& contents() const { return contents_; }
  const std::vector<Workspace>& workspaces() const { return contents_.workspaces; }
  const std::vector<WorkspaceRule>& rules() const { return contents_.rules; }

  // Appends the workspace under a unique name (its id is not checked) and saves; the
  // workspace as stored.
  Workspace add(Workspace workspace);
  // Puts the captured desk into the workspace `id`, keeping its id, name, `createdAt` and
  // parts, with `updatedAt` set to `date`, in the same place; saves. Nothing for an unknown id.
  void update(const uuid::Uuid& id, const Workspace& captured, Date date);
  // Runs `edit` on the first workspace `id` and saves; nothing else changes (not `updatedAt`,
  // not the name's uniqueness). Nothing for an unknown id.
  void modify(const uuid::Uuid& id, const std::function<void(Workspace&)>& edit);
  // Gives the first workspace `id` the unique form of the trimmed name (its own name in
  // another case is allowed) and saves. Nothing for a blank name or an unknown id.
  void rename(const uuid::Uuid& id, std::string_view name);
  // Removes every workspace `id` and every rule for it; saves even when nothing matched.
  void remove(const uuid::Uuid& id);
  // Moves the first workspace `id` by `offset` places, clamped to the list's ends; saves when
  // its place changes.
  void move(const uuid::Uuid& id, std::int64_t offset);

  // The first workspace `id`.
  std::optional<Workspace> workspace(const uuid::Uuid& id) const;
  // The first workspace whose name equals `named` ignoring case and accents (not trimmed).
  // Unique naming does not ignore accents: "Café" and "Cafe" may both be stored, and this
  // finds the first.
  std::optional<Workspace> workspace(std::string_view named) const;
  // The workspace in slot 1 to 9 (slot 1 is the first); nothing for any other slot or one past
  // the list's end.
  std::optional<Workspace> workspace(std::int64_t slot) const;

  // The rules for workspace `id`, in stored order.
  std::vector<WorkspaceRule> rules(const uuid::Uuid& id) const;
  // On: enables the rule of that trigger for `id` and gives it the workspace's display keys,
  // or appends a new one when there is none and the workspace exists. Off: removes it. Saves
  // in every case.
  void setRule(WorkspaceRule::Trigger trigger, const uuid::Uuid& id, bool enabled);
  // Some enabled rule of that trigger for `id`.
  bool hasRule(WorkspaceRule::Trigger trigger, const uuid::Uuid& id) const;

  // `proposed` trimmed ("Workspace" when blank), or with " 2", " 3" ... added, the first form
  // whose lower-cased text no other workspace (but `excluding`) has. Accents count.
  std::string uniqueName(std::string_view proposed,
                         const std::optional<uuid::Uuid>& excluding = std::nullopt) const;

  // Writes the contents; true when the file now holds them. Refuses (false) contents that
  // cannot be encoded or whose text is over the cap, which the next load would refuse.
  bool save();
  // The outcome of the last save; nothing before the first.
  std::optional<bool> lastSave() const { return lastSave_; }

  // The file's text (pretty, keys sorted at every level, dates as seconds since 2001); nothing
  // when a number in it is not finite.
  static std::optional<std::string> encode(const Contents& contents);
  // The contents of the file's text, read leniently (see Workspace.h); nothing when any
  // present value, or any one workspace or rule, is wrong, or the text is over `maxBytes`.
  static std::optional<Contents> decode(std::string_view text, Date now,
                                        std::uint64_t maxBytes = maxFileBytes);

 private:
  static Workspace* find(Contents& contents, const uuid::Uuid& id);
  static std::string uniqueName(const Contents& contents, std::string_view proposed,
                                const std::optional<uuid::Uuid>& excluding);
  // Makes the change on the contents (none: saves them as they are) and writes them.
  bool change(std::function<void(Contents&)> change);

  files::OrderedFile file_;
  const std::uint64_t maxBytes_;
  files::UnwrittenChanges<Contents> changes_;
  Contents contents_;
  std::optional<bool> lastSave_;
};

}  // namespace kelvo
