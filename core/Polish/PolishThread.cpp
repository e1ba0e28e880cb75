#include "Polish/PolishThread.h"

#include "Assist/AssistText.h"
#include "Assist/ReversibleRedaction.h"
#include "Platform/Text.h"

#include <algorithm>
#include <unordered_set>

namespace kelvo::PolishThread {

namespace {

// Runs of spaces and tabs become one space; none stays at either end.
std::string normalised(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) {
      if (!out.empty()) out += ' ';
      out.append(line.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> trim(const std::vector<std::string>& lines, std::string_view draft,
                                std::int64_t limit) {
  std::unordered_set<std::string> draftLines;
  for (std::string_view line : AssistText::lines(draft)) {
    std::string_view t = text::trimSpacesAndTabs(line);
    if (text::graphemeCount(t) >= 4) draftLines.emplace(t);
  }

  std::vector<std::string> taken;
  for (const std::string& line : lines) {
    for (std::string_view piece : AssistText::lines(line)) {
      std::string n = normalised(piece);
      if (n.empty() || (!taken.empty() && taken.back() == n) || draftLines.contains(n)) continue;
      taken.push_back(std::move(n));
    }
  }
  if (taken.empty()) return std::nullopt;

  std::string joined;
  for (const std::string& piece : taken) {
    if (!joined.empty()) joined += '\n';
    joined += piece;
  }
  const std::size_t maxCharacters = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
  if (text::graphemeCount(joined) <= maxCharacters) return joined;

  // The thread is redacted with the rest of the prompt later, so the tail must not begin
  // inside a sensitive value: the cut moves forward past such a span.
  std::string_view tail = RedactionCut::tail(joined, maxCharacters);
  if (const std::size_t lf = tail.find('\n'); lf != std::string_view::npos) {
    if (text::graphemeCount(tail.substr(0, lf)) < maxCharacters / 2) tail.remove_prefix(lf + 1);
  }
  return "\u2026\n" + std::string(tail);
}

}  // namespace kelvo::PolishThread
