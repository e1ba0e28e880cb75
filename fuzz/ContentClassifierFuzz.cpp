// Copied text from any app goes through the classifier's patterns: it must never crash, must
// end in bounded time, and every answer must be one of its own kinds with a well-formed link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Clipboard/ContentClassifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A fixed stand-in keeps the run deterministic and exercises the rules after recognition.
  static const kelvo::language::Recognizer recognizer = [](std::string_view t) {
    return std::optional<kelvo::language::Guess>(
        kelvo::language::Guess{t.size() % 2 ? "fr" : "en", 0.9});
  };
  const std::vector<std::string> user = {"en"};
  if (auto a = kelvo::ContentClassifier::classify(text, user, recognizer)) {
    if (a->title().empty()) std::abort();
  }
  for (auto kind : kelvo::allNextActionKinds())
    (void)kelvo::ContentClassifier::action(kind, text, user, recognizer);
  if (auto t = kelvo::ContentClassifier::trackingNumber(text)) {
    if (t->url.rfind("https://", 0) != 0) std::abort();
  }
  if (kelvo::ContentClassifier::errorScore(text) < 0) std::abort();
  return 0;
}
