// The privacy gate of the context subsystem, and the small tests other areas share with it.
//
// A `ContextPrivacy` value holds the apps the user asked the assistant to leave alone; its
// members decide whether an app or an action may be observed. The static members need no
// value: the fixed set of apps never observed (password managers, the keychain, the login
// window), the private-window test on titles, and the app-mention test on action ids.
// A plain value with no lock; copies are independent and usable from any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kelvo {

struct ContextPrivacy {
  // App keys (bundle identifiers or "exe:" names) the user excluded. Comparisons are exact.
  std::set<std::string> userExcluded;

  bool operator==(const ContextPrivacy&) const = default;

  // Whether the app may be observed: an absent id is allowed; one always excluded or
  // excluded by the user is not.
  bool allows(const std::optional<std::string>& bundleID) const;
  // Whether an action may be observed: refused as soon as one ":"-separated piece of its id
  // names an excluded app.
  bool allowsAction(std::string_view actionID) const;

  // Bundle identifiers never observed, whatever the user's rules say. Built once.
  static const std::set<std::string>& alwaysExcluded();

  // Whether a window title belongs to a private or incognito browser window, judged on the
  // lower-cased title (root locale). An absent title is not private.
  static bool isPrivateWindow(const std::optional<std::string>& title);

  // Whether an action id names the app: the id is the app key, or one of its ":"-separated
  // non-empty pieces is.
  static bool mentions(std::string_view actionID, std::string_view app);
};

}  // namespace kelvo
