/*
 * Exercises the context rules by feeding them tables of inputs and comparing whole results:
 * exclusion rules and their migration, offers and confidence, input profiles, place workspaces,
 * mode volume and ducking, keep-awake reasons, agent ranking, urgency and project activity. Most
 * tests loop over local case tables and append the case name or input to the assertion, so a
 * failing row identifies itself. Times are fixed numbers passed in as arguments, so no expectation
 * depends on the clock. The mixed-script name list and its two expected orders are shared by the
 * excluded-app listing and the profile merge, which must sort alike. Small builder functions fill
 * in profiles, signals and facts with fixed values, leaving each test to set only what matters to
 * it.
 */
#include "Context/ContextWiring.h"

#include "Context/ContextSuggestions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using std::nullopt;
// The two ends of the signed 64-bit range are passed in as counts to show that adding, subtracting
// and summing stop at the edge instead of overflowing, which would be undefined behaviour.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// ---- Exclusion migration and folder rules -----------------------------------------------------

TEST(ExclusionMigrationTest, PlansRulesFromAnOldList) {
  using Plan = ExclusionMigration::Plan;
  struct Case {
    const char* name;
    // An absent list and an empty one mean different things. Absent plans nothing, whatever the
    // defaults are; empty means every default was removed, so defaults {"B", "A"} turn into allow
    // rules for "A" and "B".
    std::optional<std::vector<std::string>> legacy;
    std::set<std::string> defaults;
    Plan expected;
  } cases[] = {
      {"legacy absent", nullopt, {"A"}, {}},
      {"legacy empty", std::vector<std::string>{}, {"B", "A"}, {{}, {"A", "B"}}},
      {"same app in other case and blanks",
       std::vector<std::string>{" com.x.App ", "COM.X.APP", ""},
       {"com.x.app"},
       {}},
      {"added and removed",
       std::vector<std::string>{"\tcom.New.App\n", "com.d.one", "com.NEW.app", " "},
       {"com.d.one", "com.d.Two", "com.d.three"},
       {{"com.New.App"}, {"com.d.Two", "com.d.three"}}},
  };
  for (const auto& c : cases) {
    // Entries are trimmed, blank ones dropped, and ids compared without regard to case. In the
    // last row "com.New.App" and "com.NEW.app" collapse to the first spelling and become one
    // exclude; "com.d.one" is in both lists and needs no rule; the two defaults missing from the
    // old list become allows.
    Plan plan = ExclusionMigration::plan(c.legacy, c.defaults);
    EXPECT_EQ(plan, c.expected) << c.name;
    // The emptiness check is compared with both lists, because a plan holding only allows, as in
    // the "legacy empty" row, still has work to do.
    EXPECT_EQ(plan.isEmpty(), c.expected.exclude.empty() && c.expected.allow.empty()) << c.name;
  }
}

TEST(AppRulesFolderTest, KeepsDocumentsOfExcludedFoldersOut) {
  AppRules everywhere;
  // The folder is given with a trailing slash here and without one in other rule sets; both must
  // cover the folder itself as well as what lies below it.
  everywhere.exclude("/Users/a/Clients/", nullopt, nullopt, 1);
  AppRules scoped;
  scoped.exclude("/Users/a/Clients/", "context", nullopt, 1);
  AppRules messy;  // the folder itself written loosely
  messy.exclude("/Users//a/./Clients/../Clients", nullopt, nullopt, 1);
  AppRules root;
  // The root needs its own rows because it already ends in a slash: a plain "folder plus slash"
  // prefix test would look for "//" and miss "/etc/hosts".
  root.exclude("/", nullopt, nullopt, 1);
  AppRules allowed;  // the app let back into the scope, the folder kept out
  // "com.app" is excluded from "shots" by default, so the later include at time 2 is what lets it
  // back in. That allowance also outweighs the folder rule inside "shots", yet not in "context",
  // and not for a document that comes without an app.
  allowed.registerScope({"shots", "Shots", false, {{"com.app", "default"}}});
  allowed.exclude("/Users/a/Clients", nullopt, nullopt, 1);
  allowed.include("com.app", "shots", 2);

  struct Case {
    const char* name;
    // This is a reference, so the rule sets above have to outlive the table.
    const AppRules& rules;
    std::optional<std::string> app;
    // Paths are normalised as text before matching, and matching stops at segment boundaries.
    // "/Users/a/Clients/../Other/x" becomes "/Users/a/Other/x" and is free, while
    // "/Users/a/ClientsOld/x" shares only a string prefix and is free too. Surplus ".." at the top
    // stays at the root. Relative, empty and "~" paths match no folder, and unlike app ids, folder
    // names are compared with their case.
    std::optional<std::string> path;
    std::optional<std::string> scope;
    bool excluded;
  } cases[] = {
      {"the folder itself", everywhere, "com.app", "/Users/a/Clients", "context", true},
      {"below it", everywhere, "com.app", "/Users/a/Clients/x/y.txt", "shots", true},
      {"no scope", everywhere, nullopt, "/Users/a/Clients/x", nullopt, true},
      {"no app", everywhere, nullopt, "/Users/a/Clients/x", "shots", true},
      {"trailing slash", everywhere, "com.app", "/Users/a/Clients/", "context", true},
      {"a sibling with a longer name", everywhere, "com.app", "/Users/a/ClientsOld/x", "context",
       false},
      {"the parent", everywhere, "com.app", "/Users/a", "context", false},
      {"dot-dot back into it", everywhere, "com.app", "/Users/a/Clients/../Clients/x", "context",
       true},
      {"doubled slash", everywhere, "com.app", "/Users/a//Clients/x", "context", true},
      {"dot segment", everywhere, "com.app", "/Users/./a/Clients/x", "context", true},
      {"dot-dot out of it", everywhere, "com.app", "/Users/a/Clients/../Other/x", "context", false},
      {"dot-dot above the root", everywhere, "com.app", "/../../Users/a/Clients/x", "context",
       true},
      {"case differs", everywhere, "com.app", "/users/a/clients/x", "context", false},
      {"relative path", everywhere, "com.app", "Users/a/Clients/x", "context", false},
      {"tilde is not expanded", everywhere, "com.app", "~/Clients/x", "context", false},
      {"empty path", everywhere, "com.app", "", "context", false},
      {"no path", everywhere, "com.app", nullopt, "context", false},
      {"scoped rule, its scope", scoped, "com.app", "/Users/a/Clients/x", "context", true},
      {"scoped rule, no scope", scoped, "com.app", "/Users/a/Clients/x", nullopt, false},
      {"scoped rule, another scope", scoped, "com.app", "/Users/a/Clients/x", "shots", false},
      {"loosely written folder", messy, "com.app", "/Users/a/Clients/x", "shots", true},
      {"loosely written folder, sibling", messy, "com.app", "/Users/a/ClientsOld", "shots", false},
      {"the root covers everything", root, "com.app", "/etc/hosts", "shots", true},
      {"the root, relative path", root, "com.app", "etc/hosts", "shots", false},
      {"allowed app in its scope", allowed, "com.app", "/Users/a/Clients/x", "shots", false},
      {"allowed app, other scope", allowed, "com.app", "/Users/a/Clients/x", "context", true},
      {"allowed scope, no app", allowed, nullopt, "/Users/a/Clients/x", "shots", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rules.isExcluded(c.app, c.path, c.scope), c.excluded) << c.name;
  }

  // An app excluded by its own rule is excluded whatever the path.
  AppRules app;
  // The rule names neither a folder nor a scope, so it has to hold for a path no folder rule
  // mentions.
  app.exclude("com.app", nullopt, nullopt, 1);
  EXPECT_TRUE(app.isExcluded("com.app", std::optional<std::string>("/tmp/x"), "context"));
}

// The order of Node's Intl.Collator(locale, {sensitivity: "accent"}) with ties broken by
// code point.
const std::vector<std::string> kMixed = {
    "Zebra",          "zebra",          "Äpfel",           "apfel", "Öl",  "ol",   "Ølberg",
    "Éclair",         "eclair",         "ECLAIR",          "Åsa",   "ask", "Ödla", "z",
    "com.Apple.Mail", "com.apple.mail", "/Users/a/Clients"};
// Names differing only in case tie in the collator, and code points then put capitals first:
// "Zebra" (Z is 0x5A) comes before "zebra" (z is 0x7A). Accents do count as a difference, so "ol"
// precedes "Öl" without any tie-break.
const std::vector<std::string> kEnglishOrder = {"/Users/a/Clients",
                                                "apfel",
                                                "Äpfel",
                                                "Åsa",
                                                "ask",
                                                "com.Apple.Mail",
                                                "com.apple.mail",
                                                "ECLAIR",
                                                "eclair",
                                                "Éclair",
                                                "Ödla",
                                                "ol",
                                                "Öl",
                                                "Ølberg",
                                                "z",
                                                "Zebra",
                                                "zebra"};
// In Swedish, Å, Ä and Ö are letters of their own after z, with Ø sorted alongside Ö. "Äpfel"
// therefore moves from next to "apfel" to behind "zebra", which shows that the locale argument
// really reaches the collator.
const std::vector<std::string> kSwedishOrder = {"/Users/a/Clients",
                                                "apfel",
                                                "ask",
                                                "com.Apple.Mail",
                                                "com.apple.mail",
                                                "ECLAIR",
                                                "eclair",
                                                "Éclair",
                                                "ol",
                                                "z",
                                                "Zebra",
                                                "zebra",
                                                "Åsa",
                                                "Äpfel",
                                                "Ödla",
                                                "Öl",
                                                "Ølberg"};

TEST(AppRulesFolderTest, ListsExcludedAppsInLocalOrder) {
  AppRules rules;
  ExclusionScope scope{"shots", "Shots", true, {}};
  for (std::size_t i = 0; i < kMixed.size(); ++i) {
    // Half as rules (some for everywhere), half as defaults; one default twice over.
    if (i % 2 == 0) {
      // Even indexes become rules: index 0 ("Zebra") is limited to "shots", index 2 ("Äpfel")
      // applies everywhere, index 4 is limited again, and so on. Odd indexes become defaults of
      // the scope. The listing must merge all three sources before it sorts.
      rules.exclude(kMixed[i], i % 4 == 0 ? std::optional<std::string>("shots") : nullopt, nullopt,
                    1);
    } else {
      scope.defaults[kMixed[i]] = "default";
    }
  }
  // "Zebra" is now both a rule and a default but may appear only once. "zebra" remains a separate
  // entry, since the listing keeps spellings that differ in case.
  scope.defaults["Zebra"] = "also a rule";
  scope.defaults["com.allowed"] = "let back in";
  rules.registerScope(scope);
  rules.include("com.allowed", "shots", 2);
  // An exclusion belonging to another scope must not leak into the "shots" listing, so this id is
  // in neither expected order.
  rules.exclude("com.other-scope", "context", nullopt, 3);
  rules.exclude("com.bitwarden.desktop", "shots", nullopt, 4);
  rules.include("com.bitwarden.desktop", "shots", 5);  // watched only: not listed

  EXPECT_EQ(rules.excludedApps("shots", "en"), kEnglishOrder);
  EXPECT_EQ(rules.excludedApps("shots", "sv"), kSwedishOrder);

  AppRules small;
  small.registerScope({"s", "S", false, {{"com.b.Two", "x"}, {"com.a.one", "y"}}});
  small.include("com.a.one", "s", 1);
  small.exclude("COM.C.three", nullopt, nullopt, 2);
  // "com.a.one" is missing because the include overrides its default. The collator ignores case,
  // so "com.b.Two" precedes "COM.C.three", although plain code point order would put the capitals
  // first.
  EXPECT_EQ(small.excludedApps("s", "en"), (std::vector<std::string>{"com.b.Two", "COM.C.three"}));
  // An app in by an allowing rule but out everywhere is still listed.
  small.exclude("com.a.one", nullopt, nullopt, 3);
  EXPECT_EQ(small.excludedApps("s", "en"),
            (std::vector<std::string>{"com.a.one", "com.b.Two", "COM.C.three"}));
  // A scope that was never registered has no defaults, so "com.b.Two" drops out and only the two
  // apps excluded everywhere are left.
  EXPECT_EQ(small.excludedApps("unregistered", "en"),
            (std::vector<std::string>{"com.a.one", "COM.C.three"}));
}

// ---- Offers and confidence --------------------------------------------------------------------

TEST(OffersTest, OffersEachFeatureOnce) {
  FeatureOffers offers;
  EXPECT_TRUE(offers.shouldOffer("dock", false));
  // A true second argument is enough to hold the offer back, even though "dock" has not been
  // marked yet.
  EXPECT_FALSE(offers.shouldOffer("dock", true));
  offers.markOffered("dock");
  // Marking twice must leave a single entry; the JSON below would otherwise list "dock" two times.
  offers.markOffered("dock");
  EXPECT_FALSE(offers.shouldOffer("dock", false));
  EXPECT_TRUE(offers.shouldOffer("clips", false));
  offers.markOffered("b");
  // The output is sorted rather than kept in marking order: "b" was marked last and is written
  // first. Equal states therefore give equal text.
  EXPECT_EQ(toJSON(offers), R"({"offered":["b","dock"]})");
  // Reading tolerates an unknown key and folds the repeated "dock" into one entry, but a
  // non-string element or a missing "offered" key makes the whole read fail, as the next two lines
  // check.
  EXPECT_EQ(featureOffersFromJSON(R"({"offered":["dock","b","dock"],"x":1})").value, offers);
  EXPECT_FALSE(featureOffersFromJSON(R"({"offered":[1]})"));
  EXPECT_FALSE(featureOffersFromJSON(R"({})"));
}

// An offer is due at the moment the number of recent pastes equals the threshold, here 3. Two are
// too few, and four give nothing, so repeated pasting does not bring the same offer back after the
// third time.
TEST(OffersTest, EarnsAPasteOfferAtTheThreshold) {
  const Date now = 1'800'000'000;
  const std::string text = "  repeated text\n";
  auto ledger = [&](std::vector<Date> times) {
    PasteHabits habits;
    // The entry is stored under the fingerprint, the same key the lookup derives from the text.
    // The value 42 is arbitrary and has to come back unchanged in the suggestion.
    habits.entries[PasteHabits::fingerprint(text)] = {42, std::move(times)};
    return habits;
  };
  const Date day = 86400;
  struct Case {
    const char* name;
    // Only times from the last seven days count, with the boundary included: now - 7 * day is in,
    // now - 8 * day is out. Times later than now count as recent too.
    std::vector<Date> times;
    std::set<std::string> dismissed;
    bool offered;
  } cases[] = {
      {"three recent", {now - day, now - 60, now}, {}, true},
      {"four recent", {now - 3 * day, now - day, now - 60, now}, {}, false},
      {"three recent, two old", {now - 9 * day, now - 8 * day, now - day, now - 60, now}, {}, true},
      {"exactly a week back counts", {now - 7 * day, now - 60, now}, {}, true},
      {"a future paste counts", {now - 60, now, now + day}, {}, true},
      {"two recent", {now - 60, now}, {}, false},
      {"dismissed", {now - day, now - 60, now}, {PasteHabits::fingerprint(text)}, false},
  };
  for (const auto& c : cases) {
    auto offer = PasteOffers::justEarned(ledger(c.times), text, now, c.dismissed, 3);
    EXPECT_EQ(offer.has_value(), c.offered) << c.name;
    if (offer) {
      // The last field is the number of recent pastes, not the length of the ledger: the row with
      // five times, two of them older than a week, still has to report 3.
      EXPECT_EQ(*offer, (PasteHabits::Suggestion{PasteHabits::fingerprint(text), 42, 3})) << c.name;
    }
  }
  // A text that has no entry in the ledger yields no offer.
  EXPECT_FALSE(PasteOffers::justEarned(PasteHabits{}, text, now, {}, 3));
}

// Trimming comes before hashing, so copies of a text that differ only in the blanks around it
// share one ledger entry. Blanks inside the text stay and do affect the hash.
TEST(OffersTest, FingerprintsTrimmedTexts) {
  // Expected: Python's format(fnv1a64(t.strip(" \t\n\r\v\f").encode()), "x").
  EXPECT_EQ(PasteHabits::fingerprint(" \t hello world \n"), "779a65e7023cd2e7");
  EXPECT_EQ(PasteHabits::fingerprint("abc"), "e71fa2190541574b");
  EXPECT_EQ(PasteHabits::fingerprint("copy me"), "2c7060ec74833042");
  // Blanks of every script are trimmed, not only ASCII ones.
  EXPECT_EQ(PasteHabits::fingerprint("\u00a0\u3000copy me\u3000\u00a0"), "2c7060ec74833042");
}

TEST(OffersTest, CalibratesConfidence) {
  // Confidence starts at 0.6 and gains 0.04 for each paste above five, up to 0.8: seven pastes
  // give 0.6 + 2 × 0.04 = 0.68, and ten reach the cap. With the smallest count, subtracting five
  // before clamping would overflow.
  struct Case {
    std::int64_t count;
    double confidence;
  } pastes[] = {{0, 0.6},  {5, 0.6},  {6, 0.64},   {7, 0.68},
                {10, 0.8}, {20, 0.8}, {kMin, 0.6}, {kMax, 0.8}};
  for (const auto& c : pastes) {
    EXPECT_DOUBLE_EQ(PasteOffers::confidence(c.count), c.confidence) << c.count;
  }

  // Accepts set a lower bound and never reduce a confidence: one accept lifts it to at least 0.8,
  // two or more to at least 0.9. So 0.5 with one accept becomes 0.8 while 0.85 stays, and zero or
  // negative counts change nothing.
  struct Accepts {
    double confidence;
    std::int64_t accepts;
    double expected;
  } accepts[] = {{0.5, 1, 0.8},  {0.95, 1, 0.95}, {0.5, 3, 0.9},   {0.5, 2, 0.9}, {0.5, 0, 0.5},
                 {0.85, 2, 0.9}, {0.85, 1, 0.85}, {0.99, 5, 0.99}, {0.5, -1, 0.5}};
  for (const auto& c : accepts) {
    // Exact equality works here because the result is either the input itself or one of the fixed
    // bounds, with no arithmetic in between.
    EXPECT_EQ(ContextConfidence::withAccepts(c.confidence, c.accepts), c.expected)
        << c.confidence << " " << c.accepts;
  }
  // Ties the two parts together: a single recorded acceptance must be counted as 1 under the same
  // key, which lifts 0.5 to 0.8.
  SuggestionPolicy policy;
  policy.record(SuggestionPolicy::Feedback::accepted, "paste");
  EXPECT_EQ(ContextConfidence::withAccepts(0.5, policy.acceptCount("paste")), 0.8);
}

// ---- Input profiles ---------------------------------------------------------------------------

InputProfile profile(std::string bundleID) {
  InputProfile made;
  // Every profile gets the same id, so two built for the same app are equal until a test changes a
  // field.
  made.id = "00000000-0000-4000-8000-000000000000";
  made.bundleID = std::move(bundleID);
  return made;
}

TEST(InputProfileStoreTest, SummarisesSetFields) {
  // Applies one change to an otherwise unset profile, so each row shows just the fields it sets.
  auto with = [](auto change) {
    InputProfile made = profile("com.x");
    change(made);
    return made;
  };
  MouseBinding binding{"id", {MouseTrigger::Button{3, {}}}, MouseAction::back, nullopt};
  // Optional fields have three states: unset adds nothing, while true and false each add their own
  // words. The order of the parts is fixed, whatever the order of assignment: the row that sets
  // sideButtons first still prints it last. An empty binding list counts as set and reads "No
  // mouse shortcuts", unlike a missing one.
  struct Case {
    InputProfile profile;
    const char* summary;
  } cases[] = {
      {profile("com.x"), "Your defaults"},
      {with([](InputProfile& p) { p.smooth = true; }), "Smooth scrolling"},
      {with([](InputProfile& p) {
         p.smooth = false;
         p.reverse = true;
         p.speed = 1.5;
       }),
       "No smooth scrolling \u00b7 Reversed wheel \u00b7 speed 1.5\u00d7"},
      {with([](InputProfile& p) {
         p.sideButtons = false;
         p.sideways = true;
         p.reverse = false;
         p.linear = true;
       }),
       "Linear scrolling \u00b7 Normal wheel \u00b7 Sideways scroll \u00b7 No side buttons"},
      {with([](InputProfile& p) {
         p.linear = false;
         p.sideways = false;
         p.sideButtons = true;
       }),
       "No linear scrolling \u00b7 No sideways scroll \u00b7 Side buttons"},
      {with([](InputProfile& p) { p.bindings = std::vector<MouseBinding>{}; }),
       "No mouse shortcuts"},
      {with([&](InputProfile& p) { p.bindings = std::vector<MouseBinding>{binding}; }),
       "1 mouse shortcut"},
      {with([&](InputProfile& p) { p.bindings = std::vector<MouseBinding>(3, binding); }),
       "3 mouse shortcuts"},
  };
  for (const auto& c : cases) EXPECT_EQ(InputProfileStore::summary(c.profile), c.summary);

  // The speed as C's "%.2g" prints it (coreutils printf 'speed %.2g').
  struct Speed {
    // Two significant digits are kept. 0.125 is exact in binary, so it is a true tie and goes to
    // the even digit, giving 0.12 and not 0.13; 123 has more digits than the precision allows and
    // switches to exponent form.
    double speed;
    const char* text;
  } speeds[] = {{1.5, "speed 1.5"},     {0.125, "speed 0.12"}, {2.5, "speed 2.5"},
                {123, "speed 1.2e+02"}, {1, "speed 1"},        {0.1, "speed 0.1"}};
  for (const auto& c : speeds) {
    InputProfile made = profile("com.x");
    made.speed = c.speed;
    EXPECT_EQ(InputProfileStore::summary(made), std::string(c.text) + "\u00d7") << c.speed;
  }
}

TEST(InputProfileStoreTest, MergesSharedOverOld) {
  InputProfile oldShared = profile("com.example.App");
  oldShared.smooth = false;
  InputProfile shared = profile("COM.EXAMPLE.APP");
  shared.smooth = true;
  InputProfile oldOnly = profile("com.b.Other");
  auto ids = [](const std::vector<InputProfile>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.bundleID);
    return out;
  };
  // The app ids match once case is ignored, so the old profile gives way to the shared one as a
  // whole, with no blending of fields: the result has smooth set to true and the shared spelling
  // of the id.
  auto result =
      InputProfileStore::merged({oldShared, oldOnly}, {{"com.example.app", shared}}, "en");
  EXPECT_EQ(ids(result), (std::vector<std::string>{"com.b.Other", "COM.EXAMPLE.APP"}));
  EXPECT_EQ(result[1], shared);

  // Old and shared mixed: the collator's order, a shared profile before an old one it ties
  // with, code point order otherwise.
  std::vector<InputProfile> legacy;
  std::map<std::string, InputProfile> sharedMap;
  for (std::size_t i = 0; i < kMixed.size(); ++i) {
    if (i % 3 == 0) {
      // The map keys are deliberately unrelated to the apps. An old profile must be matched
      // against the bundleID inside each shared profile, otherwise "zebra" would survive next to
      // the shared "Zebra".
      sharedMap["key" + std::to_string(i)] = profile(kMixed[i]);
    } else {
      legacy.push_back(profile(kMixed[i]));
    }
  }
  // Old profiles of apps with a shared one ("zebra", "eclair", "com.Apple.Mail") are left out.
  auto without = [](std::vector<std::string> order) {
    // Works on a copy taken by value, so the shared order lists stay intact for other tests.
    std::erase_if(order, [](const std::string& id) {
      return id == "zebra" || id == "eclair" || id == "com.Apple.Mail";
    });
    return order;
  };
  EXPECT_EQ(ids(InputProfileStore::merged(legacy, sharedMap, "en")), without(kEnglishOrder));
  EXPECT_EQ(ids(InputProfileStore::merged(legacy, sharedMap, "sv")), without(kSwedishOrder));

  // Ties: two old ones by code point; a shared one before an old one it ties with ("ｚ" is a
  // full-width "z": equal to the collator, another app when lower-cased).
  EXPECT_EQ(ids(InputProfileStore::merged({profile("zed"), profile("Zed")}, {}, "en")),
            (std::vector<std::string>{"Zed", "zed"}));
  // By code point "zed" would come first, as "z" is far below U+FF5A. The shared profile leads
  // only because the collator calls the two equal.
  EXPECT_EQ(ids(InputProfileStore::merged({profile("zed")}, {{"k", profile("\uff5aed")}}, "en")),
            (std::vector<std::string>{"\uff5aed", "zed"}));
  // Being shared matters only in a tie. The accent makes "zéd" sort after "Zed" in the collator
  // itself, so the old profile stays in front here.
  EXPECT_EQ(ids(InputProfileStore::merged({profile("Zed")}, {{"k", profile("z\u00e9d")}}, "en")),
            (std::vector<std::string>{"Zed", "z\u00e9d"}));
}

// ---- Place workspaces -------------------------------------------------------------------------

TEST(PlaceWorkspacesTest, ChoosesAndScores) {
  using Choice = PlaceWorkspaces::Choice;
  // Confidence is the place confidence times the share of uses times a factor for how often the
  // choice was made: 0.7 after one use, 0.92 after two, 1 from three, then limited to 0 through 1.
  // For B, A, B, A at 0.8 the choice is A with 2 of 4 uses, giving 0.8 × 0.5 × 0.92 = 0.368. A
  // place confidence that is not a number yields 0.
  struct Case {
    const char* name;
    std::vector<std::string> applied;  // at place "P"
    double placeConfidence;
    std::optional<Choice> choice;
    double confidence;
  } cases[] = {
      {"nothing", {}, 0.9, nullopt, 0},
      {"one use", {"W"}, 0.9, Choice{"W", 1, 1.0}, 0.9 * 0.7},
      {"a tie goes to the smaller key",
       {"B", "A", "B", "A"},
       0.8,
       Choice{"A", 2, 0.5},
       0.8 * 0.5 * 0.92},
      {"three and one", {"A", "B", "A", "A"}, 0.9, Choice{"A", 3, 0.75}, 0.675},
      {"capped at 1", {"A", "A", "A"}, 1.5, Choice{"A", 3, 1.0}, 1},
      {"negative place confidence", {"A"}, -0.5, Choice{"A", 1, 1.0}, 0},
      {"place confidence not a number", {"A"}, std::nan(""), Choice{"A", 1, 1.0}, 0},
  };
  for (const auto& c : cases) {
    PlaceWorkspaces workspaces;
    for (const auto& w : c.applied) workspaces.noteApplied(w, "P");
    EXPECT_EQ(workspaces.choice("P"), c.choice) << c.name;
    EXPECT_DOUBLE_EQ(workspaces.confidence("P", c.placeConfidence), c.confidence) << c.name;
    // A place with no recorded uses has no choice and zero confidence, even when the place itself
    // is certain.
    EXPECT_EQ(workspaces.choice("Q"), nullopt) << c.name;
    EXPECT_EQ(workspaces.confidence("Q", 1), 0) << c.name;
  }
}

TEST(PlaceWorkspacesTest, ForgetsWorkspaces) {
  PlaceWorkspaces workspaces;
  workspaces.noteApplied("W", "P");
  workspaces.noteApplied("W", "Q");
  workspaces.noteApplied("V", "Q");
  PlaceWorkspaces before = workspaces;
  // Forgetting an unknown workspace must leave the counts exactly as they were.
  workspaces.forget("never");
  EXPECT_EQ(workspaces, before);
  workspaces.forget("W");
  // "P" held only "W", so the place itself has to go as well; an empty inner map would otherwise
  // linger and be written to the JSON.
  EXPECT_FALSE(workspaces.counts.contains("P"));
  EXPECT_EQ(workspaces.counts.at("Q"), (std::map<std::string, std::int64_t>{{"V", 1}}));

  EXPECT_EQ(toJSON(workspaces), R"({"counts":{"Q":{"V":1}}})");
  EXPECT_EQ(placeWorkspacesFromJSON(toJSON(workspaces)).value, workspaces);
  // A count has to be a whole number that fits 64 bits: 1.5 and 1e30 are both refused rather than
  // rounded or clamped, and a missing "counts" key also fails the read.
  EXPECT_FALSE(placeWorkspacesFromJSON(R"({"counts":{"Q":{"V":1.5}}})"));
  EXPECT_FALSE(placeWorkspacesFromJSON(R"({"counts":{"Q":{"V":1e30}}})"));
  EXPECT_FALSE(placeWorkspacesFromJSON(R"({})"));
}

// ---- Numbers from files and callers -----------------------------------------------------------

TEST(SaturationTest, CountsAndLevelsStayDefined) {
  // Counts read from a file at the edge of the 64-bit range.
  auto read = placeWorkspacesFromJSON(R"({"counts":{"P":{"A":9223372036854775807,"B":5}}})");
  ASSERT_TRUE(read);
  PlaceWorkspaces workspaces = *read.value;
  workspaces.noteApplied("A", "P");
  // Adding one to the largest count leaves it there instead of wrapping to a negative number,
  // which would make the most used workspace the least used.
  EXPECT_EQ(workspaces.counts["P"]["A"], kMax);
  auto chosen = workspaces.choice("P");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->uses, kMax);
  EXPECT_DOUBLE_EQ(chosen->share, 1.0);  // the sum stops at the largest count
  EXPECT_DOUBLE_EQ(workspaces.confidence("P", 0.5), 0.5);

  auto negative = placeWorkspacesFromJSON(
      R"({"counts":{"P":{"A":-9223372036854775808,"B":-9223372036854775808,"C":-5}}})");
  ASSERT_TRUE(negative);
  // Summing two smallest values would overflow downwards. The largest count still wins, so -5
  // picks "C", and the confidence comes out as 0 because no count is positive.
  auto low = negative.value->choice("P");
  ASSERT_TRUE(low);
  EXPECT_EQ(low->workspace, "C");
  EXPECT_EQ(negative.value->confidence("P", 1), 0);

  ModeVolume most{0.5f, kMax};
  EXPECT_EQ(ModeVolume::update(most, 0.5f).times, kMax);
  EXPECT_EQ(ModeVolume::update(ModeVolume{0.5f, kMin}, 0.5f).times, kMin + 1);

  const float fInf = std::numeric_limits<float>::infinity();
  // The level is multiplied by 100, rounded and limited to the 64-bit range before it is printed;
  // not a number becomes 0. The float nearest 9.2e16 is 92000003366584320, and the expected digits
  // are exactly a hundred times that, which a product kept in 32 bits could not hold.
  struct Level {
    float level;
    const char* summary;
  } levels[] = {
      {std::nanf(""), "0% during calls"},
      {fInf, "9223372036854775807% during calls"},
      {-fInf, "-9223372036854775808% during calls"},
      {1e30f, "9223372036854775807% during calls"},
      {-1e30f, "-9223372036854775808% during calls"},
      {9.2e16f, "9200000336658432000% during calls"},
      {std::numeric_limits<float>::max(), "9223372036854775807% during calls"},
      {0.125f, "13% during calls"},  // halves away from zero
      {-0.125f, "-13% during calls"},
      {0.004f, "0% during calls"},
  };
  for (const auto& c : levels) EXPECT_EQ(ModeVolume::summary(c.level, "call"), c.summary);

  // Comparisons with not-a-number are false, so neither a new nor a stored one can match the other
  // level, and the count restarts at 1.
  EXPECT_EQ(ModeVolume::update(ModeVolume{0.5f, 3}, std::nanf("")).times, 1);
  EXPECT_EQ(ModeVolume::update(ModeVolume{std::nanf(""), 3}, 0.5f).times, 1);
}

// ---- Mode volume and call ducking -------------------------------------------------------------

TEST(ModeVolumeTest, LearnsRepeatedChoices) {
  ModeVolume first = ModeVolume::update(nullopt, 0.4f);
  EXPECT_EQ(first, (ModeVolume{0.4f, 1}));
  EXPECT_EQ(first.confidence(), 0.65);
  // 0.43 lies within 0.05 of 0.4, so it counts as the same choice: the count rises to 2 and the
  // newer level replaces the older. The step to 0.6 is 0.17 wide and starts over at 1, taking the
  // confidence back from 0.88 to 0.65.
  ModeVolume second = ModeVolume::update(first, 0.43f);
  EXPECT_EQ(second, (ModeVolume{0.43f, 2}));
  EXPECT_EQ(second.confidence(), 0.88);
  ModeVolume third = ModeVolume::update(second, 0.6f);
  EXPECT_EQ(third, (ModeVolume{0.6f, 1}));
  EXPECT_EQ(third.confidence(), 0.65);

  // 0.1f − 0.05f is exactly 0.05f in 32-bit arithmetic: the same choice.
  ASSERT_EQ(std::fabs(0.1f - 0.05f), 0.05f);
  // The tolerance must be a 32-bit value: 0.05f is slightly above the double 0.05, so comparing
  // this difference with the double would reject it.
  EXPECT_EQ(ModeVolume::update(ModeVolume{0.05f, 1}, 0.1f).times, 2);
  EXPECT_EQ(ModeVolume::update(ModeVolume{0.1f, 1}, 0.05f).times, 2);
  // One representable step above 0.1f is already outside the tolerance, which pins the boundary as
  // included but no wider.
  EXPECT_EQ(ModeVolume::update(ModeVolume{0.05f, 1}, std::nextafter(0.1f, 1.0f)).times, 1);

  EXPECT_EQ(ModeVolume::profileKey("call"), "audio.volume.call");
  EXPECT_EQ(ModeVolume::modes(),
            (std::set<std::string, std::less<>>{"call", "presenting", "deep"}));
  // 0.765f is really about 0.76499999, so the percentage is 76.499999 and rounds to 76;
  // multiplying in 32 bits would land on 76.5 and print 77. "focus" is not one of the known modes
  // and falls back to "in" followed by its name.
  struct Case {
    float level;
    const char* mode;
    const char* summary;
  } cases[] = {{0.4f, "call", "40% during calls"},
               {0.4f, "deep", "40% in deep work"},
               {0.765f, "presenting", "76% while presenting"},
               {0.125f, "focus", "13% in focus"},
               {0, "call", "0% during calls"}};
  for (const auto& c : cases) EXPECT_EQ(ModeVolume::summary(c.level, c.mode), c.summary);
}

TEST(ModeVolumeTest, JsonWritesTheFloatsShortestText) {
  EXPECT_EQ(toJSON(ModeVolume{0.4f, 1}), R"({"level":0.4,"times":1})");
  // Short text must not cost precision: every level has to come back as the identical float,
  // including one with seven digits and a very small one.
  for (float level : {0.4f, 0.43f, 0.1f, 1.0f, 0.0f, 0.3333333f, 1e-8f}) {
    auto read = modeVolumeFromJSON(toJSON(ModeVolume{level, 7}));
    ASSERT_TRUE(read) << level;
    EXPECT_EQ(read.value->level, level);
    EXPECT_EQ(read.value->times, 7);
  }
  // JSON has no notation for not-a-number, so writing throws instead of producing text that could
  // not be read back.
  EXPECT_THROW(toJSON(ModeVolume{std::nanf(""), 1}), std::exception);
  EXPECT_FALSE(modeVolumeFromJSON(R"({"level":0.4})"));
  // 1e39 is a valid double but lies beyond the largest float (about 3.4e38), so the read fails
  // rather than storing infinity.
  EXPECT_FALSE(modeVolumeFromJSON(R"({"level":1e39,"times":1})"));
  EXPECT_FALSE(modeVolumeFromJSON(R"({"level":0.4,"times":1e30})"));
  EXPECT_FALSE(modeVolumeFromJSON(R"({"level":"0.4","times":1})"));
}

TEST(CallDuckingTest, TurnsDownMusicDuringCalls) {
  using Targets = std::map<std::string, float>;
  const float duck = CallDucking::duckLevel;
  // A player is turned down if it is a known music app, is not the call app, and is not quiet
  // already. A level of 0.26 is left alone while 0.27 is lowered, and a player with no known level
  // is lowered too. The result is keyed by app, so one listed twice gets a single target.
  struct Case {
    const char* name;
    std::vector<std::string> playing;
    std::optional<std::string> callApp;
    std::map<std::string, float> levels;
    Targets expected;
  } cases[] = {
      {"two players",
       {"com.spotify.client", "com.apple.Music"},
       "us.zoom.xos",
       {},
       {{"com.spotify.client", duck}, {"com.apple.Music", duck}}},
      {"the call app itself",
       {"com.apple.Music", "com.spotify.client"},
       "com.apple.Music",
       {},
       {{"com.spotify.client", duck}}},
      {"already quiet",
       {"com.spotify.client", "com.apple.Music"},
       nullopt,
       {{"com.spotify.client", 0.26f}, {"com.apple.Music", 0.27f}},
       {{"com.apple.Music", duck}}},
      {"not a music player",
       {"com.google.Chrome", "com.apple.podcasts"},
       nullopt,
       {{"com.google.Chrome", 1.0f}},
       {{"com.apple.podcasts", duck}}},
      {"listed twice",
       {"com.apple.iTunes", "com.apple.iTunes"},
       nullopt,
       {},
       {{"com.apple.iTunes", duck}}},
      {"nothing plays", {}, nullopt, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CallDucking::targets(c.playing, c.callApp, c.levels), c.expected) << c.name;
  }
  EXPECT_EQ(CallDucking::musicApps().size(), 9u);
}

// ---- Keep-awake, agent ranking and urgency ----------------------------------------------------

const ContextMode normal{ContextMode::Normal{}};
const ContextMode call{ContextMode::Call{}};
const ContextMode presenting{ContextMode::Presenting{}};
const ContextMode windingDown{ContextMode::WindingDown{}};
ContextMode deep(std::string app) {
  return ContextMode{ContextMode::DeepWork{std::move(app)}};
}

TEST(ContextAwakeTest, SaysWhyToStayAwake) {
  using ContextAwake::Reason;
  // Presenting wins over a call, and either may come from its flag or from the mode. The build
  // reason needs three things together: deep work, a project, and a build app as either the mode's
  // own app or the one in front. Xcode in front under the normal mode therefore gives no reason.
  struct Case {
    const char* name;
    bool inCall;
    bool isPresenting;
    ContextMode mode;
    std::optional<std::string> frontApp;
    bool hasProject;
    std::optional<Reason> reason;
  } cases[] = {
      {"both flags", true, true, normal, nullopt, false, Reason::presenting},
      {"in a call", true, false, normal, nullopt, false, Reason::call},
      {"call mode", false, false, call, nullopt, false, Reason::call},
      {"presenting mode", false, false, presenting, nullopt, true, Reason::presenting},
      {"building in Xcode", false, false, deep("com.apple.dt.Xcode"), nullopt, true, Reason::build},
      {"Xcode without a project", false, false, deep("com.apple.dt.Xcode"), nullopt, false,
       nullopt},
      {"terminal in front", false, false, deep("com.apple.Notes"), "com.apple.Terminal", true,
       Reason::build},
      {"Ghostty", false, false, deep("com.mitchellh.ghostty"), nullopt, true, Reason::build},
      {"kitty in front", false, false, deep("x"), "net.kovidgoyal.kitty", true, Reason::build},
      {"no build app", false, false, deep("com.apple.Notes"), "com.apple.Safari", true, nullopt},
      {"normal", false, false, normal, "com.apple.dt.Xcode", true, nullopt},
      {"winding down", false, false, windingDown, "com.apple.dt.Xcode", true, nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContextAwake::reason(c.inCall, c.isPresenting, c.mode, c.frontApp, c.hasProject),
              c.reason)
        << c.name;
  }
  EXPECT_EQ(ContextAwake::buildApps().size(), 9u);
  // Every reason must survive the trip to text and back, so one added without its text fails here.
  // Parsing respects case, hence "Call" is unknown.
  for (Reason reason : ContextAwake::allReasons) {
    EXPECT_EQ(ContextAwake::reasonFromString(ContextAwake::toString(reason)), reason);
  }
  EXPECT_EQ(ContextAwake::reasonFromString("Call"), nullopt);
  EXPECT_EQ(ContextAwake::title(Reason::build), "Keep your Mac awake while you build?");
  EXPECT_EQ(ContextAwake::holdReason(Reason::call), "you're in a call");
  EXPECT_EQ(ContextAwake::confidence(Reason::presenting), 0.9);
  EXPECT_EQ(ContextAwake::confidence(Reason::build), 0.7);
}

const Date kNowContextWiring = 1'000'000;

AgentSignal agent(std::string id, AgentState state, double minutes, bool stale = false,
                  bool background = false, std::optional<std::string> project = nullopt) {
  AgentSignal signal;
  signal.id = std::move(id);
  signal.state = state;
  // Both times are set the same number of minutes before the fixed now, so an agent's age in a
  // state and its last activity always agree in these tests.
  signal.stateSince = kNowContextWiring - minutes * 60;
  signal.lastActivity = kNowContextWiring - minutes * 60;
  signal.stale = stale;
  signal.background = background;
  signal.project = std::move(project);
  return signal;
}

TEST(ContextAgentRankerTest, HoldsAgentsBackDuringCalls) {
  // The default ranker scores these 10 (approval, quiet and in the background), 200 (working
  // 20 minutes, quiet, in the focus project) and 300 (just finished).
  std::vector<AgentSignal> signals = {
      agent("working", AgentState::working, 20, true, false, "shop"),
      agent("approval", AgentState::needsApproval, 2, true, true),
      agent("done", AgentState::done, 0),
  };
  AgentRankingContext context{kNowContextWiring, nullopt, nullopt, nullopt};
  struct Expected {
    std::string id;
    double score;
    std::string reason;
  };
  auto check = [&](const ContextMode& mode, const std::vector<Expected>& expected) {
    // In a call or while presenting, agents not waiting for approval lose 300 points: "done" drops
    // from 300 to 0 and "working" from 200 to -100, while "approval" keeps its 10 and moves to the
    // top. Deep work leaves the default scores and order alone.
    auto ranked = ContextAgentRanker("Shop", mode).rank(signals, context);
    // A failed assertion leaves only this lambda, which is enough to keep the indexing below in
    // range; the other modes are still checked.
    ASSERT_EQ(ranked.size(), expected.size()) << mode.tag();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(ranked[i].id(), expected[i].id) << mode.tag() << i;
      EXPECT_DOUBLE_EQ(ranked[i].score, expected[i].score) << mode.tag() << i;
      EXPECT_EQ(ranked[i].reason, expected[i].reason) << mode.tag() << i;
    }
  };
  check(call, {{"approval", 10, "quiet"},
               {"done", 0, "finished \u00b7 held during your call"},
               {"working", -100, "quiet"}});
  check(presenting, {{"approval", 10, "quiet"},
                     {"done", 0, "finished \u00b7 held while you present"},
                     {"working", -100, "quiet"}});
  check(deep("x"),
        {{"done", 300, "finished"}, {"working", 200, "quiet"}, {"approval", 10, "quiet"}});

  // A focus project in the context wins over the ranker's; the default comes back untouched.
  AgentRankingContext focused{kNowContextWiring, nullopt, nullopt, "other"};
  EXPECT_EQ(ContextAgentRanker("Shop", normal).rank(signals, focused),
            DefaultAgentRanker().rank(signals, focused));
  // The ranker's own project is used when the context names none, so ranking must equal the
  // default ranker given a context with "Shop" filled in.
  AgentRankingContext filled = context;
  filled.focusProject = "Shop";
  EXPECT_EQ(ContextAgentRanker("Shop", normal).rank(signals, context),
            DefaultAgentRanker().rank(signals, filled));

  // Equal scores after holding: the later activity first, then the input order.
  std::vector<AgentSignal> equal = {agent("a", AgentState::idle, 5),
                                    agent("b", AgentState::idle, 1),
                                    agent("c", AgentState::idle, 1)};
  // All three end at -300, so the score cannot order them. "b" and "c" were active a minute ago
  // and precede "a" at five minutes; between those two the input order decides, so the sort has to
  // be stable.
  auto ranked = ContextAgentRanker(nullopt, call).rank(equal, context);
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].id(), "b");
  EXPECT_EQ(ranked[1].id(), "c");
  EXPECT_EQ(ranked[2].id(), "a");
  EXPECT_EQ(ranked[0].score, -300);
}

TEST(AgentUrgencyTest, FlashesOnlyWhenItMayDisturb) {
  // Approval requests flash in every mode. Otherwise calls and presenting silence everything, even
  // the focus project; deep work lets through only agents of the focus project, compared without
  // case, or all agents if no focus is set. An agent without a project does not match a set focus.
  struct Case {
    AgentState state;
    std::optional<std::string> project;
    ContextMode mode;
    std::optional<std::string> focus;
    bool flash;
  } cases[] = {
      {AgentState::done, nullopt, normal, "Shop", true},
      {AgentState::idle, nullopt, windingDown, nullopt, true},
      {AgentState::done, "shop", deep("x"), "Shop", true},
      {AgentState::done, "other", deep("x"), "Shop", false},
      {AgentState::waiting, nullopt, deep("x"), "Shop", false},
      {AgentState::working, "any", deep("x"), nullopt, true},
      {AgentState::needsApproval, "other", deep("x"), "Shop", true},
      {AgentState::needsApproval, nullopt, call, nullopt, true},
      {AgentState::done, "shop", call, "shop", false},
      {AgentState::waiting, nullopt, call, nullopt, false},
      {AgentState::working, nullopt, presenting, nullopt, false},
      {AgentState::needsApproval, nullopt, presenting, nullopt, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AgentUrgency::shouldFlash(c.state, c.project, c.mode, c.focus), c.flash)
        << toString(c.state) << " " << c.mode.tag();
  }
}

// ---- Project ranking and activity -------------------------------------------------------------

TEST(ProjectRankingTest, ScoresWindowsOfTheProject) {
  // A title containing the project name adds 1, a document in the project folder adds 2, and a
  // boost adds the part above 1: 1 + 2 + 0.5 = 3.5 in the first row. A boost below 1 or not a
  // number adds nothing instead of lowering the score. Names under three characters are ignored,
  // since "Go" would match too many titles.
  struct Case {
    const char* name;
    std::string title;
    std::optional<std::string> document;
    std::optional<std::string> projectName;
    std::optional<std::string> projectRoot;
    double boost;
    double score;
  } cases[] = {
      {"everything", "Editing SHOP notes", "/Users/a/Shop/src/a.swift", "Shop", "/Users/a/Shop",
       1.5, 3.5},
      {"nothing", "x", nullopt, nullopt, nullopt, 0.8, 0},
      {"the folder itself", "", "/Users/a/Shop", nullopt, "/Users/a/Shop", 1, 2},
      {"root with a slash", "", "/Users/a/Shop/x", nullopt, "/Users/a/Shop/", 1, 2},
      {"percent-encoded address", "", "file:///Users/a/My%20Shop/x.txt", nullopt,
       "/Users/a/My Shop", 1, 2},
      {"invalid address stays text", "", "file:///Users/a/My Shop/x", nullopt, "/Users/a/My Shop",
       1, 0},
      {"a sibling folder", "", "/Users/a/ShopOld/x", nullopt, "/Users/a/Shop", 1, 0},
      {"empty root", "", "/x", nullopt, "", 1, 0},
      {"two-character name", "go tools", nullopt, "Go", nullopt, 1, 0},
      {"three characters", "the api docs", nullopt, "API", nullopt, 1, 1},
      {"boost not a number", "", nullopt, nullopt, nullopt, std::nan(""), 0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ProjectRanking::windowScore("com.x", c.title, c.document, c.projectName,
                                                 c.projectRoot, c.boost),
                     c.score)
        << c.name;
  }
}

// Stands in for the fallback source: it gives one fixed answer and counts its calls, so a test can
// tell whether a time came from the learned projects or from here.
struct CountingSource final : ProjectActivitySource {
  // Mutable because lastActive is const yet has to count.
  mutable std::atomic<int> calls{0};
  std::optional<Date> answer;
  explicit CountingSource(std::optional<Date> answer) : answer(answer) {}
  std::optional<Date> lastActive(const std::string&) const override {
    ++calls;
    return answer;
  }
};

LearnedFact projectFact(std::string root, Date lastSeen, bool forgotten = false,
                        FactKind kind = FactKind::project) {
  // The folder travels in the fact's "root" attribute, which is where the activity lookup has to
  // find it.
  LearnedFact fact = LearnedFact::make("project:x", kind, "X", "", 1, 0.5, 0, lastSeen,
                                       {{"root", std::move(root)}});
  fact.forgotten = forgotten;
  return fact;
}

TEST(ProjectActivityTest, AnswersFromLearnedProjects) {
  // The answer 5 matches none of the learned times, so it can be recognised in the table below.
  auto fallback = std::make_shared<CountingSource>(5);
  ContextProjectActivity activity(
      std::vector<LearnedFact>{
          projectFact("/Users/a/My Shop", 100), projectFact("/Users/a/My Shop", 300),
          projectFact("/Users/a/My Shop", 900, true), projectFact("/Users/a/Web", 400),
          projectFact("/Users/a/Web/admin", 500),
          projectFact("/Users/a/Place", 700, false, FactKind::place), projectFact("", 800)},
      fallback);
  // Of several facts for one root the latest time stays, 300 over 100. The forgotten fact (900),
  // the place (700) and the empty root (800) all carry later times, so letting any of them in
  // would show.
  EXPECT_EQ(activity.roots(),
            (std::map<std::string, Date>{
                {"/Users/a/My Shop", 300}, {"/Users/a/Web", 400}, {"/Users/a/Web/admin", 500}}));

  // Addresses are decoded and normalised before they are compared with the roots, at segment
  // boundaries. "Web/admin/src" lies under two roots and takes the nested one's 500, while
  // "Web/site" gets 400. "Shop%2E%2E" decodes to a folder named "Shop..", not to a step upwards,
  // so it falls through. The fallback is asked only when no root matches.
  struct Case {
    const char* address;
    std::optional<Date> when;
    int fallbackCalls;
  } cases[] = {
      // Python: unquote(urlparse(urljoin(u, u)).path).rstrip("/") gives "/Users/a/My Shop/lib".
      {"file:///Users/a/My%20Shop/./src/../lib/", 300, 0},
      {"file:///Users/a/My%20Shop/", 300, 0},
      {"file:///Users/a/Other/x/../../My%20Shop/y", 300, 0},
      {"file:///Users/a/Web/admin/src", 500, 0},
      {"file:///Users/a/Web/site", 400, 0},
      {"file:///Users/a/WebOld", 5, 1},
      {"file:///Users/a/Shop%2E%2E/x", 5, 1},
      {"not a url at all", 5, 1},
  };
  for (const auto& c : cases) {
    // The counter is shared by all rows, so it is cleared before each one.
    fallback->calls = 0;
    EXPECT_EQ(activity.lastActive(c.address), c.when) << c.address;
    EXPECT_EQ(fallback->calls, c.fallbackCalls) << c.address;
  }

  // Passing null as the fallback is allowed: the object puts a source of its own in its place, so
  // unknown addresses give no time instead of a null access.
  ContextProjectActivity unknown(std::map<std::string, Date>{{"/a", 1}}, nullptr);
  EXPECT_EQ(unknown.lastActive("file:///a/b"), 1);
  EXPECT_EQ(unknown.lastActive("file:///b"), nullopt);
  ASSERT_NE(unknown.fallback(), nullptr);

  auto empty = std::make_shared<CountingSource>(nullopt);
  ContextProjectActivity onlyFallback(std::map<std::string, Date>{}, empty);
  // With no roots, the fallback's lack of an answer is passed on as it is, after exactly one call.
  EXPECT_EQ(onlyFallback.lastActive("file:///x"), nullopt);
  EXPECT_EQ(empty->calls, 1);
}

}  // namespace
}  // namespace kelvo
