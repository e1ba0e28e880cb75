#include "Platform/Preferences.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Platform/Files.h"
#include "Platform/OrderedFile.h"
#include "Platform/Presence.h"
#include "Platform/PropertyList.h"

namespace kelvo::preferences {
namespace {

constexpr std::string_view binaryMagic = "bplist00";

bool startsWith(std::string_view s, size_t at, std::string_view prefix) {
  return s.size() >= at + prefix.size() && s.compare(at, prefix.size(), prefix) == 0;
}

// XML: at most `maxDepth` nested arrays and dictionaries, and no deeper element nesting
// than that plus the <plist> element and a leaf value. Unterminated markup is refused.
bool xmlWithinDepth(std::string_view s) {
  const int limit = maxDepth + 2;
  int depth = 0;
  int containers = 0;
  size_t i = 0;
  while ((i = s.find('<', i)) != std::string_view::npos) {
    size_t end;
    if (startsWith(s, i, "<!--")) {
      end = s.find("-->", i + 4);
      if (end == std::string_view::npos) return false;
      i = end + 3;
      continue;
    }
    if (startsWith(s, i, "<![CDATA[")) {
      end = s.find("]]>", i + 9);
      if (end == std::string_view::npos) return false;
      i = end + 3;
      continue;
    }
    if (startsWith(s, i, "<?")) {
      end = s.find("?>", i + 2);
      if (end == std::string_view::npos) return false;
      i = end + 2;
      continue;
    }
    if (startsWith(s, i, "<!")) {  // DOCTYPE, possibly with an internal subset in brackets
      size_t bracket = s.find('[', i);
      end = s.find('>', i);
      if (bracket != std::string_view::npos && end != std::string_view::npos && bracket < end) {
        size_t close = s.find(']', bracket);
        if (close == std::string_view::npos) return false;
        end = s.find('>', close);
      }
      if (end == std::string_view::npos) return false;
      i = end + 1;
      continue;
    }
    end = s.find('>', i);
    if (end == std::string_view::npos) return false;
    bool closing = s[i + 1] == '/';
    std::string_view name = s.substr(closing ? i + 2 : i + 1);
    bool container = startsWith(name, 0, "array") || startsWith(name, 0, "dict");
    if (closing) {
      --depth;
      if (container) --containers;
    } else if (s[end - 1] != '/') {
      if (++depth > limit) return false;
      if (container && ++containers > maxDepth) return false;
    }
    i = end + 1;
  }
  return true;
}

std::uint64_t bigEndian(std::string_view s, size_t at, size_t width) {
  std::uint64_t v = 0;
  for (size_t k = 0; k < width; ++k) v = (v << 8) | static_cast<unsigned char>(s[at + k]);
  return v;
}

// Binary: walks the object graph from the top object without recursion. Container depth,
// reference cycles and the number of objects after unfolding shared references are checked.
bool binaryWithinLimits(std::string_view s) {
  if (s.size() < binaryMagic.size() + 32) return false;
  const size_t trailer = s.size() - 32;
  const size_t offsetSize = static_cast<unsigned char>(s[trailer + 6]);
  const size_t refSize = static_cast<unsigned char>(s[trailer + 7]);
  const std::uint64_t count = bigEndian(s, trailer + 8, 8);
  const std::uint64_t top = bigEndian(s, trailer + 16, 8);
  const std::uint64_t table = bigEndian(s, trailer + 24, 8);
  if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
  if (count == 0 || count > s.size() || top >= count) return false;
  if (table > trailer || (trailer - table) / offsetSize < count) return false;

  struct Children {
    bool container = false;
    bool dictionary = false;  // the first half of the references are keys
    size_t first = 0;         // byte position of the first reference
    std::uint64_t n = 0;
  };
  // The references held by object `index`; none for a scalar; nothing for a malformed one.
  auto childrenOf = [&](std::uint64_t index) -> std::optional<Children> {
    std::uint64_t offset = bigEndian(s, table + index * offsetSize, offsetSize);
    if (offset >= trailer) return std::nullopt;
    unsigned char marker = static_cast<unsigned char>(s[offset]);
    unsigned kind = marker >> 4;
    if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD) return Children{};
    std::uint64_t n = marker & 0x0F;
    size_t pos = offset + 1;
    if (n == 0x0F) {
      if (pos >= trailer) return std::nullopt;
      unsigned char intMarker = static_cast<unsigned char>(s[pos]);
      if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return std::nullopt;
      size_t width = size_t{1} << (intMarker & 0x0F);
      if (pos + 1 + width > trailer) return std::nullopt;
      n = bigEndian(s, pos + 1, width);
      pos += 1 + width;
    }
    if (kind == 0xD) {
      if (n > trailer) return std::nullopt;
      n *= 2;  // keys, then values
    }
    if (n > (trailer - pos) / refSize) return std::nullopt;
    return Children{true, kind == 0xD, pos, n};
  };
  // Whether object `index`, used as a dictionary key, is free of NUL characters: libplist
  // aborts on reading back a key whose text holds one (its length no longer matches).
  auto keyWithoutNul = [&](std::uint64_t index) -> bool {
    std::uint64_t offset = bigEndian(s, table + index * offsetSize, offsetSize);
    if (offset >= trailer) return false;
    unsigned char marker = static_cast<unsigned char>(s[offset]);
    unsigned kind = marker >> 4;
    if (kind != 0x5 && kind != 0x6) return true;  // not text: libplist refuses it itself
    std::uint64_t n = marker & 0x0F;
    size_t pos = offset + 1;
    if (n == 0x0F) {
      if (pos >= trailer) return false;
      unsigned char intMarker = static_cast<unsigned char>(s[pos]);
      if ((intMarker >> 4) != 0x1 || (intMarker & 0x0F) > 3) return false;
      size_t width = size_t{1} << (intMarker & 0x0F);
      if (pos + 1 + width > trailer) return false;
      n = bigEndian(s, pos + 1, width);
      pos += 1 + width;
    }
    const size_t unit = kind == 0x5 ? 1 : 2;
    if (n > (trailer - pos) / unit) return false;
    for (std::uint64_t k = 0; k < n; ++k) {
      if (unit == 1 ? s[pos + k] == '\0' : s[pos + 2 * k] == '\0' && s[pos + 2 * k + 1] == '\0') {
        return false;
      }
    }
    return true;
  };

  enum : std::uint8_t { unseen, open, done };
  std::vector<std::uint8_t> state(count, unseen);
  std::vector<std::uint32_t> depth(count, 0);
  std::vector<std::uint64_t> expanded(count, 0);
  struct Frame {
    std::uint64_t index;
    Children children;
    std::uint64_t next = 0;
  };
  std::vector<Frame> stack;
  auto enter = [&](std::uint64_t index) -> bool {
    auto children = childrenOf(index);
    if (!children) return false;
    state[index] = open;
    stack.push_back(Frame{index, *children});
    return stack.size() <= static_cast<size_t>(maxDepth) + 1;
  };
  if (!enter(top)) return false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children.n) {
      std::uint64_t index = frame.index;
      std::uint32_t d = 0;
      std::uint64_t total = 1;
      for (std::uint64_t k = 0; k < frame.children.n; ++k) {
        std::uint64_t child = bigEndian(s, frame.children.first + k * refSize, refSize);
        d = std::max(d, depth[child]);
        total += expanded[child];
        if (total > maxExpandedObjects) return false;
      }
      depth[index] = frame.children.container ? d + 1 : 0;
      if (depth[index] > static_cast<std::uint32_t>(maxDepth)) return false;
      expanded[index] = total;
      state[index] = done;
      stack.pop_back();
      continue;
    }
    std::uint64_t child = bigEndian(s, frame.children.first + frame.next * refSize, refSize);
    const bool isKey = frame.children.dictionary && frame.next < frame.children.n / 2;
    ++frame.next;
    if (child >= count) return false;
    if (isKey && !keyWithoutNul(child)) return false;
    if (state[child] == open) return false;  // a cycle
    if (state[child] == unseen && !enter(child)) return false;
  }
  return true;
}

// The property-list value as a preference value: only booleans, numbers and texts are told
// apart. Negative integers are kept as their two's complement bit pattern.
Value valueOf(const plist::Value& v) {
  if (const bool* b = v.boolean()) return Value{*b};
  if (auto i = v.integer()) return Value{*i};
  if (const double* d = v.real()) return Value{*d};
  if (const std::string* t = v.text()) return Value{*t};
  return Value{OtherValue{}};
}

}  // namespace

bool isSafeToParse(std::string_view bytes) {
  if (bytes.size() > maxFileBytes) return false;
  if (startsWith(bytes, 0, binaryMagic)) return binaryWithinLimits(bytes);
  return xmlWithinDepth(bytes);
}

std::string directory() {
  if (const char* dir = std::getenv("KELVO_PREFERENCES_DIR"); dir && dir[0] != '\0') return dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return xdg;
  return files::join(files::homeDirectory(), ".config");
}

std::optional<Value> parse(std::string_view bytes, const std::string& key) {
  auto root = plist::parse(bytes);
  if (!root || !root->dictionary()) return std::nullopt;
  const plist::Value* item = root->find(key);
  if (!item) return std::nullopt;
  return valueOf(*item);
}

std::optional<Value> readFile(const std::string& path, const std::string& key) {
  auto bytes = files::readFile(path, maxFileBytes);
  if (!bytes) return std::nullopt;
  return parse(*bytes, key);
}

namespace {

bool namesAFile(const std::string& domain) {
  return !domain.empty() && domain.front() != '.' && domain.find('/') == std::string::npos &&
         domain.find('\0') == std::string::npos;
}

}  // namespace

Reading read(const std::string& domain, const std::string& key) {
  if (!namesAFile(domain)) return {};
  // Through a link only where the domain's writer would follow it too, and only a file of the
  // user's in a folder of the user's, as the writer refuses any other.
  const std::string at = files::join(directory(), domain + ".plist");
  const std::string name = files::lastPathComponent(at);
  auto refused = [](std::string why) { return Reading{std::nullopt, std::move(why)}; };
  const auto path = files::followTrustedLinks(at);
  if (auto why = files::notTheUsers(at, path)) return refused(*why);
  // Only a name that is surely not there holds no value: a link of the user's that leads
  // nowhere, or a folder that cannot be searched, may hide the list that turned a switch off.
  const files::Presence found = files::presence(at);
  if (found.state == files::Presence::State::missing) return {};
  if (found.state == files::Presence::State::hidden) {
    return refused(name + " " + files::hiddenBecause(at, found));
  }
  const files::BoundedRead got = files::readBounded(*path, maxFileBytes, false);
  if (!got.bytes) {
    switch (got.failure) {
      case files::ReadFailure::notRegularFile:
        return refused(name + " is not a regular file");
      case files::ReadFailure::tooLarge:
        return refused(name + " is too large");
      case files::ReadFailure::unreadable:
        break;
    }
    return refused(name + " can't be read");
  }
  auto root = plist::parse(*got.bytes);
  if (!root || !root->dictionary()) return refused(name + " is cut off or not a property list");
  const plist::Value* item = root->find(key);
  if (!item) return {};
  return {valueOf(*item), std::nullopt};
}

// ---- MemoryStore ----------------------------------------------------------------------------

std::optional<std::string> MemoryStore::bytes(const std::string& key) const {
  std::lock_guard guard(lock_);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  const plist::Data* data = found->second.data();
  if (!data) return std::nullopt;
  return data->bytes;
}

bool MemoryStore::setBytes(const std::string& key, std::string_view bytes) {
  set(key, plist::Value{plist::Data{std::string(bytes)}});
  return true;
}

void MemoryStore::set(const std::string& key, plist::Value value) {
  std::lock_guard guard(lock_);
  values_.insert_or_assign(key, std::move(value));
}

std::optional<plist::Value> MemoryStore::value(const std::string& key) const {
  std::lock_guard guard(lock_);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::map<std::string, plist::Value> MemoryStore::values() const {
  std::lock_guard guard(lock_);
  return values_;
}

// ---- FileStore ------------------------------------------------------------------------------

// The one writer of a domain file in this process: every store on the file holds it, so one
// store's write never starts from a list that lacks another's key.
struct FileStore::Domain {
  explicit Domain(const std::string& path);
  std::mutex lock;  // held across each re-read and write
  files::OrderedFile file;
  pid_t owner;  // a forked child inherits the registry but not the right to write
};

namespace {

struct DomainRegistry {
  std::mutex mutex;
  // By the file the path leads to, so that two names of one file share one writer.
  std::map<std::string, std::weak_ptr<void>> open;
};

DomainRegistry& domainRegistry() {
  static auto* registry = new DomainRegistry;  // never destroyed: stores may outlive statics
  return *registry;
}

// What a write starts from: the list as it is (empty when there is none, or the file is
// empty); nothing for a file that is not a dictionary, which the write then moves aside.
std::optional<std::string> startingList(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  auto root = plist::parse(bytes);
  if (!root || !root->dictionary()) return std::nullopt;
  return std::string(bytes);
}

}  // namespace

FileStore::Domain::Domain(const std::string& path) : file(path), owner(::getpid()) {
  // Read once as the store opens, which sweeps away temporaries of killed writes and marks a
  // file that cannot be read.
  (void)file.load(maxFileBytes, startingList);
}

FileStore::FileStore(std::string domain) : FileStore(domain, directory()) {}

FileStore::FileStore(std::string domain, std::string folder) {
  if (!namesAFile(domain)) return;
  path_ = files::join(folder, domain + ".plist");
  const std::string key = files::resolvedPath(files::followTrustedLinks(path_).value_or(path_));
  DomainRegistry& registry = domainRegistry();
  std::lock_guard guard(registry.mutex);
  std::erase_if(registry.open, [](const auto& entry) { return entry.second.expired(); });
  if (auto found = registry.open.find(key); found != registry.open.end()) {
    domain_ = std::static_pointer_cast<Domain>(found->second.lock());
    if (domain_ && domain_->owner != ::getpid()) domain_.reset();
  }
  if (!domain_) {
    domain_ = std::make_shared<Domain>(path_);
    registry.open[key] = domain_;
  }
}

std::optional<std::string> FileStore::bytes(const std::string& key) const {
  if (path_.empty()) return std::nullopt;
  // Through a link only where the writer would follow it too.
  auto target = files::followTrustedLinks(path_);
  if (!target) return std::nullopt;
  // Another user's file is not the user's list, as the writer holds too.
  auto info = files::linkStat(*target);
  if (!info || files::othersCanChange(*info, ::geteuid(), files::Root::isAnotherUser,
                                      files::Mode::narrowedByWriter)) {
    return std::nullopt;
  }
  auto contents = files::readBounded(*target, maxFileBytes, false).bytes;
  if (!contents) return std::nullopt;
  auto root = plist::parse(*contents);
  if (!root || !root->dictionary()) return std::nullopt;
  const plist::Value* item = root->find(key);
  if (!item || !item->data()) return std::nullopt;
  return item->data()->bytes;
}

bool FileStore::setBytes(const std::string& key, std::string_view bytes) {
  if (!domain_) return false;
  std::lock_guard guard(domain_->lock);
  files::OrderedFile& file = domain_->file;
  // Read afresh under the lock, as every read is: the list may have been edited by hand.
  // One that cannot be read is marked, and the write below moves it aside first.
  std::string existing = file.load(maxFileBytes, startingList).value_or(std::string());
  // A list that cannot be rewritten whole as it was read is left as it is.
  auto written = plist::withData(existing, key, bytes);
  const std::string* list = std::get_if<std::string>(&written);
  return list && file.write(file.ticket(), *list);
}

}  // namespace kelvo::preferences
