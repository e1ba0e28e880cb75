#include "Files/DownloadNamer.h"

#include "Naming.h"
#include "Platform/Files.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

const NameTemplate& pageTemplate() {
  static const NameTemplate instance("{date}_{app}_{title}", DownloadNamer::maxLength);
  return instance;
}

const NameTemplate& tidyTemplate() {
  static const NameTemplate instance("{date}_{title}", DownloadNamer::maxLength);
  return instance;
}

// The file name without the text after its last dot (a leading dot is no extension).
std::string_view withoutExtension(std::string_view name) {
  const std::string extension = files::pathExtension(name);
  if (extension.empty()) return name;
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

void dropPrefix(std::string& text, std::string_view prefix) {
  if (!prefix.empty() && text.starts_with(prefix)) text.erase(0, prefix.size());
}

// Removes the first match of an end-anchored pattern: it has at most one.
void removeTrailing(const Regex& pattern, std::string& text) {
  const RegexText searched(text);
  const auto found = pattern.find(searched, 0, Regex::timeLimitFor(searched.utf16().size()));
  if (found.timedOut || !found.match || !found.match->groups[0]) return;
  const Regex::Range range = *found.match->groups[0];
  text.erase(range.begin, range.end - range.begin);
}

}  // namespace

std::string DownloadNamer::financeName(DownloadKind kind, const std::optional<std::string>& number,
                                       const std::optional<std::string>& vendor, Date date,
                                       const calendar::TimeZone& timeZone) {
  const std::string k = Slug::slugify(title(kind));
  std::string name = k;
  if (number) {
    std::string n = Slug::slugify(*number);
    if (!n.empty()) {
      if (kind == DownloadKind::invoice) dropPrefix(n, "inv-");
      dropPrefix(n, k + "-");
      name = k + "-" + n;
    }
  }
  return pageTemplate().render(date, vendor, name, std::nullopt, timeZone);
}

std::optional<std::string> DownloadNamer::suggestedName(std::string_view title,
                                                        const std::optional<std::string>& site,
                                                        Date date,
                                                        const calendar::TimeZone& timeZone) {
  std::string t = Slug::slugify(title);
  if (t.empty()) return std::nullopt;
  std::optional<std::string> s;
  if (site) {
    s = Slug::slugify(*site);
    dropPrefix(t, *s + "-");
  }
  return pageTemplate().render(date, s, t, std::nullopt, timeZone);
}

std::string DownloadNamer::tidyName(std::string_view original, Date date,
                                    const calendar::TimeZone& timeZone) {
  static const Regex dated("\\d{4}-\\d{2}-\\d{2}");
  const std::string_view base = withoutExtension(original);
  const std::string slug = Slug::slugify(stripDuplicateMarkers(base));
  if (slug.empty()) return std::string(base);
  // A slug is short ASCII: the default limit is far beyond what it can cost.
  if (dated.lookingAt(RegexText(slug), 0, Regex::kDefaultTimeLimit).match) return slug;
  return tidyTemplate().render(date, std::nullopt, slug, std::nullopt, timeZone);
}

std::string DownloadNamer::stripDuplicateMarkers(std::string_view name) {
  static const Regex number("\\s*\\(\\d{1,3}\\)\\z", {.caseInsensitive = true});
  static const Regex copy("\\s+copy(\\s+\\d{1,3})?\\z", {.caseInsensitive = true});
  static const Regex hyphenCopy("\\s*-\\s*copy\\z", {.caseInsensitive = true});
  std::string result(text::trimWhitespace(name));
  for (const Regex* pattern : {&number, &copy, &hyphenCopy}) removeTrailing(*pattern, result);
  return result.empty() ? std::string(name) : result;
}

}  // namespace kelvo
