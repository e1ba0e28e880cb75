// The update sources of installed apps besides appcasts: an Electron app's update
// configuration and release feed file, the App Store's public lookup service, and Homebrew's
// listing of installed packages. The desktop program fetches and runs; these build the
// addresses and read the answers. A version found here is compared with
// `VersionSanity::isUpdate`.
//
// Readers never fail: what does not read gives none or is skipped. Pure functions, safe from
// any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

namespace ElectronUpdateConfig {

// The top-level "key: value" lines of a YAML text, trimmed, one pair of matching quotes
// removed; nested, list and multi-line values are not read.
std::map<std::string, std::string> fields(std::string_view yaml);
// Where the app's "latest-mac.yml" lies: on an https server of the "generic" provider, or on
// the GitHub web site for the "github" provider. None for a feed that needs a credential, a
// private one, another channel than "latest", another provider, or an owner or repository
// that is not a plain name (ASCII letters, digits, ".", "-" and "_", never "." or "..").
std::optional<std::string> feedURL(std::string_view appUpdateYML);
std::optional<std::string> latestVersion(std::string_view latestMacYML);

}  // namespace ElectronUpdateConfig

namespace AppStoreLookup {

struct Entry {
  std::string version;
  std::optional<std::string> minimumOS;
  bool operator==(const Entry&) const = default;
};

std::optional<std::string> url(const std::vector<std::string>& bundleIDs, std::string_view country);
// Bundle identifier to the store's version; empty when the reply does not read.
std::map<std::string, Entry> parse(std::string_view bytes);

}  // namespace AppStoreLookup

struct BrewPackage {
  std::string name;
  std::string version;  // "?" when the listing gives none
  bool cask = false;
  bool dependency = false;  // installed only for another package; never for a cask

  std::string id() const { return (cask ? "cask:" : "formula:") + name; }
  bool operator==(const BrewPackage&) const = default;
};

namespace BrewInstalled {

// Homebrew's JSON listing of installed packages (text printed ahead of it, such as warnings,
// is skipped): formulae before casks, each kind by name in code point order.
std::vector<BrewPackage> parse(std::string_view text);

}  // namespace BrewInstalled

}  // namespace kelvo
