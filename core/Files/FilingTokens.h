// The values one download lends to its filing rule's destination: the client it belongs to,
// its vendor and a date whose year and month fill "{year}" and "{month}". A plain value.
#pragma once

#include <optional>
#include <string>

#include "Platform/Calendar.h"

namespace kelvo {

struct FilingTokens {
  std::optional<std::string> client;
  std::optional<std::string> vendor;
  Date date = 0;

  FilingTokens() = default;
  FilingTokens(std::optional<std::string> client, std::optional<std::string> vendor, Date date)
      : client(std::move(client)), vendor(std::move(vendor)), date(date) {}

  bool operator==(const FilingTokens&) const = default;
};

}  // namespace kelvo
