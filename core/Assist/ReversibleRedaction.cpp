/*
 * Replaces the redactor's matches in a text by numbered placeholders, remembers which value each
 * one stands for, and puts the values back into an answer. An instance can continue from an
 * earlier one, so that a value keeps its placeholder across several texts. The two cuts shorten a
 * text from either end without splitting a match; they work on plain text and share only the line
 * splitting and the redactor with the class.
 */
#include "Assist/ReversibleRedaction.h"

#include "Assist/AssistText.h"
#include "Platform/Text.h"
#include "Redactor.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace kelvo {

namespace {

// Keeps empty lines, a last one included: "a\n" gives "a" and "". Joining the lines with a line
// feed therefore restores the exact text, and the list is never empty.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      return lines;
    }
    lines.emplace_back(text.substr(start, lf - start));
    start = lf + 1;
  }
}

std::string upperKind(RedactionMatch::Kind kind) {
  return text::uppercased(toString(kind));
}

// The spans the redactor finds in `text`, as byte ranges of `text` shifted by `offset`, in
// order.
std::vector<RedactionMatch::Range> spansOf(std::string_view text, std::size_t offset = 0) {
  const std::vector<std::string> lines = splitLines(text);
  const std::vector<std::vector<RedactionMatch>> found = Redactor::matches(lines);
  std::vector<RedactionMatch::Range> spans;
  std::size_t lineStart = offset;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < found.size()) {
      for (const RedactionMatch& match : found[i]) {
        spans.push_back({lineStart + match.range.begin, lineStart + match.range.end});
      }
    }
    // Match ranges count from the start of their line, so each line's start is tracked here; the 1
    // is the line feed that the split removed. For "ab\ncd" with offset 10 the second line starts
    // at 13.
    lineStart += lines[i].size() + 1;
  }
  return spans;
}

// Both ends must agree, so a span that is found again but shorter or longer counts as lost.
bool contains(const std::vector<RedactionMatch::Range>& spans, const RedactionMatch::Range& span) {
  return std::find(spans.begin(), spans.end(), span) != spans.end();
}

}  // namespace

ReversibleRedaction::ReversibleRedaction(std::string_view text)
    : ReversibleRedaction(text, nullptr) {}

ReversibleRedaction::ReversibleRedaction(std::string_view text,
                                         const ReversibleRedaction* earlier) {
  std::vector<std::string> lines = splitLines(text);
  const std::vector<std::vector<RedactionMatch>> found = Redactor::matches(lines);

  if (earlier != nullptr) values_ = earlier->values_;
  std::unordered_map<std::string, std::string> reverse;
  std::map<std::string, std::int64_t> counters;
  // Rebuilds the lookup by value and the highest number per kind from the earlier placeholders.
  // "[KIND_3]" sets the counter of KIND to 3, so the next new value becomes "[KIND_4]" and no
  // earlier placeholder is given a second meaning. The split is at the last underscore, as a kind
  // may contain others.
  for (const auto& [placeholder, value] : values_) {
    reverse.emplace(value, placeholder);
    if (placeholder.size() < 2) continue;
    const std::string_view inner = std::string_view(placeholder).substr(1, placeholder.size() - 2);
    const std::size_t underscore = inner.rfind('_');
    if (underscore == std::string_view::npos) continue;
    const std::optional<std::int64_t> number =
        AssistText::integer(inner.substr(underscore + 1), true);
    if (!number) continue;
    std::int64_t& counter = counters[std::string(inner.substr(0, underscore))];
    counter = std::max(counter, *number);
  }

  for (std::size_t i = 0; i < lines.size() && i < found.size(); ++i) {
    std::string& line = lines[i];
    // Goes from right to left, because a replacement shifts everything behind it and would make
    // the ranges of later matches wrong. Of two new values of one kind in a line, the right one
    // thus gets the lower number.
    for (auto match = found[i].rbegin(); match != found[i].rend(); ++match) {
      // The start is limited first, since the clamp of the end needs a lower bound that is not
      // above the line's length.
      const std::size_t begin = std::min(match->range.begin, line.size());
      const std::size_t end = std::clamp(match->range.end, begin, line.size());
      std::string value = line.substr(begin, end - begin);
      std::string placeholder;
      // Looked up by value alone: a value seen before keeps its first placeholder, even when it is
      // now matched as another kind.
      if (auto known = reverse.find(value); known != reverse.end()) {
        placeholder = known->second;
      } else {
        const std::string kind = upperKind(match->kind);
        std::int64_t& counter = counters[kind];
        ++counter;
        placeholder = "[" + kind + "_" + std::to_string(counter) + "]";
        values_[placeholder] = value;
        reverse.emplace(value, placeholder);
      }
      line.replace(begin, end - begin, placeholder);
    }
  }

  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text_ += '\n';
    text_ += lines[i];
  }
}

// One pass over the answer. Restored values go straight to the output and are not searched again,
// so a value that looks like a placeholder stays as it is. Bracketed text that is no known
// placeholder is copied unchanged.
std::string ReversibleRedaction::restore(std::string_view answer) const {
  std::size_t longest = 0;
  for (const auto& entry : values_) longest = std::max(longest, entry.first.size());
  std::string out;
  out.reserve(answer.size());
  std::size_t copied = 0;
  std::size_t close = 0;  // the first "]" at or after the current "["
  for (std::size_t open = answer.find('['); open != std::string_view::npos;) {
    // Searched again only once the "[" has passed it, so many "[" before one "]" do not rescan the
    // same text.
    if (close <= open) close = answer.find(']', open);
    if (close == std::string_view::npos) break;
    const std::size_t length = close + 1 - open;
    if (length <= longest) {
      auto entry = values_.find(std::string(answer.substr(open, length)));
      if (entry != values_.end()) {
        out.append(answer.substr(copied, open - copied));
        out.append(entry->second);
        copied = close + 1;
        open = answer.find('[', copied);
        continue;
      }
    }
    // Moves on by one "[" and not past the "]", so in "[[KIND_1]" the inner placeholder is still
    // found.
    open = answer.find('[', open + 1);
  }
  out.append(answer.substr(copied));
  return out;
}

// A cut keeps whole spans only, and the part kept must show the redactor every span it holds:
// some spans are found only with the text around them (digits before "is the door code", the
// lines of a private key after its first line), so a span that the kept part alone no longer
// shows is left out as well.

std::string_view RedactionCut::head(std::string_view text, std::size_t maxCharacters) {
  std::size_t cut = text::graphemePrefix(text, maxCharacters).size();
  if (cut >= text.size()) return text;
  // The scan runs to the end of the line with the cut, so a span that crosses the cut is seen
  // whole.
  const std::size_t lineEnd = std::min(text.find('\n', cut), text.size());
  const std::vector<RedactionMatch::Range> full = spansOf(text.substr(0, lineEnd));
  // Repeats until nothing moves, as each shorter text may lose further spans. A cut at 10 inside a
  // span from 8 to 14 goes back to 8; a span that ends exactly at the cut stays. The cut only ever
  // moves down, so the loop ends, at worst with an empty text.
  for (;;) {
    std::size_t next = cut;
    for (const RedactionMatch::Range& span : full) {
      if (span.begin < next && next < span.end) next = span.begin;
    }
    const std::vector<RedactionMatch::Range> kept = spansOf(text.substr(0, next));
    for (const RedactionMatch::Range& span : full) {
      if (span.end <= next && !contains(kept, span)) next = std::min(next, span.begin);
    }
    if (next == cut) return text.substr(0, cut);
    cut = next;
  }
}

std::string_view RedactionCut::tail(std::string_view text, std::size_t maxCharacters) {
  std::size_t cut = text.size() - text::graphemeSuffix(text, maxCharacters).size();
  if (cut == 0) return text;
  // Scans the whole text, since text before the cut may be what makes a span after it
  // recognisable.
  const std::vector<RedactionMatch::Range> full = spansOf(text);
  for (;;) {
    std::size_t next = cut;
    for (const RedactionMatch::Range& span : full) {
      // The mirror of head: a cut at 10 inside a span from 8 to 14 moves on to 14. It only grows,
      // up to the end of the text.
      if (span.begin < next && next < span.end) next = span.end;
    }
    // The offset turns the ranges back into positions in the full text; without it they could not
    // be compared with `full`.
    const std::vector<RedactionMatch::Range> kept = spansOf(text.substr(next), next);
    for (const RedactionMatch::Range& span : full) {
      if (span.begin >= next && !contains(kept, span)) next = std::max(next, span.end);
    }
    if (next == cut) return text.substr(cut);
    cut = next;
  }
}

}  // namespace kelvo
