// The filing rule of each download kind: whether downloads of that kind are filed, into which
// folder (a destination template, see DestinationTemplate.h) and whether they get a clean
// name. The desktop program keeps the user's rules as a JSON array of rule objects and lays
// them over the defaults with `merged`. Plain values and pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Files/DownloadFiles.h"
#include "Files/FilingTokens.h"

namespace kelvo {

struct FilingRule {
  DownloadKind kind = DownloadKind::other;
  bool enabled = false;
  std::string destination;  // a destination template; empty when the rule names no folder
  bool rename = false;

  FilingRule(DownloadKind kind, bool enabled, std::string destination, bool rename)
      : kind(kind), enabled(enabled), destination(std::move(destination)), rename(rename) {}

  // A rule is identified by its kind.
  DownloadKind id() const { return kind; }

  // The tokens a destination may use, in the order they are offered to the user.
  static constexpr std::array<std::string_view, 4> tokens = {"{client}", "{vendor}", "{year}",
                                                             "{month}"};
  // One rule for each kind but `other`, which is never filed.
  static const std::vector<FilingRule>& defaults();
  // The defaults in their order, each replaced whole by the first saved rule of its kind;
  // saved rules of `other` and later duplicates are dropped.
  static std::vector<FilingRule> merged(const std::vector<FilingRule>& saved);

  // Stored form: {"kind", "enabled", "destination", "rename"}, all four required; other keys
  // are ignored. A list is a JSON array of such objects, decoded whole or not at all.
  std::string encoded() const;
  static std::optional<FilingRule> decode(std::string_view json);
  static std::string encodeList(const std::vector<FilingRule>& rules);
  static std::optional<std::vector<FilingRule>> decodeList(std::string_view json);

  bool operator==(const FilingRule&) const = default;
};

}  // namespace kelvo
