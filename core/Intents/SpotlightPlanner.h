// Keeps the system search index in step with the desired entries (SpotlightEntries.h) without
// writing unchanged entries again. The manifest, a small JSON file the desktop program places,
// records each entry the assistant has indexed with the fingerprint of its indexed content; the
// planner compares the desired entries with it and plans upserts, deletions and whole-domain
// deletions.
//
// A pass: load the manifest, `plan` against its items, carry the plan out on the index, then
// save the items that `applied` gives. `applied` must get the plan as carried out, with the
// upserts the index refused removed, or the manifest records entries the index does not hold
// and they are never written again.
//
// The planner is pure and safe from any thread. The manifest takes no lock: callers that save
// from several threads serialise the saves; the atomic replacement keeps a reader from seeing a
// half-written file.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Intents/SpotlightEntries.h"
#include "Platform/OrderedFile.h"

namespace kelvo {

struct SpotlightPlan {
  std::vector<SpotlightEntry> upserts;       // add, or replace by unique identifier
  std::vector<std::string> deletions;        // unique identifiers, in text order
  std::vector<std::string> domainDeletions;  // domains whose items all go

  bool isEmpty() const { return upserts.empty() && deletions.empty() && domainDeletions.empty(); }
  bool operator==(const SpotlightPlan&) const = default;
};

// Unique identifier to fingerprint.
using SpotlightItems = std::unordered_map<std::string, std::string>;

struct SpotlightManifest {
  // Files at most this large are read.
  static constexpr std::uint64_t maxFileBytes = 16u << 20;

  std::int64_t version = 1;
  SpotlightItems items;

  SpotlightManifest() = default;
  explicit SpotlightManifest(SpotlightItems items_) : items(std::move(items_)) {}

  // The manifest in the file, for a reader that does not write it (no lock is taken): one
  // JSON object with an integer "version" (any value) and an "items" object of strings; other
  // keys are ignored. Nothing for a missing, unreadable, non-regular or oversized file, or one
  // that does not decode. A link at the path is followed.
  static std::optional<SpotlightManifest> load(const std::string& path);

  // The compact JSON text, or nothing when it cannot be encoded.
  std::optional<std::string> json() const;
  // The manifest a text holds, as `load` reads it.
  static std::optional<SpotlightManifest> parse(std::string_view text);

  bool operator==(const SpotlightManifest&) const = default;
};

// The manifest's file, held by its one writer for as long as it lives (`files::OrderedFile`):
// another process that opens it gets `files::FileInUseError`. Calls on one object are the
// caller's to order.
class SpotlightManifestFile {
 public:
  explicit SpotlightManifestFile(std::string path);
  SpotlightManifestFile(const SpotlightManifestFile&) = delete;
  SpotlightManifestFile& operator=(const SpotlightManifestFile&) = delete;

  const std::string& path() const { return path_; }

  // The manifest in the file, as `SpotlightManifest::load` reads it; the first load sweeps
  // away temporaries of saves that were killed.
  std::optional<SpotlightManifest> load();

  // Writes {"version", "items"} compactly (item order not fixed), atomically, with mode 0600,
  // into a folder that must exist. A regular file that does not load is first moved aside to
  // "<path>.corrupt-<UTC yyyyMMdd'T'HHmmss of now>", and nothing is written when it cannot
  // be. A link the user made at the path is followed: its target is replaced, and the link stays.
  // A file the last `load` could not read whole, or that another process wrote after it while
  // this one did not hold the file, is never replaced: saves fail until a load reads it whole.
  // True when the file was written; the previous file (or none) stays otherwise.
  bool save(const SpotlightManifest& manifest, Date now);

 private:
  std::string path_;
  files::OrderedFile file_;
};

namespace SpotlightPlanner {

// Domain deletions for switched-off kinds with indexed keys (screenshots, then clips);
// upserts for desired entries whose fingerprint is not the indexed one, in desired order (not
// tested against `enabled`); deletions for indexed keys no entry wants, apart from keys of
// switched-off kinds, which their domain deletion removes, sorted in text order.
SpotlightPlan plan(std::span<const SpotlightEntry> desired, const SpotlightItems& indexed,
                   const std::set<SpotlightKind>& enabled);

// The items after the plan was carried out: domain deletions, then deletions, then upserts
// (the later of two upserts of one identifier stays).
SpotlightItems applied(const SpotlightPlan& plan, const SpotlightItems& items);

}  // namespace SpotlightPlanner

}  // namespace kelvo
