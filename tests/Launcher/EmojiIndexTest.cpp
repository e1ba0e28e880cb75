/*
 * Checks the emoji list and the word search over it. Text is folded into words, and a query's
 * words are scored against those of each entry, which come from its name and its aliases; equal
 * scores are ordered by name, and results are narrowed by group and limit. Further tests walk the
 * complete list for duplicates and compare its emoji part with the Unicode data files installed on
 * the system.
 */
#include "Launcher/EmojiIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Text.h"

namespace kelvo {
namespace {

using Group = EmojiEntry::Group;
// Passing the full set switches group filtering off; an empty set matches nothing rather than
// everything.
const std::set<Group> kAll = {Group::emoji, Group::flag, Group::symbol};

// Reduces entries to their characters, in order, so that a ranking can be compared as a plain
// list.
std::vector<std::string> characters(const std::vector<EmojiEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.character);
  return out;
}

// For cases where a result must be present but its rank is not fixed.
bool contains(const std::vector<EmojiEntry>& entries, std::string_view character) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const EmojiEntry& entry) { return entry.character == character; });
}

TEST(EmojiIndexTest, WordsAndTitles) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(EmojiIndex::words("GRINNING FACE"), (Words{"grinning", "face"}));
  // A hyphen separates words and is dropped, while a plus sign stays part of its word. So "-1"
  // searches for "1" and "+1" for "+1", which keeps thumbs up apart from thumbs down.
  EXPECT_EQ(EmojiIndex::words("-1"), Words{"1"});
  EXPECT_EQ(EmojiIndex::words("+1"), Words{"+1"});
  EXPECT_EQ(EmojiIndex::words("  CAFÉ_au-LAIT \n"), (Words{"cafe", "au", "lait"}));
  EXPECT_EQ(EmojiIndex::titleCase("FACE WITH TEARS OF JOY"), "Face With Tears Of Joy");
  // Letters are raised only at the start of a space-separated word, so the part after a hyphen
  // stays small. Outer and doubled spaces are removed.
  EXPECT_EQ(EmojiIndex::titleCase("  HIGH-SPEED  TRAIN"), "High-speed Train");
  EXPECT_EQ(rawValue(Group::flag), "flag");
  EXPECT_EQ(emojiGroupFromRawValue("symbol"), Group::symbol);
  EXPECT_EQ(emojiGroupFromRawValue("Symbol"), std::nullopt);
  // The exact size makes an alias row that is lost or added by accident show up here.
  EXPECT_EQ(EmojiIndex::aliases().size(), 123u);
}

TEST(EmojiIndexTest, SearchScoresWordsAndBreaksTiesByName) {
  EXPECT_EQ(EmojiIndex::search("thumbs up", 5, kAll).front().character, "\U0001F44D");
  // The folded query is just "1", which other entries can match too, so this asks for presence
  // among 50 and not for first place.
  EXPECT_TRUE(contains(EmojiIndex::search("-1", 50, kAll), "\U0001F44E"));
  EXPECT_EQ(EmojiIndex::search("+1", 5, kAll).front().character, "\U0001F44D");
  // The trade mark sign is an emoji (text by default) found through its alias row, tied at 3
  // with the flag of Turkmenistan, whose name sorts first.
  EXPECT_EQ(characters(EmojiIndex::search("tm", 2, kAll)),
            (std::vector<std::string>{"\U0001F1F9\U0001F1F2", "\u2122\uFE0F"}));
  EXPECT_TRUE(contains(EmojiIndex::search("us", 500, {Group::flag}), "\U0001F1FA\U0001F1F8"));
  // A query in capitals or with accents searches for its folded form.
  EXPECT_EQ(EmojiIndex::search("FÁCE", 20, kAll), EmojiIndex::search("face", 20, kAll));

  // The four arrows are found by a prefix of their alias, with a score of zero, still listed.
  std::vector<EmojiEntry> arrows = EmojiIndex::search("arr", 5000, {Group::symbol});
  for (const char* arrow : {"\u2190", "\u2191", "\u2192", "\u2193"}) {
    EXPECT_TRUE(contains(arrows, arrow)) << arrow;
  }

  // Every flag matches "flag"; ties are broken by name in code point order.
  std::vector<EmojiEntry> flags = EmojiIndex::search("flag", 10000, {Group::flag});
  // Counted from the list itself, so the comparison below proves that the search left no flag out.
  // The limit of 10000 lies far above the number of flags and cuts nothing off.
  std::size_t flagCount = std::count_if(EmojiIndex::all().begin(), EmojiIndex::all().end(),
                                        [](const EmojiEntry& e) { return e.group == Group::flag; });
  EXPECT_EQ(flags.size(), flagCount);
  EXPECT_GT(flagCount, 240u);

  // "joy" and "face" against the face with tears of joy: 2 and 4 by the scoring rule, so it
  // ranks above every entry that scores less.
  auto joy = EmojiIndex::search("face joy", 3, {Group::emoji});
  EXPECT_EQ(joy.front().character, "\U0001F602");
}

TEST(EmojiIndexTest, BlankQueriesAndLimits) {
  const auto& all = EmojiIndex::all();
  std::vector<EmojiEntry> head(all.begin(), all.begin() + 10);
  // A blank query does no scoring and returns the start of the list in its own order, still
  // subject to the groups and the limit.
  EXPECT_EQ(EmojiIndex::search("  ", 10, kAll), head);
  EXPECT_TRUE(EmojiIndex::search("face", 10, {}).empty());
  EXPECT_TRUE(EmojiIndex::search("face", 0, kAll).empty());
  // A negative limit must behave like zero; converted to an unsigned size it would become a huge
  // one.
  EXPECT_TRUE(EmojiIndex::search("face", -1, kAll).empty());
  EXPECT_TRUE(EmojiIndex::search("zzzzqqq", 10, kAll).empty());
  auto symbols = EmojiIndex::search("", 3, {Group::symbol});
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_EQ(symbols[0].character, "\u00A1");
}

TEST(EmojiIndexTest, EachCharacterIsListedOnce) {
  const auto& all = EmojiIndex::all();
  std::set<std::string> seen;
  for (const EmojiEntry& entry : all) {
    // insert reports false in second when the character is already in the set, so a duplicate
    // fails with the name of its later entry.
    EXPECT_TRUE(seen.insert(entry.character).second) << entry.name;
    char32_t first = text::firstCodePoint(entry.character);
    if (entry.group != Group::flag) {
      // Regional indicators, U+1F1E6 to U+1F1FF, make a flag in pairs and mean nothing alone, so
      // an entry outside the flag group must not begin with one. Skin tones, checked below, modify
      // another emoji and may begin no entry.
      EXPECT_FALSE(first >= 0x1F1E6 && first <= 0x1F1FF) << entry.name;
    }
    EXPECT_FALSE(first >= 0x1F3FB && first <= 0x1F3FF) << entry.name;
  }
  EXPECT_TRUE(seen.contains("\u2600\uFE0F"));
  // The sun is listed with its variation selector only. The bare form would look like a second sun
  // and would not be caught as a duplicate, since the strings differ.
  EXPECT_FALSE(seen.contains("\u2600"));
  auto logo = std::find_if(all.begin(), all.end(),
                           [](const EmojiEntry& e) { return e.character == "\uF8FF"; });
  ASSERT_NE(logo, all.end());
  EXPECT_EQ(logo->name, "Apple Logo");
  // Alias words follow those of the name and repeats are kept, so "apple" appears three times.
  EXPECT_EQ(logo->words, (std::vector<std::string>{"apple", "logo", "apple", "apple", "logo"}));
  auto us = std::find_if(all.begin(), all.end(),
                         [](const EmojiEntry& e) { return e.character == "\U0001F1FA\U0001F1F8"; });
  ASSERT_NE(us, all.end());
  EXPECT_EQ(us->name, "Flag: United States");
  // The region code comes after the words of the name, which is what lets the query "us" find this
  // flag.
  EXPECT_EQ(us->words, (std::vector<std::string>{"flag", "united", "states", "us"}));
}

// The emoji phase lists exactly the named Emoji scalars of its ranges, minus the regional
// indicators and skin tones, with U+FE0F exactly where Emoji_Presentation is absent, as the
// Unicode 15.0 data files of Debian's unicode-data say.
TEST(EmojiIndexTest, EmojiAgreeWithTheUnicodeDataFiles) {
  std::ifstream data("/usr/share/unicode/emoji/emoji-data.txt");
  if (!data) GTEST_SKIP() << "unicode-data is not installed (scripts/setup.sh --test installs it)";
  std::set<char32_t> emoji;
  std::set<char32_t> presentation;
  std::string line;
  while (std::getline(data, line)) {
    // A data line has the form "231A..231B ; Emoji # comment", with a single code in place of the
    // range where only one applies. Blank and comment lines carry no data.
    if (line.empty() || line[0] == '#') continue;
    std::string codes = line.substr(0, line.find(';'));
    std::string property = line.substr(line.find(';') + 1);
    // The trailing comment and the padding have to go, because the property is compared as a whole
    // below: "Emoji" must not be confused with "Emoji_Presentation".
    property = property.substr(0, property.find('#'));
    property.erase(std::remove(property.begin(), property.end(), ' '), property.end());
    auto dots = codes.find("..");
    // Without dots, the position is npos and substr takes the whole field. stoul stops at the
    // first character that is no hex digit, so the spaces after the code do no harm.
    char32_t first = static_cast<char32_t>(std::stoul(codes.substr(0, dots), nullptr, 16));
    char32_t last = dots == std::string::npos
                        ? first
                        : static_cast<char32_t>(std::stoul(codes.substr(dots + 2), nullptr, 16));
    for (char32_t c = first; c <= last; ++c) {
      if (property == "Emoji") emoji.insert(c);
      if (property == "Emoji_Presentation") presentation.insert(c);
    }
  }
  std::set<char32_t> named;
  std::ifstream names("/usr/share/unicode/UnicodeData.txt");
  while (std::getline(names, line)) {
    std::string name = line.substr(line.find(';') + 1);
    name = name.substr(0, name.find(';'));
    // In this file the first field is the code and the second the name. Names that begin with an
    // angle bracket are labels for controls and for the ends of ranges, not names of characters.
    if (!name.empty() && name[0] != '<') {
      named.insert(static_cast<char32_t>(std::stoul(line.substr(0, line.find(';')), nullptr, 16)));
    }
  }
  // Stops here if the parsing found too little, before a long and confusing difference between the
  // lists.
  ASSERT_GT(emoji.size(), 1000u);
  std::vector<std::string> expected;
  // The order of the ranges matters as much as their bounds: the final comparison is between
  // vectors, so the list has to follow this sequence, with U+2122 to U+2199 last.
  const std::pair<char32_t, char32_t> ranges[] = {
      {0x231A, 0x23FF}, {0x2600, 0x27BF}, {0x2B00, 0x2BFF}, {0x1F000, 0x1FAFF},
      {0x3030, 0x3299}, {0x00A9, 0x00AE}, {0x2122, 0x2199}};
  int excluded = 0;
  for (auto [first, last] : ranges) {
    for (char32_t c = first; c <= last; ++c) {
      if (!emoji.contains(c) || !named.contains(c)) continue;
      if ((c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0x1F3FB && c <= 0x1F3FF)) {
        ++excluded;
        continue;
      }
      std::string character;
      text::appendUTF8(character, c);
      if (!presentation.contains(c)) character += "\uFE0F";
      expected.push_back(character);
    }
  }
  // The 26 regional indicators and the 5 skin tones make 31, which shows that the filter above met
  // every one of them.
  EXPECT_EQ(excluded, 31);
  std::vector<std::string> listed;
  for (const EmojiEntry& entry : EmojiIndex::all()) {
    if (entry.group == Group::emoji) listed.push_back(entry.character);
  }
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace kelvo
