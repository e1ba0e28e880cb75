// The three tools that answer from the data folder without the desktop program.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "AI/BridgeProtocol.h"
#include "AI/KelvoBridgeTools.h"
#include "AI/KelvoDataReader.h"
#include "Platform/ByteCount.h"
#include "Platform/Text.h"
#include "Redactor.h"
#include "Snippets.h"

namespace kelvo::KelvoBridge {
namespace {

constexpr const char* notRunning = BridgeError::notRunningSentence;

// The most characters of a snippet's body an answer holds.
constexpr std::size_t kSnippetBody = 2000;

const std::string* stringArgument(const JSONValue& args, std::string_view key) {
  const JSONValue* v = args[key];
  return v ? v->stringValue() : nullptr;
}

std::optional<std::string> optionalString(const JSONValue& args, std::string_view key) {
  if (const auto* s = stringArgument(args, key)) return *s;
  return std::nullopt;
}

int limitArgument(const JSONValue& args) {
  std::int64_t limit = 10;
  if (const JSONValue* v = args["limit"]) {
    if (auto i = v->intValue()) limit = *i;
  }
  return static_cast<int>(std::clamp<std::int64_t>(limit, 1, 50));
}

JSONValue limitSchema() {
  return JSONValue::object({{"type", "integer"}, {"minimum", 1}, {"maximum", 50}, {"default", 10}});
}

JSONValue describedString(const char* description) {
  return JSONValue::object({{"type", "string"}, {"description", description}});
}

JSONValue objectSchema(JSONValue properties) {
  return JSONValue::object(
      {{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}});
}

// The structured result of a read tool, {"count", `key`: entries, "redacted"}, with as many
// entries from the front as fit in maxReadResultBytes of pretty text, and "omitted" when some
// did not.
MCPToolResult listResult(const char* key, JSONValue::Array entries, bool redact,
                         KelvoDataReader::Ending ending, const std::string& cause = {},
                         std::optional<int> updatingPercent = std::nullopt,
                         std::optional<std::uint64_t> restsForRoom = std::nullopt) {
  using Ending = KelvoDataReader::Ending;
  if (ending == Ending::busy && entries.empty())
    return MCPToolResult::error(std::string(busySentence));
  if (ending == Ending::failed && entries.empty())
    return MCPToolResult::error(std::string(damagedSentence));
  if (ending == Ending::unreadable && entries.empty())
    return MCPToolResult::error(cannotReadNowSentence(cause));
  if (ending == Ending::foreign) return MCPToolResult::error(notKelvosSentence(cause));
  if (ending == Ending::layout) return MCPToolResult::error(unknownLayoutSentence(cause));
  if (ending == Ending::unindexed) {
    return MCPToolResult::error(unindexedAnswer(updatingPercent, restsForRoom));
  }
  if (ending == Ending::newer) return MCPToolResult::error(std::string(newerIndexSentence));
  // Rows that await the index's repair are missing: found rows are partial, none is no answer.
  if (ending == Ending::awaitingRepair && entries.empty())
    return MCPToolResult::error(unindexedAnswer(updatingPercent, restsForRoom));
  if (ending == Ending::tooLong) return MCPToolResult::error(std::string(tooLongSentence));
  const bool partial = ending != Ending::complete && !entries.empty();
  auto make = [&](JSONValue::Array list, std::size_t count, std::size_t omitted) {
    JSONValue::Object result;
    result["count"] = count;
    result[key] = std::move(list);
    result["redacted"] = redact;
    if (omitted > 0) result["omitted"] = omitted;
    if (partial) result["partial"] = true;
    return JSONValue(std::move(result));
  };
  // Inside the list each entry sits two levels deep: every line break of its own pretty text
  // gains four blanks, and the entry is preceded by a line break, four blanks and (but the
  // first) a comma. A list that is not empty also gains a line break and two blanks before
  // its "]".
  const std::size_t total = entries.size();
  std::vector<std::size_t> upTo(total + 1, 0);
  for (std::size_t i = 0; i < total; ++i) {
    const std::string text = entries[i].prettyString();
    const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    upTo[i + 1] = upTo[i] + text.size() + 4 * breaks + 6;
  }
  auto size = [&](std::size_t kept) {
    const std::size_t frame = make({}, kept, total - kept).prettyString().size();
    return kept == 0 ? frame : frame + upTo[kept] + 2;  // one comma less, "\n  " more
  };
  std::size_t kept = total;
  while (kept > 0 && size(kept) > maxReadResultBytes) --kept;
  entries.resize(kept);
  for (;;) {
    JSONValue result = make(entries, entries.size(), total - entries.size());
    MCPToolResult out;
    out.text = result.prettyString();
    if (out.text.size() > maxReadResultBytes && !entries.empty()) {  // never, while the sums hold
      entries.pop_back();
      continue;
    }
    out.structured = std::move(result);
    return out;
  }
}

// With redaction on, the tools search the stores' shown index: the texts as they show them,
// with what the redactor hid out of reach of every term and filter (see ShownIndex.h). No row
// whose only match is a hidden value is read, so neither the rows, the count nor the time of an
// answer tells a guess at one.
KelvoDataReader::Index indexFor(bool redact) {
  return redact ? KelvoDataReader::Index::shown : KelvoDataReader::Index::stored;
}

}  // namespace

std::string updatingSentence(int percentDone) {
  return "Kelvo is updating its search index (" + std::to_string(std::clamp(percentDone, 0, 100)) +
         "% done). Try again in a moment.";
}

std::string roomSentence(std::uint64_t bytesNeeded) {
  std::string figure;
  if (bytesNeeded > 0) {
    // Rounded up to a tenth of a megabyte, so that freeing what it says is enough.
    constexpr std::uint64_t tenth = 100'000;
    const std::uint64_t shown = std::max<std::uint64_t>((bytesNeeded + tenth - 1) / tenth, 1);
    figure = " (about " +
             bytecount::text(static_cast<std::int64_t>(shown * tenth), bytecount::Style::file) +
             " more)";
  }
  return "Kelvo is updating its search index and needs more room on the disk holding its data" +
         figure + ". Free some space, then try again.";
}

std::string unindexedAnswer(std::optional<int> updatingPercent,
                            std::optional<std::uint64_t> restsForRoom) {
  if (updatingPercent && restsForRoom) return roomSentence(*restsForRoom);
  return updatingPercent ? updatingSentence(*updatingPercent) : unindexedSentence;
}

// Redact first, then cut: a secret that straddles the cut is replaced whole before any of
// it could be kept, and the cut never splits the placeholder that replaced it.
std::string outgoing(const std::string& text, bool redact, std::optional<std::size_t> characters) {
  if (redact) {
    return characters ? Redactor::redactedPrefix(text, *characters) : Redactor::redact(text).text;
  }
  return characters ? std::string(text::graphemePrefix(text, *characters)) : text;
}

// A path passes the redactor whole: a folder is named by the user as freely as a file (an
// e-mail address, a phone number), and the user's choice to hide such values outweighs the AI
// tool's wish to open the file. A path that holds nothing sensitive goes out as it is, so the
// tool can still open it.
std::string outgoingPath(const std::string& path, bool redact) {
  if (!redact) return path;
  return Redactor::redact(path).text;
}

std::string cannotReadNowSentence(std::string_view cause) {
  return "Kelvo's data can't be read right now: " + std::string(cause) + ".";
}

std::string settingsRefusal(const BridgeSettings& settings) {
  if (!settings.folderCause.empty()) return cannotReadNowSentence(settings.folderCause);
  return std::string(BridgeConfig::unreadableSentence);
}

std::string notKelvosSentence(std::string_view file) {
  return "Kelvo's data can't be read: " + std::string(file) +
         " in its data folder is not one of Kelvo's databases.";
}

std::string unknownLayoutSentence(std::string_view file) {
  return "Kelvo's data can't be read: " + std::string(file) +
         " is in a layout this kelvo-mcp can't read.";
}

std::string isoDate(double seconds) {
  // A damaged row's time is clamped to years 1...9999 rather than misprinted.
  if (!std::isfinite(seconds)) seconds = 0;
  return calendar::iso8601UTC(std::clamp(seconds, -62135596800.0, 253402300799.0));
}

std::optional<Date> parseDate(const std::optional<std::string>& raw, bool endOfDay,
                              const calendar::TimeZone& zone) {
  if (!raw) return std::nullopt;
  std::string_view text = text::trimWhitespace(*raw);  // blanks and tabs, not line breaks
  if (text.empty()) return std::nullopt;
  if (auto day = calendar::parseDay(text, zone, endOfDay)) return day;
  return calendar::parseISO8601(text);
}

MCPTool searchScreenshots(std::shared_ptr<KelvoDataReader> reader, ConfigProvider config) {
  MCPTool tool;
  tool.name = "search_screenshots";
  tool.title = "Search screenshots";
  tool.description =
      "Search the user's screenshots by the text inside them (OCR), their names, tags, app or "
      "client. Newest first. Use `from`/`to` (YYYY-MM-DD or ISO 8601) for a date range.";
  tool.inputSchema = objectSchema(JSONValue::object({
      {"query",
       describedString("Words to find. Every word must match (prefix match). Empty = all.")},
      {"from", describedString("Only screenshots taken on or after this date.")},
      {"to", describedString("Only screenshots taken on or before this date.")},
      {"app", describedString("Only screenshots taken in this app (e.g. \"Safari\").")},
      {"client", describedString("Only screenshots tagged with this client.")},
      {"limit", limitSchema()},
  }));
  tool.readOnly = true;
  tool.lane = "kelvo.sqlite";
  tool.setTimedHandler([reader, config](const JSONValue& args,
                                        MCPTool::Clock::time_point received) -> MCPToolResult {
    const BridgeSettings read = config();
    if (!read.switches) return MCPToolResult::error(settingsRefusal(read));
    const BridgeConfig& settings = *read.switches;
    if (!settings.enabled) return MCPToolResult::error(notRunning);
    if (!settings.screenshots) {
      return MCPToolResult::error("Screenshot search is turned off in Kelvo → Settings → AI.");
    }
    if (auto error = notAString(args, "from", "Use YYYY-MM-DD.")) return *error;
    if (auto error = notAString(args, "to", "Use YYYY-MM-DD.")) return *error;
    for (std::string_view key : {"query", "app", "client"}) {
      if (auto error = notAString(args, key)) return *error;
    }
    const calendar::TimeZone zone = calendar::userTimeZone();
    auto fromText = optionalString(args, "from");
    auto toText = optionalString(args, "to");
    auto from = parseDate(fromText, false, zone);
    if (fromText && !from) return MCPToolResult::error("Couldn't read `from`. Use YYYY-MM-DD.");
    auto to = parseDate(toText, true, zone);
    if (toText && !to) return MCPToolResult::error("Couldn't read `to`. Use YYYY-MM-DD.");

    const bool redact = settings.redact;
    const std::string query = optionalString(args, "query").value_or("");
    const auto app = optionalString(args, "app");
    const auto client = optionalString(args, "client");
    auto rows = reader->searchScreenshots(query, from, to, app, client, limitArgument(args),
                                          received + reader->queryTime(), {}, indexFor(redact));
    JSONValue::Array shots;
    for (const auto& row : rows) {
      JSONValue::Object o;
      o["id"] = row.id;
      o["title"] = outgoing(row.title, redact);
      o["path"] = outgoingPath(row.path, redact);
      o["taken_at"] = isoDate(row.createdAt);
      o["text"] = outgoing(row.text, redact, 1500);
      if (row.app) o["app"] = outgoing(*row.app, redact);
      if (row.client) o["client"] = outgoing(*row.client, redact);
      if (!row.tags.empty()) {
        JSONValue::Array tags;
        for (const auto& tag : row.tags) tags.emplace_back(outgoing(tag, redact));
        o["tags"] = std::move(tags);
      }
      if (row.summary && !row.summary->empty()) o["summary"] = outgoing(*row.summary, redact);
      if (row.sensitive) o["contains_sensitive_info"] = true;
      shots.emplace_back(std::move(o));
    }
    return listResult("screenshots", std::move(shots), redact, rows.ending, rows.cause,
                      rows.updatingPercent, rows.restsForRoom);
  });
  return tool;
}

MCPTool recentClipboard(std::shared_ptr<KelvoDataReader> reader, ConfigProvider config) {
  MCPTool tool;
  tool.name = "recent_clipboard";
  tool.title = "Recent clipboard";
  tool.description =
      "What the user copied recently (Kelvo's clipboard history), most recent first. Text only; "
      "images show their recognized text.";
  tool.inputSchema = objectSchema(JSONValue::object({
      {"limit", limitSchema()},
      {"query", describedString("Only copies containing these words.")},
  }));
  tool.readOnly = true;
  tool.lane = "clipboard.sqlite";
  tool.setTimedHandler([reader, config](const JSONValue& args,
                                        MCPTool::Clock::time_point received) -> MCPToolResult {
    const BridgeSettings read = config();
    if (!read.switches) return MCPToolResult::error(settingsRefusal(read));
    const BridgeConfig& settings = *read.switches;
    if (!settings.enabled) return MCPToolResult::error(notRunning);
    if (!settings.clipboard) {
      return MCPToolResult::error("Clipboard access is turned off in Kelvo → Settings → AI.");
    }
    if (auto error = notAString(args, "query")) return *error;
    const bool redact = settings.redact;
    const std::string query = optionalString(args, "query").value_or("");
    auto clips = reader->recentClips(limitArgument(args), query, received + reader->queryTime(), {},
                                     indexFor(redact));
    JSONValue::Array items;
    for (const auto& clip : clips) {
      JSONValue::Object o;
      o["kind"] = clip.kind;
      o["text"] = outgoing(clip.text.empty() ? clip.title : clip.text, redact, 2000);
      o["copied_at"] = isoDate(clip.lastUsedAt);
      if (clip.sourceApp) o["source_app"] = outgoing(*clip.sourceApp, redact);
      if (clip.pinned) o["pinned"] = true;
      items.emplace_back(std::move(o));
    }
    return listResult("items", std::move(items), redact, clips.ending, clips.cause,
                      clips.updatingPercent, clips.restsForRoom);
  });
  return tool;
}

MCPTool getSnippets(std::shared_ptr<KelvoDataReader> reader, ConfigProvider config) {
  MCPTool tool;
  tool.name = "get_snippets";
  tool.title = "Get snippets";
  tool.description =
      "The user's saved text snippets (name, typed keyword, body). `fields` lists {placeholders} "
      "paste_snippet can fill. Sensitive values in a name, keyword or body come back as "
      "placeholders like [PHONE] unless the user turned redaction off: give paste_snippet the "
      "snippet's `id`, which always finds it.";
  tool.inputSchema =
      objectSchema(JSONValue::object({{"query", describedString("Match name, keyword or body.")}}));
  tool.readOnly = true;
  tool.lane = "clipboard.sqlite";
  tool.setTimedHandler([reader, config](const JSONValue& args,
                                        MCPTool::Clock::time_point received) -> MCPToolResult {
    const BridgeSettings read = config();
    if (!read.switches) return MCPToolResult::error(settingsRefusal(read));
    const BridgeConfig& settings = *read.switches;
    if (!settings.enabled) return MCPToolResult::error(notRunning);
    if (!settings.clipboard) {
      return MCPToolResult::error("Snippets are turned off in Kelvo → Settings → AI.");
    }
    if (auto error = notAString(args, "query")) return *error;
    const bool redact = settings.redact;
    const std::string query = optionalString(args, "query").value_or("");
    auto rows = reader->snippets(query, received + reader->queryTime(), {}, indexFor(redact));
    JSONValue::Array snippets;
    for (const auto& row : rows) {
      JSONValue::Object o;
      o["id"] = row.id;
      o["name"] = outgoing(row.name, redact);
      if (redact) {
        // The fields are read from the body as it shows: a field spelt with a hidden value
        // shows its placeholder, as the body does, never the value. Read from the whole body,
        // as without redaction, not from the part of it that is sent.
        std::vector<RedactionMatch::Range> placeholders;
        const std::string body = Redactor::redact(row.body, placeholders).text;
        o["body"] = std::string(Redactor::prefixOfRedacted(body, placeholders, kSnippetBody));
        const auto fields = SnippetTemplate::fields(body);
        o["fields"] = JSONValue::Array(fields.begin(), fields.end());
      } else {
        o["body"] = outgoing(row.body, false, kSnippetBody);
        o["fields"] = JSONValue::Array(row.fields.begin(), row.fields.end());
      }
      if (row.keyword) o["keyword"] = outgoing(*row.keyword, redact);
      snippets.emplace_back(std::move(o));
    }
    return listResult("snippets", std::move(snippets), redact, rows.ending, rows.cause,
                      rows.updatingPercent, rows.restsForRoom);
  });
  return tool;
}

}  // namespace kelvo::KelvoBridge
