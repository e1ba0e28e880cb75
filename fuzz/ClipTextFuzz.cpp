// Copied text comes from any app: classifying, titling and link-parsing it must never crash,
// must end in time, and must keep the promises the history relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Clips.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto url = kelvo::url::parse(text);
  if (kelvo::ClipClassifier::isLink(text) && (!url || !url->scheme)) std::abort();
  if (url && url->port && (*url->port < 0 || *url->port > 65535)) std::abort();

  std::string title = kelvo::ClipClassifier::title(text);
  if (kelvo::text::graphemeCount(title) > 300) std::abort();
  if (kelvo::text::any(title, kelvo::text::isNewline)) std::abort();

  for (int flags = 0; flags < 8; ++flags) {
    kelvo::ClipKind kind = kelvo::ClipClassifier::classify(text, flags & 1, flags & 2, flags & 4);
    if ((flags & 2) && kind != kelvo::ClipKind::file) std::abort();
  }
  (void)kelvo::ClipClassifier::isCode(text);
  (void)kelvo::SecretDetector::isSecret(text);
  return 0;
}
