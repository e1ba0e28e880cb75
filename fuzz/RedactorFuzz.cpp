// Feeds arbitrary bytes to every redactor operation and checks what must always hold:
// ranges lie inside their text, spans never overlap, the shortcuts agree with the plain
// patterns on short inputs, and redacting never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Redactor.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkSpans(std::string_view text, const std::vector<kelvo::RedactionMatch>& spans) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    require(spans[i].range.begin < spans[i].range.end);
    require(spans[i].range.end <= text.size());
    if (i > 0) {
      require(spans[i - 1].range.begin <= spans[i].range.begin);
      require(spans[i - 1].range.end <= spans[i].range.begin);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using kelvo::Redactor;

  auto redacted = Redactor::redact(text);
  require(!redacted.kinds.empty() || redacted.text == text);
  (void)Redactor::redactCredentials(text);
  (void)Redactor::luhnValid(text);
  bool credential = Redactor::containsCredential(text);

  auto spans = Redactor::matches(text);
  checkSpans(text, spans);

  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != text.npos; start = nl + 1) {
    lines.emplace_back(text.substr(start, nl - start));
  }
  lines.emplace_back(text.substr(start));
  auto perLine = Redactor::matches(lines);
  require(perLine.size() == lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) checkSpans(lines[i], perLine[i]);

  // The plain patterns can take quadratic time, so compare them on short inputs only.
  if (size <= 512) {
    const Redactor::Options plain{.shortcuts = false, .timeLimit = 0};
    require(Redactor::matches(text, Redactor::rules(), plain) == spans);
    require(Redactor::redact(text, Redactor::rules(), plain) == redacted);
    require(Redactor::containsCredential(text, plain) == credential);
  }
  return 0;
}
