/*
 * Decides from a file's name and dates whether it is a new screen capture, and from a path whether
 * its folder is out of reach. The capture test runs its checks from cheap to costly and calls back
 * to the caller only when the name alone leaves the question open.
 */
#include "Capture/CaptureFiles.h"

#include "Platform/Regex.h"

namespace kelvo {

namespace CaptureFiles {

namespace {

const Regex& shottr() {
  static const Regex pattern("SCR-\\d{8}-[A-Za-z0-9]+");
  return pattern;
}

// Matches for example "2025-01-02 at 9.41.07": up to 16 non-digits may part date and time, which
// leaves room for a joining word, and the hour may have one digit.
const Regex& timestamp() {
  static const Regex pattern("\\d{4}-\\d{2}-\\d{2}\\D{1,16}\\d{1,2}[.:]\\d{2}[.:]\\d{2}");
  return pattern;
}

std::string_view withoutExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// The blank after the prefix lets "Screenshot 3" through and keeps "Screenshots" out.
bool startsWithPrefix(std::string_view base, std::string_view prefix) {
  if (base == prefix) return true;
  return base.size() > prefix.size() && base.substr(0, prefix.size()) == prefix &&
         base[prefix.size()] == ' ';
}

}  // namespace

bool hasCaptureToolName(std::string_view fileName, const std::vector<std::string>& extraPrefixes) {
  const std::string_view base = withoutExtension(fileName);
  for (std::string_view prefix : {"Screenshot", "Screen Shot", "CleanShot"})
    if (startsWithPrefix(base, prefix)) return true;
  for (const auto& prefix : extraPrefixes)
    if (!prefix.empty() && startsWithPrefix(base, prefix)) return true;
  // The match is tied to the start of the name but may end before it does, so a numbered copy
  // still counts.
  const RegexText text(base);
  return shottr().lookingAt(text, 0, Regex::kDefaultTimeLimit).match.has_value();
}

bool hasCaptureTimestamp(std::string_view fileName) {
  return timestamp().find(fileName).match.has_value();
}

bool isDerivative(std::string_view fileName) {
  return fileName.find("_redacted") != std::string_view::npos ||
         fileName.find("_edited") != std::string_view::npos;
}

bool isFreshCapture(std::string_view fileName, Date created, Date since,
                    const std::function<bool()>& flaggedAsCapture,
                    const std::vector<std::string>& extraPrefixes) {
  // A file created exactly at `since` is not fresh.
  if (!(created > since)) return false;
  if (isDerivative(fileName)) return false;
  if (hasCaptureToolName(fileName, extraPrefixes)) return true;
  if (!hasCaptureTimestamp(fileName)) return false;
  // An empty callback counts as "not flagged".
  return flaggedAsCapture && flaggedAsCapture();
}

}  // namespace CaptureFiles

namespace OfflineFolders {

bool hides(std::string_view path, const std::vector<std::string>& unavailable,
           const std::function<bool(const std::string&)>& exists) {
  for (std::string folder : unavailable) {
    // The closing slash stops "/a/b" from hiding "/a/bc". The folder's own path, without a slash,
    // is not hidden either.
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (path.substr(0, folder.size()) == folder) return true;
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Three parts are enough: "Volumes", the volume's name and anything inside it. Empty parts from
  // doubled slashes are skipped.
  while (start <= path.size() && parts.size() < 3) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Requiring a third part leaves the mount point itself visible. Without an `exists` callback the
  // volume is taken as not mounted.
  if (parts.size() > 2 && parts[0] == "Volumes")
    return exists ? !exists("/Volumes/" + std::string(parts[1])) : true;
  return false;
}

}  // namespace OfflineFolders

}  // namespace kelvo
