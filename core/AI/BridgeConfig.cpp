#include "AI/BridgeConfig.h"

#include "AI/JSONValue.h"
#include "Platform/Files.h"

namespace kelvo {

std::optional<BridgeConfig> BridgeConfig::decode(std::string_view json) {
  auto value = JSONValue::parse(json);
  if (!value || !value->isObject()) return std::nullopt;
  BridgeConfig config;
  struct Field {
    const char* key;
    bool BridgeConfig::*field;
  };
  static constexpr Field fields[] = {{"enabled", &BridgeConfig::enabled},
                                     {"redact", &BridgeConfig::redact},
                                     {"writeTools", &BridgeConfig::writeTools},
                                     {"screenshots", &BridgeConfig::screenshots},
                                     {"clipboard", &BridgeConfig::clipboard}};
  for (const auto& f : fields) {
    const JSONValue* member = (*value)[f.key];
    if (member == nullptr || member->isNull()) continue;
    auto flag = member->boolValue();
    if (!flag) return std::nullopt;
    config.*f.field = *flag;
  }
  return config;
}

std::string BridgeConfig::encode() const {
  return JSONValue::object({{"enabled", enabled},
                            {"redact", redact},
                            {"writeTools", writeTools},
                            {"screenshots", screenshots},
                            {"clipboard", clipboard}})
      .prettyString();
}

BridgeConfig BridgeConfig::load(const std::string& dataDir) {
  auto bytes = files::readFile(files::join(dataDir, fileName), maxFileBytes);
  if (!bytes) return BridgeConfig{};
  return decode(*bytes).value_or(BridgeConfig{});
}

void BridgeConfig::save(const std::string& dataDir) const {
  std::string path = files::join(dataDir, fileName);
  if (!files::writeFileAtomically(path, encode(), 0600)) throw BridgeConfigSaveError{};
  files::setMode(path, 0600);
}

}  // namespace kelvo
