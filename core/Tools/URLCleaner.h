// Removes tracking parameters from a web link: click identifiers of advertising networks,
// campaign tags, mail-campaign tokens, and the share and referral parameters a few large sites
// add to links copied from their apps.
//
// A namespace of pure functions over two tables built once; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::URLCleaner {

struct GlobalParams {
  std::vector<std::string_view> names;     // compared with the lower-cased name
  std::vector<std::string_view> prefixes;  // "utm_" …
};

struct SiteRule {
  std::string_view site;
  std::vector<std::string_view> hosts;  // each matches itself and every subdomain
  std::vector<std::string_view> names;
  std::vector<std::string_view> prefixes;
};

const GlobalParams& globalParams();
// The eight site rules, in the order they are tried.
const std::vector<SiteRule>& siteParams();

// Whether a query parameter (its name as written, still percent-encoded) tracks on `host`.
bool isTracking(std::string_view name, std::string_view host);

// `text` with its one http or https link cleaned of tracking parameters (white space around
// the link kept), or nothing when the text is not a single such link or nothing would go.
std::optional<std::string> clean(std::string_view text);

}  // namespace kelvo::URLCleaner
