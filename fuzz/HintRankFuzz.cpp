// Reads arbitrary bytes as a search query (the first line) and element titles (the other
// lines): the ranking names each title at most once and only existing ones. The query is
// then typed key by key into a hint session over those titles.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "KeyboardClick/HintSession.h"
#include "KeyboardClick/HintTargets.h"
#include "Platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text =
      kelvo::text::repairUTF8(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::size_t newline = text.find('\n');
  const std::string query = text.substr(0, newline);
  std::vector<std::string> titles;
  if (newline != std::string::npos) {
    std::string_view rest = std::string_view(text).substr(newline + 1);
    while (true) {
      const std::size_t end = rest.find('\n');
      titles.emplace_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  const auto ranked = kelvo::HintSearch::rank(query, titles);
  std::vector<bool> seen(titles.size(), false);
  for (std::size_t i : ranked) {
    if (i >= titles.size() || seen[i]) std::abort();
    seen[i] = true;
  }

  kelvo::HintSession session(
      kelvo::HintLabels::make(static_cast<std::int64_t>(titles.size()), kelvo::HintLabels::homeRow),
      titles);
  bool shift = false;
  for (std::string_view key : kelvo::text::graphemes(query)) {
    shift = !shift;
    const auto outcome = key == " " ? session.space() : session.type(key, shift);
    if (outcome.kind == kelvo::HintSession::Outcome::Kind::activate &&
        outcome.index >= titles.size()) {
      std::abort();
    }
    for (std::size_t i : session.visible()) {
      if (i >= titles.size()) std::abort();
    }
    (void)session.move(static_cast<std::int64_t>(key.size()) - 3);
    if (auto selected = session.selected(); selected && *selected >= titles.size()) std::abort();
  }
  while (session.backspace().kind != kelvo::HintSession::Outcome::Kind::rejected) {
  }
  return 0;
}
