/*
 * Builds the text parts of an issue report from a selection and where it was made, and works out
 * which part of a window image to keep. The constructor stores redacted copies for display and
 * keeps the raw trimmed selection beside them, because text that must be shortened is redacted and
 * cut from the raw form in one step. The context line, the quote and the footer all name the
 * origin through the same helper. The crop calculation uses no report state.
 */
#include "SelectionBar/SelectionReport.h"

#include <cmath>
#include <vector>

#include "Platform/Text.h"
#include "Redactor.h"

namespace kelvo {
namespace {

using geometry::Rect;

// The pieces of `text` between line-break scalars, empty ones kept.
std::vector<std::string_view> lines(std::string_view text) {
  // There is at least one piece: empty text gives one empty piece, and a closing break gives an
  // empty last one.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t at = offset;
    if (text::isNewline(text::nextCodePoint(text, offset))) {
      out.push_back(text.substr(start, at - start));
      start = offset;
    }
  }
  out.push_back(text.substr(start));
  return out;
}

std::string withoutCredentials(std::string_view text) {
  return Redactor::redactCredentials(text);
}

std::string selectedTime(Date at, const calendar::Calendar& calendar) {
  using calendar::FormatStyle;
  return calendar::format(at, FormatStyle::mediumStyle, FormatStyle::shortStyle, calendar.zone(),
                          calendar.locale());
}

// A link target in which "(", ")" and white space are escaped, so that nothing in the address
// can end the Markdown link early.
std::string linkTarget(std::string_view address) {
  // Works on the UTF-8 bytes of each escaped character, so "(" becomes "%28". An existing "%"
  // passes unchanged, which keeps escapes already in the address intact.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t offset = 0;
  while (offset < address.size()) {
    const std::size_t at = offset;
    const char32_t c = text::nextCodePoint(address, offset);
    if (c == U'(' || c == U')' || text::isWhitespaceOrNewline(c)) {
      for (std::size_t i = at; i < offset; ++i) {
        const auto byte = static_cast<unsigned char>(address[i]);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
      }
    } else {
      out += address.substr(at, offset - at);
    }
  }
  return out;
}

}  // namespace

SelectionReport::SelectionReport(std::string_view selection, std::string appName,
                                 std::optional<std::string> place, std::optional<std::string> url,
                                 Date at)
    : appName(std::move(appName)), at(at), selected_(text::trimWhitespaceAndNewlines(selection)) {
  text = withoutCredentials(selected_);
  if (place) this->place = withoutCredentials(*place);
  if (url) this->url = withoutCredentials(*url);
}

std::string SelectionReport::source() const {
  if (!place || place->empty()) return appName;
  std::string_view rest = *place;
  // A place that repeats the app name is shortened: "Chat" with "Chat, general" gives "Chat ·
  // general".
  const std::string prefix = appName + ", ";
  if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  return appName + " \u00B7 " + std::string(rest);
}

std::string SelectionReport::context(const calendar::Calendar& calendar) const {
  std::string out = "Reported in: " + source();
  if (url) out += " \u00B7 Page: " + *url;
  out += " \u00B7 Selected: " + selectedTime(at, calendar);
  return out;
}

std::string SelectionReport::quote() const {
  std::string quoted = text;
  // The limit is measured on the redacted text, but the cut starts again from the raw selection.
  // Cutting first and redacting afterwards could leave part of a credential that the rules no
  // longer recognise.
  if (text::graphemeCount(text) > quoteLimit)
    quoted =
        Redactor::redactedPrefix(selected_, Redactor::credentialRules(), quoteLimit) + "\u2026";
  std::string out = "**Original message** (" + source() + ")\n";
  bool first = true;
  for (std::string_view line : lines(quoted)) {
    if (!first) out += '\n';
    first = false;
    // An empty line still gets its ">", since a blank line would end the Markdown quote.
    out += line.empty() ? ">" : "> " + std::string(line);
  }
  return out;
}

std::string SelectionReport::footer(const calendar::Calendar& calendar) const {
  std::string out = "\n\n---\n_Reported from " + source() + " \u00B7 " + selectedTime(at, calendar);
  // Only web addresses become a link here; the context line shows any address as plain text.
  if (url && (url->starts_with("https://") || url->starts_with("http://")))
    out += " \u00B7 [source](" + linkTarget(*url) + ")";
  out += " \u00B7 sent from Kelvo_";
  return out;
}

std::string SelectionReport::fallbackTitle() const {
  // The raw lines and the redacted ones correspond one to one: redaction neither adds nor
  // removes a line break, and a non-empty line stays non-empty.
  std::string_view line = selected_;
  for (std::string_view piece : lines(selected_)) {
    if (!piece.empty()) {
      line = piece;
      break;
    }
  }
  const std::string redacted = withoutCredentials(line);
  if (text::graphemeCount(redacted) <= titleLimit) return redacted;
  // One character of the limit is held back for the ellipsis.
  return Redactor::redactedPrefix(line, Redactor::credentialRules(), titleLimit - 1) + "\u2026";
}

std::optional<Rect> ReportCapture::cropRect(const Rect& window,
                                            const std::optional<Rect>& selection,
                                            const geometry::Size& imageSize) {
  // Non-finite values are refused first because they would pass through the scaling below.
  if (!window.isFinite() || !std::isfinite(imageSize.width) || !std::isfinite(imageSize.height) ||
      (selection && !selection->isFinite()))
    return std::nullopt;
  // Written as `!(x > 0)` to refuse zero and negative sizes alike; the window size is a divisor
  // further down.
  if (!(window.size.width > 0) || !(window.size.height > 0) || !(imageSize.width > 0) ||
      !(imageSize.height > 0))
    return std::nullopt;
  const Rect whole(0, 0, imageSize.width, imageSize.height);
  if (!selection || selection->intersection(window).isNull()) return whole;
  const double scaleX = imageSize.width / window.width();
  const double scaleY = imageSize.height / window.height();
  // The margins are clamped to the window, and the crop always runs to the window's right edge.
  // With an 800-point window at x = 100 and a 1,600-pixel image the scale is 2, so a kept left of
  // 300 gives x = 400 and a width of 1,200 pixels.
  const double keptLeft = std::max(window.minX(), selection->minX() - left);
  const double keptTop = std::max(window.minY(), selection->minY() - above);
  const double keptBottom = std::min(window.maxY(), selection->maxY() + below);
  const Rect pixels = Rect(scaleX * (keptLeft - window.minX()), scaleY * (keptTop - window.minY()),
                           scaleX * (window.maxX() - keptLeft), scaleY * (keptBottom - keptTop))
                          .integral()
                          .intersection(whole);
  // A crop under 200 by 120 pixels is given up in favour of the whole image.
  if (pixels.isNull() || pixels.width() < 200 || pixels.height() < 120) return whole;
  return pixels;
}

}  // namespace kelvo
