// kelvo-embed: embeds each line of standard input with the hashing embedder and writes the
// model name, then one line per input line: the stored form of its vector in hexadecimal,
// or "-" when the line gives none. Tests compare these bytes with their own process's.
//
//   kelvo-embed [dimension]
#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

#include "Memory/MemoryChunker.h"
#include "Memory/MemoryEmbedder.h"

int main(int argc, char** argv) {
  std::size_t dimension = kelvo::HashingEmbedder::defaultDimension;
  if (argc == 2) {
    const std::string_view arg = argv[1];
    auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), dimension);
    if (ec != std::errc() || end != arg.data() + arg.size()) return 2;
  } else if (argc > 2) {
    std::fputs("usage: kelvo-embed [dimension]\n", stderr);
    return 2;
  }
  kelvo::HashingEmbedder embedder(dimension);
  std::cout << embedder.modelID() << '\n';
  std::string line;
  static const char kHex[] = "0123456789abcdef";
  while (std::getline(std::cin, line)) {
    auto vector = embedder.embed(line);
    if (!vector) {
      std::cout << "-\n";
      continue;
    }
    for (unsigned char byte : kelvo::MemoryVector::encode(*vector)) {
      std::cout << kHex[byte >> 4] << kHex[byte & 15];
    }
    std::cout << '\n';
  }
  return 0;
}
