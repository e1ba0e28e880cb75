// Screenshot titles without noise: `TitleCleaner` strips lead-ins ("Screenshot of …"), app
// and browser names ("Google Chrome - …", "… - Slack"), trailing "screenshot" words, quotes
// and dots, decides whether what remains says anything, and otherwise falls back to a title
// from the recognised text. `TitleMigration` runs it once over the titles already stored in
// the screenshot index.
//
// The cleaner is pure and safe to call from any thread at the same time. The migration
// takes no lock of its own: each store call takes the store's lock, and a title that another
// writer changed after it was read is left alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FallbackTitle.h"
#include "Platform/Calendar.h"

namespace kelvo {

class ScreenshotStore;
struct ScreenshotRecord;

struct TitleCleaner {
  // The cleaned title, a fallback from the recognised lines, the title without its lead-in
  // when that still holds a meaningful word, or nothing.
  static std::optional<std::string> clean(const std::optional<std::string>& title,
                                          const std::vector<std::optional<std::string>>& appNames,
                                          const std::vector<OCRLine>& lines);
  static std::optional<std::string> clean(const std::optional<std::string>& title,
                                          const std::vector<std::optional<std::string>>& appNames,
                                          std::string_view ocrText);

  // The title without lead-ins, app names (the given ones, and well-known browsers and tools
  // where they read as a label) and "screenshot" suffixes; at most six rounds.
  static std::string strip(std::string_view title, const std::vector<std::string>& appNames);
  // True when the title has fewer than two letters or only filler, medium, weak and
  // app-name words.
  static bool isGeneric(std::string_view title, const std::vector<std::string>& appNames);
  // The collapsed title without one leading "screenshot of"-like phrase and one article.
  static std::string stripLeadIns(std::string_view title);
  // Plain recognised text as lines of equal height, top to bottom (at most 60).
  static std::vector<OCRLine> lines(std::string_view text);

  // Building blocks, public for tests.
  // White space runs become one blank; quotes, blanks and full stops go from both ends.
  static std::string collapse(std::string_view text);
  // The lower-cased runs of letters, marks and numbers.
  static std::vector<std::string> words(std::string_view text);
  // Present names collapsed and lower-cased, empty ones and repeats dropped, in order.
  static std::vector<std::string> normalizedNames(
      const std::vector<std::optional<std::string>>& names);
};

// Cleans the titles already stored in the screenshot index, once.
struct TitleMigration {
  // The meta key that records a completed run, with its time as ISO 8601 UTC text.
  static constexpr std::string_view flagKey = "titles_cleaned_v2";

  // The record's new title, or nothing when the stored one stays: no title, the original
  // name, a title the user typed that the file is named after, or a title already clean.
  static std::optional<std::string> cleanedTitle(const ScreenshotRecord& record);

  // Cleans every record of the index; the number of titles changed.
  static int run(ScreenshotStore& store);
  // Cleans the given records, as read from `store` earlier. A title is replaced only while
  // it still is the one read, so a title changed meanwhile (by the user) is kept; a failed
  // write is skipped and not counted.
  static int run(ScreenshotStore& store, const std::vector<ScreenshotRecord>& records);
  // `run` unless the flag says it already ran (then 0); afterwards the flag is set to `now`,
  // unless the records were not read whole (a file found damaged, a read a lock held elsewhere
  // cut short: some may be missing): the next start runs it again.
  static int runOnce(ScreenshotStore& store, Date now);
};

}  // namespace kelvo
