// The values of the context subsystem: observed events, learned facts and the snapshot of
// the user's context at one moment, with their text and JSON forms.
//
// Plain values without shared state; build and read them on any thread. The JSON forms are
// the records the context log stores (compact, keys in field order, dates as seconds since
// 2001); reading one fails as a whole and says why.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

// Why a JSON text did not read as a context value.
struct ContextJsonError {
  std::string message;
  bool operator==(const ContextJsonError&) const = default;
};

template <class T>
struct ContextDecoded {
  std::optional<T> value;
  std::optional<ContextJsonError> error;
  explicit operator bool() const { return value.has_value(); }
};

// ---- Events -----------------------------------------------------------------------------------

// The pieces of `text` between `separator`s, empty pieces dropped.
std::vector<std::string> splitNonEmpty(std::string_view text, char separator);

struct ContextEvent {
  enum class Kind {
    appActivated,
    appLaunched,
    window,
    displays,
    audio,
    network,
    power,
    focus,
    calendar,
    call,
    presenting,
    capture,
    copy,
    action,
    wake,
    sleep,
    metric,
  };
  static const std::array<Kind, 17>& allKinds();

  Date time = 0;
  Kind kind = Kind::appActivated;
  std::string subject;
  std::optional<std::string> detail;
  std::optional<std::string> path;
  std::optional<double> value;
  std::optional<std::string> context;

  bool operator==(const ContextEvent&) const = default;

  // `context` split at every ",", empty pieces dropped, the rest unchanged and in order.
  std::vector<std::string> contextTags() const;
};

std::string_view toString(ContextEvent::Kind kind);
std::optional<ContextEvent::Kind> contextEventKindFromString(std::string_view text);

// Throws recordjson's EncodeError (a std::exception) when `value` is not finite.
std::string toJSON(const ContextEvent& event);
ContextDecoded<ContextEvent> contextEventFromJSON(std::string_view json);

// ---- Learned facts ----------------------------------------------------------------------------

enum class FactKind { place, mode, routine, project, habit };
inline constexpr std::array<FactKind, 5> allFactKinds = {
    FactKind::place, FactKind::mode, FactKind::routine, FactKind::project, FactKind::habit};
std::string_view toString(FactKind kind);
std::optional<FactKind> factKindFromString(std::string_view text);
std::string_view title(FactKind kind);
std::string_view icon(FactKind kind);

struct LearnedFact {
  std::string id;
  FactKind kind = FactKind::place;
  std::string label;
  std::string reason;
  std::int64_t evidence = 0;
  double confidence = 0;
  Date firstSeen = 0;
  Date lastSeen = 0;
  std::map<std::string, std::string> attributes;
  bool pinned = false;
  bool forgotten = false;
  std::optional<std::string> userLabel;

  bool operator==(const LearnedFact&) const = default;

  // A fact as a learner makes it: the confidence clamped to 0...1, no user edits.
  static LearnedFact make(std::string id, FactKind kind, std::string label, std::string reason,
                          std::int64_t evidence, double confidence, Date firstSeen, Date lastSeen,
                          std::map<std::string, std::string> attributes);

  // `userLabel` when present and not empty (blanks count), else `label`.
  const std::string& displayLabel() const;
  // 1 when pinned, else `confidence`.
  double effectiveConfidence() const { return pinned ? 1.0 : confidence; }
  // The attribute's value, or null when the fact has none of that name.
  const std::string* attribute(const std::string& key) const {
    auto it = attributes.find(key);
    return it == attributes.end() ? nullptr : &it->second;
  }
};

std::string toJSON(const LearnedFact& fact);
ContextDecoded<LearnedFact> learnedFactFromJSON(std::string_view json);

// ---- Snapshot ---------------------------------------------------------------------------------

struct ContextMode {
  struct Normal {
    bool operator==(const Normal&) const = default;
  };
  struct DeepWork {
    std::string app;
    bool operator==(const DeepWork&) const = default;
  };
  struct Call {
    bool operator==(const Call&) const = default;
  };
  struct Presenting {
    bool operator==(const Presenting&) const = default;
  };
  struct WindingDown {
    bool operator==(const WindingDown&) const = default;
  };
  std::variant<Normal, DeepWork, Call, Presenting, WindingDown> value;

  bool operator==(const ContextMode&) const = default;

  std::string_view tag() const;
  std::string_view title() const;
};

std::string toJSON(const ContextMode& mode);
ContextDecoded<ContextMode> contextModeFromJSON(std::string_view json);

struct ContextPlace {
  enum class Kind { desk, home, onTheGo, other };
  std::string id;
  std::string name;
  Kind kind = Kind::desk;
  bool operator==(const ContextPlace&) const = default;
};

std::string_view toString(ContextPlace::Kind kind);
std::optional<ContextPlace::Kind> contextPlaceKindFromString(std::string_view text);
std::string toJSON(const ContextPlace& place);
ContextDecoded<ContextPlace> contextPlaceFromJSON(std::string_view json);

struct ContextProject {
  std::string id;
  std::string name;
  std::optional<std::string> root;
  bool operator==(const ContextProject&) const = default;
};

std::string toJSON(const ContextProject& project);
ContextDecoded<ContextProject> contextProjectFromJSON(std::string_view json);

struct DisplaySet {
  std::vector<std::string> members;

  bool operator==(const DisplaySet&) const = default;

  // The members sorted by code point after canonical composition; all kept.
  static DisplaySet of(std::vector<std::string> members);
  // The non-empty "|"-separated pieces of `signature`, sorted.
  static DisplaySet fromSignature(std::string_view signature);

  std::string signature() const;
  std::int64_t externalCount() const;
  bool hasExternal() const { return externalCount() > 0; }
  // The external displays by name (before "#"), joined with " + "; "Built-in display" when none.
  std::string summary() const;
};

struct ContextSnapshot {
  std::optional<ContextPlace> place;
  ContextMode mode;
  std::optional<ContextProject> project;
  std::optional<std::string> focus;
  bool inCall = false;
  bool presenting = false;
  std::optional<std::string> frontApp;
  std::optional<std::string> frontAppName;
  std::optional<bool> onBattery;
  DisplaySet displays;
  std::optional<std::string> network;
  std::optional<std::string> networkName;
  std::optional<std::string> audioOutput;

  bool operator==(const ContextSnapshot&) const = default;

  // "call", "presenting", "deep" or "winddown", "place:<kind>", then the project's id.
  std::vector<std::string> tags() const;
};

}  // namespace kelvo
