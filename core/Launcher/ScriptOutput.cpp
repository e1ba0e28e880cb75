#include "Launcher/ScriptOutput.h"

#include <vector>

#include "Platform/Regex.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

// Lines end at a line feed that does not follow a carriage return (CR LF is one character).
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    bool ends = i == text.size() || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'));
    if (!ends) continue;
    if (i > start) lines.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return lines;
}

}  // namespace

std::string ScriptOutput::stripANSI(std::string_view text) {
  static const Regex escape("\\x{1B}\\[[0-9;?]*[ -/]*[@-~]");
  RegexText prepared(text);
  std::string out;
  std::size_t kept = 0;
  // The pattern is linear; a search that still runs out of time leaves the rest as it is.
  escape.forEachMatch(prepared, Regex::timeLimitFor(prepared.utf16().size()),
                      [&](const Regex::Match& match) {
                        if (!match.groups.empty() && match.groups[0]) {
                          out.append(text.substr(kept, match.groups[0]->begin - kept));
                          kept = match.groups[0]->end;
                        }
                      });
  out.append(text.substr(kept));
  return out;
}

std::string ScriptOutput::display(ScriptCommand::Mode mode) const {
  const std::string& chosen = succeeded() || standardError.empty() ? standardOutput : standardError;
  std::string cleaned = stripANSI(chosen);
  switch (mode) {
    case ScriptCommand::Mode::fullOutput:
      return std::string(text::trimWhitespaceAndNewlines(cleaned));
    case ScriptCommand::Mode::compact:
    case ScriptCommand::Mode::silent: {
      auto lines = nonEmptyLines(cleaned);
      return lines.empty() ? std::string() : std::string(lines.back());
    }
    case ScriptCommand::Mode::inline_: {
      auto lines = nonEmptyLines(cleaned);
      return lines.empty() ? std::string() : std::string(lines.front());
    }
  }
  return {};
}

}  // namespace kelvo
