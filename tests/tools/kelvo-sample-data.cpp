// kelvo-sample-data: fills a data folder with sample screenshots, clips and snippets through
// the real stores, so that kelvo-mcp has something real to read.
//
//   kelvo-sample-data <data folder> [description.json]
//
// Without a description file a small built-in folder is written (see support/SampleData.h
// for the description's shape). Exit status 0 on success, 1 on any error, 2 on bad usage.
#include <cstdio>
#include <exception>
#include <string>

#include "AI/JSONValue.h"
#include "Platform/Files.h"
#include "support/SampleData.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: kelvo-sample-data <data folder> [description.json]\n", stderr);
    return 2;
  }
  try {
    kelvo::JSONValue description = kelvo::test::defaultSampleDescription();
    if (argc == 3) {
      auto bytes = kelvo::files::readFile(argv[2], 64 * 1024 * 1024);
      if (!bytes) throw kelvo::test::SampleDataError(std::string("cannot read ") + argv[2]);
      auto parsed = kelvo::JSONValue::parse(*bytes);
      if (!parsed) throw kelvo::test::SampleDataError(std::string(argv[2]) + " is not JSON");
      description = std::move(*parsed);
    }
    kelvo::test::fillSampleData(argv[1], description);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelvo-sample-data: %s\n", e.what());
    return 1;
  }
  return 0;
}
