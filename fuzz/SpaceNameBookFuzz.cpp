// A stored Space name book: whatever decodes is written again and must read back as the same
// book. The same bytes, taken as a name typed by the user, must clean into a short single-line
// name that cleaning leaves alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/Text.h"
#include "Spaces/SpaceNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto book = decodeSpaceNameBook(bytes)) {
    auto again = decodeSpaceNameBook(encodeSpaceNameBook(*book));
    if (!again || !(*again == *book)) std::abort();
  }

  if (auto name = SpaceNameBook::clean(bytes)) {
    if (name->empty() || !text::isValidUTF8(*name)) std::abort();
    if (text::graphemeCount(*name) > SpaceNameBook::maxLength) std::abort();
    if (text::any(*name, text::isControl) || text::any(*name, text::isNewline)) std::abort();
    // A name starts with a word; it may end in a blank only inside one character (a
    // prepended mark such as U+0600 joins the blank after it), so the end is not checked.
    if (text::isWhitespaceOrNewline(text::firstCodePoint(*name))) std::abort();
    if (SpaceNameBook::clean(*name) != name) std::abort();
  }
  return 0;
}
