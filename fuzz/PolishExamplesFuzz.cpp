// Feeds arbitrary bytes to the reader of the learned-examples file and checks what must always
// hold: it never fails, and a list it reads is written again and reads back with the same ids,
// apps and texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Polish/PolishLearning.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto examples = PolishLearning::decodeFile(text);
  if (!examples) return 0;
  const auto encoded = PolishLearning::encodeFile(*examples);
  require(encoded.has_value());
  const auto again = PolishLearning::decodeFile(*encoded);
  require(again.has_value() && again->size() == examples->size());
  for (std::size_t i = 0; i < examples->size(); ++i) {
    const PolishExample& a = (*examples)[i];
    const PolishExample& b = (*again)[i];
    require(a.id == b.id && a.app == b.app && a.before == b.before && a.polished == b.polished &&
            a.after == b.after);
  }
  return 0;
}
