// The user's client accounts: the shared record of one client, the matcher that decides which
// client a set of texts (an event's, a window's) mentions by counting the client's name and
// keywords found in them, and the list's editable text form, one client per line:
// "Name: keyword, keyword".
//
// Plain values and pure functions; use them on any thread. The matcher keeps no index or cache
// between calls. Reading a client's JSON fails as a whole and says why.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Uuid.h"

namespace kelvo {

// One of the user's client accounts, identified by `id`.
struct Client {
  uuid::Uuid id;
  std::string name;
  std::vector<std::string> keywords;

  // The name, then the keywords, each trimmed of spaces and tabs, the empty ones left out;
  // order kept, duplicates too.
  std::vector<std::string> allKeywords() const;
  bool operator==(const Client&) const = default;
};

// Why a JSON text did not read as a client.
struct ClientDecoded {
  std::optional<Client> value;
  std::optional<std::string> error;
  explicit operator bool() const { return value.has_value(); }
};

// {"id": the UUID's standard text, "name": …, "keywords": [...]}.
std::string toJSON(const Client& client);
// All three keys are required, each of its own type; other keys are ignored.
ClientDecoded clientFromJSON(std::string_view json);

namespace ClientMatcher {

// The client whose name and keywords occur most in `texts` (each distinct keyword counts
// once, however often it occurs; the earlier client wins a tie), or nothing when none occurs.
// A keyword of 4 or more letters and digits is found anywhere in the squashed texts, so that
// spacing, punctuation and case do not matter; a shorter one only as whole words.
std::optional<Client> match(const std::vector<Client>& clients,
                            const std::vector<std::string>& texts);

// `text` lower-cased, keeping only letters, marks and numbers: "ACME-Corp." gives "acmecorp".
std::string squash(std::string_view text);
// The lower-cased runs of letters, marks and numbers: "Q3 plan (draft)" gives "q3", "plan",
// "draft".
std::vector<std::string> words(std::string_view text);

// The clients of the settings text, one per non-empty line "Name: keyword, keyword", each
// with a fresh id; a line without a name is skipped.
std::vector<Client> parse(std::string_view text);
// The settings text: one line per client, the name alone when it has no keywords; no line
// feed at the end.
std::string format(const std::vector<Client>& clients);

}  // namespace ClientMatcher

}  // namespace kelvo
