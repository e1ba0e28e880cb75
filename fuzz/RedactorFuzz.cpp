// Feeds arbitrary bytes to every redactor operation and checks what must always hold:
// ranges lie inside their text, cover whole code points of it and never overlap; redacting
// replaces exactly the spans found, line by line; a cut after redaction never splits a
// placeholder; the shortcuts agree with the plain patterns on short inputs; a key after a
// refused look-alike is still found; and nothing fails.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Text.h"
#include "Redactor.h"

namespace {

using kelvo::RedactionMatch;

void requireRedactor(bool condition) {
  if (!condition) std::abort();
}

// Offsets at which a code point (or an ill-formed piece) of `text` starts, and its end.
std::vector<bool> boundaries(std::string_view text) {
  std::vector<bool> at(text.size() + 1, false);
  std::size_t offset = 0;
  while (offset < text.size()) {
    at[offset] = true;
    kelvo::text::nextCodePoint(text, offset);
  }
  at[text.size()] = true;
  return at;
}

void checkSpans(std::string_view text, const std::vector<RedactionMatch>& spans) {
  const std::vector<bool> whole = boundaries(text);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    requireRedactor(spans[i].range.begin < spans[i].range.end);
    requireRedactor(spans[i].range.end <= text.size());
    requireRedactor(whole[spans[i].range.begin] && whole[spans[i].range.end]);
    if (i > 0) {
      requireRedactor(spans[i - 1].range.begin <= spans[i].range.begin);
      requireRedactor(spans[i - 1].range.end <= spans[i].range.begin);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using kelvo::Redactor;

  auto redacted = Redactor::redact(text);
  requireRedactor(!redacted.kinds.empty() || redacted.text == text);
  (void)Redactor::redactCredentials(text);
  (void)Redactor::luhnValid(text);
  bool credential = Redactor::containsCredential(text);

  auto spans = Redactor::matches(text);
  checkSpans(text, spans);

  // Lines end at each character that ends a line ("\n", a "\r" not before "\n", a vertical
  // tab, a form feed, U+0085, U+2028, U+2029) and at each " ⏎ ", which joins the lines of a
  // text shown on one line.
  static constexpr std::string_view kJoin = " \u23CE ";
  auto breakAt = [&](std::size_t at, std::size_t from) -> std::size_t {
    const std::string_view rest = text.substr(at);
    const char c = rest[0];
    if (c == '\n' || c == '\v' || c == '\f' || (c == '\r' && !rest.starts_with("\r\n"))) return 1;
    if (rest.starts_with("\u0085")) return 2;
    if (rest.starts_with("\u2028") || rest.starts_with("\u2029")) return 3;
    if (at >= from && rest.starts_with(kJoin)) return kJoin.size();
    return 0;
  };
  std::vector<std::string> lines, breaks;
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::size_t length = breakAt(at, start);
    if (length == 0) continue;
    lines.emplace_back(text.substr(start, at - start));
    breaks.emplace_back(text.substr(at, length));
    start = at + length;
    at = start - 1;
  }
  lines.emplace_back(text.substr(start));
  auto perLine = Redactor::matches(lines);
  requireRedactor(perLine.size() == lines.size());

  // Redacting puts one placeholder in place of each span of each line, and nothing else.
  std::string rebuilt;
  std::vector<RedactionMatch::Range> placeholders;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    checkSpans(lines[i], perLine[i]);
    if (i > 0) rebuilt += breaks[i - 1];
    std::size_t at = 0;
    for (const auto& m : perLine[i]) {
      rebuilt.append(lines[i], at, m.range.begin - at);
      placeholders.push_back({rebuilt.size(), rebuilt.size() + m.placeholder().size()});
      rebuilt += m.placeholder();
      at = m.range.end;
    }
    rebuilt.append(lines[i], at);
  }
  requireRedactor(rebuilt == redacted.text);

  // A cut after redaction keeps a prefix of whole characters and never ends in a placeholder.
  const std::size_t characters = size > 0 ? data[0] % 64 : 0;
  const std::string cut = Redactor::redactedPrefix(text, characters);
  requireRedactor(redacted.text.compare(0, cut.size(), cut) == 0);
  requireRedactor(kelvo::text::graphemeCount(cut) <= characters);
  requireRedactor(std::none_of(placeholders.begin(), placeholders.end(), [&](const auto& p) {
    return p.begin < cut.size() && cut.size() < p.end;
  }));

  // A real key after a look-alike whose value the check refuses is found, whatever comes
  // before the pair on its line: the real value that ends the text never goes out (the input
  // may hold the same value elsewhere, where nothing calls it a key's).
  static constexpr std::string_view kRealValue = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  static constexpr std::string_view kRefusedThenReal[] = {
      " secret: aws_secret_access_key = ",
      " token: production_deploy_api_key = '",
      " token: secret_token_name: api_key_for_prod_server=",
  };
  for (std::string_view pair : kRefusedThenReal) {
    const std::string line = std::string(text) + std::string(pair) + std::string(kRealValue);
    requireRedactor(!Redactor::redact(line).text.ends_with(kRealValue));
  }

  // The plain patterns can take quadratic time, so compare them on short inputs only.
  if (size <= 512) {
    const Redactor::Options plain{.shortcuts = false, .timeLimit = 0};
    requireRedactor(Redactor::matches(text, Redactor::rules(), plain) == spans);
    requireRedactor(Redactor::redact(text, Redactor::rules(), plain) == redacted);
    requireRedactor(Redactor::containsCredential(text, plain) == credential);
  }
  return 0;
}
