// A note's text cut into Markdown blocks: any bytes must parse, giving blocks that each come
// from at least one line, with the levels and numbers the line forms allow, and texts that are
// well-formed when the note was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "Platform/Text.h"
#include "Tools/ScratchpadStore.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Block = kelvo::MarkdownBlock;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto blocks = Block::parse(text);
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  require(blocks.size() <= lines);
  const bool valid = kelvo::text::isValidUTF8(text);
  for (const Block& block : blocks) {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, Block::Heading>) {
            require(value.level >= 1 && value.level <= 6);
          } else if constexpr (std::is_same_v<T, Block::Numbered>) {
            require(value.number >= 0 && value.number <= 9999);
          } else if constexpr (std::is_same_v<T, Block::Paragraph>) {
            require(!value.text.empty());
          }
          if constexpr (!std::is_same_v<T, Block::Rule>) {
            require(!valid || kelvo::text::isValidUTF8(value.text));
          }
        },
        block.value);
  }
  return 0;
}
