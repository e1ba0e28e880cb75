// ---- The e-mail rule in linear time ----------------------------------------------------
//
// The plain pattern local+@domain, tried at every start inside a long run of local-part
// characters, runs over the rest of the run each time: quadratic. Since "@" is not a
// local-part character, a match that starts at t consumes the whole run from t to the "@",
// and whether the domain part then matches does not depend on t. So the leftmost match from
// a search position p either starts at p itself or starts where the run begins (the
// character before is no local-part character). The search tries the anchored pattern at p
// and then the pattern that may only start at a run's beginning; both take each run once.
//
// The matches from runs' beginnings are all found in one pass, and a search position p takes
// the first of them that starts at or after p, as long as the one before it ended by p (the
// pass then searched from no later than p). Only where an anchored match was taken inside a
// run that the pass had already entered does the search start afresh. So a line of many
// addresses costs one pass, not a new search per address; and the pass's matches are used as
// they come, so that a long line of them needs no list of them. Where the "@"s are sparse the
// pass searches only from each of them (forEachMatchFromAt), so the text between them costs
// nothing.

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "Platform/Text.h"
#include "Redactor/Engines.h"

namespace kelvo::redaction {

// The matches of `atRunStart` in order, as its forEachMatch gives them, searched for only from
// the run of local-part characters before each "@": every match holds one "@" and starts where
// the run before it starts, so the text far from any "@" is never scanned. The walk
// back to the run's start also crosses every byte outside ASCII (the Kelvin sign and the long
// s fold into the class), so it may start a little early; the search then finds the same
// leftmost match. False when a search ran out of time.
bool forEachMatchFromAt(const Regex& atRunStart, const RegexText& text, std::int32_t timeLimit,
                        const Redactor::EachMatch& each) {
  const std::string_view utf8 = text.utf8();
  auto mayBeLocalPart = [](char c) {
    const auto b = static_cast<unsigned char>(c);
    const unsigned char lower = b | 0x20;
    return b >= 0x80 || (b >= '0' && b <= '9') || (lower >= 'a' && lower <= 'z') || b == '.' ||
           b == '_' || b == '%' || b == '+' || b == '-';
  };
  std::size_t from = 0;  // the end of the last match: no later one starts before it
  for (std::size_t at = utf8.find('@'); at != utf8.npos;
       at = utf8.find('@', std::max(at + 1, from))) {
    std::size_t start = at;
    while (start > from && mayBeLocalPart(utf8[start - 1])) --start;
    const Regex::FindResult found = atRunStart.find(text, start, timeLimit);
    if (found.timedOut) return false;
    if (!found.match) return true;
    each(*found.match);
    from = found.match->groups[0].value_or(Regex::Range{at, at + 1}).end;
  }
  return true;
}

bool emailSearch(const RegexText& text, std::int32_t timeLimit, const Redactor::EachMatch& each) {
  static const Regex anchored(std::string(kEmailLocal) + "++" + kEmailDomain, kCaseInsensitive);
  static const Regex atRunStart(
      std::string("(?<!") + kEmailLocal + ")" + kEmailLocal + "++" + kEmailDomain,
      kCaseInsensitive);
  const std::string_view utf8 = text.utf8();
  // False only where no local-part character can start: an ASCII byte outside the class.
  // (Outside ASCII, case folding lets the Kelvin sign and the long s in.)
  auto mayStartLocalPart = [&](std::size_t at) {
    const auto b = static_cast<unsigned char>(utf8[at]);
    const unsigned char lower = b | 0x20;
    return b >= 0x80 || (b >= '0' && b <= '9') || (lower >= 'a' && lower <= 'z') ||
           std::strchr("._%+-", b) != nullptr;
  };
  auto whole = [](const Regex::Match& m) { return m.groups[0].value_or(Regex::Range{}); };
  std::size_t p = 0;
  bool done = false;
  bool timedOut = false;
  std::optional<Regex::Range> passed;            // the last match of the pass that starts before p
  std::size_t triedAt = std::string_view::npos;  // where the anchored search last found nothing
  // Takes the anchored match at p, if any.
  auto anchoredAtP = [&] {
    if (p == 0 || triedAt == p || !mayStartLocalPart(p)) return false;
    Regex::FindResult found = anchored.lookingAt(text, p, timeLimit);
    if (found.timedOut) {
      timedOut = done = true;
      return false;
    }
    if (!found.match) {
      triedAt = p;
      return false;
    }
    each(*found.match);
    p = whole(*found.match).end;
    return true;
  };
  // Takes a match found afresh from p; false when there is none.
  auto freshFromP = [&] {
    Regex::FindResult found = atRunStart.find(text, p, timeLimit);
    if (found.timedOut) timedOut = true;
    if (!found.match) {
      done = true;
      return false;
    }
    each(*found.match);
    p = whole(*found.match).end;
    return true;
  };
  // Searching from each "@" saves scanning the text between them but sets a search up for
  // each; on a line dense with them (under 16 bytes apart on average) one pass costs less.
  const auto ats = static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '@'));
  const bool fromEachAt = utf8.size() >= 16 * ats;
  auto pass = [&](const Redactor::EachMatch& m) {
    return fromEachAt ? forEachMatchFromAt(atRunStart, text, timeLimit, m)
                      : atRunStart.forEachMatch(text, timeLimit, m);
  };
  const bool finished = pass([&](const Regex::Match& m) {
    const Regex::Range range = whole(m);
    while (!done) {
      if (p >= utf8.size()) {
        done = true;
        break;
      }
      if (anchoredAtP() || done) continue;
      if (range.begin < p) {  // passed by; the next one may still be taken
        passed = range;
        return;
      }
      if (!passed || passed->end <= p) {
        each(m);
        p = range.end;
        passed = range;
        return;
      }
      freshFromP();
    }
  });
  if (!finished) return false;
  // Past the pass's last match.
  while (!done && p < utf8.size()) {
    if (anchoredAtP()) continue;
    if (done || !passed || passed->end <= p) break;
    freshFromP();
  }
  return !timedOut;
}

}  // namespace kelvo::redaction
