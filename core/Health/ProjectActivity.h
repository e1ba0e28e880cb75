// When a project folder was last worked on, read from the file system, and the process-wide
// place where the desktop program installs the source the rest of the system asks.
//
// `FileSystemProjectActivity` keeps no state and is safe from any thread. `ProjectActivity`
// guards the installed source with one lock; a reader gets the source itself (shared) and
// asks it after the lock is released, so sources must be safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Health/ProjectActivitySource.h"
#include "Platform/FileSystem.h"

namespace kelvo {

// The later of the newest version-control file (".git/index", ".git/HEAD", ".git/FETCH_HEAD")
// and the newest direct entry of the project folder, leaving out build output, installed
// packages and Finder's files (node_modules, .git, dist, build, .next, .turbo, .cache,
// coverage, .DS_Store). Nothing for an address that is no local "file:" address, or a folder
// with none of these.
class FileSystemProjectActivity final : public ProjectActivitySource {
 public:
  FileSystemProjectActivity() : fileSystem_(files::posixFileSystem()) {}
  // `fileSystem` must outlive the source.
  explicit FileSystemProjectActivity(const files::FileSystem& fileSystem)
      : fileSystem_(fileSystem) {}
  std::optional<Date> lastActive(const std::string& projectAddress) const override;

 private:
  const files::FileSystem& fileSystem_;
};

namespace ProjectActivity {

// Makes `source` the installed one (none puts the file-system source back).
void install(std::shared_ptr<const ProjectActivitySource> source);
// The installed source; a `FileSystemProjectActivity` until the first `install`.
std::shared_ptr<const ProjectActivitySource> source();
// Whole days from the project's last activity by `source` to `now` (truncated; 0 for a date
// after `now`), nothing when the source cannot tell.
std::optional<std::int64_t> inactiveDays(const std::string& projectAddress,
                                         const ProjectActivitySource& source, Date now);

}  // namespace ProjectActivity

}  // namespace kelvo
