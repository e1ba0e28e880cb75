// The MCP tools of kelvo-mcp, in the order the server lists them: three that answer from
// the data folder ("search_screenshots", "recent_clipboard", "get_snippets"; the memory's
// "search_memory", built in Memory/MemoryBridge.h, goes second) and three that ask the
// running desktop program over the bridge ("frontmost_context", "paste_snippet",
// "apply_window_layout").
//
// Building a tool has no effect. A handler reads the bridge settings once at its start
// (through the provider, which must be callable from any thread), refuses with one fixed
// sentence when a switch is off or an argument is wrong, and never throws. Handlers may run
// on many threads at once: the read tools share one `KelvoDataReader` (which serialises its
// queries), the bridge tools share nothing. A read tool's call ends at its deadline, counted
// from its request's arrival; a read cut short says so (the busy error, or "partial").
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AI/BridgeConfig.h"
#include "AI/JSONValue.h"
#include "AI/KelvoBridge.h"
#include "AI/MCPServer.h"
#include "Platform/Calendar.h"
#include "Platform/Concurrency.h"

namespace kelvo {

class KelvoDataReader;
struct BridgeRequest;

namespace KelvoBridge {

// The window layouts "apply_window_layout" accepts, in the order of its schema and of its
// error message.
inline constexpr std::array<std::string_view, 19> layouts = {
    "leftHalf",       "rightHalf",      "topHalf",       "bottomHalf",     "topLeft",
    "topRight",       "bottomLeft",     "bottomRight",   "firstThird",     "centerThird",
    "lastThird",      "firstTwoThirds", "lastTwoThirds", "maximize",       "almostMaximize",
    "maximizeHeight", "center",         "nextDisplay",   "previousDisplay"};

// The answer of a read tool whose read was cut short (a store locked by another program, a
// store too slow for the call's deadline) before it found anything: never "nothing found".
// A read cut short after some rows answers them with "partial": true.
inline constexpr std::string_view busySentence =
    "Kelvo's data is busy right now. Try again in a moment.";

// The answer of a read tool whose store could not be read at all: a file that is damaged or
// not a database. kelvo-mcp never repairs or moves it; the desktop program does when it next
// opens the store.
inline constexpr std::string_view damagedSentence =
    "Kelvo's data can't be read: a database file in its data folder is damaged. Kelvo sets "
    "it aside and starts a new one the next time it opens.";

// The answer of a read tool whose store cannot be read now (it or a side file it needs cannot
// be opened, read or made: permissions, a full disk, a folder in its place): "Kelvo's data
// can't be read right now: " and `cause`, which names the file (see `sqlite::accessCause`).
std::string cannotReadNowSentence(std::string_view cause);

// The answer of every tool whose settings gave no switches, before it looks at anything else:
// `cannotReadNowSentence` of the data folder's cause when the folder is why ("Kelvo's data can't
// be read right now: Kelvo's data folder belongs to another user."), else
// `BridgeConfig::unreadableSentence`.
std::string settingsRefusal(const BridgeSettings& settings);

// The answer of a read tool whose store file is a database of another program: one with
// tables, but not the store's. `file` is its name in the data folder.
std::string notKelvosSentence(std::string_view file);

// The answer of a read tool whose store file has the store's tables in a layout this kelvo-mcp
// does not know (a newer desktop program's): nothing was read. `file` is its name.
std::string unknownLayoutSentence(std::string_view file);

// The answer of a read tool with redaction on whose store has no shown index made with
// today's redaction rules (written by an older Kelvo, or not yet brought up to date): rather
// than search the stored text, it asks for the desktop program to open the store once. A Kelvo
// that is open and leaves the index so is older than this kelvo-mcp: only a Kelvo of this
// version or newer brings it up to date, which the answer names too.
inline const std::string unindexedSentence =
    "Kelvo must open its data once to update its search index. Open Kelvo, then try again. If "
    "Kelvo is already open, update it to version " +
    std::string(version) + " (this kelvo-mcp's) or newer.";
// The answer of a read tool whose store's shown index was made with redaction rules newer than
// this kelvo-mcp's: opening Kelvo cannot help, only a kelvo-mcp of that Kelvo can read it.
inline constexpr std::string_view newerIndexSentence =
    "Kelvo's search index was made by a newer Kelvo than this kelvo-mcp. Update kelvo-mcp, then "
    "try again.";
// The answer instead while Kelvo is updating that index (a step of its work came moments ago):
// "Kelvo is updating its search index (N% done). Try again in a moment."
std::string updatingSentence(int percentDone);
// The answer instead while Kelvo's update of that index rests because the disk or quota holding
// its data gave it no room: "Kelvo is updating its search index and needs more room on the disk
// holding its data (about N MB more). Free some space, then try again.", the figure (a file
// size, rounded up) left out when it is not known (0 bytes).
std::string roomSentence(std::uint64_t bytesNeeded);
// What a read tool answers when the index it needs is not current: `roomSentence` while Kelvo's
// update of it rests for room (`restsForRoom` bytes asked for), `updatingSentence` while Kelvo
// is updating it (`updatingPercent` done, see `shownindex::updateUnderWay`), else
// `unindexedSentence`.
std::string unindexedAnswer(std::optional<int> updatingPercent,
                            std::optional<std::uint64_t> restsForRoom = std::nullopt);

// The answer of "get_snippets" to a query too long for the store to match (its pattern over
// `KelvoDataReader::mostSnippetPatternBytes`): nothing was searched.
inline constexpr std::string_view tooLongSentence = "The query is too long.";

// The most a read tool's answer may hold: the pretty text of its structured result, in bytes
// of UTF-8. Entries are dropped from the end of the list until it fits; "omitted" then says
// how many, and "count" is the number sent.
inline constexpr std::size_t maxReadResultBytes = 1'048'576;

// Read tools. The reader must outlive the tools (the server owns both). Each call's reads end
// at the reader's query time after its request arrived, the wait for a worker included. With
// `redact` on, a query counts a row only where it matches the row's texts as shown (see
// AI/ShownText.h), so that no answer tells whether a guess at a hidden value is right.
MCPTool searchScreenshots(std::shared_ptr<KelvoDataReader> reader, ConfigProvider config);
MCPTool recentClipboard(std::shared_ptr<KelvoDataReader> reader, ConfigProvider config);
MCPTool getSnippets(std::shared_ptr<KelvoDataReader> reader, ConfigProvider config);

// Bridge tools, given the path of the bridge socket.
MCPTool frontmostContext(std::string socket, ConfigProvider config);
MCPTool pasteSnippet(std::string socket, ConfigProvider config);
MCPTool applyWindowLayout(std::string socket, ConfigProvider config);

// A date argument as an instant: "YYYY-MM-DD" is the start of that day in `zone` (always
// Gregorian); with `endOfDay` it is the start of the next day, an exclusive upper bound.
// Otherwise an ISO 8601 date-time with "Z" or an offset, fractional seconds allowed.
// Blanks and tabs around the text are ignored. Nothing when the text reads as neither.
std::optional<Date> parseDate(const std::optional<std::string>& text, bool endOfDay,
                              const calendar::TimeZone& zone);

// The argument error of a call that names an argument its tool's input schema does not list
// (where the schema admits no others): "Unknown argument `name`.", the name as sent, through
// the redactor and cut to 64 characters. Nothing when every name is listed, or the arguments
// are no object (they then count as absent). Values are not looked at.
std::optional<MCPToolResult> unknownArgument(const JSONValue& inputSchema,
                                             const JSONValue& arguments);

// The argument error of a call whose arguments are neither an object nor null (null counts as
// no arguments): "Couldn't read `arguments`. Use a JSON object.".
std::optional<MCPToolResult> argumentsNotAnObject(const JSONValue& arguments);

// The argument error of a call that gives `key` a value that is neither a string nor null
// (null counts as absent): "Couldn't read `key`. " followed by `use`, by default "Use a
// string.". A filter of the wrong type is refused, never dropped: the answer would pass for a
// filtered one.
std::optional<MCPToolResult> notAString(const JSONValue& arguments, std::string_view key,
                                        std::string_view use = "Use a string.");

// The tool with `argumentsNotAnObject` and `unknownArgument` checked before its handler runs,
// so a misspelt argument is never ignored in silence (a search would answer unfiltered).
MCPTool checkingArguments(MCPTool tool);

// A text on its way out: passed through the redactor when `redact` is on, then cut to at most
// `characters` user-perceived characters (never splitting a placeholder).
std::string outgoing(const std::string& text, bool redact,
                     std::optional<std::size_t> characters = std::nullopt);

// A path on its way out: with `redact` on, the whole path (folders and file name) passes the
// redactor.
std::string outgoingPath(const std::string& path, bool redact);

// A moment as an ISO 8601 date-time in UTC with whole seconds, e.g. 2025-03-04T08:09:10Z.
std::string isoDate(Date date);

// How long past its own time-out a bridge call may take before its caller stops waiting.
inline constexpr std::chrono::milliseconds callGrace{250};

// One bridge exchange turned into a tool result. The exchange runs on a thread of its own
// (made by `threads`); the caller waits at most `timeout` seconds and `callGrace` for it,
// whatever the peer does, and a request that has not begun to go out by then never does.
MCPToolResult call(const BridgeRequest& request, const std::string& socket, double timeout,
                   const std::function<MCPToolResult(const JSONValue&)>& map,
                   const ThreadFactory& threads = systemThreads());

}  // namespace KelvoBridge
}  // namespace kelvo
