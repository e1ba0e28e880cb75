/*
 * Fixes the rules of the switcher's small value types: the title a window shows, a bounded list of
 * recent window ids with its JSON form, and the mapping from key codes to commands. Each test
 * builds its own objects, so no state passes between them. The list tests also assign ids
 * directly, to reach states such as duplicates that touch would not leave behind.
 */
#include "Switcher/SwitcherModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using U = std::vector<std::uint32_t>;

TEST(SwitcherWindow, DisplayTitleFallsBackToTheAppName) {
  SwitcherWindow window;
  window.appName = "Notes";
  const std::pair<const char*, const char*> cases[] = {
      {"", "Notes"},     {"   ", "Notes"},
      {" \t ", "Notes"}, {"  Draft ", "  Draft "},  // shown as stored
      {"\n", "\n"},                                 // a line break is text here
  };
  for (const auto& [title, expected] : cases) {
    window.title = title;
    EXPECT_EQ(window.displayTitle(), expected) << title;
  }
}

TEST(WindowMRU, TouchForgetAndPrune) {
  WindowMRU mru(3);
  // Touching 1, 2, 3 gives 3, 2, 1; the second touch of 2 moves it to the front instead of adding
  // it again.
  for (std::uint32_t id : {1, 2, 3, 2}) mru.touch(id);
  EXPECT_EQ(mru.ids, (U{2, 3, 1}));
  // A fourth id exceeds the limit of 3, so the oldest, 1, drops off the end.
  mru.touch(4);
  EXPECT_EQ(mru.ids, (U{4, 2, 3}));

  mru.ids = {5, 1, 5, 2};  // as a stored list may hold
  mru.forget(5);
  EXPECT_EQ(mru.ids, (U{1, 2}));
  mru.ids = {1, 2, 3, 4, 5};
  // The argument names the ids to keep. The list's own order stays, and 9, which it does not hold,
  // is not added.
  mru.prune({5, 2, 9, 4});
  EXPECT_EQ(mru.ids, (U{2, 4, 5}));  // the limit is not applied

  WindowMRU none(0);
  none.touch(7);
  EXPECT_TRUE(none.ids.empty());
  // A negative limit keeps nothing, as 0 does.
  WindowMRU negative(-2);
  // Seeded so that the touch has to clear existing entries, not just refuse the new one.
  negative.ids = {1, 2};
  negative.touch(7);
  EXPECT_TRUE(negative.ids.empty());
  EXPECT_EQ(negative.limit, -2);
}

TEST(WindowMRU, StoredForm) {
  WindowMRU mru(20);
  mru.ids = {4294967295u, 0, 7};
  const std::string text = encodeWindowMRU(mru);
  // Compared as exact text, so key order and spacing are part of the stored form.
  EXPECT_EQ(text, R"({"ids":[4294967295,0,7],"limit":20})");
  EXPECT_EQ(decodeWindowMRU(text), mru);
  EXPECT_EQ(decodeWindowMRU(R"({"limit":-1,"ids":[]})"), WindowMRU(-1));
  // Whole numbers written as 1.0 are accepted and unknown keys ignored; 1.5 is refused below.
  EXPECT_EQ(decodeWindowMRU(R"({"ids":[1.0],"limit":2.0,"other":true})")->ids, (U{1}));

  // Covers a missing, null or mistyped member, an id outside 0 to 4294967295, a limit one past the
  // signed 64-bit maximum, and text that is no object or no JSON. Each must give nullopt, not an
  // exception.
  for (const char* bad : {
           R"({"ids":[1]})",
           R"({"limit":3})",
           R"({"ids":null,"limit":3})",
           R"({"ids":[1],"limit":null})",
           R"({"ids":"1","limit":3})",
           R"({"ids":[1],"limit":"3"})",
           R"({"ids":[-1],"limit":3})",
           R"({"ids":[4294967296],"limit":3})",
           R"({"ids":[1.5],"limit":3})",
           R"({"ids":[1],"limit":9223372036854775808})",
           R"([1,2])",
           "",
           "{",
       }) {
    EXPECT_EQ(decodeWindowMRU(bad), std::nullopt) << bad;
  }
}

TEST(SwitcherKeys, KeyTable) {
  using C = SwitcherCommand;
  struct Case {
    std::uint16_t key;
    // Shift matters only for key 48 here. While searching, the keys that move, choose or cancel
    // still work, but the other commands give nullopt.
    std::optional<C> plain, shifted, searching;
  } cases[] = {
      {48, C::next, C::previous, C::next},  // Tab
      {123, C::previous, C::previous, C::previous},
      {126, C::previous, C::previous, C::previous},
      {124, C::next, C::next, C::next},
      {125, C::next, C::next, C::next},
      {36, C::choose, C::choose, C::choose},
      {76, C::choose, C::choose, C::choose},
      {53, C::cancel, C::cancel, C::cancel},
      {13, C::close, C::close, std::nullopt},
      {12, C::quit, C::quit, std::nullopt},
      {46, C::minimize, C::minimize, std::nullopt},
      {4, C::hide, C::hide, std::nullopt},
      {49, C::search, C::search, std::nullopt},
      {44, C::search, C::search, std::nullopt},
      {50, C::nextInApp, C::nextInApp, std::nullopt},
      {0, std::nullopt, std::nullopt, std::nullopt},
      {51, std::nullopt, std::nullopt, std::nullopt},
      {65535, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SwitcherKeys::command(c.key, false, false), c.plain) << c.key;
    EXPECT_EQ(SwitcherKeys::command(c.key, true, false), c.shifted) << c.key;
    EXPECT_EQ(SwitcherKeys::command(c.key, false, true), c.searching) << c.key;
  }
  // Shift and searching together, which the three columns leave out: shift still reverses Tab.
  EXPECT_EQ(SwitcherKeys::command(48, true, true), C::previous);
  EXPECT_EQ(toString(C::nextInApp), "nextInApp");
}

}  // namespace
}  // namespace kelvo
