// Runs the scripts under tests/Assist/oracles: independent implementations (Python's Unicode
// database, the JavaScript engine's segmenter and regular expressions, the `he` entity
// decoder) whose output the tests compare with ours. A missing interpreter or package fails
// the test; it never skips.
#pragma once

#include "support/Subprocess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace kelvo::test {

inline std::string oracle(const std::string& name) {
  return std::string(KELVO_SOURCE_DIR) + "/tests/Assist/oracles/" + name;
}

// The JSON objects the script prints, one a line.
inline std::vector<nlohmann::json> oracleLines(const std::vector<std::string>& argv) {
  const RunResult result = run(argv);
  if (result.status != 0) {
    ADD_FAILURE() << argv[0] << " " << argv[1] << " failed (status " << result.status
                  << "): " << result.err;
    return {};
  }
  std::vector<nlohmann::json> rows;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) rows.push_back(nlohmann::json::parse(line));
  }
  return rows;
}

}  // namespace kelvo::test
