#include "ClientMatcher.h"

#include <string_view>

namespace kelvo {
namespace {

// Only spaces and tabs: other blanks are part of what the user wrote.
std::string_view trimSpacesAndTabs(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

std::vector<std::string> Client::allKeywords() const {
  std::vector<std::string> out;
  auto add = [&](std::string_view word) {
    std::string_view trimmed = trimSpacesAndTabs(word);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  };
  add(name);
  for (const std::string& keyword : keywords) add(keyword);
  return out;
}

}  // namespace kelvo
