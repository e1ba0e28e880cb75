// The client list's text form is edited by hand and a client's JSON is read from a file: both
// readers must never crash; what parses must format and parse back to the same names and
// keywords (unless a name holds ":", which only a line beginning with ":" gives and which the
// text form cannot carry), and a client that reads from JSON must write out and read back as
// equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ClientMatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto clients = kelvo::ClientMatcher::parse(text);
  bool colonInName = false;
  for (const auto& client : clients) {
    if (client.name.empty()) std::abort();
    colonInName = colonInName || client.name.find(':') != std::string::npos;
  }
  if (!colonInName) {
    auto again = kelvo::ClientMatcher::parse(kelvo::ClientMatcher::format(clients));
    if (again.size() != clients.size()) std::abort();
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (again[i].name != clients[i].name || again[i].keywords != clients[i].keywords) {
        std::abort();
      }
    }
  }
  (void)kelvo::ClientMatcher::match(clients, {std::string(text)});
  if (auto decoded = kelvo::clientFromJSON(text)) {
    auto back = kelvo::clientFromJSON(kelvo::toJSON(*decoded.value));
    if (!back || !(*back.value == *decoded.value)) std::abort();
  }
  return 0;
}
