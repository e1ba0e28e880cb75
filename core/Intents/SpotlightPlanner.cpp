/*
 * Works out which index entries to write or remove by comparing fingerprints, and keeps the record
 * of what is indexed as JSON. The items that `SpotlightManifest::parse` reads from the file are
 * the `indexed` side of `plan`; `applied` replays the plan on those same items, and `save` encodes
 * the result through `json`. A key is tied to its kind by prefix alone, and `plan` and `applied`
 * must agree on that, or the manifest drifts from the index.
 */
#include "Intents/SpotlightPlanner.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "Platform/Files.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

// Only the prefix is tested, so "kelvo.clip.x" still counts as a clip. A manifest key with neither
// prefix gives nothing, and `plan` then deletes it by its identifier unless an entry wants it.
std::optional<SpotlightKind> kindOfKey(std::string_view key) {
  for (SpotlightKind kind : SpotlightKindInfo::allCases()) {
    if (key.starts_with(SpotlightKindInfo::idPrefix(kind))) return kind;
  }
  return std::nullopt;
}

bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Ascending order of the canonically composed texts by code point (the byte order of UTF-8),
// the texts as given breaking ties between equivalent spellings. Identifiers are ASCII, and
// compare by their bytes at once.
void sortByText(std::vector<std::string>& keys) {
  if (std::all_of(keys.begin(), keys.end(), [](const std::string& k) { return isASCII(k); })) {
    std::sort(keys.begin(), keys.end());
    return;
  }
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(keys.size());
  for (std::string& key : keys) {
    // `composed` has to be made before `key` is moved from. The pairs compare by composed text
    // first and by the original second.
    std::string composed = isASCII(key) ? key : text::nfc(key);
    keyed.emplace_back(std::move(composed), std::move(key));
  }
  std::sort(keyed.begin(), keyed.end());
  keys.clear();
  for (auto& [composed, key] : keyed) keys.push_back(std::move(key));
}

recordjson::Options jsonOptions() {
  recordjson::Options options;
  options.layout = recordjson::Layout::compact;
  options.maxBytes = SpotlightManifest::maxFileBytes;
  return options;
}

}  // namespace

std::optional<std::string> SpotlightManifest::json() const {
  try {
    recordjson::Out object = recordjson::Out::object();
    object["version"] = version;
    recordjson::Out entries = recordjson::Out::object();
    for (const auto& [key, fingerprint] : items) entries[key] = fingerprint;
    object["items"] = std::move(entries);
    return recordjson::tryEncode(object, jsonOptions());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<SpotlightManifest> SpotlightManifest::parse(std::string_view text) {
  auto decoded = recordjson::decode<SpotlightManifest>(
      text, jsonOptions(), [](const recordjson::In& document) {
        const recordjson::In& object = recordjson::requireObject(document);
        SpotlightManifest manifest;
        manifest.version = recordjson::readInt64(recordjson::required(object, "version"));
        const recordjson::In& items =
            recordjson::requireObject(recordjson::required(object, "items"));
        manifest.items.reserve(items.size());
        for (const auto& [key, value] : items.items()) {
          manifest.items.emplace(key, recordjson::readString(value));
        }
        return manifest;
      });
  return std::move(decoded.value);
}

std::optional<SpotlightManifest> SpotlightManifest::load(const std::string& path) {
  std::optional<std::string> bytes = files::readFile(path, maxFileBytes);
  if (!bytes) return std::nullopt;
  return parse(*bytes);
}

// `path_` is declared before `file_` and so is initialised first; `file_` must take the path from
// there, as the parameter has already been moved from.
SpotlightManifestFile::SpotlightManifestFile(std::string path)
    : path_(std::move(path)), file_(path_) {}

std::optional<SpotlightManifest> SpotlightManifestFile::load() {
  return file_.load(SpotlightManifest::maxFileBytes, SpotlightManifest::parse);
}

bool SpotlightManifestFile::save(const SpotlightManifest& manifest, Date now) {
  // Encoding comes first, so a manifest that cannot be encoded ends the save before the file is
  // looked at or moved aside.
  std::optional<std::string> bytes = manifest.json();
  if (!bytes) return false;
  // The manifest lives in a folder its owner makes; a missing one is not made here.
  const std::string folder = files::parentPath(file_.target().value_or(path_));
  if (!folder.empty() && !files::exists(folder)) return false;
  // What could not be read is kept, moved aside, never replaced: looking at it first marks it
  // (at every save, as it may have been damaged since the last). The look never stands for the
  // load the caller's manifest came from.
  if (!file_.recheck(SpotlightManifest::maxFileBytes, SpotlightManifest::parse)) return false;
  return file_.write(file_.ticket(), *bytes, now);
}

namespace SpotlightPlanner {

SpotlightPlan plan(std::span<const SpotlightEntry> desired, const SpotlightItems& indexed,
                   const std::set<SpotlightKind>& enabled) {
  SpotlightPlan out;
  std::set<SpotlightKind> indexedKinds;
  // Collects the kinds that have keys in the manifest. Without this, a switched-off kind would get
  // a domain deletion on every pass and the plan would never be empty.
  for (const auto& [key, fingerprint] : indexed) {
    if (auto kind = kindOfKey(key)) indexedKinds.insert(*kind);
  }
  for (SpotlightKind kind : SpotlightKindInfo::allCases()) {
    if (!enabled.count(kind) && indexedKinds.count(kind)) {
      out.domainDeletions.emplace_back(SpotlightKindInfo::domain(kind));
    }
  }

  std::unordered_set<std::string_view> wanted;
  wanted.reserve(desired.size());
  for (const SpotlightEntry& entry : desired) {
    // Recorded even when the fingerprint matches: an unchanged entry needs no upsert, but the loop
    // below would delete it if it were missing here. With indexed {a: 1, b: 2} and desired a: 1,
    // c: 3, only c is upserted and only b deleted.
    wanted.insert(entry.uniqueID);
    auto it = indexed.find(entry.uniqueID);
    if (it == indexed.end() || it->second != entry.fingerprint) out.upserts.push_back(entry);
  }

  for (const auto& [key, fingerprint] : indexed) {
    if (wanted.count(key)) continue;
    std::optional<SpotlightKind> kind = kindOfKey(key);
    // A switched-off kind goes with its domain.
    if (kind && !enabled.count(*kind)) continue;
    out.deletions.push_back(key);
  }
  sortByText(out.deletions);
  return out;
}

SpotlightItems applied(const SpotlightPlan& plan, const SpotlightItems& items) {
  SpotlightItems out = items;
  for (const std::string& domain : plan.domainDeletions) {
    for (SpotlightKind kind : SpotlightKindInfo::allCases()) {
      if (domain != SpotlightKindInfo::domain(kind)) continue;
      const std::string_view prefix = SpotlightKindInfo::idPrefix(kind);
      // The same prefix test as in `plan`, which left these keys out of `deletions`; unless they
      // go here, the manifest would keep entries whose domain was removed.
      std::erase_if(out, [&](const auto& item) { return item.first.starts_with(prefix); });
    }
  }
  for (const std::string& key : plan.deletions) out.erase(key);
  // Upserts come last, so an identifier that is also deleted, by key or with its domain, ends up
  // recorded with its new fingerprint.
  for (const SpotlightEntry& entry : plan.upserts) out[entry.uniqueID] = entry.fingerprint;
  return out;
}

}  // namespace SpotlightPlanner

}  // namespace kelvo
