// Feeds arbitrary bytes to the reader of the issue tracker's templates answer, and (when they
// are JSON) to the rich-text to Markdown conversion: templates survive their own JSON form,
// and the conversion never fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Integrations/IntegrationError.h"
#include "Integrations/JSONReading.h"
#include "LinearTemplates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace kelvo;
  try {
    for (const auto& t : LinearAPI::parseTemplates(bytes)) {
      if (LinearTemplate::fromJSON(t.toJSON()) != t) std::abort();
      (void)LinearTemplates::apply(t, "drafted");
      (void)LinearTemplates::title("drafted", t);
    }
  } catch (const IntegrationError&) {
  } catch (const json::ReadError&) {
  }
  if (auto value = JSONValue::parse(bytes)) (void)ProseMirrorMarkdown::markdown(*value);
  return 0;
}
