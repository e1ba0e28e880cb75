// The values that carry a form fill between the desktop program and the core: a field of the
// frontmost form, a key-value pair found in a source document, and the value planned for one
// field. In-memory values only; nothing here is stored.
#pragma once

#include "Platform/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct FormField {
  enum class Kind { text, textArea, comboBox, checkbox, secure };

  // The field's number within one reading of the form; plan items and model answers are
  // keyed by it.
  std::int64_t id = 0;
  Kind kind = Kind::text;
  std::optional<std::string> label;
  std::optional<std::string> placeholder;
  std::vector<std::string> nearbyText;  // nearest first
  std::optional<std::string> identifier;
  std::optional<std::string> help;
  std::optional<std::string> currentValue;
  std::optional<geometry::Rect> frame;

  // False for password fields, and for text fields whose label, placeholder, identifier or
  // help names a secret (a PIN, a one-time code, an API key): the assistant never writes a
  // secret from a document. A checkbox stays fillable whatever its label says.
  bool fillable() const;
  // The name shown in the review and in prompts: the first of label, placeholder, nearest
  // text, humanised identifier and help that is not blank, without its decoration; else
  // "Field " and id + 1.
  std::string displayName() const;

  bool operator==(const FormField&) const = default;
};

std::string_view toString(FormField::Kind kind);
std::optional<FormField::Kind> formFieldKindFromString(std::string_view raw);

struct ExtractedPair {
  enum class Origin { labeled, inferred, derived };

  std::string key;
  std::string value;
  Origin origin = Origin::labeled;
  std::optional<std::string> derivedFrom;  // the key of the pair a derived pair was made from

  bool operator==(const ExtractedPair&) const = default;
};

std::string_view toString(ExtractedPair::Origin origin);
std::optional<ExtractedPair::Origin> extractedPairOriginFromString(std::string_view raw);

struct FillItem {
  enum class Source { text, onDevice, claude, edited, none };
  enum class Level { high, medium, low };

  std::int64_t fieldID = 0;
  std::string fieldName;
  FormField::Kind kind = FormField::Kind::text;
  std::string value;      // empty when nothing was found
  double confidence = 0;  // 0 to 1
  std::optional<std::string> sourceKey;
  Source source = Source::none;
  bool enabled = false;

  // high from 0.75, medium from 0.5, else low (NaN is low).
  Level level() const;

  bool operator==(const FillItem&) const = default;
};

std::string_view toString(FillItem::Source source);
std::optional<FillItem::Source> fillItemSourceFromString(std::string_view raw);
// "High", "Medium", "Low".
std::string_view toString(FillItem::Level level);
std::optional<FillItem::Level> fillItemLevelFromString(std::string_view raw);

}  // namespace kelvo
