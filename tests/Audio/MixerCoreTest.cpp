/*
 * These tests pin down the audio mixer's core logic: a look-ahead peak limiter, a stall clock for
 * audio taps, a rebuild-once memory, the search for the app that owns a process, and the rules on
 * when to tap or limit. The limiter is first held bit for bit to a reference text file, then
 * driven with spikes, extreme constructor arguments, refused ceilings, non-finite samples and very
 * large frame numbers. The stall clock and the rebuild memory keep state between calls, so their
 * steps depend on the order written here. The ownership and policy functions are run through
 * tables of independent cases, with lambdas standing in for the system's process queries.
 */
#include "Audio/MixerCore.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <type_traits>

namespace kelvo {

// Reads the records' private fields.
struct MixerCoreTestView {
  static auto dqHead(const LookaheadLimiter& x) { return x.dqHead_; }
  static auto dqCount(const LookaheadLimiter& x) { return x.dqCount_; }
  static auto frame(const LookaheadLimiter& x) { return x.frame_; }
  // Starts the frame count elsewhere, as a stream that has run that long would be.
  static void setFrame(LookaheadLimiter& x, FrameNumber frame) { x.frame_ = frame; }
  static float env(const LookaheadLimiter& x) { return x.env_; }
  static float releaseCoef(const LookaheadLimiter& x) { return x.releaseCoef_; }
  static auto dqCapacity(const LookaheadLimiter& x) { return x.dqCapacity_; }
  static auto lastCount(const TapWatch& x) { return x.lastCount_; }
  static double lastChange(const TapWatch& x) { return x.lastChange_; }
  // Both containers must be empty, so a reset that cleared just one of them would fail the tests
  // below.
  static bool empty(const MixerRecovery& x) { return x.retried_.empty() && x.abandoned_.empty(); }
};

// The frame counters must not wrap in a stream that runs for years.
static_assert(
    std::is_same_v<decltype(MixerCoreTestView::frame(std::declval<const LookaheadLimiter&>())),
                   std::int64_t>);
static_assert(
    std::is_same_v<decltype(MixerCoreTestView::dqHead(std::declval<const LookaheadLimiter&>())),
                   std::int64_t>);
static_assert(
    std::is_same_v<decltype(MixerCoreTestView::dqCount(std::declval<const LookaheadLimiter&>())),
                   std::int64_t>);
// The wrap test shifts FrameNumber{1} left by 32, which is defined only for a type wider than 32
// bits.
static_assert(std::is_same_v<FrameNumber, std::int64_t>);
static_assert(!std::is_copy_constructible_v<LookaheadLimiter>);
static_assert(!std::is_copy_assignable_v<LookaheadLimiter>);

namespace {

using View = MixerCoreTestView;

// Exact float equality is intended here. Latency is one frame less than the look-ahead and the
// queue capacity one more, so 64 gives 63 and 65.
TEST(MixerRecords, InitialValues) {
  LookaheadLimiter limiter(64, 48000, 0.05);
  EXPECT_EQ(limiter.ceiling(), 0.944f);
  EXPECT_EQ(View::dqHead(limiter), 0);
  EXPECT_EQ(View::dqCount(limiter), 0);
  EXPECT_EQ(View::frame(limiter), 0);
  EXPECT_EQ(View::env(limiter), 1.0f);
  EXPECT_EQ(limiter.lookahead(), 64);
  EXPECT_EQ(limiter.latency(), 63);
  EXPECT_EQ(View::dqCapacity(limiter), 65);
  // The coefficient is computed in double and narrowed once at the end; another order of rounding
  // could miss this exact match. Here 0.05 s at 48000 Hz is 2400 frames, giving exp(-1/2400),
  // about 0.99958.
  EXPECT_EQ(View::releaseCoef(limiter), static_cast<float>(std::exp(-1.0 / (0.05 * 48000))));

  // Each argument lies below its floor: look-ahead 0 becomes 2, rate 100 becomes 8000 and release
  // 0 becomes 0.001 s. That is 8 frames of release, so the coefficient is exp(-1/8), about 0.8825.
  LookaheadLimiter tiny(0, 100, 0);
  EXPECT_EQ(tiny.lookahead(), 2);
  EXPECT_EQ(tiny.latency(), 1);
  EXPECT_EQ(View::releaseCoef(tiny), static_cast<float>(std::exp(-1.0 / (0.001 * 8000))));

  TapWatch watch(2.5);
  EXPECT_EQ(watch.stallWindow, 2.5);
  // An empty optional keeps "no count seen yet" apart from a real count of 0.
  EXPECT_EQ(View::lastCount(watch), std::nullopt);
  EXPECT_EQ(View::lastChange(watch), 0.0);

  EXPECT_TRUE(View::empty(MixerRecovery{}));
}

// Reads a float from the hex digits of its bit pattern, so no decimal rounding comes in:
// "3f000000" gives 0.5. The digits must have no 0x prefix, because from_chars would stop at the x.
// Text that doesn't parse leaves the bits at 0 and yields 0.0.
float fromBits(std::string_view hex) {
  std::uint32_t bits = 0;
  std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
  return std::bit_cast<float>(bits);
}

// Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ here, and two NaNs with
// the same pattern match.
std::uint32_t toBits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// tests/Audio/limiter_reference.py runs the limiter's steps in NumPy's single precision over
// seeded signals (a constant 0.944, a 2.0 spike, falling gains, the ceiling set to 0.5, a
// reset, new sample rates, look-aheads 0, 1, 2 and 256); the limiter must give the same bits.
TEST(LookaheadLimiter, BitIdenticalToTheReference) {
  std::ifstream file(std::string(KELVO_SOURCE_DIR) + "/tests/Audio/limiter_reference.txt");
  ASSERT_TRUE(file) << "limiter_reference.txt is missing";
  std::unique_ptr<LookaheadLimiter> limiter;
  std::string name;
  std::string line;
  int cases = 0;
  long frames = 0;
  long mismatches = 0;
  // Unlike stod, from_chars ignores the locale, so a decimal comma setting can't change the rates.
  // Text that doesn't parse gives 0.
  auto number = [](const std::string& text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  // Each line starts with its kind, and the lines are replayed in file order on the current
  // limiter. A "case" line has to come first, since the pointer is null until one has built a
  // limiter.
  while (std::getline(file, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "case") {
      std::string lookahead, rate, release;
      words >> name >> lookahead >> rate >> release;
      // A new object for each case keeps delay line, gain and ceiling from leaking into the next
      // one.
      limiter =
          std::make_unique<LookaheadLimiter>(std::stoll(lookahead), number(rate), number(release));
      ++cases;
    } else if (kind == "ceiling") {
      std::string hex;
      words >> hex;
      // Stops the test at once, because every later frame would be compared under the wrong
      // ceiling.
      ASSERT_TRUE(limiter->setCeiling(fromBits(hex)));
    } else if (kind == "reset") {
      limiter->reset();
    } else if (kind == "rate") {
      std::string rate;
      words >> rate;
      limiter->setSampleRate(number(rate));
    } else {
      // An unknown kind, or a blank line, ends the test instead of being skipped.
      ASSERT_EQ(kind, "f") << line;
      std::string inL, inR, outL, outR;
      words >> inL >> inR >> outL >> outR;
      auto [left, right] = limiter->process(fromBits(inL), fromBits(inR));
      if (toBits(left) != toBits(fromBits(outL)) || toBits(right) != toBits(fromBits(outR))) {
        // Only the first five mismatches are printed. One wrong gain can spoil thousands of later
        // frames, so the rest are just counted for the check at the end.
        if (++mismatches <= 5) {
          ADD_FAILURE() << name << " frame line " << line << ": got " << std::hex << toBits(left)
                        << " " << toBits(right);
        }
      }
      ++frames;
    }
  }
  // Without these two counts a cut-off or empty reference file would pass with nothing compared.
  EXPECT_EQ(cases, 10);
  EXPECT_GT(frames, 5000);
  EXPECT_EQ(mismatches, 0);
}

// With a look-ahead of 64 the output lags by 63 frames, so the spike fed in at frame 100 leaves at
// frame 163.
TEST(LookaheadLimiter, SpikeComesOutAtExactlyTheCeiling) {
  for (float ceiling : {0.944f, 0.5f}) {
    LookaheadLimiter limiter(64, 48000, 0.05);
    ASSERT_TRUE(limiter.setCeiling(ceiling));
    std::vector<float> out;
    // The samples of 0.1 lie below both ceilings, so only the spike calls for gain reduction. The
    // right channel stays at 0.
    for (int i = 0; i < 200; ++i) out.push_back(limiter.process(i == 100 ? 2.0f : 0.1f, 0).first);
    // Silence until the delay line fills, the constant unchanged, the spike at the ceiling.
    for (int i = 0; i < 63; ++i) EXPECT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(out[63], 0.1f);
    // For an input of 2.0 this means a gain of half the ceiling, 0.472 or 0.25. Scaling by 2 is
    // exact in binary floating point, so equality can be demanded.
    EXPECT_EQ(out[163], ceiling);
    // The gain fell in L steps ahead of it and recovers after it.
    EXPECT_LT(out[162], out[100]);
    // Release takes about 2400 frames, so one frame after the spike the gain is still well below 1
    // and the 0.1 sample comes out quieter. By frame 199 it has risen only part of the way.
    EXPECT_LT(out[164], 0.1f);
    EXPECT_GT(out[199], out[164]);
  }
}

TEST(LookaheadLimiter, Construction) {
  struct Case {
    FrameNumber lookahead;
    double rate, release;
    FrameNumber expectedLookahead;
    float coef;
  };
  // NaN compares false with every number, so a clamp written as a simple comparison can let it
  // through. The table expects a NaN rate or release to land on the same floor as a value that is
  // too small.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float floorCoef = static_cast<float>(std::exp(-1.0 / (0.001 * 8000)));
  const Case cases[] = {
      {-5, 48000, 0.05, 2, static_cast<float>(std::exp(-1.0 / (0.05 * 48000)))},
      {1, 100, 0, 2, floorCoef},
      {2, nan, nan, 2, floorCoef},
      {4800, 44100, nan, 4800, static_cast<float>(std::exp(-1.0 / (0.001 * 44100)))},
      // A look-ahead too large to allocate is lowered.
      {std::numeric_limits<FrameNumber>::max(), 48000, 0.05, LookaheadLimiter::kMaxLookahead,
       static_cast<float>(std::exp(-1.0 / (0.05 * 48000)))},
      {LookaheadLimiter::kMaxLookahead + 1, 8000, 0.001, LookaheadLimiter::kMaxLookahead,
       floorCoef},
  };
  // The largest look-ahead also guards the order of steps: adding 1 for the queue capacity before
  // lowering it would overflow a signed 64-bit integer.
  for (const Case& c : cases) {
    LookaheadLimiter limiter(c.lookahead, c.rate, c.release);
    EXPECT_EQ(limiter.lookahead(), c.expectedLookahead) << c.lookahead;
    EXPECT_EQ(limiter.latency(), c.expectedLookahead - 1);
    EXPECT_EQ(View::dqCapacity(limiter), c.expectedLookahead + 1);
    EXPECT_EQ(View::releaseCoef(limiter), c.coef) << c.lookahead;
  }
  // A later rate change gets the same floor of 8000 Hz and keeps the release time from
  // construction, so 0.05 s becomes 400 frames.
  LookaheadLimiter limiter(8, 48000, 0.05);
  limiter.setSampleRate(nan);
  EXPECT_EQ(View::releaseCoef(limiter), static_cast<float>(std::exp(-1.0 / (0.05 * 8000))));
}

TEST(LookaheadLimiter, RefusesACeilingThatIsNotPositiveAndFinite) {
  const float inf = std::numeric_limits<float>::infinity();
  LookaheadLimiter limiter(4, 48000, 0.05);
  // -0.0f is listed because it compares equal to 0, though its sign bit is set.
  for (float bad : {0.0f, -0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
    EXPECT_FALSE(limiter.setCeiling(bad)) << bad;
    EXPECT_EQ(limiter.ceiling(), 0.944f);
  }
  // After an accepted change, a refused one must leave 0.5 in place and not go back to the initial
  // 0.944.
  EXPECT_TRUE(limiter.setCeiling(0.5f));
  EXPECT_FALSE(limiter.setCeiling(0.0f));
  EXPECT_EQ(limiter.ceiling(), 0.5f);
  // Still limiting at 0.5, and never silent or inverted.
  float last = 0;
  // Latency is 3 frames here, so ten calls are enough for the last output to be a real sample and
  // not the initial silence.
  for (int i = 0; i < 10; ++i) last = limiter.process(0.8f, -0.8f).first;
  EXPECT_EQ(last, 0.5f);
}

// Two limiters get the same signal, except that one receives NaN or infinity where the other
// receives 0. Equal output on all 200 frames shows that a bad sample leaves no trace in the gain
// or the delay line.
TEST(LookaheadLimiter, NonFiniteSamplesEnterAsZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  LookaheadLimiter clean(16, 48000, 0.05);
  LookaheadLimiter dirty(16, 48000, 0.05);
  for (int i = 0; i < 200; ++i) {
    float left = 0.3f * static_cast<float>(std::sin(i * 0.1));
    // A peak of 1.5 every 37 frames keeps the gain moving, so bad samples arrive while the limiter
    // is working and not just at rest.
    float right = i % 37 == 0 ? 1.5f : 0.2f;
    float dirtyLeft = left;
    float dirtyRight = right;
    // Only the affected channel is replaced by zero; the other channel of that frame must still
    // come through.
    if (i % 50 == 10) dirtyLeft = nan, left = 0;
    if (i % 50 == 20) dirtyRight = inf, right = 0;
    if (i % 50 == 30) dirtyLeft = -inf, left = 0;
    auto expected = clean.process(left, right);
    auto got = dirty.process(dirtyLeft, dirtyRight);
    ASSERT_TRUE(std::isfinite(got.first) && std::isfinite(got.second)) << i;
    EXPECT_EQ(got, expected) << i;
  }
}

// A 32-bit frame count would wrap after 2^31 frames (12.4 hours at 48 kHz) and index outside
// the buffers; a stream that has run that long must sound the same as a fresh one.
TEST(LookaheadLimiter, FrameCountPastThirtyTwoBits) {
  // Starting 5 frames below each limit makes the run cross it almost at once. Neither start is a
  // multiple of 2, 7 or 64, so the output also can't depend on where in a buffer cycle the count
  // begins.
  for (FrameNumber start : {(FrameNumber{1} << 31) - 5, (FrameNumber{1} << 32) - 5}) {
    for (FrameNumber lookahead : {FrameNumber{2}, FrameNumber{7}, FrameNumber{64}}) {
      LookaheadLimiter fresh(lookahead, 48000, 0.01);
      LookaheadLimiter old(lookahead, 48000, 0.01);
      View::setFrame(old, start);
      for (int i = 0; i < 300; ++i) {
        // The periods 23 and 41 put the two channels' peaks at changing distances from each other,
        // and the negative peak checks that level is judged by size, not sign.
        const float left = i % 23 == 0 ? 2.5f : 0.4f * static_cast<float>(std::cos(i * 0.3));
        const float right = i % 41 == 0 ? -3.0f : 0.1f;
        ASSERT_EQ(old.process(left, right), fresh.process(left, right))
            << "start " << start << " lookahead " << lookahead << " frame " << i;
      }
      // Each call adds exactly one, and the count isn't folded back to the buffer length.
      EXPECT_EQ(View::frame(old), start + 300);
    }
  }
}

TEST(TapWatch, Check) {
  struct Step {
    std::uint64_t count;
    bool playing;
    double now;
    bool stalled;
  };
  const Step steps[] = {
      {5, true, 100, false},                            // first call
      {5, true, 101.9, false},                          // same count, not yet 2 s
      {5, true, 102, true},                             // 2 s since the count last changed
      {5, true, 150, true},                             // and on every call after
      {6, true, 151, false},                            // the count moved: clock restarts
      {6, true, 152.5, false}, {6, false, 160, false},  // not playing: restarts too
      {6, true, 161, false},   {6, true, 162, true},
      {0, true, 163, false},  // a counter that went back also moved
  };
  TapWatch watch(2.0);
  // One watch takes all the steps in order, so no row can be read or moved alone. The paused step
  // at 160 restarts the clock, which is why 161 is still fine and 162 reaches the 2 s window.
  for (const Step& step : steps) {
    EXPECT_EQ(watch.check(step.count, step.playing, step.now), step.stalled) << step.now;
  }
}

TEST(MixerRecovery, RebuildOnceThenAbandon) {
  MixerRecovery recovery;
  EXPECT_FALSE(recovery.gaveUp("a"));
  // This call is not a plain query: it grants the one rebuild and remembers the key. The second
  // call refuses and marks the key as given up, while gaveUp changes nothing.
  EXPECT_TRUE(recovery.shouldRebuild("a"));
  EXPECT_FALSE(recovery.gaveUp("a"));
  EXPECT_FALSE(recovery.shouldRebuild("a"));
  EXPECT_TRUE(recovery.gaveUp("a"));
  EXPECT_FALSE(recovery.shouldRebuild("a"));
  // Keys are tracked apart, so giving up on "a" doesn't use up the attempt of "b".
  EXPECT_TRUE(recovery.shouldRebuild("b"));
  recovery.reset();
  EXPECT_TRUE(View::empty(recovery));
  EXPECT_FALSE(recovery.gaveUp("a"));
  EXPECT_TRUE(recovery.shouldRebuild("a"));

  struct Case {
    const char* app;
    const char* output;
    std::vector<std::uint32_t> objects;
    const char* key;
  };
  // The objects are sorted as numbers, so the same set gives the same key in whatever order it was
  // listed; sorting as text would put 12 before 7. Duplicates stay, and an empty list still leaves
  // the closing bar.
  const Case cases[] = {
      {"A", "O", {40, 7, 12}, "A|O|7,12,40"},
      {"A", "O", {}, "A|O|"},
      {"", "", {4294967295u, 0}, "||0,4294967295"},
      {"com.app", "uid-1", {3, 3}, "com.app|uid-1|3,3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MixerRecovery::signature(c.app, c.output, c.objects), c.key);
  }
}

TEST(AudioOwnership, Owner) {
  // A process tree: 1 launchd, 100 an app, 200 its helper (responsible 100, parent 150),
  // 150 a daemon under 100, 300 a helper responsible for itself under 200, 400 orphaned.
  const std::map<std::int32_t, std::int32_t> parents = {{100, 1},   {150, 100}, {200, 150},
                                                        {300, 200}, {500, 500}, {600, 0}};
  const std::map<std::int32_t, std::int32_t> responsibles = {
      {200, 100}, {300, 300}, {150, 1}, {600, 1}};
  // Both lookups return an empty optional for an unknown process, which keeps "not found" apart
  // from a real parent id of 0.
  AudioOwnership::Lookup parent = [&](std::int32_t pid) -> std::optional<std::int32_t> {
    auto it = parents.find(pid);
    if (it == parents.end()) return std::nullopt;
    return it->second;
  };
  AudioOwnership::Lookup responsible = [&](std::int32_t pid) -> std::optional<std::int32_t> {
    auto it = responsibles.find(pid);
    if (it == responsibles.end()) return std::nullopt;
    return it->second;
  };
  // Process 1 counts as an app here, so an owner of 1 would appear in the results if ids below 2
  // were not ignored.
  auto isApp = [](std::int32_t pid) { return pid == 100 || pid == 1; };
  struct Case {
    std::int32_t pid;
    int maxDepth;
    std::optional<std::int32_t> owner;
  };
  // The responsible process is looked up only for the starting pid and costs no depth. Process 200
  // has 100 as its responsible process, yet the walk from 300 passes through 200 and finds nothing
  // within 2 steps; it needs a third to reach 100 by way of the parents.
  const Case cases[] = {
      {100, 0, 100},  // an application itself
      {200, 0, 100},  // its responsible process
      {300, 5, 100},  // responsible for itself: the parent walk, 300 → 200 → 150 → 100
      {300, 2, std::nullopt},  // the walk stops after maxDepth steps
      {300, 3, 100},
      {150, 5, 100},           // a responsible id below 2 is ignored; the parent is 100
      {600, 5, std::nullopt},  // parent 0 ends the walk
      {500, 5, std::nullopt},  // its own parent ends the walk
      {400, 5, std::nullopt},  // no parent
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudioOwnership::owner(c.pid, responsible, parent, isApp, c.maxDepth), c.owner)
        << c.pid << " depth " << c.maxDepth;
  }
}

TEST(MixerPolicy, Thresholds) {
  EXPECT_EQ(MixerPolicy::defaultExcluded,
            (std::vector<std::string>{"com.hnc.Discord", "com.hnc.DiscordPTB",
                                      "com.hnc.DiscordCanary", "com.obsproject.obs-studio"}));
  // These lookups go by position, so reordering the list of known names breaks them.
  EXPECT_EQ(MixerPolicy::knownNames[3].name, "OBS Studio");
  EXPECT_EQ(MixerPolicy::knownNames[1].bundleID, "com.hnc.DiscordPTB");

  struct Excluded {
    const char* bundleID;
    bool excluded;
  };
  const Excluded excluded[] = {
      {"com.hnc.Discord", true},
      {"COM.HNC.DISCORD", true},  // equality ignores case
      {"com.hnc.Discord.helper", true},
      {"COM.HNC.DISCORD.HELPER", false},  // the prefix test keeps case
      {"com.hnc.DiscordX", false},
      {"com.obsproject.obs-studio", true},
      {"com.apple.Music", false},
  };
  for (const Excluded& c : excluded) {
    EXPECT_EQ(MixerPolicy::isExcluded(c.bundleID, MixerPolicy::defaultExcluded), c.excluded)
        << c.bundleID;
  }
  // The list passed in is the whole rule; the defaults are not added to an empty one.
  EXPECT_FALSE(MixerPolicy::isExcluded("com.hnc.Discord", {}));

  struct Tap {
    std::optional<float> level;
    std::optional<std::string> route;
    bool excluded;
    bool needsTap;
  };
  // A level within 0.005 of 1.0 counts as unchanged, and so does a missing level. A route needs a
  // tap even at level 1.0, but exclusion overrides both level and route.
  const Tap taps[] = {
      {1.004f, std::nullopt, false, false}, {0.995f, std::nullopt, false, false},
      {1.005f, std::nullopt, false, false}, {0.994f, std::nullopt, false, true},
      {1.006f, std::nullopt, false, true},  {std::nullopt, std::nullopt, false, false},
      {1.0f, "uid", false, true},           {std::nullopt, "uid", false, true},
      {2.0f, "uid", true, false},           {0.0f, std::nullopt, false, true},
  };
  for (const Tap& c : taps) {
    EXPECT_EQ(MixerPolicy::needsTap(c.level, c.route, c.excluded), c.needsTap)
        << (c.level ? *c.level : -1) << " route " << c.route.has_value();
  }
  // The limiter starts above the same upper margin that makes a level need a tap, so 1.005 passes
  // without one.
  EXPECT_FALSE(MixerPolicy::wantsLimiter(1.005f));
  EXPECT_TRUE(MixerPolicy::wantsLimiter(1.006f));
  EXPECT_FALSE(MixerPolicy::wantsLimiter(1.0f));
}

}  // namespace
}  // namespace kelvo
