/*
 * Joins the glyphs of the held modifiers and the key into one string.
 */
#include "ShortcutText.h"

namespace kelvo::ShortcutText {

std::string display(bool control, bool option, bool shift, bool command, std::string_view key) {
  std::string out;
  // Each of the four glyphs takes three bytes in UTF-8.
  out.reserve(4 * 3 + key.size());
  if (control) out += "\u2303";
  if (option) out += "\u2325";
  if (shift) out += "\u21E7";
  if (command) out += "\u2318";
  out += key;
  return out;
}

}  // namespace kelvo::ShortcutText
