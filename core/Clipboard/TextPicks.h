// Text picks: the parts of a longer text that are usually wanted on their own — a one-time
// code, a link, an e-mail address, a phone number, a postal address, the error line of a
// log, or the main passage of prose.
//
// Pure functions; the data detector is a parameter (tests pass a stand-in), and the one-
// argument forms use the real detector for the user's region. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/DataDetector.h"

namespace kelvo {

struct TextPick {
  enum class Kind { code, link, email, phone, address, error, passage };

  Kind kind = Kind::code;
  std::string value;

  bool operator==(const TextPick&) const = default;

  // The kind's raw value, ":" and the value.
  std::string id() const;
  // The value with line feeds as blanks, cut to 26 characters and "…" when over 28.
  std::string preview() const;
};

std::string_view toString(TextPick::Kind kind);  // "code", "link", … "passage"
std::optional<TextPick::Kind> textPickKindFromString(std::string_view raw);
std::string_view label(TextPick::Kind kind);  // "code", … "phone number", … "main text"
const std::vector<TextPick::Kind>& allTextPickKinds();

namespace TextPicks {

const std::vector<std::string>& codeWords();
const std::vector<std::string>& errorWords();

// The picks of a text, best first, at most `limit` (none for a limit of 0 or less).
std::vector<TextPick> suggest(std::string_view text, long long limit, const DataDetector& detector);
std::vector<TextPick> suggest(std::string_view text, long long limit);

std::vector<TextPick> codes(const std::vector<std::string>& lines);
std::vector<TextPick> detected(std::string_view text, const DataDetector& detector);
std::vector<TextPick> errors(const std::vector<std::string>& lines);
std::optional<TextPick> passage(const std::vector<std::string>& lines);

// The real detector for the user's region (the territory of the first preferred locale, or
// "US"), built once from the process environment.
const DataDetector& defaultDetector();

}  // namespace TextPicks

}  // namespace kelvo
