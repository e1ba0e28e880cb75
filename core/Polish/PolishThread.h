// The visible conversation above the field, cut to what the polish prompt allows: the lines
// of the draft itself and repeats are left out, and a long conversation keeps its end (the
// lines lowest on the screen, nearest the draft).
//
// Pure function; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::PolishThread {

// The lines in reading order, white space runs made single spaces, joined with line feeds;
// none when no line is left. Past `limit` characters the result is "…", a line feed and the
// last characters up to `limit`, starting at a whole line when one begins in the tail's first
// half. The cut never leaves part of a sensitive value (an address, a number) in the tail.
std::optional<std::string> trim(const std::vector<std::string>& lines, std::string_view draft,
                                std::int64_t limit);

}  // namespace kelvo::PolishThread
