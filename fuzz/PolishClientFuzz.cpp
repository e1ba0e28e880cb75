// Feeds arbitrary bytes to the reader of the language-model service's reply and checks what
// must always hold: it either gives a reply or throws one of the client's own errors, and the
// derived input total never wraps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Polish/PolishClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  try {
    const PolishReply reply = PolishClient::parse(body, "requested");
    if (reply.model.empty() && body.find("\"model\"") == std::string_view::npos) std::abort();
    (void)reply.totalInputTokens();
  } catch (const PolishError& error) {
    if (error.kind() != PolishError::Kind::badResponse &&
        error.kind() != PolishError::Kind::refused &&
        error.kind() != PolishError::Kind::truncated) {
      std::abort();
    }
  }
  return 0;
}
