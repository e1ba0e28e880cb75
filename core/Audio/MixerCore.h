// The per-app mixer's core: the look-ahead limiter of one mixed stream, the watch over one
// audio tap, the recovery rule for broken taps, the walk from a process to the application
// that owns it, and the policy of which applications get a tap and a limiter.
//
// The limiter runs on the desktop program's audio thread, one object per stream: `process`
// takes no lock and allocates nothing; `reset`, `setSampleRate` and `setCeiling` must not run
// at the same moment as `process` on the same limiter. The other pieces are plain values and
// pure functions, used from one place at a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

// A count of frames, or a frame's number since the last reset: 64 bits, so that a stream
// running for years at any sample rate never wraps.
using FrameNumber = std::int64_t;

// A stereo look-ahead peak limiter that keeps a boosted stream under its ceiling. The signal
// comes out `latency` frames late; the gain starts falling as soon as a peak enters and has
// reached the peak's full reduction when the peak comes out, at exactly the ceiling.
class LookaheadLimiter {
 public:
  // The longest look-ahead: 4 MB per buffer, about 22 s at 48 kHz.
  static constexpr FrameNumber kMaxLookahead = FrameNumber{1} << 20;

  // `lookahead` in frames (raised to 2, lowered to kMaxLookahead), `sampleRate` in frames per
  // second (8000 when lower or NaN), `releaseSeconds` the time constant of the gain's recovery
  // (0.001 when lower or NaN). Allocates every buffer the limiter will use.
  LookaheadLimiter(FrameNumber lookahead, double sampleRate, double releaseSeconds);
  LookaheadLimiter(const LookaheadLimiter&) = delete;
  LookaheadLimiter& operator=(const LookaheadLimiter&) = delete;

  FrameNumber lookahead() const { return lookahead_; }
  // The delay the limiter adds: lookahead − 1 frames.
  FrameNumber latency() const { return delayLength_; }

  // The highest output magnitude, linear; initially 0.944 (about −0.5 dB below full scale).
  float ceiling() const { return ceiling_; }
  // Refuses (false, the ceiling unchanged) a value that is not positive and finite, which
  // would silence or invert the stream.
  bool setCeiling(float ceiling);

  // Forgets the signal's history; the settings stay. The next latency() outputs are silence.
  void reset();
  // Recomputes the release factor for a new rate; the history stays.
  void setSampleRate(double sampleRate);

  // One stereo frame in, the limited frame from `latency()` frames earlier out. A sample that
  // is not finite enters as 0, so that it cannot poison the gain or the delay line.
  std::pair<float, float> process(float left, float right);

 private:
  friend struct MixerCoreTestView;

  FrameNumber lookahead_ = 2;
  float ceiling_ = 0.944f;
  float releaseCoef_ = 0;
  double releaseSeconds_ = 0;
  std::unique_ptr<float[]> delayL_;
  std::unique_ptr<float[]> delayR_;
  FrameNumber delayLength_ = 1;
  // The last L outputs of the sliding minimum.
  std::unique_ptr<float[]> box_;
  double boxSum_ = 0;
  // The sliding minimum's monotonic deque, a ring of dqCapacity entries from dqHead.
  std::unique_ptr<float[]> dqValue_;
  std::unique_ptr<FrameNumber[]> dqIndex_;
  FrameNumber dqCapacity_ = 3;
  FrameNumber dqHead_ = 0;
  FrameNumber dqCount_ = 0;
  FrameNumber frame_ = 0;
  // The previous frame's gain: unity.
  float env_ = 1.0f;
};

// Notices a tap that stopped delivering frames while its application plays.
class TapWatch {
 public:
  explicit TapWatch(double stallWindow) : stallWindow(stallWindow) {}

  // Seconds a playing application's tap may go without delivering frames.
  double stallWindow;

  // True when the tap is stalled: the delivery counter `count` has not moved for
  // `stallWindow` seconds while `playing`. A moved counter or a silent application restarts
  // the clock at `now` (seconds on the caller's clock).
  bool check(std::uint64_t count, bool playing, double now);

  bool operator==(const TapWatch&) const = default;

 private:
  friend struct MixerCoreTestView;

  std::optional<std::uint64_t> lastCount_;
  // The caller's clock reading when the count last changed.
  double lastChange_ = 0.0;
};

// Rebuild a broken tap once; abandon it when it breaks again.
class MixerRecovery {
 public:
  MixerRecovery() = default;

  // True the first time `key` breaks (rebuild it); false from the second time on, when the
  // key is abandoned.
  bool shouldRebuild(const std::string& key);
  bool gaveUp(const std::string& key) const;
  // Forgets every key.
  void reset();
  // The key of a tap: "app|output|7,12,40", the audio objects in ascending order.
  static std::string signature(std::string_view app, std::string_view output,
                               std::vector<std::uint32_t> objects);

  bool operator==(const MixerRecovery&) const = default;

 private:
  friend struct MixerCoreTestView;

  std::set<std::string> retried_;
  std::set<std::string> abandoned_;
};

namespace AudioOwnership {

using Lookup = std::function<std::optional<std::int32_t>(std::int32_t)>;

// The application that owns process `pid`: itself when it is one, else its responsible
// process, else the first application among at most `maxDepth` parents. A responsible or
// parent id below 2 is never taken. Nothing when none is found.
std::optional<std::int32_t> owner(std::int32_t pid, const Lookup& responsible, const Lookup& parent,
                                  const std::function<bool(std::int32_t)>& isApp, int maxDepth);

}  // namespace AudioOwnership

namespace MixerPolicy {

struct KnownName {
  std::string_view bundleID;
  std::string_view name;
};
// The applications the mixer leaves alone by default, in order, and their display names.
extern const std::vector<std::string> defaultExcluded;
extern const std::array<KnownName, 4> knownNames;

// True when an entry of `list` equals `bundleID` ignoring case, or `bundleID` begins with an
// entry followed by "." (with case).
bool isExcluded(std::string_view bundleID, const std::vector<std::string>& list);
// Whether the application needs a tap: never when excluded; always with a route; else when its
// level is at least 0.005 away from unity (in single precision).
bool needsTap(std::optional<float> level, const std::optional<std::string>& route, bool excluded);
// Whether the level boosts above unity (more than 1.005).
bool wantsLimiter(float level);

}  // namespace MixerPolicy

}  // namespace kelvo
