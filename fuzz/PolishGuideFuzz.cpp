// Feeds arbitrary file bytes to a writing guide, as the guide store loads them (repaired to
// UTF-8) and as they come, and checks what must always hold: the text is trimmed and within
// the word limit, the counts agree, the redaction gives the text back, every block carries the
// redacted text, a block continuing another numbering keeps its values, and comment removal
// agrees with a plain search from every opening on short inputs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Text.h"
#include "Polish/PolishGuide.h"

namespace {

using kelvo::PolishGuide;

void require(bool condition) {
  if (!condition) std::abort();
}

// What a global replace of the shortest "<!--" ... "-->" does: from every opening in turn,
// search for its closing, even where an earlier opening found none.
std::string uncommentedSlowly(std::string_view raw) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t from = 0;;) {
    const std::size_t open = raw.find("<!--", from);
    if (open == std::string_view::npos) break;
    const std::size_t close = raw.find("-->", open + 4);
    if (close == std::string_view::npos) {
      from = open + 1;
      continue;
    }
    out.append(raw.substr(copied, open - copied));
    copied = from = close + 3;
  }
  out.append(raw.substr(copied));
  return out;
}

void check(std::string_view raw, std::int64_t limit) {
  const PolishGuide guide(raw, 0, limit);
  const std::string& text = guide.text();
  require(kelvo::text::trimWhitespaceAndNewlines(text).size() == text.size());
  require(PolishGuide::words(text) <= limit || limit < 0);
  require(guide.usedWords() <= guide.wordCount());
  require(guide.truncated() || guide.usedWords() == guide.wordCount());
  require(guide.tokenEstimate() >= 1);
  require(guide.redaction().restore(guide.redaction().text()) == text);
  const std::string& redacted = guide.redaction().text();
  require(guide.systemBlock().find(redacted) != std::string::npos);
  require(guide.systemBlock(kelvo::PolishVariant::rewrite).find(redacted) != std::string::npos);
  require(guide.formatBlock().find(redacted) != std::string::npos);
  const auto [block, continued] = guide.formatBlock(guide.redaction());
  require(block == guide.formatBlock());
  require(continued.values() == guide.redaction().values());
  (void)guide.isUsable();
  (void)guide.asksForGreetings();
  require(guide.onDeviceRules().size() <= 4);
  if (raw.size() <= 2048 && !guide.truncated()) {
    const std::string slow = uncommentedSlowly(raw);
    require(text == kelvo::text::trimWhitespaceAndNewlines(slow));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks a small word limit, so that the cap's cuts are reached.
  const std::int64_t limit = data[0] % 64;
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  check(raw, limit);
  check(kelvo::text::repairUTF8(raw), limit);
  check(raw, PolishGuide::maxWords);
  return 0;
}
