/*
 * Decides whether a form field counts as a secret and reduces text to the characters a field may
 * receive. isSecret tests role and subrole first, then looks for secret words in the descriptive
 * texts. settable hands single-line values to typeable and filters multi-line text itself, one
 * code point at a time. The only shared data is the constant phrase table.
 */
#include "Assist/FillSafety.h"

#include "Assist/AssistText.h"
#include "Platform/Text.h"
#include "Platform/Utf8.h"

#include <algorithm>

namespace kelvo {

namespace {

// The phrase words must stand side by side and in order: {"security", "code"} is found in "your
// security code" from start 1, but not in "security zip code".
bool containsRun(const std::vector<std::string>& words, const std::vector<std::string>& phrase) {
  if (phrase.size() > words.size()) return false;
  for (std::size_t start = 0; start + phrase.size() <= words.size(); ++start) {
    if (std::equal(phrase.begin(), phrase.end(), words.begin() + start)) return true;
  }
  return false;
}

// Whole words are compared, so "pin" does not match inside "shipping"; only the "password" test
// accepts a longer word, as in "passwords".
bool namesSecret(const std::string& text) {
  const std::vector<std::string> words = AssistText::words(text);
  for (const auto& phrase : FillSafety::secretPhrases()) {
    if (containsRun(words, phrase)) return true;
  }
  return std::any_of(words.begin(), words.end(), [](const std::string& word) {
    return word == "pwd" || word == "pass" || word.starts_with("password");
  });
}

bool isLineOrTabBreak(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isDroppedControl(char32_t c) {
  return c <= 0x08 || (c >= 0x0E && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

const std::vector<std::vector<std::string>>& FillSafety::secretPhrases() {
  static const std::vector<std::vector<std::string>> phrases = {
      {"password"},
      {"passwd"},
      {"passcode"},
      {"passphrase"},
      {"pin"},
      {"pin", "code"},
      {"cvv"},
      {"cvc"},
      {"cvv2"},
      {"security", "code"},
      {"verification", "code"},
      {"one", "time", "code"},
      {"one", "time", "password"},
      {"otp"},
      {"2fa"},
      {"mfa"},
      {"totp"},
      {"auth", "code"},
      {"secret"},
      {"api", "key"},
  };
  return phrases;
}

bool FillSafety::isSecret(const std::optional<std::string>& role,
                          const std::optional<std::string>& subrole,
                          const std::optional<std::string>& label,
                          const std::optional<std::string>& placeholder,
                          const std::optional<std::string>& identifier,
                          const std::optional<std::string>& help) {
  // An absent role or subrole compares unequal to the name, so it cannot mark the field by itself.
  if (role == secureFieldName || subrole == secureFieldName) return true;
  for (const std::optional<std::string>* text : {&label, &placeholder, &identifier, &help}) {
    if (*text && !(*text)->empty() && namesSecret(**text)) return true;
  }
  return false;
}

std::string FillSafety::settable(std::string_view value, bool multiline) {
  if (!multiline) return typeable(value);
  std::string out;
  out.reserve(value.size());
  std::size_t offset = 0;
  while (offset < value.size()) {
    const char32_t c = text::nextCodePoint(value, offset);
    // Carriage return is dropped while line feed stays, so "a\r\nb" becomes "a\nb".
    if (c == 0x09 || c == 0x0A || !(isDroppedControl(c) || (c >= 0x0B && c <= 0x1F))) {
      utf8::append(out, c);
    }
  }
  return out;
}

std::string FillSafety::typeable(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  bool afterSpace = false;
  std::size_t offset = 0;
  while (offset < value.size()) {
    const char32_t c = text::nextCodePoint(value, offset);
    // This test has to come before the control test: U+0085 is in both sets and must become a
    // space rather than vanish.
    if (isLineOrTabBreak(c)) {
      if (!afterSpace) out += ' ';
      afterSpace = true;
    } else if (isDroppedControl(c)) {
      // afterSpace keeps its value here, so a dropped character between two breaks does not lead
      // to a second space.
      continue;
    } else {
      utf8::append(out, c);
      afterSpace = c == U' ';
    }
  }
  return out;
}

}  // namespace kelvo
