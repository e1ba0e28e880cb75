/*
 * Builds the addresses at which app versions can be looked up and reads versions out of the
 * answers, without fetching anything itself. For Electron apps, one flat line reader serves both
 * steps: feedURL turns the app's own configuration into the address of its release file, and
 * latestVersion reads the version from that file. The App Store part pairs a query builder with a
 * reply reader, and the Homebrew part turns a JSON listing into a sorted package list. Malformed
 * JSON ends as an empty result, since parseJSON catches the parser's exceptions.
 */
#include "Health/UpdateSources.h"

#include <algorithm>
#include <exception>

#include "Endpoints.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {

namespace {

bool isBlank(char32_t c) {
  return c == U' ' || c == U'\t';
}

// The pointer refers into the map, so it is valid only while the map lives and the entry stays in
// it.
const std::string* find(const std::map<std::string, std::string>& map, const char* key) {
  auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

// An owner or repository name that can stand as one path segment of the address as it is:
// anything else ("?", "#", "%", "..") would bend the address elsewhere.
bool isPlainName(std::string_view name) {
  // The two dot names pass the character test below, so they have to be refused by name.
  if (name.empty() || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
  });
}

// The base must parse and have a host; it is called here only with a built-in endpoint.
std::string hostOf(std::string_view base) {
  return url::parse(base).value().host.value();
}

std::optional<recordjson::In> parseJSON(std::string_view text) {
  try {
    return recordjson::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

namespace ElectronUpdateConfig {

std::map<std::string, std::string> fields(std::string_view yaml) {
  std::map<std::string, std::string> out;
  for (std::string_view line : text::splitDroppingEmpty(yaml, '\n')) {
    // Reading the first character relies on the split having dropped empty lines. A leading space
    // marks a nested value, which must not pass for a top-level key.
    if (line.front() == ' ' || line.front() == '#') continue;
    // Only the first colon separates, so a value that is itself an address keeps its own colons.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = text::trim(line.substr(0, colon), isBlank);
    std::string_view value = text::trim(line.substr(colon + 1), isBlank);
    // The length test keeps a lone quote mark from counting as both the opening and the closing
    // one.
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '\'' || value.front() == '"')) {
      value = value.substr(1, value.size() - 2);
    }
    // When a key appears twice, the later line wins.
    out.insert_or_assign(std::string(key), std::string(value));
  }
  return out;
}

std::optional<std::string> feedURL(std::string_view appUpdateYML) {
  const auto f = fields(appUpdateYML);
  // The mere presence of either credential key rules the feed out, whatever its value.
  if (f.empty() || f.contains("token") || f.contains("requestHeaders")) return std::nullopt;
  if (auto p = find(f, "private"); p && *p == "true") return std::nullopt;
  // A configuration that names no channel passes, just like one that names "latest".
  if (auto channel = find(f, "channel"); channel && *channel != "latest") return std::nullopt;
  const std::string* provider = find(f, "provider");
  if (!provider) return std::nullopt;
  if (*provider == "generic") {
    const std::string* base = find(f, "url");
    if (!base) return std::nullopt;
    std::string link = *base;
    // The slash is added so that the file name goes below the last path segment of the base.
    if (!link.ends_with('/')) link += '/';
    auto parsed = url::parse(link);
    if (!parsed || parsed->scheme != "https") return std::nullopt;
    return url::appendingPathComponent(link, "latest-mac.yml");
  }
  if (*provider == "github") {
    const std::string* owner = find(f, "owner");
    const std::string* repo = find(f, "repo");
    if (!owner || !repo || !isPlainName(*owner) || !isPlainName(*repo)) return std::nullopt;
    // The names go into the address unescaped, which works only because isPlainName has admitted
    // nothing that needs escaping.
    std::string link = std::string(Endpoints::gitHubWeb) + "/" + *owner + "/" + *repo +
                       "/releases/latest/download/latest-mac.yml";
    if (!url::parse(link)) return std::nullopt;
    return link;
  }
  return std::nullopt;
}

std::optional<std::string> latestVersion(std::string_view latestMacYML) {
  const auto f = fields(latestMacYML);
  const std::string* version = find(f, "version");
  if (!version || version->empty()) return std::nullopt;
  return *version;
}

}  // namespace ElectronUpdateConfig

namespace AppStoreLookup {

std::optional<std::string> url(const std::vector<std::string>& bundleIDs,
                               std::string_view country) {
  // All identifiers travel in one query item: "a" and "b" become "a,b".
  std::string joined;
  for (std::size_t i = 0; i < bundleIDs.size(); ++i) {
    if (i > 0) joined += ',';
    joined += bundleIDs[i];
  }
  url::Components components;
  components.scheme = "https";
  components.host = hostOf(Endpoints::appStoreLookup);
  components.path = "/lookup";
  components.queryItems = {{"bundleId", std::move(joined)},
                           {"entity", "macSoftware"},
                           {"country", text::lowercased(country)}};
  return url::build(components);
}

std::map<std::string, Entry> parse(std::string_view bytes) {
  auto document = parseJSON(bytes);
  if (!document || !document->is_object()) return {};
  const recordjson::In* results = recordjson::arrayOfObjects(*document, "results");
  if (!results) return {};
  std::map<std::string, Entry> out;
  for (const auto& result : *results) {
    // Results of another kind, or with no kind at all, are passed over.
    if (recordjson::stringIfPresent(result, "kind") != "mac-software") continue;
    auto bundleID = recordjson::stringIfPresent(result, "bundleId");
    auto version = recordjson::stringIfPresent(result, "version");
    // An entry needs both an identifier and a version; the minimum system version may be absent.
    if (!bundleID || !version) continue;
    out.insert_or_assign(
        std::move(*bundleID),
        Entry{std::move(*version), recordjson::stringIfPresent(result, "minimumOsVersion")});
  }
  return out;
}

}  // namespace AppStoreLookup

namespace BrewInstalled {

std::vector<BrewPackage> parse(std::string_view text) {
  // Parsing starts at the first brace, and a text without one gives an empty list.
  const std::size_t brace = text.find('{');
  if (brace == std::string_view::npos) return {};
  auto document = parseJSON(text::repairUTF8(text.substr(brace)));
  if (!document || !document->is_object()) return {};
  std::vector<BrewPackage> packages;
  if (const recordjson::In* formulae = recordjson::arrayOfObjects(*document, "formulae")) {
    for (const auto& formula : *formulae) {
      auto name = recordjson::stringIfPresent(formula, "name");
      if (!name) continue;
      // These values stand when the "installed" array is absent, empty or holds something other
      // than objects.
      BrewPackage package{std::move(*name), "?", false, false};
      auto installed = formula.find("installed");
      if (installed != formula.end() && installed->is_array() && !installed->empty() &&
          std::all_of(installed->begin(), installed->end(),
                      [](const recordjson::In& i) { return i.is_object(); })) {
        // Of several installed versions, the last one listed supplies both the version and the
        // dependency flags.
        const recordjson::In& last = installed->back();
        package.version = recordjson::stringIfPresent(last, "version").value_or("?");
        // A formula marked as a dependency still counts as wanted when it was also installed on
        // request. With the first flag true, a second flag of true gives false, while false or a
        // missing flag gives true.
        auto asDependency = last.find("installed_as_dependency");
        if (asDependency != last.end() && asDependency->is_boolean() && asDependency->get<bool>()) {
          auto onRequest = last.find("installed_on_request");
          package.dependency =
              onRequest != last.end() && onRequest->is_boolean() ? !onRequest->get<bool>() : true;
        }
      }
      packages.push_back(std::move(package));
    }
  }
  if (const recordjson::In* casks = recordjson::arrayOfObjects(*document, "casks")) {
    for (const auto& cask : *casks) {
      auto token = recordjson::stringIfPresent(cask, "token");
      if (!token) continue;
      // The installed version is preferred; the cask's general version stands in only when that is
      // missing.
      auto version = recordjson::stringIfPresent(cask, "installed");
      if (!version) version = recordjson::stringIfPresent(cask, "version");
      packages.push_back(BrewPackage{std::move(*token), version.value_or("?"), true, false});
    }
  }
  // Code point order of the composed forms; UTF-8 byte order is code point order.
  std::vector<std::pair<std::string, BrewPackage>> keyed;
  keyed.reserve(packages.size());
  // Moving p in the same call is fine: the composed name is computed before emplace_back
  // constructs the pair from p.
  for (auto& p : packages) keyed.emplace_back(text::nfc(p.name), std::move(p));
  // Kind is compared before name, so a formula "zsh" comes before a cask "alpha". The stable sort
  // leaves entries with equal keys in listing order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.second.cask != b.second.cask) return !a.second.cask;
    return a.first < b.first;
  });
  packages.clear();
  for (auto& [key, p] : keyed) packages.push_back(std::move(p));
  return packages;
}

}  // namespace BrewInstalled

}  // namespace kelvo
