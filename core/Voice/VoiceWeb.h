// The web addresses spoken commands open: a website named or spelled out by voice, a site's own
// search page, map directions, a mail draft and a web search. Addresses are returned as their
// text; nothing means the spoken words give no usable address, and the caller decides what to
// say.
//
// Query values (mail drafts' too) are percent-encoded with url::kQueryValueBytes, so that "+",
// "&", "=" and "#" in what was said reach the page as themselves.
//
// Pure functions over constant tables, safe from any thread at the same time.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Voice/VoiceCommand.h"

namespace kelvo::VoiceWeb {

// Spoken site name, as it reads after normalisation, to the bare host of its address.
const std::map<std::string, std::string>& knownSites();
// The top-level domains a spelled-out address may end with ("example dot org").
const std::set<std::string, std::less<>>& tlds();

// The address of a spoken website name, domain or address ("github", "booking dot com",
// "my site dot com", "https://Example.com/Path"), or nothing. An address that names a user
// before its host ("bank.example@evil.example") gives nothing: the name heard would not be
// the site opened.
std::optional<std::string> siteURL(std::string_view spoken);
// The site's own search page for the trimmed query; nothing for an empty query.
std::optional<std::string> siteSearchURL(VoiceSite site, std::string_view query);
// Directions from here to the trimmed destination in the maps service; nothing when empty.
std::optional<std::string> directionsURL(std::string_view destination);
// A mail draft: the recipient when it holds "@" and no space, the subject when present and not
// empty, the body when not empty.
std::optional<std::string> mailtoURL(const std::optional<std::string>& to,
                                     const std::optional<std::string>& subject,
                                     std::string_view body);
// A web search results page for the trimmed query; nothing when empty.
std::optional<std::string> googleURL(std::string_view query);

}  // namespace kelvo::VoiceWeb
