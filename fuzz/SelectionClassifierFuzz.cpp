// Any selected text from any app goes through the selection classifier: it must never crash,
// must end in bounded time, and every answer must be consistent with its kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "SelectionBar/SelectionContent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A fixed stand-in keeps the run deterministic and independent of the recogniser.
  static const kelvo::SelectionClassifier::Context context = [] {
    kelvo::SelectionClassifier::Context c;
    c.recognizer = [](std::string_view t) {
      return std::optional<kelvo::language::Guess>(
          kelvo::language::Guess{t.size() % 2 ? "fr" : "en", 0.9});
    };
    return c;
  }();
  const auto content = kelvo::SelectionClassifier::classify(text, context);
  if (content) {
    using kelvo::SelectionKind;
    const bool addressed =
        content->kind == SelectionKind::link || content->kind == SelectionKind::phone;
    if (addressed && !content->url) std::abort();
    if (content->kind == SelectionKind::prose && content->looksLikeError) std::abort();
    if (content->text.empty() || content->wordCount < 1) std::abort();
    (void)content->looksLikeIssue();
  }
  (void)kelvo::CodeSignals::isCode(text);
  return 0;
}
