/*
 * Turns an answer into Markdown blocks and picks its paste format. While the answer streams,
 * blocks first passes it through closingOpenMarkers, which looks in turn for an open fence, an odd
 * backtick and an odd double asterisk and returns at the first it finds, so one call closes at
 * most one marker. Nothing is kept between calls.
 */
#include "Answer/AnswerMarkdown.h"

#include <algorithm>

#include "Polish/PolishApps.h"

namespace kelvo::AnswerMarkdown {

std::vector<PolishMarkdown::Block> blocks(std::string_view text, bool streaming) {
  if (!streaming) return PolishMarkdown::blocks(text);
  return PolishMarkdown::blocks(closingOpenMarkers(text));
}

std::string closingOpenMarkers(std::string_view text) {
  const std::size_t lastBreak = text.rfind('\n');
  const std::string_view last =
      lastBreak == std::string_view::npos ? text : text.substr(lastBreak + 1);
  if (last.empty()) return std::string(text);

  // An odd number of fence lines leaves a code block open: nothing inline to close.
  std::size_t fences = 0;
  // The bound is inclusive and end falls back to the text's size, so a last line without a line
  // feed is tested too.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (PolishMarkdown::fence(text.substr(start, end - start))) ++fences;
    start = end + 1;
  }
  if (fences % 2 == 1) return std::string(text);

  if (std::count(last.begin(), last.end(), '`') % 2 == 1) {
    // A backtick that ends the text is dropped rather than paired: "run `" gives "run ", while
    // "run `ls" gives "run `ls`".
    if (text.back() == '`') return std::string(text.substr(0, text.size() - 1));
    return std::string(text) + "`";
  }

  // The line without its code spans: the pieces outside pairs of backticks.
  std::string outside;
  // The backtick count is even here, so even pieces lie outside code: "`a**b` **c" leaves " **c",
  // one double asterisk.
  std::size_t piece = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t tick = last.find('`', start);
    const std::string_view part =
        last.substr(start, tick == std::string_view::npos ? std::string_view::npos : tick - start);
    if (piece % 2 == 0) outside.append(part);
    if (tick == std::string_view::npos) break;
    start = tick + 1;
    ++piece;
  }
  std::size_t doubles = 0;
  for (std::size_t at = outside.find("**"); at != std::string::npos;
       at = outside.find("**", at + 2)) {
    ++doubles;
  }
  if (doubles % 2 == 0) return std::string(text);
  const std::string_view whole(text);
  if (whole.size() >= 2 && whole.substr(whole.size() - 2) == "**") {
    return std::string(whole.substr(0, whole.size() - 2));
  }
  std::string out(text);
  // A lone asterisk at the end counts as half of the closing pair: "**bold*" becomes "**bold**",
  // not "**bold***".
  if (out.back() == '*') out.pop_back();
  return out + "**";
}

PolishPasteFormat pasteFormat(const std::optional<std::string>& bundleID,
                              const std::optional<std::string>& appName,
                              const std::optional<std::string>& windowTitle) {
  const PolishAppInfo app = PolishApps::resolve(bundleID, appName, windowTitle, std::nullopt);
  return PolishPasteFormatInfo::of(app, std::nullopt);
}

}  // namespace kelvo::AnswerMarkdown
