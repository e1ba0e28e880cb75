/*
 * Turns version text into three numbers and a list of pre-release identifiers, then orders,
 * compares, prints and hashes the result. Parsing cuts the text into views, checks each piece and
 * fails as a whole on the first bad one. Equality and hashing both work on the composed form of an
 * identifier, so versions that are equal also hash alike. ASCII identifiers skip the Unicode
 * routines.
 */
#include "Ship/SemanticVersion.h"

#include <algorithm>
#include <charconv>

#include "Platform/Text.h"

namespace kelvo {

namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The composed form by which identifiers compare; ASCII text is its own composed form.
std::string composed(std::string_view s) {
  return isAscii(s) ? std::string(s) : text::nfc(s);
}

bool sameText(std::string_view a, std::string_view b) {
  // Only a pair of ASCII texts may be compared as bytes straight away: a non-ASCII text can
  // compose to ASCII, as the Kelvin sign U+212A does to K.
  if (isAscii(a) && isAscii(b)) return a == b;
  return text::nfc(a) == text::nfc(b);
}

// The last piece is pushed before the return, so there is at least one: "" gives one empty piece,
// "1..2" gives "1", "" and "2". The pieces are views into the text of `s` and must not outlive it.
std::vector<std::string_view> splitKeepingEmpty(std::string_view s, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t at = s.find(separator);
    pieces.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    s.remove_prefix(at + 1);
  }
}

// A decimal 64-bit number: an optional sign and one or more ASCII digits, without overflow.
std::optional<std::int64_t> numericValue(std::string_view s) {
  const bool negative = !s.empty() && s.front() == '-';
  // One sign at most comes off, so "+-5" fails the digit test. The plus has to go because
  // from_chars accepts only a minus.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Read with the sign in place, so that the most negative value fits too.
  std::string signedText = (negative ? "-" : "") + std::string(s);
  std::int64_t value = 0;
  auto [end, error] =
      std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
  if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> corePiece(std::string_view s) {
  // numericValue would accept a sign, which a core number may not have. Leading zeros pass: "01"
  // reads as 1.
  if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  return numericValue(s);
}

bool isIdentifierCharacter(std::string_view c) {
  if (c == "-") return true;
  const char32_t first = text::firstCodePoint(c);
  return text::isAlphabetic(first) || text::hasNumericValue(first);
}

bool isIdentifier(std::string_view piece) {
  if (piece.empty()) return false;
  if (isAscii(piece)) {
    return std::all_of(piece.begin(), piece.end(), [](char c) {
      return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
  }
  bool ok = true;
  // Each call overwrites `ok`, so the result relies on the walk ending at the first false.
  text::forEachGrapheme(piece, [&](std::string_view c) {
    ok = isIdentifierCharacter(c);
    return ok;
  });
  return ok;
}

}  // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view input) {
  std::string_view t = text::trimWhitespaceAndNewlines(input);
  if (!t.empty() && (t.front() == 'v' || t.front() == 'V')) t.remove_prefix(1);
  // Build metadata goes before the search for a dash, or "1.0.0+a-b" would seem to have the
  // pre-release "b".
  t = t.substr(0, t.find('+'));
  std::string_view core = t;
  SemanticVersion version;
  // Only the first dash separates; later ones stay in the identifiers, so "1.0.0-x-y.2" gives
  // "x-y" and "2".
  if (const std::size_t dash = t.find('-'); dash != std::string_view::npos) {
    core = t.substr(0, dash);
    for (std::string_view piece : splitKeepingEmpty(t.substr(dash + 1), '.')) {
      std::string lower;
      if (isAscii(piece)) {
        lower.assign(piece);
        for (char& c : lower) {
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
      } else {
        lower = text::lowercased(piece);
      }
      if (!isIdentifier(lower)) return std::nullopt;
      version.prerelease.push_back(std::move(lower));
    }
  }
  const auto pieces = splitKeepingEmpty(core, '.');
  // This also keeps the index into `fields` in range. Missing pieces stay 0, so "2.1" is 2.1.0.
  if (pieces.size() > 3) return std::nullopt;
  std::int64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    auto value = corePiece(pieces[i]);
    if (!value) return std::nullopt;
    *fields[i] = *value;
  }
  return version;
}

std::string SemanticVersion::description() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) {
    out += i == 0 ? '-' : '.';
    out += prerelease[i];
  }
  return out;
}

bool SemanticVersion::operator==(const SemanticVersion& other) const {
  if (major != other.major || minor != other.minor || patch != other.patch ||
      prerelease.size() != other.prerelease.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prerelease.size(); ++i) {
    if (!sameText(prerelease[i], other.prerelease[i])) return false;
  }
  return true;
}

bool SemanticVersion::operator<(const SemanticVersion& other) const {
  if (major != other.major) return major < other.major;
  if (minor != other.minor) return minor < other.minor;
  if (patch != other.patch) return patch < other.patch;
  // With equal numbers a release is above its pre-releases: 1.0.0-rc.1 < 1.0.0.
  if (prerelease.empty()) return false;
  if (other.prerelease.empty()) return true;
  const std::size_t n = std::min(prerelease.size(), other.prerelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& a = prerelease[i];
    const std::string& b = other.prerelease[i];
    if (sameText(a, b)) continue;
    // The first pair that differs as text decides, even when it ranks neither way.
    const auto x = numericValue(a);
    const auto y = numericValue(b);
    // Numbers compare by value, so rc.2 is below rc.10, and a number ranks below a word.
    if (x && y) return *x < *y;
    if (x) return true;
    if (y) return false;
    return composed(a) < composed(b);
  }
  // All shared identifiers matched, so the shorter list is lower: rc < rc.1.
  return prerelease.size() < other.prerelease.size();
}

std::size_t SemanticVersion::hash() const {
  std::size_t h = 0;
  auto feed = [&h](std::size_t value) { h ^= value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  std::hash<std::int64_t> number;
  feed(number(major));
  feed(number(minor));
  feed(number(patch));
  feed(prerelease.size());
  // Hashing the raw identifier would let two equal versions hash differently when one spells a
  // letter precomposed and the other with a combining mark.
  for (const auto& id : prerelease) feed(std::hash<std::string>{}(composed(id)));
  return h;
}

}  // namespace kelvo
