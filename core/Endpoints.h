// The base addresses of the web services the assistant talks to: the language-model service,
// the issue tracker's API, the chat service's Web API, and the hosts the update checks ask.
// Constants; safe from any thread. None ends in "/".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::Endpoints {

inline constexpr std::string_view anthropic = "https://api.anthropic.com";
inline constexpr std::string_view linear = "https://api.linear.app";
inline constexpr std::string_view slack = "https://slack.com/api";
// The update checker of installed apps: the App Store's public lookup service and the web site
// that serves the release files of Electron apps published on GitHub.
inline constexpr std::string_view appStoreLookup = "https://itunes.apple.com";
inline constexpr std::string_view gitHubWeb = "https://github.com";
// The assistant's own release service (its release feed and the page that lists releases).
inline constexpr std::string_view kelvoReleases = "https://releases.kelvo.app";

// A replacement for a built-in base; there is none, so the built-in bases always apply.
std::optional<std::string> override(std::string_view name);

// True for an https address, and for plain http only to this machine (a host in 127.0.0.0/8,
// "localhost" or "[::1]"): a key must not cross a network in the clear. An address with a user
// or password part is refused, as is anything that does not parse.
bool allowedServiceURL(std::string_view url);

// The text with every occurrence of the key replaced by "[API KEY]", so a service that echoes
// the key in an error never puts it in a message; an empty key leaves the text as it is.
std::string withoutKey(std::string text, const std::string& key);

}  // namespace kelvo::Endpoints
