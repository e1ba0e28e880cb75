#include "Health/ProcessTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

TEST(ProcessTableTest, ParsesRowsAndPassesOverOtherLines) {
  const std::string text =
      "  PID  PPID   UID %CPU   RSS COMM\n"
      "  512     1   501   3.5  20480 /usr/libexec/foo bar\n"
      "\n"
      "  513     1   501   3.5  20480\n"
      "  abc     1   501   3.5  20480 /bin/x\n"
      "  514     1   501   0,5  20480 /bin/x\n"
      "  515 99999999999 0 1 1 /bin/x\n"
      "  516     1   501   1.0  20480 \n"
      "  517     1   501   1.0  20480  /two spaces\n"
      "1 0 0 0 0 init";
  std::vector<ProcessEntry> expected{{512, 1, 501, 3.5, 20480, "/usr/libexec/foo bar"},
                                     {517, 1, 501, 1.0, 20480, " /two spaces"},
                                     {1, 0, 0, 0, 0, "init"}};
  EXPECT_EQ(ProcessTable::parse(text), expected);
  EXPECT_TRUE(ProcessTable::parse("").empty());
  EXPECT_TRUE(ProcessTable::parse("PID PPID UID %CPU RSS COMM\n").empty());
  EXPECT_TRUE(ProcessTable::parse("1 0 0 nan 0 x\n2 0 0 inf 0 x\n").empty());
  EXPECT_EQ(ProcessTable::arguments(),
            (std::vector<std::string>{"-axo", "pid=,ppid=,uid=,pcpu=,rss=,comm="}));
}

}  // namespace
}  // namespace kelvo
