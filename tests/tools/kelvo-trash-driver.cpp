// kelvo-trash-driver: moves items to the Trash through the cleanup's one way of removing
// files and does nothing else, so that a tracer attached to it sees exactly what a cleanup
// does to the disk.
//
//   kelvo-trash-driver <home> <trash folder> <allowed folder> <item>...
//
// Prints the report's summary. Exit status 0, or 2 on bad usage.
#include <cstdio>
#include <string>
#include <vector>

#include "Health/SafeTrash.h"
#include "Platform/Files.h"

int main(int argc, char** argv) {
  using namespace kelvo;
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: kelvo-trash-driver <home> <trash folder> <allowed folder> <item>...\n");
    return 2;
  }
  const std::string home = argv[1];
  std::vector<TrashItem> items;
  for (int i = 4; i < argc; ++i) items.push_back({argv[i], 1});
  SystemTrasher trasher([] { return 1'700'000'000.0; }, calendar::TimeZone::utc(), argv[2]);
  CleanupScope scope{"Test", {argv[3]}, CleanupScope::Any{}, {}};
  files::PosixFileSystem fileSystem;
  NoQuarantineSource quarantine;
  auto report = SafeTrash::trash(items, scope, home, trasher, fileSystem, quarantine);
  std::printf("%s\n", report.summary().c_str());
  return 0;
}
