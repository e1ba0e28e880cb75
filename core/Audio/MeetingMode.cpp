/*
 * Turns meeting events into lists of effects for the caller to carry out, and reads and writes the
 * stored settings. handle checks whether a session is running, then calls begin or end, or ignores
 * the event. begin stores the session in state_ and the slot's key in handled_, which autoSlot and
 * nextWake consult so that a meeting starts by itself at most once. The caller sends a tick at the
 * time nextWake gives; that tick begins a due meeting or ends one whose time is up.
 */
#include "Audio/MeetingMode.h"

#include <charconv>
#include <cmath>

#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"

namespace kelvo {

// ---- Stored settings ----------------------------------------------------------------------

std::optional<std::string> toJSON(const MeetingConfig& config) {
  // These key names are the ones meetingConfigFromJSON requires, so a name changed on one side
  // only makes stored settings unreadable.
  recordjson::Out out = recordjson::Out::object();
  out["autoStartFromCalendar"] = config.autoStartFromCalendar;
  out["leadTime"] = config.leadTime;
  out["openLink"] = config.openLink;
  out["lockDevices"] = config.lockDevices;
  out["turnOnFocus"] = config.turnOnFocus;
  out["enableMuteKey"] = config.enableMuteKey;
  out["startMuted"] = config.startMuted;
  return recordjson::tryEncode(out);
}

AudioDecoded<MeetingConfig> meetingConfigFromJSON(std::string_view json) {
  using namespace recordjson;
  auto decoded = decode<MeetingConfig>(json, Options{}, [](const In& value) {
    requireObject(value);
    MeetingConfig config;
    config.autoStartFromCalendar = readBool(required(value, "autoStartFromCalendar"));
    config.leadTime = readDouble(required(value, "leadTime"));
    config.openLink = readBool(required(value, "openLink"));
    config.lockDevices = readBool(required(value, "lockDevices"));
    config.turnOnFocus = readBool(required(value, "turnOnFocus"));
    config.enableMuteKey = readBool(required(value, "enableMuteKey"));
    config.startMuted = readBool(required(value, "startMuted"));
    return config;
  });
  if (decoded) return {std::move(decoded.value), std::nullopt};
  return {std::nullopt, AudioJsonError{decoded.error->what()}};
}

// ---- The state machine --------------------------------------------------------------------

namespace {

// The earliest start among the slots that pass `keep`; the first listed on equal starts.
template <class Keep>
std::optional<CalendarSlot> earliest(const std::vector<CalendarSlot>& slots, Keep keep) {
  const CalendarSlot* best = nullptr;
  for (const CalendarSlot& slot : slots) {
    if (!keep(slot)) continue;
    if (!best || slot.start < best->start) best = &slot;
  }
  if (!best) return std::nullopt;
  return *best;
}

// Only effects that switch something on or lock the devices have an opposite; an opened link or an
// announcement gives nothing.
std::optional<MeetingEffect> undo(const MeetingEffect& effect) {
  if (const auto* focus = std::get_if<MeetingEffect::Focus>(&effect.value)) {
    if (focus->on) return MeetingEffect{MeetingEffect::Focus{false}};
  } else if (const auto* key = std::get_if<MeetingEffect::MuteKey>(&effect.value)) {
    if (key->enabled) return MeetingEffect{MeetingEffect::MuteKey{false}};
  } else if (const auto* mic = std::get_if<MeetingEffect::MuteMic>(&effect.value)) {
    if (mic->muted) return MeetingEffect{MeetingEffect::MuteMic{false}};
  } else if (std::holds_alternative<MeetingEffect::LockDevices>(effect.value)) {
    return MeetingEffect{MeetingEffect::UnlockDevices{}};
  }
  return std::nullopt;
}

}  // namespace

std::string MeetingMode::key(const CalendarSlot& slot) {
  std::string text = slot.title + "|";
  // The start is part of the key, so a meeting moved to another time counts as a new one and may
  // begin by itself again.
  if (auto seconds = numeric::checked<std::int64_t>(slot.start))
    return text + std::to_string(*seconds);
  if (std::isnan(slot.start)) return text + "nan";
  if (std::isinf(slot.start)) return text + (slot.start < 0 ? "-inf" : "inf");
  // A finite start beyond 64 bits: its whole part is exact in a double, and the fixed form
  // with no decimals writes every digit of it.
  char digits[400];
  // The largest double has 309 digits before the point, so even with a sign it fits the buffer.
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, std::trunc(slot.start),
                                    std::chars_format::fixed, 0);
  return text + std::string(digits, error == std::errc() ? end : digits);
}

std::optional<CalendarSlot> MeetingMode::manualSlot(Date now,
                                                    const std::vector<CalendarSlot>& slots) {
  // handled_ is not consulted here: a meeting that has already been begun can be started again by
  // hand.
  if (auto slot = DayStatus::joinable(now, slots)) return slot;
  return earliest(slots,
                  [&](const CalendarSlot& slot) { return slot.start <= now && now < slot.end; });
}

std::optional<CalendarSlot> MeetingMode::autoSlot(Date now,
                                                  const std::vector<CalendarSlot>& slots) const {
  return earliest(slots, [&](const CalendarSlot& slot) {
    // With a start of 1000, a lead time of 60 and an end of 2800, the slot qualifies from 940 up
    // to but not including 2800.
    return slot.link && !handled_.contains(key(slot)) && slot.start - config.leadTime <= now &&
           now < slot.end;
  });
}

std::vector<MeetingEffect> MeetingMode::handle(const MeetingEvent& event) {
  const bool active = isActive();
  if (const auto* toggle = std::get_if<MeetingEvent::Toggle>(&event.value)) {
    if (active) return end(std::nullopt);
    return begin(toggle->now, manualSlot(toggle->now, toggle->slots),
                 MeetingSession::Source::manual);
  }
  if (const auto* start = std::get_if<MeetingEvent::Start>(&event.value)) {
    if (active) return {};
    return begin(start->now, manualSlot(start->now, start->slots), MeetingSession::Source::manual);
  }
  if (std::holds_alternative<MeetingEvent::Stop>(event.value)) {
    if (!active) return {};
    return end(std::nullopt);
  }
  const auto& tick = std::get<MeetingEvent::Tick>(event.value);
  if (active) {
    const MeetingSession& session = std::get<MeetingState::Active>(state_.value).session;
    // A session begun without a slot has no end time, so ticks leave it running. The tick that
    // ends a session does not look for the next one: with automatic start on and a meeting already
    // due, nextWake answers `now` and the following tick begins it.
    if (session.endsAt && tick.now >= *session.endsAt) return end(session.title + " ended");
    return {};
  }
  if (!config.autoStartFromCalendar) return {};
  if (auto slot = autoSlot(tick.now, tick.slots)) {
    return begin(tick.now, slot, MeetingSession::Source::calendar);
  }
  return {};
}

std::optional<Date> MeetingMode::nextWake(Date now, const std::vector<CalendarSlot>& slots) const {
  if (const auto* active = std::get_if<MeetingState::Active>(&state_.value)) {
    return active->session.endsAt;
  }
  if (!config.autoStartFromCalendar) return std::nullopt;
  std::optional<Date> wake;
  for (const CalendarSlot& slot : slots) {
    // These tests have to agree with autoSlot: a slot counted here but refused there would ask for
    // ticks without end.
    if (!slot.link || handled_.contains(key(slot)) || !(slot.end > now)) continue;
    Date when = slot.start - config.leadTime;
    // A start or lead time that is no number can never begin (autoSlot refuses it): asking
    // for a tick at once would only ask again and again.
    if (std::isnan(when)) continue;
    // For a start of 1000 and a lead time of 60, the wake time is 940 when `now` is 900, and 950
    // when `now` is 950.
    if (when < now) when = now;
    if (!wake || when < *wake) wake = when;
  }
  return wake;
}

std::vector<MeetingEffect> MeetingMode::begin(Date now, const std::optional<CalendarSlot>& slot,
                                              MeetingSession::Source source) {
  std::vector<MeetingEffect> applied;
  if (config.lockDevices) applied.push_back({MeetingEffect::LockDevices{}});
  if (config.turnOnFocus) applied.push_back({MeetingEffect::Focus{true}});
  if (config.enableMuteKey) applied.push_back({MeetingEffect::MuteKey{true}});
  if (config.startMuted) applied.push_back({MeetingEffect::MuteMic{true}});

  std::vector<MeetingEffect> effects;
  // The link opens first and stays out of `applied`, since ending the meeting has no way to take
  // it back.
  if (config.openLink && slot && slot->link)
    effects.push_back({MeetingEffect::OpenLink{*slot->link}});
  effects.insert(effects.end(), applied.begin(), applied.end());
  effects.push_back({MeetingEffect::Announce{slot ? "Meeting mode: " + slot->title
                                                  : std::string("Meeting mode on")}});

  // `applied` is moved away only here, after its copy into `effects`. The session keeps the list
  // so that its end undoes what its beginning asked for, even if the settings have changed in
  // between.
  MeetingSession session(slot ? slot->title : "Meeting", now, source, std::move(applied));
  if (slot) {
    std::string eventKey = key(*slot);
    // Manual starts are remembered too, so a meeting begun and ended by hand does not come back by
    // itself at the next tick.
    handled_.insert(eventKey);
    session.link = slot->link;
    session.endsAt = slot->end;
    session.eventKey = std::move(eventKey);
  }
  state_ = MeetingState::active(std::move(session));
  return effects;
}

std::vector<MeetingEffect> MeetingMode::end(const std::optional<std::string>& reason) {
  auto* active = std::get_if<MeetingState::Active>(&state_.value);
  if (!active) return {};
  // The list is taken out before the state is replaced, because that destroys the session holding
  // it.
  const std::vector<MeetingEffect> applied = std::move(active->session.applied);
  state_ = MeetingState::idle();
  std::vector<MeetingEffect> effects;
  // A beginning that locked the devices, then turned on Focus and the mute key, is undone as mute
  // key off, Focus off, unlock; the announcement comes last.
  for (auto it = applied.rbegin(); it != applied.rend(); ++it) {
    if (auto reversed = undo(*it)) effects.push_back(std::move(*reversed));
  }
  effects.push_back({MeetingEffect::Announce{reason ? "Meeting mode off \u00B7 " + *reason
                                                    : std::string("Meeting mode off")}});
  return effects;
}

}  // namespace kelvo
