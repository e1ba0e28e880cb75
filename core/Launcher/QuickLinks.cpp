/*
 * Matches a typed line to a link, fills the link's template into an address, and keeps the user's
 * links in a JSON file. match() gives the link and the query that url() takes, and neither touches
 * the store. Each edit of the store ends in change(), which applies it to the cached list under
 * the mutex, encodes the result and writes the file once the lock is free. The encoder and the
 * decoder must agree on the same keys.
 */
#include "Launcher/QuickLinks.h"

#include <algorithm>

#include "Launcher/LauncherJson.h"
#include "Platform/Clock.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"
#include "Platform/Url.h"

namespace kelvo {
namespace {

// What a query component may hold unencoded, minus the six characters that would change
// what the address means there ("&+=?#/"): the unreserved characters and "!$'()*,;:@".
constexpr url::AllowedBytes kStaysInQuery{"-._~!$'()*,;:@"};

// "a&b" becomes "a%26b", so the ampersand stays in the value instead of starting a new parameter.
std::string percentEncoded(std::string_view text) {
  return url::percentEncode(text, kStaysInQuery);
}

// The search resumes after the inserted value, so a value that itself holds the placeholder is not
// filled again and the loop ends. The placeholder must not be empty, since an empty one is found
// at every position.
void replaceAll(std::string& text, std::string_view placeholder, std::string_view value) {
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    text.replace(at, placeholder.size(), value);
    at += value.size();
  }
}

std::string lowercasedASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

// Looks for the two spellings that url() fills with the encoded query; "{raw}" or "{clipboard}"
// alone gives false.
bool QuickLink::takesQuery() const {
  return templateText.find("{query}") != std::string::npos ||
         templateText.find("{Query}") != std::string::npos;
}

std::optional<std::string> QuickLink::url(std::string_view query,
                                          const std::optional<std::string>& clipboard) const {
  std::string filled = templateText;
  const std::string encoded = percentEncoded(query);
  // Encoding turns braces into percent codes, so the later passes find no placeholder inside this
  // value.
  replaceAll(filled, "{query}", encoded);
  replaceAll(filled, "{Query}", encoded);
  // Goes in as typed, so "&" and "/" in the query keep their meaning in the address.
  replaceAll(filled, "{raw}", query);
  replaceAll(filled, "{clipboard}", clipboard ? percentEncoded(*clipboard) : std::string());
  auto parsed = url::parse(filled);
  // Tested after the filling, because a template that begins with "{raw}" takes its scheme from
  // the query. "example.com/x" has no scheme and gives nothing.
  if (!parsed || !parsed->scheme || parsed->scheme->empty()) return std::nullopt;
  std::string scheme = lowercasedASCII(*parsed->scheme);
  if (scheme == "file" || scheme == "javascript" || scheme == "data") return std::nullopt;
  return filled;
}

std::optional<QuickLinkMatch> QuickLink::match(std::string_view text,
                                               const std::vector<QuickLink>& links) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // Only the first space divides: "g", two spaces and "cats" give the keyword "g" and the query "
  // cats". Without a space the whole text is the keyword and the query is empty.
  std::size_t space = text.find(' ');
  std::string_view keyword = text.substr(0, space);
  std::string_view query = space == std::string_view::npos ? "" : text.substr(space + 1);
  const std::string typed = text::lowercased(keyword);
  // List order decides between links that share a keyword.
  for (const QuickLink& link : links) {
    if (text::lowercased(link.keyword) == typed) return QuickLinkMatch{link, std::string(query)};
  }
  return std::nullopt;
}

const std::vector<QuickLink>& QuickLink::defaults() {
  // Built on the first call; the language runs this initialiser once even when several threads
  // arrive together.
  static const std::vector<QuickLink> links = [] {
    auto link = [](const char* id, const char* name, const char* keyword, const char* icon,
                   const char* templateText, bool fallback = false) {
      // The icon comes before the template in the helper's arguments but after it in the struct,
      // so the two swap here. Both are plain text, so a mix-up would still compile.
      return QuickLink{id, name, keyword, templateText, icon, std::nullopt, fallback};
    };
    return std::vector<QuickLink>{
        link("google", "Google", "g", "magnifyingglass", "https://www.google.com/search?q={query}",
             true),
        link("duckduckgo", "DuckDuckGo", "ddg", "magnifyingglass",
             "https://duckduckgo.com/?q={query}"),
        link("github", "GitHub", "gh", "chevron.left.forwardslash.chevron.right",
             "https://github.com/search?q={query}&type=repositories"),
        link("linear", "Linear", "lin", "square.and.pencil", "https://linear.app/search?q={query}"),
        link("youtube", "YouTube", "yt", "play.rectangle",
             "https://www.youtube.com/results?search_query={query}"),
        link("maps", "Apple Maps", "map", "map", "maps://?q={query}"),
        link("gmaps", "Google Maps", "gmap", "mappin.and.ellipse",
             "https://www.google.com/maps/search/{query}"),
        link("wikipedia", "Wikipedia", "wiki", "book",
             "https://en.wikipedia.org/w/index.php?search={query}"),
        link("translate", "Google Translate", "tr", "character.bubble",
             "https://translate.google.com/?sl=auto&tl=en&text={query}"),
        link("amazon", "Amazon", "amz", "cart", "https://www.amazon.com/s?k={query}"),
        link("stackoverflow", "Stack Overflow", "so", "text.bubble",
             "https://stackoverflow.com/search?q={query}"),
        link("npm", "npm", "npm", "shippingbox", "https://www.npmjs.com/search?q={query}"),
        link("claude", "Claude", "cl", "sparkles", "https://claude.ai/new?q={query}"),
        link("chatgpt", "ChatGPT", "gpt", "bubble.left.and.text.bubble.right",
             "https://chatgpt.com/?q={query}"),
        link("perplexity", "Perplexity", "pp", "questionmark.bubble",
             "https://www.perplexity.ai/search?q={query}"),
        link("gmail", "Gmail", "mail", "envelope",
             "https://mail.google.com/mail/u/0/#search/{query}"),
        link("drive", "Google Drive", "drive", "externaldrive",
             "https://drive.google.com/drive/search?q={query}"),
    };
  }();
  return links;
}

std::optional<std::string> encodeQuickLinks(const std::vector<QuickLink>& links) {
  recordjson::Out list = recordjson::Out::array();
  for (const QuickLink& link : links) {
    recordjson::Out item = recordjson::Out::object();
    item["icon"] = link.icon;
    item["id"] = link.id;
    item["isFallback"] = link.isFallback;
    item["keyword"] = link.keyword;
    item["name"] = link.name;
    recordjson::putOptional(item, "openWith", link.openWith);
    // The key differs from the field's name. A key renamed here must be renamed in
    // decodeQuickLinks too, or saved files no longer read.
    item["template"] = link.templateText;
    list.push_back(std::move(item));
  }
  return recordjson::tryEncode(list, LauncherFiles::kJSON);
}

std::optional<std::vector<QuickLink>> decodeQuickLinks(std::string_view json) {
  using namespace recordjson;
  auto decoded = decode<std::vector<QuickLink>>(json, LauncherFiles::kJSON, [](const In& document) {
    std::vector<QuickLink> links;
    for (const In& value : requireArray(document)) {
      const In& item = requireObject(value);
      QuickLink link;
      link.icon = readString(required(item, "icon"));
      link.id = readString(required(item, "id"));
      link.isFallback = readBool(required(item, "isFallback"));
      link.keyword = readString(required(item, "keyword"));
      link.name = readString(required(item, "name"));
      // The one key that may be absent; the field then stays empty.
      if (const In* openWith = optional(item, "openWith")) link.openWith = readString(*openWith);
      link.templateText = readString(required(item, "template"));
      links.push_back(std::move(link));
    }
    return links;
  });
  return std::move(decoded.value);
}

// Members are initialised in their declared order, and loading cached_ uses both file_ and
// changes_, so it must stay declared after them. An empty clock is replaced because change() calls
// the clock without a check.
QuickLinkStore::QuickLinkStore(std::string path, Clock clock)
    : clock_(clock ? std::move(clock) : Clock(systemNow)),
      file_(std::move(path)),
      changes_(
          [](files::OrderedFile& file) {
            return LauncherFiles::File::read(file, decodeQuickLinks, QuickLink::defaults());
          },
          files::listItems<std::vector<QuickLink>>(
              [](auto& list) -> auto& { return list; },
              [](const QuickLink& link) { return link.id; })),
      cached_(changes_.load(file_.ordered())) {}

std::vector<QuickLink> QuickLinkStore::links() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // A copy, since a reference would outlive the lock and could be read during a change.
  return cached_;
}

// makeChange runs once, under the mutex, and sees the list as it was before the edit. It must not
// call links() or start another change, because the mutex is not recursive.
bool QuickLinkStore::change(std::function<Change(const std::vector<QuickLink>&)> makeChange) {
  std::optional<std::string> bytes;
  std::uint64_t ticket = 0;
  {
    // One locked step from reading the list to replacing it, so two changes at once never
    // lose one; the file is written after the lock is released.
    std::lock_guard<std::mutex> guard(mutex_);
    ticket = changes_.make(file_.ordered(), cached_, makeChange(cached_));
    // Encoded under the lock, so the bytes match the edit that the ticket stands for even if
    // another thread changes the list before the write.
    bytes = encodeQuickLinks(cached_);
    // The edit is already in cached_, so a failed encoding writes nothing but keeps the edit in
    // memory.
    if (!bytes) return false;
  }
  return changes_.write(file_.ordered(), ticket, *bytes, clock_());
}

bool QuickLinkStore::save(std::vector<QuickLink> links) {
  // The caller's list is an edit of the one it was shown, which the file's list, when the
  // store takes it in now, may no longer be.
  return change([&](const std::vector<QuickLink>& shown) {
    // Moving the list out works because change() calls this function only once.
    return changes_.replacing(shown, std::move(links));
  });
}

bool QuickLinkStore::upsert(const QuickLink& link) {
  return change([&](const std::vector<QuickLink>&) -> Change {
    // Owns a copy of the link, because the change may be made again on a newly read list after
    // upsert has returned. The place is looked up inside for the same reason.
    return [link](std::vector<QuickLink>& list) {
      auto same = std::find_if(list.begin(), list.end(),
                               [&](const QuickLink& existing) { return existing.id == link.id; });
      if (same != list.end()) {
        *same = link;
      } else {
        list.push_back(link);
      }
    };
  });
}

bool QuickLinkStore::remove(std::string_view id) {
  return change([&](const std::vector<QuickLink>&) -> Change {
    // The id is copied because a view could point to text that is gone when the change is made
    // again.
    return [id = std::string(id)](std::vector<QuickLink>& list) {
      std::erase_if(list, [&](const QuickLink& link) { return link.id == id; });
    };
  });
}

bool QuickLinkStore::resetToDefaults() {
  // Goes through save, so a reset counts as an edit of the shown list and not as a deletion of the
  // file.
  return save(QuickLink::defaults());
}

}  // namespace kelvo
