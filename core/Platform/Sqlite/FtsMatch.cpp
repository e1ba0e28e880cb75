#include "Platform/Sqlite/FtsMatch.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace kelvo::fts {
namespace {

// A private-use character: the tokenizer keeps it inside a word (category Co), and no typed
// term holds one, since the terms are cut at everything but letters, marks and numbers.
constexpr std::string_view kHole = hole;

// SQLite's tokenizer, found once through a connection of our own that is never used for
// anything else (and never closed: the tokenizer belongs to it).
struct Host {
  sqlite3* db = nullptr;
  fts5_api* api = nullptr;
  fts5_tokenizer tokenizer{};
  void* userData = nullptr;
  bool ok = false;
};

const Host& host() {
  static const Host instance = [] {
    Host h;
    if (sqlite3_open_v2(":memory:", &h.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      return h;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h.db, "SELECT fts5(?1)", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_pointer(st, 1, static_cast<void*>(&h.api), "fts5_api_ptr", nullptr);
      sqlite3_step(st);
    }
    sqlite3_finalize(st);
    h.ok = h.api != nullptr &&
           h.api->xFindTokenizer(h.api, "unicode61", &h.userData, &h.tokenizer) == SQLITE_OK;
    return h;
  }();
  return instance;
}

struct TokenizerDeleter {
  void operator()(Fts5Tokenizer* t) const {
    if (t != nullptr) host().tokenizer.xDelete(t);
  }
};

// One tokenizer per thread: an instance keeps a folding buffer between calls.
Fts5Tokenizer* threadTokenizer() {
  thread_local std::unique_ptr<Fts5Tokenizer, TokenizerDeleter> instance = [] {
    const Host& h = host();
    Fts5Tokenizer* t = nullptr;
    if (h.ok) {
      const char* args[] = {"remove_diacritics", "2"};
      if (h.tokenizer.xCreate(h.userData, args, 2, &t) != SQLITE_OK) t = nullptr;
    }
    return std::unique_ptr<Fts5Tokenizer, TokenizerDeleter>(t);
  }();
  return instance.get();
}

int collect(void* context, int /*flags*/, const char* token, int length, int /*start*/,
            int /*end*/) {
  auto* out = static_cast<std::vector<std::string>*>(context);
  out->emplace_back(token, static_cast<std::size_t>(std::max(length, 0)));
  return SQLITE_OK;
}

}  // namespace

std::vector<std::string> tokens(std::string_view text, const std::vector<Range>& hidden) {
  std::vector<std::string> out;
  Fts5Tokenizer* tokenizer = threadTokenizer();
  // Without the index's own tokenizer nothing can be said to match: nothing does.
  if (tokenizer == nullptr) return out;
  std::string holed;
  if (!hidden.empty()) {
    holed = masked(text, hidden);
    text = holed;
  }
  // The index reads texts of any length; ours stay far below 2 GiB.
  const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
  host().tokenizer.xTokenize(tokenizer, &out, FTS5_TOKENIZE_DOCUMENT, text.data(), length, collect);
  return out;
}

std::string masked(std::string_view text, const std::vector<Range>& hidden) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (const Range& r : hidden) {
    if (r.begin < at || r.end > text.size() || r.begin > r.end) continue;
    out.append(text.substr(at, r.begin - at));
    out.append(kHole);
    at = r.end;
  }
  out.append(text.substr(at));
  return out;
}

std::vector<std::string> phrasesOf(std::string_view matchText) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = matchText.find('"', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = matchText.find('"', open + 1);
    if (close == std::string_view::npos) break;
    out.emplace_back(matchText.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return out;
}

Phrase::Phrase(std::string_view text) : words_(tokens(text)) {}

bool Phrase::occursIn(const std::vector<std::string>& field) const {
  if (words_.empty() || field.size() < words_.size()) return false;
  const std::size_t last = words_.size() - 1;
  for (std::size_t i = 0; i + last < field.size(); ++i) {
    bool found = true;
    for (std::size_t j = 0; j < last && found; ++j) found = field[i + j] == words_[j];
    if (found && field[i + last].starts_with(words_[last])) return true;
  }
  return false;
}

Terms::Terms(const std::optional<std::string>& matchText) {
  if (!matchText) return;
  for (const auto& phrase : phrasesOf(*matchText)) phrases_.emplace_back(phrase);
}

bool Terms::allIn(const std::vector<std::vector<std::string>>& fields) const {
  return std::all_of(phrases_.begin(), phrases_.end(), [&](const Phrase& p) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const std::vector<std::string>& f) { return p.occursIn(f); });
  });
}

bool Terms::anyIn(const std::vector<std::vector<std::string>>& fields) const {
  return std::any_of(phrases_.begin(), phrases_.end(), [&](const Phrase& p) {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const std::vector<std::string>& f) { return p.occursIn(f); });
  });
}

}  // namespace kelvo::fts
