// Pasted Markdown comes from anywhere: stripping it must never crash, and on short texts each
// linear scan must give exactly what its pattern gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Transforms/TransformEngine.h"

namespace E = kelvo::TransformEngine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  (void)E::plainText(raw);
  (void)E::dedupeLines(raw);
  if (size > 4096) return 0;
  // The patterns read ill-formed bytes as U+FFFD, as the scans do once the text is repaired.
  const std::string text = kelvo::text::repairUTF8(raw);
  struct Pair {
    const char* pattern;
    const char* replacement;
    std::string (*scan)(std::string_view);
  };
  static const Pair pairs[] = {
      {"\\s+$", "", E::detail::removeTrailingWhitespace},
      {"[ \\t]+$", "", E::detail::removeTrailingSpacesAndTabs},
      {"!\\[([^\\]]*)\\]\\([^)]*\\)", "$1", E::detail::replaceImages},
      {"\\[([^\\]]+)\\]\\([^)]*\\)", "$1", E::detail::replaceLinks},
      {"(\\*\\*|__)(?=\\S)(.+?)(?<=\\S)\\1", "$2", E::detail::replaceBold},
      {"~~(?=\\S)(.+?)(?<=\\S)~~", "$1", E::detail::replaceStrikethrough},
  };
  for (const Pair& pair : pairs) {
    const kelvo::Regex pattern(pair.pattern);
    const auto expected = pattern.replaceAll(text, pair.replacement, 1 << 30);
    if (!expected.timedOut && pair.scan(text) != expected.text) std::abort();
  }
  return 0;
}
