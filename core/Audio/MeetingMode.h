// Meeting mode: the assistant's in-a-meeting switch. The desktop program sends it events with
// the current time and the day's calendar slots; each event returns the effects to carry out,
// in order (hold the devices, Focus, the mute key, the microphone, open the link, announce),
// and ending a meeting undoes what its beginning switched on, in reverse. It holds no timer:
// after each event the caller asks `nextWake` when to send the next tick. It remembers the
// calendar meetings it has begun, so that one the user ended early does not start again.
//
// Plain values owned by the desktop program and used from one place at a time. Reading the
// settings' JSON fails as a whole and says why.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Audio/AudioPolicy.h"
#include "ControlLogic.h"
#include "Platform/Calendar.h"

namespace kelvo {

// The user's meeting-mode settings.
struct MeetingConfig {
  bool autoStartFromCalendar = false;
  // Seconds before an event's start at which meeting mode may begin by itself.
  double leadTime = 60.0;
  bool openLink = true;
  bool lockDevices = true;
  bool turnOnFocus = true;
  bool enableMuteKey = true;
  bool startMuted = false;
  bool operator==(const MeetingConfig&) const = default;
};

// The stored form: one object with the seven keys, the booleans as JSON booleans and
// `leadTime` as a number. Nothing when `leadTime` is not finite, which JSON cannot carry.
std::optional<std::string> toJSON(const MeetingConfig& config);
// All seven keys are required, each of its own type (an integer is a valid `leadTime`); other
// keys are ignored.
AudioDecoded<MeetingConfig> meetingConfigFromJSON(std::string_view json);

// What the desktop program must do for meeting mode.
struct MeetingEffect {
  struct OpenLink {
    std::string url;
    bool operator==(const OpenLink&) const = default;
  };
  struct Focus {
    bool on = false;
    bool operator==(const Focus&) const = default;
  };
  struct MuteKey {
    bool enabled = false;
    bool operator==(const MuteKey&) const = default;
  };
  struct MuteMic {
    bool muted = false;
    bool operator==(const MuteMic&) const = default;
  };
  struct Announce {
    std::string text;
    bool operator==(const Announce&) const = default;
  };
  struct LockDevices {
    bool operator==(const LockDevices&) const = default;
  };
  struct UnlockDevices {
    bool operator==(const UnlockDevices&) const = default;
  };
  std::variant<OpenLink, Focus, MuteKey, MuteMic, Announce, LockDevices, UnlockDevices> value;
  bool operator==(const MeetingEffect&) const = default;
};

// One running meeting; made only by meeting mode.
struct MeetingSession {
  enum class Source { manual, calendar };

  // The slot's title, or "Meeting" when no slot was found.
  std::string title;
  std::optional<std::string> link;
  Date startedAt = 0;
  std::optional<Date> endsAt;
  Source source = Source::manual;
  std::optional<std::string> eventKey;
  // The effects the session switched on, in order: the list its end undoes.
  std::vector<MeetingEffect> applied;

  MeetingSession(std::string title, Date startedAt, Source source,
                 std::vector<MeetingEffect> applied)
      : title(std::move(title)),
        startedAt(startedAt),
        source(source),
        applied(std::move(applied)) {}
  bool operator==(const MeetingSession&) const = default;
};

// Idle, or active with a session.
struct MeetingState {
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Active {
    MeetingSession session;
    bool operator==(const Active&) const = default;
  };
  std::variant<Idle, Active> value;

  static MeetingState idle() { return {Idle{}}; }
  static MeetingState active(MeetingSession session) { return {Active{std::move(session)}}; }
  // The session when active.
  std::optional<MeetingSession> session() const {
    if (const auto* active = std::get_if<Active>(&value)) return active->session;
    return std::nullopt;
  }
  bool operator==(const MeetingState&) const = default;
};

// One input of meeting mode.
struct MeetingEvent {
  // Flip meeting mode.
  struct Toggle {
    Date now = 0;
    std::vector<CalendarSlot> slots;
    bool operator==(const Toggle&) const = default;
  };
  // Turn it on.
  struct Start {
    Date now = 0;
    std::vector<CalendarSlot> slots;
    bool operator==(const Start&) const = default;
  };
  // Turn it off.
  struct Stop {
    Date now = 0;
    bool operator==(const Stop&) const = default;
  };
  // A timer tick.
  struct Tick {
    Date now = 0;
    std::vector<CalendarSlot> slots;
    bool operator==(const Tick&) const = default;
  };
  std::variant<Toggle, Start, Stop, Tick> value;
  bool operator==(const MeetingEvent&) const = default;
};

// The meeting-mode state machine.
class MeetingMode {
 public:
  explicit MeetingMode(MeetingConfig config) : config(std::move(config)) {}

  const MeetingState& state() const { return state_; }
  bool isActive() const { return std::holds_alternative<MeetingState::Active>(state_.value); }
  // Event keys of the calendar slots already begun; only ever added to.
  const std::set<std::string>& handled() const { return handled_; }

  // Read at every call; a change never touches a running session.
  MeetingConfig config;

  // Moves the state on and returns what the desktop program must do, in order; an empty list
  // when the event does not apply in the current state.
  std::vector<MeetingEffect> handle(const MeetingEvent& event);
  // When the next tick is needed: the running session's end, or while idle with automatic
  // start on the earliest moment a calendar meeting may begin (`now` itself for one already
  // inside its lead time). Nothing when no tick is needed.
  std::optional<Date> nextWake(Date now, const std::vector<CalendarSlot>& slots) const;

  // The slot's title, "|" and its start as whole seconds since 1970 truncated toward zero
  // ("Standup|1741096800"). A start that is not finite is written "nan", "inf" or "-inf".
  static std::string key(const CalendarSlot& slot);

  // The slot a manual start takes: the joinable one, else the earliest in progress.
  static std::optional<CalendarSlot> manualSlot(Date now, const std::vector<CalendarSlot>& slots);
  // The calendar meeting that may begin by itself at `now`, if any.
  std::optional<CalendarSlot> autoSlot(Date now, const std::vector<CalendarSlot>& slots) const;

  bool operator==(const MeetingMode&) const = default;

 private:
  std::vector<MeetingEffect> begin(Date now, const std::optional<CalendarSlot>& slot,
                                   MeetingSession::Source source);
  std::vector<MeetingEffect> end(const std::optional<std::string>& reason);

  MeetingState state_ = MeetingState::idle();
  std::set<std::string> handled_;
};

}  // namespace kelvo
