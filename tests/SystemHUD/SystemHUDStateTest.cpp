/*
 * Checks the pure presentation rules of the HUD: where it appears, and which level, text, symbol
 * and device name it shows. A state cleans up its level when it is constructed, and its texts and
 * symbols are then derived from that level, the kind and the flags. The label and glyph rules work
 * on plain device names, where the order in which patterns are tried decides the result, so
 * several rows hold names that fit more than one pattern.
 */
#include "SystemHUD/SystemHUDState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvo {
namespace {

TEST(HUDPlacement, Choose) {
  using P = HUDPlacement;
  EXPECT_EQ(HUDPlacements::choose(false, true, false), P::notchIsland);
  // When the second and third flags are both set they win whatever the first one says, as the next
  // line shows. The first flag matters once the second is off: it separates the notch panel from
  // the capsule.
  EXPECT_EQ(HUDPlacements::choose(true, true, true), P::insideOpenNotch);
  EXPECT_EQ(HUDPlacements::choose(false, true, true), P::insideOpenNotch);
  EXPECT_EQ(HUDPlacements::choose(true, false, true), P::notchPanel);
  EXPECT_EQ(HUDPlacements::choose(false, false, false), P::capsule);
}

TEST(SystemHUDState, LevelsTextsAndSymbols) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Levels outside 0 to 1 are pulled to the nearest end.
  EXPECT_EQ(SystemHUDState(HUDKind::volume, 1.4, false, "", "", true, 0).level, 1);
  EXPECT_EQ(SystemHUDState(HUDKind::volume, -0.2, false, "", "", true, 0).level, 0);
  const SystemHUDState nanState(HUDKind::volume, nan, false, "", "", true, 0);
  EXPECT_EQ(nanState.level, 0);
  EXPECT_EQ(nanState.valueText(), "0%");
  // This holds only because the constructor turns NaN into 0. A stored NaN is not equal even to
  // itself, so two such states would always look different.
  EXPECT_EQ(nanState, SystemHUDState(HUDKind::volume, 0, false, "", "", true, 0));

  // Level zero without the mute flag borrows the slashed speaker, but the text stays a percentage
  // and the bar stays visible.
  const SystemHUDState silent(HUDKind::volume, 0, false, "", "", true, 0);
  EXPECT_EQ(silent.leadingSymbol(), "speaker.slash.fill");
  EXPECT_EQ(silent.valueText(), "0%");
  EXPECT_TRUE(silent.showsBar());
  // The flag that is false here replaces the percentage with "Fixed" and hides the bar, though the
  // level is a usable 0.5.
  const SystemHUDState fixed(HUDKind::volume, 0.5, false, "", "", false, 0);
  EXPECT_EQ(fixed.valueText(), "Fixed");
  EXPECT_FALSE(fixed.showsBar());
  EXPECT_EQ(fixed.leadingSymbol(), "speaker.fill");
  EXPECT_EQ(SystemHUDState(HUDKind::volume, 0.5, true, "", "", true, 0).valueText(), "Muted");
  const SystemHUDState mic(HUDKind::microphone, 0.5, true, "", "", true, 0);
  EXPECT_FALSE(mic.showsBar());
  EXPECT_EQ(mic.valueText(), "Muted");
  EXPECT_EQ(mic.leadingSymbol(), "mic.slash.fill");
  // The microphone's text follows the mute flag alone, so level 0 still reads as on.
  EXPECT_EQ(SystemHUDState(HUDKind::microphone, 0, false, "", "", true, 0).valueText(), "On");
  // The trailing symbol shows the bright end of the scale even at level 0.
  EXPECT_EQ(SystemHUDState(HUDKind::brightness, 0, false, "", "", true, 0).trailingSymbol(),
            "sun.max.fill");
  EXPECT_EQ(SystemHUDState(HUDKind::keyboard, 0, false, "", "", true, 0).leadingSymbol(),
            "light.min");
}

TEST(HUDFormat, Percent) {
  // The two ends are reserved: 0.001 shows 1% because 0% would claim nothing is left, and 0.996
  // shows 99% although rounding gives 100. Out-of-range levels are clamped and NaN reads as 0%.
  const std::pair<double, const char*> cases[] = {
      {0.001, "1%"}, {0.996, "99%"}, {1.0, "100%"},        {0, "0%"}, {0.5, "50%"}, {0.005, "1%"},
      {-1, "0%"},    {7, "100%"},    {std::nan(""), "0%"},
  };
  for (const auto& [level, text] : cases) EXPECT_EQ(HUDFormat::percent(level), text) << level;
}

TEST(HUDLabel, DevicesAndDisplays) {
  // Blanks at the ends are trimmed and the MacBook model word is dropped. An owner prefix is cut
  // once, and the curly apostrophe is preferred over the straight one: "Bo's x’s Speaker" is cut
  // after the curly mark and leaves "Speaker", while "Bo’s Big's Speaker" keeps "Big's". The TV
  // row shows that not every owner prefix goes.
  const std::pair<const char*, const char*> devices[] = {
      {"MacBook Air Microphone", "MacBook Microphone"},
      {" MacBook Pro Speakers\t", "MacBook Speakers"},
      {"Desk\u2019s AirPods Pro", "AirPods Pro"},
      {"Den\u2019s TV ", "Den\u2019s TV"},
      {"Ann's Beats", "Beats"},
      {"Bo's x\u2019s Speaker", "Speaker"},
      {"Bo\u2019s Big's Speaker", "Big's Speaker"},
      {"Studio Display", "Studio Display"},
  };
  for (const auto& [name, label] : devices) EXPECT_EQ(HUDLabel::device(name), label) << name;
  EXPECT_EQ(HUDLabel::display("Built-in Retina Display"), "Built-in Display");
  EXPECT_EQ(HUDLabel::display("BUILT-IN"), "Built-in Display");
  // A display without a name is taken for the built-in one.
  EXPECT_EQ(HUDLabel::display(""), "Built-in Display");
  EXPECT_EQ(HUDLabel::display("Office Monitor"), "Office Monitor");
}

TEST(OutputGlyph, OneCasePerRow) {
  using T = AudioTransport;
  struct Case {
    const char* name;
    T transport;
    bool jack;
    const char* symbol;
  };
  // A telling name beats the transport: the soundbar gets a speaker although plain Bluetooth falls
  // back to headphones. Longer names must be tried before shorter ones, or "AirPods Max" would end
  // as plain "airpods". An empty HDMI name gives a TV, and "Office Monitor" on the same transport
  // a display.
  const Case cases[] = {
      {"AirPods Max", T::bluetooth, false, "airpods.max"},
      {"AirPods Pro", T::bluetooth, false, "airpods.pro"},
      {"My AirPods", T::bluetooth, false, "airpods"},
      {"Beats Studio Buds", T::bluetooth, false, "beats.earphones"},
      {"Beats Solo", T::bluetooth, false, "beats.headphones"},
      {"Kitchen HomePod mini", T::airPlay, false, "homepod.mini.fill"},
      {"HomePod", T::airPlay, false, "homepod.fill"},
      {"Office Monitor", T::hdmi, false, "display"},
      {"Built-in Output", T::builtIn, true, "headphones"},
      {"MacBook Air Speakers", T::builtIn, false, "laptopcomputer"},
      {"Mac Studio Speakers", T::builtIn, false, "desktopcomputer"},
      {"Party Soundbar", T::bluetooth, false, "hifispeaker.fill"},
      {"WH-1000", T::bluetooth, false, "headphones"},
      {"USB Headset", T::usb, false, "headphones"},
      {"USB DAC", T::usb, false, "hifispeaker.fill"},
      {"", T::hdmi, false, "tv"},
      {"LG", T::displayPort, false, "display"},
      {"Living Room", T::airPlay, false, "airplayaudio"},
      {"Dock", T::thunderbolt, false, "hifispeaker.fill"},
      {"Loopback", T::virtualDevice, false, "speaker.wave.2.fill"},
      {"Multi", T::aggregate, false, "speaker.wave.2.fill"},
      {"?", T::other, false, "speaker.wave.2.fill"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OutputGlyph::symbol(c.name, c.transport, c.jack), c.symbol) << c.name;
  }
}

}  // namespace
}  // namespace kelvo
