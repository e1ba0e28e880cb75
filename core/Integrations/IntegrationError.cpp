/*
 * Composes the user's sentence once, in the private constructor, from the kind, status and payload
 * that a factory passes in. what() then only hands out a pointer to stored text, which stays valid
 * as long as the error object is unchanged.
 */
#include "Integrations/IntegrationError.h"

#include "Platform/Text.h"

namespace kelvo {

IntegrationError::IntegrationError(Kind kind, int status, std::string payload)
    : kind_(kind), status_(status), payload_(std::move(payload)) {
  switch (kind_) {
    case Kind::notConfigured:
      description_ = payload_ + " isn't connected yet. Add it in Settings \u2192 Integrations.";
      break;
    case Kind::http:
      // The sentence leaves the service's text out here, but payload() still holds it.
      if (status_ == 401 || status_ == 403) {
        description_ = "The token was rejected. Check it in Settings \u2192 Integrations.";
      } else {
        // Status 500 with the text "oops" reads "HTTP 500: oops".
        description_ = "HTTP " + std::to_string(status_) + ": " +
                       std::string(text::graphemePrefix(payload_, 200));
      }
      break;
    case Kind::api:
      description_ = payload_;
      break;
    case Kind::badResponse:
      description_ = "Unexpected response: " + payload_;
      break;
  }
}

IntegrationError IntegrationError::notConfigured(std::string service) {
  return IntegrationError(Kind::notConfigured, 0, std::move(service));
}
IntegrationError IntegrationError::http(int status, std::string text) {
  return IntegrationError(Kind::http, status, std::move(text));
}
IntegrationError IntegrationError::api(std::string message) {
  return IntegrationError(Kind::api, 0, std::move(message));
}
IntegrationError IntegrationError::badResponse(std::string detail) {
  return IntegrationError(Kind::badResponse, 0, std::move(detail));
}

}  // namespace kelvo
