/*
 * Finds the notes to show beside each shortcut and words them for display. Entries are first
 * grouped by key code and modifiers; each one is then checked against its group, its registration
 * result and the macOS table. Notes are gathered per entry and stored under its id.
 */
#include "Input/ShortcutConflicts.h"

#include <unordered_map>

namespace kelvo {

namespace sc = ShortcutConflicts;

// The modifier masks are separate bits, so adding them combines them: option + cmd is 2304. The
// array size must equal the number of rows, since missing rows would be zero-filled and match key
// code 0 without modifiers.
const std::array<sc::SystemShortcut, 22> sc::macOSShortcuts = {{
    {49, cmd, "Spotlight"},
    {49, option + cmd, "Finder search"},
    {49, control, "input sources"},
    {49, control + option, "input sources"},
    {49, control + cmd, "the emoji picker"},
    {20, shift + cmd, "screenshots"},
    {21, shift + cmd, "screenshots"},
    {23, shift + cmd, "screenshots"},
    {48, cmd, "the app switcher"},
    {50, cmd, "switching windows"},
    {126, control, "Mission Control"},
    {125, control, "App Expos\u00e9"},
    {123, control, "moving between Spaces"},
    {124, control, "moving between Spaces"},
    {12, control + cmd, "Lock Screen"},
    {12, cmd, "Quit"},
    {13, cmd, "Close Window"},
    {4, cmd, "Hide"},
    {46, cmd, "Minimize"},
    {3, control + cmd, "Full Screen"},
    {2, option + cmd, "showing the Dock"},
    {53, option + cmd, "Force Quit"},
}};

std::string ShortcutIssue::text() const {
  if (const auto* shared = std::get_if<SharedWith>(&value)) return "Same keys as " + shared->name;
  if (const auto* macOS = std::get_if<MacOS>(&value)) return "macOS uses this for " + macOS->use;
  return "Taken by another app";
}

std::map<std::uint32_t, std::vector<ShortcutIssue>> sc::issues(
    const std::vector<ShortcutEntry>& entries) {
  // Entries grouped by their keys, so twins are found without comparing every pair.
  std::unordered_map<std::uint64_t, std::vector<const ShortcutEntry*>> byKeys;
  auto keysOf = [](const ShortcutEntry& e) {
    // Key code 12 with cmd (256) gives 51539607808; the two halves cannot overlap.
    return (std::uint64_t(e.keyCode) << 32) | e.modifiers;
  };
  for (const ShortcutEntry& e : entries) byKeys[keysOf(e)].push_back(&e);

  std::map<std::uint32_t, std::vector<ShortcutIssue>> out;
  for (const ShortcutEntry& entry : entries) {
    std::vector<ShortcutIssue> found;
    bool twinAccepted = false;
    for (const ShortcutEntry* twin : byKeys[keysOf(entry)]) {
      // Skips the entry itself and any other entry with the same id.
      if (twin->id == entry.id) continue;
      found.push_back({ShortcutIssue::SharedWith{twin->name}});
      twinAccepted = twinAccepted || twin->accepted;
    }
    // When a twin holds the registration, the refusal is already explained by the shared keys.
    if (!entry.accepted && !twinAccepted) found.push_back({ShortcutIssue::TakenByAnotherApp{}});
    for (const SystemShortcut& system : macOSShortcuts) {
      if (system.keyCode == entry.keyCode && system.modifiers == entry.modifiers) {
        found.push_back({ShortcutIssue::MacOS{std::string(system.name)}});
        break;
      }
    }
    if (!found.empty()) out[entry.id] = std::move(found);
  }
  return out;
}

}  // namespace kelvo
