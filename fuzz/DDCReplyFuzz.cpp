// Parses arbitrary bytes as a DDC/CI reply for every feature. A reading never has a maximum
// of 0 nor a present value above it, and at most one feature accepts any reply.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Workspaces/DDC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::span<const std::uint8_t> reply(data, size);
  int accepted = 0;
  for (auto code : {DDC::VCP::brightness, DDC::VCP::contrast, DDC::VCP::volume, DDC::VCP::mute}) {
    auto reading = DDC::parseReply(reply, code);
    if (!reading) continue;
    ++accepted;
    if (reading->max == 0 || reading->current > reading->max) std::abort();
  }
  if (accepted > 1) std::abort();
  return 0;
}
