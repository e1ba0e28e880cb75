/*
 * Checks that memory counts as on unless a stored boolean false or a preferences file that can't
 * be parsed says otherwise. The first test hands values straight to the decision; the second
 * rewrites one plist in a temporary folder between reads, so a reading kept from an earlier call
 * would fail it.
 */
#include "Memory/MemorySwitch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "Platform/Files.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

TEST(MemorySwitch, OnlyAStoredBooleanDecides) {
  using preferences::Value;
  EXPECT_TRUE(MemorySwitch::isOn(std::nullopt));
  EXPECT_TRUE(MemorySwitch::isOn(Value{true}));
  EXPECT_FALSE(MemorySwitch::isOn(Value{false}));
  // Zero and the text "false" are not booleans, so they leave memory on, as a missing value does.
  EXPECT_TRUE(MemorySwitch::isOn(Value{std::int64_t{0}}));
  EXPECT_TRUE(MemorySwitch::isOn(Value{0.0}));
  EXPECT_TRUE(MemorySwitch::isOn(Value{std::string("false")}));
  EXPECT_TRUE(MemorySwitch::isOn(Value{preferences::OtherValue{}}));
}

TEST(MemorySwitch, ReadsTheAssistantsDomainAfresh) {
  EXPECT_EQ(MemorySwitch::appDomain, "app.kelvo.Kelvo");
  test::TempDir dir;
  ::setenv("KELVO_PREFERENCES_DIR", dir.path().c_str(), 1);
  const std::string domain(MemorySwitch::appDomain);
  const std::string file = dir.file(domain + ".plist");
  // Returns nothing because ASSERT_TRUE leaves by a plain return.
  auto write = [&](const std::string& value) {
    ASSERT_TRUE(files::writeFileAtomically(
        file, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>memory.enabled</key>" +
                  value + "</dict></plist>"));
  };
  using Reading = MemorySwitch::Reading;
  EXPECT_EQ(MemorySwitch::read(domain), Reading{});  // no file at all
  write("<false/>");
  EXPECT_EQ(MemorySwitch::read(domain), (Reading{false, std::nullopt}));
  write("<string>no</string>");
  EXPECT_EQ(MemorySwitch::read(domain), Reading{});
  write("<true/>");
  EXPECT_EQ(MemorySwitch::read(domain), Reading{});
  // A file that is there but not whole may hold the switch turned off: never on.
  ASSERT_TRUE(files::writeFileAtomically(
      file, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>memory.enabled</key><fa"));
  // A reason comes with the false, where a switch plainly turned off has none, so a caller can
  // tell the two apart.
  EXPECT_EQ(MemorySwitch::read(domain),
            (Reading{false, "app.kelvo.Kelvo.plist is cut off or not a property list"}));
  EXPECT_EQ(MemorySwitch::unreadableSentence("app.kelvo.Kelvo.plist is cut off"),
            "Kelvo's memory switch can't be read: app.kelvo.Kelvo.plist is cut off.");
  ::unsetenv("KELVO_PREFERENCES_DIR");
}

}  // namespace
}  // namespace kelvo
