// Pasted rows come from anywhere: detection, parsing and both renderings must never crash,
// a table is never wider than its first row would make it pass the cell cap, and a rendered
// JSON array is valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AI/JSONValue.h"
#include "Transforms/Delimited.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::size_t minRows : {1u, 2u}) (void)kelvo::Delimited::detect(text, minRows);
  for (char separator : {',', '\t', ';'}) (void)kelvo::Delimited::parse(text, separator);
  if (auto table = kelvo::Delimited::table(text)) {
    if (table->empty() || table->front().size() < 2) std::abort();
    if (table->size() * table->front().size() > kelvo::Delimited::maxCells) std::abort();
    for (const auto& row : *table)
      if (row.size() != table->front().size()) std::abort();
  }
  (void)kelvo::Delimited::markdownTable(text);
  const kelvo::TransformOutcome json = kelvo::Delimited::json(text);
  if (auto out = json.text()) {
    if (!kelvo::JSONValue::parse(*out)) std::abort();
  }
  return 0;
}
