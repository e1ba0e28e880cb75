// What surrounds the focused field when a polish run starts: the recipients and subject of a
// message, the chat channel and the visible conversation (read through accessibility or
// recognised from a screenshot), the one-line summary of what context was used, and the
// record of one run kept for the user to inspect.
//
// Pure value types and functions; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Calendar.h"
#include "Platform/Geometry.h"
#include "Polish/PolishApps.h"

namespace kelvo {

enum class PolishThreadSource { none, accessibility, screen };

std::string_view toString(PolishThreadSource source);

struct PolishScreenContext {
  std::vector<std::string> recipients;
  std::optional<std::string> subject;
  std::optional<std::string> channel;  // a channel's name keeps its leading "#"
  std::optional<std::string> thread;   // one message or line per text line
  PolishThreadSource threadSource = PolishThreadSource::none;

  bool operator==(const PolishScreenContext&) const = default;

  // Lines of `thread` that are neither empty nor the trimmer's "…" mark.
  std::int64_t threadLines() const;
};

namespace PolishContextLine {

// "Used: Mail · to Anna +2 · subject · 3 messages", "No context", or "No context
// (on-device)" for a run of the on-device model.
std::string text(std::string_view app, const PolishScreenContext& screen, bool onDevice);

}  // namespace PolishContextLine

namespace PolishRecipients {

enum class FieldKind { to, subject };

// Whether a field's label marks a recipients field or a subject field.
std::optional<FieldKind> fieldKind(const std::optional<std::string>& label);

// The distinct names (or bare addresses) of the people in recipients fields, in order, at most
// `limit` of them; none for a limit below 1.
std::vector<std::string> names(const std::vector<std::string>& texts, std::int64_t limit);

}  // namespace PolishRecipients

namespace PolishPlace {

// The chat channel ("#design") or direct message ("DM with Anna") a Slack window title names;
// none for any other app.
std::optional<std::string> channel(const std::optional<std::string>& windowTitle,
                                   const PolishAppInfo& app);

}  // namespace PolishPlace

namespace PolishOCR {

// Characters of recognised conversation text a prompt takes.
inline constexpr std::int64_t limit = 1200;
// Read by the desktop program's recognition pass only.
inline constexpr double budget = 0.45;

struct Line {
  std::string text;
  double top = 0;  // the line's top edge, growing downwards
};

// The part of a window screenshot to recognise: the window above the field, 32 points wider
// than the field on each side, in whole pixels. None when the field sits less than 40 points
// below the window's top, the crop is under 80 points wide, or a frame or size is not usable.
std::optional<geometry::Rect> cropRect(const geometry::Rect& window, const geometry::Rect& field,
                                       const geometry::Size& imageSize);

// The conversation text of recognised lines: top first (a line without a usable `top` last),
// lines of fewer than 2 characters or without a letter dropped, cut by the thread trimmer.
std::optional<std::string> text(const std::vector<Line>& lines, std::string_view draft,
                                std::int64_t limit);

}  // namespace PolishOCR

struct PolishInspection {
  Date date = 0;
  std::string app;
  std::string model;
  std::string system;
  std::string user;
  std::optional<std::string> output;
  std::string verdict;
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
  std::int64_t cacheReadTokens = 0;
  std::int64_t cacheWriteTokens = 0;
  std::int64_t totalMs = 0;
  std::int64_t localMs = 0;
  std::string contextLine;
  std::optional<std::string> pasteFormat;

  bool operator==(const PolishInspection&) const = default;

  // "1200 in · 800 cached · 40 written to cache · 90 out"; cache parts only when above 0.
  std::string tokenSummary() const;
};

}  // namespace kelvo
