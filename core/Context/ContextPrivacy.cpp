#include "Context/ContextPrivacy.h"

#include <array>
#include <string_view>

#include "Platform/Text.h"

namespace kelvo::ContextPrivacy {

bool isPrivateWindow(const std::optional<std::string>& title) {
  if (!title) return false;
  std::string lower = text::lowercased(*title);
  std::string_view text(lower);
  // Browsers mark such windows with words of their own; these are the marks in use.
  constexpr std::array<std::string_view, 4> inside = {"private browsing", "incognito", "(private)",
                                                      "inprivate"};
  for (auto mark : inside) {
    if (text.find(mark) != std::string_view::npos) return true;
  }
  constexpr std::array<std::string_view, 2> endings = {"\u2014 private", "- private"};
  for (auto mark : endings) {
    if (text.ends_with(mark)) return true;
  }
  return false;
}

}  // namespace kelvo::ContextPrivacy
