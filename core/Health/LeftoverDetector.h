// What removed apps leave behind: Library entries named after a bundle identifier no
// installed app owns, launch agents whose program is gone, and which app downloaded a file.
//
// Pure functions over the `files::FileSystem` they are given; safe from any thread. Every
// file-system failure makes the entry or folder contribute nothing (nothing is thrown).
// Matching by name is a guess, so the caller offers leftovers unticked.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/FileSystem.h"
#include "Platform/PropertyList.h"

namespace kelvo {

struct LeftoverDetector {
  // The Library folders searched, in search order.
  static const std::vector<std::string>& folders();
  static const std::vector<std::string>& protectedPrefixes();
  static const std::set<std::string, std::less<>>& hostingNamespaces();

  static std::optional<std::string> bundleID(std::string_view entry);
  static bool isProtected(std::string_view id);
  static bool isOwned(std::string_view id, const std::set<std::string>& installed);
  // The leftover entries of `library` (paths), folder by folder in search order.
  static std::vector<std::string> candidates(const std::string& library,
                                             const std::set<std::string>& installed, double now,
                                             std::int64_t quietDays,
                                             const files::FileSystem& fileSystem);
};

// The installed identifiers lower-cased once, with every namespace and vendor they imply,
// so that testing thousands of entries costs a few set look-ups each.
class InstalledIndex {
 public:
  explicit InstalledIndex(const std::set<std::string>& installed);
  bool owns(std::string_view id) const;

 private:
  std::set<std::string, std::less<>> ids_;
  std::set<std::string, std::less<>> namespaces_;  // every proper "."-prefix of an id
  std::set<std::string, std::less<>> vendors_;
};

struct OrphanedLaunchAgents {
  struct Agent {
    std::string url;
    std::string label;
    std::string program;
    bool operator==(const Agent&) const = default;
  };
  static std::optional<std::string> program(const plist::Dictionary& plist);
  static std::vector<Agent> find(const std::string& folder, const files::FileSystem& fileSystem);
};

// Which app downloaded a file. Linux records no downloading app, so `NoQuarantineSource`
// (the real reader here) always answers none; tests use a fake.
struct Quarantine {
  std::string name;
  std::optional<double> date;  // seconds since 1970
  bool operator==(const Quarantine&) const = default;
};

class QuarantineSource {
 public:
  virtual ~QuarantineSource() = default;
  virtual std::optional<Quarantine> agent(const std::string& path) const = 0;
};

class NoQuarantineSource final : public QuarantineSource {
 public:
  std::optional<Quarantine> agent(const std::string&) const override { return std::nullopt; }
};

}  // namespace kelvo
