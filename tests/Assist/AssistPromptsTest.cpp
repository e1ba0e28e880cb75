/*
 * Pins down the exact prompt texts for form filling, menu reranking and finding a control in a
 * screenshot, and how the answers to them are parsed. The first tests use small inputs for one
 * function at a time. The last one takes an HTML booking through the whole path, from plain text
 * and extracted pairs to prompts, a scripted answer and a fill plan, comparing with golden files
 * on the way so that a mismatch shows which stage changed. A redacted prompt and its redaction
 * object belong together: the answer is restored with that object before it is parsed.
 */
#include "Assist/AssistPrompts.h"

#include "Assist/AssistText.h"
#include "Assist/FieldMatcher.h"
#include "Assist/KeyValueExtractor.h"
#include "Platform/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using Kind = FormField::Kind;

// Sets just these four members; the rest keep the defaults of FormField. A label of nullopt means
// the field has none, which is not the same as an empty one.
FormField field(std::int64_t id, Kind kind, std::optional<std::string> label,
                std::optional<std::string> placeholder = std::nullopt) {
  FormField f;
  f.id = id;
  f.kind = kind;
  f.label = std::move(label);
  f.placeholder = std::move(placeholder);
  return f;
}

// Spelled out again here instead of being taken from the code under test, so a change to the
// prompt's wording makes these tests fail until it is repeated here.
const std::string kFillHead =
    "Fill a form from a document. For each numbered field, give the value from the document, "
    "copied exactly. If the document doesn't say, write \"-\". Answer with one line per field, "
    "like \"3: value\". Nothing else.\n\nFields:\n";

TEST(AssistPrompts, FillText) {
  EXPECT_EQ(AssistPrompts::fillInstructions,
            "You copy values from documents into forms. You never invent values.");
  EXPECT_EQ(AssistPrompts::fill("doc", {}), kFillHead + "\n\nDocument:\ndoc");
  // The secure field is dropped from the list, so the prompt is the same as with no fields at all.
  EXPECT_EQ(AssistPrompts::fill("doc", {field(1, Kind::secure, "Password")}),
            kFillHead + "\n\nDocument:\ndoc");
  // A placeholder becomes an example unless, as with Breakfast, it repeats the label. PIN is left
  // out although its kind is plain text, while "Show password" stays because it is a checkbox.
  // Fields keep their own ids, so the list jumps from 9 to 11.
  EXPECT_EQ(AssistPrompts::fill("", {field(7, Kind::text, "Name", "Jane Doe"),
                                     field(8, Kind::checkbox, "Breakfast", "Breakfast"),
                                     field(9, Kind::text, "City"), field(10, Kind::text, "PIN"),
                                     field(11, Kind::checkbox, "Show password")}),
            kFillHead +
                "7: Name (e.g. Jane Doe)\n8: Breakfast [yes/no]\n9: City\n11: Show password "
                "[yes/no]\n\nDocument:\n");
  // The document part is cut at 4,000 characters, so the last 1,000 of these are dropped.
  const std::string document(5000, 'd');
  EXPECT_EQ(AssistPrompts::fill(document, {}),
            kFillHead + "\n\nDocument:\n" + std::string(4000, 'd'));
}

TEST(AssistPrompts, RedactedFillCutsBeforeRedacting) {
  // An address and a card number straddling character 4,000 are left out whole.
  for (const std::string secret :
       {"jane.doe@example.com", "4111 1111 1111 1111", "(555) 123-4567"}) {
    // The secret starts at index before + 1, so between nine characters and none of it lie inside
    // the cut. Even the shortest, at 14 characters, never fits whole, and a fragment would no
    // longer look like an address or a number to the redaction.
    for (std::size_t before = 3990; before <= 4000; ++before) {
      const std::string document = std::string(before, 'x') + " " + secret + " tail";
      const AssistPrompts::RedactedFill fill =
          AssistPrompts::redactedFill(document, {field(1, Kind::text, "Email")});
      const std::string& prompt = fill.prompt;
      // 10 is the length of "Document:\n", so sent holds the document part alone. The head says
      // "document" only in lower case and can't be found by mistake.
      const std::string sent = prompt.substr(prompt.find("Document:\n") + 10);
      // Counted in graphemes, the unit of the limit, not in bytes. The text may be shorter than
      // 4,000 because the cut-off secret is dropped.
      EXPECT_LE(text::graphemeCount(sent), 4000u);
      // Not one character of the secret after its first goes out in clear.
      EXPECT_EQ(sent.find(secret.substr(0, 2)), std::string::npos) << before << " " << secret;
    }
  }
  // A secret inside the cut is numbered and comes back from the answer.
  const AssistPrompts::RedactedFill fill =
      AssistPrompts::redactedFill("Email: jane.doe@example.com", {field(3, Kind::text, "Email")});
  EXPECT_EQ(fill.prompt, kFillHead + "3: Email\n\nDocument:\nEmail: [EMAIL_1]");
  // Restoring comes first and parsing second, so the parsed value is the real address and not its
  // placeholder.
  EXPECT_EQ(AssistPrompts::parseFill(fill.redaction.restore("3: [EMAIL_1]"), {3}),
            (std::map<std::int64_t, std::string>{{3, "jane.doe@example.com"}}));
}

TEST(AssistPrompts, ParseFill) {
  using Map = std::map<std::int64_t, std::string>;
  // -2 is in the set on purpose: its case below comes out empty because the sign is lost, not
  // because the id is unknown.
  const std::set<std::int64_t> valid = {3, 4, -2};
  // Each line splits at its first separator, so "3: 10:30" keeps the whole time. Bullets and
  // quotes around a value are removed, and a later line for the same id replaces the earlier one.
  // Answers such as "-" or "N/A" leave the id out of the map rather than storing an empty value.
  // Ids that are too large, hold other digit characters or weren't asked for are skipped without
  // spoiling the other lines.
  const std::vector<std::pair<std::string, Map>> cases = {
      {"3: Blue", {{3, "Blue"}}},
      {"3. Blue", {{3, "Blue"}}},
      {"3) Blue", {{3, "Blue"}}},
      {"\u2022 3: \u201CBlue\u201D", {{3, "Blue"}}},
      {"- 3: \"Blue\" -", {{3, "Blue"}}},
      {"3: N/A", {}},
      {"3: -", {}},
      {"3: Not stated", {}},
      {"5: Blue", {}},
      {"3: 10:30", {{3, "10:30"}}},
      {"3: Red\n3: Blue", {{3, "Blue"}}},
      {"+3: Blue", {{3, "Blue"}}},
      {"-2: Minus", {}},  // the line's own trim takes the sign: id 2 is not asked for
      {"3\u00B2: Blue", {}},
      {"99999999999999999999: Blue", {}},
      {"+-3: Blue", {}},
      {"three: Blue", {}},
      {"```\n3: Blue\n4: Green\n```", {{3, "Blue"}, {4, "Green"}}},
      {"3: Blue\r\n4: Green", {{3, "Blue"}, {4, "Green"}}},
      {"no separators", {}},
  };
  for (const auto& [answer, expected] : cases) {
    EXPECT_EQ(AssistPrompts::parseFill(answer, valid), expected) << answer;
  }
}

TEST(AssistPrompts, RerankText) {
  // The three entries differ in their help text: 100 characters, which are cut to 80; an empty
  // string, which still gets the dash; and none at all, which gets no dash.
  const std::vector<UIEntry> candidates = {
      {UIEntry::Kind::menuItem,
       "PDF",
       {"File", "Export"},
       std::string(100, 'h'),
       std::nullopt,
       true,
       0,
       std::nullopt},
      {UIEntry::Kind::control, "Share", {}, std::string(), std::nullopt, true, 0, std::nullopt},
      {UIEntry::Kind::menuItem,
       "Print",
       {"File"},
       std::nullopt,
       std::nullopt,
       true,
       0,
       std::nullopt},
  };
  // The address in the request becomes a plain [EMAIL] without a number, since the reply is just a
  // number and there is nothing to restore. The path and the title are joined into one breadcrumb.
  EXPECT_EQ(AssistPrompts::rerank("export as pdf for jane@example.com", "Pages", candidates),
            "Someone using Pages asked: \"export as pdf for [EMAIL]\"\n"
            "Which of these menu items or controls does what they want? Answer with its number "
            "only, or 0 if none fit.\n\n"
            "1. File \u203A Export \u203A PDF \u2014 " +
                std::string(80, 'h') +
                "\n2. Share \u2014 \n"
                "3. File \u203A Print");
}

TEST(AssistPrompts, ParseRerank) {
  struct Case {
    std::string answer;
    std::int64_t count;
    // The prompt numbers its entries from 1 and the result is a zero-based index, so "Option 3."
    // gives 2. No value means that none fits or the reply can't be used.
    std::optional<std::size_t> index;
  };
  // The number may stand inside other text, but only ASCII digits count: a superscript next to the
  // 3 spoils it, and an Arabic-Indic 3 is not accepted. Numbers above the count are refused, so a
  // count of zero or less accepts none.
  const std::vector<Case> cases = {
      {"2", 5, 1},
      {"Option 3.", 5, 2},
      {"0", 5, std::nullopt},
      {"7", 5, std::nullopt},
      {"none", 5, std::nullopt},
      {"1", 0, std::nullopt},
      {"1", -4, std::nullopt},
      {"3\u00B2", 5, std::nullopt},
      {"99999999999999999999", 5, std::nullopt},
      {"-2", 5, 1},  // the sign is no digit
      {"\u0663", 5, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AssistPrompts::parseRerank(c.answer, c.count), c.index) << c.answer;
  }
}

TEST(AssistPrompts, LocateText) {
  // Begins with the quote that closes the user's request, so the expected text can put the request
  // directly in front of it.
  const std::string tail =
      "\"\nFind the one control on screen they should click first to do that. Reply with JSON "
      "only:\n{\"found\": true, \"x\": left, \"y\": top, \"width\": w, \"height\": h, \"hint\": "
      "\"one short sentence saying what to click\", \"path\": \"menu or panel path, if any\"}\n"
      "Coordinates are pixels from the top-left of the image. If it isn't visible, reply "
      "{\"found\": false, \"hint\": \"where to look instead\"}.";
  EXPECT_EQ(AssistPrompts::locate("where is export", "Pages", {1440.9, 900.2}),
            "This is a screenshot of a Pages window, 1440\u00D7900 pixels. The user asked: "
            "\"where is export" +
                tail);
  struct Case {
    double width, height;
    std::string size;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Sizes are cut towards zero, not rounded: 1440.9 gives 1440, -3.7 gives -3, and -0.5 gives 0
  // without a sign. NaN and infinity become 0. 1e20 is written out in full although it is too
  // large for a 64-bit integer.
  const std::vector<Case> cases = {
      {std::nan(""), inf, "0\u00D70"},
      {1e20, -0.5, "100000000000000000000\u00D70"},
      {-3.7, 0, "-3\u00D70"},
  };
  for (const Case& c : cases) {
    const std::string text = AssistPrompts::locate("q", "A", {c.width, c.height});
    EXPECT_NE(text.find(", " + c.size + " pixels."), std::string::npos) << text;
  }
  EXPECT_NE(AssistPrompts::locate("mail jane@example.com", "A", {1, 1}).find("mail [EMAIL]\""),
            std::string::npos);
}

TEST(AssistPrompts, ParseLocation) {
  using Location = AssistPrompts::Location;
  const geometry::Size image{800, 600};
  struct Case {
    std::string name;
    std::string answer;
    // Three outcomes: no value when the answer is unusable, a location without a rectangle when
    // only the hint can be shown, and one with a rectangle when the control was found.
    std::optional<Location> location;
  };
  // The JSON is picked out of the surrounding text and the rectangle is clipped to the image: 780
  // + 100 reaches past 800, which leaves a width of 20. A rectangle that is too thin, covers the
  // whole image or lies outside it is dropped, but the hint is kept. "Here" stands in for a
  // missing hint only when there is a rectangle. Nesting 600 levels deep is refused outright, even
  // with a hint present.
  const std::vector<Case> cases = {
      {"fenced with text around",
       "Sure!\n```json\nHere: {\"found\": true, \"x\": 10, \"y\": 20, \"width\": 30, \"height\": "
       "40, \"hint\": \" Click Export \", \"path\": \"File > Export\"} done\n```",
       Location{geometry::Rect(10, 20, 30, 40), "Click Export", "File > Export"}},
      {"not found with a hint", R"({"found": false, "hint": "Look in the File menu"})",
       Location{std::nullopt, "Look in the File menu", std::nullopt}},
      {"not found, no hint", R"({"found": false})", std::nullopt},
      {"too narrow", R"({"found": true, "x": 1, "y": 1, "width": 2, "height": 40, "hint": "h"})",
       Location{std::nullopt, "h", std::nullopt}},
      {"whole image", R"({"found": true, "x": 0, "y": 0, "width": 800, "height": 600})",
       Location{std::nullopt, "", std::nullopt}},
      {"beyond the image", R"({"found": 1, "x": 780, "y": 580, "width": 100, "height": 100})",
       Location{geometry::Rect(780, 580, 20, 20), "Here", std::nullopt}},
      {"disjoint", R"({"found": true, "x": 900, "y": 0, "width": 10, "height": 10, "hint": "x"})",
       Location{std::nullopt, "x", std::nullopt}},
      {"empty path", R"({"found": true, "x": 1, "y": 1, "width": 10, "height": 10, "path": ""})",
       Location{geometry::Rect(1, 1, 10, 10), "Here", std::nullopt}},
      {"coordinate as text", R"({"found": true, "x": "1", "y": 1, "width": 10, "height": 10})",
       std::nullopt},
      {"braces reversed", "} and {", std::nullopt},
      {"not an object", "[1]", std::nullopt},
      {"too deep",
       "{\"hint\": \"h\", \"a\": " + std::string(600, '[') + std::string(600, ']') + "}",
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AssistPrompts::parseLocation(c.answer, image), c.location) << c.name;
  }
}

TEST(AssistPrompts, ScreenRect) {
  // The window is half the image's size in both directions, so x is 100 + 200 * 0.5 = 200 and y is
  // 50 + 100 * 0.5 = 100, while width and height are halved.
  EXPECT_EQ(AssistPrompts::screenRect(geometry::Rect(200, 100, 40, 20), {800, 600},
                                      geometry::Rect(100, 50, 400, 300)),
            geometry::Rect(200, 100, 20, 10));
  // An image side of 0 counts as 1, which avoids dividing by zero: x is 100 + 2 * 400 = 900 and
  // the width is 4 * 400 = 1600.
  EXPECT_EQ(AssistPrompts::screenRect(geometry::Rect(2, 3, 4, 5), {0, 0},
                                      geometry::Rect(100, 50, 400, 300)),
            geometry::Rect(900, 950, 1600, 1500));
}

// ---- One form fill from an HTML document, against committed golden files ---------------------

std::string readFile(const std::string& path) {
  // Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
  // can't be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string fixture(const std::string& name) {
  return std::string(KELVO_SOURCE_DIR) + "/tests/Assist/fixtures/" + name;
}

// Compares with the golden file; KELVO_UPDATE_GOLDEN=1 writes it instead.
void expectGolden(const std::string& name, const std::string& actual) {
  if (const char* update = std::getenv("KELVO_UPDATE_GOLDEN"); update && *update == '1') {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is read back below.
    std::ofstream(fixture(name), std::ios::binary) << actual;
  }
  EXPECT_EQ(actual, readFile(fixture(name))) << name;
}

// One tab-separated line per pair, in the order given, so a golden file's diff points at the pair
// that changed and also shows a change of order.
std::string describe(const std::vector<ExtractedPair>& pairs) {
  std::string out;
  for (const ExtractedPair& p : pairs) {
    out += std::string(toString(p.origin)) + "\t" + p.key + "\t" + p.value + "\n";
  }
  return out;
}

std::string describe(const std::vector<FillItem>& plan) {
  std::string out;
  for (const FillItem& item : plan) {
    char confidence[32];
    // Four fixed decimals keep tiny floating-point differences out of the golden file.
    std::snprintf(confidence, sizeof confidence, "%.4f", item.confidence);
    // One line per item, with "-" where no source key exists, so that every line has the same
    // number of columns.
    out += std::to_string(item.fieldID) + "\t" + item.fieldName + "\t" + item.value + "\t" +
           confidence + "\t" + std::string(toString(item.source)) + "\t" +
           item.sourceKey.value_or("-") + "\t" + (item.enabled ? "on" : "off") + "\n";
  }
  return out;
}

// Ordinary fields mixed with special ones: a PIN in a plain text field, a secure field, a
// checkbox, and a text area that has no label.
std::vector<FormField> bookingForm() {
  std::vector<FormField> fields = {
      field(1, Kind::text, "First name"),
      field(2, Kind::text, "Last name"),
      field(3, Kind::text, "Email address", "you@example.com"),
      field(4, Kind::text, "Phone"),
      field(5, Kind::text, "Check-in date"),
      field(6, Kind::text, "Check-out date"),
      field(7, Kind::text, "Number of guests"),
      field(8, Kind::text, "Booking reference"),
      field(9, Kind::text, "Door PIN"),
      field(10, Kind::secure, "Password"),
      field(11, Kind::checkbox, "Subscribe to news"),
      field(12, Kind::textArea, std::nullopt),
  };
  // Index 11 is the field with id 12. Having neither label nor placeholder, it gets its only
  // describing text from the identifier.
  fields[11].identifier = "specialRequests";
  return fields;
}

TEST(AssistPromptsFixture, BookingConfirmationEndToEnd) {
  const std::string html = readFile(fixture("booking.html"));
  // readFile gives an empty string for a missing file, so this stops the test before the later
  // stages work on nothing.
  ASSERT_FALSE(html.empty());
  const std::string text = AssistText::plainText(html, 100000);
  expectGolden("booking.txt", text);
  const std::vector<ExtractedPair> pairs = KeyValueExtractor::extract(text);
  expectGolden("booking.pairs.txt", describe(pairs));

  const std::vector<FormField> form = bookingForm();
  expectGolden("booking.fill.txt", AssistPrompts::fill(text, form));
  // Uses the same text and form as the plain prompt above, so the two golden files differ only by
  // what redaction does. The object is kept because its redaction is needed for the answer.
  const AssistPrompts::RedactedFill redacted = AssistPrompts::redactedFill(text, form);
  expectGolden("booking.redacted-fill.txt", redacted.prompt);

  // A scripted answer to the redacted prompt gets its real values back.
  const std::string answer =
      "1: Mary Ann\n3: [EMAIL_2]\n4: [PHONE_1]\n7: 2\n8: HMX4QZ2\n9: [CODE_1]\n11: no\n12: -";
  // Holds the id of each field in the form, including the PIN, so parsing lets the answer for 9
  // through. It is the plan further down that has to leave it out.
  std::set<std::int64_t> ids;
  for (const FormField& f : form) ids.insert(f.id);
  const std::map<std::int64_t, std::string> answers =
      AssistPrompts::parseFill(redacted.redaction.restore(answer), ids);
  // at() throws for a missing id, so an answer lost in parsing fails the test instead of comparing
  // an empty string.
  EXPECT_EQ(answers.at(3), "host@harbourview.example");
  EXPECT_EQ(answers.at(4), "(555) 123-4567");
  EXPECT_EQ(answers.at(9), "4821");
  // Takes both sources of values, the pairs extracted locally and the parsed answers, along with
  // the document text they came from.
  const std::vector<FillItem> plan =
      FieldMatcher::plan(form, pairs, answers, FillItem::Source::claude, text);
  expectGolden("booking.plan.txt", describe(plan));
  for (const FillItem& item : plan) EXPECT_NE(item.fieldID, 9) << "a PIN field is never planned";

  // The first help text holds an address and is longer than the 80 characters that a rerank line
  // keeps, so the golden file records how both are handled together.
  const std::vector<UIEntry> menu = {
      {UIEntry::Kind::menuItem,
       "Export as PDF\u2026",
       {"File", "Export"},
       std::string("Saves a copy for host@harbourview.example as PDF, with all pages and the "
                   "annotations you added"),
       "\u2325\u2318E",
       true,
       1,
       std::nullopt},
      {UIEntry::Kind::menuItem,
       "Print\u2026",
       {"File"},
       std::nullopt,
       "\u2318P",
       true,
       2,
       std::nullopt},
  };
  // The candidates come from a real ranking, as numbers in the rerank prompt follow the order in
  // which entries are passed. A change in MenuSearch can therefore change this golden file too.
  const std::vector<RankedEntry> ranked = MenuSearch::rank("export pdf", menu, 5);
  std::vector<UIEntry> candidates;
  for (const RankedEntry& r : ranked) candidates.push_back(r.entry);
  expectGolden("booking.rerank.txt",
               AssistPrompts::rerank("export this for (555) 123-4567", "Preview", candidates));
  // The request contains an address, so this golden file also covers redaction in the locate
  // prompt.
  expectGolden("booking.locate.txt",
               AssistPrompts::locate("where do I send it to host@harbourview.example", "Preview",
                                     {1280, 800}));
}

}  // namespace
}  // namespace kelvo
