/*
 * Holds the small decisions behind the form values: whether a field may be filled, what it is
 * called on screen, which level a confidence belongs to, and how the enums turn into names and
 * back. The name tables serve both directions, toString by index and fromName by search, so one
 * table per enum keeps the two in step.
 */
#include "Assist/FormModel.h"

#include "Assist/AssistText.h"
#include "Assist/FillSafety.h"
#include "Platform/NumberFormat.h"
#include "Platform/Text.h"

#include <array>

namespace kelvo {

namespace {

// The match is exact, including case: "High" yields a level, "high" yields nothing. The position
// in the table is cast straight to the enum.
template <typename E, std::size_t N>
std::optional<E> fromName(const std::array<std::string_view, N>& names, std::string_view raw) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == raw) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Each table must list its names in the order of the enum's declaration, because the enumerator's
// number is the index; a new enumerator needs its name at the same position.
constexpr std::array<std::string_view, 5> kKindNames = {"text", "textArea", "comboBox", "checkbox",
                                                        "secure"};
constexpr std::array<std::string_view, 3> kOriginNames = {"labeled", "inferred", "derived"};
constexpr std::array<std::string_view, 5> kSourceNames = {"text", "onDevice", "claude", "edited",
                                                          "none"};
constexpr std::array<std::string_view, 3> kLevelNames = {"High", "Medium", "Low"};

}  // namespace

bool FormField::fillable() const {
  switch (kind) {
    case Kind::secure:
      return false;
    case Kind::checkbox:
      return true;
    case Kind::text:
    case Kind::textArea:
    case Kind::comboBox:
      break;
  }
  // Role and subrole are passed as absent because a FormField carries neither; password fields
  // were already turned away by their kind.
  return !FillSafety::isSecret(std::nullopt, std::nullopt, label, placeholder, identifier, help);
}

std::string FormField::displayName() const {
  const std::optional<std::string> humanized =
      identifier ? std::optional<std::string>(AssistText::humanize(*identifier)) : std::nullopt;
  const std::optional<std::string> nearest =
      nearbyText.empty() ? std::nullopt : std::optional<std::string>(nearbyText.front());
  for (const std::optional<std::string>* candidate :
       {&label, &placeholder, &nearest, &humanized, &help}) {
    // A blank candidate is passed over, so a label of spaces lets the placeholder supply the name.
    if (*candidate && !text::trimWhitespace(**candidate).empty()) {
      return AssistText::cleanLabel(**candidate);
    }
  }
  return "Field " + numberformat::nextNumber(id);
}

std::string_view toString(FormField::Kind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}
std::optional<FormField::Kind> formFieldKindFromString(std::string_view raw) {
  return fromName<FormField::Kind>(kKindNames, raw);
}

std::string_view toString(ExtractedPair::Origin origin) {
  return kOriginNames[static_cast<std::size_t>(origin)];
}
std::optional<ExtractedPair::Origin> extractedPairOriginFromString(std::string_view raw) {
  return fromName<ExtractedPair::Origin>(kOriginNames, raw);
}

// Both bounds are inclusive: 0.75 is high, 0.74 is medium. The lower bound equals
// FieldMatcher::tickScore.
FillItem::Level FillItem::level() const {
  if (confidence >= 0.75) return Level::high;
  if (confidence >= 0.5) return Level::medium;
  return Level::low;
}

std::string_view toString(FillItem::Source source) {
  return kSourceNames[static_cast<std::size_t>(source)];
}
std::optional<FillItem::Source> fillItemSourceFromString(std::string_view raw) {
  return fromName<FillItem::Source>(kSourceNames, raw);
}

std::string_view toString(FillItem::Level level) {
  return kLevelNames[static_cast<std::size_t>(level)];
}
std::optional<FillItem::Level> fillItemLevelFromString(std::string_view raw) {
  return fromName<FillItem::Level>(kLevelNames, raw);
}

}  // namespace kelvo
