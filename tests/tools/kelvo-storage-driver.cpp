// kelvo-storage-driver: runs the storage measurements and scans in a process of their own, so
// that tests can run them as another user (for whom a folder's mode is binding) or under a
// tracer.
//
//   kelvo-storage-driver measure <path>...        prints "<allocated> <logical>" per path
//
// Exit status 0, or 2 on bad usage.
#include <cstdio>
#include <string>

#include "Health/SizeCache.h"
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
  std::fprintf(stderr, "usage: kelvo-storage-driver measure <path>...\n");
  return 2;
}
