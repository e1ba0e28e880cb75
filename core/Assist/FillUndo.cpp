/*
 * Keeps what a form fill overwrote and works out which fields an undo may put back. The caller
 * records each write, then passes the present values to restorePlan, which returns a plan and
 * writes to no field itself. There is at most one entry per field id.
 */
#include "Assist/FillUndo.h"

#include "Assist/FieldMatcher.h"
#include "Platform/Text.h"

#include <algorithm>

namespace kelvo {

FieldValue FieldValue::wanted(const FillItem& item) {
  if (item.kind == FormField::Kind::checkbox) {
    return boolean(FieldMatcher::truthy(item.value).value_or(false));
  }
  return text(item.value);
}

void FillSnapshot::record(std::int64_t fieldID, const FieldValue& before, const FieldValue& after) {
  if (before == after) return;
  for (Entry& entry : entries_) {
    if (entry.fieldID == fieldID) {
      // After the writes a to b and b to c the entry reads a to c, so one undo goes back to a.
      entry.after = after;
      return;
    }
  }
  entries_.push_back({fieldID, before, after});
}

void FillSnapshot::forget(std::int64_t fieldID) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.fieldID == fieldID; });
}

FillSnapshot::RestorePlan FillSnapshot::restorePlan(
    const std::map<std::int64_t, FieldValue>& current) const {
  auto stillWritten = [](const FieldValue& present, const FieldValue& written) {
    // Ruling out mixed kinds here lets the std::get calls below rely on text on both sides.
    if (present.isText() != written.isText()) return false;
    if (!present.isText()) return present == written;
    return text::trimWhitespaceAndNewlines(std::get<std::string>(present.value)) ==
           text::trimWhitespaceAndNewlines(std::get<std::string>(written.value));
  };
  RestorePlan plan;
  for (const Entry& entry : entries_) {
    auto present = current.find(entry.fieldID);
    // A field that is missing from `current` counts as changed and is skipped.
    if (present != current.end() && stillWritten(present->second, entry.after)) {
      plan.restore.emplace_back(entry.fieldID, entry.before);
    } else {
      plan.skipped.push_back(entry.fieldID);
    }
  }
  return plan;
}

}  // namespace kelvo
