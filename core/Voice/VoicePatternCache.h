// The one process-wide cache of compiled voice patterns: every voice rule that reads a
// transcript with a regular expression goes through `groups`, so that each distinct pattern
// text is compiled once for the life of the process.
//
// Safe from any thread at the same time. One plain mutex guards the map: it is held for the
// lookup and for compiling and storing a missing pattern, and released before matching, which
// uses the compiled expression (immutable, shared between threads). No other lock is taken
// while it is held. Entries are never removed.
//
// Patterns are fixed texts of the program, compiled with no options (case-sensitive); one that
// does not compile stops the process. Texts come from outside: every match runs under a time
// limit that grows with the text, and a search that runs out of time counts as no match.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::VoicePatternCache {

// The capture groups 1 to n of the first match of `pattern` anywhere in `text`, in order (an
// empty list when the pattern has none; a group that took no part gives ""), or nothing when
// there is no match or the search ran out of time.
std::optional<std::vector<std::string>> groups(std::string_view pattern, std::string_view text);

// How many patterns have been compiled so far (each distinct text once); for tests and
// benchmarks.
std::size_t compiledCount();

}  // namespace kelvo::VoicePatternCache
