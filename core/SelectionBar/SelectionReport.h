// An issue report drafted from a selected message: the pieces of its Markdown text (source,
// context line, quoted message, footer, fallback title) and the part of a window capture to
// attach.
//
// Everything in a report leaves the machine for the issue tracker, so credentials are removed
// from the selection, the place and the page address when the report is made. E-mail
// addresses and phone numbers stay: they are often what the report is about. Cuts are made
// on the redacted text and never end inside a placeholder.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Calendar.h"
#include "Platform/Geometry.h"

namespace kelvo {

struct SelectionReport {
  static constexpr std::size_t quoteLimit = 1'500;  // user-perceived characters
  static constexpr std::size_t titleLimit = 70;

  // `text` is trimmed of white space and newlines; credentials in `text`, `place` and `url`
  // are replaced by their placeholder ("[SECRET]").
  SelectionReport(std::string_view text, std::string appName,
                  std::optional<std::string> place = std::nullopt,
                  std::optional<std::string> url = std::nullopt, Date at = 0);

  std::string text;                  // the selection, trimmed and without credentials
  std::string appName;               // the app it was selected in
  std::optional<std::string> place;  // a channel or conversation name
  std::optional<std::string> url;    // the page address in a browser
  Date at = 0;                       // when it was selected

  // "Slack · #support", or the app name alone without a place.
  std::string source() const;
  // "Reported in: …", "Page: …" (with an address) and "Selected: " with the locale's medium
  // date and short time in the calendar's zone, joined with " · ".
  std::string context(const calendar::Calendar& calendar) const;
  // "**Original message** (source)" and the text, at most 1,500 characters, as quoted lines.
  std::string quote() const;
  // The italic footer line with the source, the time, a link to an http(s) page and the
  // sender.
  std::string footer(const calendar::Calendar& calendar) const;
  // The first non-empty line, cut to 69 characters and "…" when longer than 70.
  std::string fallbackTitle() const;

  bool operator==(const SelectionReport&) const = default;

 private:
  // The trimmed selection before redaction: cuts redact it again and so learn where the
  // placeholders stand.
  std::string selected_;
};

namespace ReportCapture {

inline constexpr double above = 120;  // points kept above the selection
inline constexpr double below = 720;  // points kept below it
inline constexpr double left = 80;    // points kept left of it

// The part of the window's capture to keep, in pixels of an image `imageSize` large, both
// frames in screen points with y growing downwards: from a little left of and above the
// selection to the window's right edge and well below it; the whole image when there is no
// selection on the window or the part would be under 200 × 120 pixels; nothing when the window
// or the image has no size or a frame is not finite.
std::optional<geometry::Rect> cropRect(const geometry::Rect& window,
                                       const std::optional<geometry::Rect>& selection,
                                       const geometry::Size& imageSize);

}  // namespace ReportCapture

}  // namespace kelvo
