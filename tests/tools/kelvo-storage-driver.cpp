// kelvo-storage-driver: runs the storage measurements and scans in a process of their own, so
// that tests can run them as another user (for whom a folder's mode is binding) or under a
// tracer.
//
//   kelvo-storage-driver measure <path>...        prints "<allocated> <logical>" per path
//   kelvo-storage-driver scan <home> <category>... prints one line per category:
//                                                  "<id> <items> <infoBytes> <present> <note>"
//
// Exit status 0, or 2 on bad usage.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Health/SizeCache.h"
#include "Health/StorageScanner.h"
#include "Platform/FileSystem.h"

int main(int argc, char** argv) {
  using namespace kelvo;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "measure" && argc > 2) {
    DirectorySize::Environment environment{files::posixFileSystem(), [] { return 0.0; }};
    for (int i = 2; i < argc; ++i) {
      auto allocated = DirectorySize::measure(argv[i], SizeMode::allocated, nullptr, environment);
      auto logical = DirectorySize::measure(argv[i], SizeMode::logical, nullptr, environment);
      std::printf("%lld %lld\n", static_cast<long long>(allocated),
                  static_cast<long long>(logical));
    }
    return 0;
  }
  if (command == "scan" && argc > 3) {
    std::vector<StorageCategory> categories;
    for (int i = 3; i < argc; ++i) {
      auto category = storage::fromString(argv[i]);
      if (!category) {
        std::fprintf(stderr, "unknown category %s\n", argv[i]);
        return 2;
      }
      categories.push_back(*category);
    }
    StorageScanner scanner(argv[2], std::make_shared<SizeCache>(3600), SizeMode::logical, 30,
                           1'800'000'000, 1, 4, &StorageScanner::listSnapshots);
    for (const auto& result : scanner.scanAll(categories, nullptr, {})) {
      std::printf("%s %zu %lld %d %s\n", result.id().c_str(), result.items.size(),
                  static_cast<long long>(result.infoBytes), result.present ? 1 : 0,
                  result.note.value_or("-").c_str());
    }
    return 0;
  }
  std::fprintf(stderr,
               "usage: kelvo-storage-driver measure <path>...\n"
               "       kelvo-storage-driver scan <home> <category>...\n");
  return 2;
}
