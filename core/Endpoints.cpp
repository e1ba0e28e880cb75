/*
 * Judges by scheme and host whether an address may serve as a service base, reading numeric
 * loopback hosts part by part, and masks a key wherever it occurs in a text.
 */
#include "Endpoints.h"

#include <algorithm>
#include <charconv>

#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo::Endpoints {

namespace {

// "localhost", "[::1]", or four decimal numbers of 0...255 of which the first is 127.
bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  int octets = 0;
  std::size_t at = 0;
  // With `<=`, a trailing dot leads to one more pass with an empty part, so "127.0.0.1." is
  // refused.
  while (at <= host.size()) {
    const std::size_t dot = std::min(host.find('.', at), host.size());
    const std::string_view part = host.substr(at, dot - at);
    int value = -1;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || part.size() > 3 || error != std::errc() ||
        end != part.data() + part.size() || value > 255 || (octets == 0 && value != 127)) {
      return false;
    }
    ++octets;
    at = dot + 1;
  }
  // Short forms and longer ones fail here: "127.1" counts 2 parts.
  return octets == 4;
}

}  // namespace

std::optional<std::string> override(std::string_view) {
  return std::nullopt;
}

bool allowedServiceURL(std::string_view address) {
  const auto parsed = url::parse(address);
  if (!parsed || !parsed->scheme || !parsed->host || parsed->host->empty()) return false;
  // A user or password part can hide the real host ("http://127.0.0.1:80@example.invalid/").
  if (parsed->user || parsed->password) return false;
  const std::string scheme = text::lowercased(*parsed->scheme);
  if (scheme == "https") return true;
  return scheme == "http" && isLoopbackHost(text::lowercased(*parsed->host));
}

std::string withoutKey(std::string text, const std::string& key) {
  if (key.empty()) return text;
  std::size_t at = 0;
  while ((at = text.find(key, at)) != std::string::npos) {
    text.replace(at, key.size(), "[API KEY]");
    // Skips the 9 characters of the marker just written. Searching it again would never end for a
    // key such as "API", which the marker itself contains.
    at += 9;
  }
  return text;
}

}  // namespace kelvo::Endpoints
