// Collects the reports of a store's full-text merges, so a test can wait for a merge to end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "Platform/Sqlite/FtsMerge.h"

namespace kelvo::test {

class MergeReports {
 public:
  // A report callback that records into this object, which must outlive the merger.
  std::function<void(const sqlite::FtsMergeReport&)> sink() {
    return [this](const sqlite::FtsMergeReport& report) {
      {
        std::lock_guard lock(mutex_);
        reports_.push_back(report);
      }
      changed_.notify_all();
    };
  }
  // Every report so far, once `done` holds for them or a wide time limit has passed.
  std::vector<sqlite::FtsMergeReport> waitUntil(
      const std::function<bool(const std::vector<sqlite::FtsMergeReport>&)>& done) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return done(reports_); });
    return reports_;
  }
  std::vector<sqlite::FtsMergeReport> waitForCount(std::size_t count) {
    return waitUntil([&](const auto& reports) { return reports.size() >= count; });
  }
  std::vector<sqlite::FtsMergeReport> all() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<sqlite::FtsMergeReport> reports_;
};

}  // namespace kelvo::test
