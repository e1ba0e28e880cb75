// Feeds arbitrary bytes to the reader of a drafting answer: it gives a draft that survives its
// own JSON form, or fails with one of the errors the reader names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ClaudeActions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace kelvo;
  try {
    IssueDraft draft = ClaudeAPI::decodeStructured<IssueDraft>(bytes);
    if (IssueDraft::decode(draft.toJSON()) != draft) std::abort();
  } catch (const ClaudeStreamError&) {
  } catch (const IntegrationError&) {
  } catch (const json::ReadError&) {
  } catch (const json::DecodingError&) {
  }
  try {
    SlackDraft draft = ClaudeAPI::decodeStructured<SlackDraft>(bytes);
    if (SlackDraft::decode(draft.toJSON()) != draft) std::abort();
  } catch (const ClaudeStreamError&) {
  } catch (const IntegrationError&) {
  } catch (const json::ReadError&) {
  } catch (const json::DecodingError&) {
  }
  return 0;
}
