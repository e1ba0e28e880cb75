#include "Endpoints.h"

namespace kelvo::Endpoints {

std::optional<std::string> override(std::string_view) {
  return std::nullopt;
}

bool allowedServiceURL(std::string_view url) {
  if (url.substr(0, 8) == "https://") return url.size() > 8;
  for (std::string_view local : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (url.substr(0, local.size()) == local) {
      std::string_view rest = url.substr(local.size());
      if (rest.empty() || rest.front() == ':' || rest.front() == '/') return true;
    }
  }
  return false;
}

}  // namespace kelvo::Endpoints
