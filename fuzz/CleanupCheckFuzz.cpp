// Any path may be proposed for removal: the check must never crash, and never allows an
// item below a system folder, the home folder itself or a relative path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Health/CleanupSafety.h"

namespace {

// Built once and handed out as const, so each input is checked against the same tree.
const kelvo::files::MemoryFileSystem& tree() {
  static const auto fs = [] {
    kelvo::files::MemoryFileSystem m;
    for (const char* p : {"/Users/u/Library/Caches/a", "/Users/u/Library/Caches/com.x.App",
                          "/System/Library/x", "/usr/bin/x", "/private/var/db/x",
                          "/Applications/Tool.app", "/Applications/Utilities/T.app"}) {
      m.addFile(p);
    }
    m.addLink("/var", "private/var");
    // A path such as /Users/u/Library/Caches/sys/x looks like a cache but its real parent is
    // /System/Library, so comparing text alone would miss it.
    m.addLink("/Users/u/Library/Caches/sys", "/System/Library");
    // Points to itself, so resolving a path through it has to end without a target.
    m.addLink("/Users/u/Library/Caches/loop", "loop");
    return m;
  }();
  return fs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  static const kelvo::NoQuarantineSource quarantine;
  static const kelvo::CleanupScope scope{
      "Everything", {"/", "~/Library/Caches"}, kelvo::CleanupScope::Any{}, {}};
  auto [verdict, parent] =
      kelvo::CleanupSafety::checkWithParent(path, scope, "/Users/u", tree(), quarantine);
  if (!verdict.isAllowed()) return 0;
  if (!parent || !path.starts_with('/')) std::abort();
  // Only the parent is resolved: Caches/sys itself stays under Caches, since removing a link
  // leaves its target alone.
  std::string resolved =
      kelvo::files::join(parent->realPath, kelvo::files::lastPathComponent(path));
  for (const auto& prefix : kelvo::CleanupSafety::systemPrefixes()) {
    if (kelvo::files::liesIn(resolved, prefix)) std::abort();
  }
  // The home folder is the inner path here, so an allowed /Users aborts too.
  if (kelvo::files::liesIn("/Users/u", resolved)) std::abort();
  return 0;
}
