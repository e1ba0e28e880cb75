// The validator of a model's reply: whether it may replace the user's draft. The model is asked
// to clean the draft up, not to answer it, extend it or invent facts. The reply is first
// cleaned of the wrappers models add (labels, tags, code fences, quotes, an added subject
// line); then a fixed, ordered list of rules runs, and the first that fails rejects the reply
// with one reason whose sentence the desktop program shows while it keeps the user's text.
//
// Pure functions of their arguments; callable from any thread. The word lists are constants
// built once on first use.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "Polish/PolishFormats.h"

namespace kelvo {

enum class PolishRejection {
  empty,
  tooLong,
  answered,
  addedGreeting,
  droppedDetail,
  rewrote,
  invented
};

std::string_view toString(PolishRejection rejection);
std::optional<PolishRejection> polishRejectionFromString(std::string_view raw);
// The sentence shown to the user.
std::string_view message(PolishRejection rejection);

namespace PolishVerdictCase {
// The cleaned reply, which may be pasted.
struct Accept {
  std::string text;
  bool operator==(const Accept&) const = default;
};
struct Reject {
  PolishRejection reason;
  bool operator==(const Reject&) const = default;
};
}  // namespace PolishVerdictCase

using PolishVerdict = std::variant<PolishVerdictCase::Accept, PolishVerdictCase::Reject>;

namespace PolishValidator {

struct Options {
  // Dashes are not allowed: the cleaned reply loses them before any rule runs.
  bool forbidDashes = false;
  // A writing guide shaped the request: looser lengths, plus the coverage, question and
  // number rules.
  bool guided = false;
  PolishAppKind kind = PolishAppKind::other;
  // The guide asks for greetings and sign-offs; matters with `guided` in an email app.
  bool guideAsksGreetings = false;
  // Other text that went to the model with the draft; links found there are known.
  std::string context;
  // The request used the rewrite rules.
  bool rewrite = false;
  bool operator==(const Options&) const = default;
};

PolishVerdict validate(std::string_view input, std::string_view output, const Options& options);
// The default options with `forbidDashes`.
PolishVerdict validate(std::string_view input, std::string_view output, bool forbidDashes);

// ---- Word lists (lower case) ---------------------------------------------------------------
const std::vector<std::string>& answerOpeners();
const std::vector<std::string>& greetings();
const std::vector<std::string>& signOffs();
const std::vector<std::string>& replyOpeners();
const std::unordered_set<std::string>& fillers();
const std::map<std::string, int>& numberWords();
const std::vector<std::string>& scaleWords();

// ---- The steps of `validate`, exposed for tests --------------------------------------------

// The reply without an added label, tag pair, code fence or quote pair, trimmed.
std::string strip(std::string_view output, std::string_view input);
// The reply without a first "Subject:" line the draft did not start with.
std::string dropAddedSubject(std::string_view reply, std::string_view input);
// The numbered placeholders of reversible redaction ("[EMAIL_1]") in order.
std::vector<std::string> placeholders(std::string_view text);
// The text lower-cased and split at every character that is not a letter, mark or number;
// empty pieces dropped, repeats kept.
std::vector<std::string> words(std::string_view text);
// Whether a link of the reply occurs in the haystack (the draft and the context), also when it
// differs only by scheme, a leading "www." or trailing slashes.
bool urlKnown(std::string_view link, std::string_view haystack);
// Whether one word is plausibly the other with a typo fixed.
bool sameWordTypoed(std::string_view a, std::string_view b);
// Whether the reply's visible text holds a number the draft does not support.
bool inventedNumber(std::string_view visibleOut, std::string_view input);

}  // namespace PolishValidator

}  // namespace kelvo
