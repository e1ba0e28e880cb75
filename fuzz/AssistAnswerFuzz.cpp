// Feeds arbitrary bytes, as a model's answer, to the parsers of the form-fill assistant's
// prompts (fill, re-rank, locate) and to restoring a redaction, and checks what must always
// hold: only asked ids come back, with non-empty values; a chosen index lies within the
// candidates; a located rectangle lies inside the image and is usable; nothing fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "Assist/AssistPrompts.h"
#include "Assist/ReversibleRedaction.h"
#include "Platform/Text.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace prompts = kelvo::AssistPrompts;
  const std::string_view answer(reinterpret_cast<const char*>(data), size);

  const std::set<std::int64_t> ids = {-1, 0, 1, 2, 3, 42, INT64_MAX};
  for (const auto& [id, value] : prompts::parseFill(answer, ids)) {
    require(ids.contains(id));
    require(!value.empty() && kelvo::text::isValidUTF8(value));
  }

  const std::int64_t count = size > 0 ? data[0] % 12 : 0;
  if (const auto index = prompts::parseRerank(answer, count)) {
    require(static_cast<std::int64_t>(*index) < count);
  }

  const kelvo::geometry::Size image{800, 600};
  if (const auto location = prompts::parseLocation(answer, image)) {
    if (location->rect) {
      const kelvo::geometry::Rect& r = *location->rect;
      require(r.minX() >= 0 && r.minY() >= 0 && r.maxX() <= 800 && r.maxY() <= 600);
      require(r.width() >= 4 && r.height() >= 4);
      require(!location->hint.empty());
    } else {
      require(kelvo::text::isValidUTF8(location->hint));
    }
  }

  // Restoring gives the text back whenever it held nothing shaped like a placeholder.
  const kelvo::ReversibleRedaction redaction(answer);
  const std::string restored = redaction.restore(redaction.text());
  require(answer.find('[') != std::string_view::npos || restored == answer);
  return 0;
}
