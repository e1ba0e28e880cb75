// What the tests' second user (`otherUser`, see FakeDesktop.h) sees, from inside the test
// process: for rules that bind every user but root, whom the tests run as.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/FakeDesktop.h"

namespace kelvo::test {

// Gives `path` and everything under it (links themselves, not what they lead to) to `ids`.
// False when any of it could not be given. Needs root.
bool giveTree(const std::string& path, const UserIds& ids);

// The lines `body` returns, run in a forked child that has become `ids` for good (no
// supplementary groups); each line must be free of line breaks. Needs root. One line
// "(could not become the user)" or "(the child failed)" when it did not run to its end.
std::vector<std::string> seenAs(const UserIds& ids,
                                const std::function<std::vector<std::string>()>& body);

}  // namespace kelvo::test
