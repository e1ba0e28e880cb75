// Language recognition of texts and the user's preferred languages.
//
// `LanguageRecognizer` is the narrow door to a recogniser: given a text, the single most
// likely language with its probability. The real one (`cld2Recognizer`) runs the Compact
// Language Detector 2 offline; tests pass their own function instead. Its probability is the
// top language's percent / 100, and 0 when the detector calls its result unreliable or
// undetermined ("un"). Legacy codes are mapped to current ones (iw → he, jw → jv, no → nb).
//
// The preferred languages come from the locale environment, passed in as a lookup so that
// nothing below the entry points reads the process environment behind the caller's back.
//
// Everything here is safe to call from any thread at the same time.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::language {

struct Guess {
  std::string code;  // a language code such as "fr", "he" or "zh-Hant"
  double probability = 0;
  bool operator==(const Guess&) const = default;
};

// The most likely language of a text, or nothing when the recogniser has no answer.
using Recognizer = std::function<std::optional<Guess>(std::string_view text)>;

// The code the recogniser uses for an undetermined language.
inline constexpr std::string_view undetermined = "un";

// The offline recogniser (CLD2). Invalid UTF-8 is repaired before it is looked at.
const Recognizer& cld2Recognizer();

// A current code for a legacy one: iw → he, jw → jv, no → nb; any other code unchanged.
std::string currentCode(std::string_view code);

// A lookup of one environment variable: its value, or nothing when unset.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;
// The process environment (for the entry points only).
Environment processEnvironment();

// The user's locale identifiers in order of preference: the entries of the colon-separated
// LANGUAGE list, else the first of LC_ALL, LC_MESSAGES, LANG that is set and not empty.
std::vector<std::string> preferredLocales(const Environment& env);

// The language code of each preferred locale (before "_", "-", "." or "@", lower-cased);
// "C" and "POSIX" give none; duplicates stay; an empty result is ["en"].
std::vector<std::string> preferredLanguages(const Environment& env);

// The territory of a locale identifier ("GB" of "en_GB.UTF-8"), upper-cased, or nothing.
std::optional<std::string> territory(std::string_view locale);

}  // namespace kelvo::language
