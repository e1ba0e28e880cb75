#include "Files/DownloadSource.h"

#include <vector>

#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo::DownloadSource {

namespace {

// Digits (of any script, as the platform counts numeric characters), dots and colons only.
bool isNumericAddress(std::string_view host) {
  std::size_t offset = 0;
  while (offset < host.size()) {
    const char32_t c = text::nextCodePoint(host, offset);
    if (!(text::hasNumericValue(c) || c == U'.' || c == U':')) return false;
  }
  return true;
}

// An IPv6 address in brackets is numeric too, but its hexadecimal digits are letters.
bool isHexAddress(std::string_view host) {
  for (char c : host) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '.' && c != ':') return false;
  }
  return true;
}

}  // namespace

const std::unordered_set<std::string_view>& twoPartSuffixes() {
  static const std::unordered_set<std::string_view> set = {
      "co.uk",  "org.uk", "ac.uk",  "com.au", "net.au", "co.nz",  "co.jp",  "co.in", "com.br",
      "com.mx", "co.za",  "com.sg", "com.hk", "co.kr",  "com.tr", "com.ar", "co.il", "com.cn"};
  return set;
}

const std::unordered_set<std::string_view>& neutralHosts() {
  static const std::unordered_set<std::string_view> set = {
      // Object storage and content delivery of large cloud and delivery providers (13).
      "amazonaws.com", "cloudfront.net", "storage.googleapis.com", "googleusercontent.com",
      "blob.core.windows.net", "azureedge.net", "akamaihd.net", "akamaized.net", "fastly.net",
      "r2.cloudflarestorage.com", "digitaloceanspaces.com", "backblazeb2.com", "b-cdn.net",
      // The file host of a chat service (1).
      "files.slack.com",
      // File sharing, sync and code hosting: raw-file and shared-document hosts (5).
      "dropboxusercontent.com", "githubusercontent.com", "drive.google.com", "docs.google.com",
      "onedrive.live.com",
      // Web mail (3).
      "mail.google.com", "outlook.live.com", "mail.yahoo.com",
      // The local machine (1).
      "localhost"};
  return set;
}

std::optional<std::string> vendor(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    // An IP literal; brackets removed, its digits may include a to f (and "v1." forms).
    host = host.substr(1, host.size() - 2);
    if (host.empty() || isHexAddress(host) || host.front() == 'v' || host.front() == 'V') {
      return std::nullopt;
    }
  }
  if (host.starts_with("www.")) host.remove_prefix(4);
  for (std::string_view neutral : neutralHosts()) {
    if (host == neutral) return std::nullopt;
    if (host.size() > neutral.size() && host.ends_with(neutral) &&
        host[host.size() - neutral.size() - 1] == '.') {
      return std::nullopt;
    }
  }
  if (isNumericAddress(host)) return std::nullopt;
  // An escape or an empty label ("a..b") makes no host a vendor could own; only the root's
  // final dot ("example.com.") may stand.
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.find('%') != std::string_view::npos || host.starts_with('.') || host.ends_with('.') ||
      host.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::vector<std::string_view> parts = text::splitDroppingEmpty(host, '.');
  if (parts.size() < 2) return std::nullopt;
  const std::size_t n = parts.size();
  std::string pair = std::string(parts[n - 2]) + "." + std::string(parts[n - 1]);
  if (n >= 3 && twoPartSuffixes().contains(pair)) return std::string(parts[n - 3]);
  return std::string(parts[n - 2]);
}

std::optional<std::string> vendor(const std::optional<std::string>& originURL,
                                  const std::optional<std::string>& dataURL) {
  for (const auto* candidate : {&originURL, &dataURL}) {
    if (!*candidate) continue;
    const std::optional<url::Url> parsed = url::parse(**candidate);
    if (!parsed || !parsed->host) continue;
    const std::string host = text::lowercased(*parsed->host);
    if (host.empty()) continue;
    if (auto name = vendor(host)) return name;
  }
  return std::nullopt;
}

}  // namespace kelvo::DownloadSource
