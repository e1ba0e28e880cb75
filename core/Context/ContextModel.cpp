/*
 * Converts context values to text and JSON and back, and computes tags, display signatures and
 * clamped facts from them. Each toJSON builds a tree with a write overload from contextrecords and
 * encodes it; each FromJSON passes the matching read function to contextrecords::decode. The write
 * and read functions at the end must therefore agree key by key. Enum names come from the tables
 * at the top, indexed by the enumerator's number or, for modes, by the variant's index. No mutable
 * state is kept between calls.
 */
#include "Context/ContextModel.h"

#include <algorithm>
#include <cmath>

#include "Context/ContextRecords.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

using recordjson::In;
using recordjson::Out;

// Must stay in the order of ContextEvent::Kind, whose number is the index: Kind::window is 2 and
// gives "window". The JSON stores these strings, so renaming one changes the record format.
constexpr std::array<std::string_view, 17> kEventKindNames = {
    "appActivated", "appLaunched", "window",   "displays", "audio",      "network",
    "power",        "focus",       "calendar", "call",     "presenting", "capture",
    "copy",         "action",      "wake",     "sleep",    "metric",
};
constexpr std::array<std::string_view, 5> kFactKindNames = {"place", "mode", "routine", "project",
                                                            "habit"};
constexpr std::array<std::string_view, 4> kPlaceKindNames = {"desk", "home", "onTheGo", "other"};
// Indexed by the position in ContextMode's variant. These are the JSON keys and differ from tag():
// DeepWork is "deepWork" here and "deep" there.
constexpr std::array<std::string_view, 5> kModeNames = {"normal", "deepWork", "call", "presenting",
                                                        "windingDown"};

using recordjson::optionalString;
using recordjson::requiredString;

}  // namespace

std::vector<std::string> splitNonEmpty(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Equality is allowed because a trailing separator leaves start at the size. For "a," the second
  // round finds an empty piece at 2, drops it and sets start to 3, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// ---- Events -----------------------------------------------------------------------------------

const std::array<ContextEvent::Kind, 17>& ContextEvent::allKinds() {
  // Casts 0 to 16 back to kinds, which works while the enum has no explicit values. A new kind
  // needs the size 17 raised here, in the header and in kEventKindNames.
  static constexpr std::array<Kind, 17> kinds = [] {
    std::array<Kind, 17> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<Kind>(i);
    return all;
  }();
  return kinds;
}

std::string_view toString(ContextEvent::Kind kind) {
  return kEventKindNames[static_cast<std::size_t>(kind)];
}

std::optional<ContextEvent::Kind> contextEventKindFromString(std::string_view text) {
  // Shares its table with toString, so both directions change together.
  return contextrecords::caseNamed<ContextEvent::Kind>(kEventKindNames, text);
}

std::vector<std::string> ContextEvent::contextTags() const {
  if (!context) return {};
  return splitNonEmpty(*context, ',');
}

std::string toJSON(const ContextEvent& event) {
  return recordjson::encode(contextrecords::write(event));
}

ContextDecoded<ContextEvent> contextEventFromJSON(std::string_view json) {
  return contextrecords::decode<ContextEvent>(json, contextrecords::readEvent);
}

// ---- Facts ------------------------------------------------------------------------------------

std::string_view toString(FactKind kind) {
  return kFactKindNames[static_cast<std::size_t>(kind)];
}

std::optional<FactKind> factKindFromString(std::string_view text) {
  return contextrecords::caseNamed<FactKind>(kFactKindNames, text);
}

// Separate from toString: these words do not reach the JSON, so changing them leaves stored
// records alone.
std::string_view title(FactKind kind) {
  constexpr std::array<std::string_view, 5> titles = {"Places", "Modes", "Routines", "Projects",
                                                      "Habits"};
  return titles[static_cast<std::size_t>(kind)];
}

// These are SF Symbols names in FactKind order; a misspelled one names no symbol.
std::string_view icon(FactKind kind) {
  constexpr std::array<std::string_view, 5> icons = {"mappin.and.ellipse", "circle.lefthalf.filled",
                                                     "clock.arrow.circlepath", "folder", "repeat"};
  return icons[static_cast<std::size_t>(kind)];
}

// Takes the strings and the map by value and moves them in. pinned, forgotten and userLabel keep
// their defaults. A confidence of 1.7 becomes 1 and -0.2 becomes 0.
LearnedFact LearnedFact::make(std::string id, FactKind kind, std::string label, std::string reason,
                              std::int64_t evidence, double confidence, Date firstSeen,
                              Date lastSeen, std::map<std::string, std::string> attributes) {
  LearnedFact fact;
  fact.id = std::move(id);
  fact.kind = kind;
  fact.label = std::move(label);
  fact.reason = std::move(reason);
  fact.evidence = evidence;
  // NaN is neither at or below 0 nor above 1, so it is kept as given.
  fact.confidence = confidence <= 0 ? 0.0 : (confidence > 1 ? 1.0 : confidence);
  fact.firstSeen = firstSeen;
  fact.lastSeen = lastSeen;
  fact.attributes = std::move(attributes);
  return fact;
}

// The reference points into this fact, so it must not outlive the fact or a change to the chosen
// label.
const std::string& LearnedFact::displayLabel() const {
  if (userLabel && !userLabel->empty()) return *userLabel;
  return label;
}

std::string toJSON(const LearnedFact& fact) {
  return recordjson::encode(contextrecords::write(fact));
}

ContextDecoded<LearnedFact> learnedFactFromJSON(std::string_view json) {
  return contextrecords::decode<LearnedFact>(json, contextrecords::readFact);
}

// ---- Snapshot ---------------------------------------------------------------------------------

std::string_view ContextMode::tag() const {
  constexpr std::array<std::string_view, 5> tags = {"normal", "deep", "call", "presenting",
                                                    "winddown"};
  // WindingDown is the fifth alternative and gives tags[4]. Reordering the variant means
  // reordering this table, the one in title() and kModeNames together.
  return tags[value.index()];
}

std::string_view ContextMode::title() const {
  constexpr std::array<std::string_view, 5> titles = {"Normal", "Deep work", "In a call",
                                                      "Presenting", "Winding down"};
  return titles[value.index()];
}

std::string toJSON(const ContextMode& mode) {
  return recordjson::encode(contextrecords::write(mode));
}

ContextDecoded<ContextMode> contextModeFromJSON(std::string_view json) {
  return contextrecords::decode<ContextMode>(json, contextrecords::readMode);
}

std::string_view toString(ContextPlace::Kind kind) {
  return kPlaceKindNames[static_cast<std::size_t>(kind)];
}

std::optional<ContextPlace::Kind> contextPlaceKindFromString(std::string_view text) {
  return contextrecords::caseNamed<ContextPlace::Kind>(kPlaceKindNames, text);
}

std::string toJSON(const ContextPlace& place) {
  return recordjson::encode(contextrecords::write(place));
}

ContextDecoded<ContextPlace> contextPlaceFromJSON(std::string_view json) {
  return contextrecords::decode<ContextPlace>(json, contextrecords::readPlace);
}

std::string toJSON(const ContextProject& project) {
  return recordjson::encode(contextrecords::write(project));
}

ContextDecoded<ContextProject> contextProjectFromJSON(std::string_view json) {
  return contextrecords::decode<ContextProject>(json, contextrecords::readProject);
}

// Sorts on composed keys but returns the members' own bytes, so the same displays listed in
// another order give the same set: both {"b", "a"} and {"a", "b"} have the signature "a|b".
DisplaySet DisplaySet::of(std::vector<std::string> members) {
  // UTF-8 byte order is code point order; compare the composed forms.
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(members.size());
  // std::move is only a cast here; the text is moved out inside emplace_back, after nfc has read
  // it.
  for (auto& member : members) keyed.emplace_back(text::nfc(member), std::move(member));
  // Stable, so members with equal composed forms, such as an accented letter written as one code
  // point and as two, keep their given order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  DisplaySet set;
  for (auto& [key, member] : keyed) set.members.push_back(std::move(member));
  return set;
}

// Reverses signature() for a sorted set as long as no member is empty or contains "|". "b||a"
// gives the members "a" and "b".
DisplaySet DisplaySet::fromSignature(std::string_view signature) {
  return of(splitNonEmpty(signature, '|'));
}

// Joins in the order held. Sets that should compare by signature must come from of() or
// fromSignature(), which sort.
std::string DisplaySet::signature() const {
  std::string joined;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) joined += '|';
    joined += members[i];
  }
  return joined;
}

// Whatever is not exactly "builtin" counts, duplicates included: {"builtin", "X#1", "X#1"} gives
// 2.
std::int64_t DisplaySet::externalCount() const {
  return std::count_if(members.begin(), members.end(),
                       [](const std::string& m) { return m != "builtin"; });
}

std::string DisplaySet::summary() const {
  std::string joined;
  // Tracks whether an external member was seen, since joined can stay empty when a member is an
  // empty string.
  bool any = false;
  for (const auto& member : members) {
    if (member == "builtin") continue;
    auto pieces = splitNonEmpty(member, '#');
    // "Studio#42" gives "Studio". A member without a piece, such as "#", stands for itself, which
    // also keeps front() off an empty vector.
    std::string name = pieces.empty() ? member : pieces.front();
    if (any) joined += " + ";
    joined += name;
    any = true;
  }
  return any ? joined : "Built-in display";
}

// "call" and "presenting" follow the two flags, not the mode, so a mode of Call alone adds no tag.
// A call during deep work at home in project "p1" gives "call", "deep", "place:home", "p1".
std::vector<std::string> ContextSnapshot::tags() const {
  std::vector<std::string> tags;
  if (inCall) tags.emplace_back("call");
  if (presenting) tags.emplace_back("presenting");
  if (std::holds_alternative<ContextMode::DeepWork>(mode.value)) {
    tags.emplace_back("deep");
  } else if (std::holds_alternative<ContextMode::WindingDown>(mode.value)) {
    tags.emplace_back("winddown");
  }
  if (place) tags.push_back("place:" + std::string(toString(place->kind)));
  if (project) tags.push_back(project->id);
  return tags;
}

// ---- JSON trees -------------------------------------------------------------------------------

namespace contextrecords {

// Keys are set in the struct's field order, the order the header promises for stored records.
Out write(const ContextEvent& event) {
  Out out = Out::object();
  out["time"] = recordjson::writeDate(event.time, {});
  out["kind"] = toString(event.kind);
  out["subject"] = event.subject;
  recordjson::putOptional(out, "detail", event.detail);
  recordjson::putOptional(out, "path", event.path);
  recordjson::putOptional(out, "value", event.value);
  recordjson::putOptional(out, "context", event.context);
  return out;
}

ContextEvent readEvent(const In& value) {
  ContextEvent event;
  event.time = recordjson::readDate(recordjson::required(value, "time"), {});
  event.kind = recordjson::readEnum<ContextEvent::Kind>(recordjson::required(value, "kind"),
                                                        contextEventKindFromString);
  event.subject = requiredString(value, "subject");
  event.detail = optionalString(value, "detail");
  event.path = optionalString(value, "path");
  // Set only when the key is there, so an absent number stays distinct from 0.
  if (const In* number = recordjson::optional(value, "value")) {
    event.value = recordjson::readDouble(*number);
  }
  event.context = optionalString(value, "context");
  return event;
}

Out write(const LearnedFact& fact) {
  Out out = Out::object();
  out["id"] = fact.id;
  out["kind"] = toString(fact.kind);
  out["label"] = fact.label;
  out["reason"] = fact.reason;
  out["evidence"] = fact.evidence;
  out["confidence"] = fact.confidence;
  out["firstSeen"] = recordjson::writeDate(fact.firstSeen, {});
  out["lastSeen"] = recordjson::writeDate(fact.lastSeen, {});
  // Written even when empty, because readFact requires the key. The entries are added in the map's
  // key order.
  Out attributes = Out::object();
  for (const auto& [key, text] : fact.attributes) attributes[key] = text;
  out["attributes"] = std::move(attributes);
  out["pinned"] = fact.pinned;
  out["forgotten"] = fact.forgotten;
  recordjson::putOptional(out, "userLabel", fact.userLabel);
  return out;
}

LearnedFact readFact(const In& value) {
  LearnedFact fact;
  fact.id = requiredString(value, "id");
  fact.kind =
      recordjson::readEnum<FactKind>(recordjson::required(value, "kind"), factKindFromString);
  fact.label = requiredString(value, "label");
  fact.reason = requiredString(value, "reason");
  fact.evidence = recordjson::readInt64(recordjson::required(value, "evidence"));
  // Taken as stored; the clamp to 0...1 happens in LearnedFact::make, not on reading.
  fact.confidence = recordjson::readDouble(recordjson::required(value, "confidence"));
  fact.firstSeen = recordjson::readDate(recordjson::required(value, "firstSeen"), {});
  fact.lastSeen = recordjson::readDate(recordjson::required(value, "lastSeen"), {});
  const In& attributes = recordjson::requireObject(recordjson::required(value, "attributes"));
  for (const auto& [key, text] : attributes.items()) {
    fact.attributes[key] = recordjson::readString(text);
  }
  fact.pinned = recordjson::readBool(recordjson::required(value, "pinned"));
  fact.forgotten = recordjson::readBool(recordjson::required(value, "forgotten"));
  fact.userLabel = optionalString(value, "userLabel");
  return fact;
}

// A mode becomes an object with one key, its name, holding a payload object:
// {"deepWork":{"app":"X"}} or {"call":{}}.
Out write(const ContextMode& mode) {
  Out payload = Out::object();
  if (const auto* deep = std::get_if<ContextMode::DeepWork>(&mode.value))
    payload["app"] = deep->app;
  Out out = Out::object();
  out[std::string(kModeNames[mode.value.index()])] = std::move(payload);
  return out;
}

ContextMode readMode(const In& value) {
  auto [name, payload] = recordjson::readOneKeyCase(value, kModeNames);
  // Checked for modes without fields too, which is why write gives them an empty object.
  recordjson::requireObject(*payload);
  if (name == "normal") return {ContextMode::Normal{}};
  if (name == "deepWork") return {ContextMode::DeepWork{requiredString(*payload, "app")}};
  if (name == "call") return {ContextMode::Call{}};
  if (name == "presenting") return {ContextMode::Presenting{}};
  // Reached for "windingDown", the one entry of kModeNames not tested above. A new mode needs its
  // own test before this line, or it would be read as winding down.
  return {ContextMode::WindingDown{}};
}

Out write(const ContextPlace& place) {
  Out out = Out::object();
  out["id"] = place.id;
  out["name"] = place.name;
  out["kind"] = toString(place.kind);
  return out;
}

ContextPlace readPlace(const In& value) {
  ContextPlace place;
  place.id = requiredString(value, "id");
  place.name = requiredString(value, "name");
  place.kind = recordjson::readEnum<ContextPlace::Kind>(recordjson::required(value, "kind"),
                                                        contextPlaceKindFromString);
  return place;
}

// The identifier is stored under "id", while ProjectRef's JSON in ContextPrivacy.cpp uses "key",
// so the two record forms are not interchangeable.
Out write(const ContextProject& project) {
  Out out = Out::object();
  out["id"] = project.id;
  out["name"] = project.name;
  recordjson::putOptional(out, "root", project.root);
  return out;
}

ContextProject readProject(const In& value) {
  ContextProject project;
  project.id = requiredString(value, "id");
  project.name = requiredString(value, "name");
  project.root = optionalString(value, "root");
  return project;
}

}  // namespace contextrecords
}  // namespace kelvo
