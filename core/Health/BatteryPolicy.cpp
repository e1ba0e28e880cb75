/*
 * Turns raw battery and power data into short answers and keeps the Bluetooth sleep state. Charge
 * limits come from a property list that carries a second one as bytes, a keyed archive whose
 * objects refer to each other by index. The Bluetooth policy is a one-bit state machine: going to
 * sleep sets the mark, a failed power-off clears it, and waking reads and clears it.
 */
#include "Health/BatteryPolicy.h"

#include <algorithm>

#include "Platform/PropertyList.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {

std::string BatteryHealthSummary::condition() const {
  // A system wording other than "Good" outranks the percentage. "Good" falls through to the
  // capacity bands, so with 95 percent the answer is "Like new".
  if (systemCondition && !systemCondition->empty() && *systemCondition != "Good") {
    return *systemCondition == "Check Battery" ? "Service recommended" : *systemCondition;
  }
  if (!maxCapacityPercent) return systemCondition.value_or("Unknown");
  if (*maxCapacityPercent >= 90) return "Like new";
  if (*maxCapacityPercent >= 80) return "Good";
  if (*maxCapacityPercent >= 70) return "Worn";
  return "Service recommended";
}

std::optional<double> BatteryHealthSummary::cycleFraction() const {
  if (!cycleCount || !designCycleCount || *designCycleCount < 1) return std::nullopt;
  // The casts avoid integer division: 250 of 1000 cycles gives 0.25, and 1200 of 1000 is held at
  // 1.
  return std::min(1.0, static_cast<double>(*cycleCount) / static_cast<double>(*designCycleCount));
}

std::string ChargePolicy::label() const {
  if (!reason) return "Charging policy";
  if (*reason == "manualChargeLimit") return "Charge limit";
  const std::string lower = text::lowercased(*reason);
  // The stem matches both "optimized" and "optimization" in any case.
  if (lower.find("optimiz") != std::string::npos) return "Optimized Battery Charging";
  if (lower.find("clean") != std::string::npos) return "Clean Energy Charging";
  return *reason;
}

std::vector<ChargePolicy> ChargePolicyReader::parsePlist(std::string_view bytes) {
  const auto root = plist::parse(bytes);
  if (!root || !root->dictionary()) return {};
  const auto* policies = root->find("policies");
  if (!policies || !policies->data()) return {};
  return parseArchive(policies->data()->bytes);
}

std::vector<ChargePolicy> ChargePolicyReader::parseArchive(std::string_view bytes) {
  const auto root = plist::parse(bytes);
  if (!root || !root->dictionary()) return {};
  const auto* objects = root->find("$objects");
  if (!objects || !objects->array()) return {};
  const plist::Array& all = *objects->array();
  std::vector<ChargePolicy> out;
  for (const auto& object : all) {
    if (!object.dictionary()) continue;
    const auto* soc = object.find("soclimit");
    if (!soc || !soc->integer()) continue;
    // Only a boolean true ends a policy; a missing or differently typed flag leaves it live.
    if (const auto* terminated = object.find("terminated");
        terminated && terminated->boolean() && *terminated->boolean()) {
      continue;
    }
    ChargePolicy policy;
    policy.socLimit = soc->integer();
    if (const auto* reason = object.find("reason")) {
      const auto index = plist::uidIndex(*reason);
      // `reason` is an index into this same array. One that is out of range or leads to no text
      // leaves the policy without a reason but still reports its limit.
      if (index && static_cast<std::uint64_t>(*index) < all.size()) {
        if (const auto* text = all[static_cast<std::size_t>(*index)].text()) policy.reason = *text;
      }
    }
    out.push_back(std::move(policy));
  }
  return out;
}

bool BluetoothSleepPolicy::willSleep(bool bluetoothOn, bool onlyInput) {
  // A refusal leaves the mark alone, so a restore still owed from before is not lost.
  if (!enabled || !bluetoothOn || onlyInput) return false;
  turnedOffByKelvo_ = true;
  return true;
}

void BluetoothSleepPolicy::powerOffFailed() {
  turnedOffByKelvo_ = false;
}

bool BluetoothSleepPolicy::didWake(bool bluetoothOn) {
  const bool restore = turnedOffByKelvo_ && !bluetoothOn;
  // Cleared even when nothing is restored, so a later wake does not act on an old sleep.
  turnedOffByKelvo_ = false;
  return restore;
}

std::string BluetoothSleepPolicy::toJSON() const {
  recordjson::Out out = recordjson::Out::object();
  out["enabled"] = enabled;
  out["turnedOffByKelvo"] = turnedOffByKelvo_;
  return recordjson::encode(out);
}

std::optional<BluetoothSleepPolicy> BluetoothSleepPolicy::fromJSON(std::string_view text) {
  return recordjson::decode<BluetoothSleepPolicy>(
             text, recordjson::Options{},
             [](const recordjson::In& document) {
               const auto& object = recordjson::requireObject(document);
               // Both arguments are booleans, so swapping them would still compile; their order
               // must follow the constructor.
               return BluetoothSleepPolicy(
                   recordjson::readBool(recordjson::required(object, "enabled")),
                   recordjson::readBool(recordjson::required(object, "turnedOffByKelvo")));
             })
      .value;
}

}  // namespace kelvo
