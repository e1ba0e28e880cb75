// Small pieces of audio logic around the Mac's sound: the mixer's gain curve and level
// texts, stepping the default output through a list, a volume cap when headphones go away,
// media-key decoding, keeping the play key from launching the music app, and remembering a
// microphone's level across a mute.
//
// Pure functions on their arguments, callable from any thread; `MicMuteMemory` is a small
// value its owner keeps and changes from one place at a time. The mixer computes in single
// precision, as the audio thread does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Audio/AudioPolicy.h"
#include "Platform/Calendar.h"

namespace kelvo {

namespace MixerGain {

// 200 %: twice the unchanged amplitude.
inline constexpr float maxLevel = 2.0f;
struct ClosedRange {
  float lower;
  float upper;
};
// The allowed exponents of the loudness curve.
inline constexpr ClosedRange curveRange{1.0f, 3.0f};
inline constexpr float defaultCurve = 2.0f;

// A level from 0 through 1 (unchanged) to 2; the curve shapes levels below 1 only. A level
// that is not a number counts as 0, and a curve that is not finite as the default curve.
float amplitude(float level, float curve);
// The amplitude in decibels; minus infinity when silent.
float decibels(float level, float curve);
// "Linear", "Natural" or "Fine".
std::string curveLabel(float curve);
// Leaves samples up to the knee alone and bends larger ones smoothly below 1.
float softClip(float sample, float knee);
// "0%" to "200%"; a level that is not a number reads "0%".
std::string label(float level);

}  // namespace MixerGain

namespace OutputCycle {

// The output after `after` in `outputs`, wrapping, with the `skipping` ones left out; the
// first one when `after` is absent or not among them; nothing when none is left or `after`
// is the only one.
std::optional<std::string> next(const std::optional<std::string>& after,
                                const std::vector<std::string>& outputs,
                                const std::set<std::string>& skipping);

}  // namespace OutputCycle

namespace HeadphoneSafety {

// The cap, when headphones were just lost, sound now plays on a device that is not
// headphones and the volume is above the cap; otherwise nothing. Never raises the volume.
std::optional<float> volume(bool lostHeadphones, const std::optional<AudioEndpoint>& nowOn,
                            float current, float cap);

}  // namespace HeadphoneSafety

namespace MediaKey {

inline constexpr int play = 16;
inline constexpr int next = 17;
inline constexpr int previous = 18;
inline constexpr int fast = 19;
inline constexpr int rewind = 20;

struct Press {
  int key = 0;
  bool down = false;
  bool isRepeat = false;
  bool operator==(const Press&) const = default;
};

// From the low 32 bits of a system media-key event's data word.
Press decode(std::int64_t data1);

}  // namespace MediaKey

namespace MusicBlocker {

// Media players other than the system's music app.
const std::set<std::string>& players();

// The play key, pressed or released, while no player at all runs.
bool shouldSwallow(const MediaKey::Press& press, bool musicRunning, bool otherPlayerRunning);
// The music app started within `window` seconds after the last play press.
bool shouldQuit(Date musicLaunchedAt, std::optional<Date> lastPlayPress, double window);

}  // namespace MusicBlocker

// A microphone's input volume from before it was muted, per device uid.
struct MicMuteMemory {
  std::map<std::string, float> saved;

  // Keeps the first value until it is restored; absent or non-positive volumes are not kept.
  void remember(const std::string& uid, std::optional<float> volume);
  // Takes the kept value out; 0.75 when there is none.
  float restore(const std::string& uid);
  void clear() { saved.clear(); }
  bool operator==(const MicMuteMemory&) const = default;
};

}  // namespace kelvo
