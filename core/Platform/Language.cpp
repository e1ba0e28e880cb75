/*
 * Produces language codes from two sources: the text itself, through CLD2, and locale identifiers
 * obtained through an environment lookup. preferredLocales chooses which variables count, and
 * preferredLanguages cuts its result down to language codes. territory works on a single
 * identifier and needs no lookup. Letter tests and case changes are plain ASCII, so the process
 * locale does not affect them.
 */
#include "Platform/Language.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// cld2's header uses declarations of <cstdio> without including it.
#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <cstdio>

#include "Platform/Text.h"

namespace kelvo::language {

namespace {

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<Guess> detectWithCld2(std::string_view input) {
  const std::string text = text::repairUTF8(input);
  // CLD2 takes the length as an int, so a longer text gets no answer rather than a truncated
  // length.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  CLD2::Language top3[3];
  int percent3[3] = {0, 0, 0};
  double scores3[3];
  int textBytes = 0;
  bool reliable = false;
  int validPrefix = 0;
  CLD2::CLDHints hints = {nullptr, "", CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
  // The true argument declares plain text, so markup is not skipped; the hints are all neutral,
  // leaving the decision to the text.
  const CLD2::Language language = CLD2::ExtDetectLanguageSummaryCheckUTF8(
      text.data(), static_cast<int>(text.size()), true, &hints, 0, top3, percent3, scores3, nullptr,
      &textBytes, &reliable, &validPrefix);
  const char* code = CLD2::LanguageCode(language);
  if (code == nullptr) return std::nullopt;
  Guess guess{currentCode(code), percent3[0] / 100.0};
  // An unreliable guess keeps its code but drops to probability 0, so callers must look at both. A
  // reliable result at 87 percent gives 0.87.
  if (!reliable || guess.code == undetermined) guess.probability = 0;
  return guess;
}

}  // namespace

const Recognizer& cld2Recognizer() {
  static const Recognizer recognizer = detectWithCld2;
  return recognizer;
}

std::string currentCode(std::string_view code) {
  if (code == "iw") return "he";
  if (code == "jw") return "jv";
  if (code == "no") return "nb";
  return std::string(code);
}

Environment processEnvironment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a view does not promise, hence the temporary copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::vector<std::string> preferredLocales(const Environment& env) {
  std::vector<std::string> out;
  // Calling an empty std::function would throw.
  if (!env) return out;
  if (auto list = env("LANGUAGE"); list && !list->empty()) {
    std::size_t start = 0;
    // Empty entries are skipped: "de::fr" gives de and fr. After a trailing colon start equals the
    // size, find returns npos and the loop ends. A list of nothing but colons falls through to the
    // single variables.
    while (start <= list->size()) {
      const auto colon = list->find(':', start);
      const auto end = colon == std::string::npos ? list->size() : colon;
      if (end > start) out.push_back(list->substr(start, end - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    if (!out.empty()) return out;
  }
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = env(name); value && !value->empty()) {
      out.push_back(*value);
      break;
    }
  }
  return out;
}

std::vector<std::string> preferredLanguages(const Environment& env) {
  std::vector<std::string> out;
  for (const auto& locale : preferredLocales(env)) {
    if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) continue;
    // "pt_BR.UTF-8" is cut to "pt"; without a separator, npos keeps the whole identifier.
    const auto end = locale.find_first_of("_-.@");
    const std::string code = asciiLower(locale.substr(0, end));
    if (code.empty() || !std::all_of(code.begin(), code.end(), isAsciiLetter)) continue;
    out.push_back(code);
  }
  if (out.empty()) out.push_back("en");
  return out;
}

std::optional<std::string> territory(std::string_view locale) {
  const auto sep = locale.find_first_of("_-");
  if (sep == std::string_view::npos) return std::nullopt;
  std::string_view rest = locale.substr(sep + 1);
  // The charset and modifier go first, so that their hyphens cannot be mistaken for subtag
  // separators below.
  rest = rest.substr(0, rest.find_first_of(".@"));
  // A script subtag ("zh-Hant-TW") comes before the territory.
  if (rest.size() > 3) {
    const auto next = rest.find_first_of("_-");
    if (next == std::string_view::npos) return std::nullopt;
    // For "zh-Hant-TW" the rest is "Hant-TW", and this leaves "TW".
    rest = rest.substr(next + 1);
  }
  if (rest.size() != 2 || !isAsciiLetter(rest[0]) || !isAsciiLetter(rest[1])) return std::nullopt;
  std::string out(rest);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace kelvo::language
