/*
 * Checks how a display is named, labelled and stored as JSON. The external helper builds a
 * complete record that the key and round-trip tests then vary, while the refusal test edits JSON
 * text directly. Keys must stay stable, because they tell whether two records mean the same
 * display. Encoding and decoding report failure through an empty result, so the tests assert
 * success before using a value.
 */
#include "Workspaces/DisplayIdentity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvo {
namespace {

// Fills every field the tests do not vary with fixed values; a serial of 0 stands for a display
// that reports none.
DisplayInfo external(std::uint32_t vendor, std::uint32_t model, std::uint32_t serial,
                     std::string name) {
  DisplayInfo display;
  display.id = 7;
  display.name = std::move(name);
  display.vendor = vendor;
  display.model = model;
  display.serial = serial;
  display.frame = geometry::Rect(0, 0, 2560, 1440);
  display.visibleFrame = geometry::Rect(0, 25, 2560, 1415);
  return display;
}

TEST(DisplayIdentity, KeysAndModelKeys) {
  // Given a vendor, model and serial on purpose, to show that the built-in flag overrides all
  // three in both keys.
  DisplayInfo builtin = external(1552, 41005, 99, "Built-in Retina Display");
  builtin.isBuiltin = true;
  // Without a serial the lowercased name takes its place, including letters outside ASCII, and an
  // empty name leaves a trailing dash. The 4294967295 row would print as -1 if the numbers were
  // formatted as signed.
  struct Case {
    DisplayInfo display;
    const char* key;
    const char* modelKey;
  } cases[] = {
      {external(4321, 9876, 555, "Desk Monitor"), "4321-9876-555", "4321-9876"},
      {external(4321, 9876, 0, "Desk Monitor"), "4321-9876-desk monitor", "4321-9876"},
      {external(4321, 9876, 0, "Office 27"), "4321-9876-office 27", "4321-9876"},
      {external(0, 0, 0, "ÉCRAN Ω"), "0-0-écran ω", "0-0"},
      {external(4321, 9876, 0, ""), "4321-9876-", "4321-9876"},
      {external(4294967295u, 4294967295u, 4294967295u, "X"), "4294967295-4294967295-4294967295",
       "4294967295-4294967295"},
      {builtin, "builtin", "builtin"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.display.key(), c.key) << c.display.name;
    EXPECT_EQ(c.display.modelKey(), c.modelKey) << c.display.name;
  }
  // A serial number keeps the key through a rename; without one the name is the identity.
  DisplayInfo renamed = external(4321, 9876, 555, "Renamed");
  EXPECT_EQ(renamed.key(), "4321-9876-555");
  EXPECT_NE(external(1, 2, 0, "A").key(), external(1, 2, 0, "B").key());
  // Names that differ only in case give one key.
  EXPECT_EQ(external(1, 2, 0, "Same").key(), external(1, 2, 0, "same").key());
}

TEST(DisplayIdentity, ModeLabels) {
  EXPECT_EQ((DisplayModeSpec{1512, 982, 3024, 1964, 120}).label(), "1512 × 982");
  EXPECT_TRUE((DisplayModeSpec{1512, 982, 3024, 1964, 120}).isHiDPI());
  // Twice the pixel height alone does not count as HiDPI when the pixel width equals the width.
  EXPECT_FALSE((DisplayModeSpec{1920, 1080, 1920, 2160, 60}).isHiDPI());

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Rates are rounded to whole numbers with halves going up, and any positive finite rate that
  // fits gets a label, even 0.4 as 0 Hz. The last row is 2^63 - 1024, the largest double below the
  // signed 64-bit limit.
  struct Case {
    double refresh;
    std::optional<std::string> label;
  } cases[] = {
      {59.94, "60 Hz"},
      {47.5, "48 Hz"},
      {120, "120 Hz"},
      {0.4, "0 Hz"},
      {0.5, "1 Hz"},
      {0, std::nullopt},
      {-60, std::nullopt},
      {nan, std::nullopt},
      {inf, std::nullopt},
      // Beyond a signed 64-bit integer: the conversion would be undefined.
      {9223372036854775808.0, std::nullopt},
      {1e300, std::nullopt},
      {9223372036854774784.0, "9223372036854774784 Hz"},
  };
  for (const auto& c : cases) {
    DisplayModeSpec mode{1, 1, 1, 1, c.refresh};
    EXPECT_EQ(mode.refreshLabel(), c.label) << c.refresh;
  }
}

TEST(DisplayIdentity, JsonRoundTripAndMissingMode) {
  DisplayInfo plain = external(4321, 9876, 555, "Desk");
  plain.isMain = true;
  auto text = encodeDisplayInfo(plain);
  ASSERT_TRUE(text);
  // A missing mode leaves the key out instead of writing null.
  EXPECT_EQ(text->find("\"mode\""), std::string::npos);
  // Pins the exact text: key order, no spaces, and rectangles as an origin pair followed by a size
  // pair.
  EXPECT_EQ(*text,
            R"({"id":7,"name":"Desk","vendor":4321,"model":9876,"serial":555,"isBuiltin":false,)"
            R"("isMain":true,"frame":[[0,0],[2560,1440]],"visibleFrame":[[0,25],[2560,1415]]})");
  EXPECT_EQ(decodeDisplayInfo(*text), plain);

  DisplayInfo withMode = plain;
  withMode.mode = DisplayModeSpec{1512, 982, 3024, 1964, 59.94};
  auto modeText = encodeDisplayInfo(withMode);
  ASSERT_TRUE(modeText);
  EXPECT_EQ(decodeDisplayInfo(*modeText), withMode);

  // Cuts the closing brace to append two more members: an explicit null mode reads as no mode, and
  // an unknown key is ignored.
  std::string nullMode = text->substr(0, text->size() - 1) + R"(,"mode":null,"later":[1]})";
  EXPECT_EQ(decodeDisplayInfo(nullMode), plain);

  // JSON has no form for infinity or NaN, so encoding has to fail as a whole, whether the number
  // sits in the mode or in a frame.
  DisplayInfo infinite = withMode;
  infinite.mode->refresh = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(encodeDisplayInfo(infinite));
  // Starting again from the plain record makes the NaN width the only possible cause of failure.
  infinite = plain;
  infinite.frame.size.width = std::nan("");
  EXPECT_FALSE(encodeDisplayInfo(infinite));
}

TEST(DisplayIdentity, DecodingRefusesBadValues) {
  // Left without its closing brace so that each case can append its own tail.
  const std::string good =
      R"({"id":1,"name":"A","vendor":2,"model":3,"serial":4,"isBuiltin":false,"isMain":false,)"
      R"("frame":[[0,0],[1,1]],"visibleFrame":[[0,0],[1,1]])";
  // Proves the base text decodes, so the refusals below come from the edit and not from the base.
  ASSERT_TRUE(decodeDisplayInfo(good + "}"));
  // The first 8 characters are the opening brace and the id member with its comma, so substr(8)
  // starts at the name. A whole number written with a decimal point is accepted, up to the 32-bit
  // maximum.
  ASSERT_TRUE(decodeDisplayInfo(R"({"id":4294967295.0,)" + good.substr(8) + "}"));
  const char* badTails[] = {
      R"(,"id":null})",  // duplicate keys: the later wins in the parser, and null is refused
      R"(,"mode":{"width":1,"height":1,"pixelWidth":1,"pixelHeight":1}})",
      R"(,"mode":{"width":1.5,"height":1,"pixelWidth":1,"pixelHeight":1,"refresh":60}})",
      R"(,"mode":{"width":9223372036854775808,"height":1,"pixelWidth":1,"pixelHeight":1,"refresh":1}})",
      R"(,"mode":{"width":1,"height":1,"pixelWidth":1,"pixelHeight":1,"refresh":"60"}})",
      R"(,"mode":[]})",
  };
  for (const char* tail : badTails) EXPECT_FALSE(decodeDisplayInfo(good + tail)) << tail;
  // One past the 32-bit range, negative, fractional, string and boolean ids are refused, and key
  // names are case-sensitive.
  const char* badHeads[] = {
      R"({"id":-1,)",  R"({"id":4294967296,)", R"({"id":1.5,)",
      R"({"id":"1",)", R"({"id":true,)",       R"({"Id":1,)",
  };
  for (const char* head : badHeads) {
    EXPECT_FALSE(decodeDisplayInfo(head + good.substr(8) + "}")) << head;
  }
  std::string noFrame = good;
  // The 22 characters cover the frame member and its comma, so the text stays valid JSON and only
  // the key is missing.
  noFrame.replace(noFrame.find(R"("frame":[[0,0],[1,1]],)"), 22, "");
  EXPECT_FALSE(decodeDisplayInfo(noFrame + "}"));
  std::string flatFrame = good;
  // find stops at the first match, which belongs to frame; visibleFrame keeps its nested form.
  flatFrame.replace(flatFrame.find("[[0,0],[1,1]]"), 13, "[0,0,1,1]");
  EXPECT_FALSE(decodeDisplayInfo(flatFrame + "}"));
  EXPECT_FALSE(decodeDisplayInfo("[]"));
  EXPECT_FALSE(decodeDisplayInfo(""));
}

}  // namespace
}  // namespace kelvo
