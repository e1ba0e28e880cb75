// Feeds arbitrary bytes to every reader of the issue tracker's and the chat service's answers:
// each gives a value or fails with the JSON reader's error or an integration error whose
// sentence is not empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Integrations/JSONReading.h"
#include "Integrations/LinearAPI.h"
#include "Integrations/SlackAPI.h"

namespace {

template <class F>
void expectValueOrKnownError(F&& f) {
  try {
    f();
  } catch (const kelvo::IntegrationError& error) {
    if (error.kind() != kelvo::IntegrationError::Kind::api && error.description().empty()) {
      std::abort();
    }
  } catch (const kelvo::json::ReadError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace kelvo;
  expectValueOrKnownError([&] { LinearAPI::parseViewer(bytes); });
  expectValueOrKnownError([&] { LinearAPI::parseTeams(bytes); });
  expectValueOrKnownError([&] { LinearAPI::parseUpload(bytes); });
  expectValueOrKnownError([&] { LinearAPI::parseIssue(bytes); });
  expectValueOrKnownError([&] {
    if (LinearAPI::parseSearch(bytes, 3).size() > 3) std::abort();
  });
  expectValueOrKnownError([&] { LinearAPI::parseComment(bytes); });
  expectValueOrKnownError([&] { SlackAPI::parseAuth(bytes); });
  expectValueOrKnownError([&] { SlackAPI::parseChannels(bytes); });
  expectValueOrKnownError([&] { SlackAPI::parseUploadTicket(bytes); });
  expectValueOrKnownError([&] { SlackAPI::parsePermalink(bytes); });
  (void)LinearAPI::searchTerm(bytes);
  return 0;
}
