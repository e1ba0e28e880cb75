// KelvoBridge: assembles the MCP server of kelvo-mcp — its name, version, instructions and
// its tools in their fixed order.
//
// makeServer is called once by the entry; the server it returns is then only read, from
// many threads. The providers it is given are stored and called afresh at every tool call
// (never by makeServer itself), from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "AI/BridgeConfig.h"
#include "AI/MCPServer.h"
#include "Memory/MemorySwitch.h"

namespace kelvo::KelvoBridge {

inline constexpr std::string_view serverName = "kelvo";
inline constexpr std::string_view version = "0.2.0";
extern const std::string_view instructions;

// The current bridge settings; callable from any thread. No switches when the settings file
// exists but cannot be read or decoded, or the data folder is not the user's
// (`BridgeConfig::read`): every tool then refuses (`settingsRefusal`), as the file may hold a
// switch the user turned off.
using ConfigProvider = std::function<BridgeSettings()>;
// The memory switch, or why it can't be read; callable from any thread.
using SwitchProvider = std::function<MemorySwitch::Reading()>;

// `queryTime`: how long a read of the data folder's stores may take (`KelvoDataReader`'s own
// when absent); tests give one that no read reaches, so that a call's answer does not hang on
// the machine's speed.
MCPServer makeServer(const std::string& dataDir, ConfigProvider config,
                     SwitchProvider memoryEnabled,
                     std::optional<std::chrono::milliseconds> queryTime = std::nullopt);

}  // namespace kelvo::KelvoBridge
