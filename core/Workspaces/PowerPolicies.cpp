/*
 * Answers three questions from facts the caller passes in: why to stay awake, whether to quit an
 * app, and what the battery state calls for. The two settings types also have a JSON form, where
 * each `encode` writes exactly the keys its decoder requires. Nothing is remembered between calls,
 * so the caller must ask again when a fact changes.
 */
#include "Workspaces/PowerPolicies.h"

#include <algorithm>

#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {

namespace rj = recordjson;

std::optional<std::string> AwakeConditions::reason(
    const std::set<std::string>& running, bool onPower,
    const std::map<std::string, std::string>& names) const {
  // The order of the list decides, not that of `running`. A running app takes precedence over the
  // power condition even when both hold.
  for (const std::string& bundleID : whileAppsRun) {
    if (!running.contains(bundleID)) continue;
    auto name = names.find(bundleID);
    return (name == names.end() ? bundleID : name->second) + " is running";
  }
  if (whileOnPower && onPower) return "Plugged in";
  return std::nullopt;
}

std::string encode(const AwakeConditions& conditions) {
  rj::Out out = rj::Out::object();
  // These key names are the stored form. Renaming one here alone would make the decoder refuse the
  // text, as it has no default for a missing key.
  out["whileAppsRun"] = conditions.whileAppsRun;
  out["whileOnPower"] = conditions.whileOnPower;
  return rj::encode(out);
}

std::optional<AwakeConditions> decodeAwakeConditions(std::string_view json) {
  return rj::decode<AwakeConditions>(
             json, {},
             [](const rj::In& document) {
               const rj::In& object = rj::requireObject(document);
               AwakeConditions conditions;
               for (const rj::In& app : rj::requireArray(rj::required(object, "whileAppsRun"))) {
                 conditions.whileAppsRun.push_back(rj::readString(app));
               }
               conditions.whileOnPower = rj::readBool(rj::required(object, "whileOnPower"));
               return conditions;
             })
      .value;
}

namespace LastWindowPolicy {

bool shouldQuit(std::string_view bundleID, const std::set<std::string>& chosen,
                long long windowsLeft, bool hadWindows) {
  // `hadWindows` keeps an app that has not shown a window yet from being quit for having none. The
  // test against zero refuses a negative count as well as a positive one.
  if (!chosen.contains(std::string(bundleID)) || !hadWindows || windowsLeft != 0) return false;
  if (std::find(neverQuit.begin(), neverQuit.end(), bundleID) != neverQuit.end()) return false;
  // The assistant never quits itself, whatever the case of its identifier.
  return text::lowercased(bundleID).find("kelvo") == std::string::npos;
}

}  // namespace LastWindowPolicy

bool EnergyPolicy::belowFloor(const Battery& battery) const {
  // `percent` is tested before it is read, so an unknown charge is not below the floor. With a
  // floor of 10, a charge of 10 gives true and 11 gives false.
  return battery.onBattery && battery.percent && batteryFloor > 0 &&
         *battery.percent <= batteryFloor;
}

bool EnergyPolicy::holdsSystemSleep(const Battery& battery) const {
  // Depends on the power source and the setting alone; the charge and the floor play no part.
  return !battery.onBattery && lidClosedOnPower;
}

std::string EnergyPolicy::floorLabel() const {
  if (batteryFloor == 0) return "Never";
  return std::to_string(batteryFloor) + "%";
}

std::string encode(const EnergyPolicy& policy) {
  rj::Out out = rj::Out::object();
  out["batteryFloor"] = policy.batteryFloor;
  out["lidClosedOnPower"] = policy.lidClosedOnPower;
  return rj::encode(out);
}

std::optional<EnergyPolicy> decodeEnergyPolicy(std::string_view json) {
  return rj::decode<EnergyPolicy>(
             json, {},
             [](const rj::In& document) {
               const rj::In& object = rj::requireObject(document);
               EnergyPolicy policy;
               // Reads into a local policy that is returned only after both keys were read, so a
               // half-read policy does not get out.
               policy.batteryFloor = rj::readInteger<int>(rj::required(object, "batteryFloor"));
               policy.lidClosedOnPower = rj::readBool(rj::required(object, "lidClosedOnPower"));
               return policy;
             })
      .value;
}

}  // namespace kelvo
