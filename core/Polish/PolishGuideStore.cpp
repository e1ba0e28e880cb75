/*
 * Serves a guide from a cache keyed by the file's modification time and size, and writes the file
 * when it is created from the template or replaced by an import. load() compares a fresh stat with
 * the cache and parses on a mismatch; current() adds the usability test. Both ways of writing go
 * through write(), which drops the cache after a successful write.
 */
#include "Polish/PolishGuideStore.h"

#include "Platform/Files.h"
#include "Platform/Text.h"

namespace kelvo {

const char* PolishGuideStore::ImportError::what() const noexcept {
  switch (kind_) {
    case Kind::unsupported:
      return "The file is not a Markdown or text file.";
    case Kind::unreadable:
      return "The file could not be read or the guide could not be written.";
    case Kind::empty:
      return "The file is empty.";
  }
  return "The file could not be imported.";
}

const std::set<std::string>& PolishGuideStore::importableExtensions() {
  static const std::set<std::string> extensions = {"md", "markdown", "txt", "text"};
  return extensions;
}

PolishGuideStore::PolishGuideStore(std::string path, std::string templateText)
    : path_(std::move(path)), template_(std::move(templateText)) {}

std::int64_t PolishGuideStore::loads() const {
  std::lock_guard guard(lock_);
  return loads_;
}

bool PolishGuideStore::exists() const {
  return files::exists(path_);
}

void PolishGuideStore::clearCache() {
  std::lock_guard guard(lock_);
  cached_.reset();
}

std::string PolishGuideStore::folder() const {
  const std::size_t slash = path_.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/guide.md" gives "/", where the plain substring would be empty, and "guide.md" without a
  // slash gives ".".
  return slash == 0 ? "/" : path_.substr(0, slash);
}

std::optional<PolishGuide> PolishGuideStore::load() {
  // The stat comes before the read. If the file changes in between, the new text is cached under
  // the old time and size, so the next call sees a mismatch and reads again; the other order could
  // keep old text under the new time.
  const std::optional<files::FileStat> st = files::stat(path_);
  if (!st) {
    clearCache();
    return std::nullopt;
  }
  const std::int64_t size = static_cast<std::int64_t>(st->size);
  {
    std::lock_guard guard(lock_);
    if (cached_ && cached_->modifiedNs == st->modifiedNs && cached_->size == size) {
      return cached_->guide;
    }
  }
  // Regular files only, opened without blocking: a FIFO planted at the path reads as nothing.
  const std::optional<std::string> bytes = files::readFile(path_, maxFileBytes);
  if (!bytes) return std::nullopt;
  PolishGuide guide(text::repairUTF8(*bytes), st->modified, PolishGuide::maxWords);
  std::lock_guard guard(lock_);
  // When two callers parse together, the later one to get here wins. An entry that is out of date
  // fails the next comparison and is replaced.
  cached_ = Cached{st->modifiedNs, size, guide};
  ++loads_;
  return guide;
}

std::optional<PolishGuide> PolishGuideStore::current() {
  std::optional<PolishGuide> guide = load();
  if (guide && !guide->isUsable()) return std::nullopt;
  return guide;
}

bool PolishGuideStore::ensureExists() {
  if (exists()) return true;
  files::makeDirectories(folder(), 0700);
  return write(template_);
}

bool PolishGuideStore::write(std::string_view text) {
  // The file is created 0600 before its first byte is written.
  if (!files::writeFileAtomically(path_, text, 0600)) return false;
  files::setMode(path_, 0600);
  // Needed even though load() checks the file: new text of the same size within one timestamp step
  // would otherwise look unchanged.
  clearCache();
  return true;
}

void PolishGuideStore::importFile(const std::string& from) {
  const std::size_t slash = from.rfind('/');
  const std::string name = slash == std::string::npos ? from : from.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // Taken from the file name alone, so a dot in a folder name does not count. "Notes.MD" gives
  // "md"; ".md" and "notes" give an empty extension and are refused.
  const std::string extension =
      dot == std::string::npos || dot == 0 ? std::string() : text::lowercased(name.substr(dot + 1));
  if (!importableExtensions().contains(extension)) {
    throw ImportError(ImportError::Kind::unsupported);
  }
  const std::optional<std::string> bytes = files::readFile(from, maxFileBytes);
  // Stricter than load(), which repairs invalid UTF-8: an import would replace the present guide,
  // so damaged text is refused before anything is written.
  if (!bytes || !text::isValidUTF8(*bytes)) throw ImportError(ImportError::Kind::unreadable);
  if (text::trimWhitespaceAndNewlines(*bytes).empty()) throw ImportError(ImportError::Kind::empty);
  files::makeDirectories(folder(), 0700);
  if (!write(*bytes)) throw ImportError(ImportError::Kind::unreadable);
}

}  // namespace kelvo
