#include "Context/ContextPrivacy.h"

#include <array>
#include <string_view>

#include "Platform/Text.h"

namespace kelvo {
namespace {

// Calls `visit` on every non-empty ":"-separated piece of `id` until it returns true.
template <class Visit>
bool anyPiece(std::string_view id, Visit&& visit) {
  std::size_t start = 0;
  while (start <= id.size()) {
    std::size_t end = id.find(':', start);
    if (end == std::string_view::npos) end = id.size();
    if (end > start && visit(id.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

const std::set<std::string>& ContextPrivacy::alwaysExcluded() {
  static const std::set<std::string> apps = {
      "com.1password.1password", "com.agilebits.onepassword7",      "com.agilebits.onepassword-osx",
      "com.bitwarden.desktop",   "com.apple.keychainaccess",        "com.apple.Passwords",
      "com.lastpass.LastPass",   "com.dashlane.dashlanephonefinal", "org.keepassxc.keepassxc",
      "com.apple.SecurityAgent", "com.apple.loginwindow",
  };
  return apps;
}

bool ContextPrivacy::allows(const std::optional<std::string>& bundleID) const {
  if (!bundleID) return true;
  if (alwaysExcluded().contains(*bundleID)) return false;
  return !userExcluded.contains(*bundleID);
}

bool ContextPrivacy::allowsAction(std::string_view actionID) const {
  return !anyPiece(actionID, [&](std::string_view piece) {
    std::string key(piece);
    return alwaysExcluded().contains(key) || userExcluded.contains(key);
  });
}

bool ContextPrivacy::mentions(std::string_view actionID, std::string_view app) {
  if (actionID == app) return true;
  return anyPiece(actionID, [&](std::string_view piece) { return piece == app; });
}

bool ContextPrivacy::isPrivateWindow(const std::optional<std::string>& title) {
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

}  // namespace kelvo
