// The only way the assistant removes files: each item is judged by the path-safety check
// against the cleanup's scope, then moved to the Trash, never deleted.
//
// `SafeTrash::trash` runs on the caller's thread, one item after another; nothing is
// shared. `SystemTrasher` keeps no mutable state and may be used from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Health/CleanupSafety.h"
#include "Platform/Calendar.h"

namespace kelvo {

// What one move did: moved (with where the item now lies, when known) or the error's text.
struct TrashAttempt {
  bool moved = false;
  std::optional<std::string> location;
  std::string error;
  bool operator==(const TrashAttempt&) const = default;
};

class FileTrasher {
 public:
  virtual ~FileTrasher() = default;
  // Moves the item at `path` to the Trash from the very folder the check resolved.
  virtual TrashAttempt trash(const std::string& path, const CheckedParent& parent) = 0;
};

// The freedesktop.org Trash: the home trash under the data folder, or a trash at the top of
// the item's own file system. The item (a link itself, never its target) is renamed into
// "files/" without replacing anything; nothing is ever copied or deleted.
class SystemTrasher final : public FileTrasher {
 public:
  // `now` gives the deletion time, written in `zone`; `homeTrash` is the home trash folder
  // (by default the data folder's "Trash").
  SystemTrasher(std::function<double()> now, calendar::TimeZone zone, std::string homeTrash = {});
  TrashAttempt trash(const std::string& path, const CheckedParent& parent) override;

  // The ".trashinfo" text for an item once at `originalPath` (already in the form the
  // trash wants: absolute, or relative to the top of its file system), deleted at `when`.
  static std::string trashInfo(const std::string& originalPath, double when,
                               const calendar::TimeZone& zone);

 private:
  std::function<double()> now_;
  calendar::TimeZone zone_;
  std::string homeTrash_;
};

struct TrashReport {
  std::vector<std::string> moved;
  std::int64_t bytes = 0;
  std::map<std::string, std::string> refused;
  std::map<std::string, std::string> failed;
  std::string summary() const;
  bool operator==(const TrashReport&) const = default;
};

struct TrashItem {
  std::string url;
  std::int64_t size = 0;
};

struct SafeTrash {
  static TrashReport trash(const std::vector<TrashItem>& items, const CleanupScope& scope,
                           const std::string& home, FileTrasher& trasher,
                           const files::FileSystem& fileSystem, const QuarantineSource& quarantine);
};

}  // namespace kelvo
