// The user's client accounts: the shared record of one client and the words that point to it.
//
// Plain values; use them on any thread.
#pragma once

#include <string>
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

}  // namespace kelvo
