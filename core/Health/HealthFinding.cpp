/*
 * Turns alert kinds and suggested fixes into JSON and back, and gives each fix its button caption.
 * A kind is a bare string, while a fix is an object with one key, which names the case and holds
 * its fields. Writing picks names from two tables by position, so the tables must keep the order
 * of the enum and of the variant.
 */
#include "Health/HealthFinding.h"

#include <utility>

#include "Health/HealthJsonRecord.h"

namespace kelvo {
namespace {

using recordjson::In;
using recordjson::Out;

constexpr std::array<std::string_view, 6> kKindNames = {"cpu",     "memory", "disk",
                                                        "battery", "drain",  "temperature"};

// The position is the variant's index. readFix compares these words literally, so a renamed case
// must change there too.
constexpr std::array<std::string_view, 5> kFixNames = {"quit", "freeSpace", "openProcesses",
                                                       "openBatterySettings", "none"};

Out write(const HealthFix& fix) {
  Out payload = Out::object();
  // Cases without fields keep the empty payload, as in {"openProcesses":{}}.
  if (const auto* quit = std::get_if<HealthFix::Quit>(&fix.value)) {
    payload["name"] = quit->name;
    payload["pid"] = quit->pid;
    recordjson::putOptional(payload, "bundlePath", quit->bundlePath);
  } else if (const auto* freeSpace = std::get_if<HealthFix::FreeSpace>(&fix.value)) {
    recordjson::putOptional(payload, "category", freeSpace->category);
    payload["bytes"] = freeSpace->bytes;
  }
  Out out = Out::object();
  out[std::string(kFixNames[fix.value.index()])] = std::move(payload);
  return out;
}

HealthFix readFix(const In& value) {
  auto [name, payload] = recordjson::readOneKeyCase(value, kFixNames);
  // Checked before the case is chosen, so even a case without fields must carry an object.
  recordjson::requireObject(*payload);
  if (name == "quit") {
    HealthFix::Quit quit;
    quit.name = recordjson::requiredString(*payload, "name");
    quit.pid = recordjson::readInteger<std::int32_t>(recordjson::required(*payload, "pid"));
    quit.bundlePath = recordjson::optionalString(*payload, "bundlePath");
    return {std::move(quit)};
  }
  if (name == "freeSpace") {
    HealthFix::FreeSpace freeSpace;
    freeSpace.category = recordjson::optionalString(*payload, "category");
    freeSpace.bytes = recordjson::readInt64(recordjson::required(*payload, "bytes"));
    return {std::move(freeSpace)};
  }
  if (name == "openProcesses") return HealthFix::openProcesses();
  if (name == "openBatterySettings") return HealthFix::openBatterySettings();
  // What is left is "none". A name added to the table needs its own branch above, or it would be
  // read as no fix.
  return HealthFix::none();
}

}  // namespace

std::string_view toString(HealthAlertKind kind) {
  return kKindNames[static_cast<int>(kind)];
}

std::optional<HealthAlertKind> healthAlertKindFromString(std::string_view text) {
  // Searching by toString keeps one table for both directions; a kind absent from
  // allHealthAlertKinds could be written but not read back.
  for (HealthAlertKind kind : allHealthAlertKinds) {
    if (toString(kind) == text) return kind;
  }
  return std::nullopt;
}

std::optional<std::string> HealthFix::buttonTitle() const {
  // std::visit needs an overload for each alternative, so a new fix does not compile until it has
  // a caption here. An empty result means there is no button title.
  struct Caption {
    std::optional<std::string> operator()(const Quit& quit) const { return "Quit " + quit.name; }
    std::optional<std::string> operator()(const FreeSpace&) const { return "Free up space"; }
    std::optional<std::string> operator()(const OpenProcesses&) const { return "See what's busy"; }
    std::optional<std::string> operator()(const OpenBatterySettings&) const {
      return "Battery settings";
    }
    std::optional<std::string> operator()(const None&) const { return std::nullopt; }
  };
  return std::visit(Caption{}, value);
}

std::string toJSON(HealthAlertKind kind) {
  return recordjson::encode(Out(std::string(toString(kind))));
}

HealthDecoded<HealthAlertKind> healthAlertKindFromJSON(std::string_view json) {
  return healthjson::decode<HealthAlertKind>(json, [](const In& value) {
    return recordjson::readEnum<HealthAlertKind>(value, healthAlertKindFromString);
  });
}

std::string toJSON(const HealthFix& fix) {
  return recordjson::encode(write(fix));
}

HealthDecoded<HealthFix> healthFixFromJSON(std::string_view json) {
  return healthjson::decode<HealthFix>(json, readFix);
}

}  // namespace kelvo
