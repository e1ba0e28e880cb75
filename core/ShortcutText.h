// The short text a menu shows for a keyboard shortcut ("⌃⌥K"): the glyphs of the modifiers
// that are held, always in the order control, option, shift, command, then the key as the
// caller spells it. Pure, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::ShortcutText {

// `key` is shown as it is: not mapped, trimmed or upper-cased.
std::string display(bool control, bool option, bool shift, bool command, std::string_view key);

}  // namespace kelvo::ShortcutText
