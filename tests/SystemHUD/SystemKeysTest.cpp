/*
 * Checks how a raw system key event becomes a HUD action. Decoding yields a key with two flags,
 * the modifiers choose between a step of ours and the system's own handling, and the volume
 * arithmetic turns a key and a level into the next level. The remaining tests cover what follows:
 * whether a change took effect, when repeated failures mean giving up, and whether a change came
 * soon enough after a key.
 */
#include "SystemHUD/SystemKeys.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvo {
namespace {

TEST(SystemKeyPress, Decode) {
  using P = SystemKeyPress;
  struct Case {
    std::int16_t subtype;
    std::int64_t data1;
    std::optional<P> expected;
  };
  // The low 32 bits hold the key code in the upper half, the state in bits 8 to 15 and a flag in
  // bit 0. In 0x10B01 the key is 1, state 0x0B means released and the flag is set. 0x170A00 has
  // key 0x17, which is 23, and state 0x0A, pressed. Other states, unknown keys and subtypes other
  // than 8 give nothing.
  const Case cases[] = {
      {8, 0x10A00, P{SystemKey::volumeDown, true, false}},
      {8, 0x10B01, P{SystemKey::volumeDown, false, true}},
      {8, 0x10C00, std::nullopt},
      {8, 0x40A00, std::nullopt},
      {8, 0x170A00, P{SystemKey::illuminationToggle, true, false}},
      {7, 0x10A00, std::nullopt},
      {8, 0x10AFE, P{SystemKey::volumeDown, true, false}},  // bits 1 to 7 ignored
      // Only the low 32 bits count, read unsigned.
      {8, static_cast<std::int64_t>(0xFFFFFFFF00070A01ull), P{SystemKey::mute, true, true}},
      {8, 0x7FFF000000020B00ll, P{SystemKey::brightnessUp, false, false}},
      {8, -1, std::nullopt},
      {8, std::numeric_limits<std::int64_t>::min() | 0x150A00,
       P{SystemKey::illuminationUp, true, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SystemKeyPress::decode(c.subtype, c.data1), c.expected) << std::hex << c.data1;
  }
}

TEST(SystemKey, TablesAndKinds) {
  EXPECT_EQ(systemkey::fromRawValue(23), SystemKey::illuminationToggle);
  // Raw value 4 is a gap in the table, which is why 0x40A00 does not decode either.
  EXPECT_FALSE(systemkey::fromRawValue(4));
  EXPECT_EQ(systemkey::kind(SystemKey::mute), HUDKind::volume);
  EXPECT_EQ(systemkey::kind(SystemKey::illuminationDown), HUDKind::keyboard);
  // The result is optional, and comparing with false demands a value that is false. The next line
  // checks for no value at all, because mute has no direction.
  EXPECT_EQ(systemkey::raises(SystemKey::brightnessDown), false);
  EXPECT_FALSE(systemkey::raises(SystemKey::mute));
  EXPECT_EQ(hud::kindFromString("microphone"), HUDKind::microphone);
  EXPECT_FALSE(hud::kindFromString("Volume"));
}

TEST(KeyIntent, Modifiers) {
  using M = HUDModifiers;
  using I = KeyIntent;
  // Option alone hands the key to the system, but Option with Shift becomes a step. Command or
  // Control hands it back again. Bit 16 is no known modifier and changes nothing.
  const std::pair<std::int64_t, KeyIntent> cases[] = {
      {0, I{I::Step{false, false}}},
      {M::shift, I{I::Step{false, true}}},
      {M::option, I{I::System{}}},
      {M::option | M::shift, I{I::Step{true, false}}},
      {M::option | M::shift | M::command, I{I::System{}}},
      {M::control, I{I::System{}}},
      {16, I{I::Step{false, false}}},
  };
  for (const auto& [raw, intent] : cases) EXPECT_EQ(KeyIntent::of(M{raw}), intent) << raw;
}

TEST(VolumeMath, Steps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    bool up;
    bool fine;
    double expected;
  };
  // A normal step is 1/16 and a fine one 1/64, and results land on that grid: 0.53 goes up to
  // 9/16, not to 0.5925. Input is clamped first, so -3 goes up to 1/16, and NaN counts as 0. These
  // fractions are exact in binary, so plain equality works.
  const Case cases[] = {
      {0.5, true, false, 0.5625}, {0.5, true, true, 0.515625}, {1, true, false, 1},
      {1, true, true, 1},         {0, false, false, 0},        {0, false, true, 0},
      {-3, true, false, 0.0625},  {5, false, false, 0.9375},   {0.53, true, false, 9.0 / 16},
      {nan, true, false, 0.0625}, {nan, false, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VolumeMath::step(c.value, c.up, c.fine), c.expected) << c.value << c.up << c.fine;
  }
}

TEST(VolumeMath, PressAndLimits) {
  using L = VolumeMath::Level;
  // Stepping down to zero also sets mute.
  EXPECT_EQ(VolumeMath::press(SystemKey::volumeDown, L{1.0 / 16, false}, false), (L{0, true}));
  EXPECT_EQ(VolumeMath::press(SystemKey::volumeUp, L{0.5, true}, false), (L{0.5625, false}));
  const L level{0.25, false};
  EXPECT_EQ(
      VolumeMath::press(SystemKey::mute, VolumeMath::press(SystemKey::mute, level, false), false),
      level);
  EXPECT_EQ(VolumeMath::press(SystemKey::brightnessUp, level, false), level);
  // Volume down while muted lowers the level but stays muted; only volume up lifts the mute.
  EXPECT_EQ(VolumeMath::press(SystemKey::volumeDown, L{0.5, true}, false), (L{0.4375, true}));
  // At full level while muted the key still has an effect, since it unmutes, so this is not the
  // limit.
  EXPECT_FALSE(VolumeMath::atLimit(SystemKey::volumeUp, L{1, true}));
  EXPECT_TRUE(VolumeMath::atLimit(SystemKey::volumeUp, L{1, false}));
  // A remainder this small counts as zero.
  EXPECT_TRUE(VolumeMath::atLimit(SystemKey::volumeDown, L{0.0005, false}));
  EXPECT_FALSE(VolumeMath::atLimit(SystemKey::mute, L{0, false}));
  EXPECT_TRUE(VolumeFeedback::plays(true, false));
  EXPECT_FALSE(VolumeFeedback::plays(true, true));
}

TEST(ApplyCheck, Landed) {
  // The value read back misses 0.5 by 0.02, more than the tolerance, but it has clearly moved
  // there from 0.4. Without a previous value, only closeness to the target counts.
  EXPECT_TRUE(ApplyCheck::landed(0.5, 0.52, 0.4, 0.01));
  EXPECT_FALSE(ApplyCheck::landed(0.5, 0.38, 0.4, 0.01));
  EXPECT_FALSE(ApplyCheck::landed(0.5, std::nullopt, 0.4, 0.01));
  EXPECT_TRUE(ApplyCheck::landed(0.5, 0.505, std::nullopt, 0.01));
  EXPECT_FALSE(ApplyCheck::landed(0.5, 0.6, std::nullopt, 0.01));
  EXPECT_FALSE(ApplyCheck::landed(0.5, 0.6, 0.495, 0.01));
  // The move is larger than the tolerance and in the right direction, but closes only 0.0005 of a
  // 0.1 gap, which is too little.
  EXPECT_FALSE(ApplyCheck::landed(0.5, 0.4005, 0.4, 0.0001));
}

TEST(Health, ApplyAndTap) {
  ApplyHealth apply(3);
  apply.record(false);
  apply.record(false);
  apply.record(true);
  EXPECT_EQ(apply.misses(), 0);
  // Three misses in a row reach the limit. From then on the verdict is final, and the later
  // success does not restore it.
  for (int i = 0; i < 3; ++i) apply.record(false);
  EXPECT_FALSE(apply.healthy());
  apply.record(true);
  EXPECT_FALSE(apply.healthy());
  // With a limit of 0 the count of zero misses already reaches it.
  EXPECT_FALSE(ApplyHealth(0).healthy());

  TapHealth tap(3, 60);
  EXPECT_TRUE(tap.timedOut(0));
  EXPECT_TRUE(tap.timedOut(10));
  // The third timeout within 60 seconds reaches the limit. By 200 the earlier ones have left the
  // window, so the tap recovers and only that last time is kept.
  EXPECT_FALSE(tap.timedOut(20));
  EXPECT_TRUE(tap.timedOut(200));
  EXPECT_EQ(tap.timeouts(), std::vector<double>{200});
  EXPECT_FALSE(TapHealth(1, 60).timedOut(0));

  // The span of 1.2 seconds is inclusive. A change that precedes the key never follows from it.
  EXPECT_TRUE(HUDGate::followsKey(0.0, 1.2));
  EXPECT_FALSE(HUDGate::followsKey(0.0, 1.21));
  EXPECT_FALSE(HUDGate::followsKey(5.0, 4.0));
  EXPECT_FALSE(HUDGate::followsKey(std::nullopt, 4.0));
}

}  // namespace
}  // namespace kelvo
