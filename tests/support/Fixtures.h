// Files committed beside the tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace kelvo::test {

// The bytes of a file under the checkout's tests/ folder ("Health/fixtures/report.json"); a
// missing file fails the running test and reads as the empty text.
inline std::string readTestFile(const std::string& relative) {
  std::ifstream in(std::string(KELVO_SOURCE_DIR) + "/tests/" + relative, std::ios::binary);
  if (!in) ADD_FAILURE() << "no test file " << relative;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kelvo::test
