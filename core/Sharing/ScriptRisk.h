// Plain-language warnings for a received script's source ("Deletes files"), shown before the
// user imports it. Every search is bounded by the text's length; a search that runs out of
// time counts as a match, so a script that is hard to read is never passed as harmless.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvo::ScriptRisk {

// The warnings whose rule matches somewhere in `source`, each once, in rule order.
std::vector<std::string> notes(std::string_view source);

}  // namespace kelvo::ScriptRisk
