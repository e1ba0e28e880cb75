// A stored arrangement learner. Whatever decodes is written again and must read back as the
// same learner and the same text, keep its bounds, and survive being used.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Workspaces/ArrangementLearner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto learner = decodeArrangementLearner(bytes);
  if (!learner) return 0;
  if (learner->order().size() > ArrangementLearner::capacity ||
      learner->counts().size() != learner->order().size()) {
    std::abort();
  }
  const std::string text = encode(*learner);
  auto again = decodeArrangementLearner(text);
  if (!again || again->threshold != learner->threshold ||
      again->minimumApps != learner->minimumApps || again->counts() != learner->counts() ||
      again->last() != learner->last() || again->dismissed() != learner->dismissed() ||
      again->order() != learner->order() || encode(*again) != text) {
    std::abort();
  }
  // Observing every stored signature again keeps the learner within its bounds.
  const ArrangementLearner::SignatureSet known;
  for (const auto& signature : again->dismissed()) learner->observe(signature, known);
  if (learner->last()) learner->observe(*learner->last(), known);
  if (learner->order().size() > ArrangementLearner::capacity ||
      learner->counts().size() != learner->order().size()) {
    std::abort();
  }
  return 0;
}
