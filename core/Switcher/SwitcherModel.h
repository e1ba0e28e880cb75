// The window switcher's values: one offered window, the most-recently-used window list the
// desktop program keeps and stores, the switcher's options, and the commands of the keys
// pressed while the panel is open.
//
// The desktop program builds `SwitcherWindow` values from the window server's list and the
// accessibility facts, owns the one `WindowMRU` and serialises its changes. Plain values and
// pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

// One window offered by the switcher, identified by `id` (the window server's window number).
struct SwitcherWindow {
  std::uint32_t id = 0;
  std::int32_t pid = 0;
  std::string appName;
  std::optional<std::string> bundleID;
  std::string title;
  bool isMinimized = false;
  bool isAppHidden = false;
  bool isOnOtherSpace = false;
  bool isFullscreen = false;
  std::optional<std::string> document;

  // The title as stored when it holds more than blanks and tabs (line breaks count as
  // text), otherwise the app's name.
  std::string displayTitle() const;

  bool operator==(const SwitcherWindow&) const = default;
};

// The most recently used windows, most recent first, each at most once after a `touch`.
struct WindowMRU {
  std::vector<std::uint32_t> ids;
  // The most ids `touch` keeps; a negative limit keeps none, as 0 does.
  std::int64_t limit = 0;

  WindowMRU() = default;
  explicit WindowMRU(std::int64_t limit) : limit(limit) {}

  // Records the window as just used: moved (or added) to the front, the list cut to `limit`.
  void touch(std::uint32_t id);
  // Drops the window wherever it occurs; the rest keep their order.
  void forget(std::uint32_t id);
  // Keeps only the windows still alive, in their order; the limit is not applied.
  void prune(const std::set<std::uint32_t>& alive);

  bool operator==(const WindowMRU&) const = default;
};

// The stored form: {"ids":[...],"limit":n}, compact. Both keys are required on reading; any
// other shape, a number that does not fit or text that is not JSON reads as nothing.
std::string encodeWindowMRU(const WindowMRU& mru);
std::optional<WindowMRU> decodeWindowMRU(std::string_view text);

struct SwitcherOptions {
  bool includeMinimized = true;
  bool includeOtherSpaces = true;
  bool includeHiddenApps = true;
  bool operator==(const SwitcherOptions&) const = default;
};

// What a key pressed inside the open panel asks for.
enum class SwitcherCommand {
  next,
  previous,
  choose,
  cancel,
  close,
  quit,
  minimize,
  hide,
  search,
  nextInApp,
};

std::string_view toString(SwitcherCommand command);

namespace SwitcherKeys {

// The command of virtual key `keyCode` pressed while the panel is open, or nothing. While a
// query is typed (`searching`) the letter keys and Space are text and give nothing; `shift`
// matters for Tab only.
std::optional<SwitcherCommand> command(std::uint16_t keyCode, bool shift, bool searching);

}  // namespace SwitcherKeys

}  // namespace kelvo
