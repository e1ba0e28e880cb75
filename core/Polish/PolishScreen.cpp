/*
 * Turns raw facts about the focused field, its window and a screenshot into the short pieces a
 * polish run uses as context. Field labels are sorted into recipients or subject, recipient text
 * becomes distinct names, a window title becomes a channel, and a screenshot is cropped to the
 * area above the field before its recognised lines are sorted, filtered and handed to
 * `PolishThread::trim`. The summary line then reads a `PolishScreenContext` and names what was
 * usable in it. The functions keep no state between calls, and input they cannot use gives an
 * empty result.
 */
#include "Polish/PolishScreen.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Platform/Text.h"
#include "Polish/PolishPlace.h"
#include "Polish/PolishThread.h"

namespace kelvo {

namespace {

// The pieces of `value` between `separator` characters, empty ones included.
std::vector<std::string_view> splitAt(std::string_view value, std::string_view separators) {
  // Each piece is a view into `value`, so the caller's text must outlive the result. A text such
  // as "a,,b" gives three pieces with an empty one in the middle, so callers have to pass over
  // blanks themselves.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = value.find_first_of(separators, start);
    if (at == std::string_view::npos) {
      pieces.push_back(value.substr(start));
      return pieces;
    }
    pieces.push_back(value.substr(start, at - start));
    start = at + 1;
  }
}

std::string_view trimChars(std::string_view value, std::string_view chars) {
  const std::size_t first = value.find_first_not_of(chars);
  // Without this return a value made only of trimmed characters would reach `substr` with a start
  // of npos, which throws.
  if (first == std::string_view::npos) return {};
  const std::size_t last = value.find_last_not_of(chars);
  return value.substr(first, last - first + 1);
}

bool startsWith(std::string_view value, std::string_view prefix) {
  return value.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view value, std::string_view suffix) {
  return value.size() >= suffix.size() && value.substr(value.size() - suffix.size()) == suffix;
}

// An address is cut at its "@"; otherwise the first word is used, so "Anna Maria" shows as "Anna".
// Empty words from leading or doubled spaces are passed over.
std::string shortName(std::string_view recipient) {
  const std::size_t at = recipient.find('@');
  if (at != std::string_view::npos) return std::string(recipient.substr(0, at));
  for (std::string_view word : splitAt(recipient, " ")) {
    if (!word.empty()) return std::string(word);
  }
  return std::string(recipient);
}

bool finite(const geometry::Rect& rect) {
  return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) &&
         std::isfinite(rect.size.width) && std::isfinite(rect.size.height);
}

}  // namespace

std::string_view toString(PolishThreadSource source) {
  switch (source) {
    case PolishThreadSource::none:
      return "none";
    case PolishThreadSource::accessibility:
      return "accessibility";
    case PolishThreadSource::screen:
      return "screen";
  }
  return "none";
}

std::int64_t PolishScreenContext::threadLines() const {
  if (!thread) return 0;
  std::int64_t count = 0;
  std::string line;
  // Counts the line gathered so far and starts a new one. It runs at each line break and once more
  // after the loop, because the last line may have no break behind it.
  auto finish = [&] {
    if (!line.empty() && line != "\u2026") ++count;
    line.clear();
  };
  std::size_t offset = 0;
  while (offset < thread->size()) {
    const std::size_t start = offset;
    const char32_t c = text::nextCodePoint(*thread, offset);
    if (text::isNewline(c)) {
      finish();
    } else {
      line.append(*thread, start, offset - start);
    }
  }
  finish();
  return count;
}

namespace PolishContextLine {

std::string text(std::string_view app, const PolishScreenContext& screen, bool onDevice) {
  // An on-device run reports no context whatever `screen` holds, so this test comes before any
  // part is gathered.
  if (onDevice) return "No context (on-device)";
  std::vector<std::string> parts;
  if (screen.channel && !screen.channel->empty()) parts.push_back(*screen.channel);
  if (!screen.recipients.empty()) {
    std::string part = "to " + shortName(screen.recipients.front());
    if (screen.recipients.size() > 1) part += " +" + std::to_string(screen.recipients.size() - 1);
    parts.push_back(std::move(part));
  }
  if (screen.subject && !screen.subject->empty()) parts.push_back("subject");
  switch (screen.threadSource) {
    case PolishThreadSource::accessibility: {
      // Zero lines add no part, so a thread that holds nothing but the trimmer's mark is not
      // reported. From 100 lines on the part reads "99+ messages".
      const std::int64_t lines = screen.threadLines();
      if (lines == 1) {
        parts.push_back("1 message");
      } else if (lines > 1) {
        parts.push_back(std::to_string(std::min<std::int64_t>(lines, 99)) +
                        (lines >= 100 ? "+" : "") + " messages");
      }
      break;
    }
    case PolishThreadSource::screen:
      // Recognised text is named but not counted, since its lines are lines on the screen and need
      // not be messages.
      if (screen.thread && !screen.thread->empty()) parts.push_back("screen text");
      break;
    case PolishThreadSource::none:
      break;
  }
  if (parts.empty()) return "No context";
  std::string out = "Used: " + std::string(app);
  for (const std::string& part : parts) out += " \u00B7 " + part;
  return out;
}

}  // namespace PolishContextLine

namespace PolishRecipients {

std::optional<FieldKind> fieldKind(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  const std::string lowered(text::trimWhitespaceAndNewlines(text::lowercased(*label)));
  if (lowered.empty()) return std::nullopt;
  // "To:" becomes "to" here, so the exact comparisons need no variants with a colon.
  const std::string_view value = trimChars(lowered, ":");
  for (std::string_view exact :
       {"to", "to recipients", "recipients", "send to", "add recipients"}) {
    if (value == exact) return FieldKind::to;
  }
  // Only the longer phrase may have more words after it. The bare "to" has to match in full, as a
  // prefix it would also claim a label such as "Topic".
  if (startsWith(value, "to recipients")) return FieldKind::to;
  for (std::string_view exact : {"subject", "add a subject", "subject line"}) {
    if (value == exact) return FieldKind::subject;
  }
  if (startsWith(value, "subject")) return FieldKind::subject;
  return std::nullopt;
}

std::vector<std::string> names(const std::vector<std::string>& texts, std::int64_t limit) {
  std::vector<std::string> out;
  if (limit < 1) return out;
  std::set<std::string> seen;
  for (const std::string& value : texts) {
    for (std::string_view rawPiece : splitAt(value, ",;\n")) {
      const std::string_view piece = text::trimWhitespaceAndNewlines(rawPiece);
      std::string_view candidate = piece;
      const std::size_t open = piece.find('<');
      // In "Name <address>" the name wins, freed of its quotes. With nothing before the bracket,
      // the address inside it is the candidate.
      if (open != std::string_view::npos) {
        const std::string_view name = trimChars(piece.substr(0, open), " \t\"'");
        const std::string_view address = trimChars(piece.substr(open + 1), "> ");
        candidate = name.empty() ? address : name;
      }
      candidate = trimChars(candidate, "\"' ");
      const std::size_t length = text::graphemeCount(candidate);
      // This also drops the empty pieces that doubled or trailing separators leave behind.
      if (length < 2 || length > 60) continue;
      std::string lowered = text::lowercased(candidate);
      if (lowered == "to" || lowered == "to:" || lowered == "cc" || lowered == "bcc" ||
          lowered == "recipients") {
        continue;
      }
      // The lower-case form is the key, so "Anna" and "ANNA" count as one person and the spelling
      // met first is kept.
      if (!seen.insert(std::move(lowered)).second) continue;
      out.emplace_back(candidate);
      if (static_cast<std::int64_t>(out.size()) >= limit) return out;
    }
  }
  return out;
}

}  // namespace PolishRecipients

namespace PolishPlace {

std::optional<std::string> channel(const std::optional<std::string>& windowTitle,
                                   const PolishAppInfo& app) {
  if (app.name != "Slack") return std::nullopt;
  const auto place = describe(windowTitle, app);
  if (!place || !startsWith(*place, "Slack, ")) return std::nullopt;
  // Seven characters are the length of the "Slack, " prefix checked just above.
  std::string_view rest = std::string_view(*place).substr(7);
  // The longer ending has to go first: with " channel" removed before it, "#design private
  // channel" would be left as "#design private".
  if (endsWith(rest, " private channel")) rest.remove_suffix(16);
  if (endsWith(rest, " channel")) rest.remove_suffix(8);
  return std::string(rest);
}

}  // namespace PolishPlace

namespace PolishOCR {

std::optional<geometry::Rect> cropRect(const geometry::Rect& window, const geometry::Rect& field,
                                       const geometry::Size& imageSize) {
  // NaN must be caught here, because comparisons with it are false and the minimum size tests
  // below would let it pass.
  if (!finite(window) || !finite(field) || !std::isfinite(imageSize.width) ||
      !std::isfinite(imageSize.height) || imageSize.width <= 0 || imageSize.height <= 0) {
    return std::nullopt;
  }
  if (!(window.width() > 0) || !(window.height() > 0)) return std::nullopt;
  if (window.intersection(field).isNull()) return std::nullopt;
  // Factors from window points to image pixels. A window 1000 points wide in an image 2000 pixels
  // wide gives `sx` = 2.
  const double sx = imageSize.width / window.width();
  const double sy = imageSize.height / window.height();
  const double height = sy * (field.minY() - window.minY());
  // The limits are scaled like the sizes, so they hold in points: at `sy` = 2 the crop needs 80
  // pixels. A field starting above the window's top has a negative height and ends here too.
  if (height < 40 * sy) return std::nullopt;
  // The 32 point margin is clamped to the image: a field at the window's left edge would start at
  // -32 points, and starts at 0 instead.
  const double left = std::max(0.0, sx * (field.minX() - window.minX() - 32));
  const double right = std::min(imageSize.width, sx * (field.maxX() - window.minX() + 32));
  const double width = right - left;
  if (width < 80 * sx) return std::nullopt;
  return geometry::Rect(left, 0, width, height).integral();
}

std::optional<std::string> text(const std::vector<Line>& lines, std::string_view draft,
                                std::int64_t limit) {
  // Sorting pointers leaves the caller's lines untouched and copies only the texts that are kept.
  std::vector<const Line*> order;
  order.reserve(lines.size());
  for (const Line& line : lines) order.push_back(&line);
  // A NaN `top` would break the ordering the sort needs; such lines go last, in their order.
  std::stable_sort(order.begin(), order.end(), [](const Line* a, const Line* b) {
    return !std::isnan(a->top) && (std::isnan(b->top) || a->top < b->top);
  });
  std::vector<std::string> kept;
  for (const Line* line : order) {
    const std::string_view value = text::trimWhitespaceAndNewlines(line->text);
    // The letter test removes lines such as a bare clock time or a row of symbols.
    if (text::graphemeCount(value) < 2 || !text::any(value, text::isLetter)) continue;
    kept.emplace_back(value);
  }
  return PolishThread::trim(kept, draft, limit);
}

}  // namespace PolishOCR

std::string PolishInspection::tokenSummary() const {
  std::string out = std::to_string(inputTokens) + " in";
  if (cacheReadTokens > 0) out += " \u00B7 " + std::to_string(cacheReadTokens) + " cached";
  if (cacheWriteTokens > 0) {
    out += " \u00B7 " + std::to_string(cacheWriteTokens) + " written to cache";
  }
  return out + " \u00B7 " + std::to_string(outputTokens) + " out";
}

}  // namespace kelvo
