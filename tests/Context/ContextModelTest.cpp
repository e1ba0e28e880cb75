/*
 * Pins down the value types of the context model: events, learned facts, display sets, modes,
 * places, projects and the snapshot that combines them. The tests work purely in memory, building
 * values and comparing labels, tags, JSON text and equality. Written JSON is compared as a whole
 * string, so key order and the omission of unset fields are part of the expected format. Reading
 * is checked from both sides: a round trip must restore an equal value, and malformed input must
 * yield a result without a value.
 */
#include "Context/ContextModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvo {
namespace {

// JSON counts its seconds from this moment while a Date counts from 1970, so a Date of kReference
// + 20.5 is written as 20.5.
constexpr Date kReference = 978307200.0;  // 2001-01-01 00:00:00 UTC

TEST(ContextEventTest, NamesEveryKindExactly) {
  // A new kind has to be added to allKinds and to the 17 here and in the loop.
  ASSERT_EQ(ContextEvent::allKinds().size(), 17u);
  for (std::size_t i = 0; i < 17; ++i) {
    auto kind = ContextEvent::allKinds()[i];
    // The list must follow the numeric order of the enum, so that a position in it equals the
    // kind's value.
    EXPECT_EQ(static_cast<std::size_t>(kind), i);
    EXPECT_EQ(contextEventKindFromString(toString(kind)), kind);
  }
  EXPECT_EQ(toString(ContextEvent::Kind::metric), "metric");
  EXPECT_EQ(contextEventKindFromString("appActivated"), ContextEvent::Kind::appActivated);
  // Names match exactly; another case or an underscore makes the kind unknown.
  EXPECT_FALSE(contextEventKindFromString("AppActivated"));
  EXPECT_FALSE(contextEventKindFromString("app_activated"));
  EXPECT_FALSE(contextEventKindFromString(""));
}

TEST(ContextEventTest, SplitsContextTags) {
  // Tags are split at commas and empty pieces are dropped, so ",,," gives none. Spaces, letter
  // case and repeated tags are kept as they are.
  struct Case {
    std::optional<std::string> context;
    std::vector<std::string> tags;
  } cases[] = {
      {std::nullopt, {}},
      {"", {}},
      {",,,", {}},
      {"call,,place:desk", {"call", "place:desk"}},
      {"call, place:desk", {"call", " place:desk"}},
      {"a,a,B", {"a", "a", "B"}},
  };
  for (const auto& c : cases) {
    ContextEvent event;
    event.context = c.context;
    EXPECT_EQ(event.contextTags(), c.tags) << c.context.value_or("(absent)");
  }
}

TEST(ContextEventTest, WritesAndReadsJson) {
  ContextEvent bare;
  bare.time = kReference;
  bare.kind = ContextEvent::Kind::window;
  bare.subject = "a";
  // Unset optional fields are left out and not written as null.
  EXPECT_EQ(toJSON(bare), R"({"time":0,"kind":"window","subject":"a"})");
  // Half a second is exact in a double, so adding and subtracting kReference loses nothing and the
  // round trip can be compared for equality.
  ContextEvent full{.time = 765015900.5 + kReference,
                    .kind = ContextEvent::Kind::metric,
                    .subject = "cpu",
                    .detail = "d",
                    .path = "/p",
                    .value = 0.25,
                    .context = "call,place:desk"};
  EXPECT_EQ(toJSON(full),
            R"({"time":765015900.5,"kind":"metric","subject":"cpu","detail":"d","path":"/p",)"
            R"("value":0.25,"context":"call,place:desk"})");
  EXPECT_EQ(contextEventFromJSON(toJSON(full)).value, full);
  // NaN has no JSON form; writing must throw instead of producing text that cannot be read back.
  ContextEvent notFinite = bare;
  notFinite.value = std::nan("");
  EXPECT_THROW(toJSON(notFinite), std::exception);

  // A null optional field reads as absent, and the unknown key extra is ignored.
  auto read = contextEventFromJSON(
      R"({"time":0,"kind":"window","subject":"com.apple.Safari","detail":null,"extra":[1]})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value->time, kReference);
  EXPECT_EQ(read.value->kind, ContextEvent::Kind::window);
  EXPECT_FALSE(read.value->detail);
  // In order: a missing subject, an unknown kind, a time given as text, a null required field, an
  // optional field of the wrong type, and an array instead of an object.
  for (const char* bad : {
           R"({"time":0,"kind":"window"})",
           R"({"time":0,"kind":"screen","subject":"a"})",
           R"({"time":"0","kind":"window","subject":"a"})",
           R"({"time":0,"kind":"window","subject":null})",
           R"({"time":0,"kind":"window","subject":"a","value":"1"})",
           R"([])",
       }) {
    auto failed = contextEventFromJSON(bad);
    EXPECT_FALSE(failed) << bad;
    EXPECT_TRUE(failed.error) << bad;
  }
  // The message has to contain the unknown kind, so that a failure can be traced to its input.
  EXPECT_NE(contextEventFromJSON(R"({"time":0,"kind":"screen","subject":"a"})")
                .error->message.find("screen"),
            std::string::npos);
}

TEST(LearnedFactTest, ClampsAndDerivesLabels) {
  // make limits the confidence to the range 0 to 1: 1.4 is stored as 1 and -0.2 as 0, while both
  // ends stay as given.
  struct Case {
    double given;
    double stored;
  } cases[] = {{1.4, 1}, {-0.2, 0}, {0.75, 0.75}, {0, 0}, {1, 1}};
  for (const auto& c : cases) {
    auto fact = LearnedFact::make("place:x", FactKind::place, "Desk", "r", 3, c.given, 0, 0, {});
    EXPECT_EQ(fact.confidence, c.stored) << c.given;
  }
  auto fact = LearnedFact::make("place:x", FactKind::place, "Desk", "r", 3, 0.3, 0, 0, {});
  EXPECT_EQ(fact.displayLabel(), "Desk");
  // An empty user label falls back to the derived one, but a single space counts as a label.
  fact.userLabel = "";
  EXPECT_EQ(fact.displayLabel(), "Desk");
  fact.userLabel = " ";
  EXPECT_EQ(fact.displayLabel(), " ");
  // Pinning raises just the effective confidence to 1. The stored 0.3 is untouched and shows again
  // once the pin is removed.
  fact.pinned = true;
  EXPECT_EQ(fact.effectiveConfidence(), 1);
  fact.pinned = false;
  EXPECT_EQ(fact.effectiveConfidence(), 0.3);
  EXPECT_EQ(title(FactKind::routine), "Routines");
  EXPECT_EQ(icon(FactKind::place), "mappin.and.ellipse");
  EXPECT_EQ(factKindFromString("habit"), FactKind::habit);
  EXPECT_FALSE(factKindFromString("Place"));
}

TEST(LearnedFactTest, WritesAndReadsJson) {
  auto fact = LearnedFact::make("project:kelvo", FactKind::project, "Kelvo", "Seen daily", 12, 0.8,
                                kReference + 10, kReference + 20.5, {{"root", "/src/kelvo"}});
  std::string json = toJSON(fact);
  EXPECT_EQ(json, R"({"id":"project:kelvo","kind":"project","label":"Kelvo","reason":"Seen daily",)"
                  R"("evidence":12,"confidence":0.8,"firstSeen":10,"lastSeen":20.5,)"
                  R"("attributes":{"root":"/src/kelvo"},"pinned":false,"forgotten":false})");
  EXPECT_EQ(learnedFactFromJSON(json).value, fact);
  fact.userLabel = "Mine";
  EXPECT_EQ(learnedFactFromJSON(toJSON(fact)).value, fact);

  std::string withoutForgotten = json;
  // The piece ,"forgotten":false is 18 characters long. The reader requires the key although it is
  // written as false.
  withoutForgotten.replace(withoutForgotten.find(R"(,"forgotten":false)"), 18, "");
  std::string badAttribute = json;
  // The quoted path is 12 characters long; replacing it with 1 turns the attribute into a number,
  // which is refused because attributes hold text.
  badAttribute.replace(badAttribute.find(R"("/src/kelvo")"), 12, "1");
  // The last entry cuts off the closing brace and appends a second evidence key. 2.5 fails as a
  // count, whereas 2.0 below is a whole number and passes.
  for (const std::string& bad : {withoutForgotten, badAttribute, std::string(R"({"id":"x"})"),
                                 json.substr(0, json.size() - 1) + R"(,"evidence":2.5})"}) {
    EXPECT_FALSE(learnedFactFromJSON(bad)) << bad;
  }
  // The last of two equal keys wins, so the fractional evidence above is what failed.
  EXPECT_TRUE(learnedFactFromJSON(json.substr(0, json.size() - 1) + R"(,"evidence":2.0})"));
}

TEST(ContextSnapshotTest, TagsInTheirOrder) {
  ContextSnapshot snapshot;
  EXPECT_TRUE(snapshot.tags().empty());
  // Without displays the signature is empty, yet the summary still speaks of the built-in display.
  EXPECT_EQ(snapshot.displays.signature(), "");
  EXPECT_EQ(snapshot.displays.summary(), "Built-in display");
  snapshot.inCall = true;
  snapshot.presenting = true;
  snapshot.mode = {ContextMode::DeepWork{"com.apple.dt.Xcode"}};
  snapshot.place = ContextPlace{"place:a", "Office", ContextPlace::Kind::desk};
  snapshot.project = ContextProject{"project:kelvo", "Kelvo", std::nullopt};
  // The order is call, presenting, mode, place, project. A place adds its kind, giving place:desk
  // and not its id place:a, while a project adds its id.
  EXPECT_EQ(snapshot.tags(), (std::vector<std::string>{"call", "presenting", "deep", "place:desk",
                                                       "project:kelvo"}));
  ContextSnapshot calling;
  // The call mode adds no tag of its own; the "call" tag above comes from inCall.
  calling.mode = {ContextMode::Call{}};
  EXPECT_TRUE(calling.tags().empty());
  calling.mode = {ContextMode::WindingDown{}};
  EXPECT_EQ(calling.tags(), std::vector<std::string>{"winddown"});
}

TEST(ContextSnapshotTest, BuildsDisplaySets) {
  // The signature is split at the bars, empty pieces are dropped and the rest is sorted, so all
  // three spellings give the same set. Capital L sorts before lower-case b.
  for (const char* signature :
       {"builtin|LG UltraFine#5b1c", "LG UltraFine#5b1c|builtin", "|builtin||LG UltraFine#5b1c|"}) {
    auto set = DisplaySet::fromSignature(signature);
    EXPECT_EQ(set.signature(), "LG UltraFine#5b1c|builtin") << signature;
    EXPECT_EQ(set.externalCount(), 1);
    // The summary leaves out the built-in display and cuts a name at its # mark.
    EXPECT_EQ(set.summary(), "LG UltraFine");
  }
  EXPECT_FALSE(DisplaySet::of({"builtin"}).hasExternal());
  EXPECT_EQ(DisplaySet::of({"builtin"}).summary(), "Built-in display");
  EXPECT_EQ(DisplaySet::of({"Zed#1", "Dell#2", "builtin"}).summary(), "Dell + Zed");
  // With nothing before the mark, the text after it serves as the name: "#5b1c" shows as 5b1c.
  // "##" has no text at all and shows unchanged.
  EXPECT_EQ(DisplaySet::of({"#5b1c", "##", "plain"}).summary(), "## + 5b1c + plain");
  // Composed and decomposed forms sort alike (after "f", by code point); both are kept.
  EXPECT_EQ(DisplaySet::of({"\u00e9", "e\u0301", "f", "e"}).members,
            (std::vector<std::string>{"e", "f", "\u00e9", "e\u0301"}));
  // The two spellings of the accented letter rank as equal and keep the order they were given in,
  // here the reverse of the case above.
  EXPECT_EQ(DisplaySet::of({"e\u0301", "\u00e9", "f"}).members,
            (std::vector<std::string>{"f", "e\u0301", "\u00e9"}));
}

TEST(ContextSnapshotTest, ReadsModesPlacesAndProjects) {
  // A mode is an object with one key naming the case; the inner object holds that case's data and
  // is empty if there is none.
  const char* deep = R"({"deepWork":{"app":"com.apple.dt.Xcode"}})";
  auto mode = contextModeFromJSON(deep);
  ASSERT_TRUE(mode);
  EXPECT_EQ(*mode.value, ContextMode{ContextMode::DeepWork{"com.apple.dt.Xcode"}});
  EXPECT_EQ(toJSON(*mode.value), deep);
  EXPECT_EQ(mode.value->tag(), "deep");
  EXPECT_EQ(mode.value->title(), "Deep work");
  // Unknown keys do not count towards the one expected key, so x does no harm here.
  EXPECT_EQ(contextModeFromJSON(R"({"normal":{},"x":1})").value, ContextMode{});
  EXPECT_EQ(toJSON(ContextMode{ContextMode::WindingDown{}}), R"({"windingDown":{}})");
  // No known key and two known keys are refused with the same message.
  for (const char* bad : {"{}", R"({"call":{},"presenting":{}})"}) {
    auto failed = contextModeFromJSON(bad);
    ASSERT_TRUE(failed.error) << bad;
    EXPECT_EQ(failed.error->message, "Invalid number of keys found, expected one.");
  }
  // The case name alone is not enough: deepWork needs its app, and the data of normal must be an
  // object.
  EXPECT_FALSE(contextModeFromJSON(R"({"deepWork":{}})"));
  EXPECT_FALSE(contextModeFromJSON(R"({"normal":1})"));

  ContextPlace place{"place:a", "Home", ContextPlace::Kind::onTheGo};
  EXPECT_EQ(toJSON(place), R"({"id":"place:a","name":"Home","kind":"onTheGo"})");
  EXPECT_EQ(contextPlaceFromJSON(toJSON(place)).value, place);
  EXPECT_FALSE(contextPlaceFromJSON(R"({"id":"a","name":"b","kind":"onthego"})"));
  EXPECT_FALSE(contextPlaceFromJSON(R"({"id":"a","kind":"home"})"));
  EXPECT_FALSE(contextPlaceKindFromString("onthego"));

  ContextProject project{"project:k", "K", std::nullopt};
  EXPECT_EQ(toJSON(project), R"({"id":"project:k","name":"K"})");
  // A null root reads the same as a missing one, though writing leaves the key out.
  EXPECT_EQ(contextProjectFromJSON(R"({"id":"project:k","name":"K","root":null})").value, project);
  project.root = "/k";
  EXPECT_EQ(contextProjectFromJSON(toJSON(project)).value, project);
}

}  // namespace
}  // namespace kelvo
