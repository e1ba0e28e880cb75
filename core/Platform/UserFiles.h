// Whether a file that holds the user's data, and the folder that holds it, can be taken for the
// user's: what another user could have put there, or could change, is theirs to fill.
#pragma once

#include <optional>
#include <string>

namespace kelvo::files {

// Why the file at `path` (a store's file or a settings file) cannot be taken for the user's, as
// a phrase that names it without a final period ("kelvo.sqlite belongs to another user");
// nothing when it can: its folder is the user's or root's and others cannot write it (sticky or
// not), a link at `path` is one `followTrustedLinks` follows, and the file it ends at, when there
// is one, is the user's or root's and others cannot write it. A store folder that is the user's
// is narrowed by its writers (`narrowStoreFolder`), which holds it to the same rule.
std::optional<std::string> notTheUsers(const std::string& path);

}  // namespace kelvo::files
