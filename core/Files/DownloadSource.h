// The vendor of a download: the short lower-case name a user would use for whoever sent a
// file ("example" for billing.example.com), from the addresses the file's metadata records
// (the page the download started on, and the address its data came from).
//
// The name is the label just left of the host's public suffix, with a small table of
// two-label suffixes ("co.uk") standing in for the full public suffix list. Hosts that serve
// files on behalf of others (cloud storage and delivery, a chat service's file host, file
// sharing and code hosting, web mail, the local machine) name no vendor, and neither do
// numeric addresses.
//
// Pure functions; the tables are built once, thread-safely, and may be read from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kelvo::DownloadSource {

// Two-label public suffixes the rule knows; any other suffix counts as one label.
const std::unordered_set<std::string_view>& twoPartSuffixes();
// Hosts whose files belong to somebody else, matched whole or as a parent domain.
const std::unordered_set<std::string_view>& neutralHosts();

// The vendor of the origin address, else of the data address; an absent address, one that
// does not parse as a URL and one without a host are skipped.
std::optional<std::string> vendor(const std::optional<std::string>& originURL,
                                  const std::optional<std::string>& dataURL);

// The vendor of one host, given in lower case. An IP literal in brackets ("[::1]"), a host with
// an empty label ("a..b") and one that holds an escape ("%") name none.
std::optional<std::string> vendor(std::string_view host);

}  // namespace kelvo::DownloadSource
