/*
 * Copies the user's own objects into share items, wraps items in a document and tests the result.
 * Each `item` overload fills the matching shared type, passing names through `clean` as single
 * lines and longer texts as multi-line ones. A script is the exception: its source is only checked
 * to be UTF-8 and goes out unchanged. `document` takes the finished items as they are, and
 * `checked` sends the whole through JSON and the validator, which is where remaining problems
 * surface as a `ShareError`.
 */
#include "Sharing/ShareExport.h"

#include <algorithm>
#include <variant>

#include "Platform/Files.h"
#include "Platform/Text.h"
#include "Platform/Utf8.h"
#include "Sharing/ShareFileReader.h"
#include "Sharing/ShareJSON.h"
#include "Sharing/WorkspaceShape.h"

namespace kelvo::ShareExport {

// Works one scalar at a time. As a single line, "a\r\nb\t" becomes "a", two spaces, "b" and a
// space, and the trim then drops the last one. Multi-line text is returned without trimming.
std::string clean(std::string_view text, bool multiline) {
  std::string out;
  out.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t start = offset;
    const char32_t c = utf8::next(text, offset);
    // The original bytes are tested and copied, not `c` encoded again; `c` only serves to
    // recognise tabs and line breaks.
    const std::string_view scalar = text.substr(start, offset - start);
    if (!ShareReader::hasForbiddenScalars(scalar, multiline)) {
      out.append(scalar);
    } else if (!multiline && (c == U'\t' || c == U'\n' || c == U'\r')) {
      out.push_back(' ');
    }
  }
  if (multiline) return out;
  return std::string(text::trimWhitespace(out));
}

namespace {

// An absent text stays absent, but one that cleans down to nothing stays present as an empty
// string.
std::optional<std::string> cleanOptional(const std::optional<std::string>& text, bool multiline) {
  if (!text) return std::nullopt;
  return clean(*text, multiline);
}

}  // namespace

ShareItem item(const SharedAction& action) {
  // Starting from a full copy lets the fields not cleaned below pass through unchanged.
  SharedAction out = action;
  out.title = clean(action.title, false);
  out.instruction = clean(action.instruction, true);
  return ShareItem{std::move(out)};
}

SharedSnippet shared(const Snippet& snippet) {
  SharedSnippet out;
  out.name = clean(snippet.name, false);
  if (snippet.keyword) {
    std::string keyword = clean(*snippet.keyword, false);
    // A keyword with nothing left after cleaning is left out, so the receiver sees a snippet
    // without a keyword, not one with an empty keyword.
    if (!keyword.empty()) out.keyword = std::move(keyword);
  }
  out.body = clean(snippet.body, true);
  return out;
}

ShareItem item(const Snippet& snippet) {
  return ShareItem{shared(snippet)};
}

ShareItem item(std::string_view pack, const std::vector<Snippet>& snippets,
               const std::optional<std::string>& notes) {
  SharedSnippetPack out;
  out.name = clean(pack, false);
  out.notes = cleanOptional(notes, true);
  const std::size_t count = std::min(snippets.size(), ShareLimits::maxSnippetsPerPack);
  for (std::size_t i = 0; i < count; ++i) out.snippets.push_back(shared(snippets[i]));
  return ShareItem{std::move(out)};
}

ShareItem item(const CustomLayout& layout) {
  const UnitRect unit = layout.unit();
  SharedLayout out;
  out.name = clean(layout.name, false);
  out.x = unit.x0;
  out.y = unit.y0;
  // The unit rectangle holds two corners, the shared layout an origin and a size: x0 = 0.25 and x1
  // = 0.75 give x = 0.25 and width = 0.5.
  out.width = unit.x1 - unit.x0;
  out.height = unit.y1 - unit.y0;
  out.key = layout.key;
  return ShareItem{std::move(out)};
}

ShareItem item(const Workspace& workspace) {
  SharedWorkspace out = WorkspaceShape::make(workspace);
  out.name = clean(out.name, false);
  return ShareItem{std::move(out)};
}

ShareItem item(const ScriptCommand& script) {
  // Through the bounded reader: a FIFO, device or growing file at the path must neither block
  // the export nor be read whole.
  auto read = ShareFileReader::read(script.path, ShareLimits::maxScriptBytes, true);
  if (const auto* failure = std::get_if<ShareFileReader::Failure>(&read)) {
    // Only the size failure keeps its own message; a path that is unreadable or no regular file
    // gets the general error.
    if (*failure == ShareFileReader::Failure::tooLarge) throw ShareError::tooLarge("This script");
    throw ShareError::notAnKelvoFile();
  }
  std::string source = std::get<std::string>(std::move(read));
  if (!utf8::isValid(source)) throw ShareError::notAnKelvoFile();
  // Only the last path component is sent, so the sender's folder names stay out of the document.
  return ShareItem{SharedScript{files::lastPathComponent(script.path), std::move(source)}};
}

ShareDocument document(std::vector<ShareItem> items, const std::optional<std::string>& title,
                       const std::optional<std::string>& author, Date now) {
  ShareDocument doc;
  doc.version = ShareDocument::currentVersion;
  doc.title = cleanOptional(title, false);
  doc.author = cleanOptional(author, false);
  doc.created = calendar::iso8601UTC(now);
  doc.items = std::move(items);
  return doc;
}

ShareDocument checked(const ShareDocument& document) {
  std::string json = ShareJSON::object(document).encoded();
  // The writer's "null" becomes empty text, so a document that could not be written reaches the
  // validator as no JSON at all.
  if (json == "null") json.clear();
  return ShareValidator::document(json);
}

}  // namespace kelvo::ShareExport
