// Pasteboard privacy and free file names.
//
// `PasteboardPrivacy` says whether the current pasteboard may be looked at at all (never
// when an item is marked concealed, transient or generated) and which text may be offered
// to the user (never one that looks like a secret). `UniqueFileName` picks a file name that
// no name already taken uses, compared without regard to case.
//
// Pure functions, safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvo {

namespace PasteboardPrivacy {

// The concealed, transient and generated markers together (nine identifiers).
const std::set<std::string>& ignoredTypes();

bool shouldSkip(const std::vector<std::vector<std::string>>& itemTypes);

// The trimmed text `read` gives, unless the pasteboard must be skipped (then `read` is not
// called), the text is blank, or it holds a secret. `read` is called at most once.
std::optional<std::string> offerableText(const std::vector<std::vector<std::string>>& itemTypes,
                                         const std::function<std::optional<std::string>()>& read);

}  // namespace PasteboardPrivacy

namespace UniqueFileName {

// "base.ext", else "base 2.ext", "base 3.ext", …: the first not in `existing` when compared
// after Unicode lower-casing. An empty `ext` gives names without a dot.
std::string make(const std::string& base, const std::string& ext,
                 const std::set<std::string>& existing);

}  // namespace UniqueFileName

}  // namespace kelvo
