// FTS5's word moves for an index that reads its rows from a view (external content): a row's
// words go out of the index as the view gave them and in as it gives them, the values bound,
// so that the words of a whole step are written out once, at its commit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Platform/Sqlite/Sqlite.h"

namespace kelvo::sqlite {

// A full-text index that reads its rows from a view (FTS5 external content).
struct FullText {
  std::string index;    // the FTS5 table
  std::string view;     // the view it reads from, with the row id as `id`
  std::string columns;  // the index's columns, comma-separated, as the view names them
  // A table holding, by `id`, values the index was given for a row that its view no longer gives
  // (kept there by another writer instead of taking the words out); empty when there is none.
  std::string kept = {};
};

// Whether the values `text.kept` holds still tell the words its index holds: FTS5's own count of
// the rows it holds (the first varint of its averages record, rowid 1 of its data table) equals
// its size rows. Words another writer puts in for a row the index still holds (its delete by rowid
// found nothing, as the view no longer gives the row) take the row's size row, and the kept
// values, taken out, would leave them with none; the count then stands one above the size rows.
// Throws StoreError.
bool keptValuesHold(sqlite::Connection& db, const FullText& text);

// Whether the caller found `keptValuesHold` true for the index in the write under way.
enum class KeptValues { unchecked, hold };

// Takes row `id`'s words out of `text` as it was given them, when the index holds the row (taking
// out words it never got would damage it); true when it did. The values are those `text.kept`
// holds for the row, which then forgets them, and otherwise those its view gives now: the values
// it was given as long as every writer takes a row's words out, or keeps its values, before it
// changes what the view gives (another program's change of a screenshot's text is met by the
// file's triggers, which do). Kept values that no longer hold (`keptValuesHold`) are left as they
// are, the words with them: only making the index again from its view mends it, and the values
// left tell that it is owed. Throws StoreError.
bool dropWords(sqlite::Connection& db, const FullText& text, std::int64_t id,
               KeptValues kept = KeptValues::unchecked);
// Puts row `id`'s words into `text` as its view gives them; nothing when the view has no such
// row. Throws StoreError.
void addWords(sqlite::Connection& db, const FullText& text, std::int64_t id);

// `dropWords`, `change`, then `addWords`. Both read the words first and write them with their
// values bound: an INSERT … SELECT into the index makes FTS5 write out its pending words at
// once, as a segment of their own. A rebuild writing each row that way would write two one-page
// segments per row, and FTS5, which does a share of merge work for every so many pages written,
// would spend most of its time merging them, in bursts of tens of milliseconds inside single
// rows. Bound, the words of a step go out once, at its commit. Throws StoreError.
void replaceWords(sqlite::Connection& db, const FullText& text, std::int64_t id,
                  const std::function<void()>& change);

}  // namespace kelvo::sqlite
