#include "Launcher/LauncherFiles.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "Platform/Files.h"

namespace kelvo::LauncherFiles {

std::string defaultDirectory() {
  return files::join(files::applicationSupportDirectory(), "Kelvo");
}

double systemNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool writePrivate(std::string_view bytes, const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  if (!parent.empty() && !files::exists(parent)) files::makeDirectories(parent, 0700);
  if (!files::writeFileAtomically(path, bytes, 0600)) return false;
  files::setMode(path, 0600);
  return true;
}

File::File(std::string path) : path_(std::move(path)) {}

std::optional<std::string> File::read() {
  auto stat = files::linkStat(path_);
  if (!stat || stat->type != files::FileType::regular) return std::nullopt;
  auto bytes = files::readFile(path_, kMaxFileBytes);
  if (!bytes) markUndecodable();
  return bytes;
}

void File::markUndecodable() {
  std::lock_guard<std::mutex> guard(mutex_);
  moveAsideFirst_ = true;
}

std::uint64_t File::ticket() {
  std::lock_guard<std::mutex> guard(mutex_);
  return ++issued_;
}

void File::write(std::uint64_t ticket, std::string_view bytes, double now) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (ticket <= newest_) return;  // a newer model is already written or queued
  newest_ = ticket;
  pending_ = std::string(bytes);
  pendingNow_ = now;
  // The thread writing now takes the newest queued model next, so a burst of changes costs a
  // few writes and no caller waits behind another's disk write.
  if (writing_) return;
  writing_ = true;
  while (pending_) {
    std::string data = std::move(*pending_);
    pending_.reset();
    double stamp = pendingNow_;
    bool asideFirst = moveAsideFirst_;
    lock.unlock();
    // Only once the unreadable file is safely aside may it be replaced; otherwise the next
    // change tries again.
    bool aside = !asideFirst || !files::exists(path_) || files::moveAside(path_, stamp);
    if (aside) writePrivate(data, path_);
    lock.lock();
    if (asideFirst && aside) moveAsideFirst_ = false;
  }
  writing_ = false;
}

}  // namespace kelvo::LauncherFiles
