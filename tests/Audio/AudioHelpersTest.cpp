/*
 * Checks small audio rules that turn plain inputs into a decision or a number: volume curves and
 * labels, the choice of the next output, the volume cap after headphones go away, media key
 * decoding and the remembered microphone level. Most are stateless calls checked against fixed
 * values. The microphone memory is the exception, since its answers depend on the order of the
 * calls before them.
 */
#include "Audio/AudioHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvo {
namespace {

// Comparisons with NaN are false, so an ordinary range check can let it through; that is why it
// gets cases of its own.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(MixerGain, AmplitudeDecibelsAndCurves) {
  struct Case {
    float level;
    float curve;
    float amplitude;
  };
  // The level is limited to 0 to 2 and the curve to 1 to 3. Up to level 1 the result is the level
  // raised to the curve: 0.5 with curve 5 becomes 0.5 cubed, 0.125. Above 1 the curve has no
  // effect, so 1.5 stays 1.5 with curve 1 and with curve 3.
  const Case cases[] = {
      {0.5f, 2, 0.25f},
      {0.5f, 0.5f, 0.5f},
      {0.5f, 5, 0.125f},
      {1.5f, 1, 1.5f},
      {1.5f, 3, 1.5f},
      {3, 2, 2},
      {-1, 2, 0},
      {1, 2, 1},
      // A curve that is not finite is the default curve, not the clamped bound.
      {0.5f, kInf, 0.25f},
      {0.5f, -kInf, 0.25f},
      {0.5f, kNaN, 0.25f},
      // A level that is not a number is silence.
      {kNaN, 2, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(MixerGain::amplitude(c.level, c.curve), c.amplitude)
        << c.level << " " << c.curve;
  }
  EXPECT_FLOAT_EQ(MixerGain::decibels(1, 2), 0);
  // Doubling the amplitude adds 20 * log10(2), about 6.02 dB. Silence is minus infinity, as the
  // next check shows.
  EXPECT_NEAR(MixerGain::decibels(2, 2), 6.0206f, 1e-3f);
  EXPECT_EQ(MixerGain::decibels(0, 2), -kInf);
  EXPECT_EQ(MixerGain::curveLabel(1.0f), "Linear");
  EXPECT_EQ(MixerGain::curveLabel(2.0f), "Natural");
  EXPECT_EQ(MixerGain::curveLabel(2.5f), "Fine");
  EXPECT_EQ(MixerGain::curveLabel(3.0f), "Fine");
  EXPECT_EQ(MixerGain::curveRange.lower, 1.0f);
  EXPECT_EQ(MixerGain::curveRange.upper, 3.0f);
}

TEST(MixerGain, SoftClipAndLabels) {
  EXPECT_EQ(MixerGain::softClip(0.5f, 0.8f), 0.5f);
  EXPECT_EQ(MixerGain::softClip(-0.8f, 0.8f), -0.8f);
  // Up to the threshold the sample passes unchanged; beyond it the signal bends toward 1. The
  // value fits 0.8 + 0.2 * tanh(1), and negative samples mirror it.
  EXPECT_NEAR(MixerGain::softClip(1.0f, 0.8f), 0.9523f, 1e-4f);
  EXPECT_NEAR(MixerGain::softClip(-1.0f, 0.8f), -0.9523f, 1e-4f);
  struct Case {
    float level;
    const char* text;
  };
  // Percentages are rounded, so 12.5 becomes 13 and 0.4 becomes 0. Levels outside 0 to 2 show the
  // nearest bound, and NaN shows 0%.
  const Case cases[] = {{1, "100%"}, {2, "200%"},  {7, "200%"},    {0.125f, "13%"}, {0, "0%"},
                        {-3, "0%"},  {kNaN, "0%"}, {kInf, "200%"}, {0.004f, "0%"}};
  for (const Case& c : cases) EXPECT_EQ(MixerGain::label(c.level), c.text) << c.level;
}

TEST(OutputCycle, StepsThroughOutputs) {
  const std::vector<std::string> abc = {"A", "B", "C"};
  EXPECT_EQ(OutputCycle::next("B", abc, {}), "C");
  EXPECT_EQ(OutputCycle::next("C", abc, {}), "A");
  EXPECT_EQ(OutputCycle::next(std::nullopt, abc, {}), "A");
  EXPECT_EQ(OutputCycle::next("Z", abc, {}), "A");
  EXPECT_EQ(OutputCycle::next("A", abc, {"B"}), "C");
  // An excluded current output has no place in the cycle, so the search starts from the first
  // output left, "A", and does not go on to "C".
  EXPECT_EQ(OutputCycle::next("B", abc, {"B"}), "A");
  // With no other output to move to, the result is empty rather than the current one again.
  EXPECT_EQ(OutputCycle::next("A", {"A"}, {}), std::nullopt);
  EXPECT_EQ(OutputCycle::next("A", abc, {"A", "B", "C"}), std::nullopt);
}

TEST(HeadphoneSafety, CapsOnlyWhenHeadphonesGoAway) {
  const AudioEndpoint speakers{"spk", "MacBook Pro Speakers", AudioTransport::builtIn, false, true};
  const AudioEndpoint other{"bt2", "Car", AudioTransport::bluetooth, false, true};
  EXPECT_EQ(HeadphoneSafety::volume(true, speakers, 0.8f, 0.5f), 0.5f);
  // The cap only lowers: a volume already below it yields no change.
  EXPECT_EQ(HeadphoneSafety::volume(true, speakers, 0.4f, 0.5f), std::nullopt);
  EXPECT_EQ(HeadphoneSafety::volume(true, other, 0.8f, 0.5f), std::nullopt);
  EXPECT_EQ(HeadphoneSafety::volume(false, speakers, 0.8f, 0.5f), std::nullopt);
  EXPECT_EQ(HeadphoneSafety::volume(true, std::nullopt, 0.8f, 0.5f), std::nullopt);
}

TEST(MediaKeys, DecodeAndMusicBlocker) {
  // The key code sits above the low 16 bits, here 0x10 or 16. The next byte is 0x0A for a press,
  // and the lowest bit marks a repeat.
  EXPECT_EQ(MediaKey::decode(0x100A00), (MediaKey::Press{16, true, false}));
  EXPECT_EQ(MediaKey::decode(0x100B01), (MediaKey::Press{16, false, true}));
  // Only the low 32 bits count.
  EXPECT_EQ(MediaKey::decode(0x7700000000110A00), (MediaKey::Press{17, true, false}));
  // All bits are set, so the state byte is 0xFF and not 0x0A, and the key does not count as
  // pressed.
  EXPECT_EQ(MediaKey::decode(-1), (MediaKey::Press{0xFFFF, false, true}));

  const MediaKey::Press down{MediaKey::play, true, false};
  const MediaKey::Press up{MediaKey::play, false, false};
  EXPECT_TRUE(MusicBlocker::shouldSwallow(down, false, false));
  // The release is swallowed along with the press, so that no half of the key stroke gets through.
  EXPECT_TRUE(MusicBlocker::shouldSwallow(up, false, false));
  EXPECT_FALSE(MusicBlocker::shouldSwallow(down, true, false));
  EXPECT_FALSE(MusicBlocker::shouldSwallow(down, false, true));
  EXPECT_FALSE(MusicBlocker::shouldSwallow({MediaKey::next, true, false}, false, false));
  EXPECT_FALSE(MusicBlocker::shouldQuit(100, std::nullopt, 5));
  EXPECT_TRUE(MusicBlocker::shouldQuit(100, 100, 5));
  // The window includes its end: 105 - 100 is exactly 5 and still counts, 5.5 does not, and
  // neither does a time before the key press.
  EXPECT_TRUE(MusicBlocker::shouldQuit(105, 100, 5));
  EXPECT_FALSE(MusicBlocker::shouldQuit(105.5, 100, 5));
  EXPECT_FALSE(MusicBlocker::shouldQuit(99, 100, 5));
  EXPECT_EQ(MusicBlocker::players().size(), 12u);
  EXPECT_TRUE(MusicBlocker::players().contains("com.colliderli.iina"));
}

TEST(MicMuteMemory, KeepsTheFirstLevelUntilRestored) {
  MicMuteMemory memory;
  EXPECT_EQ(memory.restore("a"), 0.75f);
  memory.remember("a", 0.6f);
  // A second remember for the same device must not replace the first level, or the value read
  // while muted could overwrite the real one.
  memory.remember("a", 0.3f);
  EXPECT_EQ(memory.restore("a"), 0.6f);
  // restore uses up the saved level, so a second call falls back to the default of 0.75.
  EXPECT_EQ(memory.restore("a"), 0.75f);
  memory.remember("b", 0.0f);
  memory.remember("b", std::nullopt);
  memory.remember("b", kNaN);
  // Zero, a missing level and NaN are not stored, as none of them is a useful level to return to.
  EXPECT_TRUE(memory.saved.empty());
  memory.remember("c", 0.2f);
  memory.clear();
  EXPECT_EQ(memory, MicMuteMemory{});
}

}  // namespace
}  // namespace kelvo
