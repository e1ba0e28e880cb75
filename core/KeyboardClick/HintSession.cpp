/*
 * Turns keystrokes into hint actions, and scroll keys into distances and per-frame steps. A
 * session begins by matching typed text against labels and moves to title search once that text
 * starts no label; `backspace` can bring it back. The key handlers share `typed`, `mode`,
 * `matches` and `selection`, and answer with an Outcome that the caller carries out; activating
 * changes nothing in the session. `HintSearch::rank` supplies the matches whenever the query's
 * characters change. The ScrollKeys functions keep no state and do not touch the session.
 */
#include "KeyboardClick/HintSession.h"

#include <algorithm>
#include <cmath>

#include "Platform/Geometry.h"
#include "Platform/Numeric.h"
#include "Platform/Text.h"
#include "Platform/TextFold.h"

namespace kelvo {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  // `substr` shortens itself when the text is shorter than the prefix, and an empty prefix matches
  // any text.
  return text.substr(0, prefix.size()) == prefix;
}

std::string normalised(std::string_view text) {
  std::string folded = text::foldCaseDiacriticsAndWidth(text);
  constexpr std::string_view ellipsis = "\u2026";
  // The ellipsis takes three bytes in UTF-8, as do three dots, so the length stays the same and
  // stepping on by 3 lands just after the replacement.
  for (std::size_t at = folded.find(ellipsis); at != std::string::npos;
       at = folded.find(ellipsis, at + 3)) {
    folded.replace(at, ellipsis.size(), "...");
  }
  return folded;
}

bool isWordCharacter(char32_t c) {
  return text::isLetter(c) || text::isNumber(c);
}

// Calls `visit` with each maximal run of letters and numbers until it returns true.
template <class Visit>
bool anyWord(std::string_view title, Visit&& visit) {
  std::size_t offset = 0;
  std::size_t start = std::string_view::npos;
  while (offset < title.size()) {
    // The byte where this code point starts is kept because `nextCodePoint` advances `offset`; it
    // becomes the start of a word or the end, exclusive, of the one before.
    const std::size_t before = offset;
    const char32_t c = text::nextCodePoint(title, offset);
    if (isWordCharacter(c)) {
      if (start == std::string_view::npos) start = before;
    } else if (start != std::string_view::npos) {
      if (visit(title.substr(start, before - start))) return true;
      start = std::string_view::npos;
    }
  }
  // A word that runs to the end of the title has no separator after it to trigger the visit above,
  // so it is visited here.
  return start != std::string_view::npos && visit(title.substr(start));
}

}  // namespace

// ---- Session ------------------------------------------------------------------------------

HintSession::HintSession(std::vector<std::string> labels, std::vector<std::string> titles)
    : titles(std::move(titles)) {
  // The parameters hide the members of the same name, hence `this->`. Labels are lower-cased
  // because `type` lower-cases each key before comparing.
  this->labels.reserve(labels.size());
  for (const std::string& label : labels) this->labels.push_back(text::lowercased(label));
}

std::vector<std::size_t> HintSession::visible() const {
  if (mode == Mode::search) return matches;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (typed.empty() || startsWith(labels[i], typed)) out.push_back(i);
  }
  return out;
}

std::optional<std::size_t> HintSession::selected() const {
  // `selection` is a public field, so its range is checked on each read, with the sign first
  // because the cast would turn a negative value into a huge one.
  if (mode != Mode::search || selection < 0 ||
      static_cast<std::uint64_t>(selection) >= matches.size()) {
    return std::nullopt;
  }
  return matches[static_cast<std::size_t>(selection)];
}

HintSession::Outcome HintSession::type(std::string_view character, bool shift) {
  const std::string c = text::lowercased(character);
  // A key without a character types nothing.
  if (c.empty()) return Outcome::rejected();
  if (mode == Mode::search) {
    std::size_t offset = 0;
    const char32_t first = text::nextCodePoint(c, offset);
    // Only a character that is a single code point can count as a digit; anything longer gives -1
    // and is typed into the query.
    const int n = offset == c.size() ? text::decimalDigitValue(first) : -1;
    // With the query "save", the key 2 activates the second match, or is rejected if there is only
    // one. A 0, or any digit while the query is empty, is typed as text.
    if (n >= 1 && !typed.empty()) {
      if (matches.size() < static_cast<std::size_t>(n)) return Outcome::rejected();
      return Outcome::activate(matches[static_cast<std::size_t>(n - 1)], shift);
    }
    typed += c;
    matches = HintSearch::rank(typed, titles);
    selection = 0;
    return Outcome::updated();
  }

  const std::string t = typed + c;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // A complete label activates at once, before longer labels are considered. Shift held on any
    // of its keys makes it a right click.
    if (labels[i] == t) return Outcome::activate(i, shift || shifted);
  }
  if (std::any_of(labels.begin(), labels.end(),
                  [&](const std::string& label) { return startsWith(label, t); })) {
    typed = t;
    shifted = shifted || shift;
    return Outcome::updated();
  }
  const char32_t first = text::firstCodePoint(c);
  if (text::isLetter(first) || text::isNumber(first) || text::isPunctuation(first) ||
      text::isSymbol(first)) {
    // The label prefix typed so far becomes the start of the query: with only the label "as",
    // typing "a" and then "x" searches for "ax". The remembered shift is dropped, so in search
    // only the shift of the activating key counts.
    mode = Mode::search;
    typed = t;
    shifted = false;
    matches = HintSearch::rank(t, titles);
    selection = 0;
    return Outcome::updated();
  }
  return Outcome::rejected();
}

HintSession::Outcome HintSession::space() {
  if (mode == Mode::search) {
    // Leading and repeated spaces are ignored. The matches need no new ranking, since `rank` trims
    // the query and a trailing space cannot change them.
    if (!typed.empty() && typed.back() != ' ') typed += ' ';
    return Outcome::updated();
  }
  // Space in label mode discards the typed prefix and opens an empty search, which has no matches
  // until a character follows.
  mode = Mode::search;
  typed.clear();
  shifted = false;
  matches.clear();
  selection = 0;
  return Outcome::updated();
}

HintSession::Outcome HintSession::backspace() {
  if (typed.empty()) {
    if (mode == Mode::labels) return Outcome::rejected();
    // Backspace on an empty query leaves search, and with nothing typed all labels are visible
    // again.
    mode = Mode::labels;
    matches.clear();
    selection = 0;
    return Outcome::updated();
  }
  typed.resize(typed.size() - text::graphemeSuffix(typed, 1).size());
  if (mode == Mode::labels) {
    // Shift is remembered for the label as a whole, so it is forgotten only once no typed
    // character remains.
    if (typed.empty()) shifted = false;
    return Outcome::updated();
  }
  // If the shortened query starts a label again, label mode resumes, as when "ax" becomes "a"
  // beside a label "as". An empty query is excluded, because it would match every label and end
  // the search one key early.
  const bool startsLabel =
      !typed.empty() && std::any_of(labels.begin(), labels.end(), [&](const std::string& label) {
        return startsWith(label, typed);
      });
  if (startsLabel) {
    mode = Mode::labels;
    matches.clear();
  } else {
    matches = HintSearch::rank(typed, titles);
  }
  selection = 0;
  return Outcome::updated();
}

HintSession::Outcome HintSession::confirm(bool shift) const {
  if (mode == Mode::search) {
    if (auto index = selected()) return Outcome::activate(*index, shift);
    return Outcome::rejected();
  }
  if (typed.empty()) return Outcome::rejected();
  std::optional<std::size_t> only;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (!startsWith(labels[i], typed)) continue;
    // A second label with this prefix makes the choice ambiguous, so confirming works only when
    // exactly one is left.
    if (only) return Outcome::rejected();
    only = i;
  }
  if (!only) return Outcome::rejected();
  return Outcome::activate(*only, shift || shifted);
}

HintSession::Outcome HintSession::move(std::int64_t step) {
  if (mode != Mode::search || matches.empty()) return Outcome::rejected();
  const auto n = static_cast<std::int64_t>(matches.size());
  // ((selection + (step mod n)) + n) mod n with the remainder's sign following the dividend;
  // the step's remainder keeps every term small, so even INT64_MIN stays in range. A wide sum
  // keeps a selection set from outside within range too.
  __int128 next = (static_cast<__int128>(selection) + step % n + n) % n;
  if (next < 0) next += n;
  selection = static_cast<std::int64_t>(next);
  return Outcome::updated();
}

// ---- Search -------------------------------------------------------------------------------

std::vector<std::string> HintSearch::words(std::string_view title) {
  std::vector<std::string> out;
  anyWord(title, [&](std::string_view word) {
    out.emplace_back(word);
    // Returning false makes `anyWord` go on to the last word.
    return false;
  });
  return out;
}

std::vector<std::size_t> HintSearch::rank(std::string_view query,
                                          const std::vector<std::string>& titles) {
  const std::string folded = normalised(query);
  // `q` is a view into `folded`, which therefore has to outlive it.
  const std::string_view q = text::trimWhitespace(folded);
  // Without this return, an empty query would count as a prefix of every title.
  if (q.empty()) return {};
  std::vector<std::pair<int, std::size_t>> scored;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const std::string title = normalised(titles[i]);
    if (title.empty()) continue;
    int score = 0;
    // Tests run from the strongest down. For "save", the title "Save" scores 3, "Auto save" 2 and
    // "Unsaved" 1. Words contain no spaces, so "save as" in "Quick save as" is found only as
    // contained text and scores 1.
    if (title == q) {
      score = 3;
    } else if (startsWith(title, q) ||
               anyWord(title, [&](std::string_view word) { return startsWith(word, q); })) {
      score = 2;
    } else if (title.find(q) != std::string::npos) {
      score = 1;
    }
    if (score > 0) scored.emplace_back(score, i);
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::size_t> out;
  out.reserve(scored.size());
  for (const auto& [score, index] : scored) out.push_back(index);
  return out;
}

// ---- Scroll keys --------------------------------------------------------------------------

std::optional<ScrollKeys::Step> ScrollKeys::step(std::string_view key, bool shift, double page) {
  // A page of 800 gives steps of 400 and 720. At 200 both come to 192, because the half step has a
  // floor and the full step is never below the half.
  const double half = std::max(0.5 * page, 192.0);
  const double full = std::max(0.9 * page, half);
  if (key == "j" || key == "\u2193") return Step{line, 0, false};
  if (key == "k" || key == "\u2191") return Step{-line, 0, false};
  if (key == "h" || key == "\u2190") return Step{0, -line, false};
  if (key == "l" || key == "\u2192") return Step{0, line, false};
  if (key == "d") return Step{half, 0, false};
  if (key == " ") return Step{shift ? -half : half, 0, false};
  if (key == "u") return Step{-half, 0, false};
  if (key == "f") return Step{full, 0, false};
  if (key == "b") return Step{-full, 0, false};
  // Without shift this goes to the top, with shift to the bottom, using a very large distance
  // marked as instant.
  if (key == "g") return Step{shift ? jump : -jump, 0, true};
  return std::nullopt;
}

std::vector<std::int64_t> ScrollKeys::glide(double distance, std::int64_t frames) {
  if (!std::isfinite(distance)) return {};
  auto whole = [](double x) {
    return numeric::saturating<std::int64_t>(geometry::roundHalfAwayFromZero(x));
  };
  // Zero and negative frame counts also end here, with the whole distance in one step.
  if (frames < 2) return {whole(distance)};
  std::vector<std::int64_t> steps;
  steps.reserve(static_cast<std::size_t>(frames));
  std::int64_t previous = 0;
  const auto n = static_cast<double>(frames);
  for (std::int64_t i = 1; i <= frames; ++i) {
    const double rest = 1 - static_cast<double>(i) / n;
    const std::int64_t position = whole(distance * (1 - rest * rest * rest));
    // Each step is the difference between two rounded positions, so rounding errors do not add up.
    // A distance of 100 over 4 frames passes 58, 88, 98 and 100, giving steps of 58, 30, 10 and 2.
    steps.push_back(position - previous);
    previous = position;
  }
  return steps;
}

}  // namespace kelvo
