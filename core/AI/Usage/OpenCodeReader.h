// OpenCode's record of its assistant replies: the SQLite database "opencode.db" of current
// versions, or the folder of one JSON file per message of older ones, read into messages
// with model, times and token usage.
//
// Another tool's store: the database is opened read-only, defensive, with trusted_schema
// off and no extensions, and without even its side files when OpenCode is not running it
// in write-ahead mode; files are sized before they are read. Nothing here throws or writes;
// each call opens and closes what it uses, so calls may run on any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "AI/AIUsage.h"
#include "AI/JSONValue.h"
#include "AI/Usage/Loose.h"

namespace kelvo {

struct OpenCodeMessage {
  std::string id;
  std::string sessionID;
  std::string model = "unknown";
  std::optional<std::string> cwd;
  Date created = 0;
  std::optional<Date> completed;
  std::optional<UsageEntry> usage;
  bool operator==(const OpenCodeMessage&) const = default;
};

namespace OpenCodeReader {

inline constexpr int rowsPerTable = 20'000;
// A message larger than this, in a row or a file, is counted as seen and passed over.
inline constexpr std::uint64_t maxMessageBytes = 1'000'000;
// Reading one database stops after this long, so a damaged or hostile file cannot hold a
// scan.
inline constexpr double databaseSeconds = 10;

// The assistant replies of every message table, newest first per table, down to the first
// one created before `since`. `now` stamps `health.lastRead` once the file opened.
std::vector<OpenCodeMessage> readDatabase(const std::string& path, Date since, SourceHealth& health,
                                          Date now);
// The assistant replies of the message files under "storage/message" of `dataDir`
// modified at or after `since`.
std::vector<OpenCodeMessage> readStorage(const std::string& dataDir, Date since,
                                         SourceHealth& health, Date now);
std::optional<OpenCodeMessage> message(const JSONValue& json, const std::string& fallbackID,
                                       const std::string& fallbackSession);
// `name` between double quotes, with every double quote inside doubled.
std::string quoted(std::string_view name);

}  // namespace OpenCodeReader

}  // namespace kelvo
