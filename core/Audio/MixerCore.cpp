#include "Audio/MixerCore.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

LookaheadLimiter::LookaheadLimiter(FrameNumber lookahead, double sampleRate, double releaseSeconds)
    : lookahead_(std::max<FrameNumber>(lookahead, 2)), releaseSeconds_(releaseSeconds) {
  // NaN fails both comparisons, so it takes the floor too.
  double release = releaseSeconds > 0.001 ? releaseSeconds : 0.001;
  double rate = sampleRate > 8000 ? sampleRate : 8000;
  releaseCoef_ = static_cast<float>(std::exp(-1.0 / (release * rate)));
  delayLength_ = lookahead_ - 1;
  // Room for one more entry than the window; a look-ahead at the top of the range cannot
  // need it, since no buffer of that size can exist.
  dqCapacity_ = lookahead_ < INT64_MAX ? lookahead_ + 1 : lookahead_;
  // As after a reset: the box holds L gains of 1.
  boxSum_ = static_cast<double>(lookahead_);
}

}  // namespace kelvo
