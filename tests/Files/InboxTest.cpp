/*
 * Checks how dated inbox entries fade with age and are gathered into stacks. Age is counted in
 * calendar days of a time zone, and it decides both an entry's opacity and whether the builder
 * shows it. The builder then groups the remaining entries by a shared client or project label or
 * by source, sorts them newest first and limits the number of stacks. Daylight-saving cases are
 * compared with Python's zoneinfo, so running them needs /usr/bin/python3. The rest covers names,
 * stack ids and the use of keys and entries in hash sets.
 */
#include "Files/Inbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/RecordJson.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

using std::nullopt;

const calendar::TimeZone utcInbox = calendar::TimeZone::utc();
// A fixed number of seconds, which equals one calendar day in UTC but not in a zone on the date
// its clocks change.
constexpr Date day = 86400;
// 2024-05-10 12:00:00 UTC.
constexpr Date now = 1715342400;

// Dereferences the lookup without a check, so `id` must be a zone the platform knows.
calendar::TimeZone zoneInbox(const char* id) {
  return *calendar::TimeZone::named(id);
}

TEST(InboxSource, NamesAndSymbols) {
  struct Case {
    InboxSource source;
    const char* raw;
    const char* plural;
    const char* symbol;
  };
  // Rows must follow the order of allInboxSources, since the loop compares them by index.
  const Case cases[] = {
      {InboxSource::screenshot, "screenshot", "Screenshots", "photo.on.rectangle"},
      {InboxSource::download, "download", "Downloads", "arrow.down.circle"},
      {InboxSource::copy, "copy", "Copies", "doc.on.clipboard"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(allInboxSources[i], c.source);
    EXPECT_EQ(toString(c.source), c.raw);
    EXPECT_EQ(inboxSourceFromString(c.raw), c.source);
    EXPECT_EQ(plural(c.source), c.plural);
    EXPECT_EQ(symbol(c.source), c.symbol);
  }
  // Stored names are case-sensitive; the capitalized form is not accepted.
  EXPECT_EQ(inboxSourceFromString("Screenshot"), nullopt);
  EXPECT_EQ(inboxSourceFromString(""), nullopt);

  EXPECT_EQ(allInboxGroupings[0], InboxGrouping::client);
  EXPECT_EQ(allInboxGroupings[1], InboxGrouping::type);
  EXPECT_EQ(toString(InboxGrouping::client), "client");
  EXPECT_EQ(toString(InboxGrouping::type), "type");
  EXPECT_EQ(title(InboxGrouping::client), "Client or project");
  EXPECT_EQ(title(InboxGrouping::type), "Type");
  EXPECT_EQ(inboxGroupingFromString("type"), InboxGrouping::type);
  EXPECT_EQ(inboxGroupingFromString("Client"), nullopt);
}

TEST(InboxAging, OpacityAndCutoff) {
  struct Case {
    Date of;
    std::int64_t fadeDays;
    // nullopt means the entry is no longer shown, as opposed to being shown very faintly.
    std::optional<double> opacity;
  };
  // Opacity falls evenly from 1.0 today to 0.4 on the last day shown: with a fade of 3, one day
  // costs 0.2, giving 0.8, 0.6 and 0.4. A fade of zero or less leaves today's and later entries at
  // full opacity and drops older ones.
  const Case cases[] = {
      {now, 3, 1.0},
      {now - 1 * day, 3, 0.8},
      {now - 2 * day, 3, 0.6},
      {now - 3 * day, 3, 0.4},
      {now - 4 * day, 3, nullopt},
      {now - 12 * 3600 - 1, 3, 0.8},  // any time yesterday is one day old
      {now + day, 3, 1.0},            // tomorrow: age -1
      {now - 7 * day, 7, 0.4},        // the last day shown is 0.4 whatever the fade
      {now, 0, 1.0},
      {now + 5 * day, 0, 1.0},
      {now - day, 0, nullopt},
      {now, -2, 1.0},
      {now - day, -2, nullopt},
      {std::numeric_limits<double>::quiet_NaN(), 3, 1.0},  // no day: counted as today's
      {std::numeric_limits<double>::infinity(), 3, 1.0},
  };
  for (const Case& c : cases) {
    const auto opacity = InboxAging::opacity(c.of, now, c.fadeDays, utcInbox);
    // Must hold before the value is read: past this line both optionals are filled or both are
    // empty.
    ASSERT_EQ(opacity.has_value(), c.opacity.has_value()) << c.of << " " << c.fadeDays;
    if (c.opacity) {
      // Allows for rounding, as fractions such as 0.8 have no exact binary form.
      EXPECT_DOUBLE_EQ(*opacity, *c.opacity) << c.of << " " << c.fadeDays;
    }
  }

  const Date today = 1715299200;  // 2024-05-10 00:00 UTC
  // The cut-off is a midnight, not `now` minus three times 24 hours, so an entry from early on the
  // last day is still included.
  EXPECT_EQ(InboxAging::cutoff(now, 3, utcInbox), today - 3 * day);
  EXPECT_EQ(InboxAging::cutoff(now, 0, utcInbox), today);
  EXPECT_EQ(InboxAging::cutoff(now, -4, utcInbox), today);
  // Beyond what the calendar steps by: the start of today.
  EXPECT_EQ(InboxAging::cutoff(now, std::numeric_limits<std::int64_t>::max(), utcInbox), today);
  const Date nan = std::numeric_limits<double>::quiet_NaN();
  // NaN is not equal to itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(InboxAging::cutoff(nan, 3, utcInbox)));
}

// Ages and cut-offs around the daylight-saving changes, where a day is 23 or 25 hours long:
// python3's zoneinfo gives the wall dates (run once for the table).
TEST(InboxAging, CalendarDaysAcrossClockChangesMatchZoneinfo) {
  struct Case {
    const char* zone;
    // Written without an offset; the zone of the row decides which instant is meant.
    const char* of;   // local wall times
    const char* now;  //
  };
  const std::vector<Case> cases = {
      {"Europe/Berlin", "2024-03-30T23:30", "2024-03-31T23:20"},  // 22 h 50 min: one day
      {"Europe/Berlin", "2024-03-31T00:30", "2024-04-01T00:10"},
      {"Europe/Berlin", "2024-10-27T00:05", "2024-10-27T23:55"},  // 24 h 50 min: same day
      {"Europe/Berlin", "2024-10-26T23:59", "2024-10-27T00:01"},
      {"Europe/Berlin", "2024-03-25T12:00", "2024-04-02T00:30"},
      {"Europe/Berlin", "2024-10-20T00:00", "2024-10-30T23:59"},
      {"America/New_York", "2024-03-09T23:30", "2024-03-10T23:20"},
      {"America/New_York", "2024-03-10T00:00", "2024-03-10T23:59"},
      {"America/New_York", "2024-11-03T00:05", "2024-11-03T23:55"},
      {"America/New_York", "2024-11-02T22:00", "2024-11-03T01:30"},
      {"America/New_York", "2024-03-05T12:00", "2024-03-15T00:30"},
      {"America/New_York", "2024-11-05T10:00", "2024-11-01T10:00"},  // a later day: negative
  };
  // For each argument, prints the two instants, the age in days and the cut-off for a fade of 3,
  // the same fade passed to `cutoff` below. The age is a difference of wall dates, not of
  // timestamps divided by 86400. The cut-off is built as midnight on the earlier date, so it gets
  // the offset valid on that day.
  std::string script =
      "import sys, datetime, zoneinfo\n"
      "for a in sys.argv[1:]:\n"
      "  z, o, n = a.split(' ')\n"
      "  tz = zoneinfo.ZoneInfo(z)\n"
      "  o = datetime.datetime.fromisoformat(o).replace(tzinfo=tz)\n"
      "  n = datetime.datetime.fromisoformat(n).replace(tzinfo=tz)\n"
      "  c = datetime.datetime.combine(n.date() - datetime.timedelta(days=3), datetime.time(0),\n"
      "                                tzinfo=tz)\n"
      "  print(int(o.timestamp()), int(n.timestamp()), (n.date() - o.date()).days,\n"
      "        int(c.timestamp()))\n";
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  for (const Case& c : cases) {
    // One argument per row, with the parts separated by the blanks the script splits on; the
    // output lines therefore come in table order.
    argv.push_back(std::string(c.zone) + " " + c.of + " " + c.now);
  }
  const test::RunResult run = test::run(argv);
  // Stops here with Python's error text; without its output there is nothing to compare.
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  for (const Case& c : cases) {
    long long of = 0;
    long long at = 0;
    long long age = 0;
    long long cutoff = 0;
    // Stops on short or malformed output, so later rows are not compared with zeros.
    ASSERT_TRUE(lines >> of >> at >> age >> cutoff) << run.out;
    const calendar::TimeZone z = zoneInbox(c.zone);
    EXPECT_EQ(InboxAging::ageInDays(of, at, z), age) << c.zone << " " << c.of << " " << c.now;
    EXPECT_EQ(InboxAging::cutoff(at, 3, z), cutoff) << c.zone << " " << c.now;
    // The builder ages entries the same way: with a fade of one day, exactly those up to one
    // day old are shown.
    const auto stacks = InboxBuilder::stacks({InboxEntry("e", InboxSource::copy, of)},
                                             InboxGrouping::type, at, 1, 5, z);
    // Ages below zero count as shown too: the last row has an age of -4 and still expects one
    // stack.
    EXPECT_EQ(stacks.size(), age <= 1 ? 1u : 0u) << c.zone << " " << c.of << " " << c.now;
  }
}

// Reduces stacks to their ids, in order, so that a failure prints short strings.
std::vector<std::string> ids(const std::vector<InboxStack>& stacks) {
  std::vector<std::string> out;
  for (const InboxStack& stack : stacks) out.push_back(stack.id());
  return out;
}

std::vector<std::string> entryIds(const InboxStack& stack) {
  std::vector<std::string> out;
  for (const InboxEntry& entry : stack.entries) out.push_back(entry.id);
  return out;
}

// Runs the builder at the fixed `now` in UTC. Here the limit comes before the fade, while the
// builder takes the fade first; both are integers, so a swap would compile unnoticed.
std::vector<InboxStack> build(const std::vector<InboxEntry>& entries,
                              InboxGrouping grouping = InboxGrouping::client,
                              std::int64_t limit = 10, std::int64_t fadeDays = 3) {
  return InboxBuilder::stacks(entries, grouping, now, fadeDays, limit, utcInbox);
}

TEST(InboxBuilder, KeepsShownEntriesNewestFirst) {
  using S = InboxSource;
  const std::vector<InboxEntry> entries = {
      InboxEntry("d4", S::copy, now - 4 * day),  // faded out
      InboxEntry("d3", S::copy, now - 3 * day),
      InboxEntry("b", S::copy, now - 60),
      InboxEntry("a", S::copy, now - 60),  // same instant: the smaller id first
      InboxEntry("tomorrow", S::copy, now + day),
      InboxEntry("\u00e9", S::copy, now - 120),   // é composed
      InboxEntry("e\u0301", S::copy, now - 120),  // the same when composed: input order kept
      InboxEntry("f", S::copy, now - 120),
      // Dates the calendar cannot place count as today's, before and after the faded ones.
      InboxEntry("nodate", S::copy, std::numeric_limits<double>::quiet_NaN()),
      InboxEntry("ancient", S::copy, -1e20),
      InboxEntry("d9", S::copy, now - 9 * day),
  };
  const auto stacks = build(entries);
  ASSERT_EQ(stacks.size(), 1u);
  // Grouping is by client, but these entries have no label, so they fall back to a stack for their
  // source.
  EXPECT_EQ(stacks[0].key, InboxStack::Key(InboxStack::Source{S::copy}));
  EXPECT_EQ(stacks[0].title, "Copies");
  // Order is by date, newest first, then by id. Ids are compared in composed form: "e" with a
  // combining accent comes after "f", although its raw bytes would sort before it. -1e20 comes
  // after d3 as the older date, and NaN, which has no order of its own, is placed last.
  EXPECT_EQ(entryIds(stacks[0]), (std::vector<std::string>{"tomorrow", "a", "b", "f", "\u00e9",
                                                           "e\u0301", "d3", "ancient", "nodate"}));
  EXPECT_EQ(stacks[0].newest(), now + day);
  // Eleven entries less d4 and d9, which are past the fade of three days.
  EXPECT_EQ(stacks[0].count(), 9u);

  // A fade of 0 (or less) shows only today's and later entries.
  for (std::int64_t fade : {0, -1}) {
    const auto today = build(entries, InboxGrouping::type, 10, fade);
    ASSERT_EQ(today.size(), 1u);
    // The nine shown above less d3: dates without a calendar day still count as today's.
    EXPECT_EQ(today[0].count(), 8u);
  }
  EXPECT_TRUE(build({}).empty());
}

// The builder shows exactly the entries that have an opacity, whatever the mix of dates.
TEST(InboxBuilder, ShowsWhatHasAnOpacity) {
  const calendar::TimeZone berlin = zoneInbox("Europe/Berlin");
  const Date at = 1711846800;  // 2024-03-31 03:00 CEST, just after the clock change
  // A fixed seed, so the engine gives the same sequence on each run.
  std::mt19937 random(3);
  // From 20 days before to 3 days after, so the dates lie on both sides of the clock change and of
  // the shorter fades, while a fade of 30 covers the whole range.
  std::uniform_real_distribution<double> offset(-20 * day, 3 * day);
  const Date odd[] = {std::numeric_limits<double>::quiet_NaN(), -1e20, 1e20,
                      std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity()};
  for (std::int64_t fade : {-1, 0, 3, 30}) {
    std::vector<InboxEntry> entries;
    for (int i = 0; i < 100; ++i) {
      // The first five entries take the odd dates, the rest random ones cut to whole seconds.
      const Date date = i < 5 ? odd[i] : std::floor(at + offset(random));
      entries.emplace_back(std::to_string(i), InboxSource::copy, date);
    }
    // A multiset, so an entry shown twice would make the comparison fail.
    std::multiset<std::string> expected;
    for (const InboxEntry& entry : entries) {
      if (InboxAging::opacity(entry.date, at, fade, berlin)) expected.insert(entry.id);
    }
    std::multiset<std::string> shown;
    // The entries share one source, so they form a single stack at most and the limit of 5 cannot
    // hide one.
    for (const InboxStack& stack :
         InboxBuilder::stacks(entries, InboxGrouping::type, at, fade, 5, berlin)) {
      for (const InboxEntry& entry : stack.entries) shown.insert(entry.id);
    }
    EXPECT_EQ(shown, expected) << fade;
  }
}

TEST(InboxBuilder, GroupsByClientOrProject) {
  using S = InboxSource;
  struct Case {
    const char* name;
    std::vector<InboxEntry> entries;
    std::vector<std::string> stackIds;
    std::vector<std::string> titles;
  };
  // An entry's label is its client, or its project if the client is missing or blank. Labels are
  // compared trimmed, composed and without regard to case, and one carried by two shown entries
  // gets a stack. Clients and projects are counted together but stacked apart: client "Acme" and
  // project "acme" reach two, which gives client:acme and project:acme. In the row with "Site",
  // the first entry counts for Acme alone, so both labels stay at one and the entries go to their
  // sources.
  const Case cases[] = {
      {"clients differing in case and blanks share a stack, titled by the newest",
       {InboxEntry("1", S::download, now - 10, " Acme "),
        InboxEntry("2", S::copy, now - 20, "acme")},
       {"client:acme"},
       {"Acme"}},
      {"the other way round",
       {InboxEntry("1", S::download, now - 20, " Acme "),
        InboxEntry("2", S::copy, now - 10, "acme")},
       {"client:acme"},
       {"acme"}},
      {"a client hides the project: each label is counted once",
       {InboxEntry("1", S::download, now - 10, "Acme", "Site"),
        InboxEntry("2", S::copy, now - 20, nullopt, "Site")},
       {"source:download", "source:copy"},
       {"Downloads", "Copies"}},
      {"one count for clients and projects",
       {InboxEntry("1", S::download, now - 10, "Acme"),
        InboxEntry("2", S::copy, now - 20, nullopt, "acme")},
       {"client:acme", "project:acme"},
       {"Acme", "acme"}},
      {"a blank client lets the project count",
       {InboxEntry("1", S::download, now - 10, nullopt, "Site"),
        InboxEntry("2", S::copy, now - 20, "  \n", "Site")},
       {"project:site"},
       {"Site"}},
      {"canonically equivalent labels are one",
       {InboxEntry("1", S::download, now - 10, "Caf\u00e9"),
        InboxEntry("2", S::copy, now - 20, "CAFE\u0301")},
       {"client:caf\u00e9"},
       {"Caf\u00e9"}},
      {"a faded entry counts for nobody",
       {InboxEntry("1", S::download, now - 10, "Acme"),
        InboxEntry("2", S::copy, now - 9 * day, "Acme")},
       {"source:download"},
       {"Downloads"}},
      {"stacks with the same newest date: the smaller id first",
       {InboxEntry("1", S::screenshot, now - 10), InboxEntry("2", S::download, now - 10),
        InboxEntry("3", S::copy, now - 10)},
       {"source:copy", "source:download", "source:screenshot"},
       {"Copies", "Downloads", "Screenshots"}},
  };
  for (const Case& c : cases) {
    // Uses the defaults of `build`: grouping by client, at most ten stacks and a fade of three
    // days.
    const auto stacks = build(c.entries);
    EXPECT_EQ(ids(stacks), c.stackIds) << c.name;
    std::vector<std::string> titles;
    for (const InboxStack& stack : stacks) titles.push_back(stack.title);
    EXPECT_EQ(titles, c.titles) << c.name;
  }

  const auto shared = build({InboxEntry("1", S::download, now - 10, "Acme", "x"),
                             InboxEntry("2", S::copy, now - 20, nullopt, "ACME")});
  ASSERT_EQ(shared.size(), 2u);
  // The key holds the lower-cased label, while the title keeps the spelling of the newest entry.
  EXPECT_EQ(shared[0].key, InboxStack::Key(InboxStack::Client{"acme"}));
  EXPECT_EQ(shared[1].key, InboxStack::Key(InboxStack::Project{"acme"}));
  EXPECT_EQ(shared[0].count(), 1u);
}

TEST(InboxBuilder, GroupsByTypeAndLimits) {
  using S = InboxSource;
  // The three labels differ, so none reaches the two entries a label stack needs.
  const std::vector<InboxEntry> entries = {
      InboxEntry("s1", S::screenshot, now - 300, "Acme"),
      InboxEntry("d1", S::download, now - 100),
      InboxEntry("c1", S::copy, now - 200, "Beta"),
      InboxEntry("s2", S::screenshot, now - 50, "Gamma"),
      InboxEntry("c2", S::copy, now - 400),
  };
  const auto byType = build(entries, InboxGrouping::type);
  // Stacks are ordered by their newest entry: s2 is 50 seconds old, d1 100 and c1 200. The older
  // s1 does not hold the screenshots back.
  EXPECT_EQ(ids(byType),
            (std::vector<std::string>{"source:screenshot", "source:download", "source:copy"}));
  EXPECT_EQ(entryIds(byType[0]), (std::vector<std::string>{"s2", "s1"}));
  EXPECT_EQ(entryIds(byType[2]), (std::vector<std::string>{"c1", "c2"}));
  // No label is shared: grouping by client gives the same.
  EXPECT_EQ(build(entries, InboxGrouping::client), byType);

  // The limit applies after sorting, so the stack with the newest entry is the one kept.
  EXPECT_EQ(ids(build(entries, InboxGrouping::type, 1)),
            std::vector<std::string>{"source:screenshot"});
  EXPECT_TRUE(build(entries, InboxGrouping::type, 0).empty());
  EXPECT_TRUE(build(entries, InboxGrouping::type, -1).empty());
  // The largest possible limit must behave as no limit, without overflowing.
  EXPECT_EQ(build(entries, InboxGrouping::type, std::numeric_limits<std::int64_t>::max()), byType);
}

TEST(InboxStack, EmptyStackAndIds) {
  const InboxStack empty{InboxStack::Client{"Acme Corp"}, "Acme", {}};
  // With no entry to take a date from, a fixed early date is returned; the next line pins its
  // value as well.
  EXPECT_EQ(empty.newest(), distantPast);
  EXPECT_EQ(empty.newest(), -62135769600.0);
  EXPECT_EQ(empty.count(), 0u);
  EXPECT_EQ(empty.id(), "client:acme corp");  // lower-cased here too
  // Lower-casing covers letters outside ASCII. The parentheses keep the commas in the braces from
  // splitting the macro's arguments.
  EXPECT_EQ((InboxStack{InboxStack::Project{"\u00c9T\u00c9"}, "", {}}.id()),
            "project:\u00e9t\u00e9");
  EXPECT_EQ((InboxStack{InboxStack::Source{InboxSource::download}, "", {}}.id()),
            "source:download");
}

TEST(InboxStack, KeysAndEntriesKeySets) {
  // The fourth key repeats the first, leaving three. A client and a project with the same text
  // stay different keys.
  const std::unordered_set<InboxStack::Key> keys = {
      InboxStack::Client{"acme"}, InboxStack::Project{"acme"},
      InboxStack::Source{InboxSource::copy}, InboxStack::Client{"acme"}};
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_TRUE(keys.count(InboxStack::Project{"acme"}));
  EXPECT_FALSE(keys.count(InboxStack::Source{InboxSource::download}));

  const InboxEntry entry("1", InboxSource::copy, 0.0, "Acme");
  // 0.0 and -0.0 compare equal, so they must hash alike although their bits differ, and the first
  // two entries become one. The third has "Acme" as its project rather than its client and stays
  // separate.
  std::unordered_set<InboxEntry> entries = {
      entry, InboxEntry("1", InboxSource::copy, -0.0, "Acme"),
      InboxEntry("1", InboxSource::copy, 0.0, nullopt, "Acme")};
  EXPECT_EQ(entries.size(), 2u);
}

}  // namespace
}  // namespace kelvo
