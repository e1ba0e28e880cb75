/*
 * Checks how a single workspace is turned into JSON text and back, without a store or a file to
 * write. Stored fixtures and short literals go through decodeWorkspace, which either gives a whole
 * workspace or nothing, and most results are encoded and decoded again to see that no value was
 * lost. The tests draw the line between a missing field, which gets a default, and a present but
 * malformed one, which refuses the whole text.
 */
#include "Workspaces/Workspace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>

namespace kelvo {
namespace {

// Passed as the moment of reading. It is what a missing creation time is filled with.
constexpr Date now = 1.8e9;
// Seconds from 1970 to the start of 2001 in UTC. Stored dates count from 2001 and decoded ones
// from 1970, so expected values add this.
constexpr double since2001 = 978307200.0;

std::string fixtureWorkspace(const std::string& name) {
  std::ifstream in(std::string(KELVO_SOURCE_DIR) + "/tests/Workspaces/fixtures/workspace-" + name +
                   ".json");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

uuid::Uuid fixtureID() {
  return *uuid::Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
}

// Decode, encode, decode: the second reading equals the first.
void expectRoundTrip(const Workspace& workspace) {
  auto text = encodeWorkspace(workspace);
  ASSERT_TRUE(text);
  // A later reading time than the first, so a date that was left out of the text would come back
  // 1000 seconds off and break the equality.
  auto again = decodeWorkspace(*text, now + 1000);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, workspace);
}

TEST(Workspace, LenientReadOfStoredFiles) {
  Workspace::Parts defaults;
  // Each row names a fixture and what it must decode to. With only a creation time, the update
  // time follows it and not the moment of reading. A null focus reads like a missing one, but
  // false stays false. Parts may be missing altogether, yet once present they must be complete;
  // that row fails, so its dates are never compared.
  struct Case {
    const char* file;
    bool decodes;
    Date createdAt;
    Date updatedAt;
    std::optional<bool> focusOn;
    Workspace::Parts parts;
  } cases[] = {
      {"only-id-and-name", true, now, now, std::nullopt, defaults},
      {"created-only", true, 700000000.25 + since2001, 700000000.25 + since2001, std::nullopt,
       defaults},
      // The stored update may then lie before the moment of reading.
      {"updated-only", true, now, 600000000 + since2001, std::nullopt, defaults},
      {"focus-null", true, now, now, std::nullopt, defaults},
      {"focus-false", true, now, now, false, defaults},
      {"parts-missing", true, now, now, std::nullopt, defaults},
      {"parts-without-focus", false, 0, 0, std::nullopt, defaults},
  };
  for (const auto& c : cases) {
    auto workspace = decodeWorkspace(fixtureWorkspace(c.file), now);
    ASSERT_EQ(workspace.has_value(), c.decodes) << c.file;
    if (!workspace) continue;
    EXPECT_EQ(workspace->id, fixtureID()) << c.file;
    EXPECT_EQ(workspace->createdAt, c.createdAt) << c.file;
    EXPECT_EQ(workspace->updatedAt, c.updatedAt) << c.file;
    EXPECT_EQ(workspace->focusOn, c.focusOn) << c.file;
    EXPECT_EQ(workspace->parts, c.parts) << c.file;
    EXPECT_TRUE(workspace->displays.empty() && workspace->windows.empty() &&
                workspace->appsToOpen.empty() && workspace->extras.empty())
        << c.file;
    EXPECT_FALSE(workspace->audioOutput || workspace->audioInput) << c.file;
    expectRoundTrip(*workspace);
  }
  EXPECT_FALSE(defaults.focus);
  EXPECT_TRUE(defaults.displays && defaults.windows && defaults.audio && defaults.apps);
}

TEST(Workspace, FullStoredFileIgnoresUnknownKeysAndRoundTrips) {
  auto workspace = decodeWorkspace(fixtureWorkspace("full-with-unknown-keys"), now);
  ASSERT_TRUE(workspace);
  EXPECT_EQ(workspace->id, fixtureID());  // written in lower case
  EXPECT_EQ(workspace->createdAt, 765015900.5 + since2001);
  ASSERT_EQ(workspace->displays.size(), 1u);
  EXPECT_EQ(workspace->displays[0].mode->refresh, 59.94);
  ASSERT_EQ(workspace->windows.size(), 2u);
  EXPECT_EQ(workspace->windows[0].displayKey, "4321-9876-desk monitor");
  EXPECT_EQ(workspace->windows[1].displayKey, std::nullopt);
  // Negative orders and sizes are kept as stored and not corrected.
  EXPECT_EQ(workspace->windows[1].order, -3);
  EXPECT_EQ(workspace->windows[1].frame.size.width, -400);
  EXPECT_EQ(workspace->audioInput, (AudioDeviceRef{"in-1", "Microphone"}));
  EXPECT_EQ(workspace->focusOn, true);
  EXPECT_EQ(workspace->parts, (Workspace::Parts{true, false, true, true, false}));
  ASSERT_EQ(workspace->extras.size(), 2u);
  EXPECT_EQ(workspace->extras.at("blob").size(), 256u);
  // char may be signed, in which case the last byte would read as -1 and not 255.
  EXPECT_EQ(static_cast<unsigned char>(workspace->extras.at("blob")[255]), 255u);
  EXPECT_EQ(workspace->extras.at("empty"), "");
  expectRoundTrip(*workspace);

  auto text = encodeWorkspace(*workspace);
  ASSERT_TRUE(text);
  // The id was read in lower case and is written in upper case. The date goes out as the stored
  // number again, back on the 2001 scale, and the unknown key is dropped.
  EXPECT_NE(text->find(R"("id":"6F9619FF-8B86-D011-B42D-00C04FC964FF")"), std::string::npos);
  EXPECT_NE(text->find(R"("createdAt":765015900.5)"), std::string::npos);
  EXPECT_EQ(text->find("addedLater"), std::string::npos);
}

TEST(Workspace, WritesAbsentFieldsAsMissingKeys) {
  WindowSnapshot window{"b", "A", "t", geometry::Rect(1, 2, 3, 4), std::nullopt, 5};
  Workspace workspace(fixtureID(), "New", now, {}, {window});
  EXPECT_EQ(workspace.updatedAt, workspace.createdAt);
  auto text = encodeWorkspace(workspace);
  ASSERT_TRUE(text);
  // Searches the whole text, so the window's own strings are kept to single letters that cannot
  // match a key.
  for (const char* key : {"audioOutput", "audioInput", "focusOn", "displayKey"}) {
    EXPECT_EQ(text->find(key), std::string::npos) << key;
  }
  // Empty lists and maps are still written, unlike absent optionals. The literals for parts have
  // no comma between them and join into one string. A frame is written as origin, then size.
  for (const char* present : {R"("displays":[])", R"("appsToOpen":[])", R"("extras":{})",
                              R"("parts":{"displays":true,"windows":true,"audio":true,)"
                              R"("focus":false,"apps":true})",
                              R"("frame":[[1,2],[3,4]])"}) {
    EXPECT_NE(text->find(present), std::string::npos) << present;
  }
  expectRoundTrip(workspace);

  // JSON has no infinity or NaN, so encoding gives nothing rather than text that cannot be read
  // back. The copy is renewed in between so that each bad number is tested alone.
  Workspace broken = workspace;
  broken.createdAt = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(encodeWorkspace(broken));
  broken = workspace;
  broken.windows[0].frame.origin.y = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(encodeWorkspace(broken));
}

TEST(Workspace, PresentValuesAreReadInFull) {
  // Left without its closing brace so that a tail can be added. The check that follows shows the
  // head is valid, so a refusal below is caused by the tail.
  const std::string head = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"W")";
  ASSERT_TRUE(decodeWorkspace(head + "}", now));
  // Among them, "QQ" lacks the padding of "QQ==", one window has no order and another has 0.5
  // where a whole number is needed, focus is 0 instead of a boolean, and a date is text instead of
  // a number.
  const char* bad[] = {
      R"(,"extras":{"x":"not base64!"}})",
      R"(,"extras":{"x":"QQ"}})",
      R"(,"extras":[]})",
      R"(,"windows":[{"bundleID":"b","appName":"a","title":"t","frame":[[0,0],[1,1]]}]})",
      R"(,"windows":[{"bundleID":"b","appName":"a","title":"t","frame":[[0,0],[1,1]],"order":0.5}]})",
      R"(,"displays":[{"id":1}]})",
      R"(,"displays":{}})",
      R"(,"audioOutput":{"uid":"u"}})",
      R"(,"appsToOpen":[{"name":"n"}]})",
      R"(,"focusOn":0})",
      R"(,"createdAt":"2024-01-01T00:00:00Z"})",
      R"(,"parts":{"displays":true,"windows":true,"audio":true,"focus":"no","apps":true}})",
  };
  for (const char* tail : bad) EXPECT_FALSE(decodeWorkspace(head + tail, now)) << tail;
  // Id and name have no default. The id needs its hyphens, and key names are matched by case, so
  // "ID" does not count.
  for (const char* wrong : {R"({"name":"W"})", R"({"id":null,"name":"W"})",
                            R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})",
                            R"({"id":"6F9619FF8B86D011B42D00C04FC964FF","name":"W"})",
                            R"({"ID":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"W"})", "[]"}) {
    EXPECT_FALSE(decodeWorkspace(wrong, now)) << wrong;
  }
}

TEST(Workspace, DisplayKeysAndExternalCount) {
  DisplayInfo builtin;
  builtin.isBuiltin = true;
  DisplayInfo a;
  a.vendor = 1;
  a.model = 2;
  a.serial = 3;
  DisplayInfo b = a;
  // The system id is no part of the key: a and b both give "1-2-3", yet externalCount() counts
  // displays and not distinct keys, so it is 2.
  b.id = 9;  // the same unit under another system id
  DisplayInfo c = a;
  c.serial = 4;
  Workspace workspace(fixtureID(), "W", now, {builtin, a, b});
  EXPECT_EQ(workspace.displayKeys(), (std::set<std::string>{"builtin", "1-2-3"}));
  EXPECT_EQ(workspace.externalCount(), 2u);
  workspace.displays = {builtin, a, c};
  EXPECT_EQ(workspace.displayKeys(), (std::set<std::string>{"builtin", "1-2-3", "1-2-4"}));
}

}  // namespace
}  // namespace kelvo
