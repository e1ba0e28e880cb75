// The transform picker: suggestions of the transforms that fit a text and change it, the
// score of a transform against a typed query, and the picker's sections.
//
// Pure functions over fixed tables and patterns built once; safe to call from any thread at
// the same time. `locale` (an ICU locale id such as "en_US") is the user's, passed on to the
// one transform whose result depends on it, sorting lines. Every pattern runs with a time
// limit that grows with the text (a time-out counts as no match), and the tracking-link test
// is a linear scan: the texts come from the clipboard, up to 400,000 characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Transforms/TextTransform.h"

namespace kelvo {

struct TransformSection {
  std::string title;
  std::vector<TextTransform> items;
  bool operator==(const TransformSection&) const = default;
};

namespace TransformSuggester {

// The transforms that fit `text`, in order, duplicates possible: the families its signals
// call for (JSON, delimited rows, one link, Base64, percent escapes, an identifier, shouting,
// repeated or unsorted lines, a hard-wrapped paragraph, Markdown or invisible characters,
// messy spacing, code), then a closing family by the number of lines.
std::vector<TextTransform> candidates(std::string_view text, const std::string& locale);

// Whether a text of at least 12 characters in the Base64 alphabet (standard or URL-safe, up to
// two "=" at the end) with a digit, both letter cases or a final "=" decodes to a text of
// which at least nine in ten characters are letters, numbers, white space, punctuation or
// symbols.
bool looksBase64(std::string_view text);

// At most `limit` distinct candidates, in order, each of which runs on `text` without failing
// and changes it.
std::vector<TextTransform> suggest(std::string_view text, std::size_t limit,
                                   const std::string& locale);

// Whether `text` holds an http or https link with a tracking parameter ("utm_…", "fbclid",
// "gclid") after a "?" or "&" in the same run of non-blank characters.
bool containsTrackingLink(std::string_view text);

}  // namespace TransformSuggester

namespace TransformCatalog {

// How well `transform` matches a query already trimmed and lower-cased: 0 when its title
// starts with it, 1 when a word of the title does, 2 when an alias does, 3 when the title, the
// detail or an alias contains it; nothing when none does.
std::optional<int> score(TextTransform transform, std::string_view query);

// The picker's sections. With a query (trimmed of spaces and tabs, lower-cased): one section
// "Results" of the matching transforms by score, then by place among the favourites, else by
// catalogue order; none when nothing matches. Without: "Suggested" (up to three, when
// `suggest`), "Favorites" and "All" (the rest of the catalogue), empty sections left out, or
// the one section "Transforms" holding the whole catalogue when there is neither a
// suggestion nor a favourite.
std::vector<TransformSection> sections(std::string_view text,
                                       const std::vector<TextTransform>& favorites,
                                       std::string_view query, bool suggest,
                                       const std::string& locale);

}  // namespace TransformCatalog

}  // namespace kelvo
