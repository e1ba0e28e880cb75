/*
 * Turns spoken words into the text of a web address, or into nothing when they give no usable one.
 * A site name goes through ordered attempts: the table of known sites, a full address, words
 * ending in a top-level domain, and last a dotted host without a scheme. Searches and directions
 * share one helper that trims the words and leaves the assembly to url::build, which mail drafts
 * call directly. No state passes between calls; the tables are built on first use and stay
 * constant.
 */
#include "Voice/VoiceWeb.h"

#include <vector>

#include "Platform/Text.h"
#include "Platform/Url.h"
#include "Voice/VoiceText.h"

namespace kelvo::VoiceWeb {

namespace {

// Every non-overlapping occurrence of `from`, left to right, replaced by `to`.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  // `from` must not be empty: the search resumes from.size() past each match and would never move
  // on. Text already matched is not searched again, so replacing " dot " by a space turns "a dot
  // dot b" into "a dot b", the first match having used up the space before the second "dot".
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, at + from.size())) {
    out.append(text.substr(copied, at - copied));
    out.append(to);
    copied = at + from.size();
  }
  out.append(text.substr(copied));
  return out;
}

// Matches the whole key. The table holds bare hosts, so the scheme is added here.
std::optional<std::string> known(const std::string& key) {
  const auto& sites = knownSites();
  if (auto it = sites.find(key); it != sites.end()) return "https://" + it->second;
  return std::nullopt;
}

bool hasHost(std::string_view address) {
  auto parsed = url::parse(address);
  return parsed && parsed->host && !parsed->host->empty();
}

// Whether the address names a user before its host ("bank.example@evil.example"): what the
// user hears and sees first is then not the site that opens.
bool hasUserInfo(const std::optional<url::Url>& parsed) {
  return parsed && (parsed->user || parsed->password);
}

// A host label made of what was spoken: letters, digits and "-" only.
bool plainLabel(std::string_view text) {
  // Steps by code point, not by byte, so that a letter of several bytes is judged whole. An empty
  // text passes; the caller must make sure there is a word.
  std::size_t at = 0;
  while (at < text.size()) {
    const char32_t c = text::nextCodePoint(text, at);
    if (!(text::isLetter(c) || text::isDecimalDigit(c) || c == U'-')) return false;
  }
  return true;
}

struct SearchPage {
  std::string_view host;
  std::string_view path;
  std::string_view key;
};

std::optional<std::string> searchAddress(const SearchPage& page, std::string_view query) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(query);
  // Blank words give no address rather than a search page for nothing.
  if (trimmed.empty()) return std::nullopt;
  return url::build({"https",
                     std::string(page.host),
                     std::string(page.path),
                     {{std::string(page.key), std::string(trimmed)}}});
}

constexpr SearchPage kMaps{"maps.apple.com", "/", "q"};

}  // namespace

// siteURL() drops the spoken "dot" before it looks here: "booking dot com" arrives as "booking
// com", so a key must be written without the "dot".
const std::map<std::string, std::string>& knownSites() {
  static const std::map<std::string, std::string> sites = {
      {"github", "github.com"},
      {"gmail", "mail.google.com"},
      {"google mail", "mail.google.com"},
      {"google docs", "docs.google.com"},
      {"google drive", "drive.google.com"},
      {"google calendar", "calendar.google.com"},
      {"google sheets", "sheets.google.com"},
      {"youtube", "www.youtube.com"},
      {"airbnb", "www.airbnb.com"},
      {"vrbo", "www.vrbo.com"},
      {"booking", "www.booking.com"},
      {"booking com", "www.booking.com"},
      {"amazon", "www.amazon.com"},
      {"netflix", "www.netflix.com"},
      {"reddit", "www.reddit.com"},
      {"wikipedia", "www.wikipedia.org"},
      {"twitter", "x.com"},
      {"linkedin", "www.linkedin.com"},
      {"facebook", "www.facebook.com"},
      {"instagram", "www.instagram.com"},
      {"chatgpt", "chatgpt.com"},
      {"chat gpt", "chatgpt.com"},
      {"claude", "claude.ai"},
      {"hacker news", "news.ycombinator.com"},
      {"stripe", "dashboard.stripe.com"},
      {"google", "www.google.com"},
      {"google maps", "maps.google.com"},
      // The business services the user works in: the issue tracker, the team chat and the
      // notes workspace.
      {"linear", "linear.app"},
      {"slack", "app.slack.com"},
      {"notion", "www.notion.so"},
  };
  return sites;
}

// The transparent comparator lets siteURL() look up a string_view without building a string.
const std::set<std::string, std::less<>>& tlds() {
  static const std::set<std::string, std::less<>> domains = {"com", "org", "net", "io",  "ai", "co",
                                                             "dev", "app", "ca",  "uk",  "us", "me",
                                                             "so",  "gg",  "tv",  "edu", "gov"};
  return domains;
}

std::optional<std::string> siteURL(std::string_view spoken) {
  const std::string key = replaced(VoiceText::normalize(spoken), " dot ", " ");
  if (auto address = known(key)) return address;
  // A second attempt without the article, so that "the hacker news" finds "hacker news"; `key`
  // itself keeps the article for the steps below.
  if (auto address = known(replaced(key, "the ", ""))) return address;

  // Normalisation removes the punctuation an address needs, so the address forms start again from
  // the words as given.
  const std::string raw = text::lowercased(text::trimWhitespaceAndNewlines(spoken));
  if ((raw.starts_with("https://") || raw.starts_with("http://")) && hasHost(raw)) {
    // Returning at once keeps the steps below from making another address out of the same words.
    if (hasUserInfo(url::parse(raw))) return std::nullopt;
    return raw;
  }

  std::vector<std::string_view> words;
  for (std::size_t at = 0; at <= key.size();) {
    const std::size_t space = std::min(key.find(' ', at), key.size());
    if (space > at) words.push_back(std::string_view(key).substr(at, space - at));
    at = space + 1;
  }
  if (words.size() >= 2 && tlds().contains(words.back())) {
    std::string joined;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) joined.append(words[i]);
    if (!plainLabel(joined)) return std::nullopt;
    std::string address = "https://" + joined + "." + std::string(words.back());
    if (!url::parse(address)) return std::nullopt;
    return address;
  }

  // A dot in the path is not enough: "localhost/a.b" passes this test, but its host has no dot, so
  // it gives nothing.
  if (raw.find('.') != std::string::npos && raw.find(' ') == std::string::npos) {
    const std::string address = "https://" + raw;
    auto parsed = url::parse(address);
    if (hasUserInfo(parsed)) return std::nullopt;
    if (parsed && parsed->host && parsed->host->find('.') != std::string::npos) return address;
  }
  return std::nullopt;
}

std::optional<std::string> siteSearchURL(VoiceSite site, std::string_view query) {
  switch (site) {
    case VoiceSite::youtube:
      return searchAddress({"www.youtube.com", "/results", "search_query"}, query);
    case VoiceSite::amazon:
      return searchAddress({"www.amazon.com", "/s", "k"}, query);
    case VoiceSite::wikipedia:
      return searchAddress({"en.wikipedia.org", "/w/index.php", "search"}, query);
    case VoiceSite::reddit:
      return searchAddress({"www.reddit.com", "/search/", "q"}, query);
    case VoiceSite::github:
      return searchAddress({"github.com", "/search", "q"}, query);
    case VoiceSite::maps:
      return searchAddress(kMaps, query);
  }
  return std::nullopt;
}

std::optional<std::string> directionsURL(std::string_view destination) {
  return searchAddress({kMaps.host, kMaps.path, "daddr"}, destination);
}

std::optional<std::string> googleURL(std::string_view query) {
  return searchAddress({"www.google.com", "/search", "q"}, query);
}

std::optional<std::string> mailtoURL(const std::optional<std::string>& to,
                                     const std::optional<std::string>& subject,
                                     std::string_view body) {
  url::Components draft{"mailto", std::nullopt, "", {}};
  // An unusable recipient is left out and the draft is still built, with an empty path.
  if (to && to->find('@') != std::string::npos && to->find(' ') == std::string::npos) {
    draft.path = *to;
  }
  if (subject && !subject->empty()) draft.queryItems.push_back({"subject", *subject});
  if (!body.empty()) draft.queryItems.push_back({"body", std::string(body)});
  return url::build(draft);
}

}  // namespace kelvo::VoiceWeb
