// The stored filing journal. Whatever decodes is written again and must read back the same
// (after the first round, which drops fractions of seconds), the journal's operations must cope
// with what was stored (repeated or zero inodes, more entries than the limits), and no input
// may crash or hang the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Files/FilingJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto journal = kelvo::FilingJournal::decode(bytes);
  if (!journal) return 0;
  auto text = journal->encoded();
  if (!text) std::abort();  // decoded dates are always finite
  auto again = kelvo::FilingJournal::decode(*text);
  if (!again) std::abort();
  auto second = again->encoded();
  if (!second || *second != *text) std::abort();
  if (again->handled != journal->handled || again->records.size() != journal->records.size()) {
    std::abort();
  }

  const std::size_t handledBefore = journal->handled.size();
  for (const auto& record : again->records) {
    auto target = kelvo::FilingJournal::undoTarget(
        record, [&](const std::string& path) { return path == record.originalPath; });
    if (target == record.originalPath && !record.originalPath.empty()) std::abort();
    journal->markUndone(record.id);
    journal->add(record);
  }
  if (journal->records.size() > kelvo::FilingJournal::recordLimit && !again->records.empty()) {
    std::abort();
  }
  if (journal->handled.size() > std::max(handledBefore, kelvo::FilingJournal::handledLimit)) {
    std::abort();
  }
  (void)journal->filed(0);
  return 0;
}
