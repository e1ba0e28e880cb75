// Small decision machines for the keyboard hook: the quit guard (hold the quit or close
// shortcut, or press it twice, before it runs), the hyper key (a lone quick tap stands for
// Escape) and the app scope of an input feature. Plain values owned by the caller's keyboard
// thread; nothing reads a clock: every event comes with its time in seconds on one clock.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Triggers/TriggerVocabulary.h"

namespace kelvo {

class QuitGuard {
 public:
  enum class Mode { hold, doublePress };
  enum class Key { quit, close };

  struct Hint {
    enum class Kind { keepHolding, pressAgain };
    Kind kind = Kind::keepHolding;
    Key key = Key::quit;
    std::string app;
    bool operator==(const Hint&) const = default;
  };

  // Swallow the press (showing `hint` when present, replacing the one shown) or pass it.
  struct Decision {
    bool swallow = true;
    std::optional<Hint> hint;
    static Decision pass() { return {false, std::nullopt}; }
    bool operator==(const Decision&) const = default;
  };

  struct Holding {
    Key key;
    std::string app;
    double since;
    bool operator==(const Holding&) const = default;
  };
  struct Fired {
    Key key;
    bool operator==(const Fired&) const = default;
  };
  struct Armed {
    Key key;
    std::string app;
    double at;
    bool operator==(const Armed&) const = default;
  };
  struct Passing {
    Key key;
    bool operator==(const Passing&) const = default;
  };
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  using State = std::variant<Holding, Fired, Armed, Passing, Idle>;

  QuitGuard(Mode mode, double duration) : mode(mode), duration(duration) {}

  // May change at any time; the running state stays.
  Mode mode;
  double duration;  // hold time, or the longest gap between the two presses

  Decision keyDown(Key key, const std::string& app, double at, bool isRepeat);
  // True when the release is delivered, false when it is swallowed.
  bool keyUp(Key key);
  void cancelHold();
  // The key whose hold has just completed; the caller performs the quit or close.
  std::optional<Key> tick(double at);
  std::optional<double> progress(double at) const;
  bool isPending(double at) const;

  const State& state() const { return state_; }

 private:
  Decision swallowWithHint(Hint::Kind kind, Key key, const std::string& app, State next);

  State state_ = Idle{};
  std::set<Key> swallowUp_;
};

std::string_view toString(QuitGuard::Mode mode);
std::optional<QuitGuard::Mode> quitGuardModeFromString(std::string_view raw);
std::string_view toString(QuitGuard::Key key);
std::optional<QuitGuard::Key> quitGuardKeyFromString(std::string_view raw);

class HyperKeyState {
 public:
  enum class Release { nothing, escape };

  HyperKeyState(bool tapAloneEscape, double tapLimit)
      : tapAloneEscape(tapAloneEscape), tapLimit(tapLimit) {}

  bool tapAloneEscape;
  double tapLimit;

  bool isDown() const { return isDown_; }
  void press(double at);
  // Whether other input is combined with the hyper key (it is down); marks the press used.
  bool otherInput();
  Release release(double at);

 private:
  bool isDown_ = false;
  double downAt_ = 0;
  bool used_ = false;
};

struct AppScope {
  enum class Kind { allExcept, only };
  Kind kind = Kind::allExcept;
  std::vector<std::string> bundleIDs;

  // Exact comparison; with no bundle id only `allExcept` covers.
  bool covers(const std::optional<std::string>& bundleID) const;
  bool operator==(const AppScope&) const = default;
};

std::string_view toString(AppScope::Kind kind);
std::optional<AppScope::Kind> appScopeKindFromString(std::string_view raw);

void to_json(nlohmann::ordered_json& out, const AppScope& value);
void from_json(const nlohmann::json& in, AppScope& value);
std::string toJSON(const AppScope& value);
TriggerDecoded<AppScope> appScopeFromJSON(std::string_view json);

}  // namespace kelvo
