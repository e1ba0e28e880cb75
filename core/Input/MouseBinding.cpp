/*
 * Looks up which action a mouse trigger runs and converts triggers, actions and bindings to and
 * from JSON. A lookup tries the user's list first and then, when enabled, the two built-in
 * side-button bindings. The set of claimed button numbers is only a coarse filter, since it
 * ignores modifiers; the lookup itself compares the whole trigger. Decoding a binding goes through
 * the decoders for its trigger and action, and errors leave as exceptions from the from_json
 * functions.
 */
#include "Input/MouseBinding.h"

#include "Platform/NumberFormat.h"
#include "Platform/RecordJson.h"
#include "Platform/Uuid.h"
#include "Triggers/TriggerJson.h"

namespace kelvo {

using recordjson::DecodeError;
using recordjson::ErrorKind;
using recordjson::In;
using recordjson::Out;

namespace {

// Indexed by the variant's index, so the order must match the alternatives of MouseTrigger::value.
// These names are also the JSON keys, so changing one makes stored triggers unreadable.
constexpr std::array<std::string_view, 3> kTriggerNames = {"button", "wheelUp", "wheelDown"};
// Names and titles are both indexed by MouseAction's numeric value; a new action needs an entry at
// the same position in both. The names are what JSON stores, while the titles can change freely.
constexpr std::array<std::string_view, 11> kActionNames = {
    "back",          "forward",   "middleClick", "missionControl", "appWindows", "showDesktop",
    "previousSpace", "nextSpace", "commandBar",  "none",           "kelvo"};
constexpr std::array<std::string_view, 11> kActionTitles = {"Back",
                                                            "Forward",
                                                            "Middle click",
                                                            "Mission Control",
                                                            "App windows",
                                                            "Show desktop",
                                                            "Previous space",
                                                            "Next space",
                                                            "Kelvo command bar",
                                                            "Do nothing",
                                                            "Kelvo action\u2026"};

MouseBinding builtIn(std::int64_t button, MouseAction action) {
  return MouseBinding{
      uuid::Uuid::random().text(), {MouseTrigger::Button{button, {}}}, action, std::nullopt};
}

}  // namespace

InputModifiers MouseTrigger::modifiers() const {
  // Works without a case for each alternative because all three have a field called modifiers.
  return std::visit([](const auto& c) { return c.modifiers; }, value);
}

std::string MouseTrigger::title() const {
  std::string out = modifiers().symbols();
  if (const auto* button = std::get_if<Button>(&value)) {
    // The stored number counts from zero and the label from one, so number 3 reads "Button 4".
    if (button->number == 2) return out + "Middle button";
    return out + "Button " + numberformat::nextNumber(button->number);
  }
  if (std::holds_alternative<WheelUp>(value)) return out + " Wheel up";
  return out + " Wheel down";
}

std::string_view toString(MouseAction action) {
  return kActionNames[static_cast<std::size_t>(action)];
}
std::optional<MouseAction> mouseActionFromString(std::string_view raw) {
  for (std::size_t i = 0; i < kActionNames.size(); ++i) {
    if (kActionNames[i] == raw) return static_cast<MouseAction>(i);
  }
  return std::nullopt;
}
std::string_view title(MouseAction action) {
  return kActionTitles[static_cast<std::size_t>(action)];
}

const std::vector<MouseBinding>& MouseBindings::sideButtons() {
  // A function-local static: made once, thread-safe, the same ids for the rest of the run.
  static const std::vector<MouseBinding> list = {builtIn(3, MouseAction::back),
                                                 builtIn(4, MouseAction::forward)};
  return list;
}

const MouseBinding* MouseBindings::binding(const MouseTrigger& trigger,
                                           const std::vector<MouseBinding>& custom,
                                           bool sideButtons) {
  // Searching from the back lets a later binding override an earlier one for the same trigger. The
  // result points into custom or into the static list, so a pointer into custom is valid only
  // while that vector is unchanged.
  for (auto it = custom.rbegin(); it != custom.rend(); ++it) {
    if (it->trigger == trigger) return &*it;
  }
  if (sideButtons) {
    // The parameter sideButtons hides the function of that name, hence the qualified call.
    for (const MouseBinding& b : MouseBindings::sideButtons()) {
      if (b.trigger == trigger) return &b;
    }
  }
  return nullptr;
}

std::optional<MouseAction> MouseBindings::action(const MouseTrigger& trigger,
                                                 const std::vector<MouseBinding>& custom,
                                                 bool sideButtons) {
  const MouseBinding* found = binding(trigger, custom, sideButtons);
  // An empty result means that no binding claims the trigger. A binding set to MouseAction::none
  // still returns a value, so a user can turn off button 3 this way although the built-in binding
  // would go back.
  if (!found) return std::nullopt;
  return found->action;
}

std::set<std::int64_t> MouseBindings::buttons(const std::vector<MouseBinding>& bindings,
                                              bool sideButtons) {
  std::set<std::int64_t> out;
  // Both numbers must match the buttons used in sideButtons(), or a built-in binding would be
  // missing from the set.
  if (sideButtons) out = {3, 4};
  for (const MouseBinding& b : bindings) {
    // Wheel bindings have no button number and add nothing. Two bindings for button 5 with
    // different modifiers give a single 5.
    if (const auto* button = std::get_if<MouseTrigger::Button>(&b.trigger.value)) {
      out.insert(button->number);
    }
  }
  return out;
}

// ---- JSON ---------------------------------------------------------------------------------

void to_json(Out& out, const MouseTrigger& value) {
  // The fields are keyed by position. Button 3 with modifier value m becomes
  // {"button":{"_0":3,"_1":m}}, and a wheel step up becomes {"wheelUp":{"_0":m}}, so "_0" means
  // the number in one case and the modifiers in the other.
  Out payload = Out::object();
  if (const auto* button = std::get_if<MouseTrigger::Button>(&value.value)) {
    payload["_0"] = button->number;
    payload["_1"] = button->modifiers.rawValue;
  } else {
    payload["_0"] = value.modifiers().rawValue;
  }
  out = Out::object();
  out[std::string(kTriggerNames[value.value.index()])] = std::move(payload);
}

void from_json(const In& in, MouseTrigger& value) {
  auto [name, payload] = recordjson::readOneKeyCase(in, kTriggerNames);
  recordjson::requireObject(*payload);
  if (name == "button") {
    std::int64_t number = recordjson::readInt64(recordjson::required(*payload, "_0"));
    InputModifiers modifiers;
    from_json(recordjson::required(*payload, "_1"), modifiers);
    value = {MouseTrigger::Button{number, modifiers}};
    return;
  }
  InputModifiers modifiers;
  from_json(recordjson::required(*payload, "_0"), modifiers);
  if (name == "wheelUp") {
    value = {MouseTrigger::WheelUp{modifiers}};
  } else {
    // Reached for every name other than the two tested above, so a new trigger kind needs its own
    // branch before this one.
    value = {MouseTrigger::WheelDown{modifiers}};
  }
}

void to_json(Out& out, const MouseAction& value) {
  out = std::string(toString(value));
}
void from_json(const In& in, MouseAction& value) {
  value = recordjson::readEnum<MouseAction>(in, mouseActionFromString);
}

void to_json(Out& out, const MouseBinding& value) {
  out = Out::object();
  out["id"] = value.id;
  to_json(out["trigger"], value.trigger);
  out["action"] = std::string(toString(value.action));
  recordjson::putOptional(out, "command", value.command);
}

void from_json(const In& in, MouseBinding& value) {
  recordjson::requireObject(in);
  // Filled field by field and moved into value at the end, so a binding that fails halfway leaves
  // the caller's object as it was.
  MouseBinding read;
  auto id = uuid::Uuid::parse(recordjson::requiredString(in, "id"));
  if (!id)
    throw DecodeError(ErrorKind::dataCorrupted,
                      "Attempted to decode UUID from invalid UUID string.");
  // Stores the parsed UUID's own text rather than the input, so different spellings of one id
  // compare equal afterwards.
  read.id = id->text();
  from_json(recordjson::required(in, "trigger"), read.trigger);
  from_json(recordjson::required(in, "action"), read.action);
  read.command = recordjson::optionalString(in, "command");
  value = std::move(read);
}

std::string toJSON(const MouseTrigger& value) {
  return triggerjson::encode(value);
}
std::string toJSON(const MouseBinding& value) {
  return triggerjson::encode(value);
}
TriggerDecoded<MouseTrigger> mouseTriggerFromJSON(std::string_view json) {
  return triggerjson::decode<MouseTrigger>(json);
}
TriggerDecoded<MouseBinding> mouseBindingFromJSON(std::string_view json) {
  return triggerjson::decode<MouseBinding>(json);
}

}  // namespace kelvo
