// What chat apps downloaded: for six messaging apps, where their attachments land and under
// which names the system records them as the downloading app; from that the old attachments
// as cleanup candidates, and the cleanup scope under which they may go to the Trash.
//
// Plain values and pure functions over the file system and quarantine reader given; safe
// from any thread. Nothing throws: unreadable folders and properties reduce the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Health/CleanupSafety.h"
#include "Health/LeftoverDetector.h"
#include "Health/StorageCategory.h"
#include "Platform/Calendar.h"
#include "Platform/FileSystem.h"

namespace kelvo {

struct MessagingDownloadsRule {
  std::string id;
  std::string app;                   // as shown; also every candidate's detail
  std::vector<std::string> folders;  // the app's own download folders, below the home folder
  std::vector<std::string> agents;   // names the system records as the downloading app

  // Slack, WhatsApp, Telegram, Signal, Discord, Microsoft Teams, in this order.
  static const std::vector<MessagingDownloadsRule>& all();

  // "<app> downloads": the app's own folders, then Downloads, for files downloaded by `agents`.
  CleanupScope scope(const std::string& home) const;
  // The app's own folders that exist.
  std::vector<std::string> existingFolders(const std::string& home,
                                           const files::FileSystem& fileSystem) const;
  // The old attachments: every entry of the app's own folders, then the files of Downloads
  // the app downloaded, whose later of arrival and modification is before `now` minus
  // `olderThanDays` days and, with `since`, that did not arrive before it. Partial downloads
  // and links are never candidates. In discovery order; a size that cannot be read is 0.
  // Linux records no downloading app, so with the system's quarantine reader the Downloads
  // phase finds nothing here.
  std::vector<StorageItem> candidates(const std::string& home, std::int64_t olderThanDays,
                                      std::optional<Date> since, Date now,
                                      const files::FileSystem& fileSystem,
                                      const QuarantineSource& quarantine) const;

  bool operator==(const MessagingDownloadsRule&) const = default;
};

}  // namespace kelvo
