// Reads arbitrary bytes as a record document; whatever parses must write out compact and
// pretty and read back as the same value, and the readers must fail only by DecodeError.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/RecordJson.h"

using namespace kelvo::recordjson;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  In value;
  try {
    value = parse(text);
  } catch (const DecodeError&) {
    return 0;
  }
  Out ordered = Out::parse(value.dump(-1, ' ', false, In::error_handler_t::replace));
  for (Options options : {Options{}, Options{.layout = Layout::prettySorted}}) {
    std::string written = encode(ordered, options);
    In back = parse(written);
    if (back != parse(encode(Out::parse(back.dump(-1, ' ', false, In::error_handler_t::replace)),
                             options))) {
      std::abort();
    }
  }
  auto readers = [&](const In& v) {
    try {
      readInt64(v);
    } catch (const DecodeError&) {
    }
    try {
      readUInt64(v);
    } catch (const DecodeError&) {
    }
    try {
      readDate(v, Options{.dates = DateForm::iso8601});
    } catch (const DecodeError&) {
    }
    try {
      readBytes(v);
    } catch (const DecodeError&) {
    }
    try {
      static constexpr std::string_view names[] = {"normal", "call"};
      readOneKeyCase(v, names);
    } catch (const DecodeError&) {
    }
  };
  readers(value);
  if (value.is_object() || value.is_array()) {
    for (const auto& element : value) readers(element);
  }
  return 0;
}
