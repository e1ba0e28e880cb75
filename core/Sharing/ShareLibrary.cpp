/*
 * Lists the share files under a folder and matches each one against the user's record of past
 * imports and dismissals. A scan first collects paths and times, then sorts them, and only then
 * reads, hashes and decodes each file and asks the ledger for its state by item id and hash. It
 * takes the ledger as const and saves nothing. The mark methods change a ledger in memory, and a
 * caller keeps the change by passing that ledger to the ledger file's save.
 */
#include "Sharing/ShareLibrary.h"

#include <algorithm>
#include <variant>

#include "AI/JSONValue.h"
#include "Platform/Directory.h"
#include "Platform/Files.h"
#include "Platform/Hash.h"
#include "Platform/Text.h"
#include "Sharing/ShareCodec.h"
#include "Sharing/ShareFileReader.h"

namespace kelvo {

std::string ShareLibraryItem::fileName() const {
  return files::lastPathComponent(url);
}

// Falls back to the file name when there is no document, so a file that failed to read or decode
// still has a title.
std::string ShareLibraryItem::title() const {
  return document ? document->displayTitle() : fileName();
}

std::string_view ShareLibraryOffer::rawValue(ShareLibraryItem::Offer offer) {
  switch (offer) {
    case ShareLibraryItem::Offer::new_:
      return "new";
    case ShareLibraryItem::Offer::updated:
      return "updated";
    case ShareLibraryItem::Offer::added:
      return "added";
    case ShareLibraryItem::Offer::dismissed:
      break;
  }
  return "dismissed";
}

// Searches with rawValue, so both directions share one set of texts. A new state must also join
// this list, or its text would not be read back.
std::optional<ShareLibraryItem::Offer> ShareLibraryOffer::fromRawValue(std::string_view raw) {
  for (auto o : {ShareLibraryItem::Offer::new_, ShareLibraryItem::Offer::updated,
                 ShareLibraryItem::Offer::added, ShareLibraryItem::Offer::dismissed}) {
    if (rawValue(o) == raw) return o;
  }
  return std::nullopt;
}

// Exact matches come first. With A added and B dismissed for one path, a file now hashing to A is
// added, B is dismissed and C is updated. With only B dismissed, C is new.
ShareLibraryItem::Offer LibraryLedger::offer(const std::string& path,
                                             const std::string& fingerprint) const {
  auto a = added.find(path);
  if (a != added.end() && a->second == fingerprint) return ShareLibraryItem::Offer::added;
  auto d = dismissed.find(path);
  if (d != dismissed.end() && d->second == fingerprint) return ShareLibraryItem::Offer::dismissed;
  if (a != added.end()) return ShareLibraryItem::Offer::updated;
  return ShareLibraryItem::Offer::new_;
}

void LibraryLedger::markAdded(const std::string& path, const std::string& fingerprint) {
  added[path] = fingerprint;
  // An import cancels the earlier dismissal. Otherwise a file dismissed at B and then imported at
  // C would count as dismissed, not updated, if it returned to B.
  dismissed.erase(path);
}

// Leaves the added entry in place, so a later change to an imported file is still offered as
// updated rather than new.
void LibraryLedger::markDismissed(const std::string& path, const std::string& fingerprint) {
  dismissed[path] = fingerprint;
}

namespace {

JSONValue::Object toObject(const std::map<std::string, std::string>& map) {
  JSONValue::Object o;
  for (const auto& [k, v] : map) o[k] = JSONValue(v);
  return o;
}

// All or nothing: a single value that is not a text rejects the whole map, so a damaged ledger is
// never taken for a shorter one. An empty object is valid and gives an empty map.
std::optional<std::map<std::string, std::string>> fromObject(const JSONValue::Object& root,
                                                             std::string_view key) {
  auto it = root.find(key);
  if (it == root.end()) return std::nullopt;
  const JSONValue::Object* o = it->second.objectValue();
  if (o == nullptr) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : *o) {
    const std::string* s = v.stringValue();
    if (s == nullptr) return std::nullopt;
    out[k] = *s;
  }
  return out;
}

}  // namespace

std::string LibraryLedger::encoded() const {
  JSONValue::Object root;
  root["added"] = JSONValue(toObject(added));
  root["dismissed"] = JSONValue(toObject(dismissed));
  return JSONValue(std::move(root)).encoded();
}

std::optional<LibraryLedger> LibraryLedger::decode(std::string_view bytes) {
  std::optional<JSONValue> parsed = JSONValue::parse(bytes);
  // Points into `parsed`, which must stay alive until both maps are copied out.
  const JSONValue::Object* root = parsed ? parsed->objectValue() : nullptr;
  if (root == nullptr) return std::nullopt;
  auto a = fromObject(*root, "added");
  auto d = fromObject(*root, "dismissed");
  if (!a || !d) return std::nullopt;
  return LibraryLedger{std::move(*a), std::move(*d)};
}

LibraryLedgerFile::LibraryLedgerFile(std::string path, files::OrderedFile::Clock clock)
    : file_(std::move(path), std::move(clock)) {}

LibraryLedger LibraryLedgerFile::load() {
  return file_.load(LibraryLedger::maxFileBytes, LibraryLedger::decode).value_or(LibraryLedger{});
}

bool LibraryLedgerFile::save(const LibraryLedger& ledger) {
  // Looking first marks a file that is too large or does not decode, so the write moves it
  // aside instead of destroying it (at every save, as it may have been damaged since the last).
  // The look never stands for the load the caller's ledger came from.
  if (!file_.recheck(LibraryLedger::maxFileBytes, LibraryLedger::decode)) return false;
  return file_.write(file_.ticket(), ledger.encoded());
}

namespace ShareLibrary {
namespace {

struct Found {
  std::string path;
  Date modified;
};

void walk(const std::string& folder, std::size_t depth, std::vector<Found>& found) {
  if (found.size() >= maxFiles) return;
  auto entries = files::listEntries(folder);
  if (!entries) return;
  // Pairs each sort key with a pointer into `entries`, so that list must not change during the
  // loop. The normalized name serves for ordering only; paths use the name as listed.
  std::vector<std::pair<std::string, const files::FolderEntry*>> sorted;
  for (const auto& e : *entries) sorted.emplace_back(text::nfc(e.name), &e);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, entry] : sorted) {
    // `found` is shared by all levels, so a subfolder visited earlier may already have used up the
    // limit.
    if (found.size() >= maxFiles) return;
    const std::string path = files::join(folder, entry->name);
    switch (entry->info.type) {
      // Links are not followed, which keeps the walk from leaving the folder or going round in a
      // loop.
      case files::FileType::symlink:
        continue;
      case files::FileType::directory:
        // The root is depth 0, so a/b/x.kelvo is found, while a folder inside a/b is not entered.
        if (depth < maxDepth) walk(path, depth + 1, found);
        continue;
      case files::FileType::regular:
        if (text::lowercased(files::pathExtension(entry->name)) == "kelvo") {
          found.push_back({path, entry->info.modified});
        }
        continue;
      default:
        continue;
    }
  }
}

}  // namespace

std::vector<ShareLibraryItem> scan(const std::string& folder, const LibraryLedger& ledger) {
  const std::string root = files::resolvedPath(folder);
  std::vector<Found> found;
  walk(root, 0, found);
  // A stable sort, so files with equal times keep the order of the walk.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.modified > b.modified; });

  std::vector<ShareLibraryItem> items;
  items.reserve(found.size());
  // The closing slash keeps /lib2/x from matching the root /lib; a root of "/" already ends in
  // one.
  const std::string prefix = root == "/" ? root : root + "/";
  for (const Found& f : found) {
    ShareLibraryItem item;
    const std::string resolved = files::resolvedPath(f.path);
    // With the root /lib, /lib/team/x.kelvo gets the id team/x.kelvo. Both sides are resolved
    // paths, or a link above the folder would break the match. A path outside the prefix falls
    // back to its file name.
    item.id = resolved.size() > prefix.size() && resolved.compare(0, prefix.size(), prefix) == 0
                  ? resolved.substr(prefix.size())
                  : files::lastPathComponent(f.path);
    item.url = f.path;
    item.modified = f.modified;
    auto read = ShareFileReader::read(f.path, ShareLimits::maxFileBytes, false);
    if (const auto* failure = std::get_if<ShareFileReader::Failure>(&read)) {
      if (*failure == ShareFileReader::Failure::tooLarge) {
        item.fingerprint = "too-large";
        item.error = ShareError::tooLarge("This file").message();
      } else {
        item.fingerprint = "unreadable";
        item.error = "Couldn't read this file.";
      }
      // Nothing here can be imported, so the ledger is not asked.
      item.offer = ShareLibraryItem::Offer::dismissed;
    } else {
      const std::string& bytes = std::get<std::string>(read);
      // Hashed before decoding, so a file that fails to decode still carries its real fingerprint.
      // Any changed byte, even white space, gives a new one.
      item.fingerprint = hash::sha256Hex(bytes);
      // A decoding error is kept on its own item, and the scan goes on with the next file.
      try {
        item.document = ShareCodec::decodeFile(bytes);
        item.offer = ledger.offer(item.id, item.fingerprint);
      } catch (const std::exception& e) {
        item.error = e.what();
        item.offer = ShareLibraryItem::Offer::dismissed;
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace ShareLibrary
}  // namespace kelvo
