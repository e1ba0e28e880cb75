/*
 * Decides whether a guarded quit or close press is swallowed, whether a lone hyper key tap counts
 * as Escape, and whether an app falls inside a scope. QuitGuard holds one state at a time: keyDown
 * starts a hold or arms a second press, tick turns a finished hold into Fired, and keyUp ends it.
 * The caller has to report releases and keep calling tick, because a hold completes there and not
 * in keyDown. The scope also travels as JSON, with its enum written by name.
 */
#include "Input/KeyGuards.h"

#include <algorithm>
#include <array>

#include "Platform/RecordJson.h"
#include "Triggers/TriggerJson.h"

namespace kelvo {

using recordjson::In;
using recordjson::Out;

namespace {

// These tables are indexed by the enum's numeric value and searched to get it back, so the names
// must stay in the order of the enumerators.
constexpr std::array<std::string_view, 2> kModeNames = {"hold", "doublePress"};
constexpr std::array<std::string_view, 2> kKeyNames = {"quit", "close"};
constexpr std::array<std::string_view, 2> kScopeNames = {"allExcept", "only"};

template <class E, std::size_t N>
std::optional<E> named(const std::array<std::string_view, N>& names, std::string_view raw) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == raw) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <class S>
const S* as(const QuitGuard::State& state, QuitGuard::Key key) {
  const S* s = std::get_if<S>(&state);
  return s && s->key == key ? s : nullptr;
}

}  // namespace

// Records the key in swallowUp_ so that keyUp also swallows its release; otherwise a release would
// be delivered without its press.
QuitGuard::Decision QuitGuard::swallowWithHint(Hint::Kind kind, Key key, const std::string& app,
                                               State next) {
  state_ = std::move(next);
  swallowUp_.insert(key);
  return Decision{true, Hint{kind, key, app}};
}

QuitGuard::Decision QuitGuard::keyDown(Key key, const std::string& app, double at, bool isRepeat) {
  const Decision swallow{true, std::nullopt};
  auto startHolding = [&] {
    return swallowWithHint(Hint::Kind::keepHolding, key, app, Holding{key, app, at});
  };
  auto arm = [&] { return swallowWithHint(Hint::Kind::pressAgain, key, app, Armed{key, app, at}); };

  if (as<Fired>(state_, key)) return swallow;
  // A press that was let through keeps passing its repeats until the key goes up.
  if (as<Passing>(state_, key)) return Decision::pass();
  // In hold mode a fresh press of the other key starts a new hold with its own start time. In
  // doublePress mode a hold can only be left over from before a mode change, and a fresh press
  // arms instead.
  if (const auto* holding = std::get_if<Holding>(&state_)) {
    if (mode == Mode::hold) {
      if (holding->key == key || isRepeat) return swallow;
      return startHolding();
    }
    if (isRepeat) return swallow;
    return arm();
  }
  if (mode == Mode::hold) {
    if (isRepeat) return swallow;
    return startHolding();
  }
  // The app must match too, so a second press in another app arms afresh. With a duration of 0.5
  // and a first press at 10.0, a press at 10.4 passes, while one at 10.6 is swallowed and becomes
  // the new first press.
  if (const Armed* armed = as<Armed>(state_, key); armed && armed->app == app) {
    if (isRepeat) return swallow;
    if (at - armed->at <= duration) {
      state_ = Passing{key};
      return Decision::pass();
    }
    return arm();
  }
  if (isRepeat) return swallow;
  return arm();
}

bool QuitGuard::keyUp(Key key) {
  // Armed is left alone, because the second press comes after this release.
  if (as<Passing>(state_, key) || as<Fired>(state_, key) || as<Holding>(state_, key)) {
    state_ = Idle{};
  }
  return swallowUp_.erase(key) == 0;
}

void QuitGuard::cancelHold() {
  if (std::holds_alternative<Holding>(state_)) state_ = Idle{};
}

std::optional<QuitGuard::Key> QuitGuard::tick(double at) {
  const auto* holding = std::get_if<Holding>(&state_);
  // The negated comparison keeps a NaN time from completing the hold.
  if (!holding || !(at - holding->since >= duration)) return std::nullopt;
  Key key = holding->key;
  // Fired keeps later ticks from reporting the same hold again.
  state_ = Fired{key};
  return key;
}

std::optional<double> QuitGuard::progress(double at) const {
  const auto* holding = std::get_if<Holding>(&state_);
  if (!holding) return std::nullopt;
  // The floor avoids dividing by zero. With a duration of 0.8, 0.2 seconds of holding gives 0.25.
  double span = duration > 0.01 ? duration : 0.01;
  double share = (at - holding->since) / span;
  if (!(share > 0)) return 0.0;  // NaN counts as nothing done
  return std::min(share, 1.0);
}

bool QuitGuard::isPending(double at) const {
  // No timer clears Armed, so its age is checked here.
  if (const auto* armed = std::get_if<Armed>(&state_)) return at - armed->at <= duration;
  return std::holds_alternative<Holding>(state_);
}

std::string_view toString(QuitGuard::Mode mode) {
  return kModeNames[static_cast<std::size_t>(mode)];
}
std::optional<QuitGuard::Mode> quitGuardModeFromString(std::string_view raw) {
  return named<QuitGuard::Mode>(kModeNames, raw);
}
std::string_view toString(QuitGuard::Key key) {
  return kKeyNames[static_cast<std::size_t>(key)];
}
std::optional<QuitGuard::Key> quitGuardKeyFromString(std::string_view raw) {
  return named<QuitGuard::Key>(kKeyNames, raw);
}

void HyperKeyState::press(double at) {
  // Repeated presses must not move downAt_ or clear used_, or a long hold could end as a tap.
  if (isDown_) return;
  isDown_ = true;
  downAt_ = at;
  used_ = false;
}

bool HyperKeyState::otherInput() {
  if (isDown_) used_ = true;
  return isDown_;
}

HyperKeyState::Release HyperKeyState::release(double at) {
  if (!isDown_) return Release::nothing;
  isDown_ = false;
  if (tapAloneEscape && !used_ && at - downAt_ <= tapLimit) return Release::escape;
  return Release::nothing;
}

bool AppScope::covers(const std::optional<std::string>& bundleID) const {
  if (!bundleID) return kind == Kind::allExcept;
  bool listed = std::find(bundleIDs.begin(), bundleIDs.end(), *bundleID) != bundleIDs.end();
  return kind == Kind::allExcept ? !listed : listed;
}

std::string_view toString(AppScope::Kind kind) {
  return kScopeNames[static_cast<std::size_t>(kind)];
}
std::optional<AppScope::Kind> appScopeKindFromString(std::string_view raw) {
  return named<AppScope::Kind>(kScopeNames, raw);
}

void to_json(Out& out, const AppScope& value) {
  out = Out::object();
  out["kind"] = std::string(toString(value.kind));
  out["bundleIDs"] = value.bundleIDs;
}

void from_json(const In& in, AppScope& value) {
  recordjson::requireObject(in);
  // Reading into a local leaves value untouched when a field throws.
  AppScope read;
  read.kind = recordjson::readEnum<AppScope::Kind>(recordjson::required(in, "kind"),
                                                   appScopeKindFromString);
  for (const In& item : recordjson::requireArray(recordjson::required(in, "bundleIDs"))) {
    read.bundleIDs.push_back(recordjson::readString(item));
  }
  value = std::move(read);
}

std::string toJSON(const AppScope& value) {
  return triggerjson::encode(value);
}
TriggerDecoded<AppScope> appScopeFromJSON(std::string_view json) {
  return triggerjson::decode<AppScope>(json);
}

}  // namespace kelvo
