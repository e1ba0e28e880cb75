// Preferences: one value of an application's preference domain, read afresh at every call.
//
// A domain is the property list "<domain>.plist" in the preferences folder: the folder named
// by KELVO_PREFERENCES_DIR when set, else $XDG_CONFIG_HOME (when absolute), else ~/.config.
// XML and binary property lists are read with libplist. Before a file reaches the parser it
// is checked: a regular file of at most `maxFileBytes`, containers nested at most `maxDepth`
// deep, and for binary lists no reference cycles and at most `maxExpandedObjects` objects
// once shared references are unfolded (the parser copies each reference).
//
// Safe from any thread; nothing is cached, so a change to the file shows at the next read.
// Every failure (no file, unreadable, too large, too deep, not a dictionary, no such key)
// gives nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelvo::preferences {

// A stored value that is neither a boolean, a number nor a text (array, dictionary, data,
// date): callers only learn that something else is there.
struct OtherValue {
  bool operator==(const OtherValue&) const = default;
};

using Value = std::variant<bool, std::int64_t, double, std::string, OtherValue>;

inline constexpr std::uint64_t maxFileBytes = 8 * 1024 * 1024;
inline constexpr int maxDepth = 512;
inline constexpr std::uint64_t maxExpandedObjects = 1'000'000;

// The folder that holds the domains' property lists.
std::string directory();

// The value under `key` in `domain`. A domain that is empty, holds "/" or starts with "."
// names no file and gives nothing.
std::optional<Value> read(const std::string& domain, const std::string& key);

// The value under `key` of the top-level dictionary of the property list at `path`.
std::optional<Value> readFile(const std::string& path, const std::string& key);

// The same for the bytes of a property list already in memory (checked as above first).
std::optional<Value> parse(std::string_view bytes, const std::string& key);

// Whether the property list bytes pass the nesting and size checks above (XML by its element
// nesting, binary by walking its object table). Bytes in neither form pass: the parser
// refuses them by itself.
bool isSafeToParse(std::string_view bytes);

}  // namespace kelvo::preferences
