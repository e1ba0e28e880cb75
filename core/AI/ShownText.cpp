#include "AI/ShownText.h"

#include "Platform/Text.h"
#include "Redactor.h"

namespace kelvo::shown {
namespace {

// Stands for a placeholder in a text being matched by LIKE: no code point has this value.
constexpr char32_t kHidden = 0xFFFFFFFF;

char32_t asciiLower(char32_t c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

}  // namespace

Text of(std::string_view stored, bool redact) {
  Text out;
  if (!redact) {
    out.text = std::string(stored);
    return out;
  }
  std::vector<RedactionMatch::Range> placeholders;
  out.text = Redactor::redact(stored, placeholders).text;
  out.hidden.reserve(placeholders.size());
  for (const auto& p : placeholders) out.hidden.push_back({p.begin, p.end});
  return out;
}

std::string indexed(std::string_view stored) {
  return indexed(of(stored, true));
}

std::string indexed(const Text& shown) {
  if (shown.hidden.empty()) return shown.text;
  return fts::masked(shown.text, shown.hidden);
}

std::vector<std::string> words(const Text& text) {
  return fts::tokens(text.text, text.hidden);
}

std::vector<std::string> words(std::string_view stored, bool redact) {
  return words(of(stored, redact));
}

std::vector<bool> hidesAny(const std::vector<std::string>& texts) {
  // The texts go through the redactor as the lines of one text, each closed by a line that
  // ends a private-key block: the rules that look at the line before (a bare code after "door
  // code", a key's body) then see no other text's lines.
  static const std::string closing = "-----END PRIVATE KEY-----";
  std::vector<std::string> lines;
  std::vector<std::size_t> owner;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t nl = texts[i].find('\n', start);
      lines.push_back(texts[i].substr(start, nl == std::string::npos ? nl : nl - start));
      owner.push_back(i);
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    lines.push_back(closing);
    owner.push_back(texts.size());
  }
  std::vector<bool> out(texts.size(), false);
  const auto spans = Redactor::matches(lines);
  for (std::size_t line = 0; line < spans.size() && line < owner.size(); ++line) {
    if (!spans[line].empty() && owner[line] < texts.size()) out[owner[line]] = true;
  }
  return out;
}

bool like(std::string_view pattern, const Text& text) {
  std::u32string p = text::toCodePoints(pattern);
  std::u32string t;
  t.reserve(text.text.size());
  std::size_t offset = 0;
  std::size_t next = 0;  // the next placeholder
  while (offset < text.text.size()) {
    if (next < text.hidden.size() && offset == text.hidden[next].begin) {
      t.push_back(kHidden);
      offset = std::max(offset + 1, text.hidden[next].end);
      ++next;
      continue;
    }
    t.push_back(text::nextCodePoint(text.text, offset));
  }
  // The usual walk with one way back: to just after the last "%", one character further.
  std::size_t i = 0;
  std::size_t j = 0;
  std::size_t starAt = std::u32string::npos;
  std::size_t starFrom = 0;
  while (j < t.size()) {
    if (i < p.size() && p[i] == U'%') {
      starAt = i++;
      starFrom = j;
      continue;
    }
    if (i < p.size() && t[j] != kHidden && (p[i] == U'_' || asciiLower(p[i]) == asciiLower(t[j]))) {
      ++i;
      ++j;
      continue;
    }
    if (starAt == std::u32string::npos) return false;
    i = starAt + 1;
    j = ++starFrom;
  }
  while (i < p.size() && p[i] == U'%') ++i;
  return i == p.size();
}

}  // namespace kelvo::shown
