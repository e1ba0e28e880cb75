// Feeds arbitrary bytes to the memory question parser, the way a typed or spoken question or
// an AI tool's argument reaches it: nothing may crash, and the query must hold together
// (no empty or stop-word terms, the semantic text is the terms joined, a window has a label
// and does not end before it starts). The first byte picks the calendar's first weekday.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Memory/MemoryQuery.h"
#include "Platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  if (size == 0) return 0;
  static const calendar::TimeZone zone = calendar::TimeZone::named("Europe/Berlin").value();
  const calendar::Calendar cal{zone, 1 + data[0] % 7, 1 + (data[0] / 7) % 7};
  const std::string_view phrase(reinterpret_cast<const char*>(data + 1), size - 1);
  const Date now = 1'749'736'800;  // Thursday 12 June 2025, 16:00 in Berlin
  const MemoryQuery q = MemoryQueryParser::parse(phrase, now, cal);
  if (q.raw != phrase) std::abort();
  std::string joined;
  for (const auto& term : q.terms) {
    if (term.empty() || MemoryQueryParser::isStopword(term)) std::abort();
    if (!text::all(term, text::isLetterMarkOrNumber)) std::abort();
    if (!joined.empty()) joined += ' ';
    joined += term;
  }
  if (joined != q.semanticText) std::abort();
  if (q.window.has_value() != q.windowLabel.has_value()) std::abort();
  if (q.window && !(q.window->start < q.window->end && q.window->start <= now)) std::abort();
  return 0;
}
