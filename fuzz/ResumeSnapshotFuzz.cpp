// Reads arbitrary bytes as a stored resume snapshot; whatever decodes must write out and read
// back as the same snapshot, and the card built from it must not fail.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Memory/ResumeCard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto snapshot = kelvo::ResumeSnapshot::fromJSON(text);
  if (!snapshot) return 0;
  auto again = kelvo::ResumeSnapshot::fromJSON(snapshot->json());
  if (!again || *again != *snapshot) std::abort();
  const kelvo::AppAllows allows = [](const std::optional<std::string>& id) {
    return id->size() % 2 == 0;
  };
  (void)kelvo::ResumeCardBuilder::card(*snapshot, kelvo::ResumeTrigger::Reason::back(1300),
                                       snapshot->takenAt + 10, snapshot->bundleID, allows);
  return 0;
}
