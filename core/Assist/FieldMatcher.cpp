/*
 * Decides which value goes into which form field and how sure that choice is. Field texts, keys
 * and values are first reduced to words, meanings and simple shapes, so that scoring every field
 * against every pair does not repeat that work. Pairs are then handed out greedily, best score
 * first, each to one field at most. A model's answers come afterwards and can confirm or replace a
 * value, or leave it alone, and the final confidence decides whether an item starts enabled.
 * Finding labels near a field is a separate step that uses only positions on the screen.
 */
#include "Assist/FieldMatcher.h"

#include "Platform/Text.h"

#include <algorithm>
#include <array>

namespace kelvo {

namespace {

// Stop words are ignored in the word comparison only. "Invoice number" and "Invoice no" both come
// down to "invoice" there.
bool isStopword(const std::string& word) {
  static constexpr std::array<std::string_view, 12> kStopwords = {
      "the",    "a",     "an",     "of", "your",     "my",
      "please", "enter", "number", "no", "optional", "required"};
  return std::find(kStopwords.begin(), kStopwords.end(), word) != kStopwords.end();
}

// A text split into words, with its meaning and its distinct words other than stop words
// (sorted), ready for any number of comparisons.
struct Words {
  std::vector<std::string> words;
  std::optional<FieldConcept> meaning;
  std::vector<std::string> distinct;

  explicit Words(std::string_view text) : words(AssistText::words(text)) {
    // The meaning is taken from all the words, stop words included, because phrases such as "phone
    // number" and "invoice no" contain them.
    meaning = FieldConcepts::of(words);
    for (const std::string& word : words) {
      if (!isStopword(word)) distinct.push_back(word);
    }
    std::sort(distinct.begin(), distinct.end());
    // dice walks two of these lists side by side and relies on their being sorted and free of
    // duplicates.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  }
};

// Twice the shared words over the sum of both counts, from 0 to 1. "Booking reference code" and
// "Reference code" share 2 words out of 3 and 2, giving 4 / 5 = 0.8. The early return also keeps
// two empty lists from dividing by zero.
double dice(const Words& a, const Words& b) {
  if (a.distinct.empty() || b.distinct.empty()) return 0;
  std::size_t shared = 0;
  auto i = a.distinct.begin();
  auto j = b.distinct.begin();
  while (i != a.distinct.end() && j != b.distinct.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++shared;
      ++i;
      ++j;
    }
  }
  return 2.0 * static_cast<double>(shared) /
         static_cast<double>(a.distinct.size() + b.distinct.size());
}

// True when one group holds both meanings, in either order. A meaning outside the groups, such as
// phone, is related to nothing, not even itself; score tests for equality first.
bool related(FieldConcept a, FieldConcept b) {
  using C = FieldConcept;
  static const std::vector<std::vector<C>> groups = {
      {C::fullName, C::firstName, C::lastName},
      {C::address1, C::address2},
      {C::date, C::checkIn, C::checkOut, C::birthDate},
      {C::confirmation, C::invoice},
      {C::subject, C::notes},
  };
  for (const auto& group : groups) {
    const bool hasA = std::find(group.begin(), group.end(), a) != group.end();
    const bool hasB = std::find(group.begin(), group.end(), b) != group.end();
    if (hasA && hasB) return true;
  }
  return false;
}

// Scales a score by how the pair was obtained, so that between equal matches a labeled pair beats
// an inferred one, and that one a derived one.
double originWeight(ExtractedPair::Origin origin) {
  switch (origin) {
    case ExtractedPair::Origin::labeled:
      return 1.0;
    case ExtractedPair::Origin::inferred:
      return 0.9;
    case ExtractedPair::Origin::derived:
      return 0.88;
  }
  return 0;
}

struct Descriptor {
  Words words;
  double weight;
};

// Keeps a pointer to the field, which must stay alive and in place for as long as this is used.
struct PreparedField {
  const FormField* field;
  std::vector<Descriptor> descriptors;  // only those with words
  std::optional<FieldConcept> meaning;

  explicit PreparedField(const FormField& f) : field(&f) {
    auto add = [&](const std::optional<std::string>& text, double weight) {
      if (!text) return;
      Descriptor descriptor{Words(*text), weight};
      // The first text with a meaning settles the field's meaning, so the order of the calls below
      // is a ranking of its own, separate from the weights. A nearby text is asked before the
      // identifier, even the second one with its lower weight.
      if (!meaning && descriptor.words.meaning) meaning = descriptor.words.meaning;
      if (!descriptor.words.words.empty()) descriptors.push_back(std::move(descriptor));
    };
    add(f.label, 1.0);
    add(f.placeholder, 0.92);
    if (!f.nearbyText.empty()) add(f.nearbyText[0], 0.85);
    if (f.nearbyText.size() > 1) add(f.nearbyText[1], 0.7);
    add(f.identifier, 0.8);
    add(f.help, 0.7);
  }
};

// What shapeFit needs to know of a value.
struct ValueShape {
  std::optional<bool> truthy;
  std::size_t numbers = 0;
  std::size_t characters = 0;
  bool hasAt = false;
  bool hasDot = false;
  bool hasSpace = false;

  explicit ValueShape(std::string_view value)
      : truthy(FieldMatcher::truthy(value)),
        numbers(text::count(value, text::isNumber)),
        characters(text::graphemeCount(value)),
        hasAt(value.find('@') != std::string_view::npos),
        hasDot(value.find('.') != std::string_view::npos),
        hasSpace(value.find(' ') != std::string_view::npos) {}
};

// A factor on the score: slightly above 1 when the value looks right for the field, well below 1
// when it does not. Checkboxes are judged first, whatever their meaning.
double shapeFit(const PreparedField& field, const ValueShape& value) {
  // This asks whether the value can be read as yes or no at all, not which of the two it is: "no"
  // fits a checkbox as well as "yes".
  if (field.field->kind == FormField::Kind::checkbox) return value.truthy ? 1.0 : 0.2;
  if (!field.meaning) return 1.0;
  using C = FieldConcept;
  switch (*field.meaning) {
    case C::email:
      return value.hasAt ? 1.05 : 0.3;
    case C::phone:
      return value.numbers >= 7 ? 1.03 : 0.4;
    case C::firstName:
    case C::lastName:
    case C::city:
    case C::state:
    case C::country:
      return value.characters > 60 || value.hasAt ? 0.5 : 1.0;
    case C::zip:
      // Either condition is enough, so that codes with letters pass: "SW1A 1AA" has only 2 digits
      // but 8 characters.
      return value.numbers >= 4 || value.characters <= 10 ? 1.0 : 0.5;
    case C::website:
      return value.hasDot && !value.hasSpace ? 1.0 : 0.5;
    case C::guests:
      // "2 adults" fits, with one digit and 8 characters; a longer sentence that happens to hold a
      // number gets half.
      return value.numbers >= 1 && value.characters <= 12 ? 1.0 : 0.5;
    case C::amount:
      return value.numbers >= 1 ? 1.0 : 0.5;
    default:
      return 1.0;
  }
}

struct PreparedPair {
  const ExtractedPair* pair;
  Words key;
  ValueShape value;

  explicit PreparedPair(const ExtractedPair& p) : pair(&p), key(p.key), value(p.value) {}
};

// The best single text of the field counts, not a sum. A label "E-mail" against a labeled key
// "Email" with a value holding "@" gives 1.0 × 0.92 × 1.0 × 1.05 = 0.966.
double score(const PreparedField& field, const PreparedPair& pair) {
  double best = 0;
  for (const Descriptor& descriptor : field.descriptors) {
    const auto& mine = descriptor.words.meaning;
    const auto& theirs = pair.key.meaning;
    double value = 0;
    if (mine && theirs && *mine == *theirs) {
      value = descriptor.weight * 0.92;
    } else if (mine && theirs && related(*mine, *theirs)) {
      // Related meanings get a fixed share in place of the word comparison. "First name" against
      // the key "Name" gives 0.45, although the shared word alone would give 2 / 3 × 0.85, about
      // 0.57.
      value = descriptor.weight * 0.45;
    } else {
      // Even identical words reach only 0.85 here, below the 0.92 of a shared meaning.
      value = descriptor.weight * (dice(descriptor.words, pair.key) * 0.85);
    }
    best = std::max(best, value);
  }
  return std::min(1.0, best * originWeight(pair.pair->origin) * shapeFit(field, pair.value));
}

}  // namespace

// Three outcomes: yes, no, or nothing for text that is neither. A blank value counts as no.
std::optional<bool> FieldMatcher::truthy(std::string_view value) {
  const std::string v = text::lowercased(text::trimWhitespace(value));
  for (std::string_view yes :
       {"yes", "y", "true", "on", "x", "\u2713", "\u2714", "checked", "1", "agree", "agreed"}) {
    if (v == yes) return true;
  }
  for (std::string_view no : {"no", "n", "false", "off", "unchecked", "0", "", "none"}) {
    if (v == no) return false;
  }
  return std::nullopt;
}

std::optional<FieldConcept> FieldMatcher::fieldConcept(const FormField& field) {
  return PreparedField(field).meaning;
}

double FieldMatcher::score(const FormField& field, const ExtractedPair& pair) {
  // The qualifier is needed: a plain `score` would find this function itself and not the one that
  // takes prepared arguments.
  return kelvo::score(PreparedField(field), PreparedPair(pair));
}

// Splits a full name into first and last name when the fields ask for both and the pairs give
// neither. In every other case the pairs come back unchanged.
std::vector<ExtractedPair> FieldMatcher::withDerived(const std::vector<ExtractedPair>& pairs,
                                                     const std::vector<FormField>& fields) {
  bool wantsFirst = false;
  bool wantsLast = false;
  for (const FormField& field : fields) {
    const std::optional<FieldConcept> meaning = fieldConcept(field);
    wantsFirst = wantsFirst || meaning == FieldConcept::firstName;
    wantsLast = wantsLast || meaning == FieldConcept::lastName;
  }
  if (!wantsFirst || !wantsLast) return pairs;
  const ExtractedPair* full = nullptr;
  for (const ExtractedPair& pair : pairs) {
    const std::optional<FieldConcept> meaning = FieldConcepts::of(pair.key);
    // A first or last name given by the document takes precedence, even when a full name was
    // already found earlier in the list.
    if (meaning == FieldConcept::firstName || meaning == FieldConcept::lastName) return pairs;
    if (!full && meaning == FieldConcept::fullName) full = &pair;
  }
  if (!full) return pairs;
  std::vector<std::string_view> parts;
  std::string_view value = full->value;
  for (std::size_t start = 0; start <= value.size();) {
    // When no space is left, find returns npos and min turns it into the size; `start` then
    // becomes size + 1 and ends the loop. Runs of spaces give no empty parts.
    const std::size_t space = std::min(value.find(' ', start), value.size());
    if (space > start) parts.push_back(value.substr(start, space - start));
    start = space + 1;
  }
  if (parts.size() < 2) return pairs;
  std::string first;
  // All parts but the last form the first name: "Jane Q Doe" gives "Jane Q" and "Doe".
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) first += ' ';
    first += parts[i];
  }
  std::vector<ExtractedPair> out = pairs;
  out.push_back({"First name", first, ExtractedPair::Origin::derived, full->key});
  out.push_back(
      {"Last name", std::string(parts.back()), ExtractedPair::Origin::derived, full->key});
  return out;
}

std::vector<FillItem> FieldMatcher::plan(const std::vector<FormField>& fields,
                                         const std::vector<ExtractedPair>& pairs,
                                         const std::map<std::int64_t, std::string>& modelAnswers,
                                         FillItem::Source modelSource,
                                         std::string_view sourceText) {
  // The prepared fields below point into this vector, and the prepared pairs into `working`, so
  // neither may be changed once preparation has begun.
  std::vector<FormField> fillable;
  for (const FormField& field : fields) {
    if (field.fillable()) fillable.push_back(field);
  }
  const std::vector<ExtractedPair> working = withDerived(pairs, fillable);

  std::vector<PreparedField> preparedFields;
  preparedFields.reserve(fillable.size());
  for (const FormField& field : fillable) preparedFields.emplace_back(field);
  std::vector<PreparedPair> preparedPairs;
  preparedPairs.reserve(working.size());
  for (const ExtractedPair& pair : working) preparedPairs.emplace_back(pair);

  struct Candidate {
    std::size_t field;
    std::size_t pair;
    double score;
  };
  std::vector<Candidate> candidates;
  for (std::size_t f = 0; f < preparedFields.size(); ++f) {
    for (std::size_t p = 0; p < preparedPairs.size(); ++p) {
      const double s = kelvo::score(preparedFields[f], preparedPairs[p]);
      if (s >= minimumScore) candidates.push_back({f, p, s});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const Candidate& a, const Candidate& b) {
                     if (a.score != b.score) return a.score > b.score;
                     // Equal scores go to the lower field id. For the same field the stable sort
                     // keeps pair order, so the earlier pair wins.
                     return fillable[a.field].id < fillable[b.field].id;
                   });
  std::vector<std::optional<Candidate>> assigned(fillable.size());
  std::vector<bool> pairUsed(working.size(), false);
  for (const Candidate& candidate : candidates) {
    // A field whose best pair is already taken is not finished: its next candidate further down
    // the list can still be assigned.
    if (assigned[candidate.field] || pairUsed[candidate.pair]) continue;
    assigned[candidate.field] = candidate;
    pairUsed[candidate.pair] = true;
  }

  const std::string looseSource = AssistText::loose(sourceText);
  std::vector<FillItem> items;
  for (std::size_t f = 0; f < fillable.size(); ++f) {
    const FormField& field = fillable[f];
    // Every fillable field gets an item, in the order of the form; one without a match keeps the
    // empty value, zero confidence and no source.
    FillItem item{field.id,     field.displayName(),    field.kind, "", 0,
                  std::nullopt, FillItem::Source::none, false};
    if (const auto& candidate = assigned[f]) {
      const ExtractedPair& pair = working[candidate->pair];
      item.value = pair.value;
      if (field.kind == FormField::Kind::checkbox) {
        if (const std::optional<bool> ticked = truthy(pair.value))
          item.value = *ticked ? "On" : "Off";
      }
      // A derived pair reports the key it was split from, not its own made-up key "First name" or
      // "Last name".
      item.sourceKey = pair.derivedFrom ? pair.derivedFrom : pair.key;
      item.source = FillItem::Source::text;
      item.confidence = candidate->score;
    }
    if (auto answer = modelAnswers.find(field.id); answer != modelAnswers.end()) {
      const std::string_view trimmed = text::trimWhitespaceAndNewlines(answer->second);
      if (!trimmed.empty()) {
        const std::string looseAnswer = AssistText::loose(trimmed);
        // An answer found in the source text starts at 0.8, one that is not at 0.45. With no
        // source text there is nothing to check against, and 0.8 applies. Shape counts as well: an
        // email answer without "@" drops to 0.8 × 0.3 = 0.24.
        const double base =
            looseSource.empty() || looseSource.find(looseAnswer) != std::string::npos ? 0.8 : 0.45;
        const double answerConfidence = base * shapeFit(preparedFields[f], ValueShape(trimmed));
        if (looseAnswer == AssistText::loose(item.value)) {
          // Agreement raises the higher of the two confidences by 0.1: 0.75 from the text and 0.8
          // from the answer give 0.9. Value and source stay those of the text.
          item.confidence = std::min(1.0, std::max(item.confidence, answerConfidence) + 0.1);
        } else if (item.confidence < answerConfidence) {
          item.value = std::string(trimmed);
          item.source = modelSource;
          item.sourceKey = std::nullopt;
          item.confidence = answerConfidence;
        }
      }
    }
    // A pair can match well by its key and still have an empty value; such an item is not enabled.
    item.enabled = item.confidence >= tickScore && !item.value.empty();
    items.push_back(std::move(item));
  }
  return items;
}

// Scores texts to the left of the field and above it by distance, and returns the cheapest ones
// first. Coordinates run downwards, so "above" means a smaller y.
std::vector<std::string> NearbyLabel::pick(const geometry::Rect& field,
                                           const std::vector<Candidate>& among,
                                           std::int64_t limit) {
  struct Scored {
    std::string_view text;
    double cost;
  };
  std::vector<Scored> scored;
  for (const Candidate& element : among) {
    const std::string_view text = text::trimWhitespaceAndNewlines(element.text);
    if (text.empty() ||
        text::graphemePrefix(text, 61).size() > text::graphemePrefix(text, 60).size() ||
        !(element.frame.width() > 0)) {
      continue;
    }
    const geometry::Rect& e = element.frame;
    // Left of the field, with up to 4 units of overlap allowed, and with the middles no further
    // apart than half the field's height or 10, whichever is larger.
    if (e.maxX() <= field.minX() + 4 &&
        std::abs(e.midY() - field.midY()) <= std::max(field.height() / 2, 10.0)) {
      const double gap = field.minX() - e.maxX();
      if (gap <= 220) scored.push_back({text, gap});
      // An element in this position is settled here, even when it is too far away; it is not tried
      // as a label above.
      continue;
    }
    if (e.maxY() <= field.minY() + 2) {
      const double gap = field.minY() - e.maxY();
      const double indent = std::abs(e.minX() - field.minX());
      const bool overlaps = e.minX() < field.maxX() && field.minX() < e.maxX();
      if (gap <= 28 && (overlaps || indent <= 24)) {
        // The constant 24 and the doubled gap favour labels on the left: an aligned label 10 above
        // costs 2 × 10 + 24 = 44, so one on the left wins with a gap of up to 43.
        scored.push_back({text, 2 * gap + 0.5 * indent + 24});
      }
    }
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const Scored& a, const Scored& b) { return a.cost < b.cost; });
  std::vector<std::string> out;
  for (const Scored& s : scored) {
    // The comparison is signed, so a limit of zero or less gives an empty list.
    if (static_cast<std::int64_t>(out.size()) >= limit) break;
    out.emplace_back(s.text);
  }
  return out;
}

}  // namespace kelvo
