// The test program's entry point. Besides GoogleTest's own flags it takes
//
//   --kelvo_area=NAME[,NAME...]  run only the tests written in tests/NAME/ (the files at the
//                       top of tests/ form the area "Core"); on a machine with few cores CTest
//                       runs several small areas in one process
//   --kelvo_list_areas  print the areas that hold tests, one a line, and run nothing
//
// CTest runs one process per area instead of one per suite: under the sanitizers a start of
// this program costs seconds, far more than most suites take. The area is read off the file
// each test was written in, so a new test, suite or area needs no edit to the build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kTopLevelArea = "Core";

// The file name as the compiler saw it may be absolute or relative to the build folder; the
// area is the folder just below the last "tests" folder on the path.
std::string areaOfFile(std::string_view file) {
  std::vector<std::string_view> parts;
  while (!file.empty()) {
    const auto slash = file.find('/');
    const auto part = file.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    file.remove_prefix(slash + 1);
  }
  for (std::size_t i = parts.size(); i-- > 0;) {
    if (parts[i] != "tests" || i + 1 >= parts.size()) continue;
    if (i + 2 == parts.size()) return std::string(kTopLevelArea);
    return std::string(parts[i + 1]);
  }
  return std::string(kTopLevelArea);
}

template <typename Visit>
void forEachTest(Visit visit) {
  const auto& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const auto& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) visit(*suite.GetTestInfo(t));
  }
}

// Takes --kelvo_NAME[=VALUE] out of argv so that GoogleTest never sees it.
bool takeFlag(int& argc, char** argv, std::string_view name, std::string* value) {
  const std::string prefix = "--kelvo_" + std::string(name);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool bare = arg == prefix;
    const bool valued = arg.size() > prefix.size() && arg.substr(0, prefix.size()) == prefix &&
                        arg[prefix.size()] == '=';
    if (!bare && !valued) continue;
    if (value != nullptr) *value = valued ? std::string(arg.substr(prefix.size() + 1)) : "";
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string area;
  const bool listAreas = takeFlag(argc, argv, "list_areas", nullptr);
  const bool byArea = takeFlag(argc, argv, "area", &area);
  testing::InitGoogleMock(&argc, argv);

  if (listAreas) {
    std::set<std::string> areas;
    forEachTest([&](const testing::TestInfo& test) { areas.insert(areaOfFile(test.file())); });
    for (const auto& name : areas) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (byArea) {
    std::set<std::string> areas;
    for (std::string_view rest = area;;) {
      const auto comma = rest.find(',');
      areas.insert(std::string(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    // A suite that lies wholly in the areas is named as "Suite.*", any other test by its exact
    // name: GoogleTest looks exact names up in a set, whatever the size of the area.
    std::string filter;
    const auto add = [&](const std::string& pattern) {
      if (!filter.empty()) filter += ':';
      filter += pattern;
    };
    std::set<std::string> seen;
    const auto& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
      const auto& suite = *unit.GetTestSuite(s);
      std::vector<std::string> inArea;
      for (int t = 0; t < suite.total_test_count(); ++t) {
        const auto& test = *suite.GetTestInfo(t);
        const auto of = areaOfFile(test.file());
        if (areas.count(of) == 0) continue;
        seen.insert(of);
        inArea.push_back(suite.name() + std::string(".") + test.name());
      }
      if (inArea.size() == static_cast<std::size_t>(suite.total_test_count())) {
        add(suite.name() + std::string(".*"));
      } else {
        for (const auto& name : inArea) add(name);
      }
    }
    // A misspelt or emptied area fails the run rather than passing with nothing tested.
    for (const auto& name : areas) {
      if (seen.count(name) == 0) {
        std::fprintf(stderr, "no tests in the area %s\n", name.c_str());
        return 1;
      }
    }
    if (GTEST_FLAG_GET(filter) != "*") {
      std::fprintf(stderr, "--kelvo_area and --gtest_filter cannot be combined\n");
      return 2;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
