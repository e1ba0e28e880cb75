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
  // Through a link only where no other user could have made or redirected it.
  auto path = files::followTrustedLinks(files::join(dataDir, fileName));
  auto bytes = path ? files::readBounded(*path, maxFileBytes, false).bytes : std::nullopt;
  if (!bytes) return BridgeConfig{};
  return decode(*bytes).value_or(BridgeConfig{});
}

BridgeConfigReader::BridgeConfigReader(const std::string& dataDir, Clock now)
    : path_(files::join(dataDir, BridgeConfig::fileName)), now_(std::move(now)) {}

std::uint64_t BridgeConfigReader::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

BridgeConfig BridgeConfigReader::load() {
  // The clock is read before `stat`, so "over a second old" holds at the read that follows.
  const Date now = now_();
  // Through a link only where no other user could have made or redirected it.
  const auto target = files::followTrustedLinks(path_);
  auto st = target ? files::linkStat(*target) : std::nullopt;
  if (!st || st->type != files::FileType::regular || st->size > BridgeConfig::maxFileBytes) {
    std::lock_guard lock(mutex_);
    seen_.reset();
    return BridgeConfig{};
  }
  const Seen seen{st->device, st->inode, st->size, st->modifiedNs, st->changedNs};
  const bool settled = now - static_cast<double>(st->modifiedNs) / 1e9 > 1.0;
  {
    std::lock_guard lock(mutex_);
    if (settled && seen_ == seen) return parsed_;
  }
  // What is read may be newer than `seen`, never older: a later change moves the status-change
  // time, so the next call reads again.
  auto bytes = files::readBounded(*target, BridgeConfig::maxFileBytes, false).bytes;
  BridgeConfig config =
      bytes ? BridgeConfig::decode(*bytes).value_or(BridgeConfig{}) : BridgeConfig{};
  std::lock_guard lock(mutex_);
  ++reads_;
  if (bytes && settled) {
    seen_ = seen;
    parsed_ = config;
  } else {
    seen_.reset();
  }
  return config;
}

void BridgeConfig::save(const std::string& dataDir) const {
  std::string path = files::join(dataDir, fileName);
  if (!files::writeFileAtomically(path, encode(), 0600)) throw BridgeConfigSaveError{};
  files::setMode(path, 0600);
}

}  // namespace kelvo
