// The launcher's calculators against tools that know the answers independently (GNU units,
// qalc, python3's math, decimal, zoneinfo and calendar, coreutils date, Node's Intl). The
// comparisons live in outside_checks.py, which reviewers can also run by hand.
#include <gtest/gtest.h>

#include <string>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

TEST(LauncherOutsideChecks, AgreeWithIndependentTools) {
  const std::string script = std::string(KELVO_SOURCE_DIR) + "/tests/Launcher/outside_checks.py";
  const std::string tool = std::string(KELVO_TOOLS_DIR) + "/kelvo-calc";
  test::RunOptions options;
  options.killAfter = std::chrono::minutes(10);
  auto result = test::run({"python3", script, tool}, options);
  EXPECT_EQ(result.status, 0) << result.err;
}

}  // namespace
}  // namespace kelvo
