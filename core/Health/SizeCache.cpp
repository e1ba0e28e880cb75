#include "Health/SizeCache.h"

#include <limits>
#include <set>
#include <utility>

#include "Platform/Files.h"
#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"

namespace kelvo {

namespace {

// A cache file is a few megabytes for a very large home; anything far bigger is not ours.
constexpr std::uint64_t kMaxCacheFileBytes = 64u << 20;

const recordjson::Options& fileOptions() {
  static const recordjson::Options options{recordjson::DateForm::secondsSince2001,
                                           recordjson::Layout::compact, kMaxCacheFileBytes};
  return options;
}

std::int64_t sizeOf(const files::FileStat& info, SizeMode mode) {
  std::uint64_t bytes = info.size;
  if (mode == SizeMode::allocated && info.allocated) bytes = *info.allocated;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(bytes > kMax ? kMax : bytes);
}

}  // namespace

double SizeCache::maxAge() const {
  std::lock_guard guard(lock_);
  return maxAge_;
}

void SizeCache::setMaxAge(double seconds) {
  std::lock_guard guard(lock_);
  maxAge_ = seconds;
}

std::optional<std::int64_t> SizeCache::lookup(const std::string& path, std::optional<Date> modified,
                                              Date now) const {
  std::lock_guard guard(lock_);
  auto found = entries_.find(path);
  if (found == entries_.end()) return std::nullopt;
  const Entry& entry = found->second;
  if (entry.modified != modified) return std::nullopt;
  if (!(now - entry.measuredAt < maxAge_)) return std::nullopt;
  return entry.size;
}

void SizeCache::store(const std::string& path, std::int64_t size, std::optional<Date> modified,
                      Date now) {
  std::lock_guard guard(lock_);
  entries_[path] = Entry{size, modified, now};
}

void SizeCache::forget(const std::string& path) {
  std::lock_guard guard(lock_);
  // Below it: the keys from path + "/" up to path + "0" ("0" follows "/" in byte order).
  auto from = entries_.lower_bound(path + "/");
  auto to = entries_.lower_bound(path + "0");
  entries_.erase(from, to);
  entries_.erase(path);
  // Every folder holding it: each prefix of the path that ends before a "/".
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    entries_.erase(path.substr(0, slash));
  }
}

std::size_t SizeCache::count() const {
  std::lock_guard guard(lock_);
  return entries_.size();
}

std::map<std::string, SizeCache::Entry> SizeCache::entries() const {
  std::lock_guard guard(lock_);
  return entries_;
}

std::string SizeCache::encode(const std::map<std::string, Entry>& entries) {
  const auto& options = fileOptions();
  recordjson::Out document = recordjson::Out::object();
  // The keys come from a map, so they are distinct: appended without the ordered object's
  // search per key, which would make a large cache cost quadratic time.
  auto& members = document.get_ref<recordjson::Out::object_t&>();
  members.reserve(entries.size());
  for (const auto& [path, entry] : entries) {
    recordjson::Out value = recordjson::Out::object();
    value["size"] = entry.size;
    if (entry.modified) value["modified"] = recordjson::writeDate(*entry.modified, options);
    value["measuredAt"] = recordjson::writeDate(entry.measuredAt, options);
    members.emplace_back(path, std::move(value));
  }
  return recordjson::encode(document, options);
}

std::optional<std::map<std::string, SizeCache::Entry>> SizeCache::decode(std::string_view text) {
  const auto& options = fileOptions();
  auto decoded = recordjson::decode<std::map<std::string, Entry>>(
      text, options, [&](const recordjson::In& document) {
        recordjson::requireObject(document);
        std::map<std::string, Entry> out;
        for (const auto& [path, value] : document.items()) {
          recordjson::requireObject(value);
          Entry entry;
          entry.size = recordjson::readInt64(recordjson::required(value, "size"));
          if (const auto* modified = recordjson::optional(value, "modified")) {
            entry.modified = recordjson::readDate(*modified, options);
          }
          entry.measuredAt =
              recordjson::readDate(recordjson::required(value, "measuredAt"), options);
          out.emplace(path, entry);
        }
        return out;
      });
  return std::move(decoded.value);
}

bool SizeCache::holdFile(const std::string& path) const {
  if (file_ && file_->path() == path) return false;
  file_.reset();  // let the old file go before taking the new one, which may be the same
  file_ = std::make_unique<files::OrderedFile>(path);
  return true;
}

bool SizeCache::save(const std::string& path) const {
  std::lock_guard fileGuard(fileLock_);
  // A file is judged before its first save, so that a save never replaces one that could not
  // be read: that one is moved aside.
  if (holdFile(path)) (void)file_->load(kMaxCacheFileBytes, decode);
  std::map<std::string, Entry> copy;
  std::uint64_t ticket = 0;
  {
    std::lock_guard guard(lock_);
    copy = entries_;
    ticket = file_->ticket();
  }
  std::optional<std::string> text;
  try {
    text = encode(copy);
  } catch (const recordjson::EncodeError&) {
    return false;
  }
  return file_->write(ticket, *text);
}

void SizeCache::load(const std::string& path) {
  std::lock_guard fileGuard(fileLock_);
  holdFile(path);
  auto decoded = file_->load(kMaxCacheFileBytes, decode);
  if (!decoded) return;
  std::lock_guard guard(lock_);
  entries_ = std::move(*decoded);
}

namespace DirectorySize {

std::int64_t measure(const std::string& path, SizeMode mode, SizeCache* cache,
                     const Environment& environment) {
  const files::FileSystem& fileSystem = environment.fileSystem;
  auto info = fileSystem.linkStat(path);
  if (!info.ok()) return 0;
  if (info.value->type == files::FileType::symlink) return 0;
  if (info.value->type != files::FileType::directory) return sizeOf(*info.value, mode);
  const std::optional<Date> modified = info.value->modified;
  if (cache != nullptr && environment.clock) {
    if (auto hit = cache->lookup(path, modified, environment.clock())) return *hit;
  }

  std::int64_t total = 0;
  std::uint64_t seen = 0;
  bool cancelled = false;
  // A file with several links is counted once per walk, as `du` does, so that what the
  // Trash would free is not overstated by a store of hard-linked packages.
  std::set<std::pair<std::uint64_t, std::uint64_t>> linked;
  files::VisitOptions options;
  const files::VisitEnd end = fileSystem.walk(path, options, [&](const files::VisitedEntry& entry) {
    if (++seen % kScanPollEvery == 0 && environment.stop.stop_requested()) {
      cancelled = true;
      return files::VisitStep::stop;
    }
    const files::FileStat& facts = entry.info;
    if (facts.type == files::FileType::directory || facts.type == files::FileType::symlink) {
      return files::VisitStep::proceed;
    }
    if (facts.links > 1 && !linked.emplace(facts.device, facts.inode).second) {
      return files::VisitStep::proceed;
    }
    total = numeric::addSaturating(total, sizeOf(facts, mode));
    return files::VisitStep::proceed;
  });
  if (cancelled || environment.stop.stop_requested()) throw Cancelled();
  if (end == files::VisitEnd::rootUnreadable) return 0;
  // A walk that left folders out for want of descriptors or depth gives what it saw, but that
  // total is not kept: a later measurement may see the whole tree.
  if (end == files::VisitEnd::finished && cache != nullptr && environment.clock)
    cache->store(path, total, modified, environment.clock());
  return total;
}

}  // namespace DirectorySize

}  // namespace kelvo
