// Uses a few public headers of the installed KelvoCore; prints one line the test checks.
#include <cstdio>
#include <string>

#include "AI/JSONValue.h"
#include "Platform/Files.h"
#include "Platform/Uuid.h"

int main() {
  auto parsed = kelvo::JSONValue::parse(R"({"b":[1,2.5,null],"a":"x/y"})");
  bool ok = parsed && parsed->jsonString() == R"({"a":"x/y","b":[1,2.5,null]})";
  ok = ok && kelvo::files::expandTilde("~/x") == kelvo::files::homeDirectory() + "/x";
  ok = ok && kelvo::uuid::v4().size() == 36;
  std::printf("%s\n", ok ? "consumer ok" : "consumer wrong");
  return ok ? 0 : 1;
}
