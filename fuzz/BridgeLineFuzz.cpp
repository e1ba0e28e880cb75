// Bridge lines come from any local process that can reach the socket: decoding must never
// crash, and whatever decodes must survive writing and decoding again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AI/BridgeProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  if (auto request = kelvo::BridgeRequest::decode(line)) {
    auto again = kelvo::BridgeRequest::decode(request->line());
    if (!again || !(*again == *request)) std::abort();
    (void)request->bridgeKind();
  }
  if (auto reply = kelvo::BridgeResponse::decode(line)) {
    auto again = kelvo::BridgeResponse::decode(reply->line());
    if (!again || !(*again == *reply)) std::abort();
  }
  return 0;
}
