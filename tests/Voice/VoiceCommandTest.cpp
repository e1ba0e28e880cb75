/*
 * Pins down how a voice command behaves as a plain value: the progress text it yields, whether it
 * carries a spoken number, when two commands are equal and hash alike, and the exact strings its
 * payload enums are written as. The tests build commands from case structs, mostly in tables of
 * input and expected result, and loop over them. They share no state, so they can run in any
 * order. Several tables are paired with a count or coverage check, so that a newly added case or
 * enum value fails until its expectation is written down.
 */
#include "Voice/VoiceCommand.h"

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

namespace C = VoiceCommandCase;

// A text of `n` copies of `piece`.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(VoiceCommand, ProgressTextOfEveryCase) {
  // One character past the 40 that the quoted texts keep, so a row using it shows whether its case
  // shortens the payload.
  const std::string long41 = repeat("a", 41);
  // Separates the ways of counting to 40. The 39 accented letters plus "e" with its combining
  // accent make 40 characters, and the emoji is the 41st, so only the emoji may be dropped.
  // Counting code points would stop after the bare "e" and lose its accent; counting bytes would
  // stop after 20 letters.
  const std::string accents = repeat("\u00E9", 39) + "e\u0301" + "\U0001F600";  // 41 characters
  struct Row {
    VoiceCommand command;
    std::string expected;
  };
  // Rows also fix the edges of the wording. A step of 0 reads as "Louder", so only negative steps
  // are "Quieter". Search, web search, site search and directions cut at 40 characters, while a
  // shortcut name stays whole at 41. Dictation counts words between runs of white space, so "one
  // two\nthree" is 3, and blank text is 0. Leading "#" signs of a channel collapse to a single
  // one.
  const std::vector<Row> rows = {
      {C::OpenApp{"Notes"}, "Opening Notes"},
      {C::QuitApp{"Mail"}, "Quitting Mail"},
      {C::Snap{WindowAction::topLeft}, "Top Left"},
      {C::Volume{50}, "Volume 50%"},
      {C::Volume{-5}, "Volume -5%"},
      {C::VolumeStep{0}, "Louder"},
      {C::VolumeStep{-10}, "Quieter"},
      {C::Mute{VoiceMuteTarget::sound, true}, "Muted"},
      {C::Mute{VoiceMuteTarget::sound, false}, "Sound on"},
      {C::Mute{VoiceMuteTarget::sound, std::nullopt}, "Mute toggled"},
      {C::Mute{VoiceMuteTarget::microphones, true}, "Mics muted"},
      {C::Mute{VoiceMuteTarget::microphones, false}, "Mics on"},
      {C::Mute{VoiceMuteTarget::microphones, std::nullopt}, "Mics toggled"},
      {C::Toggle{VoiceToggle::wifi, std::nullopt}, "Wi-Fi toggled"},
      {C::Toggle{VoiceToggle::keepAwake, true}, "Keep awake on"},
      {C::Toggle{VoiceToggle::nightShift, false}, "Night Shift off"},
      {C::Brightness{80}, "Brightness 80%"},
      {C::Open{VoiceSection::home}, "Opening Kelvo"},
      {C::Open{VoiceSection::settings}, "Opening Kelvo Settings"},
      {C::Latest{VoiceLatest::copy, VoiceLatestVerb::paste}, "Pasting the latest copy"},
      {C::Latest{VoiceLatest::screenshot, VoiceLatestVerb::copy}, "Copying the latest screenshot"},
      {C::Search{"invoices"}, "Finding \u201Cinvoices\u201D"},
      {C::Search{long41}, "Finding \u201C" + repeat("a", 40) + "\u201D"},
      {C::Search{accents}, "Finding \u201C" + repeat("\u00E9", 39) + "e\u0301\u201D"},
      {C::WebSearch{"c++ tutorial"},
       "Googling \u201C"
       "c++ tutorial\u201D"},
      {C::WebSearch{long41}, "Googling \u201C" + repeat("a", 40) + "\u201D"},
      {C::Timer{5}, "5-minute timer"},
      {C::Action{"tool.clearClipboard"}, "tool.clearClipboard"},
      {C::AskScreen{VoiceScreenTask::reply, "what now"}, "Looking at your screen"},
      {C::QuickAnswer{"2.5 * 4"}, "2.5 * 4"},
      {C::OpenSite{"example dot org"}, "Opening example dot org"},
      {C::SiteSearch{VoiceSite::youtube, "lo-fi beats"},
       "Searching YouTube for \u201Clo-fi beats\u201D"},
      {C::SiteSearch{VoiceSite::github, long41},
       "Searching GitHub for \u201C" + repeat("a", 40) + "\u201D"},
      {C::Directions{"the airport"}, "Directions to the airport"},
      {C::Directions{long41}, "Directions to " + repeat("a", 40)},
      {C::Calendar{VoiceCalendarAsk::next}, "Checking your calendar"},
      {C::Calendar{VoiceCalendarAsk::today}, "Checking your calendar"},
      {C::Calendar{VoiceCalendarAsk::join}, "Joining your meeting"},
      {C::Shortcut{long41}, "Running \u201C" + long41 + "\u201D"},
      {C::Dictate{""}, "Typed 0 words"},
      {C::Dictate{"   "}, "Typed 0 words"},
      {C::Dictate{"hello"}, "Typed 1 word"},
      {C::Dictate{"one  two\nthree"}, "Typed 3 words"},
      {C::Dictate{"a\u00A0b\u3000c\u2028d"}, "Typed 4 words"},  // Unicode white space
      {C::Slack{"##general", "hi"}, "Posting to #general"},
      {C::Slack{"general", "hi"}, "Posting to #general"},
      {C::Email{std::nullopt, std::nullopt, "hi"}, "Drafting an email"},
      {C::Info{VoiceInfo::time}, "Checking the time"},
      {C::Info{VoiceInfo::date}, "Checking the time"},
      {C::Info{VoiceInfo::battery}, "Checking the battery"},
      {C::Info{VoiceInfo::network}, "Checking the connection"},
      {C::ReadAloud{}, "Reading it out"},
  };
  // One slot for each alternative of the variant, so the size follows the type by itself when a
  // case is added.
  std::vector<bool> seen(std::variant_size_v<VoiceCommandVariant>, false);
  for (const auto& row : rows) {
    EXPECT_EQ(row.command.progressTitle(), row.expected);
    // `index()` is the position of the held alternative, which marks this case as covered by at
    // least one row.
    seen[row.command.index()] = true;
  }
  // A case without a row in the table fails here, and the printed number is its position in the
  // variant.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "case " << i;

  // The action title wins over the id whenever the caller has one; other cases ignore it.
  EXPECT_EQ(VoiceCommand(C::Action{"tool.clearClipboard"}).progressTitle("Clear Clipboard"),
            "Clear Clipboard");
  EXPECT_EQ(VoiceCommand(C::Timer{3}).progressTitle("Ignored"), "3-minute timer");
}

TEST(VoiceCommand, ProgressTextOfEveryPlacement) {
  // Placements with a wording of their own. The others are expected to show their plain title,
  // such as "Top Left".
  const std::map<WindowAction, std::string> special = {
      {WindowAction::leftHalf, "Snapped left"},
      {WindowAction::rightHalf, "Snapped right"},
      {WindowAction::topHalf, "Snapped to the top"},
      {WindowAction::bottomHalf, "Snapped to the bottom"},
      {WindowAction::maximize, "Maximized"},
      {WindowAction::center, "Centered"},
      {WindowAction::restore, "Restored"},
      {WindowAction::nextDisplay, "Moved to the next display"},
      {WindowAction::previousDisplay, "Moved to the previous display"},
      {WindowAction::toggleFullScreen, "Full screen"},
  };
  // A changed number of placements stops the test here, which prompts a decision on whether the
  // new one needs an entry in `special`.
  ASSERT_EQ(WindowActionInfo::allCases().size(), 44u);
  for (WindowAction action : WindowActionInfo::allCases()) {
    auto it = special.find(action);
    const std::string expected =
        it != special.end() ? it->second : std::string(WindowActionInfo::title(action));
    EXPECT_EQ(VoiceCommand(C::Snap{action}).progressTitle(), expected) << toString(action);
  }
  // The loop takes its fallback from the same `title` function, so a wrong title could match
  // itself there. These literals check two of the titles independently.
  EXPECT_EQ(VoiceCommand(C::Snap{WindowAction::almostMaximize}).progressTitle(), "Almost Maximize");
  EXPECT_EQ(VoiceCommand(C::Snap{WindowAction::smaller}).progressTitle(), "Make Smaller");
}

TEST(VoiceCommand, SpokenNumberCases) {
  // One command for each kind whose payload is a number: a level, a step, or minutes.
  const std::vector<VoiceCommand> numbered = {C::Volume{1}, C::VolumeStep{1}, C::Brightness{1},
                                              C::Timer{1}};
  for (const auto& c : numbered) EXPECT_TRUE(c.hasSpokenNumber()) << c.index();
  // A digit inside a text payload does not count, as the answer depends on the case and not on the
  // characters.
  EXPECT_FALSE(VoiceCommand(C::OpenApp{"5"}).hasSpokenNumber());
  EXPECT_FALSE(VoiceCommand(C::ReadAloud{}).hasSpokenNumber());
  EXPECT_FALSE(VoiceCommand(C::Mute{}).hasSpokenNumber());
}

TEST(VoiceCommand, EqualityAndHashFollowCaseAndEveryField) {
  std::hash<VoiceCommand> h;
  // A missing subject and an empty one are different commands, so both equality and the hash have
  // to take the presence of an optional into account.
  const VoiceCommand noSubject = C::Email{"a@b.com", std::nullopt, "hi"};
  const VoiceCommand emptySubject = C::Email{"a@b.com", std::string(), "hi"};
  EXPECT_NE(noSubject, emptySubject);
  EXPECT_NE(h(noSubject), h(emptySubject));
  EXPECT_EQ(noSubject, VoiceCommand(C::Email{"a@b.com", std::nullopt, "hi"}));
  // Equal commands built separately must hash alike, or the unordered set below could not find
  // duplicates.
  EXPECT_EQ(h(noSubject), h(VoiceCommand(C::Email{"a@b.com", std::nullopt, "hi"})));

  // Different cases with the same payload, and fields that trade text across their border.
  const std::vector<VoiceCommand> distinct = {
      C::OpenApp{"Mail"},
      C::QuitApp{"Mail"},
      C::Search{"Mail"},
      C::WebSearch{"Mail"},
      C::Volume{10},
      C::Brightness{10},
      C::VolumeStep{10},
      C::Timer{10},
      C::Slack{"ab", "c"},
      C::Slack{"a", "bc"},
      C::Mute{VoiceMuteTarget::sound, std::nullopt},
      C::Mute{VoiceMuteTarget::sound, false},
      C::Mute{VoiceMuteTarget::sound, true},
      C::Toggle{VoiceToggle::wifi, std::nullopt},
      C::Toggle{VoiceToggle::bluetooth, std::nullopt},
      C::AskScreen{VoiceScreenTask::question, std::nullopt},
      C::AskScreen{VoiceScreenTask::question, ""},
      C::Latest{VoiceLatest::copy, VoiceLatestVerb::copy},
      C::Latest{VoiceLatest::copy, VoiceLatestVerb::paste},
      C::Snap{WindowAction::leftHalf},
      C::Snap{WindowAction::rightHalf},
      C::ReadAloud{},
  };
  // The set drops equal elements, so it keeps its full size only if no two entries compare equal.
  std::unordered_set<VoiceCommand> set(distinct.begin(), distinct.end());
  EXPECT_EQ(set.size(), distinct.size());
  // Covers each pair in both orders and each entry against itself, so an equality that is not
  // symmetric or not reflexive fails as well.
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    for (std::size_t j = 0; j < distinct.size(); ++j) {
      EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " " << j;
      if (i != j) {
        // A hash may collide in general, but these fixed values must not. Hashing the two Slack
        // fields as one run of text would give "abc" for both "ab", "c" and "a", "bc".
        EXPECT_NE(h(distinct[i]), h(distinct[j])) << i << " " << j;
      }
    }
  }
}

TEST(VoiceCommand, PayloadRawValuesRoundTripExactly) {
  // Listed in the order of `allCases()`, since the loop pairs the two by position; reordering one
  // side alone breaks the test.
  const std::vector<std::string> toggles = {"wifi",       "bluetooth",   "focus",
                                            "keep_awake", "night_shift", "meeting_mode"};
  // Has to be an ASSERT: the loop indexes `allCases()` by the length of `toggles`, and a shorter
  // list would be read past its end.
  ASSERT_EQ(VoiceToggleInfo::allCases().size(), toggles.size());
  for (std::size_t i = 0; i < toggles.size(); ++i) {
    EXPECT_EQ(toString(VoiceToggleInfo::allCases()[i]), toggles[i]);
    EXPECT_EQ(voiceToggleFromString(toggles[i]), VoiceToggleInfo::allCases()[i]);
  }
  // Parsing is exact: the C++ spelling, another letter case, a blank at either end and empty text
  // all give no value.
  for (const char* bad : {"keepAwake", "KEEP_AWAKE", " keep_awake", "keep_awake ", ""}) {
    EXPECT_FALSE(voiceToggleFromString(bad)) << bad;
  }

  // Shows only that writing and reading agree with each other. A misspelling made in both
  // directions would pass, as would an empty list of cases, so some sizes and strings are checked
  // literally afterwards.
  auto roundTrips = [](auto cases, auto fromString) {
    for (auto value : cases) {
      EXPECT_EQ(fromString(toString(value)), value) << toString(value);
    }
  };
  roundTrips(VoiceMuteTargetInfo::allCases(), voiceMuteTargetFromString);
  roundTrips(VoiceSectionInfo::allCases(), voiceSectionFromString);
  roundTrips(VoiceLatestInfo::allCases(), voiceLatestFromString);
  roundTrips(VoiceLatestVerbInfo::allCases(), voiceLatestVerbFromString);
  roundTrips(VoiceScreenTaskInfo::allCases(), voiceScreenTaskFromString);
  roundTrips(VoiceSiteInfo::allCases(), voiceSiteFromString);
  roundTrips(VoiceInfoInfo::allCases(), voiceInfoFromString);
  roundTrips(VoiceCalendarAskInfo::allCases(), voiceCalendarAskFromString);
  EXPECT_EQ(VoiceSectionInfo::allCases().size(), 9u);
  EXPECT_EQ(VoiceScreenTaskInfo::allCases().size(), 8u);
  EXPECT_EQ(VoiceSiteInfo::allCases().size(), 6u);
  EXPECT_EQ(toString(VoiceSection::commandBar), "command_bar");
  EXPECT_EQ(toString(VoiceSection::appGrid), "app_grid");
  EXPECT_EQ(VoiceSectionInfo::title(VoiceSection::commandBar), "Command bar");
  EXPECT_EQ(VoiceSiteInfo::title(VoiceSite::github), "GitHub");
  // The display spelling is not accepted as a raw value.
  EXPECT_FALSE(voiceSiteFromString("YouTube"));
}

TEST(VoiceCommand, ScreenTasks) {
  // A task has three separate strings, which must not be mixed up: diagnosing is "diagnose_error"
  // as raw value, "error" as action ID and "Diagnosis" as title.
  struct Row {
    VoiceScreenTask task;
    const char* raw;
    const char* actionID;
    const char* title;
    bool forPasting;
  };
  // The two translations share a title, so a title does not identify a task. This table has no
  // coverage check of its own; the count of 8 in the round-trip test is what notices an added
  // task.
  const Row rows[] = {
      {VoiceScreenTask::explain, "explain", "explain", "Explanation", false},
      {VoiceScreenTask::diagnose, "diagnose_error", "error", "Diagnosis", false},
      {VoiceScreenTask::summarize, "summarize", "summarize", "Summary", false},
      {VoiceScreenTask::translateEnglish, "translate_english", "translate-en", "Translation", true},
      {VoiceScreenTask::translateSpanish, "translate_spanish", "translate-es", "Translation", true},
      {VoiceScreenTask::reply, "draft_reply", "reply", "Draft reply", true},
      {VoiceScreenTask::actionItems, "action_items", "actions", "Action items", false},
      {VoiceScreenTask::question, "question", "custom", "Answer", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(toString(row.task), row.raw);
    EXPECT_EQ(VoiceScreenTaskInfo::actionID(row.task), row.actionID);
    EXPECT_EQ(VoiceScreenTaskInfo::title(row.task), row.title);
    EXPECT_EQ(VoiceScreenTaskInfo::isForPasting(row.task), row.forPasting);
  }
}

}  // namespace
}  // namespace kelvo
