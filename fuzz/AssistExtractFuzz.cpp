// Feeds arbitrary bytes to the key-value extractor and to the reader of a model's listed
// pairs, and checks what must always hold: keys and values are non-empty valid UTF-8, values
// of the document hold at most 400 characters, no two document keys share their words, the
// inferred pairs come last, and nothing fails or throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "Assist/AssistText.h"
#include "Assist/KeyValueExtractor.h"
#include "Platform/Text.h"

namespace {

void requireAssistExtract(bool condition) {
  if (!condition) std::abort();
}

std::string normalized(const std::string& key) {
  std::string out;
  for (const std::string& word : kelvo::AssistText::words(key)) out += word + " ";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kelvo::ExtractedPair;
  using kelvo::KeyValueExtractor::extract;
  using kelvo::KeyValueExtractor::parseModelReply;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::set<std::string> keys;
  bool inferredSeen = false;
  for (const ExtractedPair& pair : extract(text)) {
    requireAssistExtract(!pair.key.empty() && !pair.value.empty());
    requireAssistExtract(kelvo::text::isValidUTF8(pair.key) &&
                         kelvo::text::isValidUTF8(pair.value));
    requireAssistExtract(kelvo::text::graphemeCount(pair.value) <= 400);
    requireAssistExtract(keys.insert(normalized(pair.key)).second);
    requireAssistExtract(!pair.derivedFrom);
    if (pair.origin == ExtractedPair::Origin::inferred) inferredSeen = true;
    requireAssistExtract(pair.origin == ExtractedPair::Origin::inferred || !inferredSeen);
  }
  for (const ExtractedPair& pair : parseModelReply(text)) {
    requireAssistExtract(!pair.key.empty() && !pair.value.empty());
    requireAssistExtract(kelvo::text::isValidUTF8(pair.key) &&
                         kelvo::text::isValidUTF8(pair.value));
    requireAssistExtract(pair.origin == ExtractedPair::Origin::labeled);
  }
  (void)kelvo::KeyValueExtractor::stripFences(text);
  return 0;
}
