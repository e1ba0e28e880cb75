// Finds the vendor of arbitrary address pairs: the first line is the origin address, the
// rest the data address (an empty part counts as absent). A vendor is one non-empty label in
// lower case, and the origin decides whenever it names one.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Files/DownloadSource.h"
#include "Platform/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  auto part = [](std::string_view s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
  };
  const std::optional<std::string> origin = part(input.substr(0, newline));
  const std::optional<std::string> address =
      newline == std::string_view::npos ? std::nullopt : part(input.substr(newline + 1));

  const std::optional<std::string> both = DownloadSource::vendor(origin, address);
  const std::optional<std::string> fromOrigin = DownloadSource::vendor(origin, std::nullopt);
  const std::optional<std::string> fromData = DownloadSource::vendor(std::nullopt, address);
  if (both != (fromOrigin ? fromOrigin : fromData)) std::abort();
  if (both) {
    if (both->empty() || both->find('.') != std::string::npos) std::abort();
    if (text::lowercased(*both) != *both) std::abort();
  }
  const std::optional<std::string> host = DownloadSource::vendor(input);
  if (host && (host->empty() || host->find('.') != std::string::npos)) std::abort();
  return 0;
}
