// Feeds arbitrary bytes to the full-text rule and checks what must always hold: the result
// is nothing or a non-empty, well-formed UTF-8 query without an empty phrase, of at most 64
// terms and 4,096 bytes of their text, and FTS5 accepts it as a MATCH expression against a
// table with the index's tokenizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/Sqlite/FtsTerms.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Text.h"
#include "Stores/ScreenshotSearch.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

kelvo::sqlite::Connection& index() {
  static auto db = [] {
    auto c = kelvo::sqlite::Connection::openStore(":memory:");
    c->exec(
        "CREATE VIRTUAL TABLE f USING fts5(a, tokenize = 'unicode61 remove_diacritics 2');"
        "INSERT INTO f VALUES('Invoice café Привет e-mail 42');");
    return c;
  }();
  return *db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view typed(reinterpret_cast<const char*>(data), size);
  auto query = kelvo::screenshotsearch::ftsQuery(typed);
  if (!query) return 0;
  require(!query->empty());
  require(kelvo::text::isValidUTF8(*query));
  require(query->find("\"\"") == std::string::npos);
  std::size_t terms = 1;
  for (std::size_t at = query->find(" AND "); at != std::string::npos;
       at = query->find(" AND ", at + 1)) {
    ++terms;
  }
  require(terms <= kelvo::FtsTermList::maxTerms);
  // Each term adds its quotes, its star and (but the first) " AND ".
  require(query->size() <= kelvo::FtsTermList::maxBytes + terms * 8);
  try {
    kelvo::sqlite::Statement st(index(), "SELECT count(*) FROM f WHERE f MATCH ?");
    st.bindText(1, *query);
    require(st.step());
  } catch (const kelvo::StoreError&) {
    std::abort();  // a malformed query
  }
  return 0;
}
