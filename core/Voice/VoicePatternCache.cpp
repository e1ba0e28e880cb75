#include "Voice/VoicePatternCache.h"

#include <functional>
#include <map>
#include <mutex>

#include "Platform/Regex.h"
#include "Platform/Text.h"

namespace kelvo::VoicePatternCache {

namespace {

struct Cache {
  std::mutex lock;
  // A node map: a compiled entry stays where it is while others are added, so a reference to
  // it may be used after the lock is released.
  std::map<std::string, Regex, std::less<>> patterns;
  std::size_t compiled = 0;
};

// Never destroyed, so that a thread still matching while the process exits finds it intact.
Cache& cache() {
  static Cache* const instance = new Cache;
  return *instance;
}

const Regex& compiled(std::string_view pattern) {
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.patterns.find(pattern);
  if (it == c.patterns.end()) {
    it = c.patterns.emplace(std::string(pattern), Regex(pattern)).first;
    ++c.compiled;
  }
  return it->second;
}

}  // namespace

std::optional<std::vector<std::string>> groups(std::string_view pattern, std::string_view text) {
  const Regex& regex = compiled(pattern);
  const RegexText prepared(text);
  const Regex::FindResult found =
      regex.find(prepared, 0, Regex::timeLimitFor(text::utf16Length(text)));
  if (found.timedOut || !found.match) return std::nullopt;
  const std::string_view searched = prepared.utf8();
  std::vector<std::string> out;
  const auto& all = found.match->groups;
  out.reserve(all.empty() ? 0 : all.size() - 1);
  for (std::size_t g = 1; g < all.size(); ++g) {
    if (all[g]) {
      out.emplace_back(searched.substr(all[g]->begin, all[g]->end - all[g]->begin));
    } else {
      out.emplace_back();
    }
  }
  return out;
}

std::size_t compiledCount() {
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.compiled;
}

}  // namespace kelvo::VoicePatternCache
