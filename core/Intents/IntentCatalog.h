// The seventeen actions the assistant offers to the system's intent and shortcut machinery,
// and the rule that decides whether an intent with a side effect may act at once or must ask
// the user first, with the question it asks.
//
// The desktop program registers and runs the intents from this catalogue; it reads the user's
// "run without asking" choice from the preference named by `defaultsKey` and passes it in.
// Constant data and pure functions, safe from any thread; the catalogue is built once, on first
// use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct IntentInfo {
  // The section an intent is listed under.
  enum class Group { screenshots, clipboard, windows, audio, mac, claude };

  std::string id;  // the name the intent type is registered under
  std::string title;
  std::string summary;
  std::string symbol;  // a system symbol's name
  Group group = Group::mac;
  std::vector<std::string> phrases;    // spoken phrases of an app shortcut; empty when none
  std::optional<std::string> returns;  // the kind of value handed back, where there is one

  bool operator==(const IntentInfo&) const = default;
};

// The raw value ("Screenshots", "Clipboard", "Windows", "Audio", "Mac", "Claude").
std::string_view toString(IntentInfo::Group group);
// The group of a raw value, compared exactly; nothing for any other text.
std::optional<IntentInfo::Group> intentGroupFromString(std::string_view raw);
// Every group, in declaration order.
const std::vector<IntentInfo::Group>& allIntentGroups();

// A side effect for which an intent may have to ask first.
enum class IntentEffect { movesWindow, typesIntoFrontApp, sendsOffDevice, rearrangesMac };

std::string_view toString(IntentEffect effect);
std::optional<IntentEffect> intentEffectFromString(std::string_view raw);
const std::vector<IntentEffect>& allIntentEffects();

namespace IntentCatalog {
// The most app shortcuts the catalogue offers.
inline constexpr std::size_t siriShortcutLimit = 10;
// All seventeen intents, in catalogue order.
const std::vector<IntentInfo>& all();
// The intents with at least one phrase, in catalogue order (never more than the limit).
std::vector<IntentInfo> siriShortcuts();
// The intents of one group, in catalogue order.
std::vector<IntentInfo> intents(IntentInfo::Group group);
}  // namespace IntentCatalog

namespace IntentConfirmation {
// The boolean preference of the assistant's domain under which the user lets intents run
// without asking.
inline constexpr std::string_view defaultsKey = "intents.runWithoutAsking";
inline constexpr std::string_view defaultsDomain = "app.kelvo.Kelvo";

// Moving a window never asks; the other effects ask unless the user chose otherwise.
bool needsConfirmation(IntentEffect effect, bool runWithoutAsking);
// The question shown before the effect, the subject cut to 80 characters and a paste target
// to 60 (user-perceived characters). Only `typesIntoFrontApp` uses the target.
std::string question(IntentEffect effect, std::string_view subject,
                     const std::optional<std::string>& target);
}  // namespace IntentConfirmation

}  // namespace kelvo
