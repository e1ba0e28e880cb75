// ---- Matching -------------------------------------------------------------------------
//
// The rules run over a text and over its plain view, rule by rule in table order; the spans
// they find are kept in one ordered set in which earlier rules win overlaps (see SpanSet).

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

std::int32_t budgetFor(const RegexText& text, const Redactor::Options& options) {
  return options.timeLimit > 0 ? options.timeLimit : Regex::timeLimitFor(text.utf16().size());
}

// A capture of a rule: the span it would replace and the whole match around it, which is
// what the rule read to find the span ("postgres://user:" and "@" around a password).
struct Capture {
  RedactionMatch::Range span;
  RedactionMatch::Range match;
};

// The spans accepted in one text, kept ordered by start in one array (spans that start
// together in the order they were accepted). Accepted spans never overlap, so their ends are
// in order too. The captures of one rule in one text come in order and apart from one
// another, so they are tested against the set in one walk over both and then merged in: each
// rule costs time linear in the spans of its line, however many there are, where testing
// every capture against every accepted span cost their square. An empty span overlaps
// nothing.
//
// A capture that overlaps accepted spans still says that its characters are sensitive, so
// its parts outside them become spans of its own kind: a phone number whose last digits a
// door-code rule took keeps none of its digits in clear. Only where the capture reaches into
// what an earlier rule read around its own span does that rule's reading win and the capture
// drop whole: the host after a connection URL's "@" is no e-mail address.
class SpanSet {
 public:
  using Range = RedactionMatch::Range;

  // Fills `spans`, which starts empty.
  explicit SpanSet(std::vector<RedactionMatch>& spans) : spans_(spans) { spans_.clear(); }

  // Takes in the captures, or their parts that no span of the set covers, with the rule's
  // kind.
  void accept(const std::vector<Capture>& captures, Kind kind) {
    if (captures.empty()) return;
    const bool inOrder =
        std::is_sorted(
            captures.begin(), captures.end(),
            [](const Capture& a, const Capture& b) { return a.span.begin < b.span.begin; }) &&
        std::adjacent_find(captures.begin(), captures.end(),
                           [](const Capture& a, const Capture& b) {
                             return a.span.end > b.span.begin && a.span.begin != a.span.end;
                           }) == captures.end();
    fresh_->clear();
    if (!inOrder) {  // not what any rule gives; taken one at a time
      for (const Capture& c : captures) {
        fresh_->clear();
        std::size_t j = 0;
        resolve(c, kind, j);
        for (const Accepted& a : *fresh_) {
          auto at = std::upper_bound(
              spans_.begin(), spans_.end(), a.match.range.begin,
              [](std::size_t begin, const RedactionMatch& s) { return begin < s.range.begin; });
          contexts_->insert(contexts_->begin() + (at - spans_.begin()), a.context);
          spans_.insert(at, a.match);
        }
      }
      return;
    }
    if (spans_.empty()) {  // nothing to meet: each capture is taken as it is, in place
      spans_.reserve(captures.size());
      contexts_->reserve(captures.size());
      for (const Capture& c : captures) {
        spans_.push_back({c.span, kind});
        contexts_->push_back(c.match);
      }
      return;
    }
    std::size_t j = 0;  // the first non-empty span of the set that ends after the start
    for (const Capture& c : captures) resolve(c, kind, j);
    if (fresh_->empty()) return;
    merged_->clear();
    merged_->reserve(spans_.size() + fresh_->size());
    mergedContexts_->clear();
    mergedContexts_->reserve(spans_.size() + fresh_->size());
    std::size_t i = 0;
    for (const Accepted& a : *fresh_) {
      while (i < spans_.size() && spans_[i].range.begin <= a.match.range.begin) {
        merged_->push_back(spans_[i]);
        mergedContexts_->push_back((*contexts_)[i++]);
      }
      merged_->push_back(a.match);
      mergedContexts_->push_back(a.context);
    }
    merged_->insert(merged_->end(), spans_.begin() + static_cast<std::ptrdiff_t>(i), spans_.end());
    mergedContexts_->insert(mergedContexts_->end(),
                            contexts_->begin() + static_cast<std::ptrdiff_t>(i), contexts_->end());
    spans_.swap(*merged_);
    contexts_->swap(*mergedContexts_);
  }

  // For each span, from its start to the end of what its rule read to find it (a code's
  // keyword after its digits, the "@" after a connection URL's password), in order.
  void reads(std::vector<Range>& out) {
    out.clear();
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      out.push_back({spans_[i].range.begin, std::max(spans_[i].range.end, (*contexts_)[i].end)});
    }
  }

 private:
  struct Accepted {
    RedactionMatch match;
    Range context;  // the whole match of the rule that found it
  };

  static bool isEmpty(const Range& r) { return r.begin == r.end; }
  static bool meet(const Range& a, std::size_t begin, std::size_t end) {
    return a.begin < end && begin < a.end && begin < end && !isEmpty(a);
  }

  // Adds to `fresh_` what `c` adds to the set. `j` is the first span that may overlap it and
  // moves on, so that captures in order cost one walk over the set.
  void resolve(const Capture& c, Kind kind, std::size_t& j) {
    const Range& r = c.span;
    if (isEmpty(r)) {
      fresh_->push_back({{r, kind}, c.match});
      return;
    }
    while (j < spans_.size() && (spans_[j].range.end <= r.begin || isEmpty(spans_[j].range))) {
      ++j;
    }
    std::size_t k = j;
    bool overlapped = false;
    for (; k < spans_.size() && spans_[k].range.begin < r.end; ++k) {
      const Range& s = spans_[k].range;
      if (isEmpty(s)) continue;
      overlapped = true;
      // Reaching into what the earlier rule read around its span: that reading wins.
      const Range& read = (*contexts_)[k];
      if (meet(r, read.begin, s.begin) || meet(r, s.end, read.end)) return;
    }
    if (!overlapped) {
      fresh_->push_back({{r, kind}, c.match});
      return;
    }
    std::size_t cursor = r.begin;
    for (std::size_t m = j; m < k; ++m) {
      const Range& s = spans_[m].range;
      if (isEmpty(s)) continue;
      if (s.begin > cursor) fresh_->push_back({{{cursor, s.begin}, kind}, c.match});
      cursor = std::max(cursor, s.end);
    }
    if (cursor < r.end) fresh_->push_back({{{cursor, r.end}, kind}, c.match});
  }

  std::vector<RedactionMatch>& spans_;  // by start
  Borrowed<Range> contexts_;            // the whole match of each span, in the same order
  Borrowed<Accepted> fresh_;            // what one rule adds
  Borrowed<RedactionMatch> merged_;     // room for the next merge
  Borrowed<Range> mergedContexts_;      // and for its contexts
};

// Whether the rule's search is the card rule's, which reads the text's bytes alone: a text
// that no other rule searches (the plain view of a long row of card groups) is then never
// turned into its UTF-16 form. Only up to `kReadAloneUpTo` bytes: RegexText reads the first
// gigabyte of a longer text, and the two ways must read the same bytes.
constexpr std::size_t kReadAloneUpTo = std::size_t{1} << 28;
bool readsBytesAlone(const Rule& rule) {
  using Search = bool (*)(const RegexText&, std::int32_t, const Redactor::EachMatch&);
  const Search* search = rule.search.target<Search>();
  return search != nullptr && *search == &cardRunSearch;
}

// One text made ready for the rules: the facts the prefilters look at, and its regex form and
// search budget. Each is made when a rule first needs it: most lines are ruled out by their
// facts alone, and making the regex form costs more than reading the facts.
struct Searchable {
  Searchable(std::string_view t, const Redactor::Options& options) : text(t), options_(options) {
    facts_.text = t;
  }
  // A plain view of `original`, searched in its place.
  Searchable(const VisibleView& view, Searchable& original, const Redactor::Options& options)
      : Searchable(view.text, options) {
    view_ = &view;
    original_ = original.text;
    ofOriginal_ = &original;
  }

  // Whether the look of `rule` before searching lets this text through (always without
  // shortcuts).
  bool mayMatch(const Rule& rule, const Redactor::Options& options) {
    return !options.shortcuts || !rule.mayMatch || rule.mayMatch(facts());
  }

  // The captures of `rule` in this text that pass its check, in the order found; false when
  // the search ran out of time. `looked` is the answer of the rule's look before searching
  // where the caller has it.
  bool captures(const Rule& rule, const Redactor::Options& options, std::vector<Capture>& out,
                std::optional<bool> looked = std::nullopt) {
    out.clear();
    if (text.empty()) return true;
    if (!(looked ? *looked : mayMatch(rule, options))) return true;
    // False when the check refused the capture.
    auto take = [&](const Regex::Match& m) {
      if (rule.group < 0 || static_cast<std::size_t>(rule.group) >= m.groups.size()) return true;
      const auto& group = m.groups[static_cast<std::size_t>(rule.group)];
      if (!group || group->end > text.size()) return true;
      RedactionMatch::Range range{group->begin, group->end};
      const Regex::Range whole = m.groups[0].value_or(Regex::Range{range.begin, range.end});
      if (rule.spansIn) {
        spansFound_->clear();
        const Redactor::Searched searched{text, view_, view_ ? original_ : text};
        rule.spansIn(searched, {whole.begin, std::min(whole.end, text.size())}, *spansFound_);
        for (const RedactionMatch::Range& span : *spansFound_) out.push_back({span, span});
        return true;
      }
      if (rule.check && !rule.check(text.substr(range.begin, range.end - range.begin))) {
        return false;
      }
      if (rule.checkInText && !rule.checkInText(text, m)) return false;
      out.push_back({range, {std::min(whole.begin, range.begin), std::max(whole.end, range.end)}});
      return true;
    };
    // A search that runs out of time gives nothing: the caller fails closed.
    if (options.shortcuts && readsBytesAlone(rule) && text.size() <= kReadAloneUpTo) {
      cardRunsIn(text, [&](const Regex::Match& m) { take(m); });
      return true;
    }
    const RegexText& prepared = regexText();
    if (options.shortcuts && rule.search) {
      return rule.search(prepared, budget_, [&](const Regex::Match& m) { take(m); });
    }
    if (rule.resumeGroup <= 0) {
      return rule.regex.forEachMatch(prepared, budget_, [&](const Regex::Match& m) { take(m); });
    }
    return resumingSearch(rule, take);
  }

  std::string_view text;

 private:
  const Facts& facts() {
    if (!learned_) {
      if (view_ && readsOnlySeparators(*view_)) {
        learnViewFacts(facts_, ofOriginal_->facts(), *lowered_);
      } else {
        learnFacts(facts_, *lowered_);
      }
      learned_ = true;
    }
    return facts_;
  }

  const RegexText& regexText() {
    if (!prepared_) {
      prepared_.emplace(text);
      budget_ = budgetFor(*prepared_, options_);
    }
    return *prepared_;
  }

  const Redactor::Options& options_;
  const VisibleView* view_ = nullptr;
  std::string_view original_;
  Searchable* ofOriginal_ = nullptr;
  std::optional<RegexText> prepared_;
  std::int32_t budget_ = 0;
  Facts facts_;
  Borrowed<char> lowered_;
  bool learned_ = false;
  Borrowed<RedactionMatch::Range> spansFound_;

  // The plain search of a rule that goes on after its `resumeGroup` when a capture is refused.
  template <class Take>
  bool resumingSearch(const Rule& rule, const Take& take) {
    const auto group = static_cast<std::size_t>(rule.resumeGroup);
    std::size_t from = 0;
    while (from <= text.size()) {
      Regex::FindResult found = rule.regex.find(*prepared_, from, budget_);
      if (found.timedOut) return false;
      if (!found.match) break;
      const Regex::Range whole = found.match->groups[0].value_or(Regex::Range{});
      std::size_t next = whole.end;
      if (!take(*found.match) && group < found.match->groups.size() && found.match->groups[group]) {
        next = found.match->groups[group]->end;
      }
      if (next <= from) {  // an empty match moves on by one code point
        next = from;
        if (next >= text.size()) break;
        text::nextCodePoint(text, next);
      }
      from = next;
    }
    return true;
  }
};

// A phone number's match may run on into a card beside it ("+1 415 555 0199 4532 0151 …",
// "order 123456 4532 …"): what stands in the card is the card's, and of the match only the
// parts outside the cards that still hold a phone number's digits are a phone number.
void yieldToCards(std::string_view text, const std::vector<RedactionMatch>& spans,
                  std::vector<Capture>& captures) {
  auto isCard = [](const RedactionMatch& s) { return s.kind == Kind::card; };
  if (std::none_of(spans.begin(), spans.end(), isCard)) return;
  std::vector<Capture> kept;
  kept.reserve(captures.size());
  auto keep = [&](std::size_t begin, std::size_t end) {
    while (begin < end && !std::isdigit(static_cast<unsigned char>(text[begin])) &&
           text[begin] != '+' && text[begin] != '(') {
      ++begin;
    }
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '-' || text[end - 1] == '+')) {
      --end;
    }
    if (begin < end && phoneHasEnoughDigits(text.substr(begin, end - begin))) {
      kept.push_back({{begin, end}, {begin, end}});
    }
  };
  for (const Capture& c : captures) {
    auto at = std::partition_point(spans.begin(), spans.end(), [&](const RedactionMatch& s) {
      return s.range.end <= c.span.begin;
    });
    std::size_t cursor = c.span.begin;
    bool met = false;
    for (; at != spans.end() && at->range.begin < c.span.end; ++at) {
      if (!isCard(*at) || at->range.begin == at->range.end) continue;
      met = true;
      if (at->range.begin > cursor) keep(cursor, at->range.begin);
      cursor = std::max(cursor, at->range.end);
    }
    if (!met) {
      kept.push_back(c);
    } else if (cursor < c.span.end) {
      keep(cursor, c.span.end);
    }
  }
  captures.swap(kept);
}

// Whether `view` is `text` with some "." read as blanks and nothing else changed. A view is
// never longer than its text, and only a piece of one byte read as one byte keeps the length,
// so a view as long as its text maps each byte to itself.
bool differsOnlyAtDots(std::string_view text, const VisibleView& view) {
  if (view.text.size() != text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (view.text[i] != text[i] && (view.text[i] != ' ' || text[i] != '.')) return false;
  }
  return true;
}

// The spans of `rules` in a text and in its view without invisible characters. Rule by rule,
// the view's captures come first (they are what the text says to a reader), then the text's
// own, which keep what an invisible character would otherwise join into something else; where
// a capture overlaps spans already accepted, those keep their kind (earlier rules win as
// always) and only its parts outside them are added (see SpanSet).
// Fills `spans`, and `reads` when given (see SpanSet::reads); false when a search ran out of
// time (`spans` is then empty).
bool scan(std::string_view textView, const VisibleView* view, const std::vector<Rule>& rules,
          const Redactor::Options& options, std::vector<RedactionMatch>& spans,
          std::vector<RedactionMatch::Range>* reads) {
  spans.clear();
  if (textView.empty()) return true;
  Searchable original(textView, options);
  std::optional<Searchable> visible;
  if (view) visible.emplace(*view, original, options);
  SpanSet taken(spans);
  Borrowed<Capture> found;
  // A view that differs from the text only where a "." reads as a blank (the common view: a
  // long row of card groups joined by dots) gives a rule that reads the two alike the very
  // captures the text gives, and a capture taken twice adds nothing the first did not (it
  // meets only itself and what was there before it). Such a rule reads the text alone; its
  // search over a long dotted row was most of that row's cost.
  std::optional<bool> onlyDotsDiffer;
  auto readsTheViewAlike = [&](const Rule& rule) {
    if (!options.shortcuts || !readsDotAsBlank(rule)) return false;
    if (!onlyDotsDiffer) onlyDotsDiffer = differsOnlyAtDots(textView, *view);
    return *onlyDotsDiffer;
  };
  // The view of a row of card groups lets a rule through its look before searching as the text
  // does, for the rules whose looks read nothing that a separator read as a blank changes:
  // their look then reads the text alone, where it reads pieces of a long row twice otherwise.
  const bool viewLooksAsText = view && options.shortcuts && readsOnlySeparators(*view);
  for (const Rule& rule : rules) {
    std::optional<bool> textLook;
    if (viewLooksAsText && looksAlikeThroughSeparators(rule)) {
      textLook = original.mayMatch(rule, options);
    }
    if (visible && !readsTheViewAlike(rule)) {
      if (!visible->captures(rule, options, *found, textLook)) return spans.clear(), false;
      for (Capture& c : *found) {
        c.span = view->toOriginal(c.span);
        c.match = view->toOriginal(c.match);
      }
      if (rule.kind == Kind::phone) yieldToCards(textView, spans, *found);
      taken.accept(*found, rule.kind);
    }
    if (!original.captures(rule, options, *found, textLook)) return spans.clear(), false;
    if (rule.kind == Kind::phone) yieldToCards(textView, spans, *found);
    taken.accept(*found, rule.kind);
  }
  if (reads) taken.reads(*reads);
  return true;
}

}  // namespace kelvo::redaction

namespace kelvo {

using namespace redaction;

std::vector<RedactionMatch> Redactor::matches(std::string_view text,
                                              const std::vector<Rule>& ruleList,
                                              const Options& options) {
  std::optional<VisibleView> view = readPlain(text);
  Borrowed<RedactionMatch> spans;
  if (!scan(text, view ? &*view : nullptr, ruleList, options, *spans)) return wholeSecret(text);
  return {spans->begin(), spans->end()};
}

bool Redactor::containsCredential(std::string_view text, const Options& options) {
  if (text.empty()) return false;
  const std::optional<VisibleView> view = readPlain(text);
  Searchable original(text, options);
  std::optional<Searchable> visible;
  if (view) visible.emplace(*view, original, options);
  std::vector<Capture> found;
  for (const Rule& rule : credentialRules()) {
    for (Searchable* searched : {&original, visible ? &*visible : nullptr}) {
      if (searched == nullptr) continue;
      // A search that runs out of time fails closed.
      if (!searched->captures(rule, options, found) || !found.empty()) return true;
    }
  }
  return false;
}

}  // namespace kelvo
