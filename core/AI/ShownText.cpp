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

std::vector<std::string> words(const Text& text) {
  return fts::tokens(text.text, text.hidden);
}

std::vector<std::string> words(std::string_view stored, bool redact) {
  return words(of(stored, redact));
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
