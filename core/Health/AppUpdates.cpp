/*
 * Decides whether an installed app has a newer version, from Sparkle feeds and two command-line
 * listings. Version texts are parsed into numbers plus a pre-release mark, and all ordering goes
 * through one comparison. Feeds are read as a stream: a handler fills one item at a time and
 * passes it on when its element ends, either into a list or into a running choice of the newest.
 * That item is then weighed against the installed version, with the build number as tie-breaker.
 * The Homebrew and App Store listings already name outdated apps, so their entries are only
 * converted, not compared.
 */
#include "Health/AppUpdates.h"

#include <algorithm>
#include <charconv>
#include <functional>

#include "Platform/RecordJson.h"
#include "Platform/Text.h"
#include "Platform/Xml.h"

namespace kelvo {

namespace {

bool isAscii(std::string_view s) {
  // Plain `char` may be signed, in which case bytes from 0x80 up would be negative and pass the
  // test without the cast.
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Walks the user-perceived characters of `s`; ASCII text (the usual version) skips the break
// iterator, as every byte is its own character there but for a "\r\n" pair.
void forEachCharacter(std::string_view s, const std::function<bool(std::string_view)>& visit) {
  if (!isAscii(s)) {
    text::forEachGrapheme(s, visit);
    return;
  }
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    if (!visit(s.substr(i, n))) return;
    i += n;
  }
}

bool isNumberCharacter(std::string_view c) {
  // Only the first code point is judged. A numeric character other than an ASCII digit passes here
  // but not in readDecimal, so a version piece holding one counts as 0.
  return text::hasNumericValue(text::firstCodePoint(c));
}

// A decimal 64-bit number of ASCII digits only, the whole text; nothing otherwise.
std::optional<std::int64_t> readDecimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    // from_chars would accept a leading minus sign, so everything but digits is turned away first.
    // A number too large for 64 bits is caught by its error code below.
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

namespace VersionCompare {

Parsed parse(std::string_view version) {
  std::string_view t = text::trim(version, text::isWhitespace);
  // Without a space, find gives npos and substr keeps the whole text.
  t = t.substr(0, t.find(' '));
  if (!t.empty() && (t.front() == 'v' || t.front() == 'V')) t.remove_prefix(1);

  std::size_t numericEnd = 0;
  forEachCharacter(t, [&](std::string_view c) {
    if (c != "." && !isNumberCharacter(c)) return false;
    // Counted in bytes, not characters, because it is used to cut `t` below.
    numericEnd += c.size();
    return true;
  });
  Parsed parsed;
  for (std::string_view piece : text::splitDroppingEmpty(t.substr(0, numericEnd), '.')) {
    // Empty pieces are gone by now, so "1..2" reads as 1, 2. A piece that overflows counts as 0
    // but still holds its place, which keeps the later numbers in position.
    parsed.numbers.push_back(readDecimal(piece).value_or(0));
  }
  std::string digits;
  forEachCharacter(t.substr(numericEnd), [&](std::string_view c) {
    const char32_t first = text::firstCodePoint(c);
    // A letter is what makes a pre-release. "3.4-7" has none in its tail, so it stays a release;
    // its 7 is stored, but isNewer does not look at it.
    if (text::isAlphabetic(first)) parsed.isPrerelease = true;
    if (text::hasNumericValue(first)) digits.append(c);
    return true;
  });
  parsed.prereleaseNumber = readDecimal(digits).value_or(0);
  return parsed;
}

std::vector<std::int64_t> parts(std::string_view version) {
  return parse(version).numbers;
}

// A strict order: equal versions are not newer in either direction, and callers ask both ways
// round to detect a tie.
bool isNewer(std::string_view a, std::string_view than) {
  const Parsed x = parse(a);
  const Parsed y = parse(than);
  const std::size_t n = std::max(x.numbers.size(), y.numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing numbers count as 0, so "1.2" and "1.2.0" are equal and "1.2.1" is newer than both.
    const std::int64_t u = i < x.numbers.size() ? x.numbers[i] : 0;
    const std::int64_t v = i < y.numbers.size() ? y.numbers[i] : 0;
    if (u != v) return u > v;
  }
  // With equal numbers a release beats a pre-release: "2.0" is newer than "2.0-rc1".
  if (x.isPrerelease != y.isPrerelease) return !x.isPrerelease;
  if (!x.isPrerelease) return false;
  return x.prereleaseNumber > y.prereleaseNumber;
}

}  // namespace VersionCompare

namespace VersionSanity {

std::optional<std::string> installedVersion(const std::optional<std::string>& shortVersion,
                                            const std::optional<std::string>& build) {
  if (!shortVersion) return build;
  if (!build) return shortVersion;
  const auto shortParts = VersionCompare::parts(*shortVersion);
  // A short version with no readable numbers also counts as a placeholder, since none_of holds for
  // an empty list.
  const bool placeholder =
      shortParts.size() <= 2 &&
      std::none_of(shortParts.begin(), shortParts.end(), [](std::int64_t c) { return c > 1; });
  // "1.0" with build "1.0.4512" gives the build. Build "245" has a single number, and "0.9.12" is
  // not newer, so with either of them "1.0" stands.
  if (placeholder && VersionCompare::parts(*build).size() > 2 &&
      VersionCompare::isNewer(*build, *shortVersion)) {
    return build;
  }
  return shortVersion;
}

bool isUpdate(std::string_view available, const std::optional<std::string>& shortVersion,
              const std::optional<std::string>& build) {
  auto installed = installedVersion(shortVersion, build);
  // With neither version known there is nothing to compare, and the answer is no.
  return installed && VersionCompare::isNewer(available, *installed);
}

}  // namespace VersionSanity

std::string AppcastItem::display() const {
  if (shortVersion) return *shortVersion;
  if (version) return *version;
  return "?";
}

namespace AppcastParser {

namespace {

class Reader final : public xml::Handler {
 public:
  // Called with each finished item, in document order.
  explicit Reader(std::function<void(AppcastItem&&)> finished) : finished_(std::move(finished)) {}

  void startElement(std::string_view name, const xml::Attributes& attributes) override {
    // Dropping the text at each start tag leaves an element with only what follows the last tag
    // inside it, so the whitespace between tags does not leak into values.
    text_.clear();
    if (name == "item") {
      // Starts afresh even if an earlier item is still open; that one is lost without being
      // reported.
      current_.emplace();
    } else if (name == "enclosure" && current_) {
      // Enclosure attributes only fill gaps, while a non-empty child element overwrites them in
      // endElement. The element therefore wins whichever comes first in the feed. For the download
      // address, the last enclosure that has one wins.
      if (auto v = attributes.value("sparkle:version"); v && !current_->version) {
        current_->version = std::string(*v);
      }
      if (auto v = attributes.value("sparkle:shortVersionString"); v && !current_->shortVersion) {
        current_->shortVersion = std::string(*v);
      }
      if (auto v = attributes.value("url")) current_->downloadURL = std::string(*v);
    }
  }

  void characters(std::string_view piece) override {
    // Text matters only inside an item: the end of an element outside one uses none.
    if (current_) text_.append(piece);
  }

  void endElement(std::string_view name) override {
    if (!current_) {
      text_.clear();
      return;
    }
    std::string value(text::trimWhitespaceAndNewlines(text_));
    text_.clear();
    AppcastItem& item = *current_;
    if (name == "item") {
      finished_(std::move(item));
      // Moving the item out leaves the optional engaged, so it must be reset or the text after the
      // item would still be collected.
      current_.reset();
    } else if (name == "title") {
      item.title = std::move(value);
    } else if (name == "sparkle:version") {
      // An empty element must not wipe out a version already taken from the enclosure.
      if (!value.empty()) item.version = std::move(value);
    } else if (name == "sparkle:shortVersionString") {
      if (!value.empty()) item.shortVersion = std::move(value);
    } else if (name == "sparkle:minimumSystemVersion") {
      item.minimumSystemVersion = std::move(value);
    } else if (name == "sparkle:channel") {
      if (value.empty()) {
        item.channel.reset();
      } else {
        // Lower case, to match the followed channels, which `latest` looks up as they are given.
        item.channel = text::lowercased(value);
      }
    }
  }

 private:
  std::function<void(AppcastItem&&)> finished_;
  std::optional<AppcastItem> current_;
  std::string text_;
};

// Whether the document was whole makes no difference: the finished items are the answer.
void read(std::string_view bytes, std::function<void(AppcastItem&&)> finished) {
  // The reader and its callback live only for this call, so callers can capture their own locals
  // by reference.
  Reader reader(std::move(finished));
  (void)xml::parse(bytes.substr(0, maxFeedBytes), reader);
}

// The view returned points into `item` and must not be used once the item is moved or changed.
std::string_view keyOf(const AppcastItem& item) {
  if (item.shortVersion) return *item.shortVersion;
  if (item.version) return *item.version;
  return "0";
}

std::string_view versionOf(const AppcastItem& item) {
  return item.version ? std::string_view(*item.version) : std::string_view("0");
}

}  // namespace

std::vector<AppcastItem> parse(std::string_view bytes) {
  std::vector<AppcastItem> items;
  read(bytes, [&](AppcastItem&& item) { items.push_back(std::move(item)); });
  return items;
}

std::optional<AppcastItem> latest(std::string_view bytes, const std::set<std::string>& channels) {
  // The best so far is kept as the items finish, so a feed with years of releases never has
  // all of them in memory at once.
  std::optional<AppcastItem> best;
  read(bytes, [&](AppcastItem&& item) {
    // An item that is not stable has a channel, so the dereference holds.
    if (!item.isStable() && !channels.contains(*item.channel)) return;
    if (!best) {
      best = std::move(item);
      return;
    }
    const std::string_view key = keyOf(item);
    const std::string_view bestKey = keyOf(*best);
    // The build version decides only between equal keys: of two items both named 2.0, version 201
    // beats 200. On a full tie the earlier item in the feed stays.
    if (VersionCompare::isNewer(key, bestKey) ||
        (!VersionCompare::isNewer(bestKey, key) &&
         VersionCompare::isNewer(versionOf(item), versionOf(*best)))) {
      best = std::move(item);
    }
  });
  return best;
}

}  // namespace AppcastParser

namespace UpdateCheck {

std::optional<AppUpdate> update(const std::string& name,
                                const std::optional<std::string>& shortVersion,
                                const std::optional<std::string>& bundleVersion,
                                const AppcastItem& latest) {
  const auto installed = VersionSanity::installedVersion(shortVersion, bundleVersion);
  if (installed && latest.shortVersion) {
    if (VersionCompare::isNewer(*latest.shortVersion, *installed)) {
      return AppUpdate{name, *installed, *latest.shortVersion, "Sparkle"};
    }
    // An installed version ahead of the feed ends the check here, so a higher build number cannot
    // offer a downgrade.
    if (VersionCompare::isNewer(*installed, *latest.shortVersion)) return std::nullopt;
  }
  // Reached when the short versions tie or one is missing. Installed "3.1" with build 305 against
  // a feed's "3.1" with version 310 is an update, shown as 3.1 to 3.1.
  if (latest.version && bundleVersion && VersionCompare::isNewer(*latest.version, *bundleVersion)) {
    return AppUpdate{name, installed.value_or("0"), latest.shortVersion.value_or(*latest.version),
                     "Sparkle"};
  }
  return std::nullopt;
}

std::vector<AppUpdate> parseBrew(std::string_view text) {
  recordjson::In document;
  try {
    // Invalid UTF-8 is repaired before parsing, so one bad byte need not cost the whole listing.
    document = recordjson::parse(text::repairUTF8(text));
  } catch (const std::exception&) {
    return {};
  }
  if (!document.is_object()) return {};
  std::vector<AppUpdate> updates;
  for (auto [key, source] :
       {std::pair{"formulae", "Homebrew"}, std::pair{"casks", "Homebrew cask"}}) {
    const recordjson::In* list = recordjson::arrayOfObjects(document, key);
    if (!list) continue;
    for (const auto& element : *list) {
      auto name = recordjson::stringIfPresent(element, "name");
      if (!name) continue;
      std::string installed = "?";
      auto versions = element.find("installed_versions");
      if (versions != element.end() && versions->is_array() && !versions->empty() &&
          std::all_of(versions->begin(), versions->end(),
                      [](const recordjson::In& v) { return v.is_string(); })) {
        // The last of several installed versions is shown: ["1.2", "1.3"] gives "1.3". If the list
        // is empty or holds anything but strings, "?" stays.
        installed = versions->back().get<std::string>();
      }
      updates.push_back(
          AppUpdate{std::move(*name), std::move(installed),
                    recordjson::stringIfPresent(element, "current_version").value_or("?"), source});
    }
  }
  return updates;
}

std::vector<AppUpdate> parseMas(std::string_view text) {
  auto isBlank = [](char32_t c) { return c == U' ' || c == U'\t'; };
  std::vector<AppUpdate> updates;
  for (std::string_view line : text::splitDroppingEmpty(text, '\n')) {
    // The last "(" is taken because an app's name may contain parentheses of its own: in "12 Foo
    // (Pro) (1.0 -> 1.1)" the name is "Foo (Pro)".
    const std::size_t open = line.rfind('(');
    const std::size_t arrow = line.find(" -> ");
    const std::size_t close = line.rfind(')');
    // These bounds keep the substr lengths below from wrapping round. In "497 Xcode (15.0 ->
    // 15.1)" the bracket is at 10, the arrow at 15 and the end at 23, so the versions are 4
    // characters from 11 and 4 from 19.
    if (open == std::string_view::npos || arrow == std::string_view::npos ||
        close == std::string_view::npos || open > arrow || arrow + 4 > close) {
      continue;
    }
    // Trimmed before the first space is sought, or a padded id would leave an empty id and keep
    // its number in the name.
    std::string_view name = text::trim(line.substr(0, open), isBlank);
    if (const std::size_t space = name.find(' '); space != std::string_view::npos) {
      // The tool pads its columns, so the name after the id may start with more blanks.
      name = text::trim(name.substr(space + 1), isBlank);
    }
    updates.push_back(
        AppUpdate{std::string(name), std::string(line.substr(open + 1, arrow - open - 1)),
                  std::string(line.substr(arrow + 4, close - arrow - 4)), "App Store"});
  }
  return updates;
}

}  // namespace UpdateCheck

}  // namespace kelvo
