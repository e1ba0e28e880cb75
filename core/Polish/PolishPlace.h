// Where in the front app the user is writing, from its window title: a chat channel, a direct
// message, an e-mail subject. The polish prompt shows it to the model as "Where: ...".
//
// Pure function over a constant table; callable from any thread.
#pragma once

#include "Polish/PolishApps.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::PolishPlace {

// A short description (at most 100 characters) of the place named by the first part of the
// title that is neither an app or browser name nor holds an at sign; none for a title that
// names no place (only app names, an inbox, a new tab, a message count). Only `app.name` is
// read.
std::optional<std::string> describe(const std::optional<std::string>& windowTitle,
                                    const PolishAppInfo& app);

}  // namespace kelvo::PolishPlace
