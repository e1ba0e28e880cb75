// Feeds arbitrary bytes, as titles, app names and templates, to file naming and title
// cleaning: names stay within [a-z0-9_-] and their cap, slugs within [a-z0-9-] without
// leading, trailing or doubled hyphens, and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Naming.h"
#include "TitleCleaner.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the template, the rest the title.
  std::size_t newline = input.find('\n');
  std::string templateText(input.substr(0, newline));
  std::string title(newline == std::string_view::npos ? "" : input.substr(newline + 1));

  std::string slug = Slug::slugify(title);
  require(slug.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos);
  require(slug.empty() || (slug.front() != '-' && slug.back() != '-'));
  require(slug.find("--") == std::string::npos);

  int cap = static_cast<int>(size % 64);
  std::string name = NameTemplate(templateText, cap)
                         .render(1741338000, title, title, title, calendar::TimeZone::utc());
  require(name == "screenshot" ||
          (static_cast<int>(name.size()) <= cap &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos));

  auto cleaned = TitleCleaner::clean(title, {templateText}, title);
  require(!cleaned || !cleaned->empty());
  (void)TitleCleaner::strip(title, {templateText});
  return 0;
}
