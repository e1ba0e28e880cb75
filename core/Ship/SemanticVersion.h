// The version value of the assistant's own release check: reads a release's tag or the
// running version text and orders two versions by semantic-versioning precedence.
//
// `<` is NOT a strict weak ordering: "1.0.0-1" and "1.0.0-01" are unequal, yet neither is
// below the other, and such incomparability is not transitive. Never sort by it, nor key a
// std::set or std::map with it (that would be undefined behaviour); keep a running maximum
// instead. There is deliberately no `<=>`.
//
// A plain value, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

struct SemanticVersion {
  std::int64_t major = 0;
  std::int64_t minor = 0;
  std::int64_t patch = 0;
  // Pre-release identifiers in order; lower case when read from text. Empty for a release.
  std::vector<std::string> prerelease;

  SemanticVersion() = default;
  // The fields as they are: no check, no lowercasing.
  SemanticVersion(std::int64_t major, std::int64_t minor, std::int64_t patch,
                  std::vector<std::string> prerelease = {})
      : major(major), minor(minor), patch(patch), prerelease(std::move(prerelease)) {}

  // "v1.2.3-rc.1+build" reads as 1.2.3 with ["rc", "1"]; "2" as 2.0.0; build metadata is
  // dropped. Nothing when the text is not a version.
  static std::optional<SemanticVersion> parse(std::string_view text);

  bool isPrerelease() const { return !prerelease.empty(); }
  // "1.2.0-rc.1": no leading "v".
  std::string description() const;

  // Identifiers are equal as text when canonically equivalent, as they are in `<`.
  bool operator==(const SemanticVersion& other) const;
  bool operator<(const SemanticVersion& other) const;
  bool operator<=(const SemanticVersion& other) const { return !(other < *this); }
  bool operator>(const SemanticVersion& other) const { return other < *this; }
  bool operator>=(const SemanticVersion& other) const { return !(*this < other); }

  std::size_t hash() const;
};

}  // namespace kelvo

template <>
struct std::hash<kelvo::SemanticVersion> {
  std::size_t operator()(const kelvo::SemanticVersion& v) const { return v.hash(); }
};
