// Meeting mode: the user's settings, the running session and the state machine's state, with
// the effects a session switches on.
//
// Plain values owned by the desktop program and used from one place at a time. This file
// fixes the records' fields and their initial values.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// The meeting-mode state machine's state.
class MeetingMode {
 public:
  explicit MeetingMode(MeetingConfig config) : config(std::move(config)) {}

  const MeetingState& state() const { return state_; }
  bool isActive() const { return std::holds_alternative<MeetingState::Active>(state_.value); }
  // Event keys of the calendar slots already begun; only ever added to.
  const std::set<std::string>& handled() const { return handled_; }

  MeetingConfig config;

  bool operator==(const MeetingMode&) const = default;

 private:
  MeetingState state_ = MeetingState::idle();
  std::set<std::string> handled_;
};

}  // namespace kelvo
