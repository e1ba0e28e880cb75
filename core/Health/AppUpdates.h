// Which installed apps have an update: the lenient version comparison of the update checker,
// the choice of an app's installed version, the reader of Sparkle appcast feeds, and the
// readers of Homebrew's and the App Store tool's outdated listings.
//
// The desktop program gathers the versions, fetches the feeds and runs the tools; it hands the
// texts and bytes in. Readers never fail: what does not read is skipped. Version texts from
// feeds and listings are trusted for display and comparison only: a download address is read
// with any scheme and no signature, so nothing here is a basis for installing.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

namespace VersionCompare {

struct Parsed {
  std::vector<std::int64_t> numbers;
  bool isPrerelease = false;
  std::int64_t prereleaseNumber = 0;
  bool operator==(const Parsed&) const = default;
};

// "2.1 (1043)" reads as 2, 1; "v1.0-beta.12" as 1, 0, a pre-release numbered 12. The letters
// of a pre-release tail play no part: "1.0-rc1" is not newer than "1.0-beta2", and all the
// digits of the tail form one number ("2.0rc1b3" is numbered 13).
Parsed parse(std::string_view version);
std::vector<std::int64_t> parts(std::string_view version);
bool isNewer(std::string_view a, std::string_view than);

}  // namespace VersionCompare

namespace VersionSanity {

// The version text that stands for what is installed: the short version, unless it is a
// placeholder ("1.0", "1.1") and the build text is a longer, newer version.
std::optional<std::string> installedVersion(const std::optional<std::string>& shortVersion,
                                            const std::optional<std::string>& build);
bool isUpdate(std::string_view available, const std::optional<std::string>& shortVersion,
              const std::optional<std::string>& build);

}  // namespace VersionSanity

struct AppcastItem {
  std::optional<std::string> title;
  std::optional<std::string> version;
  std::optional<std::string> shortVersion;
  std::optional<std::string> minimumSystemVersion;
  std::optional<std::string> downloadURL;
  std::optional<std::string> channel;

  std::string display() const;
  bool isStable() const { return !channel || channel->empty(); }
  bool operator==(const AppcastItem&) const = default;
};

namespace AppcastParser {

// Feeds longer than this are read only up to it, as a document cut short there would be.
inline constexpr std::size_t maxFeedBytes = 32u << 20;

// Every item of the feed in document order; a malformed feed gives the items completed before
// the fault (an item left open is dropped).
std::vector<AppcastItem> parse(std::string_view bytes);
// The newest item among the unlabelled ones and those of the followed `channels` (lower case).
std::optional<AppcastItem> latest(std::string_view bytes, const std::set<std::string>& channels);

}  // namespace AppcastParser

struct AppUpdate {
  std::string name;
  std::string installed;
  std::string available;
  std::string source;  // "Sparkle", "Homebrew", "Homebrew cask" or "App Store"

  std::string id() const { return source + ":" + name; }
  bool operator==(const AppUpdate&) const = default;
};

namespace UpdateCheck {

std::optional<AppUpdate> update(const std::string& name,
                                const std::optional<std::string>& shortVersion,
                                const std::optional<std::string>& bundleVersion,
                                const AppcastItem& latest);
// Homebrew's outdated listing (JSON with "formulae" and "casks"); every package listed is an
// update.
std::vector<AppUpdate> parseBrew(std::string_view text);
// The App Store tool's outdated listing, one "497 Xcode (15.0 -> 15.1)" per line.
std::vector<AppUpdate> parseMas(std::string_view text);

}  // namespace UpdateCheck

}  // namespace kelvo
