#include "Sharing/ScriptRisk.h"

#include <array>
#include <cstddef>
#include <optional>

#include "Platform/Regex.h"

namespace kelvo::ScriptRisk {
namespace {

// The byte offset of the first line terminator at or after `from` (one of those the regular
// expression engine's "." refuses), or the text's end.
std::size_t lineEnd(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return i;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return i;
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      return i;
    }
  }
  return s.size();
}

enum class Found { no, yes, timedOut };

// Whether a `head` match is followed on its own line by a `tail` match, as `head.*tail` would
// find, without that pattern's quadratic backtracking. Only the first head of each line
// matters (its end is the earliest), and a tail may start anywhere from there up to the line's
// terminator (which "\s" matches) and run on past it. Each search moves forward, and a tail
// found far ahead is kept for every later head before it, so the cost stays linear.
Found headThenTail(const Regex& head, const Regex& tail, const RegexText& text,
                   std::int32_t limit) {
  const std::string_view s = text.utf8();
  std::size_t from = 0;
  // The first tail at or after the last place searched; searched again only once a head
  // ends beyond it.
  std::optional<std::size_t> tailStart;
  bool tailSearched = false;
  while (from <= s.size()) {
    auto h = head.find(text, from, limit);
    if (h.timedOut) return Found::timedOut;
    if (!h.match || !h.match->groups[0]) return Found::no;
    const std::size_t headEnd = h.match->groups[0]->end;
    const std::size_t end = lineEnd(s, h.match->groups[0]->begin);
    if (!tailSearched || (tailStart && *tailStart < headEnd)) {
      auto t = tail.find(text, headEnd, limit);
      if (t.timedOut) return Found::timedOut;
      tailSearched = true;
      tailStart =
          t.match && t.match->groups[0] ? std::optional(t.match->groups[0]->begin) : std::nullopt;
    }
    if (!tailStart) return Found::no;  // no tail anywhere further on
    if (*tailStart <= end) return Found::yes;
    if (end >= s.size()) return Found::no;
    // Past the terminator, which may be two or three bytes long.
    from = end + (static_cast<unsigned char>(s[end]) == 0xC2   ? 2
                  : static_cast<unsigned char>(s[end]) == 0xE2 ? 3
                                                               : 1);
  }
  return Found::no;
}

Found search(const Regex& r, const RegexText& text, std::int32_t limit) {
  auto f = r.find(text, 0, limit);
  if (f.timedOut) return Found::timedOut;
  return f.match ? Found::yes : Found::no;
}

}  // namespace

std::vector<std::string> notes(std::string_view source) {
  static const Regex network(R"(\b(curl|wget|nc|ncat)\b|https?://)");
  static const Regex pipeToShell(R"(\|\s*(sudo\s+)?(ba|z|da)?sh\b)");
  static const Regex evalHead(R"(\b(eval|source)\b)");
  static const Regex evalTail(R"(\$\(\s*(curl|wget))");
  static const Regex admin(R"(\bsudo\b|with administrator privileges)");
  static const Regex deletes(
      R"(\brm\s+(-[a-zA-Z]*[rf][a-zA-Z]*)\b|\bshred\b|\bdiskutil\s+(erase|zero)|\bmkfs\b)");
  static const Regex findHead(R"(\bfind\b)");
  static const Regex findTail(R"(\s-delete\b)");
  static const Regex apps(R"(\bosascript\b|\bopen\s+-a\b|System Events)");
  static const Regex secrets(
      R"(\bsecurity\s+(find|add|delete)-|Keychain|\.ssh/|\.aws/|\.netrc|id_rsa|credentials)");
  static const Regex remote(R"(\b(ssh|scp|sftp|rsync)\b)");
  static const Regex settings(
      R"(\bdefaults\s+write\b|\blaunchctl\b|\bcrontab\b|\bpmset\b|\bscutil\b|\bnetworksetup\b|\btccutil\b|\bspctl\b)");
  static const Regex hidden(
      R"(\bbase64\s+(-d|--decode)\b|\bxxd\s+-r\b|\\x[0-9a-fA-F]{2}.*\\x[0-9a-fA-F]{2}.*\\x[0-9a-fA-F]{2})");
  static const Regex permissions(R"(\bchmod\s+(\+x|[0-7]*7[0-7]*)\b|\bchown\b)");

  const RegexText text(source);
  const std::int32_t limit = Regex::timeLimitFor(text.utf16().size());
  // Fail closed: a time-out counts as a match.
  const auto hit = [&](const Regex& r) { return search(r, text, limit) != Found::no; };
  const auto hitLine = [&](const Regex& head, const Regex& tail) {
    return headThenTail(head, tail, text, limit) != Found::no;
  };

  struct Rule {
    const char* warning;
    bool hit;
  };
  const std::array<Rule, 10> rules = {{
      {"Talks to the internet", hit(network)},
      {"Runs code it downloads", hit(pipeToShell) || hitLine(evalHead, evalTail)},
      {"Asks for admin rights", hit(admin)},
      {"Deletes files", hit(deletes) || hitLine(findHead, findTail)},
      {"Controls other apps", hit(apps)},
      {"Touches passwords, keys or credentials", hit(secrets)},
      {"Connects to other machines", hit(remote)},
      {"Changes system settings", hit(settings)},
      {"Contains encoded or hidden text", hit(hidden)},
      {"Changes file permissions", hit(permissions)},
  }};
  std::vector<std::string> out;
  for (const auto& r : rules) {
    if (r.hit) out.emplace_back(r.warning);
  }
  return out;
}

}  // namespace kelvo::ScriptRisk
