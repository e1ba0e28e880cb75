/*
 * Drops tracking parameters from a text that consists of one http or https link. `clean` rejects
 * anything else step by step, then splits the query and asks `isTracking` about each item's name
 * together with the link's host. `isTracking` looks in the table for every site first, then in the
 * rules of the sites that match the host. What survives goes back into the link, and the white
 * space around it is put back.
 */
#include "Tools/URLCleaner.h"

#include <algorithm>

#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo::URLCleaner {
namespace {

std::string asciiLower(std::string_view s) {
  // Names and hosts are ASCII when percent-encoded; the rare other one is lower-cased in full,
  // so that a Kelvin sign does not hide a "k".
  if (std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return text::lowercased(s);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// `substr` clamps to the length of the name, so a name shorter than the prefix just compares
// unequal: "ut" does not match "utm_".
bool hasPrefix(std::string_view name, const std::vector<std::string_view>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return name.substr(0, p.size()) == p; });
}

bool contains(const std::vector<std::string_view>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Matches on whole labels. For the listed "youtube.com", "m.youtube.com" passes because a dot
// stands before the suffix, while "notyoutube.com" fails on the "t" there. The size test comes
// first because the subtractions would wrap around for a shorter host.
bool hostMatches(std::string_view host, std::string_view listed) {
  if (host == listed) return true;
  return host.size() > listed.size() && host.substr(host.size() - listed.size()) == listed &&
         host[host.size() - listed.size() - 1] == '.';
}

}  // namespace

const GlobalParams& globalParams() {
  // Entries here and in `siteParams` must be written in lower case, since only the incoming name
  // and host are lower-cased before the comparison. An entry with a capital would never match. The
  // views point at string literals, so they stay valid for the whole run.
  static const GlobalParams params{
      {"fbclid",      "gclid",      "gclsrc",        "dclid",       "gbraid",    "wbraid",
       "msclkid",     "yclid",      "twclid",        "ttclid",      "li_fat_id", "mc_eid",
       "mc_cid",      "igshid",     "igsh",          "_hsenc",      "_hsmi",     "__hssc",
       "__hstc",      "__hsfp",     "hsctatracking", "mkt_tok",     "vero_id",   "vero_conv",
       "oly_anon_id", "oly_enc_id", "rb_clickid",    "s_cid",       "ef_id",     "_gl",
       "wickedid",    "epik",       "srsltid",       "trk_contact", "trk_msg",   "trk_module",
       "trk_sid",     "ss_source",  "ss_campaign_id"},
      {"utm_", "pk_", "mtm_", "hmb_"},
  };
  return params;
}

const std::vector<SiteRule>& siteParams() {
  static const std::vector<SiteRule> rules = {
      {"YouTube", {"youtube.com", "youtu.be"}, {"si", "feature", "pp"}, {}},
      {"Spotify", {"spotify.com"}, {"si"}, {}},
      {"X", {"twitter.com", "x.com"}, {"s", "t", "ref_src", "ref_url"}, {}},
      {"Instagram", {"instagram.com"}, {"igsh", "igshid", "img_index"}, {}},
      {"LinkedIn", {"linkedin.com"}, {"trk", "trkinfo", "lipi", "licu", "refid", "trackingid"}, {}},
      {"Amazon",
       {"amazon.com", "amazon.co.uk", "amazon.de", "amazon.ca", "amazon.fr", "amazon.es",
        "amazon.it", "amazon.co.jp"},
       {"ref", "ref_", "qid", "sr", "crid", "sprefix", "keywords", "content-id", "dib", "dib_tag"},
       {"pd_rd_", "pf_rd_"}},
      {"TikTok",
       {"tiktok.com"},
       {"is_from_webapp", "sender_device", "is_copy_url", "_r", "_t"},
       {}},
      {"Reddit", {"reddit.com"}, {"share_id", "rdt"}, {}},
  };
  return rules;
}

bool isTracking(std::string_view name, std::string_view host) {
  const std::string lowered = asciiLower(name);
  const GlobalParams& global = globalParams();
  // The global table holds for every host, so a hit here spares lower-casing the host and walking
  // the site rules.
  if (contains(global.names, lowered) || hasPrefix(lowered, global.prefixes)) return true;
  const std::string lowerHost = asciiLower(host);
  for (const SiteRule& rule : siteParams()) {
    const bool applies = std::any_of(rule.hosts.begin(), rule.hosts.end(),
                                     [&](std::string_view h) { return hostMatches(lowerHost, h); });
    if (applies && (contains(rule.names, lowered) || hasPrefix(lowered, rule.prefixes)))
      return true;
  }
  return false;
}

std::optional<std::string> clean(std::string_view text) {
  const std::string_view link = text::trimWhitespaceAndNewlines(text);
  if (link.empty()) return std::nullopt;
  // After trimming, white space can only lie inside, which means the text is more than a bare
  // link.
  if (text::any(link, text::isWhitespaceOrNewline)) return std::nullopt;
  const std::optional<url::Url> parts = url::parse(link);
  if (!parts || !parts->scheme) return std::nullopt;
  const std::string scheme = asciiLower(*parts->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (!parts->host || parts->host->empty()) return std::nullopt;
  if (!parts->query) return std::nullopt;

  // The parser keeps the text as written, so the rebuilt link is the same text with only the
  // query replaced.
  if (parts->query->empty()) return std::nullopt;
  std::vector<url::RawQueryItem> kept;
  bool dropped = false;
  for (url::RawQueryItem& item : url::queryItems(*parts->query)) {
    if (isTracking(item.name, *parts->host)) {
      dropped = true;
    } else {
      kept.push_back(std::move(item));
    }
  }
  // With nothing dropped the answer is nothing rather than an unchanged copy, so a result means
  // that at least one parameter went.
  if (!dropped) return std::nullopt;

  const std::optional<std::string> rebuiltLink = url::replacingQuery(link, kept);
  if (!rebuiltLink) return std::nullopt;
  const std::string& rebuilt = *rebuiltLink;
  // The rebuilt link is handed out only if it still parses.
  if (!url::parse(rebuilt)) return std::nullopt;

  // `link` is a view into `text`, so the distance between their starts is the length of the
  // leading white space. For two spaces before the link, `before` is 2, and the tail starts at 2
  // plus the link's old length, not the rebuilt one.
  const auto before = static_cast<std::size_t>(link.data() - text.data());
  std::string out(text.substr(0, before));
  out += rebuilt;
  out.append(text.substr(before + link.size()));
  return out;
}

}  // namespace kelvo::URLCleaner
