// The entity values of the system intents (screenshots, clips, snippets, workspaces) and the
// lookups that find them by spoken or typed text or load them again by id, read-only from the
// screenshot and clipboard stores.
//
// The directory never offers a screenshot marked sensitive, a clip holding a file, or a clip
// whose text holds a credential or a payment card number (judged at any length, since the
// clip's whole text is handed to the shortcut). It holds shared references to the stores and
// the user's locale and time zone (read at the desktop program's entry point, for the date
// label of screenshot details); copies share the stores. It takes no lock of its own: each
// store call runs under that store's lock, so a lookup of several ids may see the store change
// between two of them. Safe from any thread as far as the stores are. Nothing here throws: each
// lookup takes an optional `trouble`, which tells an answer with nothing in it from one the
// stores could not give whole: `none` when every read of it was whole, else the first trouble a
// read met (`damaged`, `busy`: see `sqlite::readNotingTrouble`), whatever came back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Clips.h"
#include "Platform/Calendar.h"
#include "Platform/Uuid.h"
#include "Stores/ClipStore.h"
#include "Stores/ScreenshotStore.h"

namespace kelvo {

struct ScreenshotSummary {
  std::int64_t id = 0;
  std::string title;   // the title, or the file name of the path
  std::string detail;  // app · client · date label
  Date date = 0;       // creation time
  std::string path;
  std::string text;  // the recognised text, whole
  bool operator==(const ScreenshotSummary&) const = default;
};

struct ClipSummary {
  std::int64_t id = 0;
  std::string title;   // the title, or the first 60 characters of the text
  std::string detail;  // source app · "Pinned" · kind label
  ClipKind kind = ClipKind::text;
  bool pinned = false;
  std::string text;  // the plain text, whole
  bool operator==(const ClipSummary&) const = default;
};

struct SnippetSummary {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> keyword;
  std::string body;
  bool operator==(const SnippetSummary&) const = default;
};

// The caller makes it from a workspace's id and name; the directory has no workspace lookup.
struct WorkspaceSummary {
  uuid::Uuid id;
  std::string name;
  bool operator==(const WorkspaceSummary&) const = default;
};

namespace IntentTextSearch {
// The 27 lower-case words a query may hold without narrowing it ("my", "screenshot", ...).
const std::vector<std::string_view>& filler();
// The query lower-cased, split at every character that is neither a letter nor a number,
// empty pieces and filler words dropped; order and repeats kept.
std::vector<std::string> terms(std::string_view query);
}  // namespace IntentTextSearch

class IntentDirectory {
 public:
  // Only the per-term fallback's first this many terms get a store search of their own, so a
  // long query cannot run thousands of searches.
  static constexpr std::size_t maxFallbackTerms = 16;

  IntentDirectory(std::shared_ptr<ScreenshotStore> screenshots, std::shared_ptr<ClipStore> clips,
                  std::string locale, calendar::TimeZone zone);

  const std::shared_ptr<ScreenshotStore>& screenshots() const { return screenshots_; }
  const std::shared_ptr<ClipStore>& clips() const { return clips_; }
  const std::string& locale() const { return locale_; }
  const calendar::TimeZone& zone() const { return zone_; }

  static ScreenshotSummary summary(const ScreenshotRecord& record, const std::string& locale,
                                   const calendar::TimeZone& zone);
  static ClipSummary summary(const ClipRecord& record);
  // Whether a clip may be handed to an intent: not a file, and a non-empty text holds no
  // credential or card number.
  static bool offered(const ClipRecord& record);

  // At most `limit` screenshots that are not sensitive: the newest when the query has no
  // terms, else those matching every term, newest first; when none does and there are two or
  // more terms, those matching the most terms (the first `maxFallbackTerms` searched one by
  // one), newer first among equals. A negative limit counts as 0.
  // A first search cut short has no fallback.
  std::vector<ScreenshotSummary> screenshots(std::string_view query, std::int64_t limit,
                                             sqlite::Trouble* trouble = nullptr) const;
  // The screenshots with these ids, in their order (repeats repeated), unknown and sensitive
  // ones skipped.
  std::vector<ScreenshotSummary> screenshots(std::span<const std::int64_t> ids,
                                             sqlite::Trouble* trouble = nullptr) const;

  // At most `limit` offered clips matching every term, pinned first, then most recently used.
  std::vector<ClipSummary> clips(std::string_view query, bool pinnedOnly, std::int64_t limit,
                                 sqlite::Trouble* trouble = nullptr) const;
  std::vector<ClipSummary> clips(std::span<const std::int64_t> ids,
                                 sqlite::Trouble* trouble = nullptr) const;

  // At most `limit` snippets whose name, keyword or body contains the query (trimmed of spaces
  // and tabs, otherwise as typed), most used first, then by name.
  std::vector<SnippetSummary> snippets(std::string_view query, std::int64_t limit,
                                       sqlite::Trouble* trouble = nullptr) const;
  std::vector<SnippetSummary> snippets(std::span<const std::int64_t> ids,
                                       sqlite::Trouble* trouble = nullptr) const;

 private:
  std::shared_ptr<ScreenshotStore> screenshots_;
  std::shared_ptr<ClipStore> clips_;
  std::string locale_;
  calendar::TimeZone zone_;
};

}  // namespace kelvo
