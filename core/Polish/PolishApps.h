// The vocabulary of text polish: the tones a reply can take, the catalogue that tells which
// app the user is writing in (a desktop app, or a web app inside a browser) and which tone
// suits it, the model choices, the two variants of a run, the style rules about dashes and the
// two hot keys.
//
// Everything here is constant data and pure functions. The tables are built once on first use
// and never change, so every function may be called from any thread at the same time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// ---- Tones --------------------------------------------------------------------------------

enum class PolishTone { casual, polished, technical, literal, neutral };

// The raw value (the case name), also the tone's id.
std::string_view toString(PolishTone tone);
std::optional<PolishTone> polishToneFromString(std::string_view raw);

namespace PolishToneInfo {
// All tones, in declaration order.
const std::vector<PolishTone>& allCases();
// Shown to the user ("Casual", "Terse and technical" ...).
std::string_view title(PolishTone tone);
// The sentence the prompt gives the model for the tone.
std::string_view instruction(PolishTone tone);
}  // namespace PolishToneInfo

// ---- The resolved app ---------------------------------------------------------------------

// The app the user is writing in: `key` is a bundle identifier for a desktop app, "web:" plus
// a short name for a web app, the front app's bundle identifier for an app outside the
// catalogue, or "unknown". `lists` tells whether the app shows formatting such as lists.
struct PolishAppInfo {
  std::string key;
  std::string name;
  PolishTone tone = PolishTone::neutral;
  bool lists = true;

  bool operator==(const PolishAppInfo&) const = default;
  auto operator<=>(const PolishAppInfo&) const = default;
};

namespace PolishApps {

struct Entry {
  std::string name;
  PolishTone tone = PolishTone::neutral;
  bool lists = true;
  bool operator==(const Entry&) const = default;
};

// A web app: the lower-case text looked for in a browser's window title, its key and entry.
struct Site {
  std::string titleText;
  std::string key;
  Entry entry;
  bool operator==(const Site&) const = default;
};

// Desktop apps by exact bundle identifier (13 entries).
const std::map<std::string, Entry>& apps();
// Web apps in table order; the order decides ties in window-title matching (11 entries).
const std::vector<Site>& sites();
// Lower-case host names to web-app keys (15 entries).
const std::map<std::string, std::string>& hosts();
// Bundle identifiers of the browsers whose pages and titles are looked at (9 entries).
const std::set<std::string>& browsers();

// The name under which the desktop program keeps the user's tone choice per app; the core
// never reads or writes it.
inline constexpr std::string_view toneProfileKey = "polish.tone";

// The front app as a catalogue entry: the desktop table by bundle identifier, then for a
// browser the page address and then the window title (its last part first), else a generic
// entry with the neutral tone. Never fails.
PolishAppInfo resolve(const std::optional<std::string>& bundleID,
                      const std::optional<std::string>& appName,
                      const std::optional<std::string>& windowTitle,
                      const std::optional<std::string>& url);

// The web-app key of a page address, or nothing. Only the part up to the first "/", "?" or
// "#" after the authority is parsed, user and port are dropped and the host is lower-cased; a
// sub-host finds its parent domain, but a bare top-level name is never looked up.
std::optional<std::string> siteKey(const std::optional<std::string>& url);

// The catalogue as one list for display: the desktop apps by name (WhatsApp once), then the
// web apps in table order with " (web)" after their names. 23 entries.
const std::vector<PolishAppInfo>& known();

}  // namespace PolishApps

// ---- Models and variants ------------------------------------------------------------------

enum class PolishModelChoice { haiku, sonnet, onDevice };

std::string_view toString(PolishModelChoice choice);
std::optional<PolishModelChoice> polishModelChoiceFromString(std::string_view raw);

namespace PolishModelInfo {
const std::vector<PolishModelChoice>& allCases();
std::string_view title(PolishModelChoice choice);
std::string_view subtitle(PolishModelChoice choice);
// The model identifier sent to the language-model service; nothing for the on-device model.
std::optional<std::string_view> apiModel(PolishModelChoice choice);
}  // namespace PolishModelInfo

enum class PolishVariant { polish, rewrite };

std::string_view toString(PolishVariant variant);
std::optional<PolishVariant> polishVariantFromString(std::string_view raw);

namespace PolishVariantInfo {
const std::vector<PolishVariant>& allCases();
// Shown while a run works ("Polishing…", with the one-character ellipsis).
std::string_view working(PolishVariant variant);
// Shown when it is done ("Polished").
std::string_view done(PolishVariant variant);
}  // namespace PolishVariantInfo

// ---- Style --------------------------------------------------------------------------------

namespace PolishStyle {

// The style rules a new user starts with, in order.
const std::vector<std::string>& defaultRules();

// True when some rule, lower-cased, mentions "dash" together with "no ", "never" or "avoid".
bool forbidsDashes(const std::vector<std::string>& rules);

// The text without em and en dashes: a dash between digits becomes a hyphen, a dash before a
// visible character becomes ", ", a dash that ends a line goes with the blanks before it.
// Line breaks are kept, so a sign-off line led by a dash stays on its own line.
std::string removeDashes(std::string_view text);

}  // namespace PolishStyle

// ---- Hot keys -----------------------------------------------------------------------------

// Option-1 polishes. Key code and modifier flag are the platform's virtual key code and its
// hot-key flag for the Option key.
namespace PolishShortcut {
inline constexpr std::uint32_t keyCode = 18;
inline constexpr std::uint32_t modifiers = 2048;
inline constexpr std::string_view label = "1";
inline constexpr std::string_view display =
    "\u2325"
    "1";
inline constexpr std::uint32_t hotKeyID = 60;
}  // namespace PolishShortcut

// Option-2 rewrites.
namespace RewriteShortcut {
inline constexpr std::uint32_t keyCode = 19;
inline constexpr std::uint32_t modifiers = 2048;
inline constexpr std::string_view label = "2";
inline constexpr std::string_view display =
    "\u2325"
    "2";
inline constexpr std::uint32_t hotKeyID = 61;
}  // namespace RewriteShortcut

}  // namespace kelvo
