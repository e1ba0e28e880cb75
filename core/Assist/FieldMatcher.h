// The fill plan: which value goes into which field of the frontmost form, how sure the
// assistant is, and whether the item is ticked. Every field is scored against every pair of
// the document (what the field is called, what the key means, how the value looks, how the
// pair was found); pairs go to fields greedily, best score first, one pair per field and one
// field per pair; a model's answers then confirm, replace or fill in values.
//
// NearbyLabel picks the on-screen texts that most likely label a field.
//
// Pure functions, callable from any thread.
#pragma once

#include "Assist/AssistText.h"
#include "Assist/FormModel.h"
#include "Platform/Geometry.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

namespace FieldMatcher {

// A field-pair score below this is no candidate.
inline constexpr double minimumScore = 0.35;
// A planned item is ticked only from this confidence on.
inline constexpr double tickScore = 0.5;

// One item per fillable field (see FormField::fillable), in field order. `modelAnswers` maps
// field ids to a model's answer for the field; `modelSource` is recorded for answers that end
// up in the plan; `sourceText` is the document the model saw (empty when none). Field ids are
// expected to be unique within one call.
std::vector<FillItem> plan(const std::vector<FormField>& fields,
                           const std::vector<ExtractedPair>& pairs,
                           const std::map<std::int64_t, std::string>& modelAnswers,
                           FillItem::Source modelSource, std::string_view sourceText);

// How well a pair fits a field, 0 to 1.
double score(const FormField& field, const ExtractedPair& pair);

// true for a text that means ticked ("yes", "x", "✓", "1" …), false for one that means unticked
// ("no", "off", "0", the empty text …), nothing for anything else.
std::optional<bool> truthy(std::string_view value);

// The meaning of the field's first descriptor that names one.
std::optional<FieldConcept> fieldConcept(const FormField& field);

// The pairs with a first and a last name split from the first full-name pair, when the fields
// ask for both and the document gives neither.
std::vector<ExtractedPair> withDerived(const std::vector<ExtractedPair>& pairs,
                                       const std::vector<FormField>& fields);

}  // namespace FieldMatcher

namespace NearbyLabel {

struct Candidate {
  std::string text;
  geometry::Rect frame;
  bool operator==(const Candidate&) const = default;
};

// Up to `limit` texts that label the field whose frame is `field`, best first: texts on the
// same line to the left (cost: the gap, at most 220) and texts just above (cost: twice the
// vertical gap + half the indent + 24). Frames have y growing downwards. A negative limit is 0.
std::vector<std::string> pick(const geometry::Rect& field, const std::vector<Candidate>& among,
                              std::int64_t limit);

}  // namespace NearbyLabel

}  // namespace kelvo
