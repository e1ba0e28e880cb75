/*
 * Turns numbers and device lists into small sound decisions: gains and level texts, the next
 * output, a capped volume, a decoded key press. decibels() goes through amplitude(), so both treat
 * odd levels alike, and shouldSwallow() takes the Press that decode() builds. Only MicMuteMemory
 * holds state that changes between calls: remember() has to run before restore() for a device to
 * get its own level back.
 */
#include "Audio/AudioHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Platform/Numeric.h"

namespace kelvo {

namespace MixerGain {

float amplitude(float level, float curve) {
  if (std::isnan(level) || level <= 0) return 0;
  if (level > maxLevel) return maxLevel;
  if (level > 1) return level;
  if (!std::isfinite(curve)) curve = defaultCurve;
  // The exponent applies to levels up to 1 only: with curve 2, level 0.5 gives 0.25. Level 1 gives
  // 1 for every exponent, so the shaped part meets the unshaped part above without a jump.
  curve = std::clamp(curve, curveRange.lower, curveRange.upper);
  return std::pow(level, curve);
}

float decibels(float level, float curve) {
  float a = amplitude(level, curve);
  if (a <= 0) return -std::numeric_limits<float>::infinity();
  return 20.0f * std::log10(a);
}

std::string curveLabel(float curve) {
  if (curve < 1.4f) return "Linear";
  if (curve < 2.5f) return "Natural";
  return "Fine";
}

float softClip(float sample, float knee) {
  float magnitude = std::fabs(sample);
  if (magnitude <= knee) return sample;
  // With knee 0.8, a sample of 1.0 becomes 0.8 + 0.2 * tanh(1), about 0.95. The knee has to be
  // below 1, because 1 - knee is the divisor.
  float clipped = knee + (1.0f - knee) * std::tanh((magnitude - knee) / (1.0f - knee));
  return std::copysign(clipped, sample);
}

std::string label(float level) {
  if (std::isnan(level) || level <= 0) return "0%";
  float percent = std::round(std::min(level, maxLevel) * 100.0f);
  return std::to_string(numeric::saturating<int>(percent)) + "%";
}

}  // namespace MixerGain

namespace OutputCycle {

std::optional<std::string> next(const std::optional<std::string>& after,
                                const std::vector<std::string>& outputs,
                                const std::set<std::string>& skipping) {
  std::vector<std::string> left;
  for (const std::string& uid : outputs) {
    if (!skipping.contains(uid)) left.push_back(uid);
  }
  if (left.empty()) return std::nullopt;
  if (after) {
    auto at = std::find(left.begin(), left.end(), *after);
    // An `after` that is itself skipped is not in `left`, so the walk restarts at the first
    // output.
    if (at != left.end()) {
      ++at;
      const std::string& following = at == left.end() ? left.front() : *at;
      if (following == *after) return std::nullopt;
      return following;
    }
  }
  return left.front();
}

}  // namespace OutputCycle

namespace HeadphoneSafety {

std::optional<float> volume(bool lostHeadphones, const std::optional<AudioEndpoint>& nowOn,
                            float current, float cap) {
  if (lostHeadphones && nowOn && !nowOn->isHeadphones() && current > cap) return cap;
  return std::nullopt;
}

}  // namespace HeadphoneSafety

namespace MediaKey {

Press decode(std::int64_t data1) {
  // 0x00100A01 decodes to key 16 (play), down, repeating.
  auto word = static_cast<std::uint32_t>(static_cast<std::uint64_t>(data1) & 0xFFFFFFFFu);
  Press press;
  press.key = static_cast<int>(static_cast<std::uint16_t>(word >> 16));
  press.down = ((word >> 8) & 0xFFu) == 0x0Au;
  press.isRepeat = (word & 1u) != 0;
  return press;
}

}  // namespace MediaKey

namespace MusicBlocker {

const std::set<std::string>& players() {
  static const std::set<std::string> table = {
      "com.spotify.client", "com.apple.podcasts",   "com.apple.TV",
      "org.videolan.vlc",   "com.colliderli.iina",  "com.apple.QuickTimePlayerX",
      "com.tidal.desktop",  "com.amazon.music",     "com.deezer.deezer-desktop",
      "com.apple.iBooksX",  "fm.overcast.overcast", "com.plexamp.Plexamp",
  };
  return table;
}

bool shouldSwallow(const MediaKey::Press& press, bool musicRunning, bool otherPlayerRunning) {
  return press.key == MediaKey::play && !musicRunning && !otherPlayerRunning;
}

bool shouldQuit(Date musicLaunchedAt, std::optional<Date> lastPlayPress, double window) {
  if (!lastPlayPress) return false;
  double interval = musicLaunchedAt - *lastPlayPress;
  // A negative interval means the app was already running before the press, so the press did not
  // start it.
  return interval >= 0 && interval <= window;
}

}  // namespace MusicBlocker

void MicMuteMemory::remember(const std::string& uid, std::optional<float> volume) {
  // Writing the test as !(x > 0) also turns away a volume that is not a number.
  if (saved.contains(uid) || !volume || !(*volume > 0)) return;
  saved.emplace(uid, *volume);
}

float MicMuteMemory::restore(const std::string& uid) {
  auto at = saved.find(uid);
  if (at == saved.end()) return 0.75f;
  float volume = at->second;
  // Without the erase, remember() would refuse the level of the next mute.
  saved.erase(at);
  return volume;
}

}  // namespace kelvo
