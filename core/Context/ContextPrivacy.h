// Privacy tests of the context subsystem that other areas share. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

namespace kelvo::ContextPrivacy {

// Whether a window title belongs to a private or incognito browser window, judged on the
// lower-cased title (root locale). An absent title is not private.
bool isPrivateWindow(const std::optional<std::string>& title);

}  // namespace kelvo::ContextPrivacy
