/*
 * Checks how a key press becomes the label shown on screen. KeystrokeFilter::display takes a key
 * code, its characters, the modifiers, a policy and a secure flag, and yields a Keystroke or
 * nothing. A Keystroke pairs modifiers with a key and renders both as text or separate caps, and
 * KeystrokeHistory counts quick repeats of equal ones. The history test runs on one object, so its
 * pushes depend on their order.
 */
#include "ScreenModes/Keystrokes.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace kelvo {
namespace {

constexpr int kControl = KeyModifiers::control;
constexpr int kOptionMask = KeyModifiers::option;
constexpr int kShift = KeyModifiers::shift;
constexpr int kCommandMask = KeyModifiers::command;

TEST(Keystroke, CapsAndText) {
  // Symbols come out in a fixed order, control, option, shift, command, so shift precedes command
  // here although the mask names command first.
  Keystroke k{KeyModifiers{kCommandMask | kShift}, "K"};
  EXPECT_EQ(k.text(), "\u21E7\u2318K");
  EXPECT_EQ(k.caps(), (std::vector<std::string>{"\u21E7", "\u2318", "K"}));
  EXPECT_EQ((KeyModifiers{kControl | kOptionMask | kShift | kCommandMask}).symbols(),
            (std::vector<std::string>{"\u2303", "\u2325", "\u21E7", "\u2318"}));
  // Equality and hash must both cover the modifiers: the two copies of k collapse into one entry,
  // while command-K without shift stays a second.
  std::unordered_set<Keystroke> set{k, k, Keystroke{KeyModifiers{kCommandMask}, "K"}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(KeystrokePolicy, RawValuesAndTitles) {
  EXPECT_EQ(toString(KeystrokePolicy::shortcutsAndKeys), "shortcutsAndKeys");
  EXPECT_EQ(title(KeystrokePolicy::shortcuts), "Shortcuts only");
  EXPECT_EQ(title(KeystrokePolicy::shortcutsAndKeys), "Shortcuts and special keys");
  EXPECT_EQ(keystrokePolicyFromString("shortcuts"), KeystrokePolicy::shortcuts);
  // Parsing is case-sensitive, and an unknown name gives nullopt rather than a default policy.
  EXPECT_EQ(keystrokePolicyFromString("Shortcuts"), std::nullopt);
  EXPECT_EQ(allKeystrokePolicies.front(), KeystrokePolicy::shortcuts);
}

TEST(KeystrokeFilter, Display) {
  using P = KeystrokePolicy;
  struct Case {
    std::uint16_t keyCode;
    std::optional<std::string> characters;
    int modifiers;
    P policy;
    // Secure input hides everything, even command shortcuts that the policy would show.
    bool secure;
    std::optional<std::string> key;  // shown key, or none
  };
  const Case cases[] = {
      {40, "k", kCommandMask | kShift, P::shortcuts, false, "K"},
      {14, "\u00B4", kOptionMask, P::shortcuts, false, std::nullopt},  // option-e, an accent
      {14, "\u00B4", kOptionMask, P::shortcutsAndKeys, false, std::nullopt},
      {0, "a", 0, P::shortcutsAndKeys, false, std::nullopt},  // plain typing
      {0, "A", kShift, P::shortcutsAndKeys, false, std::nullopt},
      {36, std::nullopt, 0, P::shortcutsAndKeys, false, "\u21A9"},
      {36, std::nullopt, 0, P::shortcuts, false, std::nullopt},
      {36, std::nullopt, kCommandMask, P::shortcuts, false, "\u21A9"},
      {36, std::nullopt, kShift, P::shortcutsAndKeys, false, "\u21A9"},
      {49, " ", kControl, P::shortcuts, false, "Space"},
      {49, " ", 0, P::shortcutsAndKeys, false, std::nullopt},
      {48, "\t", kCommandMask, P::shortcuts, false, "\u21E5"},
      {122, std::nullopt, 0, P::shortcutsAndKeys, false, "F1"},
      {55, std::nullopt, kCommandMask, P::shortcutsAndKeys, false, std::nullopt},  // command alone
      {40, "k", kCommandMask, P::shortcutsAndKeys, true, std::nullopt},            // secure input
      {36, std::nullopt, kCommandMask, P::shortcutsAndKeys, true, std::nullopt},
      {40, " \n ", kCommandMask, P::shortcuts, false, std::nullopt},
      {40, "", kCommandMask, P::shortcuts, false, std::nullopt},
      {40, std::nullopt, kCommandMask, P::shortcuts, false, std::nullopt},
      {40, "\x0B", kCommandMask, P::shortcuts, false, std::nullopt},    // a control character
      {40, "\u200D", kCommandMask, P::shortcuts, false, std::nullopt},  // a format character
      {40, " \u00DFx", kCommandMask, P::shortcuts, false, "SS"},        // full upper-casing
      {40, "e\u0301", kControl, P::shortcuts, false, "E\u0301"},        // one whole character
      {40, "\xFF", kCommandMask, P::shortcuts, false, "\uFFFD"},        // repaired
  };
  for (const auto& c : cases) {
    auto shown = KeystrokeFilter::display(c.keyCode, c.characters, KeyModifiers{c.modifiers},
                                          c.policy, c.secure);
    // Must be an ASSERT: it leaves the test on a mismatch, so *c.key below is never read while
    // empty.
    ASSERT_EQ(shown.has_value(), c.key.has_value()) << c.keyCode << " " << c.modifiers;
    if (shown) {
      EXPECT_EQ(shown->key, *c.key) << c.keyCode;
      EXPECT_EQ(shown->modifiers, KeyModifiers{c.modifiers}) << c.keyCode;
    }
  }
}

TEST(KeystrokeHistory, CountsQuickRepeats) {
  const Keystroke a{KeyModifiers{kCommandMask}, "K"};
  const Keystroke b{KeyModifiers{kCommandMask}, "L"};
  // The window is 0.5 s, measured from the previous press and not from the first of the run: 101.8
  // is 0.8 s after 101.0 but 0.4 s after 101.4, so it counts 3.
  KeystrokeHistory h(0.5);
  EXPECT_EQ(h.count(), 0);
  EXPECT_EQ(h.push(a, 100.0), 1);
  EXPECT_EQ(h.push(a, 100.4), 2);
  EXPECT_EQ(h.push(a, 101.0), 1);  // 0.6 s after the previous one
  EXPECT_EQ(h.push(a, 101.4), 2);
  EXPECT_EQ(h.push(a, 101.8), 3);  // the window moves with every press
  EXPECT_EQ(h.push(b, 101.9), 1);
  // Only 0.2 s after the last press of a, yet the b in between has ended that run.
  EXPECT_EQ(h.push(a, 102.0), 1);
  EXPECT_EQ(h.last(), a);
  h.reset();
  EXPECT_EQ(h.last(), std::nullopt);
  EXPECT_EQ(h.count(), 0);
  // 0.1 s after the previous push, so a count of 1 shows that reset forgets the last key too.
  EXPECT_EQ(h.push(a, 102.1), 1);
}

}  // namespace
}  // namespace kelvo
