// Paths from the Finder may hold any bytes but NUL. Whatever the path, the shell word must
// unquote to exactly its bytes, and the file URL of an absolute path must decode to exactly
// its bytes (a folder's with one "/" more).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Finder/PathFormat.h"
#include "Platform/Url.h"

namespace {

// What a POSIX shell reads a word made of bare characters and single-quoted runs as.
std::string unquoted(std::string_view word) {
  std::string out;
  bool inQuotes = false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '\'') {
      inQuotes = !inQuotes;
    } else if (!inQuotes && word[i] == '\\' && i + 1 < word.size()) {
      out += word[++i];
    } else {
      out += word[i];
    }
  }
  if (inQuotes) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  if (path.find('\0') != std::string::npos) return 0;
  using namespace kelvo;
  if (unquoted(PathFormatter::shellQuoted(path)) != path) std::abort();

  const std::string absolute = "/" + path;
  const std::string address = PathFormatter::one(absolute, PathFormat::fileURL, "");
  if (!address.starts_with("file:///")) std::abort();
  std::string expected = PathFormatter::trimmed(absolute);
  if (absolute.size() >= 2 && absolute.back() == '/' && expected != "/") expected += '/';
  if (url::percentDecode(std::string_view(address).substr(7)) != expected) std::abort();

  (void)PathFormatter::one(absolute, PathFormat::markdown, "/home/me");
  (void)PathFormatter::one(path, PathFormat::tilde, path.substr(0, path.size() / 2));
  return 0;
}
