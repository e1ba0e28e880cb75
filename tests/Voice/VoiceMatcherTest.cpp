#include "Voice/VoiceMatcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Voice/VoicePatternCache.h"
#include "Voice/VoiceText.h"

namespace kelvo {

// Failures name the command's case and progress text rather than its bytes.
[[maybe_unused]] static void PrintTo(const VoiceCommand& command, std::ostream* out) {
  *out << "case " << command.index() << " \"" << command.progressTitle() << "\"";
}

namespace {

using namespace VoiceCommandCase;

// Tuesday 2026-12-15 12:00 UTC, read in Berlin.
constexpr Date kNow = 1797336000;

VoiceMatcher fixedMatcher() {
  std::vector<VoiceApp> apps = {
      {"Safari", {}, std::nullopt, true},
      {"Slack", {}, std::nullopt, false},
      {"Mail", {}, std::nullopt, false},
      {"Notes", {}, std::nullopt, false},
      {"Visual Studio Code", {}, std::nullopt, false},
      {"Spotify", {}, std::nullopt, false},
      {"zoom.us", {}, std::nullopt, false},
  };
  std::map<std::string, std::string> titles = {
      {"focus.start.b", "Start Focus Timer"},
      {"focus.start.a", "Start Focus Timer"},
      {"tool.clearClipboard", "Clear Clipboard History"},
  };
  return VoiceMatcher(
      std::move(apps), std::move(titles), [] { return kNow; },
      *calendar::TimeZone::named("Europe/Berlin"));
}

struct MatchCase {
  const char* transcript;
  std::optional<VoiceCommand> expected;
  const char* progress;  // the progress text of the expected command
};

// Rows built through functions, one conversion each: a braced table of 26-way variants
// costs the compiler gigabytes.
template <class Case>
std::optional<VoiceCommand> cmd(Case command) {
  return VoiceCommand(std::move(command));
}
MatchCase row(const char* transcript) {
  return {transcript, std::nullopt, ""};
}
MatchCase row(const char* transcript, std::optional<VoiceCommand> expected, const char* progress) {
  return {transcript, std::move(expected), progress};
}

std::string progressOf(const VoiceMatcher& matcher, const VoiceCommand& command) {
  std::optional<std::string> title;
  if (const auto* action = std::get_if<Action>(&command)) {
    if (auto found = matcher.actionTitles().find(action->id);
        found != matcher.actionTitles().end()) {
      title = found->second;
    }
  }
  return command.progressTitle(title);
}

// Every spoken example of the grammar and of the normalisation it reads, with the command and
// the progress text the user sees. Nothing expected means the grammar leaves the transcript to
// the router.
const std::vector<MatchCase>& transcriptTable() {
  using enum WindowAction;
  static const std::vector<MatchCase> cases = {
      // The frame: empty texts, dictation and chained requests.
      row(""),
      row("um uh"),
      row("?!..."),
      row("type hello world", cmd(Dictate{"Hello world"}), "Typed 2 words"),
      row("dictate"),
      row("type out", cmd(Dictate{"Out"}), "Typed 1 word"),
      row("Type out: hello world.", cmd(Dictate{"Hello world."}), "Typed 2 words"),
      row("turn on wifi and open safari"),
      row("type milk and eggs", cmd(Dictate{"Milk and eggs"}), "Typed 3 words"),
      row("open vscode", cmd(OpenApp{"Visual Studio Code"}), "Opening Visual Studio Code"),
      row("open zoom", cmd(OpenApp{"zoom.us"}), "Opening zoom.us"),
      row("spotfy"),
      // Controls and facts.
      row("lock", cmd(Action{"system.lockScreen"}), "system.lockScreen"),
      row("turn off the screen", cmd(Action{"system.sleepDisplay"}), "system.sleepDisplay"),
      row("show mission control", cmd(Action{"system.missionControl"}), "system.missionControl"),
      row("turn on cleaning mode", cmd(Action{"tool.cleaningMode"}), "tool.cleaningMode"),
      row("take a screenshot", cmd(Action{"tool.captureArea"}), "tool.captureArea"),
      row("clear the clipboard", cmd(Action{"tool.clearClipboard"}), "Clear Clipboard History"),
      row("set the volume to 150 percent", cmd(Volume{100}), "Volume 100%"),
      row("volume up", cmd(VolumeStep{10}), "Louder"),
      row("quieter", cmd(VolumeStep{-10}), "Quieter"),
      row("volume off", cmd(Mute{VoiceMuteTarget::sound, true}), "Muted"),
      row("brightness 40", cmd(Brightness{40}), "Brightness 40%"),
      row("brightness up"),
      row("mute", cmd(Mute{VoiceMuteTarget::sound, true}), "Muted"),
      row("turn my mic off", cmd(Mute{VoiceMuteTarget::microphones, true}), "Mics muted"),
      row("toggle mute", cmd(Mute{VoiceMuteTarget::sound, std::nullopt}), "Mute toggled"),
      row("turn wifi off", cmd(Toggle{VoiceToggle::wifi, false}), "Wi-Fi off"),
      row("disable bluetooth", cmd(Toggle{VoiceToggle::bluetooth, false}), "Bluetooth off"),
      row("toggle focus", cmd(Toggle{VoiceToggle::focus, std::nullopt}), "Focus toggled"),
      row("caffeinate", cmd(Toggle{VoiceToggle::keepAwake, true}), "Keep awake on"),
      row("let the mac sleep", cmd(Toggle{VoiceToggle::keepAwake, false}), "Keep awake off"),
      row("snap left half", cmd(Snap{leftHalf}), "Snapped left"),
      row("snap it to the left", cmd(Snap{leftHalf}), "Snapped left"),
      row("snap center half", cmd(Snap{centerHalf}), "Center Half"),
      row("top right corner", cmd(Snap{topRight}), "Top Right"),
      row("left"),
      row("make it bigger", cmd(Snap{larger}), "Make Larger"),
      row("undo the snap", cmd(Snap{restore}), "Restored"),
      row("paste my last screenshot", cmd(Latest{VoiceLatest::screenshot, VoiceLatestVerb::paste}),
          "Pasting the latest screenshot"),
      row("copy the last clip", cmd(Latest{VoiceLatest::copy, VoiceLatestVerb::copy}),
          "Copying the latest copy"),
      row("set a 5 minute timer", cmd(Timer{5}), "5-minute timer"),
      row("set a 500 minute timer", cmd(Timer{240}), "240-minute timer"),
      row("0 minute timer"),
      row("whats next", cmd(Calendar{VoiceCalendarAsk::next}), "Checking your calendar"),
      row("join", cmd(Calendar{VoiceCalendarAsk::join}), "Joining your meeting"),
      row("time", cmd(Info{VoiceInfo::time}), "Checking the time"),
      row("run the morning routine shortcut", cmd(Shortcut{"morning routine"}),
          "Running \u201Cmorning routine\u201D"),
      // "Up" and "down" before a number step the volume; brightness has no step.
      row("volume up 10", cmd(VolumeStep{10}), "Louder"),
      row("volume down 5", cmd(VolumeStep{-5}), "Quieter"),
      row("turn the volume down 200", cmd(VolumeStep{-100}), "Quieter"),
      row("volume down zero"),
      row("turn the volume up to 80", cmd(Volume{80}), "Volume 80%"),
      row("brightness up 20"),
      row("brightness up to 20", cmd(Brightness{20}), "Brightness 20%"),
      // Questions, apps and sites.
      row("5 plus 7", cmd(QuickAnswer{"5 + 7"}), "5 + 7"),
      row("what day is christmas", cmd(QuickAnswer{"what day is christmas"}),
          "what day is christmas"),
      row("banana"),
      row("5 km"),
      row("what is this error", cmd(AskScreen{VoiceScreenTask::diagnose, std::nullopt}),
          "Looking at your screen"),
      row("explain this page", cmd(AskScreen{VoiceScreenTask::explain, std::nullopt}),
          "Looking at your screen"),
      row("tldr", cmd(AskScreen{VoiceScreenTask::summarize, std::nullopt}),
          "Looking at your screen"),
      row("translate this to spanish",
          cmd(AskScreen{VoiceScreenTask::translateSpanish, std::nullopt}),
          "Looking at your screen"),
      row("translate this", cmd(AskScreen{VoiceScreenTask::translateEnglish, std::nullopt}),
          "Looking at your screen"),
      row("what does the chart on my screen show"),
      row("what is the total in this table",
          cmd(AskScreen{VoiceScreenTask::question, "what is the total in this table"}),
          "Looking at your screen"),
      row("open clipboard history", cmd(Open{VoiceSection::clipboard}), "Opening Clipboard"),
      row("clipboard history", cmd(Open{VoiceSection::clipboard}), "Opening Clipboard"),
      row("open kelvo settings", cmd(Open{VoiceSection::settings}), "Opening Kelvo Settings"),
      row("open kelvo", cmd(Open{VoiceSection::home}), "Opening Kelvo"),
      row("quit everything"),
      row("close this window"),
      row("close the tab"),
      row("quit safari", cmd(QuitApp{"Safari"}), "Quitting Safari"),
      row("open youtube", cmd(OpenSite{"youtube"}), "Opening youtube"),
      row("search youtube for cats", cmd(SiteSearch{VoiceSite::youtube, "cats"}),
          "Searching YouTube for \u201Ccats\u201D"),
      row("search for cats on youtube", cmd(SiteSearch{VoiceSite::youtube, "cats"}),
          "Searching YouTube for \u201Ccats\u201D"),
      row("wikipedia moon landing", cmd(SiteSearch{VoiceSite::wikipedia, "moon landing"}),
          "Searching Wikipedia for \u201Cmoon landing\u201D"),
      row("directions to x"),
      row("take me to the airport", cmd(Directions{"the airport"}), "Directions to the airport"),
      row("search kelvo for invoices", cmd(Search{"invoices"}), "Finding \u201Cinvoices\u201D"),
      row("google best pizza", cmd(WebSearch{"best pizza"}), "Googling \u201Cbest pizza\u201D"),
      row("search for x"),
      row("open alpha beta dot com", cmd(OpenSite{"alphabeta.com"}), "Opening alphabeta.com"),
      row("start focus timer", cmd(Action{"focus.start.a"}), "Start Focus Timer"),
      // The normalisation's examples, heard as requests.
      row("Hey Kelvo, open Slack please.", cmd(OpenApp{"Slack"}), "Opening Slack"),
      row("hey kelvo"),
      row("now"),
      row("please"),
      row("can you please open mail for me thanks", cmd(OpenApp{"Mail"}), "Opening Mail"),
      row("um, uh, open er mail", cmd(OpenApp{"Mail"}), "Opening Mail"),
      row("Set volume to 50%", cmd(Volume{50}), "Volume 50%"),
      row("Send $5.50"),
      row("1,000,000 steps"),
      row("Turn on Wi-Fi", cmd(Toggle{VoiceToggle::wifi, true}), "Wi-Fi on"),
      row("Don\u2019t disturb"),
      row("Café"),
      row("set volume to seventy five percent", cmd(Volume{75}), "Volume 75%"),
      row("volume fourty two", cmd(Volume{42}), "Volume 42%"),
      row("set the volume to a hundred", cmd(Volume{100}), "Volume 100%"),
      row("volume max", cmd(Volume{100}), "Volume 100%"),
      row("half volume", cmd(Volume{50}), "Volume 50%"),
      row("volume none", cmd(Volume{0}), "Volume 0%"),
      row("set a five twenty minute timer"),
      row("set a twenty five hundred minute timer"),
      row("set a 99999999999999999999 minute timer"),
      row("what is 18 percent of 240", cmd(QuickAnswer{"18% of 240"}), "18% of 240"),
      row("whats 2 point 5 times 4", cmd(QuickAnswer{"2.5 * 4"}), "2.5 * 4"),
      row("3 x 4", cmd(QuickAnswer{"3 * 4"}), "3 * 4"),
      row("5 squared", cmd(QuickAnswer{"5^2"}), "5^2"),
      row("2 to the power of 8", cmd(QuickAnswer{"2 ^ 8"}), "2 ^ 8"),
      row("square root of 16", cmd(QuickAnswer{"sqrt 16"}), "sqrt 16"),
      row("what time is it in tokyo", cmd(QuickAnswer{"time in tokyo"}), "time in tokyo"),
      row("how many feet in a mile", cmd(QuickAnswer{"1 mile in feet"}), "1 mile in feet"),
  };
  return cases;
}

TEST(VoiceMatcherTest, TranscriptTable) {
  const VoiceMatcher matcher = fixedMatcher();
  for (const MatchCase& c : transcriptTable()) {
    SCOPED_TRACE(c.transcript);
    const std::optional<VoiceCommand> got = matcher.match(c.transcript);
    EXPECT_EQ(got, c.expected);
    if (got && c.expected) {
      EXPECT_EQ(progressOf(matcher, *got), c.progress);
    }
  }
}

TEST(VoiceMatcherTest, GroupedDigitsReadAsOneNumber) {
  // Two passes of the grouping rule used to leave "1000,000000".
  EXPECT_EQ(VoiceText::normalize("1,000,000,000 steps"), "1000000000 steps");
  EXPECT_EQ(VoiceText::normalize("1,000,000 steps"), "1000000 steps");
}

VoiceMatcher matcherOf(std::vector<VoiceApp> apps) {
  return VoiceMatcher(
      std::move(apps), {}, [] { return kNow; }, calendar::TimeZone::utc());
}

std::optional<std::string> resolved(const VoiceMatcher& matcher, std::string_view name,
                                    double minimum) {
  if (auto app = matcher.resolveApp(name, minimum)) return app->name;
  return std::nullopt;
}

TEST(VoiceMatcherTest, RunningAppOfANameEntersTheIndex) {
  const VoiceMatcher matcher =
      matcherOf({{"Safari", {}, std::nullopt, false}, {"safari", {}, "com.example.b", true}});
  EXPECT_EQ(matcher.apps().size(), 2u);
  const auto app = matcher.resolveApp("safari", 0.8);
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundleID, "com.example.b");
}

TEST(VoiceMatcherTest, ResolutionThresholdsAndTies) {
  struct Case {
    std::vector<VoiceApp> apps;
    const char* name;
    double minimum;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      // An exact name scores 1.0, 1.01 when running; "the " is dropped first.
      {{{"Safari", {}, std::nullopt, false}}, "the safari", 1.0, "Safari"},
      {{{"Safari", {}, std::nullopt, false}}, "safari", 1.005, std::nullopt},
      {{{"Safari", {}, std::nullopt, true}}, "safari", 1.005, "Safari"},
      {{{"Safari", {}, std::nullopt, true}}, "s", 0.0, std::nullopt},
      // An alias spoken exactly scores 0.97; the built-in ones count as aliases.
      {{{"Foo Bar", {"quux"}, std::nullopt, false}}, "quux", 0.97, "Foo Bar"},
      {{{"Foo Bar", {"quux"}, std::nullopt, false}}, "quux", 0.971, std::nullopt},
      {{{"Visual Studio Code", {}, std::nullopt, false}}, "vscode", 0.97, "Visual Studio Code"},
      {{{"zoom.us", {}, std::nullopt, false}}, "zoom", 0.97, "zoom.us"},
      // Blanks do not count: 0.98.
      {{{"Dropbox", {}, std::nullopt, false}}, "drop box", 0.98, "Dropbox"},
      {{{"Dropbox", {}, std::nullopt, false}}, "drop box", 0.981, std::nullopt},
      // A near miss found only by similarity stays at 0.78 (0.79 running).
      {{{"Spotify", {}, std::nullopt, false}}, "spotfy", VoiceMatcher::fastAppScore, std::nullopt},
      {{{"Spotify", {}, std::nullopt, false}}, "spotfy", VoiceMatcher::smartAppScore, "Spotify"},
      {{{"Spotify", {}, std::nullopt, false}}, "spotfy", 0.78, "Spotify"},
      {{{"Spotify", {}, std::nullopt, false}}, "spotfy", 0.785, std::nullopt},
      {{{"Spotify", {}, std::nullopt, true}}, "spotfy", 0.785, "Spotify"},
      // Within 0.03 of each other and below 0.99: ambiguous (0.98 and 0.97).
      {{{"Alpha", {"gamma"}, std::nullopt, false}, {"Beta", {"gamma"}, std::nullopt, true}},
       "gamma",
       0.5,
       std::nullopt},
      // A near miss decides a tie with a word the query begins: 0.813 against 0.79 running,
      // not against 0.78.
      {{{"Best Spotfy Tools Suite", {}, std::nullopt, false}, {"Spotify", {}, std::nullopt, true}},
       "spotfy",
       VoiceMatcher::fastAppScore,
       std::nullopt},
      {{{"Best Spotfy Tools Suite", {}, std::nullopt, false}, {"Spotify", {}, std::nullopt, false}},
       "spotfy",
       VoiceMatcher::fastAppScore,
       "Best Spotfy Tools Suite"},
      // A name the query begins decides ties of a high least score too: 0.97 against 0.9457.
      {{{"Jotter", {"notes"}, std::nullopt, false}, {"Notes X", {}, std::nullopt, true}},
       "notes",
       0.95,
       std::nullopt},
      {{{"Jotter", {"notes"}, std::nullopt, false}, {"Notes Xyz", {}, std::nullopt, true}},
       "notes",
       0.95,
       "Jotter"},
      // A top score of 0.99 or more is never ambiguous (1.0 and 0.98).
      {{{"Gamma", {}, std::nullopt, false}, {"Beta", {"gamma"}, std::nullopt, true}},
       "gamma",
       0.5,
       "Gamma"},
      // Equal scores keep the index order: running first, then the caller's order.
      {{{"Gamma", {}, std::nullopt, false}, {"Gamma!", {}, std::nullopt, false}},
       "gamma",
       0.5,
       "Gamma"},
      {{{"Gamma", {}, std::nullopt, false}, {"Gamma!", {}, std::nullopt, true}},
       "gamma",
       0.5,
       "Gamma!"},
      // Every word of a longer query begins a word of the name: 0.72, enough only for a low
      // least score.
      {{{"Code", {}, std::nullopt, false}},
       "code code code code",
       VoiceMatcher::smartAppScore,
       "Code"},
      {{{"Code", {}, std::nullopt, false}},
       "code code code code",
       VoiceMatcher::fastAppScore,
       std::nullopt},
      // An alias that normalises to nothing never scores.
      {{{"Alpha", {"?!"}, std::nullopt, false}}, "?!", 0.0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.minimum));
    EXPECT_EQ(resolved(matcherOf(c.apps), c.name, c.minimum), c.expected);
  }
}

TEST(VoiceMatcherTest, SimilarityCountsUserPerceivedCharacters) {
  struct Case {
    const char* a;
    const char* b;
    double expected;
  };
  const std::vector<Case> cases = {
      {"spotfy", "spotify", 1.0 - 1.0 / 7},
      {"", "spotify", 0.0},
      {"spotify", "", 0.0},
      {"", "", 0.0},
      {"abc", "abc", 1.0},
      {"abc", "xyz", 0.0},
      // A decomposed "é" is one character, and the same character as the composed one.
      {"cafe\u0301", "cafe", 0.75},
      {"cafe\u0301", "caf\u00E9", 1.0},
      // A flag is one character of two code points.
      {"a\U0001F1EB\U0001F1F7", "a\U0001F1E9\U0001F1EA", 0.5},
      {"a\U0001F1EB\U0001F1F7", "a", 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_DOUBLE_EQ(VoiceMatcher::similarity(c.a, c.b), c.expected);
  }
}

TEST(VoiceMatcherTest, SiteNames) {
  EXPECT_EQ(VoiceMatcher::siteName("alpha beta dot com"), "alphabeta.com");
  EXPECT_EQ(VoiceMatcher::siteName("example dot co dot uk"), "exampleco.uk");
  EXPECT_EQ(VoiceMatcher::siteName("example dot tv"), "example dot tv");
  EXPECT_EQ(VoiceMatcher::siteName("com"), "com");
}

TEST(VoiceMatcherTest, TablesHoldEveryRow) {
  EXPECT_EQ(VoiceMatcher::curated().size(), 122u);
  EXPECT_EQ(VoiceMatcher::builtinAliases().size(), 11u);
}

// Where a run writes its count: named after the test process, which is the parent of a run.
std::string countFile(const char* name, pid_t testProcess) {
  return testing::TempDir() + "voice-compiled-" + name + "-" + std::to_string(testProcess);
}

// Runs the table on `threads` threads at once from a cold cache of patterns, in a fresh
// process, and writes how many patterns were compiled. Exits 0 when every thread saw what the
// table expects.
[[noreturn]] void matchTableFromColdCache(int threads, const char* name) {
  const std::string path = countFile(name, getppid());
  const VoiceMatcher matcher = fixedMatcher();
  const std::vector<MatchCase>& table = transcriptTable();
  const std::size_t n = table.size();
  std::vector<std::vector<std::optional<VoiceCommand>>> results(
      static_cast<std::size_t>(threads), std::vector<std::optional<VoiceCommand>>(n));
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      // Each thread starts at another row, so that several compile different patterns at once.
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t row = (i + static_cast<std::size_t>(t) * n / 8) % n;
        results[static_cast<std::size_t>(t)][row] = matcher.match(table[row].transcript);
      }
    });
  }
  for (std::thread& thread : running) thread.join();
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) std::_Exit(2);
  std::fprintf(out, "%zu", VoicePatternCache::compiledCount());
  std::fclose(out);
  for (const auto& seen : results) {
    for (std::size_t row = 0; row < n; ++row) {
      if (seen[row] != table[row].expected) std::_Exit(1);
    }
  }
  std::_Exit(0);
}

// From a cold cache: the warm-up compiles every pattern the table needs. Exits 0 when the
// table compiles nothing more.
[[noreturn]] void warmUpThenMatchTable() {
  VoiceMatcher::warmUp();
  const std::size_t warmed = VoicePatternCache::compiledCount();
  const VoiceMatcher matcher = fixedMatcher();
  for (const MatchCase& c : transcriptTable()) (void)matcher.match(c.transcript);
  std::_Exit(VoicePatternCache::compiledCount() == warmed ? 0 : 1);
}

std::size_t readCount(const std::string& path) {
  std::ifstream in(path);
  std::size_t count = 0;
  in >> count;
  return count;
}

// Eight threads match the table at once while the shared cache fills: every one sees what a
// single thread sees, and no pattern is compiled twice (as many compilations as one thread
// makes alone). The warm-up alone compiles them all.
TEST(VoiceMatcherTest, ThreadsMatchAlikeAsTheCacheFills) {
  // Each run re-executes this test alone, so that it meets an empty cache.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string single = countFile("single", getpid());
  const std::string eight = countFile("eight", getpid());
  EXPECT_EXIT(matchTableFromColdCache(1, "single"), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(matchTableFromColdCache(8, "eight"), testing::ExitedWithCode(0), "");
  const std::size_t alone = readCount(single);
  EXPECT_GT(alone, 50u);
  EXPECT_EQ(readCount(eight), alone);
  std::remove(single.c_str());
  std::remove(eight.c_str());
  EXPECT_EXIT(warmUpThenMatchTable(), testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace kelvo
