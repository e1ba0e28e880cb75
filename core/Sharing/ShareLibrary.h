// A folder of share files the user watches: each scan lists the share files found there,
// newest first, fingerprints and decodes each one, and tells from the ledger whether it is new,
// changed since it was imported, already imported or dismissed.
//
// The scan keeps nothing between calls; the ledger is a plain value with its own JSON file,
// held by `LibraryLedgerFile`.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"
#include "Platform/OrderedFile.h"
#include "Sharing/ShareModel.h"

namespace kelvo {

struct ShareLibraryItem {
  enum class Offer { new_, updated, added, dismissed };

  // The path inside the library folder ("team/standup.kelvo"); the ledger's key.
  std::string id;
  std::string url;  // as found while walking, not resolved
  Date modified = 0;
  // SHA-256 of the bytes in lowercase hex, or "too-large" / "unreadable".
  std::string fingerprint;
  std::optional<ShareDocument> document;
  std::optional<std::string> error;
  Offer offer = Offer::new_;

  std::string fileName() const;
  std::string title() const;
  bool operator==(const ShareLibraryItem&) const = default;
};

namespace ShareLibraryOffer {
std::string_view rawValue(ShareLibraryItem::Offer offer);
std::optional<ShareLibraryItem::Offer> fromRawValue(std::string_view raw);
}  // namespace ShareLibraryOffer

// What the user imported or dismissed, by item id, with the fingerprint the file had then.
// Entries are never pruned: a file that comes back unchanged keeps its state.
struct LibraryLedger {
  // Larger ledger files are neither read nor kept.
  static constexpr std::uint64_t maxFileBytes = std::uint64_t{16} << 20;

  std::map<std::string, std::string> added;
  std::map<std::string, std::string> dismissed;

  ShareLibraryItem::Offer offer(const std::string& path, const std::string& fingerprint) const;
  void markAdded(const std::string& path, const std::string& fingerprint);
  void markDismissed(const std::string& path, const std::string& fingerprint);

  // Compact JSON {"added": {...}, "dismissed": {...}}.
  std::string encoded() const;
  // Both keys required, every value a text; nothing otherwise.
  static std::optional<LibraryLedger> decode(std::string_view bytes);

  bool operator==(const LibraryLedger&) const = default;
};

// The ledger's file, held for as long as the object lives (`files::OrderedFile`): another
// process that opens it gets `files::FileInUseError`. A link the user made at the path is followed:
// its target is read and replaced, and the link stays. Calls on one object are the caller's to
// order.
class LibraryLedgerFile {
 public:
  explicit LibraryLedgerFile(std::string path, files::OrderedFile::Clock clock = {});
  LibraryLedgerFile(const LibraryLedgerFile&) = delete;
  LibraryLedgerFile& operator=(const LibraryLedgerFile&) = delete;

  // The ledger in the file; empty when there is none, it is not a regular file or it does
  // not decode. The first load sweeps away temporaries of saves that were killed.
  LibraryLedger load();
  // Writes atomically (file 0600, folder 0700). A regular file there that is too large or does
  // not decode is first moved aside as "<name>.corrupt-<UTC time>", so it is never destroyed.
  // A file the last `load` could not read whole, or that another process wrote after it while
  // this one did not hold the file, is never replaced: saves fail until a load reads it whole.
  // False when nothing was written: the previous file stays in place.
  bool save(const LibraryLedger& ledger);

 private:
  files::OrderedFile file_;
};

namespace ShareLibrary {

inline constexpr std::size_t maxFiles = 200;
inline constexpr std::size_t maxDepth = 2;

// The share files of `folder` and two levels of subfolders, at most 200 (the first by name),
// newest first. A folder that cannot be read gives none.
std::vector<ShareLibraryItem> scan(const std::string& folder, const LibraryLedger& ledger);

}  // namespace ShareLibrary

}  // namespace kelvo
