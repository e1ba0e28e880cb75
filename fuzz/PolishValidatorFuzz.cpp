// Feeds arbitrary bytes to the reply validator as a draft, a model's reply, options and a
// context text, and checks what must always hold: it never fails, an accepted reply is never
// empty, valid text in gives valid text out, the verdict does not change between two calls,
// and the typo rule is symmetric.
//
// Layout of an input: one byte of option flags, then the draft, the reply and the context,
// separated by NUL bytes (missing parts are empty).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/Text.h"
#include "Polish/PolishValidator.h"

namespace {

void requirePolishValidator(bool condition) {
  if (!condition) std::abort();
}

std::string_view nextPart(std::string_view& rest) {
  std::size_t nul = rest.find('\0');
  std::string_view part = rest.substr(0, nul);
  rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string_view input = nextPart(rest);
  const std::string_view output = nextPart(rest);
  const std::string_view context = nextPart(rest);

  PolishValidator::Options options;
  options.forbidDashes = (flags & 1) != 0;
  options.guided = (flags & 2) != 0;
  options.guideAsksGreetings = (flags & 4) != 0;
  options.rewrite = (flags & 8) != 0;
  options.kind = static_cast<PolishAppKind>((flags >> 4) % 6);
  options.context = std::string(context);

  const PolishVerdict verdict = PolishValidator::validate(input, output, options);
  if (const auto* accept = std::get_if<PolishVerdictCase::Accept>(&verdict)) {
    requirePolishValidator(!accept->text.empty());
    if (text::isValidUTF8(input) && text::isValidUTF8(output)) {
      requirePolishValidator(text::isValidUTF8(accept->text));
    }
  }
  requirePolishValidator(PolishValidator::validate(input, output, options) == verdict);

  const auto inputWords = PolishValidator::words(input);
  const auto outputWords = PolishValidator::words(output);
  if (!inputWords.empty() && !outputWords.empty()) {
    requirePolishValidator(PolishValidator::sameWordTypoed(inputWords[0], outputWords[0]) ==
                           PolishValidator::sameWordTypoed(outputWords[0], inputWords[0]));
  }
  return 0;
}
