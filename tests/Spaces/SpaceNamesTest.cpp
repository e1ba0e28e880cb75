/*
 * Checks the names and workspace links kept for Spaces, their JSON text and the titles made from
 * them. Names and links sit in two separate maps that share the Space's key. Cleaning happens on
 * the way in through setName; encoding and decoding leave a name as it is. SpaceTitles looks a
 * Space up in the book by its key and falls back on the Space's own number or app name.
 */
#include "Spaces/SpaceNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvo {
namespace {

uuid::Uuid id(std::string_view text) {
  auto parsed = uuid::Uuid::parse(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(uuid::Uuid{});
}

// Runs of white space, control and format characters shrink to one space, and the ends are trimmed
// before the cut to 32 characters: 32 letters between spaces survive whole. A name with nothing
// left gives no value.
TEST(SpaceNameBook, CleansNames) {
  const std::string forty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
  const std::string spaceAt32 = "abcdefghijklmnopqrstuvwxyzABCDE FGHIJ";
  // Length is counted in visible characters. Each of these takes 3 bytes in UTF-8, so the 32 that
  // are kept make 96 bytes and 64 code points.
  std::string accented;  // 33 characters of two code points each
  for (int i = 0; i < 33; ++i) accented += "e\u0301";
  struct Case {
    std::string name;
    std::optional<std::string> cleaned;
  };
  // The literal with \x7f is split before its b because a hex escape takes in as many hex digits
  // as follow, and b is one.
  const Case cases[] = {
      {"Mail", "Mail"},
      {"  Client\nWork  ", "Client Work"},
      {"Client\r\nWork", "Client Work"},
      {"a\tb", "a b"},
      {"a    b", "a b"},
      {"a\u00a0\u2003b", "a b"},     // no-break and em spaces
      {"a\u2028b\u0085c", "a b c"},  // line and next-line separators
      {"\u200bname\u00ad", "name"},  // zero-width space and soft hyphen (Cf)
      {"a\x01\x7f"
       "b",
       "a b"},
      // The joiner inside the emoji is a format character, so it becomes a space.
      {"\U0001F468\u200D\U0001F4BB Code", "\U0001F468 \U0001F4BB Code"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {" \n\t\r\n ", std::nullopt},
      {"\u200d", std::nullopt},
      {forty, forty.substr(0, 32)},
      // The 32nd character is a space: the cut name ends one character earlier.
      {spaceAt32, spaceAt32.substr(0, 31)},
      {std::string(32, 'x'), std::string(32, 'x')},
      {"  " + std::string(32, 'x') + "  ", std::string(32, 'x')},
      {accented, accented.substr(0, 32 * 3)},
      {"caf\xff", "caf\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpaceNameBook::clean(c.name), c.cleaned) << c.name;
  }
}

TEST(SpaceNameBook, StoresCleanedNamesAndLinks) {
  SpaceNameBook book;
  book.setName("  Client\nWork  ", "K");
  EXPECT_EQ(book.name("K"), "Client Work");
  book.setName(" \n ", "K");
  EXPECT_EQ(book.name("K"), std::nullopt);
  book.setName("Mail", "K");
  book.setName(std::nullopt, "K");
  EXPECT_EQ(book.name("K"), std::nullopt);
  // A name that is missing or cleans to nothing erases the entry, so no blank names pile up in the
  // map.
  EXPECT_TRUE(book.names.empty());

  const uuid::Uuid a = id("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0");
  const uuid::Uuid b = id("11111111-2222-4333-8444-555555555555");
  book.setName("Home", "K1");
  book.bind(a, "K1");
  book.bind(b, "K2");
  EXPECT_EQ(book.workspace("K1"), a);
  book.bind(std::nullopt, "K2");
  EXPECT_EQ(book.workspace("K2"), std::nullopt);
  book.bind(b, "K2");
  // The argument lists the workspaces to keep, so K1 loses its link to a. An empty list drops the
  // remaining links, yet the name of K1 stays.
  book.prune({b});
  EXPECT_EQ(book.workspace("K1"), std::nullopt);
  EXPECT_EQ(book.workspace("K2"), b);
  book.prune({});
  EXPECT_TRUE(book.workspaces.empty());
  EXPECT_EQ(book.name("K1"), "Home");
}

// The text is compared exactly: keys come out in byte order, with 4 before m, uuids in capitals,
// and the dash as plain UTF-8 while quotes are escaped.
TEST(SpaceNameBook, JsonForm) {
  SpaceNameBook book;
  book.names = {{"main:Main", "Desk \u2014 \"one\""}, {"4C6E2B1A", "Mail"}};
  book.workspaces = {{"main:Main", id("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0")}};
  const std::string text = encodeSpaceNameBook(book);
  EXPECT_EQ(text,
            "{\"names\":{\"4C6E2B1A\":\"Mail\",\"main:Main\":\"Desk \u2014 \\\"one\\\"\"},"
            "\"workspaces\":{\"main:Main\":\"0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0\"}}");
  EXPECT_EQ(decodeSpaceNameBook(text), book);
  EXPECT_EQ(decodeSpaceNameBook(encodeSpaceNameBook(SpaceNameBook{})), SpaceNameBook{});

  // Stored names come back as they are, even ones that cleaning would change.
  auto loose = decodeSpaceNameBook(
      "{\"workspaces\":{\"k\":\"0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0\"},"
      "\"names\":{\"k\":\"  two\\nlines  \"},\"extra\":1}");
  // Member order and the unknown member extra don't matter to the decoder.
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->name("k"), "  two\nlines  ");
  EXPECT_EQ(loose->workspace("k"), id("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"));

  // Both members must be present and be objects. One bad entry refuses the whole text instead of
  // being left out, and a uuid without hyphens counts as bad.
  const char* refused[] = {
      "{\"names\":{}}",
      "{\"workspaces\":{}}",
      "{\"names\":{},\"workspaces\":{\"k\":\"not a uuid\"}}",
      "{\"names\":{},\"workspaces\":{\"k\":\"0f1e2d3c4b5a49688776a5b4c3d2e1f0\"}}",
      "{\"names\":{},\"workspaces\":{\"k\":5}}",
      "{\"names\":{\"k\":5},\"workspaces\":{}}",
      "{\"names\":[],\"workspaces\":{}}",
      "{\"names\":{},\"workspaces\":null}",
      "[]",
      "",
      "{\"names\":{},\"workspaces\":{}",
  };
  for (const char* text : refused) EXPECT_EQ(decodeSpaceNameBook(text), std::nullopt) << text;
}

SpaceInfo space(SpaceKind kind, std::optional<std::int64_t> number,
                std::optional<std::string> appName = std::nullopt) {
  SpaceInfo s;
  s.id = 1;
  s.kind = kind;
  s.displayID = "Main";
  s.key = "main:Main";
  s.desktopNumber = number;
  s.globalNumber = number;
  s.appName = std::move(appName);
  return s;
}

// A stored name replaces the base title, which then moves to the second line of the hud and to the
// front of the label: desktop 2 named Clients gives "Desktop 2" in both places. Without a name,
// the second line is "Full Screen" for a full-screen Space and absent for a desktop. A desktop
// without number is titled as 1.
TEST(SpaceTitles, TitlesIndicatorAndLabels) {
  SpaceNameBook named;
  named.names["main:Main"] = "Clients";
  const SpaceNameBook unnamed;
  struct Case {
    SpaceInfo space;
    const SpaceNameBook* book;
    std::string title;
    SpaceHud hud;
    std::string label;
  };
  const Case cases[] = {
      {space(SpaceKind::desktop, 3),
       &unnamed,
       "Desktop 3",
       {"Desktop 3", std::nullopt},
       "Desktop 3"},
      {space(SpaceKind::desktop, std::nullopt),
       &unnamed,
       "Desktop 1",
       {"Desktop 1", std::nullopt},
       "Desktop 1"},
      {space(SpaceKind::fullscreen, std::nullopt),
       &unnamed,
       "Full Screen",
       {"Full Screen", "Full Screen"},
       "Full Screen"},
      {space(SpaceKind::fullscreen, std::nullopt, "Safari & Notes"),
       &unnamed,
       "Safari & Notes",
       {"Safari & Notes", "Full Screen"},
       "Safari & Notes"},
      {space(SpaceKind::desktop, 2),
       &named,
       "Clients",
       {"Clients", "Desktop 2"},
       "Desktop 2 \u2014 Clients"},
      {space(SpaceKind::fullscreen, std::nullopt, "Mail"),
       &named,
       "Clients",
       {"Clients", "Mail"},
       "Mail \u2014 Clients"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpaceTitles::title(c.space, *c.book), c.title) << c.title;
    EXPECT_EQ(SpaceTitles::hud(c.space, *c.book), c.hud) << c.title;
    EXPECT_EQ(SpaceTitles::label(c.space, *c.book), c.label) << c.title;
  }
  EXPECT_EQ(SpaceTitles::base(space(SpaceKind::desktop, 12)), "Desktop 12");
}

}  // namespace
}  // namespace kelvo
