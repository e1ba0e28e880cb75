// Uses a few public headers of the installed KelvoCore; prints one line the test checks.
#include <cstdio>
#include <string>

#include "Platform/Files.h"
#include "Platform/Uuid.h"

int main() {
  std::string expanded = kelvo::files::expandTilde("~/x");
  std::string id = kelvo::uuid::v4();
  bool ok = expanded == kelvo::files::homeDirectory() + "/x" && id.size() == 36;
  std::printf("%s\n", ok ? "consumer ok" : "consumer wrong");
  return ok ? 0 : 1;
}
