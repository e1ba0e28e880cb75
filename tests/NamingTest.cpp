/*
 * Exercises the steps that turn a screenshot into a file name. Slug and normalize reduce text to
 * lower-case words, render fills a template and fits it to a length cap, and CollisionResolver
 * numbers the name until a path is free, asking a callback instead of the disk. CaptureTime goes
 * the other way and reads a time out of an existing file name.
 */
#include "Naming.h"

#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <set>

namespace kelvo {
namespace {

using calendar::TimeZone;

Date at(const char* iso) {
  return calendar::parseISO8601(iso).value();
}

// An ampersand becomes the word "and", apostrophes vanish without splitting the word, and other
// runs of punctuation or spaces become one hyphen, trimmed at both ends. Japanese drops out
// instead of being folded, so a slug may be empty.
TEST(Slug, FoldsAndJoinsWithHyphens) {
  struct Case {
    const char* text;
    const char* slug;
  } cases[] = {
      {"Rock & Roll: Don't Stop — Café", "rock-and-roll-dont-stop-cafe"},
      {"", ""},
      {"!!!", ""},
      {"日本語", ""},
      {"AT&T", "at-and-t"},
      {"it’s", "its"},
      {"don't", "dont"},
      {"Ｆｕｌｌ　Ｗｉｄｔｈ", "full-width"},
      {"Straße Ärger", "strasse-arger"},
      {"  --Hello--World--  ", "hello-world"},
      {"Invoice #1234 (draft)", "invoice-1234-draft"},
      {"e\u0301te\u0301 日本 2025", "ete-2025"},
  };
  for (const auto& c : cases) EXPECT_EQ(Slug::slugify(c.text), c.slug) << c.text;
}

// Unlike a slug, normalize does not fold accents: "é" is lost, and an "e" with a combining accent
// is lost whole. A run of separators that contains an underscore becomes one underscore, whatever
// the order.
TEST(NameTemplate, NormalizesAndTruncates) {
  struct NormalizeCase {
    const char* text;
    const char* expected;
  } normalizeCases[] = {
      {"Hello World", "hello-world"},
      {"a - _ b", "a_b"},
      {"__a__", "a"},
      {"a_-b", "a_b"},
      {"a-_b", "a_b"},
      {"Café", "caf"},
      {"e\u0301x", "x"},
      {"", ""},
      {"{foo}_x", "foo_x"},
  };
  for (const auto& c : normalizeCases)
    EXPECT_EQ(NameTemplate::normalize(c.text), c.expected) << c.text;

  // A cut goes back to a separator when that keeps enough: the first 15 characters of the first
  // row end in "-s", which leaves "stripe-payout". In the second row going back would leave "ab"
  // out of 10, so the word is split instead. A separator at the new end is trimmed, so "-abc" cut
  // to 1 gives nothing.
  struct TruncateCase {
    const char* text;
    int n;
    const char* expected;
  } truncateCases[] = {
      {"stripe-payout-schedule", 15, "stripe-payout"},
      {"ab-cdefghijkl", 10, "ab-cdefghi"},
      {"abc", 3, "abc"},
      {"abc-", 10, "abc-"},  // fits: returned as it is
      {"abcdef", 0, ""},
      {"abcdef", -4, ""},
      {"", -4, ""},
      {"a-bcdef", 1, "a"},
      {"-abc", 1, ""},
      {"abcd-_efgh", 7, "abcd"},
      {"éé-éééé", 5, "éé"},  // counted in characters, not bytes
  };
  for (const auto& c : truncateCases) {
    EXPECT_EQ(NameTemplate::truncate(c.text, c.n), c.expected) << c.text << " to " << c.n;
  }
}

TEST(NameTemplate, Renders) {
  const TimeZone utc = TimeZone::utc();
  const Date morning = at("2025-03-07T09:05:00Z");
  using O = std::optional<std::string>;
  // The title gives way when space is short. In the first row date, app and two underscores take
  // 25 of 40 characters; the title slug gets 15 and shrinks to "stripe-payout", 38 in total. With
  // a cap of 16 the date and "slack" fill it exactly and the title goes. A name with nothing left
  // becomes "screenshot". INT_MIN and INT_MAX must not overflow the length arithmetic. Placeholder
  // names are case-sensitive, so "{DATE}" is ordinary text.
  struct Case {
    const char* templateText;
    int maxLength;
    O app, title, client;
    Date date;
    const char* zone;
    const char* expected;
  } cases[] = {
      {"",
       40,
       "Google Chrome",
       "Stripe payout schedule for the March batch",
       {},
       morning,
       "UTC",
       "2025-03-07_google-chrome_stripe-payout"},
      {"{date}_{app}_{title}", 40, {}, {}, {}, morning, "UTC", "2025-03-07"},
      {"{client} {date} {time} {title}",
       40,
       {},
       "Invoice #1234 (draft)",
       "Acme Co.",
       morning,
       "UTC",
       "acme-co-2025-03-07-0905-invoice-1234"},
      {"", 16, "Slack", "hello", {}, morning, "UTC", "2025-03-07_slack"},
      {"", 0, "Slack", "hello", {}, morning, "UTC", "screenshot"},
      {"", -5, "Slack", "hello", {}, morning, "UTC", "screenshot"},
      {"", INT_MIN, "Slack", "hello", {}, morning, "UTC", "screenshot"},
      {"", INT_MAX, "Slack", "hello", {}, morning, "UTC", "2025-03-07_slack_hello"},
      {" ", 40, "Slack", "hello", {}, morning, "UTC", "screenshot"},
      {"{date} - _ {app}", 40, "Slack", {}, {}, morning, "UTC", "2025-03-07_slack"},
      {"{date}__{title}", 40, {}, {}, {}, morning, "UTC", "2025-03-07"},
      {"{app}-{date}", 40, "Slack", "ignored title", {}, morning, "UTC", "slack-2025-03-07"},
      {"{title}/{title}", 20, {}, "alpha beta gamma", {}, morning, "UTC", "alpha-beta-gamma"},
      {"{foo}_{date}", 40, {}, {}, {}, morning, "UTC", "foo_2025-03-07"},
      {"{DATE}", 40, {}, {}, {}, morning, "UTC", "date"},
      {"{date} {time}",
       40,
       {},
       {},
       {},
       at("2025-03-06T23:30:00Z"),
       "Europe/Berlin",
       "2025-03-07-0030"},
      {"{app}", 40, "日本語", {}, {}, morning, "UTC", "screenshot"},
  };
  for (const auto& c : cases) {
    NameTemplate t(c.templateText, c.maxLength);
    EXPECT_EQ(t.render(c.date, c.app, c.title, c.client, TimeZone::named(c.zone).value_or(utc)),
              c.expected)
        << "'" << c.templateText << "' cap " << c.maxLength;
  }
  // An empty template is replaced by the default at construction, a blank one is kept and renders
  // to "screenshot" above. A negative cap is stored as given, so render has to cope with it.
  EXPECT_EQ(NameTemplate("", 40).templateText, "{date}_{app}_{title}");
  EXPECT_EQ(NameTemplate(" ", 40).templateText, " ");
  EXPECT_EQ(NameTemplate("{app}", -3).maxLength, -3);
}

TEST(CollisionResolver, NumbersAttemptsAndStopsCounting) {
  struct Case {
    const char* base;
    const char* ext;
    int attempt;
    const char* expected;
  } cases[] = {{"a", "", 1, "a"},
               {"a", "", 0, "a"},
               {"a", "png", -3, "a.png"},
               {"name", "png", 2, "name-2.png"},
               {"name", "png", 3, "name-3.png"},
               {"name", "", 12, "name-12"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CollisionResolver::fileName(c.base, c.ext, c.attempt), c.expected);
  }

  // availableURL treats the optional path as free although the callback reports it taken, so a
  // file can keep the name it has. Dots and doubled slashes are resolved before comparing.
  std::set<std::string> taken = {"/d/name.png", "/d/name-2.png"};
  auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
  EXPECT_EQ(CollisionResolver::availableURL("/d", "name", "png", std::nullopt, exists),
            "/d/name-3.png");
  EXPECT_EQ(
      CollisionResolver::availableURL("/d/", "name", "png", std::string("/d/name.png"), exists),
      "/d/name.png");
  EXPECT_EQ(CollisionResolver::availableURL("/d", "name", "png",
                                            std::string("/d/./x/../name-2.png"), exists),
            "/d/name-2.png");
  // A trailing "/" names the same entry.
  EXPECT_EQ(
      CollisionResolver::availableURL("/d", "name", "png", std::string("/d//name-2.png/"), exists),
      "/d/name-2.png");
  // Paths compare exactly: another letter case is another file.
  EXPECT_EQ(
      CollisionResolver::availableURL("/d", "name", "png", std::string("/d/Name.png"), exists),
      "/d/name-3.png");

  // A folder where every numbered name is taken: a bounded search, then a random suffix.
  auto randomName = [](const std::string& p) {
    // The 8 characters of "/d/name-", 8 hex digits and ".png" make 20, and the first character
    // that is no hex digit must be the dot at index 16.
    return p.size() == 20 && p.compare(0, 8, "/d/name-") == 0 &&
           p.find_first_not_of("0123456789abcdef", 8) == 16 && p.compare(16, 4, ".png") == 0;
  };
  int calls = 0;
  std::string found =
      CollisionResolver::availableURL("/d", "name", "png", std::nullopt, [&](const std::string& p) {
        ++calls;
        return !randomName(p);
      });
  EXPECT_TRUE(randomName(found)) << found;
  EXPECT_EQ(calls, CollisionResolver::maxAttempts + 1);
  calls = 0;
  // Here random names are reported taken as well; the search still ends within a bound and returns
  // one.
  found = CollisionResolver::availableURL("/d", "name", "", std::nullopt, [&](const std::string&) {
    ++calls;
    return true;
  });
  EXPECT_TRUE(std::regex_match(found, std::regex("/d/name-[0-9a-f]{8}"))) << found;
  EXPECT_LT(calls, CollisionResolver::maxAttempts + 100);
}

TEST(CaptureTime, ReadsTheSystemsScreenshotNames) {
  // 12 AM is hour 0 and 12 PM stays 12; without a marker the hour is read as 24-hour time. In the
  // roll-over row month 13 of 2025 is January 2026, its day 40 is 9 February, and hour 25 makes
  // that 10 February at 01:00. Berlin is two hours ahead of UTC in July, so 10.00 there gives
  // 08:00.
  struct Case {
    const char* name;
    const char* zone;
    const char* expected;  // ISO 8601 in UTC, or null for nothing
  } cases[] = {
      {"Screenshot 2025-01-02 at 12.30.00 AM.png", "UTC", "2025-01-02T00:30:00Z"},
      {"Screenshot 2025-01-02 at 12.30.00 PM.png", "UTC", "2025-01-02T12:30:00Z"},
      {"Screenshot 2025-01-02 at 1.05.09 p.m..png", "UTC", "2025-01-02T13:05:09Z"},
      {"Screenshot 2025-01-02 at 15.04.05.png", "UTC", "2025-01-02T15:04:05Z"},
      {"Screenshot 2025-01-02 at 9.00.00 (2).png", "UTC", "2025-01-02T09:00:00Z"},
      {"Screenshot 2025-01-02 at 3.04.05\u202FPM.png", "UTC", "2025-01-02T15:04:05Z"},
      {"Screenshot 2025-01-02 at 3.04.05\u00A0pm.png", "UTC", "2025-01-02T15:04:05Z"},
      {"Screen Shot 2025-01-02 at 3.04.05 am", "UTC", "2025-01-02T03:04:05Z"},
      {"Screenshot 2025-01-02 at 3.04.05PM", "UTC", "2025-01-02T15:04:05Z"},
      {"x 2025-07-01 at 10.00.00 y", "Europe/Berlin", "2025-07-01T08:00:00Z"},
      {"2025-13-40 at 25.00.00", "UTC", "2026-02-10T01:00:00Z"},  // rolls over, unchecked
      {"2025-1-2 at 9.00.00", "UTC", nullptr},
      {"Screenshot 2025-01-02 At 3.04.05 PM", "UTC", nullptr},
      {"Screenshot 2025-01-02 at 3.04 PM", "UTC", nullptr},
      {"\u0662\u0660\u0662\u0665-01-02 at 1.00.00", "UTC", nullptr},  // not ASCII digits
      {"", "UTC", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = CaptureTime::parse(c.name, TimeZone::named(c.zone).value());
    if (c.expected == nullptr) {
      EXPECT_EQ(parsed, std::nullopt) << c.name;
    } else {
      EXPECT_EQ(parsed, calendar::parseISO8601(c.expected)) << c.name;
    }
  }
}

}  // namespace
}  // namespace kelvo
