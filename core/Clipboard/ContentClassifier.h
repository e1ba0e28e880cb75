// What to offer next for a copied or selected text: track a parcel, translate a foreign
// text, strip tracking parameters from a link, explain an error, or turn a receipt into a
// table.
//
// `classify` picks the one best-fitting action with strict thresholds; `action` checks one
// action already chosen, with looser ones. Pure functions: the user's languages and the
// language recogniser are parameters (tests pass a stand-in recogniser). The patterns are
// compiled once and shared; every search runs with a time limit that grows linearly with the
// text, so a pathological text costs bounded time and counts as no match. Safe from any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Language.h"

namespace kelvo {

enum class NextActionKind { explainError, extractCSV, track, translate, cleanLink };

std::string_view toString(NextActionKind kind);  // "error", "receipt", "tracking", ...
std::optional<NextActionKind> nextActionKindFromString(std::string_view raw);
const std::vector<NextActionKind>& allNextActionKinds();

struct NextAction {
  struct Track {
    std::string carrier;
    std::string number;
    std::string url;
    bool operator==(const Track&) const = default;
  };
  struct Translate {
    std::string language;
    bool operator==(const Translate&) const = default;
  };
  struct CleanLink {
    std::string original;
    std::string cleaned;
    bool operator==(const CleanLink&) const = default;
  };
  struct ExplainError {
    bool operator==(const ExplainError&) const = default;
  };
  struct ExtractCSV {
    bool operator==(const ExtractCSV&) const = default;
  };

  std::variant<Track, Translate, CleanLink, ExplainError, ExtractCSV> value;

  bool operator==(const NextAction&) const = default;

  NextActionKind kind() const;
  std::string title() const;  // "Track UPS", "Translate", "Clean link", "Explain", ...
  std::string_view icon() const;
  // The built-in AI action that carries it out, for translate, explain and extract.
  std::optional<std::string_view> claudeActionID() const;
};

namespace ContentClassifier {

struct Tracking {
  std::string carrier;  // "UPS", "USPS", "FedEx" or "DHL"
  std::string number;
  std::string url;
  bool operator==(const Tracking&) const = default;
};

// The query parameters that only track the reader (41 names, compared exactly).
const std::vector<std::string>& trackerParams();

// The user's language codes from the process environment (for the entry points).
std::vector<std::string> preferredLanguages();

std::optional<NextAction> classify(
    std::string_view text, const std::vector<std::string>& userLanguages,
    const language::Recognizer& recognizer = language::cld2Recognizer());
std::optional<NextAction> action(
    NextActionKind kind, std::string_view text, const std::vector<std::string>& userLanguages,
    const language::Recognizer& recognizer = language::cld2Recognizer());

std::optional<NextAction> cleanLink(std::string_view text);
std::optional<Tracking> trackingNumber(std::string_view text);
int errorScore(std::string_view text);
int receiptScore(std::string_view text);
std::optional<std::string> foreignLanguage(
    std::string_view text, const std::vector<std::string>& userLanguages, long long minLength,
    const language::Recognizer& recognizer = language::cld2Recognizer());

}  // namespace ContentClassifier

}  // namespace kelvo
