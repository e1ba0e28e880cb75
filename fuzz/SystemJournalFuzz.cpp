// Feeds arbitrary bytes to the journal file reader: it never fails, and a journal it reads is
// written again and reads back equal, with a plan of one step per entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "SystemJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto journal = SystemJournalFile::decode(text);
  if (!journal) return 0;
  if (journal->recoveryPlan("boot").size() != journal->entries.size()) std::abort();
  const auto encoded = SystemJournalFile::encode(*journal);
  if (!encoded || SystemJournalFile::decode(*encoded) != journal) std::abort();
  return 0;
}
