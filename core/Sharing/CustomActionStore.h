// The user's own AI actions, kept in one JSON file.
//
// The store owns one file path and the list read from it at creation (and again only when a
// save needs it). Every `add` and `remove` rewrites the whole file through the ordered writer
// of every JSON store (`files::OrderedFile`): atomically with mode 0600, in a folder created
// 0700 when missing.
// Each save's outcome is kept (`lastSave`, and `remove` returns it): when the file does not
// hold the change (a read-only folder, a file that could not be read or is another user's, no
// lock), the list in memory stays as changed and goes with the next save that succeeds, and
// the desktop program shows that the actions could not be saved. Once the file can be read
// again (or another process's save found since is read), the next change reads it and makes
// this run's unsaved adds and removals again on what it holds: an action another process
// changed since is not removed, and one it added under the id of an unsaved add keeps that id
// (the add takes the next free one) (`files::UnwrittenChanges`). It has no lock: its callers
// serialise the calls on one store.
//
// Reading is lenient and never writes: a missing, oversized (over 2 MiB), unreadable or
// undecodable file reads as an empty list, and so does a symbolic link. A regular file that
// was read but could not be decoded is not destroyed by the next save: it is first moved
// aside to "<name>.corrupt-<UTC time>"; one that could not be opened or read stays, and saves
// fail until it can be read again. A path that is not a regular file reads as empty and is
// never moved; saving then fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ClaudeActions.h"
#include "Platform/OrderedFile.h"
#include "Platform/UnwrittenChanges.h"
#include "Sharing/SharedAction.h"

namespace kelvo {

class CustomActionStore {
 public:
  static constexpr std::uint64_t maxFileBytes = 2 * 1024 * 1024;
  static constexpr std::size_t maxSlugCharacters = 40;

  struct Stored {
    std::string id;
    std::string title;
    std::string prompt;
    std::string outputFormat;         // a raw value of ActionOutputFormat, as stored
    std::vector<std::string> inputs;  // raw values of AIInputKind, as stored
    std::string icon;
    std::optional<std::string> hotkeySuggestion;
    std::vector<std::string> keywords;
    double addedAt = 0;  // seconds since 1970 (the file keeps seconds since 2001)
    std::optional<std::string> origin;
    bool operator==(const Stored&) const = default;

    // An unknown format reads as plain; unknown input kinds are dropped.
    SharedAction shared() const;
    // Inputs default to text when none remain; the instruction carries the format sentence.
    AIAction aiAction() const;
  };

  // Throws `files::FileInUseError` when another process has the file open.
  explicit CustomActionStore(std::string path);
  CustomActionStore(const CustomActionStore&) = delete;
  CustomActionStore& operator=(const CustomActionStore&) = delete;

  const std::string& path() const { return *file_.path(); }
  const std::vector<Stored>& actions() const { return actions_; }
  std::vector<AIAction> aiActions() const;

  // Stores `action` under a fresh "custom-" id, saves, and returns the record; `lastSave`
  // says whether the file holds it.
  Stored add(const SharedAction& action, const std::optional<std::string>& origin, double now);
  // Drops every record with `id` and saves, also when nothing matched; true when the file now
  // holds the list. `now` names the moved-aside copy of an unreadable file.
  bool remove(const std::string& id, double now);
  // Whether the last save (of `add` or `remove`) reached the disk; nothing before the first.
  std::optional<bool> lastSave() const { return lastSave_; }

  // The file's bytes for `actions` (a compact JSON array), and the lenient reading of them.
  static std::string encode(const std::vector<Stored>& actions);
  static std::optional<std::vector<Stored>> decode(std::string_view bytes);

 private:
  // Makes the change on the list and writes it; whether the file holds it.
  bool change(std::function<void(std::vector<Stored>&)> change, double now);

  files::OrderedFile file_;
  files::UnwrittenChanges<std::vector<Stored>> changes_;
  std::vector<Stored> actions_;
  std::optional<bool> lastSave_;
};

}  // namespace kelvo
