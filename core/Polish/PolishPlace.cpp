/*
 * Turns a window title into a short phrase that depends on the app. describe() has parts() split
 * the title, takes the first part that can name a place, rejects it if it is an inbox, a new tab
 * or a message count, and words the rest by `app.name`. The parts are views into the caller's
 * title, so they hold only during the call; the returned string is its own copy.
 */
#include "Polish/PolishPlace.h"

#include "Assist/ReversibleRedaction.h"
#include "Platform/Text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kelvo::PolishPlace {

namespace {

// App and browser names a title part may consist of; such a part never names a place.
constexpr std::array<std::string_view, 19> kAppNames = {
    "google chrome", "safari",         "firefox", "mozilla firefox",
    "arc",           "microsoft edge", "brave",   "slack",
    "gmail",         "outlook",        "mail",    "messages",
    "whatsapp",      "linear",         "github",  "jira",
    "claude",        "chatgpt",        "dia"};

// The parts of `title` between "-", "–", "—" and "|", trimmed, empty ones dropped.
std::vector<std::string_view> parts(std::string_view title) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t offset = 0;
  const auto flush = [&](std::size_t end) {
    std::string_view part = text::trimWhitespace(title.substr(start, end - start));
    if (!part.empty()) out.push_back(part);
  };
  while (offset < title.size()) {
    // nextCodePoint() moves `offset` past the character, so `at` keeps the byte where it begins.
    // The part ends at `at` and the next one starts at `offset`, which leaves out all bytes of a
    // dash that takes several.
    const std::size_t at = offset;
    const char32_t c = text::nextCodePoint(title, offset);
    if (c == U'-' || c == U'\u2013' || c == U'\u2014' || c == U'|') {
      flush(at);
      start = offset;
    }
  }
  // The last part has no separator behind it, so it is added here; a title without separators
  // comes back as one part.
  flush(title.size());
  return out;
}

// "12 messages", "3 unread ...": a count of messages, not a place.
bool isMessageCount(std::string_view lower) {
  // Counts in bytes, as a digit may take more than one. For "12 messages" `digitsEnd` ends at 2
  // and the rest is " messages", so it matches; "12 monkeys" doesn't, and neither does a lone
  // "12".
  std::size_t offset = 0;
  std::size_t digitsEnd = 0;
  while (offset < lower.size()) {
    std::size_t next = offset;
    if (!text::isDecimalDigit(text::nextCodePoint(lower, next))) break;
    offset = digitsEnd = next;
  }
  if (digitsEnd == 0) return false;
  const std::string_view rest = lower.substr(digitsEnd);
  return rest.starts_with(" messages") || rest.starts_with(" unread");
}

std::string_view before(std::string_view part, std::size_t marker) {
  return part.substr(0, marker);
}

}  // namespace

std::optional<std::string> describe(const std::optional<std::string>& windowTitle,
                                    const PolishAppInfo& app) {
  if (!windowTitle) return std::nullopt;
  const std::string_view title = text::trimWhitespaceAndNewlines(*windowTitle);
  if (title.empty()) return std::nullopt;

  std::optional<std::string_view> subject;
  for (std::string_view part : parts(title)) {
    const std::string lower = text::lowercased(part);
    // The whole part must equal a name: "GitHub" is skipped, "GitHub Actions" is kept.
    if (std::find(kAppNames.begin(), kAppNames.end(), lower) != kAppNames.end()) continue;
    if (part.find('@') != std::string_view::npos) continue;
    subject = part;
    break;
  }
  if (!subject) return std::nullopt;
  const std::string_view part = *subject;
  const std::string lower = text::lowercased(part);
  // Tested on the chosen part only, and a match ends the search: "Inbox (3) - Gmail" stops at
  // "Inbox (3)" and gives no place.
  if (lower == text::lowercased(app.name) || lower.starts_with("inbox") ||
      lower.starts_with("new tab") || isMessageCount(lower)) {
    return std::nullopt;
  }

  std::string description;
  const std::string& name = app.name;
  if (name == "Slack") {
    std::string where;
    // The suffix tells the kind of conversation and is cut off: "general (Channel)" becomes
    // "Slack, #general channel". A part without a known suffix or a leading "#" is used as it
    // stands.
    if (std::size_t at = part.find(" (Channel)"); at != std::string_view::npos) {
      where = "#" + std::string(text::trimWhitespace(before(part, at))) + " channel";
    } else if (at = part.find(" (DM)"); at != std::string_view::npos) {
      where = "DM with " + std::string(before(part, at));
    } else if (at = part.find(" (Private)"); at != std::string_view::npos) {
      where = "#" + std::string(before(part, at)) + " private channel";
    } else if (part.starts_with("#")) {
      where = std::string(part) + " channel";
    } else {
      where = std::string(part);
    }
    description = "Slack, " + where;
  } else if (name == "Gmail" || name == "Outlook" || name == "Mail" || name == "Superhuman") {
    description = "Email, subject: " + std::string(part);
  } else if (name == "Messages" || name == "WhatsApp") {
    description = "Chat with " + std::string(part);
  } else {
    description = std::string(part);
  }
  // The place is redacted with the rest of the prompt later: a cut through a phone number or
  // a code would leave part of it in clear, so the cut stops before such a span.
  return std::string(RedactionCut::head(description, 100));
}

}  // namespace kelvo::PolishPlace
