// The call side of the audio logic: which call is going on (from the processes recording from
// the microphone), which running application owns a helper process's bundle identifier, and
// the call guard, which holds the default input and output devices steady while a call or
// meeting runs: it asks for a device to be switched back when something else changes the
// default, adopts the new default when the held device has gone, and gives up after too many
// switch-backs in a short time.
//
// Pure functions and a plain value: the desktop program passes in the process list, the device
// identifiers and the time, carries out what comes back, and calls the guard from one place at
// a time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

// One process that uses audio.
struct AudioProcessInfo {
  std::int32_t pid = 0;
  std::string bundleID;
  bool isRunningInput = false;   // recording: the microphone is in use
  bool isRunningOutput = false;  // playing
  bool operator==(const AudioProcessInfo&) const = default;
};

// Bundle-identifier tables are matched by prefix, character for character with case, first row
// first ("com.microsoft.teams" also matches "com.microsoft.teams2").
namespace CallApps {

struct Row {
  std::string_view prefix;
  std::string_view name;
};
// The twelve call apps and the ten browsers, in the order they are searched.
extern const std::array<Row, 12> calls;
extern const std::array<Row, 10> browsers;

// The call in progress among the recording processes: a call app anywhere in the list wins
// ("Zoom"); else the first recording browser ("Chrome call"); else nothing.
std::optional<std::string> activeCall(const std::vector<AudioProcessInfo>& processes);
std::optional<std::string> callAppName(std::string_view bundleID);
std::optional<std::string> browserName(std::string_view bundleID);

}  // namespace CallApps

namespace AudioApps {

// The running application that owns `bundleID`: itself when it runs; the system browser for
// its web-content processes; else the longest running identifier `r` that `bundleID` begins
// with followed by "." (the first listed on equal lengths). Nothing without one.
std::optional<std::string> owner(std::string_view bundleID,
                                 const std::vector<std::string>& running);

}  // namespace AudioApps

class CallGuard {
 public:
  // What the desktop program must do after the default devices changed.
  struct Reaction {
    // Set the default input and output back to these; an absent one leaves that side alone.
    struct Revert {
      std::optional<std::string> input;
      std::optional<std::string> output;
      bool operator==(const Revert&) const = default;
    };
    // Nothing to do.
    struct None {
      bool operator==(const None&) const = default;
    };
    // A held device had gone; the guard holds the new default instead.
    struct Adopted {
      bool operator==(const Adopted&) const = default;
    };
    // Too many switch-backs: the guard unlocked itself.
    struct GaveUp {
      bool operator==(const GaveUp&) const = default;
    };
    std::variant<Revert, None, Adopted, GaveUp> value;
    bool operator==(const Reaction&) const = default;
  };

  CallGuard() = default;

  // The uid of the input (output) device being held; absent when that side is not held.
  const std::optional<std::string>& lockedInput() const { return lockedInput_; }
  const std::optional<std::string>& lockedOutput() const { return lockedOutput_; }
  bool isLocked() const { return isLocked_; }

  // The most switch-backs allowed within `window` seconds before the guard gives up.
  int maxReverts = 4;
  double window = 10.0;

  // Hold these devices (an absent one: that side is not held), forgetting past switch-backs.
  void lock(std::optional<std::string> input, std::optional<std::string> output);
  // Hold nothing.
  void unlock();
  // While locked, hold each given device from now on; an absent one changes nothing.
  void accept(std::optional<std::string> input, std::optional<std::string> output);
  // The system's defaults are now `input` and `output` (absent: no default), with `present`
  // the devices there are.
  Reaction defaultsChanged(const std::optional<std::string>& input,
                           const std::optional<std::string>& output,
                           const std::set<std::string>& present, Date now);

  bool operator==(const CallGuard&) const = default;

 private:
  friend struct CallGuardTestView;

  std::optional<std::string> lockedInput_;
  std::optional<std::string> lockedOutput_;
  bool isLocked_ = false;
  // The times of the recent switch-backs, oldest first.
  std::vector<Date> reverts_;
};

}  // namespace kelvo
