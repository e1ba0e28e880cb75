#include "Platform/OrderedFile.h"

#include <chrono>
#include <filesystem>
#include <utility>

#include "Platform/Files.h"

namespace kelvo::files {
namespace {

double systemNow() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

OrderedFile::OrderedFile(std::optional<std::string> path, Clock now)
    : path_(std::move(path)), now_(now ? std::move(now) : Clock(systemNow)) {}

std::optional<std::string> OrderedFile::read(std::uint64_t maxBytes) {
  if (!path_) return std::nullopt;
  // A writer killed mid-write leaves a whole copy of its list behind, with entries the user
  // may since have deleted; each load sweeps away those of writers that are gone.
  removeAbandonedTemporaries(*path_);
  // Only a regular file is read, and only a regular file is ever moved aside: a FIFO or a
  // folder at the path reads as nothing and stays where it is.
  auto info = linkStat(*path_);
  if (!info || info->type != FileType::regular) return std::nullopt;
  auto bytes = readFile(*path_, maxBytes);
  if (!bytes) markUnreadable();
  return bytes;
}

void OrderedFile::markUnreadable() {
  std::lock_guard<std::mutex> guard(writeLock_);
  moveAsideFirst_ = true;
}

std::uint64_t OrderedFile::ticket() {
  return issued_.fetch_add(1, std::memory_order_relaxed) + 1;
}

void OrderedFile::write(std::uint64_t ticket, std::string_view bytes) {
  writeAt(ticket, bytes, std::nullopt);
}

void OrderedFile::write(std::uint64_t ticket, std::string_view bytes, double now) {
  writeAt(ticket, bytes, now);
}

void OrderedFile::writeAt(std::uint64_t ticket, std::string_view bytes, std::optional<double> now) {
  if (!path_) return;
  std::lock_guard<std::mutex> guard(writeLock_);
  if (ticket <= written_) return;
  std::string parent = std::filesystem::path(*path_).parent_path().string();
  if (!parent.empty()) makeDirectories(parent, 0700);
  if (moveAsideFirst_) {
    // What could not be read is kept beside the new file, never overwritten; until it is safely
    // aside nothing replaces it.
    auto info = linkStat(*path_);
    if (info && info->type == FileType::regular && !moveAside(*path_, now ? *now : now_())) return;
    moveAsideFirst_ = false;
  }
  if (!writeFileAtomically(*path_, bytes, 0600)) return;
  setMode(*path_, 0600);
  written_ = ticket;
}

}  // namespace kelvo::files
