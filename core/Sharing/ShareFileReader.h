// Reading a share file that someone else wrote: a hard size cap, no link tricks, and never
// a wait on a pipe or device planted where a file was expected.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "Platform/Files.h"

namespace kelvo::ShareFileReader {

// No message of its own: the caller words it.
enum class Failure { unreadable, notRegularFile, tooLarge };

using Result = std::variant<std::string, Failure>;

// The whole file at `path`, or why not. Nothing partial is ever returned.
Result read(const std::string& path, std::uint64_t maxBytes, bool followSymlinks);

}  // namespace kelvo::ShareFileReader
