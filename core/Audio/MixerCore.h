// The per-app mixer's records: the look-ahead limiter of one mixed stream, the watch over one
// audio tap, and the recovery bookkeeping of broken taps.
//
// The limiter runs on the desktop program's audio thread, one object per stream; the other
// two are plain values owned by the desktop program and used from one place at a time. This
// file fixes the fields and their initial values.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace kelvo {

// A count of frames, or a frame's number since the last reset: 64 bits, so that a stream
// running for years at any sample rate never wraps.
using FrameNumber = std::int64_t;

// A stereo look-ahead peak limiter that keeps a boosted stream under `ceiling`.
class LookaheadLimiter {
 public:
  // `lookahead` in frames (raised to 2), `sampleRate` in frames per second, `releaseSeconds`
  // the time constant of the gain's recovery.
  LookaheadLimiter(FrameNumber lookahead, double sampleRate, double releaseSeconds);
  LookaheadLimiter(const LookaheadLimiter&) = delete;
  LookaheadLimiter& operator=(const LookaheadLimiter&) = delete;

  FrameNumber lookahead() const { return lookahead_; }
  // The delay the limiter adds: lookahead − 1 frames.
  FrameNumber latency() const { return delayLength_; }

  // The highest output magnitude, linear (about −0.5 dB below full scale).
  float ceiling = 0.944f;

 private:
  friend struct MixerCoreTestView;

  FrameNumber lookahead_ = 2;
  float releaseCoef_ = 0;
  double releaseSeconds_ = 0;
  FrameNumber delayLength_ = 1;
  double boxSum_ = 0;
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
  bool operator==(const MixerRecovery&) const = default;

 private:
  friend struct MixerCoreTestView;

  std::set<std::string> retried_;
  std::set<std::string> abandoned_;
};

}  // namespace kelvo
