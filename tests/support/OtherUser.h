// What the tests' second user (`otherUser`, see FakeDesktop.h) sees, from inside the test
// process: for rules that bind every user but root, whom the tests run as.
#pragma once

#include <functional>
#include <string>

#include "support/FakeDesktop.h"

namespace kelvo::test {

// What `body` returns, run in a forked child that has become `ids` for good (no supplementary
// groups). Needs root. "(could not become the user)" or "(the child failed)" when it did not
// run to its end.
std::string seenAs(const UserIds& ids, const std::function<std::string()>& body);

}  // namespace kelvo::test
