/*
 * Limits boosted stereo audio ahead of its peaks, and holds the small rules for audio taps: when
 * one counts as stalled, whether a broken one is rebuilt, which application owns a process and
 * which applications need a tap. In the limiter every frame yields a gain, which passes through a
 * sliding minimum and then a moving average; the result scales the frame leaving the delay line.
 * The delay line and the averaging box find their slots from one frame counter, so their contents,
 * the running sum and the counter are only valid together and are reset together.
 */
#include "Audio/MixerCore.h"

#include <algorithm>
#include <cmath>

#include "Platform/Text.h"

namespace kelvo {

// ---- LookaheadLimiter ---------------------------------------------------------------------
//
// The arithmetic follows the limiter's reference step by step in its precisions (single
// precision except the box sum), and core/Audio builds without contracting a*b+c into fused
// multiply-adds, so that the output is the same bits on every machine.

namespace {

// Gives the share of the gap to unity gain that is left after one frame. With 0.1 s at 48000
// frames per second it is exp(-1/4800), about 0.99979, so the gap shrinks to about 37 % in 0.1 s.
float releaseCoefficient(double releaseSeconds, double sampleRate) {
  // NaN fails both comparisons, so it takes the floor too.
  const double release = releaseSeconds > 0.001 ? releaseSeconds : 0.001;
  const double rate = sampleRate > 8000 ? sampleRate : 8000;
  return static_cast<float>(std::exp(-1.0 / (release * rate)));
}

}  // namespace

// The lengths are derived from the clamped `lookahead_`, which the class declares before them and
// which is therefore initialised first. The minimum of 2 keeps `delayLength_` at 1 or more, so the
// modulo in `process` never divides by zero. The deque gets one entry more than the window because
// `process` appends the new gain before it drops the expired one.
LookaheadLimiter::LookaheadLimiter(FrameNumber lookahead, double sampleRate, double releaseSeconds)
    : lookahead_(std::clamp<FrameNumber>(lookahead, 2, kMaxLookahead)),
      releaseCoef_(releaseCoefficient(releaseSeconds, sampleRate)),
      releaseSeconds_(releaseSeconds),
      delayLength_(lookahead_ - 1),
      dqCapacity_(lookahead_ + 1) {
  delayL_ = std::make_unique<float[]>(static_cast<std::size_t>(delayLength_));
  delayR_ = std::make_unique<float[]>(static_cast<std::size_t>(delayLength_));
  box_ = std::make_unique<float[]>(static_cast<std::size_t>(lookahead_));
  dqValue_ = std::make_unique<float[]>(static_cast<std::size_t>(dqCapacity_));
  dqIndex_ = std::make_unique<FrameNumber[]>(static_cast<std::size_t>(dqCapacity_));
  reset();
}

bool LookaheadLimiter::setCeiling(float ceiling) {
  // Written as a negation so that NaN is refused as well.
  if (!(ceiling > 0) || !std::isfinite(ceiling)) return false;
  ceiling_ = ceiling;
  return true;
}

void LookaheadLimiter::reset() {
  std::fill_n(delayL_.get(), delayLength_, 0.0f);
  std::fill_n(delayR_.get(), delayLength_, 0.0f);
  // The box holds unity gains and the sum must equal its contents, because `process` only adjusts
  // the sum by differences and never adds it up afresh.
  std::fill_n(box_.get(), lookahead_, 1.0f);
  boxSum_ = static_cast<double>(lookahead_);
  dqHead_ = 0;
  dqCount_ = 0;
  frame_ = 0;
  env_ = 1.0f;
}

void LookaheadLimiter::setSampleRate(double sampleRate) {
  // The look-ahead is counted in frames and stays as it is, so its length in seconds changes with
  // the rate.
  releaseCoef_ = releaseCoefficient(releaseSeconds_, sampleRate);
}

std::pair<float, float> LookaheadLimiter::process(float left, float right) {
  // 0 × ∞ at the delayed frame would put NaN into the output.
  if (!std::isfinite(left)) left = 0.0f;
  if (!std::isfinite(right)) right = 0.0f;

  const float peak = std::max(std::fabs(left), std::fabs(right));
  // The gain that brings this frame's peak down to the ceiling: a peak of 1.888 under a ceiling of
  // 0.944 gives 0.5. Silence takes the 1.0 branch, so there is no division by zero.
  const float target = ceiling_ < peak ? ceiling_ / peak : 1.0f;
  // Recovery closes part of the gap to unity per frame: from 0.5 with a factor of 0.9 it reaches 1
  // - 0.5 * 0.9 = 0.55. Taking the smaller of this and the target lets the gain drop at once but
  // rise only gradually.
  const float released = 1.0f - (1.0f - env_) * releaseCoef_;
  const float g = std::min(released, target);
  env_ = g;

  // The sliding minimum of the last L gains: drop the entries at the back that g undercuts,
  // append g, then drop the entries at the front that left the window.
  while (dqCount_ > 0) {
    // Head and count never exceed the capacity, so a single subtraction is enough to wrap the
    // position.
    FrameNumber back = dqHead_ + dqCount_ - 1;
    if (back >= dqCapacity_) back -= dqCapacity_;
    // An equal gain is dropped too, since the new one stays in the window longer. The values thus
    // rise strictly from front to back, which makes the front the minimum.
    if (dqValue_[back] < g) break;
    --dqCount_;
  }
  FrameNumber tail = dqHead_ + dqCount_;
  if (tail >= dqCapacity_) tail -= dqCapacity_;
  dqValue_[tail] = g;
  dqIndex_[tail] = frame_;
  ++dqCount_;
  // The window covers frames `frame_` - L + 1 to `frame_`. The entry just appended carries
  // `frame_` and cannot expire here, so the deque is never emptied and the loop ends.
  while (dqIndex_[dqHead_] <= frame_ - lookahead_) {
    if (++dqHead_ == dqCapacity_) dqHead_ = 0;
    --dqCount_;
  }
  const float m = dqValue_[dqHead_];

  // Each term widened before the subtraction: the box sum is kept in double precision.
  const FrameNumber slot = frame_ % lookahead_;
  // The slot still holds the minimum from L frames ago, or the initial 1, so swapping it for the
  // new one keeps the sum current without a pass over the box.
  boxSum_ += static_cast<double>(m) - static_cast<double>(box_[slot]);
  box_[slot] = m;
  // A peak leaves L - 1 frames after it enters, when all L averaged minima cover it. With L = 4
  // and a target of 0.5 at frame 10 after unity gain, the averages for frames 10 to 13 are 0.875,
  // 0.75, 0.625 and 0.5, and the peak comes out at frame 13.
  const float gain = static_cast<float>(boxSum_ / static_cast<double>(lookahead_));

  // The slot is read before it is overwritten: it holds the frame stored `delayLength_` calls ago.
  const FrameNumber d = frame_ % delayLength_;
  const float outL = delayL_[d];
  const float outR = delayR_[d];
  delayL_[d] = left;
  delayR_[d] = right;
  ++frame_;
  return {outL * gain, outR * gain};
}

// ---- TapWatch -----------------------------------------------------------------------------

bool TapWatch::check(std::uint64_t count, bool playing, double now) {
  // The clock is left alone while the count stands still, so a stalled tap is reported on every
  // check until the count moves or playback stops. With a window of 3 s and the last change at 10,
  // a check at 12 gives false and one at 13 gives true. The first check only records.
  if (lastCount_ && *lastCount_ == count && playing) return now - lastChange_ >= stallWindow;
  lastCount_ = count;
  lastChange_ = now;
  return false;
}

// ---- MixerRecovery ------------------------------------------------------------------------

bool MixerRecovery::shouldRebuild(const std::string& key) {
  // The key stays in `retried_` until `reset`, so a second break abandons it however long the
  // rebuilt tap has run.
  if (retried_.insert(key).second) return true;
  abandoned_.insert(key);
  return false;
}

bool MixerRecovery::gaveUp(const std::string& key) const {
  return abandoned_.contains(key);
}

void MixerRecovery::reset() {
  retried_.clear();
  abandoned_.clear();
}

std::string MixerRecovery::signature(std::string_view app, std::string_view output,
                                     std::vector<std::uint32_t> objects) {
  // Sorts the function's own copy, so the same objects listed in another order give the same key
  // and count as the same tap.
  std::sort(objects.begin(), objects.end());
  std::string key;
  key.append(app).append("|").append(output).append("|");
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (i > 0) key += ',';
    key += std::to_string(objects[i]);
  }
  return key;
}

// ---- AudioOwnership -----------------------------------------------------------------------

namespace AudioOwnership {

std::optional<std::int32_t> owner(std::int32_t pid, const Lookup& responsible, const Lookup& parent,
                                  const std::function<bool(std::int32_t)>& isApp, int maxDepth) {
  if (isApp(pid)) return pid;
  // A responsible process that is not an application is ignored, and the walk below starts from
  // `pid`, not from that process.
  if (auto r = responsible(pid); r && *r != pid && *r >= 2 && isApp(*r)) return r;
  std::int32_t current = pid;
  // The depth limit also ends a walk through parent links that form a longer cycle; a process that
  // is its own parent is caught inside the loop.
  for (int step = 0; step < maxDepth; ++step) {
    auto p = parent(current);
    if (!p || *p < 2 || *p == current) return std::nullopt;
    if (isApp(*p)) return p;
    current = *p;
  }
  return std::nullopt;
}

}  // namespace AudioOwnership

// ---- MixerPolicy --------------------------------------------------------------------------

namespace MixerPolicy {

// These strings are built during program start, so another file's static initialiser must not rely
// on them. `knownNames` is constant-initialised and has no such limit. Both tables list the same
// identifiers in the same order; change them together.
const std::vector<std::string> defaultExcluded = {
    "com.hnc.Discord", "com.hnc.DiscordPTB", "com.hnc.DiscordCanary", "com.obsproject.obs-studio"};

constinit const std::array<KnownName, 4> knownNames = {{
    {"com.hnc.Discord", "Discord"},
    {"com.hnc.DiscordPTB", "Discord PTB"},
    {"com.hnc.DiscordCanary", "Discord Canary"},
    {"com.obsproject.obs-studio", "OBS Studio"},
}};

bool isExcluded(std::string_view bundleID, const std::vector<std::string>& list) {
  for (const std::string& entry : list) {
    if (text::equalsIgnoringCase(entry, bundleID)) return true;
    // The size test keeps the index below in range. The dot makes "com.hnc.Discord" cover
    // "com.hnc.Discord.helper" but not "com.hnc.DiscordPTB", which is why that one has its own
    // entry.
    if (bundleID.size() > entry.size() && bundleID.starts_with(entry) &&
        bundleID[entry.size()] == '.') {
      return true;
    }
  }
  return false;
}

bool needsTap(std::optional<float> level, const std::optional<std::string>& route, bool excluded) {
  if (excluded) return false;
  if (route) return true;
  // Without a set level there is nothing to change and no tap is needed. A level of 1.004 counts
  // as unity, while 0.98 or 1.01 needs a tap.
  return level && std::fabs(*level - 1.0f) >= 0.005f;
}

bool wantsLimiter(float level) {
  // A lowered level can need a tap but never a limiter; NaN compares false and gets none.
  return level > 1.005f;
}

}  // namespace MixerPolicy

}  // namespace kelvo
