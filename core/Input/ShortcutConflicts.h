// Notes beside the assistant's global keyboard shortcuts: the same keys as another of its
// shortcuts, keys that macOS itself uses, or a registration the system refused. Modifiers
// here are the platform's hot-key masks, not `InputModifiers`. Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo {

struct ShortcutEntry {
  std::uint32_t id = 0;
  std::string name;
  std::uint32_t keyCode = 0;    // the platform's virtual key code
  std::uint32_t modifiers = 0;  // hot-key mask (ShortcutConflicts::cmd, …)
  std::string display;
  bool accepted = false;
  bool operator==(const ShortcutEntry&) const = default;
};

struct ShortcutIssue {
  struct SharedWith {
    std::string name;
    bool operator==(const SharedWith&) const = default;
  };
  struct MacOS {
    std::string use;
    bool operator==(const MacOS&) const = default;
  };
  struct TakenByAnotherApp {
    bool operator==(const TakenByAnotherApp&) const = default;
  };
  std::variant<SharedWith, MacOS, TakenByAnotherApp> value;

  std::string text() const;
  bool operator==(const ShortcutIssue&) const = default;
};

namespace ShortcutConflicts {

inline constexpr std::uint32_t cmd = 256;
inline constexpr std::uint32_t shift = 512;
inline constexpr std::uint32_t option = 2048;
inline constexpr std::uint32_t control = 4096;

struct SystemShortcut {
  std::uint32_t keyCode;
  std::uint32_t modifiers;
  std::string_view name;
};

// The shortcuts macOS itself uses, in the order they are looked up.
extern const std::array<SystemShortcut, 22> macOSShortcuts;

// Per entry id, its notes in the order: shared keys (list order), taken by another app, macOS.
// Entries without a note have no key; of two entries with one id, the later one's notes stay.
std::map<std::uint32_t, std::vector<ShortcutIssue>> issues(
    const std::vector<ShortcutEntry>& entries);

}  // namespace ShortcutConflicts

}  // namespace kelvo
