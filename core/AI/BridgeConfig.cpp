#include "AI/BridgeConfig.h"

#include "AI/JSONValue.h"
#include "Platform/Files.h"
#include "Platform/Presence.h"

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
  const std::string at = files::join(dataDir, fileName);
  const auto path = files::followTrustedLinks(at);
  auto bytes = path && !files::notTheUsers(at, path)
                   ? files::readBounded(*path, maxFileBytes, false).bytes
                   : std::nullopt;
  if (!bytes) return BridgeConfig{};
  return decode(*bytes).value_or(BridgeConfig{});
}

BridgeSettings BridgeSettings::unreadableFolder(std::string cause) {
  BridgeSettings settings;
  settings.folderCause = std::move(cause);
  return settings;
}

namespace {

// kelvo-mcp's reading of the file at `path`, and whether it was read whole (what may be kept).
struct SettingsRead {
  BridgeSettings settings;
  bool whole = false;
};

// How the tools name the data folder when it is the cause.
constexpr const char* kDataFolder = "Kelvo's data folder";

// Whether the settings file at `path` surely is not there (`files::presence`): no data folder
// yet, or no such name in it. A link that leads nowhere, or a folder that cannot be searched,
// may hide a file with a switch turned off.
bool settingsMissing(const std::string& path) {
  return files::presence(path).state == files::Presence::State::missing;
}

// The file at `path` read at `target`, the file its trusted links lead to, without following
// a link that appears there meanwhile.
SettingsRead readSettingsAt(const std::string& path, const std::string& target) {
  auto read = files::readBounded(target, BridgeConfig::maxFileBytes, false);
  if (!read.bytes) {
    // Gone since it was looked at: the user's "never set". Anything still there is not.
    if (read.failure == files::ReadFailure::unreadable && settingsMissing(path)) {
      return {BridgeConfig{}, false};
    }
    return {BridgeSettings::unreadableFile(), false};
  }
  if (read.bytes->empty()) return {BridgeConfig{}, true};
  auto decoded = BridgeConfig::decode(*read.bytes);
  return {decoded ? BridgeSettings(*decoded) : BridgeSettings::unreadableFile(), true};
}

SettingsRead readSettings(const std::string& path) {
  // The data folder may keep the tools from reading anything in it: nothing there can be taken
  // for the user's, or it (or a folder or link on the way to it) hides what is in it. Every
  // tool then says so once, naming the folder, rather than blame the settings file or the
  // desktop program.
  const std::string folder = files::parentPath(path);
  if (auto why = files::folderNotTheUsers(folder, kDataFolder)) {
    return {BridgeSettings::unreadableFolder(*why), false};
  }
  const files::Presence found = files::presence(path);
  if (found.state == files::Presence::State::missing) return {BridgeConfig{}, false};
  if (found.state == files::Presence::State::hidden && found.at != path) {
    return {BridgeSettings::unreadableFolder(std::string(kDataFolder) + " " +
                                             files::hiddenBecause(folder, found)),
            false};
  }
  // Through a link only where no other user could have made or redirected it: settings behind
  // any other link cannot be read, nor a file another user put there or could change.
  const auto target = files::followTrustedLinks(path);
  if (!target || files::notTheUsers(path, target)) return {BridgeSettings::unreadableFile(), false};
  return readSettingsAt(path, *target);
}

}  // namespace

BridgeSettings BridgeConfig::read(const std::string& dataDir) {
  return readSettings(files::join(dataDir, fileName)).settings;
}

BridgeConfigReader::BridgeConfigReader(const std::string& dataDir, Clock now)
    : path_(files::join(dataDir, BridgeConfig::fileName)), now_(std::move(now)) {}

std::uint64_t BridgeConfigReader::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

BridgeSettings BridgeConfigReader::load() {
  // The clock is read before `stat`, so "over a second old" holds at the read that follows.
  const Date now = now_();
  // Through a link only where no other user could have made or redirected it, and only a file
  // of the user's (a change of owner or mode changes the file's status time, and so `seen`).
  const auto target = files::followTrustedLinks(path_);
  auto st = target && !files::notTheUsers(path_, target) ? files::linkStat(*target) : std::nullopt;
  if (!st || st->type != files::FileType::regular || st->size > BridgeConfig::maxFileBytes) {
    {
      std::lock_guard lock(mutex_);
      seen_.reset();
    }
    return readSettings(path_).settings;  // says whether the file is missing or unreadable
  }
  const Seen seen{st->device, st->inode, st->size, st->modifiedNs, st->changedNs};
  const bool settled = now - static_cast<double>(st->modifiedNs) / 1e9 > 1.0;
  {
    std::lock_guard lock(mutex_);
    if (settled && seen_ == seen && parsed_) return *parsed_;
  }
  // What is read may be newer than `seen`, never older: a later change moves the status-change
  // time, so the next call reads again.
  SettingsRead read = readSettingsAt(path_, *target);
  std::lock_guard lock(mutex_);
  ++reads_;
  if (read.whole && settled) {
    seen_ = seen;
    parsed_ = read.settings;
  } else {
    seen_.reset();
  }
  return read.settings;
}

void BridgeConfig::save(const std::string& dataDir) const {
  std::string path = files::join(dataDir, fileName);
  if (!files::writeFileAtomically(path, encode(), 0600)) throw BridgeConfigSaveError{};
  files::setMode(path, 0600);
}

}  // namespace kelvo
