// Localised comparison of texts for lists shown to people (ICU collation).
//
// The locale is always the caller's (an ICU locale id such as "sv_SE" or a BCP 47 tag such as
// "sv-SE"; an empty or unknown one falls back to the root collation), never the process's.
// Texts are UTF-8; ill-formed bytes compare as U+FFFD. Collators are built once per locale
// and thread, so every function is safe to call from any thread at the same time.
#pragma once

#include <string>
#include <string_view>

namespace kelvo::collation {

// Negative, zero or positive as `a` sorts before, the same as, or after `b` in `locale`,
// ignoring case but not accents ("a" equals "A"; "a" sorts before "á"); digits compare one
// by one ("10" before "9"). Zero means equal to the collator only: callers that need a
// total order break the tie themselves (see `lessCaseInsensitive`).
int localizedCaseInsensitive(std::string_view a, std::string_view b, const std::string& locale);

// The total order of sorted lists: `localizedCaseInsensitive`, ties by code point ascending.
bool lessCaseInsensitive(std::string_view a, std::string_view b, const std::string& locale);

// ---- Standard order and sort keys -----------------------------------------------------------

// The order a file browser lists names in: `localizedCaseInsensitive`, except that runs of
// digits compare by their numeric value ("App 9" before "app 10"). Zero means equal to the
// collator only.
int localizedStandard(std::string_view a, std::string_view b, const std::string& locale);

// The total order of sorted lists: `localizedStandard`, ties by code point ascending.
bool lessStandard(std::string_view a, std::string_view b, const std::string& locale);

// Sort keys: byte strings whose plain comparison (std::string's `<`, byte by byte) orders
// texts as the named compare does, equal keys standing for texts it calls equal. Building a
// key costs about one compare, so sorting many texts by their keys is the cheaper way.
std::string sortKeyStandard(std::string_view text, const std::string& locale);
std::string sortKeyCaseInsensitive(std::string_view text, const std::string& locale);

}  // namespace kelvo::collation
