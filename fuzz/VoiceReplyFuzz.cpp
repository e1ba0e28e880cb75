// Feeds arbitrary bytes, as a transcript or a model's reply line, to the readers of spoken
// text: the normal form holds only letters, marks and numbers between single spaces; a yes or
// no never fails; a website address, when there is one, is a well-formed address with a host;
// search and mail addresses always split back into a scheme and a query.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Text.h"
#include "Platform/Url.h"
#include "Voice/VoiceSafety.h"
#include "Voice/VoiceText.h"
#include "Voice/VoiceWeb.h"

namespace {

void checkVoiceReply(bool condition) {
  if (!condition) std::abort();
}

bool isAddressWithHost(const std::string& address) {
  auto parsed = kelvo::url::parse(address);
  return parsed && parsed->scheme && parsed->host && !parsed->host->empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string normal = VoiceText::normalize(text);
  checkVoiceReply(text::isValidUTF8(normal));
  checkVoiceReply(normal.empty() || (normal.front() != ' ' && normal.back() != ' '));
  checkVoiceReply(normal.find("  ") == std::string::npos);
  std::size_t at = 0;
  while (at < normal.size()) {
    const char32_t c = text::nextCodePoint(normal, at);
    checkVoiceReply(c == U' ' || text::isLetterMarkOrNumber(c));
  }
  (void)VoiceNumber::parse(normal);
  (void)VoiceNumber::parse(text);
  (void)VoiceMath::query(normal);

  (void)VoiceReply::parse(text);

  if (auto site = VoiceWeb::siteURL(text)) {
    checkVoiceReply(site->starts_with("https://") || site->starts_with("http://"));
    checkVoiceReply(isAddressWithHost(*site));
  }
  if (auto search = VoiceWeb::googleURL(text)) {
    checkVoiceReply(isAddressWithHost(*search));
    checkVoiceReply(search->find('#') == std::string::npos &&
                    search->find('+') == std::string::npos);
  }
  if (auto mail = VoiceWeb::mailtoURL(text, text, text)) {
    auto parsed = url::parse(*mail);
    checkVoiceReply(parsed && parsed->scheme == "mailto" && !parsed->fragment);
  }
  return 0;
}
