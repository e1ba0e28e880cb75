/*
 * Builds a made-up event history that depends only on the arguments: the same moment, calendar,
 * day count and home give the same events. The entry point walks the days from oldest to newest,
 * picks the weekend or weekday table for each one, and has a helper expand the table's rows into
 * events appended to one shared list. Nothing sorts that list, so its time order rests on the
 * order of the days and of the rows within each table. The two display sets supply the texts of
 * the display events, which the tables leave empty.
 */
#include "Context/ContextSeed.h"

#include <algorithm>
#include <optional>
#include <string>

#include "Platform/Files.h"

namespace kelvo::ContextSeed {
namespace {

using Kind = ContextEvent::Kind;

// Marks rows whose event needs a value that a constant table cannot hold: the path built from the
// caller's home, or texts computed from a display set.
enum class Extra { none, projectPath, deskDisplays, laptopDisplays };

// One row of a schedule: a time (or a run every 20 minutes from it) and the event.
struct Row {
  int hour;
  // Start on the calendar's clock. Later events of a run are counted from here, and minutes past
  // 59 carry into the hour.
  int minute;
  int runLength;  // events of the run, 1 for a single event
  Kind kind;
  // Null only in the display rows, where `extra` makes the append step fill in both subject and
  // detail.
  const char* subject;
  const char* detail;  // null: absent
  // Copied to the event as it stands; nullopt means the event carries no value, which is different
  // from 0.
  std::optional<double> value;
  const char* context;  // null: absent
  Extra extra = Extra::none;
  // The last two fields have defaults so that most rows can end at `context`. Rows are filled by
  // position, so one that sets this flag must spell out `Extra::none` first.
  bool tuesdayThursday = false;
};

// clang-format off
const Row kWeekend[] = {
    {10, 25, 1, Kind::wake, "wake", nullptr, std::nullopt, nullptr},
    {10, 25, 1, Kind::displays, nullptr, nullptr, 0, nullptr, Extra::laptopDisplays},
    {10, 26, 1, Kind::network, "wifi:Blue Bottle", "Blue Bottle", std::nullopt, nullptr},
    {10, 26, 1, Kind::power, "battery", nullptr, 80, nullptr},
    {10, 30, 1, Kind::appActivated, "com.apple.Safari", "Safari", std::nullopt, nullptr},
    {10, 30, 6, Kind::window, "com.apple.Safari", "Weekend reading", std::nullopt, nullptr},
    {12, 40, 1, Kind::sleep, "sleep", nullptr, std::nullopt, nullptr},
    {21, 50, 1, Kind::wake, "wake", nullptr, std::nullopt, nullptr},
    {21, 50, 1, Kind::network, "wifi:Home-WiFi", "Home-WiFi", std::nullopt, nullptr},
    {21, 52, 1, Kind::appActivated, "com.apple.Safari", "Safari", std::nullopt, nullptr},
    {21, 52, 3, Kind::window, "com.apple.Safari", "Recipes", std::nullopt, nullptr},
    {22, 41, 1, Kind::sleep, "sleep", nullptr, std::nullopt, nullptr},
};

// Rows must stay in time order, and a run must not pass the start of the row after it. The run of
// 7 from 9:50 ends at 11:50, before the Terminal row at 12:00; an eighth event would fall at 12:10
// and land ahead of it in the list.
const Row kWeekday[] = {
    {8, 50, 1, Kind::wake, "wake", nullptr, std::nullopt, nullptr},
    {8, 50, 1, Kind::displays, nullptr, nullptr, 1, nullptr, Extra::deskDisplays},
    {8, 50, 1, Kind::network, "wifi:Home-WiFi", "Home-WiFi", std::nullopt, nullptr},
    {8, 50, 1, Kind::power, "ac", nullptr, 100, nullptr},
    {8, 55, 1, Kind::appActivated, "com.tinyspeck.slackmacgap", "Slack", std::nullopt, nullptr},
    {8, 56, 1, Kind::action, "window.right-half:com.tinyspeck.slackmacgap", "Slack on the right half", std::nullopt, "place:desk"},
    {8, 57, 1, Kind::window, "com.tinyspeck.slackmacgap", "general - Acme", std::nullopt, nullptr},
    {9, 30, 1, Kind::calendar, "standup", "Standup", std::nullopt, nullptr},
    {9, 30, 1, Kind::appActivated, "us.zoom.xos", "Zoom", std::nullopt, nullptr},
    {9, 30, 1, Kind::call, "start", "Zoom", std::nullopt, nullptr},
    {9, 31, 1, Kind::action, "audio.app-volume:com.spotify.client:30", "Spotify at 30%", std::nullopt, "call,place:desk"},
    {9, 45, 1, Kind::call, "end", "Zoom", std::nullopt, nullptr},
    {9, 50, 1, Kind::appActivated, "com.apple.dt.Xcode", "Xcode", std::nullopt, nullptr},
    {9, 50, 7, Kind::window, "com.apple.dt.Xcode", "Kelvo \u2014 CommandBarModel.src", std::nullopt, nullptr, Extra::projectPath},
    {12, 0, 1, Kind::appActivated, "com.apple.Terminal", "Terminal", std::nullopt, nullptr},
    {12, 0, 2, Kind::window, "com.apple.Terminal", "kelvo \u2014 -zsh \u2014 120\u00d740", std::nullopt, nullptr},
    {12, 30, 1, Kind::appActivated, "com.apple.Safari", "Safari", std::nullopt, nullptr},
    {12, 30, 3, Kind::window, "com.apple.Safari", "Apple Developer Documentation", std::nullopt, nullptr},
    {13, 30, 1, Kind::appActivated, "com.apple.dt.Xcode", "Xcode", std::nullopt, nullptr},
    {13, 30, 2, Kind::window, "com.apple.dt.Xcode", "Kelvo \u2014 ContextEngine.src", std::nullopt, nullptr, Extra::projectPath},
    {14, 10, 1, Kind::capture, "com.apple.dt.Xcode", nullptr, std::nullopt, "place:desk,project:kelvo"},
    {14, 11, 1, Kind::action, "blur-share", "Blur & share", std::nullopt, "place:desk,project:kelvo"},
    {14, 15, 1, Kind::appActivated, "com.apple.dt.Xcode", "Xcode", std::nullopt, nullptr},
    {14, 15, 3, Kind::window, "com.apple.dt.Xcode", "Kelvo \u2014 ContextEngine.src", std::nullopt, nullptr, Extra::projectPath},
    {15, 0, 1, Kind::appActivated, "com.microsoft.VSCode", "Code", std::nullopt, nullptr, Extra::none, true},
    {15, 0, 5, Kind::window, "com.microsoft.VSCode", "index.ts \u2014 shop-web \u2014 Visual Studio Code", std::nullopt, nullptr, Extra::none, true},
    {16, 30, 1, Kind::appActivated, "com.apple.dt.Xcode", "Xcode", std::nullopt, nullptr},
    {16, 30, 4, Kind::window, "com.apple.dt.Xcode", "Kelvo \u2014 Notch.src", std::nullopt, nullptr, Extra::projectPath},
    {17, 30, 1, Kind::copy, "com.apple.dt.Xcode", "code", std::nullopt, "place:desk,project:kelvo"},
    {18, 0, 1, Kind::sleep, "sleep", nullptr, std::nullopt, nullptr},
    {21, 40, 1, Kind::wake, "wake", nullptr, std::nullopt, nullptr},
    {21, 40, 1, Kind::displays, nullptr, nullptr, 0, nullptr, Extra::laptopDisplays},
    {21, 40, 1, Kind::power, "battery", nullptr, 70, nullptr},
    {21, 42, 1, Kind::appActivated, "com.apple.Safari", "Safari", std::nullopt, nullptr},
    {21, 42, 3, Kind::window, "com.apple.Safari", "News", std::nullopt, nullptr},
    {22, 31, 1, Kind::sleep, "sleep", nullptr, std::nullopt, nullptr},
};
// clang-format on

std::string projectPath(std::string_view home) {
  // A home given with one or more trailing separators joins with exactly one.
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  // The loop above keeps the last character, so a home of "/" arrives here as "/" and not as an
  // empty text.
  return files::join(home, "code/kelvo");
}

// Expands each row into `runLength` events on the given day and adds them to the end of `out`,
// leaving what earlier days put there untouched.
template <std::size_t N>
void append(const Row (&rows)[N], Date day, int weekday, const calendar::Calendar& cal,
            const std::string& path, std::vector<ContextEvent>& out) {
  // Day numbers count from Sunday as 1, so 3 is Tuesday and 5 is Thursday. On other weekdays the
  // flagged rows drop out, leaving a gap between 14:55 and 16:30.
  const bool tuesdayOrThursday = weekday == 3 || weekday == 5;
  for (const Row& row : rows) {
    if (row.tuesdayThursday && !tuesdayOrThursday) continue;
    for (int i = 0; i < row.runLength; ++i) {
      // Counted in minutes since midnight and split again on the next line: the fourth event of
      // the 9:50 run is 590 + 60 = 650, which gives 10:50.
      const int minutes = row.hour * 60 + row.minute + 20 * i;
      auto time = cal.date(day, minutes / 60, minutes % 60, 0);
      // A time the calendar cannot give costs only that one event; the rest of the run still
      // follows.
      if (!time) continue;
      ContextEvent event;
      event.time = *time;
      event.kind = row.kind;
      // The check matters because a std::string must not be made from a null pointer; without a
      // text the field keeps its default.
      if (row.subject) event.subject = row.subject;
      if (row.detail) event.detail = row.detail;
      event.value = row.value;
      if (row.context) event.context = row.context;
      // Runs after the plain fields are set, so what it assigns replaces anything the row gave for
      // the same field.
      switch (row.extra) {
        case Extra::projectPath:
          event.path = path;
          break;
        case Extra::deskDisplays:
          event.subject = desk().signature();
          event.detail = desk().summary();
          break;
        case Extra::laptopDisplays:
          event.subject = laptop().signature();
          event.detail = laptop().summary();
          break;
        case Extra::none:
          break;
      }
      out.push_back(std::move(event));
    }
  }
}

}  // namespace

// Built on the first call, so no start-up order between source files matters, and the returned
// reference stays valid while the program runs.
const DisplaySet& desk() {
  static const DisplaySet set = DisplaySet::of({"builtin", "LG UltraFine#5b1c"});
  return set;
}

const DisplaySet& laptop() {
  static const DisplaySet set = DisplaySet::of({"builtin"});
  return set;
}

std::vector<ContextEvent> demo(Date now, const calendar::Calendar& calendar, std::int64_t days,
                               std::string_view home) {
  std::vector<ContextEvent> out;
  if (days < 1) return out;
  // No calendar computes a day further back than about 2.7 million years.
  constexpr std::int64_t kFarthest = 1'000'000'000;
  const std::string path = projectPath(home);
  // Counting down to 1 puts the oldest day first and leaves out the day of `now`: 3 days visit
  // offsets -3, -2 and -1.
  for (std::int64_t back = std::min(days, kFarthest); back >= 1; --back) {
    auto day = calendar.startOfDay(now, -back);
    if (!day) continue;
    const int weekday = calendar.weekdayNumber(*day);
    // If the calendar cannot tell whether the day is a weekend, the day gets the weekday schedule.
    if (calendar.isWeekend(*day).value_or(false)) {
      append(kWeekend, *day, weekday, calendar, path, out);
    } else {
      append(kWeekday, *day, weekday, calendar, path, out);
    }
  }
  return out;
}

}  // namespace kelvo::ContextSeed
