// Saved snippets, their placeholders and the typed keywords that expand them.
//
// `Snippet` is the record the clipboard store keeps (ClipStore.h). `SnippetTemplate` lists
// the fields a body asks the user for and renders a body into the text that is pasted.
// `KeywordMatcher` watches typed text and reports when it ends with a keyword. All pure or
// value-local: safe from any thread, as long as one matcher is not shared between threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

struct Snippet {
  std::int64_t id = 0;  // 0 for a snippet not yet stored
  std::string name;
  std::optional<std::string> keyword;
  std::string body;
  std::int64_t useCount = 0;
  Date updatedAt = 0;

  bool operator==(const Snippet&) const = default;
};

// Placeholders are a name of 1 to 40 code points in braces, without braces or line feeds:
// "{client}". A name is compared without regard to case and surrounding blanks and tabs.
struct SnippetTemplate {
  // "date", "time", "datetime", "weekday", "clipboard".
  static const std::set<std::string>& builtins();

  // The user fields of a body: each once, in order of first appearance, spelled as there
  // (trimmed); built-in and relative-date names are not fields.
  static std::vector<std::string> fields(std::string_view body);

  // The body with every placeholder that has a value replaced by it; a placeholder without
  // a value stays as written. Built-in names win over `values`. Dates and times are written
  // in `locale`'s abbreviated date and short time styles, in `zone`, on the Gregorian
  // calendar; relative dates ("date+3", "date-1") move `now` by whole days in `zone`.
  static std::string render(std::string_view body, const std::map<std::string, std::string>& values,
                            std::string_view clipboard, Date now, const calendar::TimeZone& zone,
                            const std::string& locale);

  // The day offset of a lower-cased relative-date name: "date+1" is 1, "date-7" is -7;
  // nothing for "date+", "date1", "date+x" or any other name.
  static std::optional<int> relativeDays(std::string_view name);
};

// Reports the moment typed text ends with one of the keywords. Keeps at most the last 64
// typed characters; longer keywords never match.
struct KeywordMatcher {
  std::string buffer;
  std::vector<std::string> keywords;

  KeywordMatcher() = default;
  explicit KeywordMatcher(std::vector<std::string> keywords) : keywords(std::move(keywords)) {}

  // Adds typed text and returns the keyword it completed (the longest one first), emptying
  // the buffer; nothing when none was completed. Comparison is exact and case-sensitive,
  // character by character under canonical equivalence.
  std::optional<std::string> feed(std::string_view typed);
  // Forgets the last typed character (nothing when the buffer is empty).
  void backspace();
  void reset() { buffer.clear(); }

  bool operator==(const KeywordMatcher&) const = default;

 private:
  static constexpr int maxBuffer = 64;
};

}  // namespace kelvo
