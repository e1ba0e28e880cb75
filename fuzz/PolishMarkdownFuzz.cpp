// Feeds arbitrary bytes, as a model's Markdown answer, to the block and inline readers and to
// the writers, and checks what must always hold: the readers and writers never fail, a valid
// text gives valid HTML and plain text, an HTML fragment is empty exactly when there are no
// blocks, and closing the open markers of a streamed answer leaves every line but the last
// as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Answer/AnswerMarkdown.h"
#include "Platform/Text.h"
#include "Polish/PolishMarkdown.h"

namespace {

void requirePolishMarkdown(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace md = kelvo::PolishMarkdown;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto blocks = md::blocks(text);
  const std::string html = md::html(text);
  requirePolishMarkdown(html.empty() == blocks.empty());
  const std::string plain = md::plain(text);
  for (const auto& run : md::runs(text)) {
    std::size_t end = 0;
    for (const auto& range : run.bold()) {
      requirePolishMarkdown(range.location >= end);
      end = range.location + range.length;
    }
    requirePolishMarkdown(end <= kelvo::text::utf16Length(run.text()));
  }
  if (kelvo::text::isValidUTF8(text)) {
    requirePolishMarkdown(kelvo::text::isValidUTF8(html));
    requirePolishMarkdown(kelvo::text::isValidUTF8(plain));
    requirePolishMarkdown(kelvo::text::isValidUTF8(md::visibleText(text)));
  }
  (void)md::linkURLs(text);
  (void)md::hasStructure(text);

  const std::string closed = kelvo::AnswerMarkdown::closingOpenMarkers(text);
  const std::size_t lastBreak = text.rfind('\n');
  const std::size_t kept = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
  requirePolishMarkdown(closed.size() >= kept &&
                        std::string_view(closed).substr(0, kept) == text.substr(0, kept));
  requirePolishMarkdown(closed.size() + 2 >= text.size() && closed.size() <= text.size() + 2);
  requirePolishMarkdown(kelvo::AnswerMarkdown::blocks(text, false) == blocks);
  (void)kelvo::AnswerMarkdown::blocks(text, true);
  return 0;
}
