// Meeting links are read from anyone's invitations: the search must never crash, and what it
// returns must be an https address that parses and names one of the services.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ControlLogic.h"
#include "Platform/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The texts of one event are the pieces between NUL bytes; an empty piece stands for a
  // missing text.
  std::vector<std::optional<std::string>> texts;
  for (std::size_t start = 0;;) {
    std::size_t end = input.find('\0', start);
    std::string_view piece = input.substr(start, end == std::string_view::npos ? end : end - start);
    texts.push_back(piece.empty() ? std::nullopt : std::optional<std::string>(piece));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  auto link = kelvo::MeetingLink::find(texts);
  if (link) {
    if (link->size() < 8 || !kelvo::url::parse(*link)) std::abort();
    if (link->find_first_of(" \t\r\n<>\"") != std::string::npos) std::abort();
  }
  const std::string name = kelvo::MeetingLink::service(link ? *link : std::string(input));
  if (name != "Zoom" && name != "Google Meet" && name != "Teams" && name != "Webex" &&
      name != "Slack huddle" && name != "call") {
    std::abort();
  }
  return 0;
}
