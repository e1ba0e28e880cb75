/*
 * Gates what the pasteboard may offer and finds free file names; the two namespaces share nothing.
 * Type markers are checked before any content is read, so a marked pasteboard is turned away on
 * its types alone. Text that passes is read, trimmed and tested for secrets.
 */
#include "Clipboard/PasteboardPrivacy.h"

#include "Clipboard/ClipboardReadPolicy.h"
#include "Clips.h"
#include "Platform/Text.h"

namespace kelvo {

namespace PasteboardPrivacy {

const std::set<std::string>& ignoredTypes() {
  static const std::set<std::string> types = [] {
    std::set<std::string> all = ClipboardReadPolicy::concealedTypes();
    // `begin` and `end` come from separate calls, so each accessor must return a reference to one
    // lasting set.
    all.insert(ClipboardReadPolicy::transientTypes().begin(),
               ClipboardReadPolicy::transientTypes().end());
    all.insert(ClipboardReadPolicy::generatedTypes().begin(),
               ClipboardReadPolicy::generatedTypes().end());
    return all;
  }();
  return types;
}

bool shouldSkip(const std::vector<std::vector<std::string>>& itemTypes) {
  for (const auto& item : itemTypes)
    for (const auto& type : item)
      if (ignoredTypes().count(type)) return true;
  return false;
}

std::optional<std::string> offerableText(const std::vector<std::vector<std::string>>& itemTypes,
                                         const std::function<std::optional<std::string>()>& read) {
  if (shouldSkip(itemTypes) || !read) return std::nullopt;
  const std::optional<std::string> text = read();
  if (!text) return std::nullopt;
  const std::string trimmed(text::trimWhitespaceAndNewlines(*text));
  // The secret test sees the trimmed text, the same string that is returned.
  if (trimmed.empty() || SecretDetector::isSecret(trimmed)) return std::nullopt;
  return trimmed;
}

}  // namespace PasteboardPrivacy

namespace UniqueFileName {

std::string make(const std::string& base, const std::string& ext,
                 const std::set<std::string>& existing) {
  const std::string suffix = ext.empty() ? std::string() : "." + ext;
  std::set<std::string> taken;
  for (const auto& name : existing) taken.insert(text::lowercased(name));
  const std::string first = base + suffix;
  // With "Note.txt" and "note 2.TXT" taken, base "note" and ext "txt" give "note 3.txt"; the
  // caller's letter case is kept.
  if (!taken.count(text::lowercased(first))) return first;
  // At most existing.size() candidates are taken, so this ends.
  for (std::size_t n = 2;; ++n) {
    std::string candidate = base + " " + std::to_string(n) + suffix;
    if (!taken.count(text::lowercased(candidate))) return candidate;
  }
}

}  // namespace UniqueFileName

}  // namespace kelvo
