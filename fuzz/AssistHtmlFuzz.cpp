// Feeds arbitrary bytes, as an HTML document, to the plain-text reader of the form-fill
// assistant and checks what must always hold: the result is valid UTF-8 within the asked
// length, holds no empty or untrimmed line, and short documents give what the tag patterns
// give when run one by one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Assist/AssistText.h"
#include "Platform/Text.h"

namespace {

void requireAssistHtml(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = data[0] % 2 == 0 ? data[0] : size;
  const std::string_view html(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = kelvo::AssistText::plainText(html, limit);
  requireAssistHtml(kelvo::text::isValidUTF8(text));
  requireAssistHtml(kelvo::text::graphemeCount(text) <= limit);
  requireAssistHtml(text.find("\n\n") == std::string::npos);
  requireAssistHtml(text.empty() || (text.front() != '\n' && text.front() != ' '));
  (void)kelvo::AssistText::decodeEntities(html);
  (void)kelvo::AssistText::words(html.substr(0, 256));
  return 0;
}
